/*
 * Checks which sources need a play proxy, that both proxy sizes keep the shape with even sides,
 * and that the pixel format follows the bit depth.
 */
#include "media/proxy.hpp"

#include <gtest/gtest.h>

#include "media/model_helpers.hpp"

namespace media {
namespace {

Details video(int64_t w, int64_t h, std::string fieldOrder = "progressive", int64_t depth = 8) {
  Details d = testing_model::VideoDetails(w, h);
  d.FieldOrder = std::move(fieldOrder);
  d.BitDepth = depth;
  return d;
}

TEST(ProxySize, Examples) {
  // Sides shrink to fit, round down to even and never fall below 2: 4096×2160 scales by 1920/4096
  // to 1920×1012.5, so 1012. Small sources aren't enlarged, yet 320×181 still loses its odd row.
  struct Case {
    int64_t w, h;
    Size play, stab;
  } cases[] = {
      {3840, 2160, {1920, 1080}, {1280, 720}}, {1920, 1080, {1920, 1080}, {1280, 720}},
      {1, 3000, {2, 1920}, {2, 1280}},         {2160, 3840, {1080, 1920}, {720, 1280}},
      {4096, 2160, {1920, 1012}, {1280, 674}}, {320, 181, {320, 180}, {320, 180}},
  };
  for (const auto& c : cases) {
    Details d = video(c.w, c.h);
    EXPECT_EQ(PlayProxySize(d), c.play) << c.w << "×" << c.h;
    EXPECT_EQ(StabilizeProxySize(d), c.stab) << c.w << "×" << c.h;
  }
  EXPECT_EQ(playProxyScale(video(3840, 2160)), "scale=1920:1080");
}

TEST(NeedsPlayProxy, LargeProgressiveOnly) {
  EXPECT_TRUE(NeedsPlayProxy(video(3840, 2160)));
  // An unknown field order counts as progressive, and the long side decides: 2400 exceeds 1920
  // although the width is only 1080.
  EXPECT_TRUE(NeedsPlayProxy(video(1080, 2400, "")));
  EXPECT_FALSE(NeedsPlayProxy(video(1920, 1080)));
  EXPECT_FALSE(NeedsPlayProxy(video(3840, 2160, "tt")));
  EXPECT_FALSE(NeedsPlayProxy(video(3840, 2160, "bt")));
}

TEST(PlayProxyArgs, DeepSourcesStayTenBit) {
  EXPECT_EQ(playProxyArgs(video(3840, 2160)).back(), "yuv420p");
  EXPECT_EQ(playProxyArgs(video(3840, 2160, "progressive", 10)).back(), "yuv420p10le");
}

}  // namespace
}  // namespace media
