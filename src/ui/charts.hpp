// Charts: grouped bars on a value axis, and a donut of shares.
//
// Both take their data anew every frame and keep what must last between
// frames (the hovered bar group or slice, the series the legend hid) in a
// ChartState their caller owns, so a caption drawn after the chart can
// follow the pointer. The geometry is computed by the Layout functions
// below, which the drawing uses and tests check.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace ui {

// ChartState is what a chart keeps between frames.
struct ChartState {
  int hovered = -1;                 // the category or slice under the pointer; -1: none
  std::vector<std::string> hidden;  // ids of the series hidden through the legend
  bool Hidden(std::string_view id) const;
  // Toggle hides a shown series or shows a hidden one.
  void Toggle(std::string_view id);
};

// ValueFormat writes a value for an axis label or a figure.
using ValueFormat = std::function<std::string(double)>;

// ---------------------------------------------------------------------------
// Bar chart

// BarSeries is one series: one value per category, in category order.
// Missing values, and values that are not numbers, count as 0.
struct BarSeries {
  std::string id;
  std::string label;
  std::vector<double> values;
  Color color;
};

struct BarChartStyle {
  float height = 160;       // axis, bars and category labels; a legend adds its row above
  bool legend = true;       // a row naming the series; a click on one hides or shows it
  ValueFormat axisFormat{};  // value-axis labels; default: the shortest decimal form
  int ticks = 4;            // about how many steps the value axis takes
  std::string empty = "Nothing to show yet.";  // shown without categories or series
};

// BarChart draws one group of bars per category, one bar per shown series,
// from a zero line on a value axis that holds every shown value and zero.
// The category under the pointer goes to state.hovered. label names the
// chart for assistive technology and tests. It takes the room left in the
// row or box and returns the chart's rectangle.
Rect BarChart(Ctx& c, std::string_view label, ChartState& state, const std::vector<std::string>& categories,
              const std::vector<BarSeries>& series, const BarChartStyle& style = {});

// ValueAxis is a value axis: its range and the values of its grid lines,
// which start at min and end at max in equal round steps.
struct ValueAxis {
  double min = 0, max = 1;
  std::vector<double> ticks{0, 1};
};

// NiceAxis makes an axis holding low, high and zero in about steps round
// steps (1, 2, 2.5 or 5 times a power of ten). A range of nothing (all
// values zero) gives 0 to 1; values that are not numbers are left out.
ValueAxis NiceAxis(double low, double high, int steps = 4);

struct BarLayout {
  struct Bar {
    int category = 0;
    int series = 0;  // index into the series given
    double value = 0;
    Rect rect;  // zero height for a value of zero
  };
  Rect plot;
  float zeroY = 0;          // the zero line
  std::vector<Rect> bands;  // each category's column, where the pointer picks it
  std::vector<Bar> bars;
};

// LayoutBars places the bars of the shown series in plot on axis.
BarLayout LayoutBars(Rect plot, const ValueAxis& axis, int categories, const std::vector<BarSeries>& series,
                     const ChartState& state);

// ---------------------------------------------------------------------------
// Donut chart

struct DonutSlice {
  std::string id;
  std::string label;
  double value = 0;  // below zero, or not a number, counts as zero
  Color color;
};

struct DonutChartStyle {
  float size = 180;            // the ring's square
  float hole = 0.62f;          // the hole's radius as a share of the ring's
  bool legend = true;          // the slices' colours and labels beside the ring
  ValueFormat valueFormat{};   // the figure in the middle; default: the shortest decimal form
  std::string centerLabel{};   // under the total while no slice is hovered
  std::string empty = "Nothing to show yet.";  // in the ring while every value is zero
};

// DonutChart draws the slices as arcs of a ring, clockwise from the top in
// the order given, each in proportion to its share of the total, with the
// total (or the hovered slice's value and label) in the middle and a legend
// beside it. The slice under the pointer, on the ring or in the legend,
// goes to state.hovered. It returns the chart's rectangle.
Rect DonutChart(Ctx& c, std::string_view label, ChartState& state, const std::vector<DonutSlice>& slices,
                const DonutChartStyle& style = {});

// DonutSegment is the arc of one slice, in radians (0 points right,
// positive turns clockwise on screen); the ring starts at the top, -π/2.
struct DonutSegment {
  int slice = 0;
  float from = 0, to = 0;
};

// LayoutDonut gives the arcs of the slices with a share above zero; none
// when the total is zero.
std::vector<DonutSegment> LayoutDonut(const std::vector<DonutSlice>& slices);

// DonutHit is the slice whose arc lies under p on a ring around center
// between the radii inner and outer, or -1.
int DonutHit(const std::vector<DonutSegment>& segments, ImVec2 center, float inner, float outer, ImVec2 p);

}  // namespace ui
