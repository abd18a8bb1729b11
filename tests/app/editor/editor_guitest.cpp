// The real program under Xvfb edits an imported 1080p clip: "Edit video"
// opens the editor with its toolbar, picture, strip and tabs; Space plays,
// I and O set a trim, Ctrl+Z takes the out point back; a grade brightens
// the paused picture without a new decoder; B and Shift+B compare;
// clipping stripes show on white; "Done" saves, and so does closing the
// window mid-edit. Screenshots go to the build's "screenshots".
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/gui_driver.hpp"
#include "app/player_helpers.hpp"
#include "app/shots.hpp"
#include "support/clips.hpp"
#include "library/folders.hpp"
#include "support/site.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// levelAt is the green level of a screenshot at a point.
int levelAt(const std::vector<uint8_t>& px, int width, float x, float y) {
  return px[(size_t(int(y)) * width + size_t(int(x))) * 4 + 1];
}

struct run {
  guitest::driver d;
  fernquill::app* app = nullptr;
  std::shared_ptr<ui::Window> main;
  std::thread script;
  std::function<void()> body;
  bool selfClosing = false;  // the script closes the window itself

  // start runs the program with body as its script; the script's end closes
  // the window unless it closed it itself.
  int start() {
    fernquill::startOptions opts;
    opts.afterReady = [&](fernquill::app& a, ui::Application& application) {
      app = &a;
      d.application = &application;
      main = application.Windows().at(0);
      a.signIn.session = std::make_shared<portal::Session>();
      a.signIn.authed = true;
      a.syncShell();
      script = std::thread([&] {
        body();
        if (!selfClosing) {
          d.ui([&] {
            if (!main->Closed()) main->Close();
          });
        }
      });
    };
    int code = fernquill::run({}, opts);
    if (script.joinable()) script.join();
    return code;
  }

  // importAndEdit drops the clip, waits for its check and opens the editor.
  void importAndEdit(const std::string& clip) {
    auto& a = *app;
    d.ui([&] { main->Drop({clip}); });
    ASSERT_TRUE(d.until([&] { return a.library.Clips.size() == 1 && a.imports.empty(); }, 120s));
    ASSERT_TRUE(d.until([&] { return ui::Find(*main, "Edit video").has_value(); }, 20s));
    auto edit = d.ui([&] { return ui::Find(*main, "Edit video"); });
    d.click(*edit);
    ASSERT_TRUE(d.until([&] { return a.editor && a.clipPlayer.player && a.clipPlayer.probed; }, 30s))
        << "the editor did not open with its picture";
  }
};

TEST(EditorOnDisplay, TrimGradeCompareClippingAndDone) {
  testing_support::ScopedHome home;
  auto clip = playertest::greyClip(home.Path() / "footage" / "Harbour.mp4", 10, 25, 1920, 1080).string();
  run r;
  bool finished = false;
  r.body = [&] {
    auto& a = *r.app;
    auto& d = r.d;
    r.importAndEdit(clip);
    std::string title = "Fernquill";
    // The page: title, toolbar, picture, strip of 12 stills and tabs.
    ASSERT_TRUE(d.until([&] { return a.editor->stripLoaded; }, 10s));
    std::this_thread::sleep_for(500ms);
    d.ui([&] {
      EXPECT_EQ(a.pageTitle().second, "Editing \u00b7 Harbour");
      EXPECT_EQ(a.editor->strip.size(), 12u);
      for (const char* name : {"Undo", "Redo", "Show before", "Show clipping", "Color", "Crop", "Output",
                               "Play or pause preview", "Trim in", "Trim out", "Done"}) {
        EXPECT_TRUE(ui::Find(*r.main, name)) << name;
      }
      r.main->Frame();
      apptest::saveShot(*r.main, "editor-open.png");
    });

    // Space plays and pauses; I and O set a 6 s trim; Ctrl+Z takes the out
    // point back.
    d.key(title, SDL_SCANCODE_SPACE);
    EXPECT_TRUE(d.until([&] { return a.clipPlayer.playing(); }, 30s)) << "Space did not play the preview";
    d.key(title, SDL_SCANCODE_SPACE);
    EXPECT_TRUE(d.until([&] { return !a.clipPlayer.playing(); }, 30s)) << "Space did not pause the preview";
    d.ui([&] { a.clipPlayer.startAt(true, 2.0); });
    d.key(title, SDL_SCANCODE_I);
    d.ui([&] { a.clipPlayer.startAt(true, 8.0); });
    std::this_thread::sleep_for(700ms);  // a new undo step
    d.key(title, SDL_SCANCODE_O);
    EXPECT_TRUE(d.until([&] {
      auto& e = a.library.Clips[0].Edit;
      return e.In == 2.0 && e.Out == 8.0;
    }, 10s)) << "I and O did not set the trim";
    d.ui([&] {
      r.main->Frame();
      auto verdict = ui::Find(*r.main, "Trim verdict");
      EXPECT_TRUE(verdict);
      apptest::saveShot(*r.main, "editor-trimmed.png");
    });
    d.key(title, SDL_SCANCODE_Z, KMOD_LCTRL);
    EXPECT_TRUE(d.until([&] {
      auto& e = a.library.Clips[0].Edit;
      return e.In == 2.0 && e.Out == 0;
    }, 30s)) << "Ctrl+Z did not take the out point back: "
             << d.ui([&] {
                  auto& e = a.library.Clips[0].Edit;
                  return fmt::format("in {} out {} history {} future {}", e.In, e.Out, a.editor->history.size(),
                                     a.editor->future.size());
                });
    d.key(title, SDL_SCANCODE_Z, KMOD_LCTRL);  // and the in point
    EXPECT_TRUE(d.until([&] { return a.library.Clips[0].Edit.In == 0 && a.editor->history.empty(); }, 30s));

    // A grade brightens the paused picture through the still, no new decoder.
    d.ui([&] { a.clipPlayer.startAt(true, 2.0); });
    ASSERT_TRUE(d.until([&] { return a.clipPlayer.player && a.editor->still.ready && !a.editor->still.busy; }, 20s));
    auto area = d.ui([&] { return ui::Find(*r.main, "Play or pause preview"); });
    ASSERT_TRUE(area);
    auto shot = [&](const char* name) {
      return d.ui([&] {
        int w = 0, h = 0;
        auto px = r.main->Screenshot(w, h);
        if (name) testing_support::SaveScreenshot(name, px, w, h);
        return std::make_pair(px, w);
      });
    };
    auto [before, bw] = shot(nullptr);
    int plain = levelAt(before, bw, area->Center().x, area->y + area->h * 0.8f);
    auto player = d.ui([&] { return a.clipPlayer.player; });
    d.ui([&] {
      a.library.Clips[0].Edit.Exposure = 0.8;
      a.editChanged();
    });
    EXPECT_TRUE(d.until(
        [&] {
          return !a.editor->still.busy && a.clipPlayer.player && a.clipPlayer.player->cur &&
                 a.clipPlayer.player->cur->At(a.clipPlayer.player->cur->Width / 2,
                                              a.clipPlayer.player->cur->Height * 8 / 10)[1] > plain + 20;
        },
        30s))
        << "the grade did not reach the paused picture";
    std::this_thread::sleep_for(200ms);
    auto [graded, gw] = shot("editor-graded.png");
    int bright = levelAt(graded, gw, area->Center().x, area->y + area->h * 0.8f);
    EXPECT_GT(bright, plain + 20);
    EXPECT_EQ(d.ui([&] { return a.clipPlayer.player; }), player) << "a new decoder was started";

    // B: "Before"; Shift+B: the left half darker than the right.
    d.key(title, SDL_SCANCODE_B);
    EXPECT_TRUE(d.until([&] { return a.clipPlayer.tag == "Before"; }, 10s));
    d.key(title, SDL_SCANCODE_B, KMOD_LSHIFT);
    EXPECT_TRUE(d.until([&] { return a.clipPlayer.tag == "Before \u00b7 After"; }, 10s));
    EXPECT_TRUE(d.until(
        [&] {
          if (!a.clipPlayer.player) return false;
          auto& cur = a.clipPlayer.player->cur;
          if (!cur || a.editor->still.busy) return false;
          int y = cur->Height * 8 / 10;
          return cur->At(cur->Width / 4, y)[1] + 20 < cur->At(cur->Width * 3 / 4, y)[1];
        },
        30s))
        << "the split shows no darker left half";
    std::this_thread::sleep_for(200ms);
    auto [split, sw] = shot("editor-split.png");
    EXPECT_LT(levelAt(split, sw, area->x + area->w * 0.25f, area->y + area->h * 0.8f) + 20,
              levelAt(split, sw, area->x + area->w * 0.75f, area->y + area->h * 0.8f));
    d.key(title, SDL_SCANCODE_B, KMOD_LSHIFT);

    // Clipping: the graded picture pushed to white shows red stripes.
    d.ui([&] {
      a.library.Clips[0].Edit.Exposure = 1;
      a.library.Clips[0].Edit.Whites = 1;
      a.library.Clips[0].Edit.Highlights = 1;
      a.editChanged();
      a.showClipping = true;
    });
    EXPECT_TRUE(d.until(
        [&] {
          if (!a.clipPlayer.cover || !a.clipPlayer.player || a.editor->still.busy) return false;
          auto& cur = a.clipPlayer.player->cur;
          return cur && cur->At(cur->Width / 2, cur->Height / 2)[1] >= 253;
        },
        30s))
        << "no white picture with stripes";
    std::this_thread::sleep_for(300ms);
    auto [striped, stw] = shot("editor-clipping.png");
    int red = 0;
    for (float x = area->x + 10; x < area->x + area->w - 10; x += 3) {
      const uint8_t* p = &striped[(size_t(int(area->y + area->h * 0.8f)) * stw + size_t(int(x))) * 4];
      if (p[0] > 200 && p[1] < 120 && p[2] < 120) ++red;
    }
    EXPECT_GT(red, 5) << "no red stripes";

    // Done writes trim and grade to drafts.json.
    d.ui([&] {
      a.library.Clips[0].Edit.In = 1;
      a.library.Clips[0].Edit.Out = 7;
      a.editChanged();
    });
    auto done = d.ui([&] { return ui::Find(*r.main, "Done"); });
    ASSERT_TRUE(done);
    d.click(*done);
    EXPECT_TRUE(d.until([&] { return !a.editor; }, 10s));
    finished = true;
  };
  ASSERT_EQ(r.start(), 0);
  EXPECT_TRUE(finished);
  auto saved = library::Load(*library::ConfigFile("drafts.json"));
  ASSERT_FALSE(saved.error);
  ASSERT_EQ(saved.library.Clips.size(), 1u);
  EXPECT_EQ(saved.library.Clips[0].Edit.In, 1);
  EXPECT_EQ(saved.library.Clips[0].Edit.Out, 7);
  EXPECT_EQ(saved.library.Clips[0].Edit.Exposure, 1);
}

TEST(EditorOnDisplay, ClosingTheWindowMidEditSavesTheEdit) {
  testing_support::ScopedHome home;
  auto clip = playertest::greyClip(home.Path() / "footage" / "Pier.mp4", 6, 25, 640, 360).string();
  run r;
  r.body = [&] {
    r.importAndEdit(clip);
    r.selfClosing = true;
    r.d.application->Post([&] {
      auto& e = r.app->library.Clips[0].Edit;
      e.In = 1.5;
      e.Warmth = 0.4;
      r.app->editChanged();
      r.main->RequestClose();
    });
  };
  ASSERT_EQ(r.start(), 0);
  auto saved = library::Load(*library::ConfigFile("drafts.json"));
  ASSERT_FALSE(saved.error);
  ASSERT_EQ(saved.library.Clips.size(), 1u);
  EXPECT_EQ(saved.library.Clips[0].Edit.In, 1.5);
  EXPECT_EQ(saved.library.Clips[0].Edit.Warmth, 0.4);
}

}  // namespace
