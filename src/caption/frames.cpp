/*
 * Picks evenly spaced moments of a clip and writes one still for each, stopping at the first
 * failure.
 */
#include "caption/frames.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "media/runtime.hpp"

namespace caption {

std::vector<double> FrameTimes(double d) {
  double seconds = std::isfinite(d) ? std::ceil(d) : 1;
  // Clamped while still a double, because a huge value can't be cast to int. A clip of 2.5 seconds
  // gives 3 frames, at about 0.42, 1.25 and 2.08; one of 40 seconds gives 16, the first at 1.25.
  int n = static_cast<int>(std::clamp(seconds, 1.0, static_cast<double>(maxCaptionFrames)));
  std::vector<double> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.push_back((i + 0.5) * d / n);
  return out;
}

base::Result<std::vector<std::string>> ExtractFrames(const base::Context& ctx, const std::string& video,
                                                     const std::string& folder,
                                                     const std::function<void(int, int)>& progress) {
  auto d = media::Duration(ctx, video);
  if (!d) return base::Fail(d.error());
  std::vector<double> times = FrameTimes(*d);
  int n = static_cast<int>(times.size());
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    std::string path = (std::filesystem::path(folder) / fmt::format("frame{:02d}.jpg", i)).string();
    // Frames written before a failure stay in the folder, so removing them is up to the caller.
    if (auto st = media::Frame(ctx, video, captionFrameWidth, path, times[i]); !st) return base::Fail(st.error());
    out.push_back(path);
    if (progress) progress(i + 1, n);
  }
  return out;
}

}  // namespace caption
