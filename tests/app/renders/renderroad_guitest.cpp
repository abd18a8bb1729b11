// The real program under Xvfb renders two dropped 1920×1080 clips from the
// editor's Output tab, a trimmed one and a stabilised one whose stabilised
// preview plays first: the Renders page shows one rendering and one
// waiting, then both rendered; the files have the planned size; "Show
// draft" selects the draft. Screenshots go to the build's "screenshots".
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/app.hpp"
#include "base/process.hpp"
#include "media/probe.hpp"
#include "media/render.hpp"
#include "app/gui_driver.hpp"
#include "app/shots.hpp"
#include "support/clips.hpp"
#include "ui/app.hpp"
#include "ui/widgets.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using script = guitest::windowDriver;

// gate holds the first render once it has reported some progress, until
// the test opens it, so that the second render is queued behind a running
// one however fast this machine renders.
struct gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  bool holding = false;
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

TEST(RenderRoad, TwoDraftsRenderFromTheEditorOneAtATimeAndShowDraftFindsThem) {
  testing_support::ScopedHome home;
  auto harbour = testing_support::MakeClip(home.Path() / "footage" / "Harbour.mp4",
                                           {.width = 1920, .height = 1080, .duration = 8,
                                            .extraArgs = {"-preset", "ultrafast"}})
                     .string();
  auto forest = testing_support::MakeClip(home.Path() / "footage" / "Forest.mp4",
                                          {.width = 1920, .height = 1080, .duration = 3,
                                           .extraArgs = {"-preset", "ultrafast"}})
                    .string();
  gate hold;
  fernquill::renderOperation savedRender = fernquill::renderVideo;
  fernquill::renderVideo = [&hold](const base::Context& ctx, const std::string& source, const std::string& luts,
                                   const std::string& dest, const media::Progress& progress,
                                   const media::Details& details, const media::Edit& edit,
                                   const media::Output& plan) {
    media::Progress held = [&hold, &ctx, progress](double x) {
      progress(x);
      if (x < 0.03) return;
      std::unique_lock lock(hold.mu);
      if (hold.open) return;
      hold.holding = true;
      auto wake = ctx.OnDone([&hold] {
        std::lock_guard lock(hold.mu);
        hold.cv.notify_all();
      });
      hold.cv.wait(lock, [&] { return hold.open || ctx.Done(); });
    };
    return media::Render(ctx, source, luts, dest, held, details, edit, plan);
  };

  script s;
  std::map<std::string, media::Output> plans;
  std::map<std::string, std::string> files;
  auto ready = [&](fernquill::app&) { s.main->Drop({harbour, forest}); };
  ASSERT_EQ(s.runProgram(nullptr, ready, [&](fernquill::app& a) {
    // However the steps end, a held render is let go before the window closes.
    struct letGo {
      gate& g;
      ~letGo() { g.release(); }
    } letGoAtEnd{hold};
    ASSERT_TRUE(s.until([&] { return a.library.Clips.size() == 2 && a.imports.empty(); }, 180s))
        << "the clips were not imported";
    std::string first = s.ui([&] { return a.library.BySource(harbour)->ID; });
    std::string second = s.ui([&] { return a.library.BySource(forest)->ID; });
    auto select = [&](const std::string& id) {
      s.ui([&] {
        for (size_t i = 0; i < a.library.Clips.size(); ++i) {
          if (a.library.Clips[i].ID == id) a.selected = int(i);
        }
      });
    };
    // playsFrom proves that the preview plays the file: the shared player
    // is on it and, once Play is pressed, its clock runs and it shows new
    // frames from it.
    auto playsFrom = [&](const std::string& file, const char* what) {
      ASSERT_TRUE(s.until([&] {
        s.main->Frame();
        return a.clipPlayer.path == file && a.clipPlayer.probed && a.clipPlayer.player;
      }, 60s)) << "the preview is not on " << what;
      if (s.ui([&] { return a.clipPlayer.paused; })) {
        ASSERT_TRUE(s.clickUntil("Play", [&] { return !a.clipPlayer.paused; })) << what;
      }
      std::shared_ptr<fernquill::framePlayer> seen;
      uint64_t firstShown = 0;
      int64_t firstPos = 0;
      ASSERT_TRUE(s.until([&] {
        s.main->Frame();
        auto& pv = a.clipPlayer;
        if (pv.path != file || !pv.player || !pv.player->Playing()) return false;
        if (pv.player != seen) {
          seen = pv.player;
          firstShown = seen->shownFrames;
          firstPos = seen->pos;
          return false;
        }
        return seen->shownFrames >= firstShown + 5 && seen->pos > firstPos;
      }, 60s)) << "no frames advance from " << what;
    };
    // openEditor opens the draft's editor from its inspector, on the
    // Output tab, and waits for its preview.
    auto openEditor = [&](const std::string& id) {
      select(id);
      ASSERT_TRUE(s.until([&] { return !a.checking(id); }, 120s)) << "the picture check did not end";
      ASSERT_TRUE(s.clickUntil("Edit video", [&] { return a.editor && a.editor->clipID == id; }));
      ASSERT_TRUE(s.until([&] { return a.clipPlayer.player != nullptr; }, 60s));
      ASSERT_TRUE(s.clickUntil("Output", [&] { return a.editor->tab == 2; }));
    };

    // The long clip trimmed in its editor and rendered from the Output tab.
    openEditor(first);
    s.ui([&] {
      auto& d = *a.library.ByID(first);
      d.Edit.In = 1;
      d.Edit.Out = 6.5;
      a.editChanged();
    });
    ASSERT_TRUE(s.clickUntil("Render the upload file", [&] { return a.renders.contains(first); }));
    ASSERT_TRUE(s.until([&] { return a.renders.contains(first) && a.renders.at(first)->progress > 0; }, 120s));
    ASSERT_TRUE(s.until([&] {
      s.main->Frame();
      return ui::Find(*s.main, fmt::format("Rendering \u00b7 {}%", fernquill::wholePercent(a.renders.at(first)->progress)))
          .has_value();
    }, 10s));
    s.shot("output-tab-rendering.png");
    ASSERT_TRUE(s.clickUntil("Done", [&] { return a.editor == nullptr; }));

    // The short clip stabilised: the badge counts while the proxy is made,
    // then the preview plays the stabilised proxy.
    openEditor(second);
    ASSERT_TRUE(s.clickUntil("Smooth camera shake", [&] { return a.library.ByID(second)->Edit.Stabilize == 0.5; }));
    ASSERT_TRUE(s.until([&] {
      s.main->Frame();
      return !a.editor->stab.ready.empty() || (!a.editor->stab.want.empty() && a.editor->stab.progress >= 0.05);
    }, 120s));
    s.shot("output-tab-stabilizing.png");
    ASSERT_TRUE(s.until([&] {
      s.main->Frame();
      return !a.editor->stab.ready.empty() && a.editor->stab.want.empty();
    }, 240s)) << "the stabilised preview was not made";
    s.ui([&] { EXPECT_EQ(a.editor->stab.err, ""); });
    std::string stabilized = s.ui([&] { return a.editor->stab.ready; });
    ASSERT_TRUE(fernquill::isStabProxy(stabilized));
    playsFrom(stabilized, "the stabilised proxy");
    s.shot("output-tab-stabilized.png");

    // Its render waits behind the first one.
    ASSERT_TRUE(s.clickUntil("Render the upload file", [&] { return a.renders.contains(second); }));
    ASSERT_TRUE(s.until([&] {
      s.main->Frame();
      return ui::Find(*s.main, "Waiting for 1 other render").has_value();
    }, 10s));
    ASSERT_TRUE(s.clickUntil("Renders", [&] { return a.page == "Renders"; }));
    s.ui([&] {
      for (int i = 0; i < 2; ++i) s.main->Frame();
      EXPECT_EQ(a.rendersSubtitle(), "1 rendering \u00b7 1 waiting");
      EXPECT_TRUE(ui::Find(*s.main, "Cancel the render of Forest.mp4"));
    });
    s.shot("renders-road-running.png");
    hold.release();

    ASSERT_TRUE(s.until([&] { return a.renders.empty(); }, 300s)) << "the renders did not end";
    s.ui([&] {
      for (const auto& id : {first, second}) {
        auto& d = *a.library.ByID(id);
        auto [file, ready] = a.uploadFile(d);
        EXPECT_TRUE(ready) << id;
        files[id] = file;
        plans[id] = a.uploadPlan(d).plan;
        for (const auto& job : a.renderList) {
          if (job->clipID == id) {
            EXPECT_EQ(a.renderStatus(*job), "Rendered");
          }
        }
      }
    });
    s.shot("renders-road-done.png");

    // Show draft of the draft being edited: back in its editor, whose
    // Output tab says it is rendered and plays the render on request.
    ASSERT_TRUE(s.clickUntil("Show the draft of Forest.mp4", [&] { return a.page == "Library"; }));
    s.ui([&] { EXPECT_TRUE(a.editor && a.editor->clipID == second); });
    ASSERT_TRUE(s.until([&] {
      s.main->Frame();
      return ui::Find(*s.main, "Rendered.").has_value() && ui::Find(*s.main, "Play the render").has_value();
    }, 10s));
    ASSERT_TRUE(s.clickUntil("Play the render", [&] { return a.editor->playRender; }));
    playsFrom(files[second], "the render");
    s.ui([&] {
      s.main->Frame();
      EXPECT_FALSE(ui::Find(*s.main, "Play the render"));
    });
    s.shot("output-tab-play-render.png");
    ASSERT_TRUE(s.clickUntil("Renders", [&] { return a.page == "Renders"; }));

    // Show draft: the Drafts page with that draft selected; the editor
    // open on the other draft closes.
    ASSERT_TRUE(s.clickUntil("Show the draft of Harbour.mp4", [&] { return a.page == "Library"; }));
    s.ui([&] {
      EXPECT_EQ(a.library.Clips[size_t(a.selected)].ID, first);
      EXPECT_EQ(a.editor, nullptr);
      EXPECT_EQ(a.library.ByID(second)->Edit.Stabilize, 0.5) << "the edit was kept";
    });
    s.shot("renders-road-show-draft.png");
  }), 0);
  fernquill::renderVideo = savedRender;

  ASSERT_EQ(files.size(), 2u);
  for (const auto& [id, file] : files) {
    auto details = media::ProbeDetails(base::Context(), file);
    ASSERT_TRUE(details) << details.error().Text();
    EXPECT_EQ(details->Width, plans[id].Size.W) << file;
    EXPECT_EQ(details->Height, plans[id].Size.H) << file;
    EXPECT_NEAR(details->Duration, plans[id].Duration(), 0.1) << file;
  }
}

}  // namespace
