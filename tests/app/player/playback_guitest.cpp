// The real program under Xvfb plays a dropped clip: poster and play badge,
// a click plays later frames, "Open in viewer" opens the second window on
// the same picture, F and Escape work there, and the main window still
// draws afterwards. A 4K draft without its play proxy shows the proxy's
// progress, then plays it. Screenshots go to the build's "screenshots".
#include <SDL.h>
#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <thread>

#include "app/app.hpp"
#include "base/process.hpp"
#include "base/task.hpp"
#include "app/gui_driver.hpp"
#include "app/player_helpers.hpp"
#include "app/shots.hpp"
#include "support/clips.hpp"
#include "support/site.hpp"
#include "ui/app.hpp"
#include "ui/widgets.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(PlaybackOnDisplay, ADroppedClipPlaysInlineAndInTheViewer) {
  testing_support::ScopedHome home;
  auto clip = playertest::greyClip(home.Path() / "footage" / "Harbour.mp4", 6).string();
  auto uhd = testing_support::MakeClip(home.Path() / "footage" / "Skyline.mp4",
                                       {.width = 3840, .height = 2160, .duration = 2,
                                        .extraArgs = {"-preset", "ultrafast"}})
                 .string();
  guitest::driver d;
  fernquill::app* app = nullptr;
  std::shared_ptr<ui::Window> main;
  std::thread script;
  std::function<void()> body;
  bool finished = false;
  fernquill::startOptions opts;
  opts.afterReady = [&](fernquill::app& a, ui::Application& application) {
    app = &a;
    d.application = &application;
    main = application.Windows().at(0);
    a.signIn.session = std::make_shared<portal::Session>();
    a.signIn.authed = true;
    a.syncShell();
    main->Drop({clip});
    script = std::thread([&] {
      body();
      d.ui([&] { main->Close(); });
    });
  };
  body = [&] {
      auto& a = *app;
      // Imported and checked, with its thumbnail: poster and play badge.
      ASSERT_TRUE(d.until([&] {
        return a.library.Clips.size() == 1 && a.imports.empty() && a.localThumbs.contains(a.library.Clips[0].Path) &&
               a.clipPlayer.probed;
      })) << "the clip was not imported";
      std::this_thread::sleep_for(400ms);  // past the thumbnail's fade
      auto area = d.ui([&] { return ui::Find(*main, "Play or pause preview"); });
      ASSERT_TRUE(area);
      d.ui([&] {
        main->Frame();
        apptest::saveShot(*main, "playback-poster.png");
        EXPECT_FALSE(a.clipPlayer.player);
      });

      // A click plays; a second apart, later frames each time.
      d.click(*area);
      ASSERT_TRUE(d.until([&] { return a.clipPlayer.player && a.clipPlayer.playing(); }, 20s))
          << "the click did not play";
      std::vector<int> seen;
      for (int i = 0; i < 3; ++i) {
        if (i > 0) std::this_thread::sleep_for(1s);
        d.ui([&] {
          int w = 0, h = 0;
          auto px = main->Screenshot(w, h);
          ASSERT_GT(w, 0);
          seen.push_back(guitest::centreFrame(px, w, *area));
          if (i == 1) testing_support::SaveScreenshot("playback-playing.png", px, w, h);
        });
      }
      ASSERT_EQ(seen.size(), 3u);
      EXPECT_GT(seen[1], seen[0]);
      EXPECT_GT(seen[2], seen[1]);

      // Paused, the viewer opens on the same picture.
      d.ui([&] { a.clipPlayer.togglePlay(); });
      auto button = d.ui([&] {
        main->Frame();
        return ui::Find(*main, "Open in viewer");
      });
      ASSERT_TRUE(button);
      int mainFrame = d.ui([&] { return playertest::frameNumber(*a.clipPlayer.player->cur); });
      d.click(*button);
      ASSERT_TRUE(d.until([&] { return bool(a.viewer); }, 20s)) << "the viewer did not open";
      std::string title = d.ui([&] { return a.viewerTitle(a.clipPlayer.path); });
      EXPECT_EQ(title, "Harbour.mp4 \u00b7 Fernquill");
      std::shared_ptr<ui::Window> vw = d.ui([&] { return d.application->Windows().back(); });
      ASSERT_NE(vw, main);
      ASSERT_TRUE(d.until([&] { return a.viewer && a.viewer->pv.player; }, 20s)) << "the viewer showed no picture";
      std::this_thread::sleep_for(300ms);
      d.ui([&] {
        ASSERT_TRUE(a.viewer->pv.player);
        EXPECT_EQ(playertest::frameNumber(*a.viewer->pv.player->cur), mainFrame);
        int w = 0, h = 0;
        auto px = vw->Screenshot(w, h);
        ASSERT_GT(w, 0);
        testing_support::SaveScreenshot("playback-viewer.png", px, w, h);
        auto pic = ui::Find(*vw, "Play or pause");
        ASSERT_TRUE(pic);
        EXPECT_NEAR(guitest::centreFrame(px, w, *pic), mainFrame, 1);
      });

      // F: full screen; Escape twice: out of it, then closed.
      d.key(title, SDL_SCANCODE_F);
      EXPECT_TRUE(d.until([&] { return vw->IsFullScreen(); }, 10s)) << "F did not reach the viewer";
      d.key(title, SDL_SCANCODE_ESCAPE);
      EXPECT_TRUE(d.until([&] { return !vw->IsFullScreen(); }, 10s));
      EXPECT_TRUE(d.ui([&] { return bool(a.viewer); }));
      d.key(title, SDL_SCANCODE_ESCAPE);
      EXPECT_TRUE(d.until([&] { return !a.viewer && vw->Closed(); }, 10s)) << "Escape did not close the viewer";

      // The main window still draws its text (the shared font texture stayed).
      d.ui([&] {
        int w = 0, h = 0;
        auto px = main->Screenshot(w, h);
        ASSERT_GT(w, 0);
        testing_support::SaveScreenshot("playback-after-viewer.png", px, w, h);
        auto label = ui::Find(*main, "Open in viewer");
        ASSERT_TRUE(label);
        // The sidebar's title text is drawn: light pixels in its corner.
        int light = 0;
        for (int y = 0; y < 60; ++y) {
          for (int x = 0; x < 232; ++x) {
            const uint8_t* p = &px[(size_t(y) * w + x) * 4];
            if (p[0] > 150 && p[1] > 150 && p[2] > 150) ++light;
          }
        }
        EXPECT_GT(light, 20) << "no text in the main window";
      });

      // A 4K draft whose play.mp4 went: the proxy's progress, then play.mp4.
      d.ui([&] { main->Drop({uhd}); });
      ASSERT_TRUE(d.until([&] { return a.library.Clips.size() == 2 && a.imports.empty(); }, 120s));
      std::string id = d.ui([&] {
        auto& dr = *a.library.BySource(uhd);
        fs::remove(fernquill::playProxyFile(dr.ID));
        a.forgetPlayProxy(dr.ID);
        a.selected = int(&dr - a.library.Clips.data());
        return dr.ID;
      });
      std::string badge;
      ASSERT_TRUE(d.until(
          [&] {
            auto* dr = a.library.ByID(id);
            badge = a.playProxyBadge(*dr);
            return !badge.empty();
          },
          20s));
      EXPECT_TRUE(badge.starts_with("Preparing smooth playback \u00b7 ")) << badge;
      d.ui([&] {
        main->Frame();
        apptest::saveShot(*main, "playback-preparing.png");
      });
      std::string proxy = fernquill::playProxyFile(id);
      ASSERT_TRUE(d.until([&] { return a.clipPlayer.path == proxy && a.clipPlayer.probed; }, 120s));
      d.ui([&] { a.clipPlayer.togglePlay(); });
      EXPECT_TRUE(d.until([&] { return a.clipPlayer.playing(); }, 20s));
      d.ui([&] {
        main->Frame();
        apptest::saveShot(*main, "playback-proxy.png");
      });
      finished = true;
  };
  int code = fernquill::run({}, opts);
  if (script.joinable()) script.join();
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(finished);
}

}  // namespace
