/*
 * Checks the colour maths that turns camera footage into Rec.709 pictures, against reference
 * numbers and general properties. A profile's ID selects everything: lutCurve gives its bare
 * curve, and sceneLight pairs a decode step, from code values to linear light, with a display
 * curve that sceneToDisplay applies afterwards. The second argument of sceneLight says whether the
 * source is limited range, which moves the top code and with it the light shown as white. The
 * curves, matrices and gamut compression are also tested by themselves, so a failure in a full run
 * can be traced to its stage.
 */
#include "media/profiles.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace media {
namespace {

// A full-range value that a limited-range source carries for a 10-bit code.
double code10(double code) { return code / 1023; }

// The size and both ends of the table are pinned, so adding or moving a profile means changing
// this test on purpose.
TEST(CameraProfiles, TableOrderAndLookup) {
  ASSERT_EQ(CameraProfiles.size(), 16u);
  EXPECT_EQ(CameraProfiles.front().ID, "");
  EXPECT_EQ(CameraProfiles.front().Label, "Rec.709 (no conversion)");
  EXPECT_EQ(CameraProfiles.back().ID, "redlogfilm");

  auto [slog3, found] = ProfileByID("slog3");
  EXPECT_TRUE(found);
  EXPECT_EQ(slog3.Label, "Sony S-Log3");
  EXPECT_EQ(slog3.Description, "S-Log3 / S-Gamut3.Cine.");
  // The empty ID is a real entry, the one without conversion. Callers must look at the second
  // value to tell it from an unknown ID, and IDs must match in case.
  EXPECT_TRUE(ProfileByID("").second);
  EXPECT_FALSE(ProfileByID("SLOG3").second);
  EXPECT_FALSE(ProfileByID("rec709").second);
}

// A transfer without a matching profile gives the empty ID, which is itself valid and leaves the
// colours as they are.
TEST(CameraProfiles, SuggestProfileFromTransfer) {
  EXPECT_EQ(SuggestProfile("smpte2084"), "pq");
  EXPECT_EQ(SuggestProfile("arib-std-b67"), "hlg");
  EXPECT_EQ(SuggestProfile("bt709"), "");
  EXPECT_EQ(SuggestProfile(""), "");
}

// The count and the list work together: seven IDs are named and seven are counted, so no other
// profile can have slipped in.
TEST(CameraProfiles, CodeValuedProfiles) {
  int n = 0;
  for (const CameraProfile& p : CameraProfiles) n += codeValued(p.ID) ? 1 : 0;
  EXPECT_EQ(n, 7);
  for (const char* id : {"clog", "flog", "vlog", "slog2", "slog3", "clog3", "flog2"}) EXPECT_TRUE(codeValued(id)) << id;
  for (const char* id : {"", "hlg", "applelog", "dlog", "logc3"}) EXPECT_FALSE(codeValued(id)) << id;
}

TEST(ToneMapping, EmptyProfileIsIdentity) {
  // The three channels get different values, such as 0.18, 0.09 and 0.82, so swapped or mixed
  // channels would show up as well as a wrong curve.
  SceneLight sl = sceneLight("", false);
  for (double v : {0.0, 0.02, 0.18, 0.5, 0.73, 1.0}) {
    RGB out = sceneToDisplay(sl.display, sl.decode({v, v * 0.5, 1 - v}));
    EXPECT_NEAR(out[0], v, 1e-12);
    EXPECT_NEAR(out[1], v * 0.5, 1e-12);
    EXPECT_NEAR(out[2], 1 - v, 1e-12);
  }
  // Out-of-range inputs are clamped first.
  RGB out = sl.decode({-0.5, 1.5, 0.5});
  // Without the clamp, -0.5 and 1.5 would pass straight through, as this profile changes nothing
  // else.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);
}

// The linear white each log profile decodes its top code value to, on a
// full-range and on a limited-range source.
struct WhiteCase {
  const char* id;
  double full;
  double limited;
  double tolerance;
};

TEST(ToneMapping, TopCodeValues) {
  const WhiteCase cases[] = {
      {"slog3", 38.4, 18.5, 0.05},
      {"clog", 7.47, 4.91, 0.01},
      {"slog2", 13.76, 8.29, 0.01},
      {"applelog", 12.0, 12.0, 0.02},
      {"omlog", 3.03, 3.03, 0.01},
  };
  for (const WhiteCase& c : cases) {
    ChannelFunc curve = lutCurve(c.id).curve;
    EXPECT_NEAR(curve(1.0), c.full, c.tolerance) << c.id;
    // Code-valued curves expect the code as recorded, so a limited-range source tops out at
    // 940/1023, about 0.919. The other curves see the range already stretched to 1.0, which is why
    // Apple Log has 12.0 in both columns while S-Log3 drops from 38.4 to 18.5.
    double limitedTop = codeValued(c.id) ? code10(940) : 1.0;
    EXPECT_NEAR(curve(limitedTop), c.limited, c.tolerance) << c.id;
  }
}

TEST(ToneMapping, SLog3GreyAndDisplayWhiteCap) {
  ChannelFunc curve = lutCurve("slog3").curve;
  EXPECT_NEAR(curve(420.0 / 1023), 0.18, 1e-12);
  // Both ranges decode brighter than the cap, so white is 16 on both.
  for (bool legal : {false, true}) {
    SceneLight sl = sceneLight("slog3", legal);
    // S-Log3 decodes its top code to 38.4 or 18.5 depending on range, both above the cap. The
    // check at 15 shows that white isn't reached earlier, and grey must land on 0.42 for both
    // ranges.
    EXPECT_NEAR(encode709(sl.display(16)), 1.0, 1e-9);
    EXPECT_LT(encode709(sl.display(15)), 1.0);
    EXPECT_NEAR(encode709(sl.display(0.18)), 0.42, 1e-6);
  }
}

TEST(ToneMapping, DisplayWhiteFollowsRange) {
  // C-Log on a limited-range source reaches display white at its remapped top.
  SceneLight full = sceneLight("clog", false), legal = sceneLight("clog", true);
  double fullWhite = lutCurve("clog").curve(1.0);
  double legalWhite = lutCurve("clog").curve(code10(940));
  // C-Log's tops, about 7.47 and 4.91, lie under the cap of 16, so each range gets its own white.
  // The same 4.91 that is full white on the limited source must stay below white on the full-range
  // one.
  EXPECT_NEAR(encode709(full.display(fullWhite)), 1.0, 1e-9);
  EXPECT_NEAR(encode709(legal.display(legalWhite)), 1.0, 1e-9);
  EXPECT_LT(encode709(full.display(legalWhite)), 0.99);
  // The decoding of a full-range 1.0 on a limited source is the remapped top.
  RGB top = legal.decode({1, 1, 1});
  EXPECT_NEAR(top[1], legalWhite, 1e-9);
}

// Published reference points: 18 % grey and the joins of the curve branches.
TEST(ToneMapping, PublishedGreyPoints) {
  struct Grey {
    const char* id;
    double code;
    double tolerance;
  } greys[] = {
      {"slog3", 420.0 / 1023, 1e-12},
      {"vlog", 0.423, 0.002},
      {"logc3", 0.391007, 0.0005},
      {"applelog", 0.4883, 0.005},
  };
  // The tolerances differ because some reference codes are rounded, such as 0.423, while S-Log3's
  // is an exact fraction.
  for (const Grey& g : greys) EXPECT_NEAR(lutCurve(g.id).curve(g.code), 0.18, g.tolerance) << g.id;
}

TEST(ToneMapping, CurveBranchesMeet) {
  // Turns a signal level, with 0 for black and 1 for white, into a full-range code: 0 gives
  // 64/1023 and 1 gives 940/1023. It is needed for the curves whose joins are stated as such
  // levels.
  auto fromIre = [](double t) { return (876 * t + 64) / 1023; };
  struct Join {
    const char* id;
    double x;
  } joins[] = {
      {"slog3", 171.2102946929 / 1023},  {"slog2", fromIre(0.030001222851889303)},
      {"clog3", fromIre(0.097465473)},   {"clog3", fromIre(0.15277891)},
      {"clog", fromIre(0.0730597)},      {"vlog", 0.181},
      {"flog", 0.100537775223865},       {"flog2", 0.100686685370811},
      {"logc3", 0.149657834105},         {"applelog", 0.20855531595464208},
      {"dlog", 0.14},
  };
  for (const Join& j : joins) {
    ChannelFunc curve = lutCurve(j.id).curve;
    // The two points are so close that the slope adds next to nothing; a larger difference means
    // that the branches don't join and would show as a band in smooth shadows.
    double below = curve(j.x - 1e-9), above = curve(j.x + 1e-9);
    EXPECT_NEAR(below, above, 2e-4) << j.id << " at " << j.x;
  }
  // Apple Log below 0 holds its black.
  EXPECT_DOUBLE_EQ(lutCurve("applelog").curve(-0.1), -0.05641088);
}

TEST(ToneMapping, SimpleCurves) {
  EXPECT_NEAR(lutCurve("redlogfilm").curve(95.0 / 1023), 0, 1e-12);
  EXPECT_NEAR(lutCurve("redlogfilm").curve(685.0 / 1023), 1, 1e-12);
  EXPECT_NEAR(protuneInverse(0), 0, 1e-15);
  EXPECT_NEAR(protuneInverse(1), 1, 1e-12);
  // Inputs above 1 hold at 1 instead of running on along the curve.
  EXPECT_NEAR(protuneInverse(2), 1, 1e-12);
  // This function returns absolute brightness in cd/m², not a share of white, so callers have to
  // scale the result.
  EXPECT_NEAR(pqEOTF(1), 10000, 1e-6);
  EXPECT_EQ(pqEOTF(-0.5), 0);
  EXPECT_NEAR(pqEOTF(0.5080784), 100, 0.05);  // PQ 100 nits
  EXPECT_NEAR(hlgInverse(0.5), 1.0 / 12, 1e-15);
  EXPECT_NEAR(hlgInverse(1), 1, 1e-3);
}

TEST(ToneMapping, HLG) {
  SceneLight sl = sceneLight("hlg", false);
  RGB grey = sl.decode({0.38, 0.38, 0.38});
  for (double c : grey) EXPECT_NEAR(c, 0.18, 1e-9);
  // The scale that puts HLG grey at 0.18: the inverse curve gives 0.38² / 3, about 0.0481, and
  // 0.18 divided by that is about 3.74. The PQ test uses the same factor.
  EXPECT_NEAR(0.18 / hlgInverse(0.38), 3.7396, 1e-4);
  RGB white = sceneToDisplay(sl.display, sl.decode({1, 1, 1}));
  for (double c : white) EXPECT_NEAR(c, 1.0, 1e-9);
  // No toe: shadows keep the plain filmic curve.
  ChannelFunc plain = filmicTo(0.18 / hlgInverse(0.38) * hlgInverse(1), 0);
  EXPECT_NEAR(sl.display(0.01), plain(0.01), 1e-15);
}

TEST(ToneMapping, PQ) {
  SceneLight sl = sceneLight("pq", false);
  RGB black = sl.decode({0, 0, 0});
  for (double c : black) EXPECT_EQ(c, 0);
  // 1000 nits of grey, after the inverse system gamma, at the exposure scale.
  double x = 0.7518271;  // PQ code of 1000 cd/m²
  RGB v = sl.decode({x, x, x});
  double k = 0.18 / hlgInverse(0.38);
  // With x at 1000 nits the ratio is about 1, so the expected value is close to the factor k
  // itself, about 3.74.
  for (double c : v) EXPECT_NEAR(c, k * std::pow(pqEOTF(x) / 1000, 1 - 1.0 / 6), 1e-9);
}

// The first argument is the light shown as full white, the second the strength of the toe, which
// darkens shadows below grey. At 0.01 the toe lowers the encoded value from 0.110 to 0.077, while
// grey and white stay put.
TEST(ToneMapping, Filmic) {
  ChannelFunc toe = filmicTo(16, 0.55), plain = filmicTo(16, 0);
  EXPECT_NEAR(encode709(toe(0.18)), 0.42, 1e-6);
  EXPECT_NEAR(encode709(toe(16)), 1.0, 1e-12);
  EXPECT_NEAR(encode709(toe(0.01)), 0.077, 0.001);
  EXPECT_NEAR(encode709(plain(0.01)), 0.110, 0.001);
  EXPECT_EQ(toe(1.0), plain(1.0));  // above grey the toe does nothing
  EXPECT_NEAR(toe(0), 0, 1e-12);

  ChannelFunc low = filmicTo(1, 0.55);
  // With white as low as 1, grey can't be held at 0.42 and comes out at 0.449; white must still be
  // reached exactly.
  EXPECT_NEAR(encode709(low(0.18)), 0.449, 0.001);
  EXPECT_NEAR(encode709(low(1)), 1.0, 1e-12);
}

// Works on each channel's distance from the largest one. In the first case blue lies 1.2 away from
// 1, which is squeezed to about 0.989 and leaves 0.011. Distances such as 0.8 are left alone, and
// a colour with no positive channel becomes black.
TEST(ToneMapping, GamutCompress) {
  struct Case {
    RGB in, want;
  } cases[] = {
      {{1, 0.5, -0.2}, {1, 0.5, 0.01107}},
      {{1, 0.5, -0.5}, {1, 0.5, 0}},
      {{1, 0.05, 0.2}, {1, 0.0619, 0.2}},
      {{-1, -2, 0}, {0, 0, 0}},
      {{0.3, 0.2, 0.1}, {0.3, 0.2, 0.1}},
  };
  for (const Case& c : cases) {
    RGB out = gamutCompress(c.in);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(out[i], c.want[i], 1e-4) << i;
  }
  // Very distant colours stay just below zero.
  RGB far = gamutCompress({1, 0.5, -100});
  EXPECT_LT(far[2], 0);
  EXPECT_GT(far[2], -0.011);
}

TEST(ColorScience, Matrices) {
  // Rec.709 to XYZ: the published matrix.
  mat3 m = rgbToXYZ(kRec709);
  // Entries are indexed by row, then column: row 1 is luminance, whose three weights add up to 1.
  EXPECT_NEAR(m[0][0], 0.4124, 1e-4);
  EXPECT_NEAR(m[1][0], 0.2126, 1e-4);
  EXPECT_NEAR(m[1][1], 0.7152, 1e-4);
  EXPECT_NEAR(m[1][2], 0.0722, 1e-4);
  EXPECT_NEAR(m[2][2], 0.9505, 1e-4);

  // BT.2020 to Rec.709: the published conversion.
  mat3 g = gamutMatrix(kBT2020, kRec709);
  // Negative entries such as the next one mean that strong BT.2020 colours land outside Rec.709,
  // so the results may need compressing.
  EXPECT_NEAR(g[0][0], 1.6605, 1e-3);
  EXPECT_NEAR(g[0][1], -0.5876, 1e-3);
  EXPECT_NEAR(g[1][1], 1.1329, 1e-3);
  EXPECT_NEAR(g[2][2], 1.1187, 1e-3);
  // White stays white.
  RGB w = mul(g, {1, 1, 1});
  for (double c : w) EXPECT_NEAR(c, 1, 1e-12);

  // Multiplying by the inverse must give the identity, which checks both helpers at once.
  mat3 id = mulMat(m, inverse(m));
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) EXPECT_NEAR(id[i][j], i == j ? 1 : 0, 1e-12);
  }
}

// Goes over the whole table and both ranges, so a newly added profile is covered without a case of
// its own. Equal inputs must stay equal, or greys would take on a tint.
TEST(ToneMapping, EveryProfileKeepsGreyNeutralAndOutputInRange) {
  for (const CameraProfile& p : CameraProfiles) {
    for (bool legal : {false, true}) {
      SceneLight sl = sceneLight(p.ID, legal);
      for (double v : {0.0, 0.1, 0.4, 0.7, 1.0}) {
        RGB out = sceneToDisplay(sl.display, sl.decode({v, v, v}));
        EXPECT_NEAR(out[0], out[1], 1e-9) << p.ID << " " << v;
        EXPECT_NEAR(out[1], out[2], 1e-9) << p.ID << " " << v;
        EXPECT_GE(out[0], 0);
        EXPECT_LE(out[0], 1);
      }
      // A strong colour can leave the display's gamut on the way, so here the range is what
      // matters and no exact value is expected.
      RGB c = sceneToDisplay(sl.display, sl.decode({0.9, 0.2, 0.05}));
      for (double x : c) {
        EXPECT_GE(x, 0) << p.ID;
        EXPECT_LE(x, 1) << p.ID;
      }
    }
  }
}

}  // namespace
}  // namespace media
