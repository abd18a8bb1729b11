// Clips whose grey level tells the frame number, and reading that number
// back from a decoded frame.
#pragma once

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/player/player.hpp"
#include "media/image.hpp"
#include "support/clips.hpp"

namespace playertest {

// greyClip writes a clip of frames whose luma is 16 + 2 × the frame number
// (lossless H.264, so the level survives), w × h at rate fps.
inline std::filesystem::path greyClip(const std::filesystem::path& path, double seconds, int fps = 25, int w = 320,
                                      int h = 180) {
  std::filesystem::create_directories(path.parent_path());
  testing_support::FFmpegArgs({"-f", "lavfi", "-i",
                               fmt::format("color=c=black:s={}x{}:r={}:d={}", w, h, fps, seconds), "-vf",
                               "format=yuv420p,geq=lum='16+2*N':cb=128:cr=128", "-c:v", "libx264", "-preset",
                               "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", path.string()});
  return path;
}

// frameNumber reads the frame number from the grey level of a picture's centre.
inline int frameNumber(const media::Image& img) {
  if (img.Width <= 0 || img.Height <= 0) return -1;
  const uint8_t* px = img.At(img.Width / 2, img.Height / 2);
  // Limited-range luma 16 + 2n becomes 2n × 255 / 219 in RGB.
  return int(std::lround(double(px[1]) * 219.0 / 255.0 / 2.0));
}

// started waits until the preview has taken over the player of its start
// under way (or its error); false when none came within 30 s.
inline bool started(fernquill::videoPreview& pv) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pv.takeStart()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// startAt starts the preview at t and waits for its player.
inline bool startAt(fernquill::videoPreview& pv, bool paused, double t) {
  pv.startAt(paused, t);
  return started(pv);
}

// greyFrame is the frame number a grey RGB level stands for.
inline int greyFrame(int level) { return int(std::lround(double(level) * 219.0 / 255.0 / 2.0)); }

}  // namespace playertest
