// The two-handled range slider on the headless back end: a held handle
// keeps its place under the pointer, and handles on one spot part toward
// the side the pointer moves to.
#include <gtest/gtest.h>

#include "ui/harness.hpp"
#include "ui/headless_window.hpp"
#include "ui/sliders.hpp"

namespace {

namespace drive = ui::drive;

TEST(RangeSlider, AHeldHandleKeepsItsGrabAndTouchingHandlesPartTowardTheMove) {
  // 414 wide less the 14-pixel handle: 400 pixels for 0 … 10, 40 a unit.
  struct testCase {
    std::string name;
    double lo, hi;
    std::string handle;  // the handle pressed
    float grabAt;        // pixels right of the handle's centre
    float move;          // pixels the pointer moves
    double wantLo, wantHi;
  };
  std::vector<testCase> cases = {
      {"the low handle pressed right of its centre", 2, 8, "In", 5, 40, 3, 8},
      {"the high handle pressed left of its centre", 2, 8, "Out", -6, -80, 2, 6},
      {"one spot, moving right takes the high handle", 5, 5, "In", 0, 40, 5, 6},
      {"one spot, moving left takes the low handle", 5, 5, "Out", 0, -40, 4, 5},
      {"one spot at the start, moving right", 0, 0, "In", 2, 80, 0, 2},
      {"one spot at the end, moving left", 10, 10, "Out", -2, -80, 8, 10},
      {"a press that does not move changes nothing", 2, 8, "In", 5, 0, 2, 8},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    testing_support::HeadlessWindow t;
    double lo = tc.lo, hi = tc.hi;
    int changes = 0;
    t.content([&](ui::Ctx& c) {
      if (ui::RangeSlider(c, "range", lo, hi, 0, 10, 414, "In", "Out")) ++changes;
    });
    ui::Rect r = t.rect(tc.handle);
    ImVec2 from(r.x + r.w / 2 + tc.grabAt, r.y + r.h / 2);
    drive::Drag(*t.w, from, ImVec2(from.x + tc.move, from.y));
    EXPECT_NEAR(lo, tc.wantLo, 1e-3);
    EXPECT_NEAR(hi, tc.wantHi, 1e-3);
    EXPECT_EQ(changes > 0, tc.move != 0);
  }
}

}  // namespace
