// Bar and donut charts: their geometry, and the charts drawn on the
// headless back end under the pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "ui/charts.hpp"
#include "ui/headless_window.hpp"

namespace {

namespace drive = ui::drive;
using doubles = std::vector<double>;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr float pi = std::numbers::pi_v<float>;

using window = testing_support::HeadlessWindow;

const ui::Color green = ui::Color::Hex("#4e9f49");
const ui::Color violet = ui::Color::Hex("#9a6fe0");
const ui::Color amber = ui::Color::Hex("#b98222");

// ---------------------------------------------------------------------------
// Geometry

TEST(NiceAxis, HoldsZeroAndTheValuesInRoundSteps) {
  // The ticks double as the expected ends of the axis: min must equal the first and max the last.
  struct tc {
    double low, high;
    doubles ticks;
  };
  // The axis covers the range and zero in whole steps. For 0 to 1234 the step is 500, and the last
  // tick, 1500, is the first multiple at or above 1234. For -7 to -3 the step is 2, running from
  // -8 up to the zero that must be included.
  const tc cases[] = {
      {0, 0, {0, 0.25, 0.5, 0.75, 1}},       // nothing but zeros
      {0, 1234, {0, 500, 1000, 1500}},
      {-50, 100, {-50, 0, 50, 100}},
      {0, 0.3, {0, 0.1, 0.2, 0.3}},          // 3 × 0.1 reads 0.3
      {5, 5, {0, 2, 4, 6}},                  // zero is always on the axis
      {-7, -3, {-8, -6, -4, -2, 0}},
      {nan, inf, {0, 0.25, 0.5, 0.75, 1}},   // not numbers: left out
      {0, 12.5, {0, 5, 10, 15}},
  };
  for (const tc& t : cases) {
    ui::ValueAxis a = ui::NiceAxis(t.low, t.high);
    // The vectors are compared with exact equality, so a tick of 0.30000000000000004, which is
    // what 3 * 0.1 gives in doubles, would fail against 0.3.
    EXPECT_EQ(a.ticks, t.ticks) << t.low << " to " << t.high;
    EXPECT_EQ(a.min, t.ticks.front());
    EXPECT_EQ(a.max, t.ticks.back());
  }
  // The data spans 2e308, more than the largest double of about 1.8e308. An axis reaching both
  // ends would make max - min infinite, and every position scaled by it useless, so the span
  // itself has to be finite.
  ui::ValueAxis huge = ui::NiceAxis(-1e308, 1e308);
  EXPECT_TRUE(std::isfinite(huge.max - huge.min));
  EXPECT_GE(huge.ticks.size(), 2u);
}

TEST(LayoutBars, BarsRiseAndFallFromTheZeroLine) {
  const ui::Rect plot{0, 0, 400, 150};
  ui::ValueAxis axis = ui::NiceAxis(-50, 100);  // -50 … 100: zero at 2/3 of the height
  std::vector<ui::BarSeries> series{{"earned", "Earned", {100, 50, 0, -50}, green}};
  ui::BarLayout l = ui::LayoutBars(plot, axis, 4, series, {});
  // The range of 150 fills 150 px, so one unit is one pixel and zero lies 100 px below the top.
  EXPECT_FLOAT_EQ(l.zeroY, 100);
  ASSERT_EQ(l.bands.size(), 4u);
  ASSERT_EQ(l.bars.size(), 4u);
  struct expect {
    float y, h;
  };
  // Screen y grows downwards. The value 50 starts at y 50 and is 50 high, ending on the zero line
  // at 100. The value -50 starts at 100 and hangs 50 below it, so the height is positive either
  // way.
  const expect want[] = {{0, 100}, {50, 50}, {100, 0}, {100, 50}};
  for (int i = 0; i < 4; ++i) {
    // With one shown series, the index of a bar is also the index of its category.
    const auto& b = l.bars[size_t(i)];
    EXPECT_EQ(b.category, i);
    EXPECT_FLOAT_EQ(b.rect.y, want[i].y) << i;
    EXPECT_FLOAT_EQ(b.rect.h, want[i].h) << i;
    // One bar of at most 40 in the middle of its 100-wide column.
    EXPECT_FLOAT_EQ(b.rect.w, 40) << i;
    EXPECT_FLOAT_EQ(b.rect.x + b.rect.w / 2, l.bands[size_t(i)].Center().x) << i;
  }
}

TEST(LayoutBars, ShownSeriesShareTheGroupAndMissingValuesCountAsZero) {
  const ui::Rect plot{0, 0, 300, 100};
  ui::ValueAxis axis = ui::NiceAxis(0, 10);
  // Both series are shorter than the three categories asked for, and a holds a NaN, so the layout
  // has to fill in values and not read past the vectors.
  std::vector<ui::BarSeries> series{{"a", "A", {10, nan}, green}, {"b", "B", {5}, violet}};
  ui::BarLayout both = ui::LayoutBars(plot, axis, 3, series, {});
  // Absent values still get a bar: 3 categories times 2 series.
  ASSERT_EQ(both.bars.size(), 6u);
  // Two bars side by side, 2 apart, within 64 % of the column.
  EXPECT_FLOAT_EQ(both.bars[0].rect.w, 31);
  // Each column is 300 / 3 = 100 wide and the group may take 64 of it. Less the gap of 2 that
  // leaves 62, or 31 for each bar.
  EXPECT_FLOAT_EQ(both.bars[1].rect.x - (both.bars[0].rect.x + both.bars[0].rect.w), 2);
  EXPECT_EQ(both.bars[1].series, 1);
  // Bars are ordered by column and then by series, so 0 and 1 belong to the first column and 2 to
  // 5 to the columns without a usable value.
  for (size_t i = 2; i < 6; ++i) {
    if (i == 3) continue;  // b's value of the second column is missing, a's is not a number
    EXPECT_EQ(both.bars[i].rect.h, 0) << i;
  }
  EXPECT_EQ(both.bars[3].rect.h, 0);

  ui::ChartState hideA;
  hideA.Toggle("a");
  // The bars keep the index of their series in the full list, so b is still 1 when a is hidden.
  // Its bar could now take 64 but stops at the limit of 40, and 5 of 10 on a plot 100 high gives a
  // height of 50.
  ui::BarLayout onlyB = ui::LayoutBars(plot, axis, 3, series, hideA);
  ASSERT_EQ(onlyB.bars.size(), 3u);
  EXPECT_EQ(onlyB.bars[0].series, 1);
  EXPECT_FLOAT_EQ(onlyB.bars[0].rect.w, 40);
  EXPECT_FLOAT_EQ(onlyB.bars[0].rect.h, 50);

  // Zero categories must give an empty layout, not a division of the width by zero, even though
  // the series hold values.
  ui::BarLayout none = ui::LayoutBars(plot, axis, 0, series, {});
  EXPECT_TRUE(none.bars.empty());
  EXPECT_TRUE(none.bands.empty());
}

TEST(LayoutDonut, SlicesTakeTheirShareClockwiseFromTheTop) {
  auto slices = [](doubles values) {
    std::vector<ui::DonutSlice> out;
    // The size is read before the slice is added, so the keys run s0, s1, s2 and stay distinct.
    for (double v : values) out.push_back({"s" + std::to_string(out.size()), "slice", v, green});
    return out;
  };
  // Angles are in radians with y pointing down, so they grow clockwise. The top is -pi/2 and a
  // full turn from there ends at 3 * pi / 2.
  const float top = -pi / 2;
  struct tc {
    const char* why;
    doubles values;
    std::vector<ui::DonutSegment> want;
  };
  // Values 1, 1, 2 add up to 4 and take a quarter, a quarter and half of the ring. Zero-valued
  // slices get no segment, but the others keep their index in the input, so {0, 3} yields slice 1
  // alone. The sum of two 1e308 overflows to infinity, which would make each share zero, yet they
  // must still split the ring in half.
  const tc cases[] = {
      {"shares", {1, 1, 2}, {{0, top, 0}, {1, 0, pi / 2}, {2, pi / 2, 3 * pi / 2}}},
      {"one slice takes the ring", {0, 3}, {{1, top, 3 * pi / 2}}},
      {"nothing to share", {0, 0}, {}},
      {"no slices", {}, {}},
      {"negative and not numbers count as zero", {-5, nan, 2, inf}, {{2, top, 3 * pi / 2}}},
      {"values too large to add", {1e308, 1e308}, {{0, top, pi / 2}, {1, pi / 2, 3 * pi / 2}}},
  };
  for (const tc& t : cases) {
    auto got = ui::LayoutDonut(slices(t.values));
    // The sizes must agree before the loop indexes both lists, so a mismatch ends the test here.
    ASSERT_EQ(got.size(), t.want.size()) << t.why;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].slice, t.want[i].slice) << t.why;
      EXPECT_NEAR(got[i].from, t.want[i].from, 1e-5) << t.why;
      EXPECT_NEAR(got[i].to, t.want[i].to, 1e-5) << t.why;
    }
  }
}

TEST(DonutHit, FindsTheSliceUnderAPointOnTheRing) {
  // Quarters: 0 top right, 1 bottom right, 2 the left half.
  std::vector<ui::DonutSegment> segs{{0, -pi / 2, 0}, {1, 0, pi / 2}, {2, pi / 2, 3 * pi / 2}};
  const ImVec2 c(100, 100);
  // Adding the sine to y turns the point clockwise on screen, as the segments do.
  auto at = [&](float angle, float r) { return ImVec2(c.x + std::cos(angle) * r, c.y + std::sin(angle) * r); };
  struct tc {
    const char* why;
    ImVec2 p;
    int want;
  };
  // The ring lies between the radii 30 and 50, so 10 is in the hole and 60 outside. The point just
  // left of the top has the angle -1.58, below the start of slice 0; only after a full turn is
  // added, giving 4.70, does it fall within slice 2.
  const tc cases[] = {
      {"top right", at(-pi / 4, 40), 0},
      {"bottom right", at(pi / 4, 40), 1},
      {"left", at(pi, 40), 2},
      {"just left of the top", at(-pi / 2 - 0.01f, 40), 2},
      {"in the hole", at(0.3f, 10), -1},
      {"outside", at(0.3f, 60), -1},
      {"the middle", c, -1},
  };
  for (const tc& t : cases) EXPECT_EQ(ui::DonutHit(segs, c, 30, 50, t.p), t.want) << t.why;
  EXPECT_EQ(ui::DonutHit({}, c, 30, 50, at(0.3f, 40)), -1) << "an empty ring";
}

// ---------------------------------------------------------------------------
// Drawn

std::vector<std::string> months() { return {"Jan", "Feb", "Mar", "Apr", "May", "Jun"}; }

TEST(BarChart, ThePointerPicksTheCategoryUnderIt) {
  window win;
  ui::ChartState state;
  std::vector<ui::BarSeries> series{{"earned", "Earned", {10, 0, 30, 5, 0, 12}, green}};
  // Neither -1 for no category nor a valid index, so a value left at -2 would show that the
  // content never ran.
  int seenAfter = -2;  // what a caption drawn after the chart sees
  win.content([&](ui::Ctx& c) {
    ui::BeginBox(c, {.padding = ui::Pad::All(20), .width = 600});
    ui::BarChart(c, "Earnings", state, months(), series, {.height = 160, .legend = false});
    seenAfter = state.hovered;
    ui::EndBox(c);
  });
  ui::Rect r = win.rect("Earnings");
  EXPECT_NEAR(r.h, 160, 0.5f);
  EXPECT_EQ(state.hovered, -1);
  std::vector<int> picked;
  // Steps of 4 px are much narrower than a sixth of the box, so no column can be stepped over.
  for (float x = r.x + 1; x < r.x + r.w; x += 4) {
    drive::MoveMouse(*win.w, ImVec2(x, r.y + r.h / 2));
    // Only changes are recorded and places without a category are skipped. A pointer that jumped
    // back to an earlier column would add a repeated entry and fail the comparison.
    if (state.hovered >= 0 && (picked.empty() || picked.back() != state.hovered)) picked.push_back(state.hovered);
  }
  EXPECT_EQ(picked, (std::vector<int>{0, 1, 2, 3, 4, 5})) << "every column in turn, zero-valued ones too";
  // The sweep ends at the right edge. Reading the last category inside the content shows that
  // BarChart updates hovered before it returns, not in a later frame.
  EXPECT_EQ(seenAfter, 5);
  drive::MoveMouse(*win.w, ImVec2(r.x + r.w / 2, r.y + r.h + 40));
  EXPECT_EQ(state.hovered, -1) << "off the chart";
}

TEST(BarChart, TheLegendHidesAndShowsASeries) {
  window win;
  ui::ChartState state;
  std::vector<ui::BarSeries> series{{"earned", "Earned", {1, 2, 3}, green}, {"refunds", "Refunds", {-1, 0, -2}, amber}};
  win.content([&](ui::Ctx& c) { ui::BarChart(c, "Earnings", state, {"Jan", "Feb", "Mar"}, series); });
  ASSERT_TRUE(drive::ClickNamed(*win.w, "Refunds"));
  // The state holds the key of the series, not the label that was clicked. The second click works
  // only because the legend keeps the entry of a hidden series.
  EXPECT_EQ(state.hidden, (std::vector<std::string>{"refunds"}));
  ASSERT_TRUE(drive::ClickNamed(*win.w, "Refunds"));
  EXPECT_TRUE(state.hidden.empty());
}

TEST(BarChart, DrawsFiniteGeometryForAnyData) {
  struct tc {
    const char* why;
    std::vector<std::string> categories;
    std::vector<ui::BarSeries> series;
    ui::BarChartStyle style;
  };
  const tc cases[] = {
      {"no categories", {}, {{"e", "E", {}, green}}, {}},
      {"no series", {"Jan"}, {}, {}},
      {"all zero", months(), {{"e", "E", {0, 0, 0, 0, 0, 0}, green}}, {}},
      {"negative only", {"Jan", "Feb"}, {{"e", "E", {-3, -1}, green}}, {}},
      {"not numbers", {"Jan", "Feb"}, {{"e", "E", {nan, inf}, green}}, {}},
      {"huge", {"Jan", "Feb"}, {{"e", "E", {1e308, -1e308}, green}}, {}},
      {"every series hidden", {"Jan"}, {{"e", "E", {4}, green}}, {}},
      {"no height", {"Jan"}, {{"e", "E", {4}, green}}, {.height = 0}},
      {"many thin columns", std::vector<std::string>(500, "Sep"), {{"e", "E", doubles(500, 2), green}}, {}},
  };
  for (const tc& t : cases) {
    // A new window and state for each case keep hover and hidden series from carrying over.
    window win;
    ui::ChartState state;
    // This case is recognised by its text, so changing the text in the table alone would leave the
    // series shown and the case untested.
    if (std::string_view(t.why) == "every series hidden") state.Toggle("e");
    win.content([&](ui::Ctx& c) { ui::BarChart(c, "Chart", state, t.categories, t.series, t.style); });
    // With the pointer over the middle, what is drawn for a hovered chart is checked too. The
    // lookup also fails if the chart records no item, even at height 0.
    drive::MoveMouse(*win.w, win.rect("Chart").Center());
    EXPECT_TRUE(win.finite()) << t.why;
  }
}

TEST(BarChart, EmptyDataShowsTheEmptyText) {
  window win;
  ui::ChartState state;
  // An index left from earlier data must be cleared when the chart has no categories, or callers
  // would look up a category that is gone.
  state.hovered = 3;
  win.content([&](ui::Ctx& c) {
    ui::BarChart(c, "Earnings", state, {}, {}, {.height = 120, .empty = "No earnings yet."});
  });
  EXPECT_EQ(state.hovered, -1);
  EXPECT_NEAR(win.rect("Earnings").h, 120, 0.5f) << "the chart keeps its place";
}

TEST(DonutChart, ThePointerPicksASliceOnTheRingOrInTheLegend) {
  window win;
  ui::ChartState state;
  std::vector<ui::DonutSlice> slices{{"Online", "Online 1", 1, green},
                                     {"In review", "In review 1", 1, violet},
                                     {"Offline", "Offline 2", 2, amber}};
  win.content([&](ui::Ctx& c) {
    // A fixed origin lets the test work out the ring's centre: 40 plus half of 180 is 130 on both
    // axes.
    ImGui::SetCursorScreenPos(ImVec2(40, 40));
    ui::DonutChart(c, "Submitted footage by status", state, slices, {.size = 180});
  });
  ui::Rect r = win.rect("Submitted footage by status");
  EXPECT_GT(r.w, 180) << "the legend stands beside the ring";
  const ImVec2 c(40 + 90, 40 + 90);
  const float middle = 60;  // well inside the ring of 86 at the outside
  auto at = [&](float angle) { return ImVec2(c.x + std::cos(angle) * middle, c.y + std::sin(angle) * middle); };
  // Values 1, 1, 2 give two quarters on the right and a half on the left, so -pi/4, pi/4 and pi
  // each point at the middle of a slice.
  drive::MoveMouse(*win.w, at(-pi / 4));
  EXPECT_EQ(state.hovered, 0);
  drive::MoveMouse(*win.w, at(pi / 4));
  EXPECT_EQ(state.hovered, 1);
  drive::MoveMouse(*win.w, at(pi));
  EXPECT_EQ(state.hovered, 2);
  drive::MoveMouse(*win.w, c);
  EXPECT_EQ(state.hovered, -1) << "the hole";
  drive::MoveMouse(*win.w, win.rect("In review 1").Center());
  EXPECT_EQ(state.hovered, 1) << "the legend";
}

TEST(DonutChart, NothingToShareAndASingleSlice) {
  window win;
  ui::ChartState state;
  std::vector<ui::DonutSlice> slices{{"Online", "Online 0", 0, green}, {"Offline", "Offline 0", 0, amber}};
  win.content([&](ui::Ctx& c) {
    ImGui::SetCursorScreenPos(ImVec2(40, 40));
    ui::DonutChart(c, "Portfolio", state, slices, {.size = 180, .legend = false});
  });
  // This point is 70 to the right of the centre, on the ring and not in its hole, so only the lack
  // of slices can explain the -1.
  drive::MoveMouse(*win.w, ImVec2(40 + 90 + 70, 40 + 90));
  EXPECT_EQ(state.hovered, -1) << "an empty ring has no slices";
  EXPECT_TRUE(win.finite());
  EXPECT_NEAR(win.rect("Portfolio").w, 180, 0.5f);

  // The content captures the slices by reference, so the next frame draws the new value. The first
  // slice stays at zero and the second takes the whole ring.
  slices[1].value = 7;
  // The first and last angles lie 0.01 to either side of the top, where the slice starts and ends,
  // to catch a gap at the seam.
  for (float angle : {-pi / 2 + 0.01f, 0.0f, pi / 2, pi, 3 * pi / 2 - 0.01f}) {
    drive::MoveMouse(*win.w, ImVec2(130 + std::cos(angle) * 70, 130 + std::sin(angle) * 70));
    EXPECT_EQ(state.hovered, 1) << "the one slice goes all round, at " << angle;
  }
  EXPECT_TRUE(win.finite());
}

}  // namespace
