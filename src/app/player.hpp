// The shared clip player (clip import, playback and editing).
#pragma once

#include <memory>
#include <string>

namespace fernquill {

// framePlayer plays a decoder's frames at their pace. Close stops it once;
// later calls do nothing.
class framePlayer {
 public:
  void Close() {
    if (closed) return;
    closed = true;
    ended = true;
  }
  bool paused = false, ended = false, closed = false;
};

// videoPreview is a clip preview: the video shown and its player. The zero
// value is a valid empty preview.
struct videoPreview {
  std::string path;
  std::shared_ptr<framePlayer> player;
  bool paused = false;
  double pos = 0;
};

}  // namespace fernquill
