// The real program under Xvfb with 2560 × 1440 colour bars and a tilted
// horizon: the docked waveform shows the bars, the scopes window shows all
// four with the bars' points towards the vectorscope's targets, the Crop
// tab shows the whole frame with its box and a corner dragged inwards
// punches in, the Color tab then shows the cropped picture, and "Level the
// horizon" turns the tilted clip. Screenshots go to the build's
// "screenshots".
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/app.hpp"
#include "app/editor/scopes.hpp"
#include "app/gui_driver.hpp"
#include "app/shots.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string makeClip(const fs::path& path, const std::string& source) {
  fs::create_directories(path.parent_path());
  EXPECT_EQ(testing_support::RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", source, "-c:v",
                                      "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path.string()}),
            0);
  return path.string();
}

// litBands counts the runs of rows of a screenshot rectangle that hold a
// trace (at least minLit bright pixels in the row).
int litBands(const std::vector<uint8_t>& px, int width, ui::Rect r, int minLit) {
  int bands = 0;
  bool inBand = false;
  for (int y = int(r.y) + 2; y < int(r.y + r.h) - 2; ++y) {
    int lit = 0;
    for (int x = int(r.x) + 2; x < int(r.x + r.w) - 2; ++x) {
      const uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
      if (p[1] > 110) ++lit;
    }
    bool on = lit >= minLit;
    if (on && !inBand) ++bands;
    inBand = on;
  }
  return bands;
}

struct run {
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

  // edit selects the draft imported from a file of that name and opens
  // the editor on it (the inspector's "Edit video" is driven elsewhere).
  void edit(const std::string& file) {
    auto& a = *app;
    d.ui([&] {
      for (size_t i = 0; i < a.library.Clips.size(); ++i) {
        if (fs::path(a.library.Clips[i].Source()).filename() == file) a.selected = int(i);
      }
    });
    d.ui([&] {
      a.openEditor(a.library.Clips[size_t(a.selected)]);
      main->Invalidate();
    });
    ASSERT_TRUE(d.until([&] { return a.editor && a.clipPlayer.player && a.clipPlayer.probed; }, 60s))
        << "the editor did not open with its picture: editor " << d.ui([&] { return bool(a.editor); });
    ASSERT_EQ(fs::path(a.editedClip()->Source()).filename(), file);
  }

  std::optional<ui::Rect> find(std::string_view name) {
    return d.ui([&] { return ui::Find(*main, name); });
  }

  // drag presses at from, moves to to in steps and releases, through the
  // X server.
  void drag(ImVec2 from, ImVec2 to) {
    auto ids = guitest::driver::searchWindows("^Fernquill$");
    ASSERT_FALSE(ids.empty());
    auto [x, y] = guitest::driver::windowOrigin(ids.front());
    guitest::driver::run({"xdotool", "windowfocus", "--sync", ids.front()});
    ASSERT_TRUE(guitest::driver::run({"xdotool", "mousemove", "--sync", std::to_string(x + int(from.x)),
                                      std::to_string(y + int(from.y))}));
    std::this_thread::sleep_for(120ms);
    ASSERT_TRUE(guitest::driver::run({"xdotool", "mousedown", "1"}));
    std::this_thread::sleep_for(150ms);
    // Relative steps move the pointer through the X test extension, whose
    // motion the toolkit reads while the button is held.
    const int steps = 6;
    int dx = int(to.x - from.x) / steps, dy = int(to.y - from.y) / steps;
    for (int i = 0; i < steps; ++i) {
      ASSERT_TRUE(guitest::driver::run({"xdotool", "mousemove_relative", "--sync", "--", std::to_string(dx),
                                        std::to_string(dy)}));
      std::this_thread::sleep_for(120ms);
    }
    ASSERT_TRUE(guitest::driver::run({"xdotool", "mouseup", "1"}));
    std::this_thread::sleep_for(200ms);
  }

  void shot(const std::string& name) {
    d.ui([&] {
      main->Frame();
      apptest::saveShot(*main, name);
    });
  }
};

TEST(ScopesOnDisplay, BarsScopesCropAndHorizon) {
  testing_support::ScopedHome home;
  std::string bars = makeClip(home.Path() / "footage" / "Bars.mp4", "smptehdbars=s=2560x1440:r=25:d=2");
  std::string tilted = makeClip(
      home.Path() / "footage" / "Tilted.mp4",
      fmt::format("color=c=black:s=2560x1440:r=25:d=1.5,format=gray,"
                  "geq=lum='if(lt(Y,H/2+(X-W/2)*{:.6f}),200,60)',format=yuv420p",
                  std::tan(3 * std::numbers::pi / 180)));
  run r;
  bool finished = false;
  r.body = [&] {
    auto& a = *r.app;
    auto& d = r.d;
    d.ui([&] {
      a.sections["scopes"] = true;
      r.main->Drop({bars, tilted});
    });
    ASSERT_TRUE(d.until([&] { return a.library.Clips.size() == 2 && a.imports.empty(); }, 180s));
    r.edit("Bars.mp4");
    // The import's toasts cover the panel's top right until they go.
    ASSERT_TRUE(d.until([&] { return ui::LiveToasts(*r.main) == 0 && a.toasts.empty(); }, 60s));

    // The docked Waveform shows the bars: traces at several levels across
    // the box.
    ASSERT_TRUE(d.until([&] {
      return a.editor && a.editor->scope.bitmap && a.clipPlayer.player && a.clipPlayer.player->cur &&
             a.editor->scope.frame == a.clipPlayer.player->cur && !a.editor->still.busy;
    }, 60s)) << "the docked scope did not follow the preview";
    std::this_thread::sleep_for(500ms);
    auto box = r.find("Waveform scope");
    ASSERT_TRUE(box);
    auto [px, width] = d.ui([&] {
      r.main->Frame();
      int w = 0, h = 0;
      auto pixels = r.main->Screenshot(w, h);
      testing_support::SaveScreenshot("scopes-docked.png", pixels, w, h);
      return std::make_pair(pixels, w);
    });
    EXPECT_GE(litBands(px, width, *box, 8), 4) << "the waveform shows no bars";

    // The scopes window with all four.
    auto open = r.find("Open scopes in a window");
    ASSERT_TRUE(open);
    d.click(*open);
    if (!d.until([&] { return a.scopes != nullptr; }, 20s)) r.shot("scopes-not-opened.png");
    ASSERT_TRUE(d.ui([&] { return a.scopes != nullptr; })) << "the button did not open the scopes window";
    ASSERT_TRUE(d.until([&] {
      if (!a.scopes) return false;
      for (auto& v : a.scopes->views) {
        if (!v.bitmap || !v.frame) return false;
      }
      return true;
    }, 30s)) << "the scopes window did not draw its four scopes: " << d.ui([&] {
      std::string out;
      for (auto& v : a.scopes->views) out += fmt::format("[{} {}] ", bool(v.bitmap), bool(v.frame));
      return out + fmt::format("frame {} windows {}", bool(a.scopeFrame()), d.application->Windows().size());
    });
    std::this_thread::sleep_for(500ms);
    d.ui([&] {
      for (auto& win : d.application->Windows()) {
        if (win == r.main || win->Closed()) continue;
        EXPECT_EQ(win->Title(), "Scopes \u00b7 Fernquill");
        win->Frame();
        for (const char* name : {"Waveform scope", "Parade scope", "Vector scope", "Histogram scope"}) {
          EXPECT_TRUE(ui::Find(*win, name)) << name;
        }
        apptest::saveShot(*win, "scopes-window.png");
      }
      EXPECT_TRUE(ui::Find(*r.main, "Dock scopes"));
      // The bars' points lie in the directions of the six targets.
      media::Image vec = fernquill::drawVector(*a.scopes->views[2].frame);
      static const int targets[6][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}};
      for (const auto& t : targets) {
        double y = 0.2126 * t[0] + 0.7152 * t[1] + 0.0722 * t[2];
        auto [tx, ty] = fernquill::vectorPoint((t[2] - y) / 1.8556, (t[0] - y) / 1.5748, 192);
        double want = std::atan2(96 - ty, tx - 96);
        bool near = false;
        for (int cy = 0; cy < 192 && !near; ++cy) {
          for (int cx = 0; cx < 192 && !near; ++cx) {
            const uint8_t* p = vec.At(cx, cy);
            if (!(p[0] || p[1] || p[2])) continue;
            double dx = cx + 0.5 - 96, dy = 96 - cy - 0.5;
            double diff = std::remainder(std::atan2(dy, dx) - want, 2 * std::numbers::pi);
            near = std::hypot(dx, dy) > 0.6 * 95 && std::abs(diff) < 0.06;
          }
        }
        EXPECT_TRUE(near) << "no bar towards the target " << t[0] << t[1] << t[2];
      }
      a.closeScopes();
    });
    EXPECT_TRUE(d.until([&] { return !a.scopes; }, 10s));

    // The Crop tab: the whole frame with the box; a corner dragged inwards
    // punches in.
    auto crop = r.find("Crop");
    ASSERT_TRUE(crop);
    d.click(*crop);
    ASSERT_TRUE(d.until([&] {
      return ui::Find(*r.main, "crop-grip--1--1").has_value() && a.editor->previewApplied.starts_with("whole|");
    }, 30s)) << "no crop box";
    std::this_thread::sleep_for(800ms);
    r.shot("crop-whole.png");
    auto grip = r.find("crop-grip--1--1");
    ASSERT_TRUE(grip);
    r.drag(grip->Center(), ImVec2(grip->Center().x + 140, grip->Center().y + 80));
    EXPECT_TRUE(d.until([&] { return a.library.Clips.size() == 2 && a.editedClip()->Edit.Zoom > 1.001; }, 10s))
        << "the drag did not punch in";
    double zoom = d.ui([&] { return a.editedClip()->Edit.Zoom; });
    EXPECT_TRUE(r.find(fmt::format("{:.2f}\u00d7", zoom))) << "the readout does not show " << zoom;
    r.shot("crop-punched.png");

    // The Color tab shows the cropped picture.
    auto color = r.find("Color");
    ASSERT_TRUE(color);
    d.click(*color);
    ASSERT_TRUE(d.until([&] {
      return a.editor->tab == 0 && !a.editor->previewApplied.empty() &&
             !a.editor->previewApplied.starts_with("whole|") && !a.editor->still.busy && a.clipPlayer.player &&
             a.clipPlayer.player->cur;
    }, 30s)) << "the Color tab did not show the cropped picture";
    std::this_thread::sleep_for(1s);
    r.shot("crop-color.png");
    d.ui([&] { a.closeEditor(); });

    // "Level the horizon" on the tilted clip turns it and says so.
    r.edit("Tilted.mp4");
    crop = r.find("Crop");
    ASSERT_TRUE(crop);
    d.click(*crop);
    ASSERT_TRUE(d.until([&] { return ui::Find(*r.main, "Level the horizon").has_value(); }, 20s));
    d.click(*r.find("Level the horizon"));
    ASSERT_TRUE(d.until([&] { return a.editor && !a.editor->horizon.note.empty(); }, 120s))
        << "the horizon search did not finish";
    std::string note = d.ui([&] { return a.editor->horizon.note; });
    double rotate = d.ui([&] { return a.editedClip()->Edit.Rotate; });
    EXPECT_NEAR(rotate, -3, 0.25) << note;
    EXPECT_EQ(note, fmt::format("Turned {:+.1f}\u00b0 to level the horizon.", rotate));
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(r.find(note));
    r.shot("horizon-levelled.png");
    finished = true;
  };
  ASSERT_EQ(r.start(), 0);
  EXPECT_TRUE(finished);
}

}  // namespace
