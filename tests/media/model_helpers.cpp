/*
 * Builds a sample Details, lists folders and probes real files for other tests, keeping no state
 * between calls.
 */
#include "media/model_helpers.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace media::testing_model {

Details VideoDetails(int64_t width, int64_t height) {
  Details d;
  d.Codec = "h264";
  d.PixFmt = "yuv420p";
  d.BitDepth = 8;
  d.Width = width;
  d.Height = height;
  d.FPS = 25;
  d.FieldOrder = "progressive";
  d.Duration = 10;
  return d;
}

std::vector<std::string> FileNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, so comparisons with a literal list need the sort.
  std::sort(names.begin(), names.end());
  return names;
}

Details ProbeOrFail(const std::filesystem::path& path) {
  auto d = ProbeDetails(base::Context(), path.string());
  EXPECT_TRUE(d.has_value()) << path << ": " << (d ? "" : d.error().Text());
  // A failed probe is recorded and the caller goes on with a blank Details.
  return d.value_or(Details{});
}

}  // namespace media::testing_model
