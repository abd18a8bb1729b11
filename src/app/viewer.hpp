// The viewer window (clip import, playback and editing).
#pragma once

#include <memory>

#include "app/player.hpp"

namespace fernquill {

// viewer is the open viewer window with its own preview.
struct viewer {
  videoPreview pv;
};

}  // namespace fernquill
