#include "caption/frames.hpp"

#include <algorithm>
#include <cmath>

namespace caption {

std::vector<double> FrameTimes(double d) {
  double seconds = std::isfinite(d) ? std::ceil(d) : 1;
  int n = static_cast<int>(std::clamp(seconds, 1.0, static_cast<double>(MaxFrames)));
  std::vector<double> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.push_back((i + 0.5) * d / n);
  return out;
}

}  // namespace caption
