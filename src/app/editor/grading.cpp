// The fine colour controls of the Color tab: three colour wheels on the
// lift, gamma and gain, the tone curves with their plot, and the hue mixer.
// Each edits the draft's Edit in place and reports through editChanged.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "app/editor/grading.hpp"
#include "ui/bitmap.hpp"
#include "ui/painter.hpp"
#include "ui/sliders.hpp"

namespace fernquill {

namespace {

// Draws the controls anew each frame and writes what the pointer does straight into the Edit,
// while the helpers return whether a value changed and the sections do the reporting. What must
// outlast a frame, such as the wheel image, the chosen channel and hue and the points of a curve
// under the pointer, lives in the editor's grading state. A curve is stored as text: curveInput
// parses it, applies the pointer and writes it back, and the plot is drawn afterwards from the
// resulting points. Changing the channel or resetting the curves has to drop the held points
// first.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// The curve plot's inset, hit radius, neighbour room and point limit.
constexpr float kInset = 10;
// Measured in pixels, unlike kRoom, which is in curve units from 0 to 1.
constexpr float kHit = 12;
constexpr double kRoom = 0.02;
// Only adding by click is held to this limit; a parsed curve with more points is still shown and
// can be dragged.
constexpr size_t kMaxPoints = 12;
// 97 samples make 96 equal steps, so the grid's quarters fall exactly on samples 24, 48 and 72.
constexpr int kSamples = 97;

double round3(double v) { return std::round(1000 * v) / 1000; }

}  // namespace

// ---------------------------------------------------------------------------
// Colours

const std::array<ui::Color, 4>& curveColors() {
  // The order follows the channel index used for Edit's Curves and kCurveChannels; reordering one
  // without the others would colour the wrong curve.
  static const std::array<ui::Color, 4> colors{ui::Color::Hex("#f2f2f2"), ui::Color::Hex("#ff6060"),
                                               ui::Color::Hex("#60f078"), ui::Color::Hex("#6e96ff")};
  return colors;
}

const std::array<ui::Color, 6>& mixerColors() {
  // Indexed by the same band number as kMixerBands and Edit's Mixer, so the three must keep one
  // order.
  static const std::array<ui::Color, 6> colors{ui::Color::Hex("#e5484d"), ui::Color::Hex("#e9c53b"),
                                               ui::Color::Hex("#46a758"), ui::Color::Hex("#2bb8c4"),
                                               ui::Color::Hex("#3e7bfa"), ui::Color::Hex("#c94fc4")};
  return colors;
}

// ---------------------------------------------------------------------------
// Wheels

media::Image wheelDisc(int n) {
  media::Image img;
  img.Width = img.Height = n;
  img.Pix.resize(size_t(n) * size_t(n) * 4);
  double b = n / 2.0;
  auto level = [](double v) {
    // The clamp keeps pow away from negative input, and adding 0.5 rounds to the nearest byte: a
    // linear 0.5 becomes 186.
    return uint8_t(int(std::pow(std::clamp(v, 0.0, 1.0), 1 / 2.2) * 255 + 0.5));
  };
  for (int i = 0; i < n; ++i) {
    // Sampled at pixel centres, V falls from nearly 0.2 in the top row to nearly -0.2 in the
    // bottom one, so up is positive as it is for the puck.
    double V = 0.2 * (b - i - 0.5) / b;
    for (int j = 0; j < n; ++j) {
      double U = 0.2 * (j + 0.5 - b) / b;
      double R = 0.5 + 1.5748 * V, B = 0.5 + 1.8556 * U;
      // Green is solved so that the Rec. 709 luma stays 0.5 over the whole disc and only the tint
      // varies. At the centre R and B are 0.5, which gives G = 0.3576 / 0.7152 = 0.5, a neutral
      // grey.
      double G = (0.5 - 0.2126 * R - 0.0722 * B) / 0.7152;
      uint8_t* px = img.Pix.data() + (size_t(i) * size_t(n) + size_t(j)) * 4;
      px[0] = level(R);
      px[1] = level(G);
      px[2] = level(B);
      px[3] = 255;
    }
  }
  return img;
}

void wheelDrag(media::Wheel& w, float dx, float dy, float size) {
  // This must equal the radius colorWheel draws with, or the puck would lag or outrun the pointer.
  // A size of 14 or less leaves no radius to divide by, and the wheel stays as it is.
  double r = 0.5 * size - 7;
  if (r <= 0) return;
  // Screen y grows downwards, hence the minus. At size 132 the radius is 59, so dragging 59 pixels
  // right from the centre gives X = 1.
  double x = w.X + dx / r, y = w.Y - dy / r;
  double dist = std::hypot(x, y);
  // Outside the unit circle the point is pulled back along its own direction: (1.2, 0.9) has
  // length 1.5 and becomes (0.8, 0.6).
  if (dist > 1) {
    x /= dist;
    y /= dist;
  }
  w.X = round3(x);
  w.Y = round3(y);
}

// Returns whether the puck or the level changed and leaves the call to editChanged to the caller.
bool app::colorWheel(ui::Ctx& c, std::string_view name, media::Wheel& w, float size) {
  bool changed = false;
  ImGui::PushID(name.data(), name.data() + name.size());
  ui::BeginBox(c, {.width = size, .gap = 6}, "wheel");
  std::shared_ptr<ui::Bitmap> disc;
  if (editor) {
    // The image is made once and shared by the wheels; drawing scales it to the size at hand.
    if (!editor->grading.disc) {
      media::Image img = wheelDisc(128);
      editor->grading.disc = ui::Bitmap::FromRGBA(img.Width, img.Height, img.Pix);
    }
    disc = editor->grading.disc;
  }
  ui::Rect r = ui::Canvas(c, "wheel-" + std::string(name), ImVec2(size, size), nullptr);
  bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
  bool doubled = ui::DoubleClicked();
  if (hovered || active) ui::SetCursor(ui::kCursorCrosshair);
  ui::Name(c, std::string(name) + " color wheel", r);
  if (doubled && (w.X != 0 || w.Y != 0)) {
    w.X = w.Y = 0;
    changed = true;
  }
  // A drag moves the puck from where it was at the press by the pointer's
  // travel since the press: the way the pointer came before it is no part
  // of the drag, a move in the frame of the press is.
  auto& grabbed = ui::Local<media::Wheel>(c, "grabbed");
  // This has to follow the double-click reset above: a press that also reset the wheel then grabs
  // the centre, and holding on does not throw the puck back to its old place.
  if (ImGui::IsItemActivated()) grabbed = w;
  if (active && !doubled) {
    const ImGuiIO& io = ImGui::GetIO();
    // Each frame starts again from the grabbed position with the whole travel, so rounding and the
    // rim limit do not build up over a drag. Copying w first carries its level along unchanged.
    media::Wheel moved = w;
    moved.X = grabbed.X;
    moved.Y = grabbed.Y;
    wheelDrag(moved, io.MousePos.x - io.MouseClickedPos[0].x, io.MousePos.y - io.MouseClickedPos[0].y, size);
    // A pointer held still gives the same rounded position and so reports no change.
    if (moved.X != w.X || moved.Y != w.Y) {
      w = moved;
      changed = true;
    }
  }
  {
    ui::Painter p(ImGui::GetWindowDrawList(), r);
    ImVec2 ctr = r.Center();
    float rad = 0.5f * size - 7;
    // The image is a filled square; a corner radius of half the size cuts it to a circle.
    if (disc) p.Image(*disc, r, {.radius = size / 2});
    p.StrokeCircle(ctr, size / 2 - 0.5f, c.theme.border, 1);
    ui::Color cross = ui::Color::RGBA(255, 255, 255).Alpha(0.22);
    p.Line(ImVec2(ctr.x - rad, ctr.y), ImVec2(ctr.x + rad, ctr.y), cross, 1);
    p.Line(ImVec2(ctr.x, ctr.y - rad), ImVec2(ctr.x, ctr.y + rad), cross, 1);
    ImVec2 puck(ctr.x + rad * float(w.X), ctr.y - rad * float(w.Y));
    if (w.X != 0 || w.Y != 0) p.Line(ctr, puck, ui::Color::RGBA(255, 255, 255).Alpha(0.7), 1.5f);
    p.FillCircle(puck, 5.5f, ui::Color::RGBA(255, 255, 255));
    p.StrokeCircle(puck, 5.5f, ui::Color::RGBA(0, 0, 0).Alpha(0.55), 1);
  }
  ui::Gap(c);
  float S = c.theme.spacing > 0 ? c.theme.spacing : 4;
  auto s = ui::ValueSlider(c, std::string(name) + " level", w.L, -1, 1, 0.01, size, 5 * S);
  centerFill(c, s.rect, w.L, -1, 1);
  if (slid(s, w.L, true)) changed = true;
  ui::Gap(c);
  ui::BeginRow(c, "wheel-foot", 4);
  // The sign is always shown: a level of 0.25 reads +25 and 0 reads +0.
  std::string level = fmt::format("{:+d}", int(std::lround(100 * w.L)));
  float levelW = ui::MeasureText(level, 11.5f, ui::Regular).x + 2;
  ui::Text(c, name, {.size = 11.5f, .oneLine = true, .width = std::max(size - levelW - 4, 0.0f)});
  ui::NextInRow(c);
  ui::Text(c, level, {.size = 11.5f, .color = c.theme.mutedText, .oneLine = true, .tabular = true, .width = levelW,
                      .align = ui::Align::End});
  ui::EndRow(c);
  ui::EndBox(c);
  ImGui::PopID();
  return changed;
}

void app::wheelsSection(ui::Ctx& c, media::Edit& e) {
  std::function<void()> reset;
  if (e.WheelsAdjusted()) {
    reset = [&] {
      // The lambda holds e by reference, so it may only run while that Edit is alive.
      e.Lift = e.Gamma = e.Gain = media::Wheel{};
      editChanged();
    };
  }
  group(c, "Color wheels", "Drag to tint, slide for level", reset, [&](ui::Ctx& c) {
    float room = ui::RoomLeft(c);
    // Never wider than the row: a scroll bar takes some of the panel.
    float size = std::floor(std::min({(editorPanelW(c) - 44 - 24) / 3, 132.0f, (room - 24) / 3}));
    size = std::max(size, 24.0f);
    // The two gaps share what the wheels leave over: a room of 500 with wheels of 132 gives 52
    // each. The minimum of 12 matches the 24 set aside when sizing.
    float gap = std::max(12.0f, std::floor((room - 3 * size) / 2));
    ui::BeginRow(c, "wheels", gap);
    struct entry {
      std::string_view name;
      media::Wheel* w;
    };
    entry wheels[] = {{"Shadows", &e.Lift}, {"Midtones", &e.Gamma}, {"Highlights", &e.Gain}};
    for (size_t i = 0; i < 3; ++i) {
      if (i > 0) ui::NextInRow(c);
      if (colorWheel(c, wheels[i].name, *wheels[i].w, size)) editChanged();
    }
    ui::EndRow(c);
  });
}

// ---------------------------------------------------------------------------
// Curves

std::vector<media::CurvePoint> curveEnds(std::string_view text) {
  auto pts = media::ParseCurve(text);
  // No text means an untouched curve, the straight diagonal.
  if (pts.empty()) return {{0, 0}, {1, 1}};
  // A missing end is added level with its nearest point: a curve starting at (0.2, 0.3) gains (0,
  // 0.3). The result thus has at least two points, which curveInput relies on when it treats the
  // first and last as ends.
  if (pts.front().X > 0) pts.insert(pts.begin(), {0, pts.front().Y});
  if (pts.back().X < 1) pts.push_back({1, pts.back().Y});
  return pts;
}

std::vector<media::CurvePoint> curvePoints(const gradingTools& t, std::string_view text) {
  // During a press the kept points win over the text, because curveDrag is an index into exactly
  // that list.
  if (t.curveHeld && t.curvePts) return *t.curvePts;
  return curveEnds(text);
}

bool curveInput(gradingTools& t, std::string& text, const curvePointer& in) {
  // A width of 20 is all inset, with no plot left to point at.
  if (in.w <= 20) return false;
  auto pts = curvePoints(t, text);
  float W = in.w - 2 * kInset, H = in.h - 2 * kInset;
  // Turns the pointer into curve units, with v growing upwards. In a plot 260 wide, px = 130 gives
  // u = 120 / 240 = 0.5.
  double u = (in.px - kInset) / std::max(W, 1.0f);
  double v = 1 - (in.py - kInset) / std::max(H, 1.0f);
  int hit = -1;
  double best = 0;
  for (size_t k = 0; k < pts.size(); ++k) {
    // The distance is taken in pixels, so the hit area stays round when the plot is wider than it
    // is high.
    double d = std::hypot(W * (pts[k].X - u), H * (pts[k].Y - v));
    // On a tie the later point wins, which is also the one painted on top.
    if (d <= kHit && (hit < 0 || d <= best)) {
      hit = int(k);
      best = d;
    }
  }
  double newY = round3(std::clamp(v, 0.0, 1.0));
  auto between = [&](size_t i) {  // a new X for the point between i - 1 and i + 1
    // Keeps the points in order of X: between neighbours at 0.4 and 0.6 a pointer at 0.7 yields
    // 0.58. Only inner points may be passed, as both neighbours are read.
    return round3(std::max(pts[i - 1].X + kRoom, std::min(u, pts[i + 1].X - kRoom)));
  };
  std::string before = text;
  auto write = [&] { text = media::FormatCurve(pts); };

  // Handled before the press, which would otherwise take the second click as a new point or a
  // drag.
  if (in.doubleClicked) {
    if (hit >= 0) {
      size_t h = size_t(hit);
      // The ends cannot be removed, since the curve must span 0 to 1; they return to the
      // diagonal's values instead.
      if (h == 0) {
        pts[h].Y = 0;
      } else if (h + 1 == pts.size()) {
        pts[h].Y = 1;
      } else {
        pts.erase(pts.begin() + hit);
      }
      write();
    }
    // Marking the curve as held with no drag index makes the rest of this press do nothing, so the
    // removed point is not added again.
    t.curveHeld = in.pressed;
    t.curveDrag = -1;
    t.curvePts = pts;
    return text != before;
  }
  if (in.pressed && !t.curveHeld) {
    t.curveHeld = true;
    t.curveDrag = hit;
    if (hit < 0 && pts.size() < kMaxPoints) {
      // The new point goes before the first inner point at or right of u, or else before the last
      // point. With points at 0, 0.5 and 1, u = 0.3 inserts at index 1 and u = 0.8 at index 2.
      size_t n = pts.size(), i = n - 1;
      for (size_t k = 1; k + 1 < n; ++k) {
        if (pts[k].X >= u) {
          i = k;
          break;
        }
      }
      const auto p = pts[i - 1], q = pts[i];
      double x = std::max(p.X + kRoom, std::min(u, q.X - kRoom));
      // Neighbours closer than kRoom leave no place: with a gap of 0.015, x would land beyond the
      // right one and no point is added.
      if (p.X < x && x < q.X) {
        pts.insert(pts.begin() + long(i), media::CurvePoint{round3(x), newY});
        t.curveDrag = int(i);
        write();
      }
    }
    // Kept even when nothing was hit, so the whole press works on one list.
    t.curvePts = pts;
    return text != before;
  }
  if (in.pressed) {
    if (t.curveDrag < 0 || size_t(t.curveDrag) >= pts.size()) return false;
    size_t d = size_t(t.curveDrag);
    media::CurvePoint moved = pts[d];
    moved.Y = newY;
    // The end points move only up and down; their X stays put.
    if (d > 0 && d + 1 < pts.size()) moved.X = between(d);
    if (moved == pts[d]) return false;
    pts[d] = moved;
    write();
    t.curvePts = pts;
    return text != before;
  }
  // Also runs on idle frames. With the kept points gone, the next read parses the text again.
  t.curveHeld = false;
  t.curveDrag = -1;
  t.curvePts.reset();
  return false;
}

trace curveTrace(const std::vector<media::CurvePoint>& points, ui::Color color) {
  trace out{{}, color};
  out.line.reserve(kSamples);
  for (int k = 0; k < kSamples; ++k) {
    // Dividing by kSamples - 1 makes the last sample land exactly on 1.
    double x = double(k) / (kSamples - 1);
    out.line.emplace_back(float(x), float(media::CurveValue(points, x)));
  }
  return out;
}

void segments(ui::Ctx& c, std::string_view key, const std::vector<std::string>& labels,
              const std::function<bool(int)>& dot, int& selected) {
  ImGui::PushID(key.data(), key.data() + key.size());
  float labelH = ui::MeasureText("Ag", 11, ui::SemiBold).y;
  float h = 4 + labelH + 4;
  float outer = std::max(ui::RoomLeft(c), 1.0f);
  ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ui::Painter p(dl, {o.x, o.y, outer, h + 4});
  p.FillRect({o.x, o.y, outer, h + 4}, c.theme.background, 8);
  p.StrokeRect({o.x + 0.5f, o.y + 0.5f, outer - 1, h + 3}, c.theme.border, 1, 8);
  size_t n = labels.size();
  // Takes off 2 at each side and 2 between segments: an outer width of 204 with four labels gives
  // (204 - 4 - 6) / 4 = 48.5.
  float bw = n ? std::max((outer - 4 - 2 * float(n - 1)) / float(n), 0.0f) : 0;
  std::string lkey = lower(key);
  for (size_t i = 0; i < n; ++i) {
    float x = o.x + 2 + float(i) * (bw + 2);
    ImGui::SetCursorScreenPos(ImVec2(x, o.y + 2));
    ImGui::PushID(int(i));
    // Dear ImGui asserts on an invisible button of zero width, so a squeezed row gets a Dummy in
    // its place.
    bool clicked = bw > 0 && ImGui::InvisibleButton("##segment", ImVec2(bw, h));
    if (bw <= 0) ImGui::Dummy(ImVec2(0, h));
    bool hover = ImGui::IsItemHovered();
    if (hover) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::PopID();
    ui::Rect r{x, o.y + 2, bw, h};
    ui::Name(c, std::string(key) + ": " + labels[i], r);
    bool on = int(i) == selected;
    if (on) {
      p.FillRect(r, c.theme.accent.Alpha(0.16), 6);
    } else if (hover) {
      p.FillRect(r, c.theme.surfaceHover, 6);
    }
    bool dotted = dot && dot(int(i));
    ImVec2 t = ui::Painter::TextSize(labels[i], {.size = 11, .weight = ui::SemiBold});
    float contentW = t.x + (dotted ? 5 + 5 : 0);
    // A label too wide for its segment starts at the left edge and the clip cuts off its end.
    float cx = r.x + std::max((r.w - contentW) / 2, 0.0f);
    p.PushClip(r);
    p.Text(ImVec2(cx, r.y + (h - t.y) / 2), labels[i], on ? c.theme.text : c.theme.mutedText,
           {.size = 11, .weight = ui::SemiBold});
    if (dotted) {
      ui::Rect d{cx + t.x + 5, r.y + (h - 5) / 2, 5, 5};
      p.FillRect(d, c.theme.accent, 2.5f);
      ui::Name(c, labels[i] + " " + lkey + " changed", d);
    }
    p.PopClip();
    if (clicked) selected = int(i);
  }
  // The segments were placed by hand; going back and laying one Dummy over the whole bar makes the
  // layout continue below it as after a single item.
  ImGui::SetCursorScreenPos(o);
  ImGui::Dummy(ImVec2(outer, h + 4));
  ImGui::PopID();
}

bool app::curveEditor(ui::Ctx& c, media::Edit& e) {
  if (!editor) return false;
  auto& t = editor->grading;
  int ch = std::clamp(t.curveChannel, 0, 3);
  // A reference into the Edit, so curveInput's writes land there directly.
  std::string& text = e.Curves[size_t(ch)];
  float w = std::max(ui::RoomLeft(c), 1.0f);
  float h = std::max(std::min(editorPanelW(c) - 44, 260.0f), 1.0f);
  ui::Rect r = ui::Canvas(c, "curve", ImVec2(w, h), nullptr);
  bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
  bool doubled = ui::DoubleClicked();
  if (hovered || active) ui::SetCursor(ui::kCursorCrosshair);
  ui::Name(c, std::string(kCurveChannels[size_t(ch)]) + " curve", r);
  ImVec2 m = ImGui::GetIO().MousePos;
  bool changed = curveInput(t, text, {r.w, r.h, m.x - r.x, m.y - r.y, active, doubled});

  // Painting.
  ui::Painter p(ImGui::GetWindowDrawList(), r);
  p.FillRect(r, ui::Color::Hex("#0b0b0d"), 6);
  p.StrokeRect({r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1}, c.theme.border, 1, 6);
  ui::Rect in{r.x + kInset, r.y + kInset, std::max(r.w - 2 * kInset, 0.0f), std::max(r.h - 2 * kInset, 0.0f)};
  ui::Color grid = ui::Color::RGBA(255, 255, 255).Alpha(0.09);
  for (int k = 0; k <= 4; ++k) {
    float fx = in.x + in.w * float(k) / 4, fy = in.y + in.h * float(k) / 4;
    p.Line(ImVec2(fx, in.y), ImVec2(fx, in.y + in.h), grid, 1);
    p.Line(ImVec2(in.x, fy), ImVec2(in.x + in.w, fy), grid, 1);
  }
  p.Line(ImVec2(in.x, in.y + in.h), ImVec2(in.x + in.w, in.y), ui::Color::RGBA(255, 255, 255).Alpha(0.16), 1);
  const auto& colors = curveColors();
  std::vector<trace> traces;
  for (int k = 0; k < 4; ++k) {
    // An empty curve is skipped, as it would only retrace the diagonal. The edited channel is left
    // out here and added last, to lie on top of the faint ones.
    if (k == ch || e.Curves[size_t(k)].empty()) continue;
    ui::Color col = colors[size_t(k)];
    traces.push_back(curveTrace(curveEnds(e.Curves[size_t(k)]), col.Alpha(0.3 * col.a / 255.0)));
  }
  // Read after curveInput, so a point moved in this frame is already drawn in its new place.
  auto pts = curvePoints(t, text);
  traces.push_back(curveTrace(pts, colors[size_t(ch)]));
  std::vector<ImVec2> line;
  for (const auto& tr : traces) {
    line.clear();
    for (auto [x, y] : tr.line) line.emplace_back(in.x + x * in.w, in.y + (1 - y) * in.h);
    p.Polyline(line, tr.color, 1.75f);
  }
  for (size_t k = 0; k < pts.size(); ++k) {
    ImVec2 at(in.x + float(pts[k].X) * in.w, in.y + float(1 - pts[k].Y) * in.h);
    float rad = (int(k) == t.curveDrag ? 12.0f : 9.0f) / 2;
    p.FillCircle(at, rad, ui::Color::Hex("#0b0b0d"));
    p.StrokeCircle(at, rad, colors[size_t(ch)], 1.75f);
  }
  return changed;
}

void app::curvesSection(ui::Ctx& c, media::Edit& e) {
  std::function<void()> reset;
  if (e.CurvesAdjusted()) {
    reset = [&] {
      for (auto& text : e.Curves) text.clear();
      // Without this a press still in progress would go on showing the old points and could write
      // them back over the cleared text.
      if (editor) {
        editor->grading.curveHeld = false;
        editor->grading.curveDrag = -1;
        editor->grading.curvePts.reset();
      }
      editChanged();
    };
  }
  group(c, "Curves", "Click to add a point", reset, [&](ui::Ctx& c) {
    if (!editor) return;
    ui::BeginBox(c, {.gap = 10}, "curves");
    std::vector<std::string> labels(kCurveChannels.begin(), kCurveChannels.end());
    int before = editor->grading.curveChannel;
    segments(c, "Curve", labels, [&](int k) { return !e.Curves[size_t(k)].empty(); }, editor->grading.curveChannel);
    // The held points belong to the channel just left; kept, they could be written into the new
    // channel's curve.
    if (editor->grading.curveChannel != before) {
      editor->grading.curveHeld = false;
      editor->grading.curveDrag = -1;
      editor->grading.curvePts.reset();
    }
    ui::Gap(c);
    if (curveEditor(c, e)) editChanged();
    ui::Gap(c);
    ui::Text(c, "Drag a point to bend the tones; double-click one to remove it.",
             {.size = 11.5f, .color = c.theme.mutedText, .wrap = true});
    ui::EndBox(c);
  });
}

// ---------------------------------------------------------------------------
// Mixer

void app::mixerSection(ui::Ctx& c, media::Edit& e) {
  std::function<void()> reset;
  if (e.MixerAdjusted()) {
    reset = [&] {
      e.Mixer.fill(media::HueAdjust{});
      editChanged();
    };
  }
  group(c, "Color mixer", "One color at a time", reset, [&](ui::Ctx& c) {
    if (!editor) return;
    int& band = editor->grading.mixerHue;
    band = std::clamp(band, 0, int(kMixerBands.size()) - 1);
    ui::BeginBox(c, {.gap = 10}, "mixer");
    float room = std::max(ui::RoomLeft(c), 1.0f);
    // Six swatches with five gaps of 8: a room of 280 gives 40 each. The 6 and the 5 have to
    // follow the number of bands.
    float bw = std::max((room - 8 * 5) / 6, 0.0f);
    ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (size_t i = 0; i < kMixerBands.size(); ++i) {
      std::string bandName(kMixerBands[i]);
      ui::Rect r{o.x + float(i) * (bw + 8), o.y, bw, 24};
      ImGui::SetCursorScreenPos(r.Min());
      ImGui::PushID(int(i));
      bool clicked = bw > 0 && ImGui::InvisibleButton("##hue", ImVec2(bw, 24));
      if (bw <= 0) ImGui::Dummy(ImVec2(0, 24));
      bool hover = ImGui::IsItemHovered();
      if (hover) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      ui::Tooltip(c, bandName + "s");
      ImGui::PopID();
      ui::Name(c, "Mix " + lower(bandName) + "s", r);
      bool on = int(i) == band;
      ui::Color col = mixerColors()[i];
      ui::Painter p(dl, r);
      p.FillRect(r, col.Alpha(on ? 1.0 : hover ? 0.8 : 0.55), 12);
      if (on) p.StrokeRect({r.x + 1, r.y + 1, r.w - 2, r.h - 2}, c.theme.text, 2, 11);
      if (!e.Mixer[i].IsZero()) {
        ui::Rect d{r.x + (r.w - 6) / 2, r.y + 9, 6, 6};
        p.FillRect(d, ui::Color::RGBA(255, 255, 255), 3);
        ui::Name(c, bandName + "s changed", d);
      }
      // The rows below read band after this loop, so they switch to the clicked hue within the
      // same frame.
      if (clicked) band = int(i);
    }
    ImGui::SetCursorScreenPos(o);
    ImGui::Dummy(ImVec2(room, 24));
    ui::Gap(c);
    // Putting the band into the id gives each hue's sliders their own widget state, so none
    // carries over when the hue changes.
    ImGui::PushID(fmt::format("mixer-{}", band).c_str());
    ui::BeginBox(c, {.gap = 10}, "rows");
    std::string bandName(kMixerBands[size_t(band)]);
    auto& h = e.Mixer[size_t(band)];
    struct row {
      std::string_view label;
      double* v;
    };
    // The rows point into the Edit's own entry for this band, so a slider changes it in place.
    row rows[] = {{"Hue", &h.H}, {"Saturation", &h.S}, {"Luminance", &h.L}};
    for (size_t k = 0; k < 3; ++k) {
      if (k > 0) ui::Gap(c);
      std::string name = bandName + " " + lower(rows[k].label);
      if (adjustRowNamed(c, rows[k].label, name, *rows[k].v, true, -1)) editChanged();
    }
    ui::EndBox(c);
    ImGui::PopID();
    ui::EndBox(c);
  });
}

}  // namespace fernquill
