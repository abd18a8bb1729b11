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

// PlayProxy writes the playback proxy of source to dest, trying hardware
// decoding first where it applies.
base::Status PlayProxy(const base::Context& ctx, const std::string& source, const std::string& dest,
                       const Progress& progress, const Details& details);

// StabilizeProxyFile is the path the stabilised proxy of a source has (or
// will have) in the proxy folder, for the plan's strength and the
// stabiliser this ffmpeg offers.
std::string StabilizeProxyFile(const std::string& source, const std::string& proxyDir, const Details& details,
                               const Output& plan);
// StabilizeProxy makes the stabilised preview proxy of the whole clip (or
// returns the existing one). vid.stab's motion file is kept beside it for
// later strengths; other proxies of the folder are removed.
base::Result<std::string> StabilizeProxy(const base::Context& ctx, const std::string& source,
                                         const std::string& proxyDir, const Progress& progress,
                                         const Details& details, const Output& plan);
// removeOtherProxies removes every finished "stab-*.mp4" of the folder but
// keep. Errors are ignored.
void removeOtherProxies(const std::string& proxyDir, const std::string& keep);
// sourceKey names a source for its stabilised proxies: 12 hex digits of a
// hash of its path, size, modification time, deinterlacing and proxy size.
std::string sourceKey(const std::string& source, const Details& details, const Output& plan);

// Swatches renders one JPEG still per look ("swatch-<id>.jpg" in
// swatchDir), width pixels wide, at time seconds, with the clip's framing and
// grade and each look at strength (0.7 when 0 or less). The paths follow the
// order of the ids.
base::Result<std::vector<std::string>> Swatches(const base::Context& ctx, const std::string& source,
                                                const std::vector<std::string>& lookIDs, int width, double time,
                                                double strength, const Details& details, const Edit& edit,
                                                const Output& plan, const std::string& lutDir,
                                                const std::string& swatchDir);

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
Size proxySize(int64_t width, int64_t height, int64_t limit);

}  // namespace media
