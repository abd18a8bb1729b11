#include "media/grade.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace media {
namespace {

void ExpectNear(const RGB& got, const RGB& want, double tolerance, const char* what = "") {
  for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], want[i], tolerance) << what << " channel " << i;
}

// A few colours across the cube, greys and saturated ones included.
const RGB kSamples[] = {{0, 0, 0},       {1, 1, 1},       {0.5, 0.5, 0.5}, {0.9, 0.2, 0.1},
                        {0.1, 0.6, 0.3}, {0.2, 0.3, 0.95}, {0.75, 0.7, 0.2}, {0.03, 0.02, 0.05}};

TEST(Looks, TableAndLookup) {
  ASSERT_EQ(Looks.size(), 8u);
  const char* ids[] = {"none", "natural", "vivid", "warm", "cool", "cinematic", "matte", "bw"};
  for (size_t i = 0; i < Looks.size(); i++) EXPECT_EQ(Looks[i].ID, ids[i]);
  auto [matte, found] = LookByID("matte");
  ASSERT_TRUE(found);
  EXPECT_EQ(matte.Label, "Soft matte");
  EXPECT_EQ(LookByID("bw").first.Label, "Black & white");
  EXPECT_FALSE(LookByID("").second);
  EXPECT_FALSE(LookByID("Vivid").second);

  lookParams cinematic = LookByID("cinematic").first.Params(1);
  EXPECT_DOUBLE_EQ(cinematic.lift.X, 0.22);
  EXPECT_DOUBLE_EQ(cinematic.lift.Y, -0.25);
  EXPECT_DOUBLE_EQ(cinematic.gain.Y, 0.13);
  lookParams m = matte.Params(0.5);
  ASSERT_EQ(m.curve.size(), 3u);
  EXPECT_DOUBLE_EQ(m.curve[0].Y, 0.03);
  EXPECT_DOUBLE_EQ(m.curve[2].Y, 0.98);
}

TEST(Grade, EmptyEditIsIdentity) {
  gradeFunc g = grader(false, Edit{});
  EXPECT_TRUE(g.ops.empty());
  EXPECT_FALSE(g.rollOff);
  for (const RGB& c : kSamples) ExpectNear(g(c), c, 1e-12);
}

TEST(Grade, LookStrength) {
  Edit none;
  none.Look = "vivid";
  for (double s : {0.0, -0.5}) {
    none.Strength = s;
    gradeFunc g = grader(false, none);
    EXPECT_TRUE(g.ops.empty()) << s;
  }

  Edit full, over;
  full.Look = over.Look = "vivid";
  full.Strength = 1;
  over.Strength = 1.5;
  gradeFunc a = grader(false, full), b = grader(false, over);
  for (const RGB& c : kSamples) ExpectNear(b(c), a(c), 0);

  // Black & white at full strength takes all colour out.
  Edit bw;
  bw.Look = "bw";
  bw.Strength = 1;
  gradeFunc g = grader(false, bw);
  for (const RGB& c : kSamples) {
    RGB out = g(c);
    EXPECT_NEAR(out[0], out[1], 1e-12);
    EXPECT_NEAR(out[1], out[2], 1e-12);
  }
}

TEST(Grade, ExposureRollOff) {
  Edit e;
  e.Exposure = 1;
  gradeFunc g = grader(false, e);
  ExpectNear(g.gains, {8, 8, 8}, 1e-12);
  ASSERT_TRUE(g.rollOff);
  EXPECT_DOUBLE_EQ(g.rollOff(0.5), 0.5);
  EXPECT_DOUBLE_EQ(g.rollOff(0.3), 0.3);
  EXPECT_NEAR(g.rollOff(8), 1.0, 1e-12);
  EXPECT_LT(g.rollOff(0.6), 0.6);
  // Full scale lands exactly on white; a dark value is only brightened.
  ExpectNear(g({1, 1, 1}), {1, 1, 1}, 1e-12);
  double dark = 0.2;  // 0.2^2.4 × 8 ≈ 0.168, below the knee
  EXPECT_NEAR(g({dark, dark, dark})[0], std::pow(std::pow(dark, 2.4) * 8, 1 / 2.4), 1e-12);

  // Exposure 2 clamps to 1; a log profile has no roll-off of its own.
  e.Exposure = 2;
  ExpectNear(grader(false, e).gains, {8, 8, 8}, 1e-12);
  e.Profile = "slog3";
  EXPECT_FALSE(grader(false, e).rollOff);
  e.Profile = "goproflat";
  EXPECT_TRUE(grader(false, e).rollOff);
}

TEST(Grade, WhiteBalance) {
  RGB g = whiteBalance(1, 0);
  EXPECT_NEAR(g[0] / g[1], 1.4142, 1e-4);
  EXPECT_NEAR(g[2] / g[1], 0.7071, 1e-4);
  EXPECT_NEAR(lumaOf(g), 1, 1e-12);  // neutral grey keeps its luma

  Edit e;
  e.Warmth = 1;
  e.Look = "warm";
  e.Strength = 1;
  RGB used = grader(false, e).gains;
  EXPECT_NEAR(used[0] / used[2], std::exp2(1.35), 1e-9);

  e.Look.clear();
  e.Tint = 1;
  RGB t = grader(false, e).gains;
  EXPECT_NEAR(t[1] / t[0], std::exp2(-0.6) / std::exp2(0.5), 1e-9);
}

TEST(Grade, ContrastAndSaturation) {
  struct Case {
    double contrast, dehaze, k, saturation;
  } cases[] = {
      {-1, 0, 0.6, 1},
      {1, 0, 1.5, 1},
      {0, 1, 1.15, 1.2},
      {0, 0, 1, 1},
      {3, 0, 1.5, 1},  // clamped
  };
  for (const Case& c : cases) {
    Edit e;
    e.Contrast = c.contrast;
    e.Dehaze = c.dehaze;
    EXPECT_NEAR(contrastSlope(e, 1), c.k, 1e-12);
    EXPECT_NEAR(saturationFactor(e, 1), c.saturation, 1e-12);
  }
  // Below 1: linear around 0.45, not clamped.
  EXPECT_NEAR(contrastCurve(0, 0.6), 0.18, 1e-12);
  EXPECT_NEAR(contrastCurve(1, 0.6), 0.78, 1e-12);
  // Above 1: an S-curve that keeps 0, 0.45 and 1.
  EXPECT_NEAR(contrastCurve(0.45, 1.5), 0.45, 1e-12);
  EXPECT_NEAR(contrastCurve(1.2, 1.5), 1, 1e-12);
  EXPECT_NEAR(contrastCurve(-0.1, 1.5), 0, 1e-12);
  EXPECT_LT(contrastCurve(0.3, 1.5), 0.3);
  EXPECT_GT(contrastCurve(0.7, 1.5), 0.7);

  Edit e;
  e.Saturation = -1;
  EXPECT_NEAR(saturationFactor(e, 1), 0.4, 1e-12);
  EXPECT_EQ(saturationFactor(e, -1), 0);  // never negative
}

TEST(Grade, TonePoints) {
  EXPECT_TRUE(tonePoints(Edit{}).empty());
  Edit e;
  e.Dehaze = 1;
  e.Whites = 1;
  auto p = tonePoints(e);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0], (CurvePoint{0.08, 0}));
  EXPECT_NEAR(p[1].Y, 0.2, 1e-12);
  EXPECT_EQ(p[2], (CurvePoint{0.5, 0.5}));
  EXPECT_NEAR(p[4].X, 0.88, 1e-12);
  EXPECT_EQ(p[4].Y, 1);

  Edit b;
  b.Blacks = 1;
  b.Whites = -1;
  b.Highlights = -1;
  p = tonePoints(b);
  EXPECT_NEAR(p[0].X, 0, 1e-12);
  EXPECT_NEAR(p[0].Y, 0.1, 1e-12);
  EXPECT_NEAR(p[3].Y, 0.65, 1e-12);
  EXPECT_EQ(p[4].X, 1);
  EXPECT_NEAR(p[4].Y, 0.88, 1e-12);
}

TEST(Grade, Wheels) {
  // A colour longer than 1 is scaled back to the unit circle.
  ExpectNear(wheelColor({2, 0, 0}), wheelColor({1, 0, 0}), 1e-15);
  RGB c = wheelColor({0.3, -0.4, 0});
  EXPECT_NEAR(lumaOf(c), 0, 1e-12);
  EXPECT_NEAR(c[0], 1.5748 * -0.4, 1e-12);
  EXPECT_NEAR(c[2], 1.8556 * 0.3, 1e-12);

  // Gamma L moves the mid point; 0 and 1 stay.
  struct Case {
    double l, mid;
  } cases[] = {{1, 0.5 * std::exp2(0.35)}, {-1, 0.392}, {0, 0.5}};
  for (const Case& k : cases) {
    ColorOp op = wheels({}, {0, 0, k.l}, {});
    EXPECT_NEAR(op({0.5, 0.5, 0.5})[1], k.mid, 1e-3) << k.l;
    ExpectNear(op({0, 0, 0}), {0, 0, 0}, 1e-12);
    ExpectNear(op({1, 1, 1}), {1, 1, 1}, 1e-12);
  }
  EXPECT_NEAR(0.5 * std::exp2(0.35), 0.637, 1e-3);

  // Lift raises black; gain scales white.
  ColorOp lift = wheels({0, 0, 1}, {}, {});
  EXPECT_NEAR(lift({0, 0, 0})[0], 0.15, 1e-12);
  ColorOp gain = wheels({}, {}, {0, 0, -1});
  EXPECT_NEAR(gain({1, 1, 1})[0], 0.7, 1e-12);
}

TEST(Grade, HueMixer) {
  std::array<HueAdjust, kMixerBands> mixer{};
  mixer[0] = {1, 1, 1};
  ColorOp op = mixHues(mixer);
  // Greys never change.
  for (double v : {0.0, 0.3, 1.0}) ExpectNear(op({v, v, v}), {v, v, v}, 0);

  // Chroma 0.06 gets half weight for saturation.
  std::array<HueAdjust, kMixerBands> sat{};
  sat[0].S = 1;
  RGB pale{0.53, 0.47, 0.47};
  ExpectNear(mixHues(sat)(pale), saturate(pale, 1.5), 1e-12);

  // A full hue turn moves pure red by 30° and keeps its luma.
  std::array<HueAdjust, kMixerBands> hue{};
  hue[0].H = 1;
  RGB red{1, 0, 0};
  RGB turned = mixHues(hue)(red);
  EXPECT_NEAR(lumaOf(turned), lumaOf(red), 1e-12);
  double shift = lumaOf(red) - lumaOf({1, 0.5, 0});
  ExpectNear(turned, {1 + shift, 0.5 + shift, shift}, 1e-12);

  // Bands only act on their hues: blue is far from the red band.
  std::array<HueAdjust, kMixerBands> redOnly{};
  redOnly[0].S = -1;
  ExpectNear(mixHues(redOnly)({0.1, 0.1, 0.9}), {0.1, 0.1, 0.9}, 0);
  // Yellow lies half-way between red (0°) and yellow bands: half the adjustment.
  redOnly[1].S = 0;
  RGB orange{1, 0.5, 0};
  ExpectNear(mixHues(redOnly)(orange), saturate(orange, 0.5), 1e-12);

  // Lightness scales strong colours by up to 1.5.
  std::array<HueAdjust, kMixerBands> light{};
  light[4].L = 1;
  ExpectNear(mixHues(light)({0, 0, 1}), {0, 0, 1.5}, 1e-12);
}

TEST(Grade, Curves) {
  Edit e;
  e.Curves = {"", "0/0.2 1/1", "", ""};
  gradeFunc g = grader(false, e);
  ASSERT_EQ(g.ops.size(), 1u);
  ExpectNear(g({0, 0, 0}), {0.2, 0, 0}, 1e-12);

  e.Curves = {"0/0 0.5/0.6 1/1", "", "", "0/0 1/0.5"};
  g = grader(false, e);
  ASSERT_EQ(g.ops.size(), 2u);
  RGB out = g({0.5, 0.5, 1});
  EXPECT_NEAR(out[0], 0.6, 1e-12);
  EXPECT_NEAR(out[2], 0.5, 1e-12);  // master first, then blue

  // Unreadable and identity curves add nothing.
  e.Curves = {"0/0 1/1", "abc", "", ""};
  EXPECT_TRUE(grader(false, e).ops.empty());
}

TEST(Grade, EveryLookAndProfileStaysInRange) {
  for (const Look& look : Looks) {
    for (const CameraProfile& p : CameraProfiles) {
      Edit e;
      e.Profile = p.ID;
      e.Look = look.ID;
      e.Strength = 1;
      e.Exposure = 0.4;
      e.Vibrance = 1;
      gradeFunc g = grader(true, e);
      for (const RGB& c : kSamples) {
        for (double x : g(c)) {
          EXPECT_GE(x, 0) << look.ID << " " << p.ID;
          EXPECT_LE(x, 1) << look.ID << " " << p.ID;
        }
      }
    }
  }
}

}  // namespace
}  // namespace media
