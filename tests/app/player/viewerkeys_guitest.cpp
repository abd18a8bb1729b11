// The real viewer window under Xvfb takes the keys typed after a click in
// it, through the display server as a user types them: Space right after a
// click on Play pauses, and Escape closes the viewer.
#include <gtest/gtest.h>

#include <thread>

#include "app/app.hpp"
#include "app/gui_driver.hpp"
#include "app/player_helpers.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;

// viewerDriver clicks in the viewer window and types where the display
// server sends keys.
struct viewerDriver : guitest::windowDriver {
  void clickIn(const std::string& title, ui::Rect r) {
    auto ids = searchWindows(title);
    ASSERT_FALSE(ids.empty()) << "no window " << title;
    auto [x, y] = windowOrigin(ids.front());
    int px = x + int(r.Center().x), py = y + int(r.Center().y);
    ASSERT_TRUE(run({"xdotool", "mousemove", "--sync", std::to_string(px), std::to_string(py)}));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(run({"xdotool", "click", "1"}));
    std::this_thread::sleep_for(200ms);
  }
  void type(const std::string& key) { ASSERT_TRUE(run({"xdotool", "key", key})); }
};

TEST(ViewerOnDisplay, SpaceAfterAClickOnPlayPausesAndEscapeCloses) {
  testing_support::ScopedHome home;
  auto clip = playertest::greyClip(home.Path() / "footage" / "Harbour.mp4", 20).string();
  viewerDriver r;
  bool finished = false;
  int code = r.runProgram(
      nullptr, [&](fernquill::app&) { r.main->Drop({clip}); },
      [&](fernquill::app& a) {
        ASSERT_TRUE(r.until([&] { return a.library.Clips.size() == 1 && a.imports.empty() && a.clipPlayer.probed; }))
            << "the clip was not imported";
        auto open = r.find("Open in viewer");
        ASSERT_TRUE(open);
        r.click(*open);
        ASSERT_TRUE(r.until([&] { return a.viewer && a.viewer->win && a.viewer->pv.probed; }, 20s))
            << "the viewer did not open";
        std::optional<ui::Rect> play;
        ASSERT_TRUE(r.until(
            [&] {
              auto vw = r.application->Windows().back();
              if (vw == r.main) return false;
              play = ui::Find(*vw, "Play");
              return play.has_value();
            },
            20s));
        r.clickIn("Harbour.mp4", *play);
        ASSERT_TRUE(r.until([&] { return a.viewer && a.viewer->pv.playing(); }, 20s)) << "the click did not play";
        r.type("space");
        EXPECT_TRUE(r.until([&] { return a.viewer && !a.viewer->pv.playing(); }, 10s)) << "Space did not pause";
        r.type("Escape");
        EXPECT_TRUE(r.until([&] { return !a.viewer; }, 10s)) << "Escape did not close the viewer";
        finished = true;
      });
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(finished);
}

}  // namespace
