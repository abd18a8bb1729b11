// The real program under Xvfb grades one of two imported 1080p clips and
// carries the grade to the other: the Color tab shows eight swatch
// pictures, "Vivid" at 70 %, a dragged Shadows puck and an added curve
// point; "Copy grade" here, "Paste grade" in the second clip's editor
// lights its Color dot and changes the paused picture; after "Done",
// drafts.json holds the grade with the second clip's own trim. Screenshots
// go to the build's "screenshots".
#include <gtest/gtest.h>

#include <cmath>

#include "app/app.hpp"
#include "base/json.hpp"
#include "app/gui_driver.hpp"
#include "library/folders.hpp"
#include "media/grade.hpp"
#include "app/shots.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct colorRun {
  guitest::driver d;
  fernquill::app* app = nullptr;
  std::shared_ptr<ui::Window> main;
  std::function<void()> body;

  int start() {
    guitest::windowDriver w;
    auto ready = [&](fernquill::app& a) {
      app = &a;
      d.application = w.application;
      main = w.main;
    };
    return w.runProgram(nullptr, ready, [&](fernquill::app&) { body(); });
  }

  std::optional<ui::Rect> find(const std::string& name) {
    return d.ui([&] { return ui::Find(*main, name); });
  }

  // screen is the window's origin on the X screen.
  std::pair<int, int> screen() {
    auto ids = guitest::driver::searchWindows("^Fernquill$");
    if (ids.empty()) return {0, 0};
    return guitest::driver::windowOrigin(ids.front());
  }

  // drag presses at from, moves to to in a few steps and releases.
  void drag(ImVec2 from, ImVec2 to) {
    auto [x, y] = screen();
    auto at = [&](float fx, float fy) {
      return std::vector<std::string>{"xdotool", "mousemove", "--sync", std::to_string(x + int(fx)),
                                      std::to_string(y + int(fy))};
    };
    ASSERT_TRUE(guitest::driver::run(at(from.x, from.y)));
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(guitest::driver::run({"xdotool", "mousedown", "1"}));
    std::this_thread::sleep_for(150ms);
    for (int i = 1; i <= 5; ++i) {
      ASSERT_TRUE(guitest::driver::run(
          at(from.x + (to.x - from.x) * float(i) / 5, from.y + (to.y - from.y) * float(i) / 5)));
      std::this_thread::sleep_for(80ms);
    }
    ASSERT_TRUE(guitest::driver::run({"xdotool", "mouseup", "1"}));
    std::this_thread::sleep_for(200ms);
  }

  // reveal scrolls the editor's side panel with the wheel until the named
  // element lies wholly inside the window.
  std::optional<ui::Rect> reveal(const std::string& name) {
    auto [x, y] = screen();
    std::optional<float> last;
    for (int i = 0; i < 30; ++i) {
      auto r = find(name);
      int width = d.ui([&] { return main->Width(); }), height = d.ui([&] { return main->Height(); });
      if (r && r->y > 120 && r->y + r->h <= float(height) - 4) return r;
      if (r && last && *last == r->y) return r;  // the panel's end
      last = r ? std::optional<float>(r->y) : std::nullopt;
      // The pointer over the side panel, then a wheel step.
      // No --sync: from the second step on the pointer is already there, and
      // xdotool would wait for a move that never comes.
      guitest::driver::run({"xdotool", "mousemove", std::to_string(x + width - 60), std::to_string(y + height / 2)});
      bool down = !r || r->y + r->h > float(height) - 4;
      guitest::driver::run({"xdotool", "click", down ? "5" : "4"});
      std::this_thread::sleep_for(250ms);
    }
    return find(name);
  }

  // openEditor selects the draft and clicks "Edit video".
  void openEditor(const std::string& id) {
    auto& a = *app;
    d.ui([&] {
      for (size_t i = 0; i < a.library.Clips.size(); ++i) {
        if (a.library.Clips[i].ID == id) a.selected = int(i);
      }
    });
    ASSERT_TRUE(d.until([&] { return ui::Find(*main, "Edit video").has_value(); }, 20s));
    std::this_thread::sleep_for(300ms);
    // A click can land while the layout still moves (import toasts, the
    // preview loading above the button): click until the editor opens.
    for (int i = 0; i < 8 && !d.ui([&] { return a.editor != nullptr; }); ++i) {
      if (auto r = find("Edit video")) d.click(*r);
      d.until([&] { return a.editor != nullptr; }, 5s);
    }
    ASSERT_TRUE(d.until([&] { return a.editor && a.clipPlayer.player && a.clipPlayer.probed; }, 30s))
        << "the editor did not open with its picture";
  }
};

// spread is how much the picture inside a rectangle of a screenshot varies:
// the largest channel difference from its first sample.
int spread(const std::vector<uint8_t>& px, int width, ui::Rect r) {
  int lo = 255, hi = 0;
  for (int j = 1; j < 6; ++j) {
    for (int i = 1; i < 6; ++i) {
      int x = int(r.x + r.w * float(i) / 6), y = int(r.y + r.h * float(j) / 6);
      const uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
      lo = std::min({lo, int(p[0]), int(p[1]), int(p[2])});
      hi = std::max({hi, int(p[0]), int(p[1]), int(p[2])});
    }
  }
  return hi - lo;
}

TEST(ColorTabOnDisplay, GradeOneClipAndPasteItOntoAnother) {
  testing_support::ScopedHome home;
  fs::path footage = home.Path() / "footage";
  auto first = testing_support::MakeClip(footage / "Harbour.mp4", {.width = 1920, .height = 1080, .duration = 3});
  auto second = testing_support::MakeClip(footage / "Meadow.mp4", {.width = 1920, .height = 1080, .duration = 3,
                                                                    .source = "smptehdbars"});
  colorRun r;
  bool finished = false;
  r.body = [&] {
    auto& a = *r.app;
    auto& d = r.d;
    d.ui([&] { r.main->Drop({first.string(), second.string()}); });
    ASSERT_TRUE(d.until([&] { return a.library.Clips.size() == 2 && a.imports.empty(); }, 180s));
    std::string firstID = d.ui([&] { return a.library.BySource(first.string())->ID; });
    std::string secondID = d.ui([&] { return a.library.BySource(second.string())->ID; });

    // The first clip's Color tab: eight swatch pictures.
    r.openEditor(firstID);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(d.until([&] { return a.editor->swatches.size() == 8 && !a.editor->swatchLoading; }, 90s))
        << "the swatches did not arrive: " << d.ui([&] { return a.editor->swatchErr; });
    std::this_thread::sleep_for(300ms);
    auto vivid = r.find("Look: Vivid");
    ASSERT_TRUE(vivid);
    d.click(*vivid);
    ASSERT_TRUE(d.until([&] { return a.library.ByID(firstID)->Edit.Look == "vivid"; }, 10s));
    EXPECT_DOUBLE_EQ(d.ui([&] { return a.library.ByID(firstID)->Edit.Strength; }), 0.7);
    std::this_thread::sleep_for(700ms);  // the tiles' colours settle
    d.ui([&] {
      r.main->Frame();
      int w = 0, h = 0;
      auto px = r.main->Screenshot(w, h);
      testing_support::SaveScreenshot("color-looks.png", px, w, h);
      for (const auto& look : media::Looks) {
        auto tile = ui::Find(*r.main, "Look: " + std::string(look.Label));
        ASSERT_TRUE(tile) << look.Label;
        // The preview box inside the tile's padding shows a picture, not a
        // black box with a spinner.
        float boxW = tile->w - 11;
        ui::Rect box{tile->x + 5.5f, tile->y + 5.5f, boxW, boxW * 9 / 16};
        EXPECT_GT(spread(px, w, box), 60) << look.Label;
      }
      EXPECT_TRUE(ui::Find(*r.main, "Strength"));
    });

    // A dragged Shadows puck.
    auto wheel = r.reveal("Shadows color wheel");
    ASSERT_TRUE(wheel);
    ImVec2 c = wheel->Center();
    r.drag(c, ImVec2(c.x - wheel->w * 0.3f, c.y - wheel->h * 0.25f));
    ASSERT_TRUE(d.until([&] { return !a.library.ByID(firstID)->Edit.Lift.IsZero(); }, 10s))
        << "the Shadows wheel did not move";
    // An added curve point.
    auto plot = r.reveal("All curve");
    ASSERT_TRUE(plot);
    d.click({plot->x + 10 + (plot->w - 20) * 0.3f - 1, plot->y + 10 + (plot->h - 20) * 0.55f - 1, 2, 2});
    ASSERT_TRUE(d.until([&] { return !a.library.ByID(firstID)->Edit.Curves[0].empty(); }, 10s))
        << "no curve point was added";
    std::this_thread::sleep_for(400ms);
    d.ui([&] {
      r.main->Frame();
      apptest::saveShot(*r.main, "color-wheels-curve.png");
    });
    media::Edit graded = d.ui([&] { return a.library.ByID(firstID)->Edit; });
    EXPECT_EQ(graded.Look, "vivid");

    // Copy grade, then Done.
    auto copy = r.reveal("Copy grade");
    ASSERT_TRUE(copy);
    d.click(*copy);
    ASSERT_TRUE(d.until([&] { return a.gradeClip.has_value(); }, 10s));
    EXPECT_TRUE(d.until([&] { return ui::Find(*r.main, "Copied: Vivid 70%, wheels, curves").has_value(); }, 10s));
    d.click(*r.find("Done"));
    ASSERT_TRUE(d.until([&] { return !a.editor; }, 10s));

    // The second clip, trimmed, takes the grade in its editor.
    d.ui([&] {
      auto& e = a.library.ByID(secondID)->Edit;
      e.In = 0.5;
      e.Out = 2.5;
    });
    d.ui([&] {
      a.selected = int(a.library.Clips[0].ID == secondID ? 0 : 1);
      a.openEditor(*a.library.ByID(secondID));
    });
    ASSERT_TRUE(d.until([&] { return a.editor && a.clipPlayer.player && a.clipPlayer.probed; }, 30s));
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(d.until([&] { return a.clipPlayer.player && a.clipPlayer.player->cur && !a.clipPlayer.playing(); }, 30s));
    std::this_thread::sleep_for(500ms);
    auto sample = [&] {
      return d.ui([&] {
        std::vector<int> out;
        if (!a.clipPlayer.player) return out;
        auto& cur = a.clipPlayer.player->cur;
        if (!cur) return out;
        for (int k = 1; k < 8; ++k) {
          const uint8_t* p = cur->At(cur->Width * k / 8, cur->Height / 3);
          out.insert(out.end(), {p[0], p[1], p[2]});
        }
        return out;
      });
    };
    auto before = sample();
    EXPECT_FALSE(r.find("Color changed"));
    auto paste = r.reveal("Paste grade");
    ASSERT_TRUE(paste);
    d.click(*paste);
    ASSERT_TRUE(d.until([&] { return a.library.ByID(secondID)->Edit.Look == "vivid"; }, 10s));
    EXPECT_TRUE(d.until([&] { return ui::Find(*r.main, "Color changed").has_value(); }, 10s));
    EXPECT_TRUE(d.until(
        [&] {
          if (!a.clipPlayer.player) return false;
          auto& cur = a.clipPlayer.player->cur;
          if (!cur || a.editor->still.busy) return false;
          int diff = 0;
          auto now = std::vector<int>();
          for (int k = 1; k < 8; ++k) {
            const uint8_t* p = cur->At(cur->Width * k / 8, cur->Height / 3);
            now.insert(now.end(), {p[0], p[1], p[2]});
          }
          for (size_t i = 0; i < now.size() && i < before.size(); ++i) diff += std::abs(now[i] - before[i]);
          return diff > 60;
        },
        30s))
        << "the paste did not change the paused picture";
    std::this_thread::sleep_for(300ms);
    d.ui([&] {
      r.main->Frame();
      apptest::saveShot(*r.main, "color-pasted.png");
    });
    d.click(*r.find("Done"));
    ASSERT_TRUE(d.until([&] { return !a.editor; }, 10s));

    // drafts.json holds the grade with the second clip's own trim.
    auto text = testing_support::ReadFile(*library::ConfigFile("drafts.json"));
    auto doc = base::json::parse(text);
    bool found = false;
    for (const auto& clip : doc["clips"]) {
      if (clip["id"] != secondID) continue;
      found = true;
      media::Edit saved;
      media::from_json(clip["edit"], saved);
      EXPECT_EQ(saved.Look, "vivid");
      EXPECT_DOUBLE_EQ(saved.Strength, 0.7);
      EXPECT_EQ(saved.Lift, graded.Lift);
      EXPECT_EQ(saved.Curves, graded.Curves);
      EXPECT_DOUBLE_EQ(saved.In, 0.5);
      EXPECT_DOUBLE_EQ(saved.Out, 2.5);
    }
    EXPECT_TRUE(found);
    finished = true;
  };
  EXPECT_EQ(r.start(), 0);
  EXPECT_TRUE(finished);
}

}  // namespace
