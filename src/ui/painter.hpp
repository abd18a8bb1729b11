// The painter: free drawing inside an element's rectangle.
//
// A Painter draws on a Dear ImGui draw list in window coordinates (the
// same as the rectangles widgets report); Bounds is the element it paints
// for. It draws lines, polylines, paths of lines, curves and arcs, filled
// and outlined shapes, bitmaps and text, in the toolkit's colours. Canvas
// places an element and hands its painter to a callback; Painter::Over
// paints over an element already placed (a slider, a preview).
#pragma once

#include <imgui.h>

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "ui/bitmap.hpp"
#include "ui/fonts.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace ui {

// Corners picks the corners a rounded rectangle rounds.
enum class Corners { All, Top, Bottom, Left, Right, None };

// ImageFit says how a bitmap meets the rectangle it is drawn into.
enum class ImageFit {
  Stretch,  // fills the rectangle, aspect ratio ignored
  Cover,    // fills the rectangle keeping its aspect; what overflows is cut
  Contain,  // fits inside keeping its aspect, centred
};

struct ImageStyle {
  float radius = 0;  // rounds the picture's corners (half the size: a circle)
  ImageFit fit = ImageFit::Stretch;
  Color tint = Color::RGBA(255, 255, 255);  // multiplies the pixels; its opacity fades the picture
};

struct PaintTextStyle {
  float size = 12;
  int weight = Regular;
  bool tabular = false;  // digits of one width
  Align align = Align::Start;  // where the anchor's x lies: the text's start, middle or end
};

class Painter {
 public:
  // A painter for bounds on list. Clips it pushes are popped when it goes.
  Painter(ImDrawList* list, Rect bounds);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // Over paints over bounds on the current window's draw list, after what
  // is already drawn there.
  static Painter Over(Rect bounds);

  const Rect& Bounds() const { return bounds_; }
  ImDrawList* List() const { return list_; }

  // Lines. Widths are in pixels; polylines join their segments.
  void Line(ImVec2 a, ImVec2 b, Color color, float width = 1);
  void Polyline(std::span<const ImVec2> points, Color color, float width = 1, bool closed = false);

  // Paths: MoveTo starts a piece; LineTo, QuadTo, CurveTo (cubic Bézier)
  // and ArcTo extend it; Close joins it back to its start. Stroke or Fill
  // draws every piece and empties the path. Arcs run from angle from to to
  // (radians; 0 points right, positive turns clockwise on screen) and are
  // joined to the piece by a straight line.
  Painter& MoveTo(ImVec2 p);
  Painter& LineTo(ImVec2 p);
  Painter& QuadTo(ImVec2 control, ImVec2 p);
  Painter& CurveTo(ImVec2 control1, ImVec2 control2, ImVec2 p);
  Painter& ArcTo(ImVec2 center, float radius, float from, float to);
  Painter& Close();
  void Stroke(Color color, float width = 1);
  // Fill fills each piece as a convex outline, whichever way it turns.
  void Fill(Color color);

  // Filled and outlined shapes. A radius larger than the shape allows is
  // cut to what fits.
  void FillRect(Rect r, Color color, float radius = 0, Corners corners = Corners::All);
  void StrokeRect(Rect r, Color color, float width = 1, float radius = 0, Corners corners = Corners::All);
  void FillCircle(ImVec2 center, float radius, Color color);
  void StrokeCircle(ImVec2 center, float radius, Color color, float width = 1);
  // FillPolygon fills a convex polygon given in either turning direction.
  void FillPolygon(std::span<const ImVec2> points, Color color);

  // Image draws a bitmap into r.
  void Image(const Bitmap& bitmap, Rect r, const ImageStyle& style = {});

  // Text draws one line whose top lies at anchor.y; anchor.x is its start,
  // middle or end as the style's align says. It returns the text's box.
  Rect Text(ImVec2 anchor, std::string_view text, Color color, const PaintTextStyle& style = {});
  // TextSize is the size one line of text takes.
  static ImVec2 TextSize(std::string_view text, const PaintTextStyle& style = {});

  // PushClip limits drawing to r within the current clip; PopClip undoes
  // the last PushClip.
  void PushClip(Rect r);
  void PopClip();

 private:
  struct piece {
    std::vector<ImVec2> points;
    bool closed = false;
  };
  piece& current();

  ImDrawList* list_;
  Rect bounds_;
  int clips_ = 0;
  std::vector<piece> path_;
};

// Canvas places an element of size (a width of 0 takes the room left) and
// paints it, clipped to its rectangle, through paint. The element takes the
// pointer like a button: ImGui::IsItemHovered, IsItemActive and the mouse
// state describe it after the call. It returns the element's rectangle.
Rect Canvas(Ctx& c, std::string_view id, ImVec2 size, const std::function<void(Painter&)>& paint);

}  // namespace ui
