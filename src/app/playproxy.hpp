// Play proxies (clip import, playback and editing).
#pragma once

#include "base/context.hpp"

namespace fernquill {

// playProxy is the play-proxy state of one draft; running while cancel is set.
struct playProxy {
  bool ready = false;
  bool failed = false;
  double progress = 0;
  base::CancelFunc cancel;
};

}  // namespace fernquill
