// The painter and the canvas element on the headless back end: what each
// call puts on the draw list.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <numbers>

#include "ui/headless_window.hpp"
#include "ui/painter.hpp"

namespace {

namespace drive = ui::drive;

using window = testing_support::HeadlessWindow;

// painted is what one painting added to the window's draw list.
struct painted {
  std::vector<ImDrawVert> vertices;
  int indices = 0;
  bool any() const { return !vertices.empty(); }
  // Without vertices this stays at FLT_MAX, and max() at -FLT_MAX, so ask any() first.
  ImVec2 min() const {
    ImVec2 m(FLT_MAX, FLT_MAX);
    for (auto& v : vertices) m = ImVec2(std::min(m.x, v.pos.x), std::min(m.y, v.pos.y));
    return m;
  }
  ImVec2 max() const {
    ImVec2 m(-FLT_MAX, -FLT_MAX);
    for (auto& v : vertices) m = ImVec2(std::max(m.x, v.pos.x), std::max(m.y, v.pos.y));
    return m;
  }
  bool finite() const {
    for (auto& v : vertices) {
      if (!std::isfinite(v.pos.x) || !std::isfinite(v.pos.y)) return false;
    }
    return true;
  }
};

// paint runs fn with a painter over the whole window in a frame and gives
// what it drew.
painted paint(const std::function<void(ui::Painter&)>& fn) {
  // Each call gets a window of its own, so nothing drawn by one case reaches the next.
  window win;
  painted out;
  win.content([&](ui::Ctx&) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The list may already hold the window's own shapes; only what lies past these sizes is the
    // painter's.
    int from = dl->VtxBuffer.Size, fromIdx = dl->IdxBuffer.Size;
    {
      // The inner scope ends the painter before the buffers are read, so anything it adds on its
      // way out counts too.
      ui::Painter p(dl, {0, 0, 800, 600});
      fn(p);
    }
    // Copied, because the draw list is reused from frame to frame. Assigning rather than appending
    // leaves just the last frame if the content runs more than once.
    out.vertices.assign(dl->VtxBuffer.Data + from, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
    out.indices = dl->IdxBuffer.Size - fromIdx;
  });
  return out;
}

const ui::Color white = ui::Color::RGBA(255, 255, 255);

void expectBox(const painted& got, ImVec2 min, ImVec2 max, float slack, const char* why) {
  // A failed ASSERT leaves this helper only; the calling test goes on to its next case.
  ASSERT_TRUE(got.any()) << why;
  EXPECT_NEAR(got.min().x, min.x, slack) << why;
  EXPECT_NEAR(got.min().y, min.y, slack) << why;
  EXPECT_NEAR(got.max().x, max.x, slack) << why;
  EXPECT_NEAR(got.max().y, max.y, slack) << why;
}

TEST(Painter, ShapesLandWhereTheyAreAsked) {
  struct tc {
    const char* why;
    std::function<void(ui::Painter&)> fn;
    ImVec2 min, max;
  };
  // Expected corners include the stroke's width: the ring of radius 20 and width 4 reaches 20 + 2
  // = 22 from its centre, so 78 to 122. Angles run from the right towards the bottom, as y grows
  // downwards, which puts the quarter arc in the lower right, 100 to 150 both ways.
  const tc cases[] = {
      {"rectangle", [](ui::Painter& p) { p.FillRect({10, 20, 100, 50}, white, 6); }, {10, 20}, {110, 70}},
      {"rectangle given from its far corner", [](ui::Painter& p) { p.FillRect({110, 70, -100, -50}, white); }, {10, 20}, {110, 70}},
      {"outline", [](ui::Painter& p) { p.StrokeRect({10, 20, 100, 50}, white, 1, 4); }, {10, 20}, {110, 70}},
      {"circle", [](ui::Painter& p) { p.FillCircle({100, 100}, 20, white); }, {80, 80}, {120, 120}},
      {"ring", [](ui::Painter& p) { p.StrokeCircle({100, 100}, 20, white, 4); }, {78, 78}, {122, 122}},
      {"line", [](ui::Painter& p) { p.Line({10, 10}, {60, 10}, white, 2); }, {10, 9.5f}, {60, 11.5f}},
      {"polyline", [](ui::Painter& p) {
         const ImVec2 pts[] = {{10, 10}, {70, 10}, {70, 50}};
         p.Polyline(pts, white, 1);
       }, {10, 10}, {70, 50}},
      {"quarter arc", [](ui::Painter& p) { p.ArcTo({100, 100}, 50, 0, std::numbers::pi_v<float> / 2).Stroke(white); },
       {100, 100}, {150, 150}},
  };
  // The slack of 2 pixels takes in the soft edge and the half-pixel shifts of strokes.
  for (const tc& t : cases) expectBox(paint(t.fn), t.min, t.max, 2, t.why);
}

// Dear ImGui softens a filled outline's edge towards the outside only when
// its points turn clockwise on screen; either order must look the same.
TEST(Painter, FillsAPolygonWhicheverWayItTurns) {
  // Right, then down: clockwise on screen, since y grows downwards.
  const ImVec2 clockwise[] = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};
  const ImVec2 counter[] = {{10, 10}, {10, 50}, {50, 50}, {50, 10}};
  painted a = paint([&](ui::Painter& p) { p.FillPolygon(clockwise, white); });
  painted b = paint([&](ui::Painter& p) { p.FillPolygon(counter, white); });
  // The path takes the counter-clockwise order and has no Close: filling joins the last point to
  // the first.
  painted path = paint([&](ui::Painter& p) { p.MoveTo({10, 10}).LineTo({10, 50}).LineTo({50, 50}).LineTo({50, 10}).Fill(white); });
  for (const painted* got : {&a, &b, &path}) {
    ASSERT_TRUE(got->any());
    for (const ImDrawVert& v : got->vertices) {
      // The soft edge has one ring of vertices half a pixel inside the outline and one half a
      // pixel outside, near 10.5 and 9.5 at the first corner. Turned the wrong way, the opaque
      // ring would be the outer one. The top byte of the colour is its alpha.
      bool inside = v.pos.x > 10 && v.pos.x < 50 && v.pos.y > 10 && v.pos.y < 50;
      EXPECT_EQ(inside, (v.col >> 24) == 255) << "opaque inside, fading to nothing outside: " << v.pos.x << ","
                                              << v.pos.y;
    }
  }
  EXPECT_EQ(a.vertices.size(), b.vertices.size());
}

TEST(Painter, PathsDrawEveryPieceAndCurvesEndWhereAsked) {
  painted got = paint([](ui::Painter& p) {
    // MoveTo begins a new piece without dropping those before it, so one Stroke draws all three.
    p.MoveTo({10, 10}).LineTo({40, 10});
    p.MoveTo({100, 100}).CurveTo({120, 40}, {180, 40}, {200, 100});
    p.MoveTo({100, 200}).QuadTo({150, 150}, {300, 200});
    p.Stroke(white, 1);
    p.Stroke(white, 1);  // the path was emptied: nothing more
  });
  // The line's start gives the near corner, the quadratic's end the far one; its control point at
  // y 150 only pulls the curve up to 175.
  expectBox(got, {10, 10}, {300, 200}, 2, "three pieces");
  // The cubic's top is 3/4 of the way to its controls: 100 - 0.75 × 60.
  float top = FLT_MAX;
  for (auto& v : got.vertices) {
    // Between x 100 and 200 lie the cubic and part of the quadratic, which stays below it at y 175
    // or more, so the smallest y is the cubic's.
    if (v.pos.x > 100 && v.pos.x < 200) top = std::min(top, v.pos.y);
  }
  // The line's soft edge reaches about a pixel above its centre at 55.
  EXPECT_NEAR(top, 55 - 1, 1);

  painted closed = paint([](ui::Painter& p) { p.MoveTo({10, 10}).LineTo({60, 10}).LineTo({60, 60}).Close().Stroke(white); });
  painted open = paint([](ui::Painter& p) { p.MoveTo({10, 10}).LineTo({60, 10}).LineTo({60, 60}).Stroke(white); });
  // Indices are compared because the closing segment joins points that are already there, and so
  // need not add vertices.
  EXPECT_GT(closed.indices, open.indices) << "Close adds the way back to the start";
}

TEST(Painter, DegenerateInputDrawsNothing) {
  // A bitmap of no size is still an object, which the image case below dereferences. It has no
  // proportions for Cover to scale by.
  auto empty = ui::Bitmap::FromRGBA(0, 0, {});
  // Every ordered comparison with NaN is false, so a test such as "radius <= 0" lets it through;
  // it needs a case apart from zero.
  const float nan = std::nanf("");
  struct tc {
    const char* why;
    std::function<void(ui::Painter&)> fn;
  };
  const tc cases[] = {
      {"polyline of one point", [](ui::Painter& p) { const ImVec2 one[] = {{5, 5}}; p.Polyline(one, white); }},
      {"polygon of two points", [](ui::Painter& p) { const ImVec2 two[] = {{5, 5}, {9, 9}}; p.FillPolygon(two, white); }},
      {"path of a lone point", [](ui::Painter& p) { p.MoveTo({5, 5}).Stroke(white); }},
      {"empty path", [](ui::Painter& p) { p.Fill(white); }},
      {"circle of no radius", [](ui::Painter& p) { p.FillCircle({5, 5}, 0, white); }},
      {"circle of a radius that is no number", [&](ui::Painter& p) { p.StrokeCircle({5, 5}, nan, white); }},
      {"arc of a radius that is no number", [&](ui::Painter& p) { p.ArcTo({5, 5}, nan, 0, 1).Stroke(white); }},
      {"rectangle without width", [](ui::Painter& p) { p.FillRect({5, 5, 0, 40}, white); }},
      {"bitmap without pixels", [&](ui::Painter& p) { p.Image(*empty, {0, 0, 50, 50}, {.fit = ui::ImageFit::Cover}); }},
      {"empty text", [](ui::Painter& p) { p.Text({5, 5}, "", white); }},
  };
  for (const tc& t : cases) {
    painted got = paint(t.fn);
    EXPECT_FALSE(got.any()) << t.why;
  }
}

TEST(Painter, ImagesFitTheirRectangle) {
  // A picture twice as wide as high, into a square.
  const std::vector<uint8_t> pixels(2 * 1 * 4, 200);
  // Two pixels by one, four bytes each: eight bytes.
  auto wide = ui::Bitmap::FromRGBA(2, 1, pixels);
  struct tc {
    ui::ImageFit fit;
    ImVec2 min, max, uvMin, uvMax;
  };
  // Contain scales by 100 / 2 = 50 to 100 × 50 and centres it, leaving 25 above and below. Cover
  // scales by 100 / 1 to 200 × 100, of which the middle 100 show: a quarter of the width is cut
  // from each side, so u runs from 0.25 to 0.75.
  const tc cases[] = {
      {ui::ImageFit::Stretch, {0, 0}, {100, 100}, {0, 0}, {1, 1}},
      {ui::ImageFit::Contain, {0, 25}, {100, 75}, {0, 0}, {1, 1}},
      {ui::ImageFit::Cover, {0, 0}, {100, 100}, {0.25f, 0}, {0.75f, 1}},
  };
  for (const tc& t : cases) {
    painted got = paint([&](ui::Painter& p) { p.Image(*wide, {0, 0, 100, 100}, {.fit = t.fit}); });
    expectBox(got, t.min, t.max, 0.01f, "picture");
    // The extremes are taken over all vertices, so their order does not matter.
    ImVec2 lo(FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX);
    for (auto& v : got.vertices) {
      lo = ImVec2(std::min(lo.x, v.uv.x), std::min(lo.y, v.uv.y));
      hi = ImVec2(std::max(hi.x, v.uv.x), std::max(hi.y, v.uv.y));
    }
    EXPECT_NEAR(lo.x, t.uvMin.x, 1e-4);
    EXPECT_NEAR(hi.x, t.uvMax.x, 1e-4);
    EXPECT_NEAR(lo.y, t.uvMin.y, 1e-4);
    EXPECT_NEAR(hi.y, t.uvMax.y, 1e-4);
  }
  // Rounded to a circle, the picture keeps within it.
  painted round = paint([&](ui::Painter& p) { p.Image(*wide, {0, 0, 100, 100}, {.radius = 50}); });
  // The radius is half the side, so the centre is (50, 50). A square corner would lie about 70.7
  // away; 51 allows a pixel for the edge.
  for (auto& v : round.vertices) EXPECT_LE(std::hypot(v.pos.x - 50, v.pos.y - 50), 51);
}

TEST(Painter, TextStandsOnItsAnchor) {
  for (ui::Align align : {ui::Align::Start, ui::Align::Center, ui::Align::End}) {
    ui::Rect box;
    painted got = paint([&](ui::Painter& p) { box = p.Text({300, 40}, "Waveform", white, {.size = 12, .align = align}); });
    ASSERT_TRUE(got.any());
    EXPECT_NEAR(box.w, ui::Painter::TextSize("Waveform", {.size = 12}).x, 0.01f);
    // The x given to Text is the box's left edge, middle or right edge, depending on the
    // alignment; each must come back to 300.
    float anchor = align == ui::Align::Start ? box.x : align == ui::Align::Center ? box.x + box.w / 2 : box.x + box.w;
    EXPECT_NEAR(anchor, 300, 0.01f);
    // Glyph shapes can reach slightly past their advance widths, hence a pixel of slack.
    EXPECT_GE(got.min().x, box.x - 1);
    EXPECT_LE(got.max().x, box.x + box.w + 1);
    // The y given is the text's top, not its baseline.
    EXPECT_GE(got.min().y, 40 - 1);
  }
}

TEST(Canvas, ClipsItsPaintingAndTakesThePointer) {
  window win;
  // The content writes these anew on each run, so the checks see the latest frame.
  ImVec4 clip{};
  int clipsBefore = 0, clipsAfter = 0;
  bool hovered = false;
  ui::Rect rect;
  win.content([&](ui::Ctx& c) {
    ImGui::SetCursorScreenPos(ImVec2(100, 50));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    clipsBefore = dl->_ClipRectStack.Size;
    rect = ui::Canvas(c, "plot", {120, 80}, [&](ui::Painter& p) {
      EXPECT_EQ(p.Bounds().x, 100);
      // Far larger than the canvas, so only the clip can hold it in.
      p.FillRect({0, 0, 800, 600}, white);
      // Read while the painting runs, since the clip is taken off again afterwards.
      clip = dl->_CmdHeader.ClipRect;
    });
    clipsAfter = dl->_ClipRectStack.Size;
    // This asks about the last item submitted, so it has to follow the canvas directly.
    hovered = ImGui::IsItemHovered();
  });
  EXPECT_EQ(rect.x, 100);
  EXPECT_EQ(rect.y, 50);
  EXPECT_EQ(rect.w, 120);
  EXPECT_EQ(rect.h, 80);
  EXPECT_EQ(clip.x, 100);
  EXPECT_EQ(clip.y, 50);
  // A clip rectangle holds two corners, not a size: 100 + 120 = 220 and 50 + 80 = 130.
  EXPECT_EQ(clip.z, 220);
  EXPECT_EQ(clip.w, 130);
  EXPECT_EQ(clipsAfter, clipsBefore) << "the clip ends with the painting";
  EXPECT_FALSE(hovered);
  // The point lies within 100 to 220 and 50 to 130.
  drive::MoveMouse(*win.w, ImVec2(150, 90));
  EXPECT_TRUE(hovered);
}

}  // namespace
