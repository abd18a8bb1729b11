// Play proxies (clip import, playback and editing).
#pragma once

#include <cstdint>
#include <string>

#include "base/context.hpp"

namespace fernquill {

// playProxy is the play-proxy state of one draft; running while cancel is set.
struct playProxy {
  bool ready = false;
  bool failed = false;
  double progress = 0;
  base::CancelFunc cancel;
  uint64_t serial = 0;  // the running or last job of this state
};

// playProxyFile is the draft's "play.mp4"; empty for an invalid id.
std::string playProxyFile(const std::string& id);
// isPlayProxy: the path's base name is "play.mp4".
bool isPlayProxy(const std::string& path);

}  // namespace fernquill
