// The real program under Xvfb follows the pointer as its events report it:
// a tooltip goes once the pointer has left its button, whether it moved on
// within the window or out of it.
#include <gtest/gtest.h>

#include <thread>

#include "app/app.hpp"
#include "app/gui_driver.hpp"
#include "app/player_helpers.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;

// pointerDriver moves the pointer over the main window as a user would.
struct pointerDriver : guitest::windowDriver {
  void moveTo(float x, float y) {
    auto ids = searchWindows("^Fernquill$");
    ASSERT_FALSE(ids.empty());
    auto [ox, oy] = windowOrigin(ids.front());
    // No --sync: a point outside every window reports no motion to wait for.
    ASSERT_TRUE(run({"xdotool", "mousemove", std::to_string(ox + int(x)), std::to_string(oy + int(y))}));
  }
  // shows tells whether the last frame the window drew by itself had the
  // named item (on the UI thread).
  bool shows(std::string_view name) const { return ui::Find(*main, name).has_value(); }
};

TEST(PointerOnDisplay, ATooltipGoesWhenThePointerLeavesItsButton) {
  testing_support::ScopedHome home;
  auto clip = playertest::greyClip(home.Path() / "footage" / "Harbour.mp4", 4).string();
  pointerDriver r;
  bool finished = false;
  int code = r.runProgram(
      nullptr, [&](fernquill::app&) { r.main->Drop({clip}); },
      [&](fernquill::app& a) {
        ASSERT_TRUE(r.until([&] { return a.library.Clips.size() == 1 && a.imports.empty() && a.clipPlayer.probed; }))
            << "the clip was not imported";
        auto play = r.find("Play");
        ASSERT_TRUE(play);
        auto [w, h] = r.windowSize();
        struct away {
          const char* where;
          float x, y;
        } aways[] = {
            {"over the time beside it", play->x + play->w + 30, play->Center().y},
            {"out of the window", float(w) + 40, float(h) / 2},
        };
        for (const auto& to : aways) {
          r.moveTo(play->Center().x, play->Center().y);
          ASSERT_TRUE(r.until([&] { return r.shows("tooltip:Play"); }, 10s)) << "no tooltip over Play";
          r.moveTo(to.x, to.y);
          // The frames the window draws by itself after the motion: none
          // keeps the tooltip, and the window then rests without it.
          EXPECT_TRUE(r.until([&] { return !r.shows("tooltip:Play"); }, 10s))
              << "the tooltip stayed, pointer " << to.where;
          std::this_thread::sleep_for(1s);
          EXPECT_FALSE(r.ui([&] { return r.shows("tooltip:Play"); })) << "the tooltip came back, pointer " << to.where;
        }
        finished = true;
      });
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(finished);
}

}  // namespace
