/*
 * Checks how an Edit is normalised, tested for adjustments, stored as compact JSON, read back and
 * hashed to a key. Two helpers carry the storage cases, one turning an edit into its text and one
 * reading it again. The key cases rest on the normalised form: edits that normalise alike must
 * share a key, and the text behind the pinned hash is checked next to it. The last case ties
 * normalising, key and storage together over random edits.
 */
#include "media/edit.hpp"

#include <random>

#include <gtest/gtest.h>

#include "base/json.hpp"

namespace media {
namespace {

// Goes through the ordered JSON value, so the exact text comparisons below pin the order of the
// members as well as their values.
std::string stored(const Edit& e) {
  base::ojson j = e;
  return base::Compact(j);
}

Edit read(std::string_view text) {
  auto j = base::Parse(text);
  EXPECT_TRUE(j.has_value()) << text;
  return j->get<Edit>();
}

TEST(Edit, NormalizedRotate) {
  // Angles are limited to ±10 and rounded to a tenth, with halves going away from zero: 3.25 gives
  // 3.3 and -3.25 gives -3.3.
  struct Case {
    double in, want;
  } cases[] = {{3.25, 3.3}, {-3.25, -3.3}, {12, 10}, {-12, -10}, {-0.04, 0}, {0.05, 0.1}, {2.44, 2.4}};
  for (auto c : cases) {
    Edit e;
    e.Rotate = c.in;
    double got = e.normalized().Rotate;
    EXPECT_DOUBLE_EQ(got, c.want) << c.in;
    // Rounding -0.04 can leave a negative zero, which compares equal to 0, so the check above
    // would let it through.
    EXPECT_FALSE(std::signbit(got) && got == 0) << "negative zero from " << c.in;
  }
}

TEST(Edit, NormalizedZoomAndLookAndCurves) {
  Edit e;
  // A zoom this close to 1 counts as no zoom and becomes 0, and the pan goes with it because there
  // is nothing to pan across. In the same way the look "none" becomes empty and takes its strength
  // along.
  e.Zoom = 1.0005;
  e.PanX = 0.4;
  e.PanY = -0.2;
  e.Look = "none";
  e.Strength = 0.7;
  // In turn: an identity curve, a real curve with loose spelling, no curve and unreadable text.
  // Only the second survives, rewritten with single spaces and short numbers.
  e.Curves = {"0/0 1/1", " 0/0.1   1/1.000", "", "bad"};
  Edit n = e.normalized();
  EXPECT_EQ(n.Zoom, 0);
  EXPECT_EQ(n.PanX, 0);
  EXPECT_EQ(n.PanY, 0);
  EXPECT_EQ(n.Look, "");
  EXPECT_EQ(n.Strength, 0);
  EXPECT_EQ(n.Curves, (std::array<std::string, 4>{"", "0/0.1 1/1", "", ""}));

  e.Zoom = 1.5;
  EXPECT_EQ(e.normalized().Zoom, 1.5);
  EXPECT_EQ(e.normalized().PanX, 0.4);
}

TEST(Edit, TinyZoomIsZeroAndKeyedLikeEmpty) {
  Edit e;
  e.Zoom = 1.0005;
  EXPECT_TRUE(e.IsZero());
  EXPECT_EQ(e.normalized(), Edit{});
  EXPECT_EQ(e.Key(), Edit{}.Key());
}

TEST(Edit, NoneLookIsNotGraded) {
  Edit e;
  e.Look = "none";
  e.Strength = 0.7;
  EXPECT_FALSE(e.Graded());
  e.Tint = 0.1;
  EXPECT_TRUE(e.Graded());
}

// IsZero ignores the bars choice while normalized and Key keep it, so IsZero cannot stand in for a
// comparison with Edit{}.
TEST(Edit, BarsChoiceIsStoredButNotZero) {
  Edit e;
  e.Bars = "keep";
  EXPECT_TRUE(e.IsZero());
  EXPECT_NE(e.normalized(), Edit{});  // a draft still stores it
  EXPECT_EQ(stored(e), R"({"bars":"keep"})");
  EXPECT_EQ(read(stored(e)).Bars, "keep");
  EXPECT_NE(e.Key(), Edit{}.Key());
}

TEST(Edit, RangeAndTrimmed) {
  // An out point of 0 means the end of the clip. Points outside the clip are pulled to its ends,
  // but a range left empty or reversed falls back to the whole clip: 4 to 3, or a start of 12 in a
  // clip of 10, both give 0 to 10.
  struct Case {
    double in, out, duration, start, end;
  } cases[] = {
      {12, 0, 10, 0, 10}, {4, 3, 10, 0, 10}, {-2, 6, 10, 0, 6}, {2, 12, 10, 2, 10},
      {0, 0, 10, 0, 10},  {5, 15, 20, 5, 15}, {10, 0, 10, 0, 10},
  };
  for (auto c : cases) {
    Edit e;
    e.In = c.in;
    e.Out = c.out;
    auto [start, end] = e.Range(c.duration);
    EXPECT_DOUBLE_EQ(start, c.start) << c.in << "…" << c.out;
    EXPECT_DOUBLE_EQ(end, c.end) << c.in << "…" << c.out;
  }
  Edit e;
  // Half a millisecond at either end is not a trim. Next, 2 ms at the start alone is enough, and
  // then 10 ms at the end alone.
  e.In = 0.0005;
  e.Out = 9.9995;
  EXPECT_FALSE(e.Trimmed(10));
  e.In = 0.002;
  EXPECT_TRUE(e.Trimmed(10));
  e.In = 0;
  e.Out = 9.99;
  EXPECT_TRUE(e.Trimmed(10));
}

TEST(Edit, AdjustedTests) {
  // Each row changes one field and names the single group that may report it. The last row has
  // three points on the diagonal, so it switches on none.
  struct Case {
    const char* name;
    void (*set)(Edit&);
    bool light, color, wheels, mixer, curves;
  } cases[] = {
      {"exposure", [](Edit& e) { e.Exposure = 0.1; }, true, false, false, false, false},
      {"dehaze", [](Edit& e) { e.Dehaze = -0.1; }, true, false, false, false, false},
      {"blacks", [](Edit& e) { e.Blacks = 0.2; }, true, false, false, false, false},
      {"vibrance", [](Edit& e) { e.Vibrance = 0.2; }, false, true, false, false, false},
      {"tint", [](Edit& e) { e.Tint = 0.2; }, false, true, false, false, false},
      {"gain", [](Edit& e) { e.Gain.L = 0.2; }, false, false, true, false, false},
      {"mixer", [](Edit& e) { e.Mixer[5].S = 0.2; }, false, false, false, true, false},
      {"curve", [](Edit& e) { e.Curves[2] = "0/0.1 1/1"; }, false, false, false, false, true},
      {"identity curve", [](Edit& e) { e.Curves[0] = "0/0 0.5/0.5 1/1"; }, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    Edit e;
    c.set(e);
    EXPECT_EQ(e.LightAdjusted(), c.light) << c.name;
    EXPECT_EQ(e.ColorAdjusted(), c.color) << c.name;
    EXPECT_EQ(e.WheelsAdjusted(), c.wheels) << c.name;
    EXPECT_EQ(e.MixerAdjusted(), c.mixer) << c.name;
    EXPECT_EQ(e.CurvesAdjusted(), c.curves) << c.name;
    EXPECT_EQ(e.Graded(), c.light || c.color || c.wheels || c.mixer || c.curves) << c.name;
  }
  // A camera profile makes an edit graded although it belongs to none of the five groups above.
  Edit profile;
  profile.Profile = "slog3";
  EXPECT_TRUE(profile.Graded());
}

TEST(Edit, GradeAndWithGrade) {
  Edit a;
  a.In = 1;
  a.Out = 5;
  a.Zoom = 1.5;
  a.PanX = 0.3;
  a.PanY = 0.2;
  a.Rotate = 2;
  a.Stabilize = 0.5;
  a.Bars = "crop";
  a.Look = "warm";
  a.Strength = 0.6;
  a.Exposure = 0.2;
  a.Curves[0] = "0/0.1 1/1";

  Edit g = a.Grade();
  EXPECT_EQ(g.In, 0);
  EXPECT_EQ(g.Out, 0);
  EXPECT_EQ(g.Zoom, 0);
  EXPECT_EQ(g.PanX, 0);
  EXPECT_EQ(g.Rotate, 0);
  EXPECT_EQ(g.Stabilize, 0);
  EXPECT_EQ(g.Bars, "");
  EXPECT_EQ(g.Look, "warm");
  EXPECT_EQ(g.Exposure, 0.2);
  EXPECT_EQ(g.Curves[0], "0/0.1 1/1");

  Edit b;
  b.In = 2;
  b.Zoom = 1.2;
  b.Bars = "keep";
  b.Saturation = -0.5;
  Edit pasted = b.WithGrade(a);
  EXPECT_EQ(pasted.In, 2);
  EXPECT_EQ(pasted.Zoom, 1.2);
  EXPECT_EQ(pasted.Bars, "keep");
  // The whole grade is replaced, zeros included: b had -0.5, but a has no saturation, so the
  // result is 0 and not a mix of both.
  EXPECT_EQ(pasted.Saturation, 0);
  EXPECT_EQ(pasted.Look, "warm");
  EXPECT_EQ(pasted.Exposure, 0.2);
  EXPECT_EQ(pasted.Grade(), a.Grade());
}

TEST(Edit, StoredFormOrderAndOmissions) {
  Edit e;
  e.Out = 8.5;
  e.Zoom = 2;
  e.Rotate = -1.5;
  e.Look = "teal";
  e.Strength = 0.75;
  e.Exposure = 1e-7;
  e.Blacks = -0.1;
  e.Gamma.Y = 0.25;
  e.Mixer[1].H = 0.5;
  e.Curves[3] = "0/0.1 1/1";
  // Zero fields are left out, but once one band or curve is set the whole array is written, with
  // {} or "" as placeholders, because the position tells which band or curve an entry belongs to.
  EXPECT_EQ(stored(e),
            R"({"out":8.5,"zoom":2,"rotate":-1.5,"look":"teal","strength":0.75,"exposure":1e-07,"blacks":-0.1,)"
            R"("gamma":{"y":0.25},"mixer":[{},{"h":0.5},{},{},{},{}],"curves":["","","","0/0.1 1/1"]})");
  EXPECT_EQ(stored(Edit{}), "{}");
}

TEST(Edit, StoredFormRoundTrips) {
  Edit e;
  e.In = 1.25;
  e.Out = 9;
  e.Zoom = 1.37;
  e.PanX = -1;
  e.PanY = 0.333;
  e.Rotate = 0.1;
  e.Profile = "vlog";
  e.Look = "film";
  e.Strength = 1;
  e.Stabilize = 0.4;
  e.Bars = "crop";
  e.Exposure = 0.1;
  e.Contrast = 0.2;
  e.Saturation = 0.3;
  e.Warmth = 0.4;
  e.Tint = 0.5;
  e.Vibrance = 0.6;
  e.Shadows = 0.7;
  e.Highlights = 0.8;
  e.Dehaze = 0.9;
  e.Whites = -0.1;
  e.Blacks = -0.2;
  e.Lift = {0.1, -0.2, 0.3};
  e.Gamma = {0, 0, -0.05};
  e.Gain = {0.01, 0, 0};
  // The first element names its type because std::array wraps a plain array: a bare brace there
  // would be taken for that inner array and leave the other bands as excess initialisers.
  e.Mixer = {HueAdjust{0.1, 0, 0}, {}, {0, 0.2, 0}, {}, {}, {0, 0, -0.3}};
  e.Curves = {"0/0.1 1/1", "", "0/0 0.5/0.6 1/1", ""};
  EXPECT_EQ(read(stored(e)), e);
  // Through the unordered value too, as a drafts file might be built.
  base::json unordered = e;
  EXPECT_EQ(unordered.get<Edit>(), e);
}

TEST(Edit, ReadingIsLenient) {
  // Member names match in any case. A value of the wrong type, such as 7 for bars, 5 for a mixer
  // band or null for a curve, leaves that field at its default and does not spoil the rest, and an
  // unknown member is skipped.
  Edit e = read(R"({"IN":2,"PanX":0.5,"LOOK":"warm","bars":7,"lift":{"X":0.2},"mixer":[{"H":0.1},5],)"
                R"("curves":["0/0.1 1/1",null],"unknown":true})");
  EXPECT_EQ(e.In, 2);
  EXPECT_EQ(e.PanX, 0.5);
  EXPECT_EQ(e.Look, "warm");
  EXPECT_EQ(e.Bars, "");
  EXPECT_EQ(e.Lift.X, 0.2);
  EXPECT_EQ(e.Mixer[0].H, 0.1);
  EXPECT_EQ(e.Curves[0], "0/0.1 1/1");
  EXPECT_EQ(e.Curves[1], "");
  EXPECT_EQ(read("[1,2]"), Edit{});
}

TEST(Edit, KeyIsPinned) {
  Edit e;
  e.In = 1.5;
  e.Zoom = 1.2;
  e.Rotate = 2.25;
  e.Look = "warm";
  e.Strength = 0.5;
  e.Exposure = 1e-7;
  e.Gain.X = 0.1;
  e.Curves[0] = "0/0.1 1/1";
  // The hashed text is the compact stored form of the normalised edit.
  EXPECT_EQ(stored(e.normalized()),
            R"({"in":1.5,"zoom":1.2,"rotate":2.3,"look":"warm","strength":0.5,"exposure":1e-07,)"
            R"("gain":{"x":0.1},"curves":["0/0.1 1/1","","",""]})");
  // A change to the member order, the number format, the rounding (2.25 becomes 2.3 above) or the
  // omission of zeros alters the hashed text, and keys computed before it no longer match.
  EXPECT_EQ(e.Key(), "2538e393c59c3623");
  EXPECT_EQ(Edit{}.Key().size(), 16u);
}

TEST(Edit, KeyIgnoresCurveSpellingAndSeesEveryField) {
  Edit a, b;
  a.Curves[1] = "0/0.1 0.5/0.6 1/1";
  // The same three points in reverse order, with a tab, extra spaces and other number spellings.
  // Normalising sorts and rewrites them, so both edits hash the same text.
  b.Curves[1] = "1/1.0000  0.50/0.6\t0.0/1e-1";
  EXPECT_EQ(a.Key(), b.Key());

  std::vector<void (*)(Edit&)> changes = {
      [](Edit& e) { e.In = 1; },        [](Edit& e) { e.Out = 1; },      [](Edit& e) { e.Bars = "crop"; },
      [](Edit& e) { e.Stabilize = 1; }, [](Edit& e) { e.Mixer[3].L = 1; }, [](Edit& e) { e.Lift.Y = 1; },
      [](Edit& e) { e.Profile = "p"; }, [](Edit& e) { e.Rotate = 0.1; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    // Every change starts from a fresh copy of a, so a single field accounts for the different
    // key.
    Edit e = a;
    changes[i](e);
    EXPECT_NE(e.Key(), a.Key()) << i;
  }
}

TEST(Edit, NormalizedIsIdempotentAndKeepsKey) {
  // The seed fixes the engine's sequence, but the standard leaves the distributions' algorithms
  // open, so a failing round may not recur with another standard library.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> any(-12, 12);
  std::uniform_int_distribution<int> coin(0, 2);
  // Non-zero about one time in three, so that unset and set fields meet in many combinations.
  auto maybe = [&]() { return coin(rng) == 0 ? any(rng) : 0.0; };
  const char* looks[] = {"", "none", "warm"};
  const char* curves[] = {"", "0/0 1/1", "0/0.1 1/1", "1/1 0/0.2  0.5/0.5", "x", "0.3/0.30001"};
  for (int i = 0; i < 500; ++i) {
    Edit e;
    e.In = maybe();
    e.Out = maybe();
    // A third of the rounds draw a zoom from 1 to 1.012, close around the point where it stops
    // counting as none.
    e.Zoom = coin(rng) == 0 ? 1 + std::abs(any(rng)) / 1000 : maybe();
    e.PanX = maybe();
    e.PanY = maybe();
    e.Rotate = any(rng);
    e.Look = looks[coin(rng)];
    e.Strength = maybe();
    e.Exposure = maybe();
    e.Gain.L = maybe();
    e.Mixer[2].S = maybe();
    for (auto& c : e.Curves) c = curves[std::uniform_int_distribution<int>(0, 5)(rng)];
    Edit n = e.normalized();
    EXPECT_EQ(n.normalized(), n);
    EXPECT_EQ(n.Key(), e.Key());
    EXPECT_EQ(read(stored(n)), n);
  }
}

}  // namespace
}  // namespace media
