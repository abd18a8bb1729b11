#include "media/proxy.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace media {

namespace {

constexpr int64_t kPlayProxyLimit = 1920;
constexpr int64_t kStabilizeProxyLimit = 1280;

}  // namespace

bool NeedsPlayProxy(const Details& details) {
  return std::max(details.Width, details.Height) > kPlayProxyLimit && !details.Interlaced();
}

Size PlayProxySize(const Details& details) { return proxySize(details, kPlayProxyLimit); }

Size StabilizeProxySize(const Details& details) { return proxySize(details, kStabilizeProxyLimit); }

std::string playProxyScale(const Details& details) {
  Size s = PlayProxySize(details);
  return fmt::format("scale={}:{}", s.W, s.H);
}

std::vector<std::string> playProxyArgs(const Details& details) {
  return {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-g", "12",
          "-pix_fmt", details.BitDepth > 8 ? "yuv420p10le" : "yuv420p"};
}

Size proxySize(const Details& details, int64_t limit) {
  int64_t w = details.Width;
  int64_t h = details.Height;
  int64_t longSide = std::max(w, h);
  if (longSide > limit) {
    w = w * limit / longSide;
    h = h * limit / longSide;
  }
  w = std::max<int64_t>(w - w % 2, 2);
  h = std::max<int64_t>(h - h % 2, 2);
  return {w, h};
}

}  // namespace media
