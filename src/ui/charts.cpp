#include "ui/charts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/painter.hpp"

namespace ui {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// finiteOr0 is v, or 0 for a value that is not a number or is infinite.
double finiteOr0(double v) { return std::isfinite(v) ? v : 0; }

// shortest writes a value in its shortest decimal form ("1200", "0.25").
std::string shortest(double v) { return fmt::format("{}", v + 0.0); }

// valueAt is a series' value of one category.
double valueAt(const BarSeries& s, int category) {
  return size_t(category) < s.values.size() ? finiteOr0(s.values[size_t(category)]) : 0;
}

// Text sizes and measures of the charts.
constexpr PaintTextStyle kAxisText{.size = 11, .tabular = true};
constexpr PaintTextStyle kCategoryText{.size = 11};
constexpr PaintTextStyle kLegendText{.size = 12.5f};
constexpr float kLegendRow = 22;     // height of a legend entry
constexpr float kSwatch = 10;        // legend colour squares
constexpr float kCategoryRow = 20;   // category labels under the bars
constexpr float kPlotTop = 6;        // room for the top axis label's upper half
constexpr float kMaxBar = 40;        // widest bar
constexpr float kHoverGrow = 4;      // how far the hovered slice stands out

// centeredLines draws a short text centred on at, in one line when it fits
// in width, else broken at the space that gives the narrowest two lines.
void centeredLines(Painter& p, ImVec2 at, std::string_view text, float width, Color color, PaintTextStyle style) {
  style.align = Align::Center;
  float lineH = style.size * 1.3f;
  if (Painter::TextSize(text, style).x <= width) {
    p.Text(ImVec2(at.x, at.y - style.size / 2), text, color, style);
    return;
  }
  size_t best = std::string_view::npos;
  float bestW = 0;
  for (size_t i = text.find(' '); i != std::string_view::npos; i = text.find(' ', i + 1)) {
    float w = std::max(Painter::TextSize(text.substr(0, i), style).x, Painter::TextSize(text.substr(i + 1), style).x);
    if (best == std::string_view::npos || w < bestW) best = i, bestW = w;
  }
  if (best == std::string_view::npos) {
    p.Text(ImVec2(at.x, at.y - style.size / 2), text, color, style);
    return;
  }
  p.Text(ImVec2(at.x, at.y - lineH / 2 - style.size / 2), text.substr(0, best), color, style);
  p.Text(ImVec2(at.x, at.y + lineH / 2 - style.size / 2), text.substr(best + 1), color, style);
}

// legendWidth is the width of a legend entry: a colour square and a label.
float legendWidth(std::string_view text) { return kSwatch + 7 + Painter::TextSize(text, kLegendText).x; }

// legendItem places one legend entry at pos as an item named by its text;
// it reports a click and gives the entry's rectangle.
bool legendItem(Ctx& c, std::string_view id, ImVec2 pos, std::string_view text, Rect& r) {
  ImGui::SetCursorScreenPos(pos);
  ImGui::PushID(id.data(), id.data() + id.size());
  bool clicked = ImGui::InvisibleButton("##legend", ImVec2(std::max(legendWidth(text), 1.0f), kLegendRow));
  ImGui::PopID();
  r = LastItem();
  Name(c, text, r);
  return clicked;
}

// paintLegend paints a legend entry: a filled square while its series is
// shown, an outlined one while hidden; muted text while hidden or dimmed.
void paintLegend(Ctx& c, Painter& p, Rect r, std::string_view text, Color color, bool shown, bool dim) {
  Rect swatch{r.x, r.y + (kLegendRow - kSwatch) / 2, kSwatch, kSwatch};
  if (shown) {
    p.FillRect(swatch, color, 3);
  } else {
    p.StrokeRect(swatch, color, 1.5f, 3);
  }
  Color tone = shown && !dim ? c.theme.text : c.theme.mutedText;
  p.Text(ImVec2(r.x + kSwatch + 7, r.y + (kLegendRow - kLegendText.size) / 2), text, tone, kLegendText);
}

}  // namespace

// ---------------------------------------------------------------------------
// State

bool ChartState::Hidden(std::string_view id) const { return std::ranges::find(hidden, id) != hidden.end(); }

void ChartState::Toggle(std::string_view id) {
  auto it = std::ranges::find(hidden, id);
  if (it != hidden.end()) {
    hidden.erase(it);
  } else {
    hidden.emplace_back(id);
  }
}

// ---------------------------------------------------------------------------
// Value axis

ValueAxis NiceAxis(double low, double high, int steps) {
  // Kept within a range whose width is still a number.
  auto bounded = [](double v) { return std::clamp(finiteOr0(v), -1e300, 1e300); };
  double lo = std::min({0.0, bounded(low), bounded(high)});
  double hi = std::max({0.0, bounded(low), bounded(high)});
  if (!(hi - lo > 0)) hi = 1;
  double raw = (hi - lo) / std::max(steps, 1);
  int e = int(std::floor(std::log10(raw)));
  double norm = raw / std::pow(10.0, e);
  double nice = norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 2.5 ? 2.5 : norm <= 5 ? 5 : 10;
  // A multiple of the step, divided by a power of ten where that is exact,
  // so that 3 × 0.1 reads 0.3.
  auto at = [&](double k) { return e >= 0 || e < -22 ? k * nice * std::pow(10.0, e) : k * nice / std::pow(10.0, -e); };
  double step = at(1);
  double first = std::floor(lo / step + 1e-9), last = std::ceil(hi / step - 1e-9);
  ValueAxis axis;
  axis.ticks.clear();
  for (double k = first; k <= last && axis.ticks.size() < 64; ++k) axis.ticks.push_back(at(k) + 0.0);
  axis.min = axis.ticks.front();
  axis.max = axis.ticks.back();
  return axis;
}

// ---------------------------------------------------------------------------
// Bar chart

BarLayout LayoutBars(Rect plot, const ValueAxis& axis, int categories, const std::vector<BarSeries>& series,
                     const ChartState& state) {
  BarLayout out;
  out.plot = plot;
  double span = axis.max - axis.min;
  if (!(span > 0)) span = 1;
  auto yOf = [&](double v) {
    double t = (axis.max - std::clamp(v, axis.min, axis.max)) / span;
    return plot.y + float(t) * plot.h;
  };
  out.zeroY = yOf(0);
  if (categories <= 0) return out;
  std::vector<int> shown;
  for (size_t i = 0; i < series.size(); ++i) {
    if (!state.Hidden(series[i].id)) shown.push_back(int(i));
  }
  float band = plot.w / float(categories);
  float group = std::min(band * 0.64f, float(shown.size()) * kMaxBar);
  float n = float(shown.size());
  float gap = shown.size() > 1 ? std::min(2.0f, group / n / 4) : 0;
  float barW = shown.empty() ? 0 : (group - gap * (n - 1)) / n;
  for (int k = 0; k < categories; ++k) {
    Rect b{plot.x + band * float(k), plot.y, band, plot.h};
    out.bands.push_back(b);
    float x = b.x + (band - group) / 2;
    for (size_t j = 0; j < shown.size(); ++j) {
      double v = valueAt(series[size_t(shown[j])], k);
      float y = yOf(v);
      Rect r{x + float(j) * (barW + gap), std::min(y, out.zeroY), barW, std::fabs(y - out.zeroY)};
      out.bars.push_back({.category = k, .series = shown[j], .value = v, .rect = r});
    }
  }
  return out;
}

Rect BarChart(Ctx& c, std::string_view label, ChartState& state, const std::vector<std::string>& categories,
              const std::vector<BarSeries>& series, const BarChartStyle& style) {
  const Theme& t = c.theme;
  float width = RoomLeft(c);
  ImGui::PushID(label.data(), label.data() + label.size());
  ImGui::BeginGroup();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  const int n = int(categories.size());

  if (n == 0 || series.empty()) {
    state.hovered = -1;
    ImGui::Dummy(ImVec2(width, style.height));
    Rect r = LastItem();
    Painter p = Painter::Over(r);
    centeredLines(p, r.Center(), style.empty, r.w, t.mutedText, {.size = 12.5f});
    ImGui::EndGroup();
    ImGui::PopID();
    Name(c, label, r);
    return r;
  }

  // The legend: one entry per series, side by side.
  float top = pos.y;
  if (style.legend) {
    float x = pos.x;
    for (const BarSeries& s : series) {
      Rect r;
      if (legendItem(c, s.id, ImVec2(x, pos.y), s.label, r)) state.Toggle(s.id);
      Painter p = Painter::Over(r);
      paintLegend(c, p, r, s.label, s.color, !state.Hidden(s.id), false);
      x += r.w + 16;
    }
    top += kLegendRow + 6;
  }

  // The axis holds every shown value; its labels set the plot's left edge.
  double lo = 0, hi = 0;
  for (const BarSeries& s : series) {
    if (state.Hidden(s.id)) continue;
    for (int k = 0; k < n; ++k) {
      lo = std::min(lo, valueAt(s, k));
      hi = std::max(hi, valueAt(s, k));
    }
  }
  ValueAxis axis = NiceAxis(lo, hi, style.ticks);
  const ValueFormat& format = style.axisFormat ? style.axisFormat : ValueFormat(shortest);
  std::vector<std::string> tickLabels;
  float labelW = 0;
  for (double v : axis.ticks) {
    tickLabels.push_back(format(v));
    labelW = std::max(labelW, Painter::TextSize(tickLabels.back(), kAxisText).x);
  }
  Rect area{pos.x, top, width, style.height};
  Rect plot{area.x + labelW + 8, area.y + kPlotTop, std::max(0.0f, width - labelW - 8),
            std::max(0.0f, style.height - kPlotTop - kCategoryRow)};
  BarLayout layout = LayoutBars(plot, axis, n, series, state);

  // The category under the pointer.
  ImGui::SetCursorScreenPos(area.Min());
  if (area.w > 0 && area.h > 0) {
    ImGui::InvisibleButton("##bars", ImVec2(area.w, area.h));
  } else {
    ImGui::Dummy(ImVec2(area.w, area.h));
  }
  state.hovered = -1;
  if (ImGui::IsItemHovered() && plot.w > 0) {
    float mx = ImGui::GetIO().MousePos.x;
    if (mx >= plot.x && mx < plot.x + plot.w) state.hovered = std::clamp(int((mx - plot.x) / (plot.w / float(n))), 0, n - 1);
  }

  Painter p = Painter::Over(area);
  if (state.hovered >= 0) {
    const Rect& b = layout.bands[size_t(state.hovered)];
    p.FillRect({b.x + 1, plot.y - 2, b.w - 2, plot.h + 4}, t.text.Alpha(0.05), 4);
  }
  // Grid lines and their values; zero stands out.
  for (size_t i = 0; i < axis.ticks.size(); ++i) {
    double span = axis.max - axis.min;
    float y = std::floor(plot.y + float((axis.max - axis.ticks[i]) / span) * plot.h);
    p.Line(ImVec2(plot.x, y), ImVec2(plot.x + plot.w, y), axis.ticks[i] == 0 ? t.border : t.border.Alpha(0.5));
    p.Text(ImVec2(plot.x - 8, y - kAxisText.size / 2), tickLabels[i], t.mutedText, {.size = 11, .tabular = true, .align = Align::End});
  }
  for (const BarLayout::Bar& b : layout.bars) {
    if (b.rect.h <= 0) continue;
    Color color = series[size_t(b.series)].color;
    if (state.hovered >= 0 && b.category != state.hovered) color = color.Alpha(0.55);
    float radius = std::min(3.0f, b.rect.w / 2);
    p.FillRect(b.rect, color, radius, b.value > 0 ? Corners::Top : Corners::Bottom);
  }
  // Category labels: every one that fits, else every second, third, …
  float band = plot.w / float(n);
  float widest = 0;
  for (const std::string& cat : categories) widest = std::max(widest, Painter::TextSize(cat, kCategoryText).x);
  int stride = band > 0 ? std::max(1, int(std::ceil((widest + 6) / band))) : n;
  for (int k = 0; k < n; k += stride) {
    Color tone = k == state.hovered ? t.text : t.mutedText;
    p.Text(ImVec2(plot.x + band * (float(k) + 0.5f), plot.y + plot.h + 5), categories[size_t(k)], tone,
           {.size = 11, .align = Align::Center});
  }

  ImGui::EndGroup();
  ImGui::PopID();
  Rect r = LastItem();
  Name(c, label, r);
  return r;
}

// ---------------------------------------------------------------------------
// Donut chart

std::vector<DonutSegment> LayoutDonut(const std::vector<DonutSlice>& slices) {
  // Shares are taken of values scaled by the largest, which keeps the sum
  // of very large values a number.
  double largest = 0;
  for (const DonutSlice& s : slices) largest = std::max(largest, finiteOr0(s.value));
  std::vector<DonutSegment> out;
  if (!(largest > 0) || !std::isfinite(largest)) return out;
  double total = 0;
  for (const DonutSlice& s : slices) total += std::max(0.0, finiteOr0(s.value)) / largest;
  const float start = -kPi / 2, end = start + 2 * kPi;
  double at = 0;
  for (size_t i = 0; i < slices.size(); ++i) {
    double share = std::max(0.0, finiteOr0(slices[i].value)) / largest / total;
    if (!(share > 0)) continue;
    float from = start + float(at) * 2 * kPi;
    at += share;
    out.push_back({.slice = int(i), .from = from, .to = start + float(at) * 2 * kPi});
  }
  out.back().to = end;  // closes the ring whatever rounding left
  return out;
}

int DonutHit(const std::vector<DonutSegment>& segments, ImVec2 center, float inner, float outer, ImVec2 p) {
  float dx = p.x - center.x, dy = p.y - center.y;
  float r = std::hypot(dx, dy);
  if (r < inner || r > outer) return -1;
  float a = std::atan2(dy, dx);
  if (a < -kPi / 2) a += 2 * kPi;
  for (const DonutSegment& s : segments) {
    if (a >= s.from && a < s.to) return s.slice;
  }
  return -1;
}

Rect DonutChart(Ctx& c, std::string_view label, ChartState& state, const std::vector<DonutSlice>& slices,
                const DonutChartStyle& style) {
  const Theme& t = c.theme;
  const float size = std::max(style.size, 2 * kHoverGrow + 2);
  const float outer = size / 2 - kHoverGrow;
  const float inner = outer * std::clamp(style.hole, 0.0f, 0.95f);
  std::vector<DonutSegment> segments = LayoutDonut(slices);
  double total = 0;
  for (const DonutSlice& s : slices) total += std::max(0.0, finiteOr0(s.value));

  ImGui::PushID(label.data(), label.data() + label.size());
  ImGui::BeginGroup();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImVec2 center(pos.x + size / 2, pos.y + size / 2);

  // The ring, and the slice under the pointer on it.
  ImGui::InvisibleButton("##ring", ImVec2(size, size));
  int hovered = ImGui::IsItemHovered() ? DonutHit(segments, center, inner, outer + kHoverGrow, ImGui::GetIO().MousePos)
                                       : -1;

  // The legend stands beside the ring when it fits there, else under it.
  std::vector<Rect> legend;
  if (style.legend) {
    float legendW = 0;
    for (const DonutSlice& s : slices) legendW = std::max(legendW, legendWidth(s.label));
    float legendH = kLegendRow * float(slices.size());
    bool beside = RoomLeft(c) >= size + 24 + legendW;
    ImVec2 at = beside ? ImVec2(pos.x + size + 24, pos.y + std::max(0.0f, (size - legendH) / 2))
                       : ImVec2(pos.x, pos.y + size + 12);
    for (size_t i = 0; i < slices.size(); ++i) {
      ImGui::PushID(int(i));
      legendItem(c, slices[i].id, ImVec2(at.x, at.y + kLegendRow * float(i)), slices[i].label, legend.emplace_back());
      if (ImGui::IsItemHovered()) hovered = int(i);
      ImGui::PopID();
    }
  }
  state.hovered = hovered;
  for (size_t i = 0; i < legend.size(); ++i) {
    Painter lp = Painter::Over(legend[i]);
    paintLegend(c, lp, legend[i], slices[i].label, slices[i].color, true, hovered >= 0 && hovered != int(i));
  }

  Painter p(ImGui::GetWindowDrawList(), Rect{pos.x, pos.y, size, size});
  const float thickness = outer - inner, middle = (outer + inner) / 2;
  if (segments.empty()) {
    p.StrokeCircle(center, middle, t.border, thickness);
    centeredLines(p, center, style.empty, std::max(2 * inner - 8, 0.0f), t.mutedText, {.size = 12});
  } else {
    for (const DonutSegment& s : segments) {
      bool lifted = s.slice == hovered;
      float w = lifted ? thickness + kHoverGrow : thickness;
      float r = lifted ? middle + kHoverGrow / 2 : middle;
      Color color = slices[size_t(s.slice)].color;
      if (segments.size() == 1) {
        p.StrokeCircle(center, r, color, w);
        continue;
      }
      // A sliver of the background between neighbours: about 2 pixels on
      // the ring, never more than half of a slice.
      float trim = std::min(1.0f / middle, (s.to - s.from) / 4);
      p.ArcTo(center, r, s.from + trim, s.to - trim).Stroke(color, w);
    }
    const ValueFormat& format = style.valueFormat ? style.valueFormat : ValueFormat(shortest);
    std::string figure = format(hovered >= 0 ? std::max(0.0, finiteOr0(slices[size_t(hovered)].value)) : total);
    std::string caption = hovered >= 0 ? slices[size_t(hovered)].label : style.centerLabel;
    // Both stay inside the hole: a wide figure gets smaller, a wide
    // caption is left out.
    const float room = 2 * inner - 8;
    PaintTextStyle big{.size = 20, .weight = Bold, .tabular = true, .align = Align::Center};
    if (Painter::TextSize(figure, big).x > room) big.size = 14;
    PaintTextStyle small{.size = 11.5f, .align = Align::Center};
    if (Painter::TextSize(caption, small).x > room) caption.clear();
    float blockH = caption.empty() ? big.size : big.size + 4 + small.size;
    float y = center.y - blockH / 2;
    p.Text(ImVec2(center.x, y), figure, t.text, big);
    if (!caption.empty()) p.Text(ImVec2(center.x, y + big.size + 4), caption, t.mutedText, small);
  }

  ImGui::EndGroup();
  ImGui::PopID();
  Rect r = LastItem();
  Name(c, label, r);
  return r;
}

}  // namespace ui
