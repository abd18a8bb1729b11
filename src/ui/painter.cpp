/*
 * Turns the toolkit's rectangles, colours and styles into Dear ImGui draw-list calls. Shapes,
 * images and text go to the list at once, while path calls gather points in path_ until Stroke or
 * Fill draws and clears them. Curves and arcs become straight pieces as they are added, so the
 * drawing step sees only points. Clips are counted, so that the destructor can undo those still
 * open. Canvas ties this to layout: it places an item, then runs the callback with a painter
 * clipped to that item.
 */
#include "ui/painter.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace ui {

namespace {

// None needs its own flag, because Dear ImGui takes flags without a corner bit as all corners.
ImDrawFlags cornerFlags(Corners corners) {
  switch (corners) {
    case Corners::Top: return ImDrawFlags_RoundCornersTop;
    case Corners::Bottom: return ImDrawFlags_RoundCornersBottom;
    case Corners::Left: return ImDrawFlags_RoundCornersLeft;
    case Corners::Right: return ImDrawFlags_RoundCornersRight;
    case Corners::None: return ImDrawFlags_RoundCornersNone;
    case Corners::All: break;
  }
  return ImDrawFlags_RoundCornersAll;
}

// normalized turns a rectangle of negative width or height the right way.
Rect normalized(Rect r) {
  // The far edge becomes the origin: {10, 0, -4, 5} turns into {6, 0, 4, 5}. A size of zero passes
  // through unchanged.
  if (r.w < 0) r = {r.x + r.w, r.y, -r.w, r.h};
  if (r.h < 0) r = {r.x, r.y + r.h, r.w, -r.h};
  return r;
}

float distance(ImVec2 a, ImVec2 b) { return std::hypot(b.x - a.x, b.y - a.y); }

// curveSteps is the number of straight pieces a curve of about length
// pixels is drawn with: short enough to look round, never more than 64.
int curveSteps(float length) {
  // Converting an infinite or NaN length to int is undefined, so such a curve gets the minimum.
  if (!std::isfinite(length)) return 2;
  // One piece covers at most 6 pixels until the cap is reached: a length of 100 gives 17 pieces.
  return std::clamp(int(std::ceil(length / 6)), 2, 64);
}

}  // namespace

Painter::Painter(ImDrawList* list, Rect bounds) : list_(list), bounds_(bounds) {}

// The clip stack belongs to the draw list, so a clip left on it would also cut what is drawn there
// later.
Painter::~Painter() {
  while (clips_ > 0) PopClip();
}

Painter Painter::Over(Rect bounds) { return Painter(ImGui::GetWindowDrawList(), bounds); }

// ---------------------------------------------------------------------------
// Lines

void Painter::Line(ImVec2 a, ImVec2 b, Color color, float width) { list_->AddLine(a, b, color.U32(), width); }

void Painter::Polyline(std::span<const ImVec2> points, Color color, float width, bool closed) {
  if (points.size() < 2) return;
  list_->AddPolyline(points.data(), int(points.size()), color.U32(), closed ? ImDrawFlags_Closed : 0, width);
}

// ---------------------------------------------------------------------------
// Paths

Painter::piece& Painter::current() {
  // With no MoveTo before it, a path begins with an empty piece, and the first point added becomes
  // its start. The returned reference holds only until path_ grows.
  if (path_.empty()) path_.emplace_back();
  if (path_.back().closed) {
    // After Close the next piece starts where the closed one began.
    ImVec2 start = path_.back().points.front();
    // The start is a copy because push_back may move the pieces. Close marks only pieces that have
    // points, so front() above is valid.
    path_.push_back({{start}, false});
  }
  return path_.back();
}

Painter& Painter::MoveTo(ImVec2 p) {
  if (!path_.empty() && path_.back().points.size() <= 1 && !path_.back().closed) {
    path_.back().points = {p};  // a lone start point is replaced, not kept as a piece
  } else {
    path_.push_back({{p}, false});
  }
  return *this;
}

Painter& Painter::LineTo(ImVec2 p) {
  current().points.push_back(p);
  return *this;
}

Painter& Painter::QuadTo(ImVec2 control, ImVec2 p) {
  piece& pc = current();
  // Without a start point the curve begins at its control point.
  if (pc.points.empty()) pc.points.push_back(control);
  ImVec2 a = pc.points.back();
  // The control polygon is never shorter than the curve, so its length errs towards more pieces.
  int n = curveSteps(distance(a, control) + distance(control, p));
  // Starts at 1 because a is already in the piece; the last step has t = 1 and lands on p.
  for (int i = 1; i <= n; ++i) {
    float t = float(i) / float(n), u = 1 - t;
    pc.points.emplace_back(u * u * a.x + 2 * u * t * control.x + t * t * p.x,
                           u * u * a.y + 2 * u * t * control.y + t * t * p.y);
  }
  return *this;
}

Painter& Painter::CurveTo(ImVec2 control1, ImVec2 control2, ImVec2 p) {
  piece& pc = current();
  if (pc.points.empty()) pc.points.push_back(control1);
  ImVec2 a = pc.points.back();
  int n = curveSteps(distance(a, control1) + distance(control1, control2) + distance(control2, p));
  for (int i = 1; i <= n; ++i) {
    float t = float(i) / float(n), u = 1 - t;
    // The four cubic weights sum to 1 at each t, which keeps the points within the hull of the
    // control points.
    float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    pc.points.emplace_back(w0 * a.x + w1 * control1.x + w2 * control2.x + w3 * p.x,
                           w0 * a.y + w1 * control1.y + w2 * control2.y + w3 * p.y);
  }
  return *this;
}

Painter& Painter::ArcTo(ImVec2 center, float radius, float from, float to) {
  // Written as !(radius > 0) so that NaN is refused too; the path stays as it was.
  if (!(radius > 0) || !std::isfinite(radius) || !std::isfinite(from) || !std::isfinite(to)) return *this;
  piece& pc = current();
  float sweep = to - from;
  int full = list_->_CalcCircleAutoSegmentCount(radius);
  // Takes the share of a full circle's segments that the sweep covers: with 48 for the circle, a
  // quarter turn gets about 12. The absolute value lets arcs run either way; the sign stays in
  // sweep and nudge.
  int n = std::clamp(int(std::ceil(float(full) * std::fabs(sweep) / (2 * std::numbers::pi_v<float>))), 2, 512);
  auto add = [&](float a) { pc.points.emplace_back(center.x + std::cos(a) * radius, center.y + std::sin(a) * radius); };
  // A wide stroke ends square to its last piece: a tiny piece at each end
  // makes the ends square to the arc's radius.
  const float nudge = sweep / float(n) / 64;
  add(from);
  add(from + nudge);
  // Only the inner points are added here; the ends are added exactly, free of rounding from the
  // division.
  for (int i = 1; i < n; ++i) add(from + sweep * float(i) / float(n));
  add(to - nudge);
  add(to);
  return *this;
}

Painter& Painter::Close() {
  // Only sets a mark: the start point is not repeated, and Stroke passes the mark on as
  // ImDrawFlags_Closed. The next LineTo or curve then opens a new piece through current().
  if (!path_.empty() && !path_.back().points.empty()) path_.back().closed = true;
  return *this;
}

void Painter::Stroke(Color color, float width) {
  for (const piece& pc : path_) {
    if (pc.points.size() < 2) continue;
    list_->AddPolyline(pc.points.data(), int(pc.points.size()), color.U32(), pc.closed ? ImDrawFlags_Closed : 0,
                       width);
  }
  path_.clear();
}

void Painter::Fill(Color color) {
  // The closed mark makes no difference here. Pieces are filled one by one, so an inner piece cuts
  // no hole in an outer one.
  for (const piece& pc : path_) FillPolygon(pc.points, color);
  path_.clear();
}

// ---------------------------------------------------------------------------
// Shapes

void Painter::FillRect(Rect r, Color color, float radius, Corners corners) {
  r = normalized(r);
  if (r.w <= 0 || r.h <= 0) return;
  list_->AddRectFilled(r.Min(), r.Max(), color.U32(), std::max(radius, 0.0f), cornerFlags(corners));
}

void Painter::StrokeRect(Rect r, Color color, float width, float radius, Corners corners) {
  r = normalized(r);
  if (r.w <= 0 || r.h <= 0) return;
  list_->AddRect(r.Min(), r.Max(), color.U32(), std::max(radius, 0.0f), cornerFlags(corners), width);
}

void Painter::FillCircle(ImVec2 center, float radius, Color color) {
  if (!(radius > 0)) return;
  list_->AddCircleFilled(center, radius, color.U32());
}

void Painter::StrokeCircle(ImVec2 center, float radius, Color color, float width) {
  if (!(radius > 0)) return;
  // A segment count of 0 lets Dear ImGui choose it from the radius.
  list_->AddCircle(center, radius, color.U32(), 0, width);
}

void Painter::FillPolygon(std::span<const ImVec2> points, Color color) {
  if (points.size() < 3) return;
  // Dear ImGui softens the edges outwards only for points that turn
  // clockwise on screen (a positive area with y pointing down).
  double area = 0;
  // Sums twice the signed area, with the modulo joining the last point to the first. (0,0),
  // (10,0), (10,10) gives 100, clockwise on screen; the reverse order gives -100 and is turned
  // round below.
  for (size_t i = 0; i < points.size(); ++i) {
    const ImVec2& a = points[i];
    const ImVec2& b = points[(i + 1) % points.size()];
    area += double(a.x) * b.y - double(b.x) * a.y;
  }
  if (area >= 0) {
    list_->AddConvexPolyFilled(points.data(), int(points.size()), color.U32());
    return;
  }
  std::vector<ImVec2> turned(points.rbegin(), points.rend());
  list_->AddConvexPolyFilled(turned.data(), int(turned.size()), color.U32());
}

// ---------------------------------------------------------------------------
// Images

void Painter::Image(const Bitmap& bitmap, Rect r, const ImageStyle& style) {
  r = normalized(r);
  if (r.w <= 0 || r.h <= 0 || bitmap.Width() <= 0 || bitmap.Height() <= 0) return;
  ImVec2 uv0(0, 0), uv1(1, 1);
  float bw = float(bitmap.Width()), bh = float(bitmap.Height());
  if (style.fit == ImageFit::Cover) {
    float scale = std::max(r.w / bw, r.h / bh);
    // A 200x100 picture in a 100x100 rectangle has scale 1, u = 0.5 and v = 1, so x runs from 0.25
    // to 0.75 of the picture.
    float u = r.w / (bw * scale), v = r.h / (bh * scale);  // the fraction of the picture that shows
    uv0 = ImVec2((1 - u) / 2, (1 - v) / 2);
    uv1 = ImVec2(1 - uv0.x, 1 - uv0.y);
  } else if (style.fit == ImageFit::Contain) {
    float scale = std::min(r.w / bw, r.h / bh);
    float w = bw * scale, h = bh * scale;
    // The rectangle itself shrinks, so rounded corners follow the picture: 200x100 in 100x100
    // becomes 100x50, moved down by 25.
    r = {r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w, h};
  }
  list_->AddImageRounded(bitmap.ID(), r.Min(), r.Max(), uv0, uv1, style.tint.U32(), std::max(style.radius, 0.0f));
}

// ---------------------------------------------------------------------------
// Text

ImVec2 Painter::TextSize(std::string_view text, const PaintTextStyle& style) {
  ImFont* f = Font(style.size, style.weight, style.tabular);
  // Without a font the text has no width but still takes a line's height.
  if (!f) return {0, style.size};
  // The end pointer is needed because a string_view need not end in a null character. The 0 turns
  // wrapping off.
  return f->CalcTextSizeA(style.size, FLT_MAX, 0, text.data(), text.data() + text.size());
}

Rect Painter::Text(ImVec2 anchor, std::string_view text, Color color, const PaintTextStyle& style) {
  ImFont* f = Font(style.size, style.weight, style.tabular);
  ImVec2 size = TextSize(text, style);
  float x = anchor.x;
  if (style.align == Align::Center) x -= size.x / 2;
  if (style.align == Align::End) x -= size.x;
  if (f && !text.empty()) {
    list_->AddText(f, style.size, ImVec2(x, anchor.y), color.U32(), text.data(), text.data() + text.size());
  }
  return {x, anchor.y, size.x, size.y};
}

// ---------------------------------------------------------------------------
// Clipping

void Painter::PushClip(Rect r) {
  r = normalized(r);
  // The true intersects r with the clip already in force, so a nested clip can't widen it.
  list_->PushClipRect(r.Min(), r.Max(), true);
  ++clips_;
}

void Painter::PopClip() {
  // Extra calls do nothing, which keeps this painter from removing clips that others pushed on the
  // list.
  if (clips_ == 0) return;
  list_->PopClipRect();
  --clips_;
}

// ---------------------------------------------------------------------------
// Canvas

Rect Canvas(Ctx& c, std::string_view id, ImVec2 size, const std::function<void(Painter&)>& paint) {
  float w = size.x > 0 ? size.x : RoomLeft(c);
  float h = std::max(size.y, 0.0f);
  ImGui::PushID(id.data(), id.data() + id.size());
  // Dear ImGui asserts on an invisible button of zero width or height.
  if (w > 0 && h > 0) {
    ImGui::InvisibleButton("##canvas", ImVec2(w, h));
  } else {
    ImGui::Dummy(ImVec2(w, h));  // nothing to point at
  }
  ImGui::PopID();
  // Read before paint runs, since an item placed by the callback would become the last one.
  Rect r = LastItem();
  if (paint) {
    Painter p(ImGui::GetWindowDrawList(), r);
    p.PushClip(r);
    paint(p);
  }
  return r;
}

}  // namespace ui
