// The colour wheels, the curve plot and the hue mixer: their pure rules as
// tables, and the controls driven with the pointer in the headless editor.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/app.hpp"
#include "app/editor/grading.hpp"
#include "base/task.hpp"
#include "app/page_fixture.hpp"
#include "app/player_helpers.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace drive = ui::drive;
using fernquill::curvePointer;
using media::CurvePoint;

bool thousandths(double v) { return std::abs(v * 1000 - std::round(v * 1000)) < 1e-6; }

// ---------------------------------------------------------------------------
// The disc and the wheel's drag

TEST(Wheels, DiscColours) {
  media::Image disc = fernquill::wheelDisc(128);
  ASSERT_EQ(disc.Width, 128);
  ASSERT_EQ(disc.Pix.size(), 128u * 128 * 4);
  auto px = [&](int x, int y) { return disc.At(x, y); };
  // The centre is a grey of luma 0.5 (186 after the display gamma).
  const uint8_t* mid = px(64, 64);
  EXPECT_NEAR(mid[0], 186, 3);
  EXPECT_NEAR(mid[1], 186, 3);
  EXPECT_NEAR(mid[2], 186, 3);
  EXPECT_EQ(mid[3], 255);
  // Red up, blue to the right.
  EXPECT_GT(px(64, 2)[0], px(64, 2)[2] + 20);
  EXPECT_GT(px(125, 64)[2], px(125, 64)[0] + 20);
}

TEST(Wheels, DragCases) {
  struct dragCase {
    std::string name;
    media::Wheel start;
    float dx, dy;
    double x, y;
  };
  // size 132: r = 59 pixels per unit.
  std::vector<dragCase> cases = {
      {"right and up", {}, 29.5f, -11.8f, 0.5, 0.2},
      {"past the rim stays on it", {}, 590, 0, 1, 0},
      {"past the rim diagonally", {0.5, 0.5, 0.3}, 590, -590, 0.707, 0.707},
      {"thousandths", {}, 1, 0, 0.017, 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    media::Wheel w = tc.start;
    fernquill::wheelDrag(w, tc.dx, tc.dy, 132);
    EXPECT_DOUBLE_EQ(w.X, tc.x);
    EXPECT_DOUBLE_EQ(w.Y, tc.y);
    EXPECT_EQ(w.L, tc.start.L);
    EXPECT_LE(std::hypot(w.X, w.Y), 1.0005);
  }
}

// ---------------------------------------------------------------------------
// Curves

TEST(Curves, Ends) {
  EXPECT_EQ(fernquill::curveEnds(""), (std::vector<CurvePoint>{{0, 0}, {1, 1}}));
  EXPECT_EQ(fernquill::curveEnds("0.3/0.4 0.7/0.6"),
            (std::vector<CurvePoint>{{0, 0.4}, {0.3, 0.4}, {0.7, 0.6}, {1, 0.6}}));
  EXPECT_EQ(fernquill::curveEnds("0/0.1 1/0.9"), (std::vector<CurvePoint>{{0, 0.1}, {1, 0.9}}));
}

// A plot of 220 × 220: the points lie on 200 × 200 inside the inset.
struct step {
  double u, v;
  bool pressed = true;
  bool doubled = false;
};

curvePointer at(const step& s, float size = 220) {
  float inner = size - 20;
  return {size, size, float(10 + s.u * inner), float(10 + (1 - s.v) * inner), s.pressed, s.doubled};
}

TEST(Curves, PointerCases) {
  struct curveCase {
    std::string name;
    std::string text;
    std::vector<step> steps;
    std::string after;            // the text after the steps
    std::vector<CurvePoint> held;  // the points shown before the release (empty: not checked)
    float size = 220;
  };
  std::string twelve = "0/0 0.09/0.1 0.18/0.2 0.27/0.3 0.36/0.35 0.45/0.5 0.54/0.6 0.63/0.7 0.72/0.75 0.81/0.8 "
                       "0.9/0.9 1/1";
  std::vector<curveCase> cases = {
      {"a stored inner range is edited with its ends",
       "0.3/0.4 0.7/0.6",
       {{0.3, 0.4}, {0.3, 0.5}},
       "0/0.4 0.3/0.5 0.7/0.6 1/0.6"},
      {"a double-click on the first point puts it at 0", "0/0.2 1/1", {{0, 0.2, true, true}}, "", {}},
      {"a double-click on the last point puts it at 1", "0/0 1/0.8", {{1, 0.8, true, true}}, "", {}},
      {"a double-click on an inner point removes it", "0/0 0.5/0.7 1/1", {{0.5, 0.7, true, true}}, "", {}},
      {"a double-click away from the points changes nothing", "0/0 0.5/0.7 1/1", {{0.2, 0.9, true, true}},
       "0/0 0.5/0.7 1/1", {}},
      {"a click on empty plot adds a point and drags it",
       "",
       {{0.25, 0.6}, {0.3, 0.65}},
       "0/0 0.3/0.65 1/1",
       {{0, 0}, {0.3, 0.65}, {1, 1}}},
      {"a click near a neighbour's X keeps 0.02 from it", "0/0 0.5/0.4 1/1", {{0.51, 0.9}}, "0/0 0.5/0.4 0.52/0.9 1/1", {}},
      {"no room between two points 0.02 apart", "0.02/0.5 1/1", {{0.01, 0.05}}, "0.02/0.5 1/1", {}},
      {"twelve points take no more and drag nothing", twelve, {{0.05, 0.9}, {0.2, 0.95}}, twelve, {}},
      {"an inner point stops 0.02 short of its neighbour",
       "0/0 0.4/0.5 0.6/0.6 1/1",
       {{0.4, 0.5}, {0.9, 0.55}},
       "0/0 0.58/0.55 0.6/0.6 1/1", {}},
      {"an end moves only up and down", "0/0.1 1/1", {{0, 0.1}, {0.3, 0.2}}, "0/0.2 1/1", {}},
      {"onto the diagonal empties the text while the point stays held",
       "",
       {{0.25, 0.6}, {0.25, 0.25}},
       "",
       {{0, 0}, {0.25, 0.25}, {1, 1}}},
      {"a 20-pixel plot ignores the pointer", "", {{0.5, 0.8}, {0.5, 0.9}}, "", {}, 20},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    fernquill::gradingTools t;
    std::string text = tc.text;
    for (const auto& s : tc.steps) fernquill::curveInput(t, text, at(s, tc.size));
    EXPECT_EQ(text, tc.after);
    if (!tc.held.empty()) {
      EXPECT_EQ(fernquill::curvePoints(t, text), tc.held);
    }
    // The release drops the held copy; the text's points remain.
    fernquill::curveInput(t, text, at({0, 0, false}, tc.size));
    EXPECT_FALSE(t.curveHeld);
    EXPECT_EQ(t.curveDrag, -1);
    EXPECT_FALSE(t.curvePts);
    EXPECT_EQ(text, tc.after);
  }
}

TEST(Curves, ADragWritesOnlyWhenTheRoundedPointMoves) {
  fernquill::gradingTools t;
  std::string text = "0/0 0.5/0.6 1/1";
  EXPECT_FALSE(fernquill::curveInput(t, text, at({0.5, 0.6})));
  EXPECT_EQ(t.curveDrag, 1);
  EXPECT_TRUE(fernquill::curveInput(t, text, at({0.5, 0.7})));
  EXPECT_EQ(text, "0/0 0.5/0.7 1/1");
  // A move of less than half a thousandth is no change.
  EXPECT_FALSE(fernquill::curveInput(t, text, at({0.5001, 0.7001})));
  // A press that took up nothing changes nothing however it moves.
  fernquill::curveInput(t, text, at({0, 0, false}));
  fernquill::gradingTools full;
  std::string none = "0/0 0.5/0.6 1/1";
  full.curveHeld = true;  // a press already taken up, on no point
  EXPECT_FALSE(fernquill::curveInput(full, none, at({0.2, 0.9})));
  EXPECT_EQ(none, "0/0 0.5/0.6 1/1");
}

TEST(Curves, Traces) {
  auto tr = fernquill::curveTrace(fernquill::curveEnds("0/0.2 1/0.8"), ui::Color::Hex("#ff6060"));
  ASSERT_EQ(tr.line.size(), 97u);
  EXPECT_FLOAT_EQ(tr.line.front().first, 0);
  EXPECT_NEAR(tr.line.front().second, 0.2, 1e-6);
  EXPECT_FLOAT_EQ(tr.line.back().first, 1);
  EXPECT_NEAR(tr.line.back().second, 0.8, 1e-6);
  EXPECT_NEAR(tr.line[48].second, 0.5, 1e-3);
}

// ---------------------------------------------------------------------------
// In the editor

struct gradingPage : pagetest::page {
  fernquill::swatchRender saved = fernquill::renderSwatches;
  gradingPage() {
    fernquill::renderSwatches = [](const base::Context&, const std::string&, const std::vector<std::string>&, int,
                                   double, double, const media::Details&, const media::Edit&, const media::Output&,
                                   const std::string&, const std::string&) -> base::Result<std::vector<std::string>> {
      return base::Fail(base::Error("no swatches in this test"));
    };
    auto clip = playertest::greyClip(home.Path() / "grey.mp4", 2);
    auto& d = draft("d1", "Harbour");
    fs::copy_file(clip, d.Path, fs::copy_options::overwrite_existing);
    d.Media->Width = 320;
    d.Media->Height = 180;
    d.Media->Duration = 2;
    d.Unchecked = false;
    // Tall enough that the whole Color tab is on screen.
    w->Resize(1240, 2600);
    a.openEditor(d);
    frames(3);
  }
  ~gradingPage() {
    if (a.editor) a.editor->stab.stop();
    a.closePreview();
    base::WaitForTasks(20s);
    application.Step();
    fernquill::renderSwatches = saved;
  }
  media::Edit& edit() { return a.library.ByID("d1")->Edit; }
};

TEST(Wheels, DragAndDoubleClickInTheEditor) {
  gradingPage p;
  ASSERT_TRUE(p.a.editor);
  auto box = p.find("Shadows color wheel");
  ASSERT_TRUE(box) << "the wheels are on screen";
  EXPECT_TRUE(p.shows("Midtones color wheel"));
  EXPECT_TRUE(p.shows("Highlights level"));
  // The pointer's motion moves the puck, far past the rim: it stays on it.
  ImVec2 c = box->Center();
  drive::Drag(*p.w, c, ImVec2(c.x + 400, c.y - 400));
  auto& lift = p.edit().Lift;
  EXPECT_NEAR(std::hypot(lift.X, lift.Y), 1, 0.0015);
  EXPECT_NEAR(lift.X, 0.707, 0.002);
  EXPECT_NEAR(lift.Y, 0.707, 0.002);
  EXPECT_TRUE(thousandths(lift.X) && thousandths(lift.Y));
  p.frames(1);
  EXPECT_TRUE(p.shows("Reset color wheels"));
  // A press without motion does not jump to the pointer.
  media::Wheel before = lift;
  drive::Click(*p.w, ImVec2(c.x - 30, c.y));
  EXPECT_EQ(lift, before);
  // Nor does a press in the frame the pointer arrives from far away: the
  // way it came is no drag.
  drive::MoveMouse(*p.w, ImVec2(c.x - 300, c.y + 200));
  ImGui::SetCurrentContext(p.w->ImGui());
  ImGui::GetIO().MousePos = ImVec2(c.x + 20, c.y - 10);
  ImGui::GetIO().MouseDown[0] = true;
  p.frames(1);
  ImGui::GetIO().MouseDown[0] = false;
  p.frames(2);
  EXPECT_EQ(lift, before) << "the puck jumped by the approach";
  // A press whose motion reaches the window in the same frame moves it by
  // that motion alone.
  lift.X = lift.Y = 0;
  drive::MoveMouse(*p.w, ImVec2(c.x - 300, c.y + 200));
  ImVec2 press(std::floor(c.x) + 30, std::floor(c.y));
  drive::PressMoving(*p.w, press, ImVec2(press.x - 10, press.y - 20));
  p.frames(1);
  double r = 0.5 * box->w - 7;
  EXPECT_NEAR(lift.X, -10 / r, 0.001);
  EXPECT_NEAR(lift.Y, 20 / r, 0.001);
  lift = before;
  // A double-click clears the tint and keeps the level.
  lift.L = 0.3;
  p.clock.Advance(1s);
  drive::DoubleClick(*p.w, c);
  EXPECT_EQ(lift.X, 0);
  EXPECT_EQ(lift.Y, 0);
  EXPECT_DOUBLE_EQ(lift.L, 0.3);
  // Without a tint a double-click changes nothing: no undo step.
  p.clock.Advance(1s);
  size_t steps = p.a.editor->history.size();
  drive::DoubleClick(*p.w, c);
  EXPECT_EQ(p.a.editor->history.size(), steps);
  EXPECT_DOUBLE_EQ(lift.L, 0.3);
  ASSERT_TRUE(p.click("Reset color wheels"));
  EXPECT_TRUE(p.edit().Lift.IsZero());
}

TEST(Curves, ClicksInTheEditor) {
  gradingPage p;
  ASSERT_TRUE(p.a.editor);
  auto plot = p.find("All curve");
  ASSERT_TRUE(plot);
  EXPECT_FALSE(p.shows("All curve changed"));
  // A click on empty plot adds a point under the pointer.
  float inner = plot->w - 20, innerH = plot->h - 20;
  drive::Click(*p.w, ImVec2(plot->x + 10 + 0.25f * inner, plot->y + 10 + (1 - 0.7f) * innerH));
  auto pts = media::ParseCurve(p.edit().Curves[0]);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_NEAR(pts[1].X, 0.25, 0.006);
  EXPECT_NEAR(pts[1].Y, 0.7, 0.006);
  p.frames(1);
  EXPECT_TRUE(p.shows("All curve changed"));
  EXPECT_TRUE(p.shows("Reset curves"));
  // Another channel: its own plot, the master shown faintly behind.
  ASSERT_TRUE(p.click("Curve: Red"));
  EXPECT_EQ(p.a.editor->grading.curveChannel, 1);
  EXPECT_TRUE(p.shows("Red curve"));
  // Double-clicking the added point removes it: the dot goes.
  ASSERT_TRUE(p.click("Curve: All"));
  p.clock.Advance(1s);
  drive::DoubleClick(*p.w, ImVec2(plot->x + 10 + float(pts[1].X) * inner,
                                  plot->y + 10 + float(1 - pts[1].Y) * innerH));
  EXPECT_EQ(p.edit().Curves[0], "");
  p.frames(1);
  EXPECT_FALSE(p.shows("All curve changed"));
}

TEST(Mixer, BandsAndDots) {
  gradingPage p;
  ASSERT_TRUE(p.a.editor);
  EXPECT_TRUE(p.shows("Red hue"));
  EXPECT_FALSE(p.shows("Green hue"));
  ASSERT_TRUE(p.click("Mix greens"));
  EXPECT_EQ(p.a.editor->grading.mixerHue, 2);
  p.frames(1);
  EXPECT_TRUE(p.shows("Green hue"));
  EXPECT_TRUE(p.shows("Green saturation"));
  EXPECT_TRUE(p.shows("Green luminance"));
  EXPECT_FALSE(p.shows("Blues changed"));
  p.edit().Mixer[4].S = 0.2;
  p.frames(1);
  EXPECT_TRUE(p.shows("Blues changed")) << "a changed band shows its dot while another is selected";
  EXPECT_TRUE(p.shows("Reset color mixer"));
  p.edit().Mixer[2].L = 0.3;
  p.frames(1);
  ASSERT_TRUE(p.click("Reset green luminance"));
  EXPECT_EQ(p.edit().Mixer[2].L, 0);
  ASSERT_TRUE(p.click("Reset color mixer"));
  EXPECT_TRUE(p.edit().Mixer[4].IsZero());
}

}  // namespace
