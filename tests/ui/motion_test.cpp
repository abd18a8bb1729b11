// The motion of changing values: the meter's spring and the figures'
// cross-fade, on a fake clock.
#include <gtest/gtest.h>

#include "base/task.hpp"
#include "support/testing.hpp"
#include "ui/harness.hpp"
#include "ui/motion.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Spring, SettlesInHalfASecondWithoutOvershoot) {
  float value = 0, velocity = 0, last = 0;
  float at250 = 0;
  for (int frame = 1; frame <= 36; ++frame) {  // 600 ms at 60 frames a second
    // The step changes value and velocity in place, and the next step starts from both, so they
    // outlive the loop body.
    ui::SpringStep(value, velocity, 1, 1.0 / 60, 0.5);
    EXPECT_GE(value, last) << "frame " << frame;
    EXPECT_LE(value, 1.0f) << "frame " << frame;
    last = value;
    // Frame 15 is 15/60 s = 250 ms, frame 30 is 500 ms.
    if (frame == 15) at250 = value;
    if (frame == 30) EXPECT_NEAR(value, 1, 0.002) << "settled after 500 ms";
  }
  // Halfway through the time an even glide would stand at exactly 0.5 and a jump at 1; the spring
  // must lie between.
  EXPECT_GT(at250, 0.5f);
  EXPECT_LT(at250, 0.99f);
  // Compared exactly: the spring has to land on its target and stop, not creep ever closer.
  EXPECT_EQ(value, 1.0f) << "at rest on its target";
  EXPECT_EQ(velocity, 0.0f);

  // Downwards, from a standing start, likewise.
  value = 1;
  velocity = 0;
  for (int frame = 1; frame <= 36; ++frame) {
    ui::SpringStep(value, velocity, 0.25f, 1.0 / 60, 0.5);
    EXPECT_GE(value, 0.25f);
  }
  EXPECT_EQ(value, 0.25f);
}

// The application holds the clock's address, so the clock is declared before it and destroyed
// after it.
struct motionWindow {
  testing_support::ScopedHome home;
  base::FakeClock clock;
  ui::Application app{{.headless = true, .clock = &clock}};
  std::shared_ptr<ui::Window> w = app.NewWindow({.title = "motion", .width = 400, .height = 200});

  // Time moves before the drawing, so the frame already sees the later time.
  void frame(std::chrono::milliseconds later = 0ms) {
    clock.Advance(later);
    ui::drive::Frames(*w, 1);
  }
  int vertices() {
    // Draw data belongs to the current context, so this window's is selected first.
    ImGui::SetCurrentContext(w->ImGui());
    ImDrawData* dd = ImGui::GetDrawData();
    return dd ? dd->TotalVtxCount : 0;
  }
};

TEST(Spring, StartsAtItsTargetAndFollowsItsChanges) {
  motionWindow m;
  float target = 0.4f, shown = -1;
  m.w->SetContent([&](ui::Ctx& c) { shown = ui::Spring(c, "fill", target); });
  m.frame();
  EXPECT_EQ(shown, 0.4f) << "a new meter shows its value at once";
  target = 0.9f;
  m.frame(16ms);
  m.frame(16ms);
  EXPECT_GT(shown, 0.4f);
  EXPECT_LT(shown, 0.9f);
  for (int i = 0; i < 40; ++i) m.frame(16ms);
  EXPECT_EQ(shown, 0.9f);
}

TEST(Figure, CrossFadesWhenTheTextChanges) {
  motionWindow m;
  std::string text = "48";
  m.w->SetContent([&](ui::Ctx& c) { ui::Figure(c, "count", text, {.size = 22, .tabular = true}); });
  m.frame();
  m.frame(16ms);
  // Both figures have two digits, and so the same number of glyph quads; that makes this count the
  // measure for "49" too.
  int still = m.vertices();
  text = "49";
  m.frame(16ms);
  m.frame(50ms);
  EXPECT_GT(m.vertices(), still) << "the old figure fades out while the new one fades in";
  m.frame(200ms);
  m.frame(16ms);
  EXPECT_EQ(m.vertices(), still) << "then only the new one";
}

}  // namespace
