/*
 * Checks horizon detection from the tilt of one picture up to the rotation chosen for a clip.
 * twoTone paints grey buffers for horizonTilt, horizonFromTilts gets hand-written tilts, and
 * horizonClip has ffmpeg encode the same slanted edge as video for DetectHorizon. The sign flips
 * on the way: a tilt is positive when the line falls to the right, and the rotation that levels it
 * is negative. Finding no line is a successful result with Found false, whereas cancellation is an
 * error.
 */
#include "media/horizon.hpp"

#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "media/model_helpers.hpp"
#include "support/testing.hpp"

namespace media {
namespace {

using testing_support::TempDir;

// twoTone is a w × h image, light above a line through the centre that
// falls by degrees to the right, dark below it.
std::vector<uint8_t> twoTone(int w, int h, double degrees) {
  std::vector<uint8_t> img(static_cast<size_t>(w) * h);
  // y grows downwards, so a positive slope lowers the line on the right. At 3 degrees and 640 ×
  // 360 the slope is about 0.052, and the edge runs from y = 163 at the left to y = 197 at the
  // right.
  double slope = std::tan(degrees * std::numbers::pi / 180);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) img[static_cast<size_t>(y) * w + x] = y < h / 2.0 + (x - w / 2.0) * slope ? 200 : 60;
  }
  return img;
}

TEST(HorizonTilt, MeasuresTheLine) {
  for (double degrees : {0.0, 3.0, -3.0, 7.5, -11.0}) {
    auto img = twoTone(640, 360, degrees);
    auto tilt = horizonTilt(img, 640, 360);
    ASSERT_TRUE(tilt.has_value()) << degrees;
    EXPECT_NEAR(*tilt, degrees, 0.1) << degrees;
  }
}

TEST(HorizonTilt, NoLine) {
  std::vector<uint8_t> flat(640 * 360, 128);
  EXPECT_FALSE(horizonTilt(flat, 640, 360).has_value());
  // A steep line is outside the vote.
  auto steep = twoTone(640, 360, 30);
  EXPECT_FALSE(horizonTilt(steep, 640, 360).has_value());
  // A short line does not span half the width.
  std::vector<uint8_t> stub(640 * 360, 60);
  for (int y = 0; y < 180; ++y) {
    // The block's lower edge covers 200 columns, fewer than the 320 that make half the width.
    for (int x = 0; x < 200; ++x) stub[static_cast<size_t>(y) * 640 + x] = 200;
  }
  EXPECT_FALSE(horizonTilt(stub, 640, 360).has_value());
}

TEST(HorizonTilt, TinyImagesAreNotFound) {
  // The 1,280 bytes fit both 640 × 2 and 2 × 640, so each small side is tried with a buffer of the
  // right size.
  std::vector<uint8_t> img(640 * 2, 100);
  EXPECT_FALSE(horizonTilt(img, 640, 2).has_value());
  EXPECT_FALSE(horizonTilt(img, 640, 0).has_value());
  EXPECT_FALSE(horizonTilt({}, 0, 0).has_value());
  EXPECT_FALSE(horizonTilt(img, 2, 640).has_value());
}

// The outlier 8.0 doesn't spoil three tilts near 2, but two agreeing tilts are too few and 1 to 9
// is too wide a spread. A tilt of 10 is still corrected and 10.5 isn't. Small tilts near 0.1 count
// as level, while 0.25 rounds away from zero to 0.3.
TEST(HorizonFromTilts, Decisions) {
  struct Case {
    std::vector<double> tilts;
    Horizon want;
  } cases[] = {
      {{2.04, 2.1, 1.9, 8.0}, {true, -2.1}},
      {{0.1, 0.05, 0.12}, {true, 0}},
      {{2.0, 2.2}, {false, 0}},
      {{10.5, 10.5, 10.4}, {false, 0}},
      {{-10, -10, -9.95}, {true, 10}},
      {{1, 3, 5, 7, 9}, {false, 0}},
      {{-0.25, -0.25, -0.25}, {true, 0.3}},
      {{}, {false, 0}},
  };
  for (const auto& c : cases) {
    Horizon got = horizonFromTilts(c.tilts);
    EXPECT_EQ(got.Found, c.want.Found) << testing::PrintToString(c.tilts);
    EXPECT_DOUBLE_EQ(got.Rotate, c.want.Rotate) << testing::PrintToString(c.tilts);
  }
}

// horizonClip writes a 2-second 640 × 360 clip of a horizon falling by
// degrees to the right.
std::string horizonClip(const TempDir& dir, const std::string& name, double degrees) {
  std::string path = (dir / name).string();
  // The quotes keep ffmpeg from splitting the filter chain at the commas inside the expression.
  std::string source = fmt::format(
      "color=c=black:s=640x360:r=25:d=2,format=gray,geq=lum='if(lt(Y,H/2+(X-W/2)*{:.6f}),200,60)',format=yuv420p",
      std::tan(degrees * std::numbers::pi / 180));
  EXPECT_EQ(testing_support::RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", source, "-c:v",
                                      "libx264", "-preset", "ultrafast", path}),
            0);
  return path;
}

Details clipDetails(int w, int h) {
  Details d = testing_model::VideoDetails(w, h);
  d.Duration = 2;
  return d;
}

TEST(DetectHorizon, TiltedAndLevelClips) {
  TempDir dir;
  std::string tilted = horizonClip(dir, "tilted.mp4", 3);
  auto got = DetectHorizon(base::Context::Background(), tilted, std::nullopt, clipDetails(640, 360), Edit{});
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_TRUE(got->Found);
  EXPECT_NEAR(got->Rotate, -3, 0.2);

  std::string level = horizonClip(dir, "level.mp4", 0);
  got = DetectHorizon(base::Context::Background(), level, std::nullopt, clipDetails(640, 360), Edit{});
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  // Exact equality works because a tilt close to zero is returned as 0, not as the measured noise.
  EXPECT_EQ(*got, (Horizon{true, 0}));
}

TEST(DetectHorizon, NoLineAndUnreadableFile) {
  TempDir dir;
  std::string grey = (dir / "grey.mp4").string();
  ASSERT_EQ(testing_support::RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                      "color=c=gray:s=320x180:r=25:d=1", "-c:v", "libx264", grey}),
            0);
  auto got = DetectHorizon(base::Context::Background(), grey, std::nullopt, clipDetails(320, 180), Edit{});
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->Found);

  std::string junk = (dir / "junk.mp4").string();
  testing_support::WriteFile(junk, "not a video");
  got = DetectHorizon(base::Context::Background(), junk, std::nullopt, clipDetails(320, 180), Edit{});
  // A file that can't be decoded counts as having no horizon, so the caller gets a value and no
  // error.
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->Found);
}

TEST(DetectHorizon, CancelledContextEndsWithItsError) {
  TempDir dir;
  std::string tilted = horizonClip(dir, "tilted.mp4", 3);
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Cancelling before the call keeps the outcome independent of timing.
  cancel();
  auto got = DetectHorizon(ctx, tilted, std::nullopt, clipDetails(640, 360), Edit{});
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(base::IsCanceled(got.error()));
}

}  // namespace
}  // namespace media
