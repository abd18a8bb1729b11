#include "media/curve.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace media {
namespace {

using Points = std::vector<CurvePoint>;

TEST(ParseCurve, Examples) {
  struct Case {
    std::string text;
    Points want;
  } cases[] = {
      {"", {}},
      {"0/0 1/1", {}},
      {"0/0 0.5/0.6 0.51/0.7 1/1", {{0, 0}, {0.5, 0.6}, {1, 1}}},
      {"0/0 abc 1/1", {}},
      {"0/0 0.5 1/1", {}},
      {"0/0 0.5/nan 1/1", {}},
      {"1/1 0/0.1", {{0, 0.1}, {1, 1}}},
      {"2/-1", {{1, 0}}},
      {"0.12345/0.5", {{0.123, 0.5}}},
      {"0.0005/0.2", {{0.001, 0.2}}},
      {"+0.5/5e-1", {}},
      {"0.5/+6e-1", {{0.5, 0.6}}},
      {"0.5/inf", {{0.5, 1}}},
      // Unicode white space separates points too.
      {"0/0.1\u00a0\u20031/1", {{0, 0.1}, {1, 1}}},
      // Equal X keep text order: the first one wins.
      {"0.5/0.2 0.5/0.9", {{0.5, 0.2}}},
      // Points just under 0.02 apart are dropped, 0.02 apart are kept.
      {"0/0.1 0.019/0.5 0.02/0.6", {{0, 0.1}, {0.02, 0.6}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseCurve(c.text), c.want) << c.text;
  }
}

TEST(ParseCurve, KeepsAtMostTwelvePoints) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += std::to_string(i * 0.05) + "/0.5 ";
  Points got = ParseCurve(text);
  ASSERT_EQ(got.size(), 12u);
  EXPECT_DOUBLE_EQ(got.back().X, 0.55);
}

TEST(FormatCurve, Examples) {
  struct Case {
    Points points;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{{0, 0.1}, {1, 1}}, "0/0.1 1/1"},
      {{{0.25, 0.25}}, ""},
      {{{0.12345, 0.5}}, "0.123/0.5"},
      {{{0.0005, 0.5}}, "0.001/0.5"},
      {{{-0.0001, 0.5}}, "0/0.5"},
      // Neither clamps nor sorts.
      {{{1, 0}, {0, 1.5}}, "1/0 0/1.5"},
      {{{0.2, 0.2004}, {0.8, 0.8}}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatCurve(c.points), c.want);
  }
}

TEST(FormatCurve, RoundTripsCanonicalText) {
  for (std::string text : {"0/0.1 1/1", "0/0 0.25/0.3 0.5/0.55 1/0.9", "0.3/0.8"}) {
    EXPECT_EQ(FormatCurve(ParseCurve(text)), text);
  }
  EXPECT_EQ(FormatCurve(ParseCurve("  0.50000/0.600  0/0 1/1.0 ")), "0/0 0.5/0.6 1/1");
}

TEST(CurveValue, SinglePointIsConstant) {
  Points p{{0.3, 0.8}};
  for (double x : {0.0, 0.3, 0.5, 1.0}) EXPECT_DOUBLE_EQ(CurveValue(p, x), 0.8);
}

TEST(CurveValue, NoPointsIsClampedIdentity) {
  EXPECT_DOUBLE_EQ(CurveValue({}, 0.4), 0.4);
  EXPECT_DOUBLE_EQ(CurveValue({}, -1), 0);
  EXPECT_DOUBLE_EQ(CurveValue({}, 2), 1);
  EXPECT_FALSE(curveFunc({}));
}

TEST(CurveValue, PassesThroughPointsAndIsFlatOutside) {
  Points p{{0.1, 0.2}, {0.5, 0.6}, {0.9, 0.7}};
  EXPECT_DOUBLE_EQ(CurveValue(p, 0), 0.2);
  EXPECT_DOUBLE_EQ(CurveValue(p, 0.1), 0.2);
  EXPECT_NEAR(CurveValue(p, 0.5), 0.6, 1e-12);
  EXPECT_DOUBLE_EQ(CurveValue(p, 0.9), 0.7);
  EXPECT_DOUBLE_EQ(CurveValue(p, 1), 0.7);
}

TEST(CurveValue, StraightLineStaysStraight) {
  // Equal secants give tangents equal to the slope, so the cubic is the line.
  Points p{{0, 0.1}, {0.5, 0.5}, {1, 0.9}};
  for (double x = 0; x <= 1; x += 0.05) EXPECT_NEAR(CurveValue(p, x), 0.1 + 0.8 * x, 1e-12) << x;
}

TEST(CurveValue, KnownValues) {
  // Two points: end tangents are the secant, so the curve is the chord.
  EXPECT_NEAR(CurveValue({{0, 0}, {1, 0.5}}, 0.5), 0.25, 1e-12);
  // S-curve: inner tangent (w1+w2)/(w1/d0+w2/d1) with h=0.5, d0=1.2, d1=0.8:
  // w1=w2=1.5, m1=3/(1.25+1.875)=0.96; at x=0.25 (t=0.5):
  // 0.5*0 + 0.125*0.5*1.2 + 0.5*0.6 - 0.125*0.5*0.96 = 0.315.
  EXPECT_NEAR(CurveValue({{0, 0}, {0.5, 0.6}, {1, 1}}, 0.25), 0.315, 1e-12);
}

TEST(CurveValue, MonotoneDataGivesMonotoneCurve) {
  Points p{{0, 0}, {0.1, 0.5}, {0.2, 0.52}, {0.6, 0.55}, {1, 1}};
  auto f = curveFunc(p);
  double prev = f(0);
  for (double x = 0.001; x <= 1; x += 0.001) {
    double v = f(x);
    EXPECT_GE(v, prev - 1e-12) << x;
    prev = v;
  }
}

TEST(CurveValue, PeakGetsFlatTangent) {
  // A local maximum has tangent 0, so the curve never overshoots it.
  Points p{{0, 0}, {0.5, 1}, {1, 0}};
  for (double x = 0; x <= 1; x += 0.01) EXPECT_LE(CurveValue(p, x), 1 + 1e-12);
}

TEST(CurveValue, RepeatedXGivesFiniteValues) {
  Points p{{0, 0}, {0.5, 0.2}, {0.5, 0.8}, {1, 1}};
  for (double x = 0; x <= 1; x += 0.01) EXPECT_TRUE(std::isfinite(CurveValue(p, x))) << x;
}

}  // namespace
}  // namespace media
