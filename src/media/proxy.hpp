// Quick stand-ins for a clip that the editor and players show instead of
// rendering it in full: the playback proxy (an H.264 copy at most 1920
// pixels on its long side), the stabilised preview proxy (1280 pixels, the
// edit's stabilisation applied, cached per source, method and strength) and
// the look swatches (one small still per look).
#pragma once

#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "media/edit.hpp"
#include "media/framing.hpp"
#include "media/plan.hpp"
#include "media/probe.hpp"
#include "media/runtime.hpp"

namespace media {

// NeedsPlayProxy is true for a progressive source whose long side is above
// 1920.
bool NeedsPlayProxy(const Details& details);
// PlayProxySize is the playback proxy's frame size: at most 1920 on the long side.
Size PlayProxySize(const Details& details);
// StabilizeProxySize is the stabilised proxy's frame size: at most 1280.
Size StabilizeProxySize(const Details& details);
// playProxyScale is the playback proxy's scale filter, "scale=W:H".
std::string playProxyScale(const Details& details);
// playProxyArgs are the playback proxy's encoder arguments (H.264, veryfast,
// CRF 18, a key frame every 12 frames, 10-bit for deep sources).
std::vector<std::string> playProxyArgs(const Details& details);
// proxySize scales the frame so that its long side is at most limit, with
// even sides of at least 2.
Size proxySize(const Details& details, int64_t limit);

}  // namespace media
