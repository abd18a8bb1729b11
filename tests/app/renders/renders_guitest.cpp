// The Renders page in a real window under Xvfb: one render running, one
// waiting for an upload, one failed and one done; writes renders.png into
// the build folder's screenshots.
#include <gtest/gtest.h>

#include <functional>

#include "app/app.hpp"
#include "base/task.hpp"
#include "library/folders.hpp"
#include "app/shots.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;

// Writes placeholder source and working-copy files under HOME, so a ScopedHome must be in place
// before the call. The 14 s clip trimmed to start at 2 leaves 12 s, which matches the "of 12.0 s"
// in the failure text below, and the trim is what makes the draft need a render.
library::Clip draft(const std::string& id, const std::string& title, const std::string& file) {
  media::Details m;
  m.Width = 3840;
  m.Height = 2160;
  m.FPS = 25;
  m.FrameRate = "25/1";
  m.Duration = 14;
  auto home = fs::path(std::getenv("HOME"));
  auto source = home / "footage" / file;
  auto master = *library::WorkDir(id) / "master.mp4";
  testing_support::WriteFile(source, "source video");
  testing_support::WriteFile(master, "working copy");
  library::Clip c = library::NewClip(id, source.string(), master.string(), "fp-" + id, false, m, base::Time::Now());
  c.Title = title;
  c.Edit.In = 2;
  c.Edit.Exposure = 0.2;
  return c;
}

TEST(RendersWindow, RunningWaitingFailedAndDone) {
  testing_support::ScopedHome home;
  auto saved = fernquill::renderVideo;
  // d1 runs until cancelled at 40 %; d3 fails; d4 is done at once.
  fernquill::renderVideo = [](const base::Context& ctx, const std::string&, const std::string&,
                              const std::string& dest, const media::Progress& progress, const media::Details&,
                              const media::Edit&, const media::Output&) -> base::Status {
    // The render file lies directly in the draft's work folder, so the parent folder's name is the
    // draft id.
    std::string id = fs::path(dest).parent_path().filename().string();
    if (id == "d3") return base::Fail(base::Error("the render is incomplete (11.2 of 12.0 s)"));
    if (id == "d4") {
      testing_support::WriteFile(dest, "rendered");
      return {};
    }
    // Blocking here keeps d1 in the only running slot, so d2 stays waiting until the test cancels
    // both.
    progress(0.4);
    ctx.Wait();
    return base::Fail(*ctx.Err());
  };

  ui::Application application;
  fernquill::app a;
  a.library.Clips = {draft("d1", "Sunset over the harbour", "harbour-sunset.mp4"),
                     draft("d2", "", "IMG_0042.mov"),
                     draft("d3", "Snow falling in a forest", "forest-snow.mp4"),
                     draft("d4", "Waves on the rocks", "waves.mp4")};
  bool shown = false;
  // Declared outside the callbacks because the function schedules itself again by reference and
  // has to outlive OnReady.
  std::function<void()> waitThenShoot;
  application.OnReady([&] {
    ASSERT_TRUE(a.newShell());
    a.window = a.shell->window();
    a.signIn.session = std::make_shared<portal::Session>();  // signed in
    a.signIn.authed = true;
    a.syncShell();
    a.page = "Renders";
    // The finished entries first, then one running and one waiting.
    a.startRender(a.library.Clips[3]);
    a.startRender(a.library.Clips[2]);
    waitThenShoot = [&] {
      // Finished jobs leave renders but stay in renderList, so empty with two entries means d4 and
      // d3 have both ended. Adding d1 and d2 makes the list four long, so this branch runs once.
      if (a.renders.empty() && a.renderList.size() == 2) {
        a.startRender(a.library.Clips[0]);
        a.startRender(a.library.Clips[1], [](const std::string&, const base::Status&) {});
      }
      auto job = a.renders.find("d1");
      // Progress above zero means d1's 40 % report has arrived; a picture taken earlier could show
      // it without progress.
      bool ready = job != a.renders.end() && job->second->progress > 0 && a.renderList.size() == 4;
      if (!ready) {
        // Look again shortly, once the renders have reported.
        application.AfterFunc(std::chrono::milliseconds(20), waitThenShoot);
        return;
      }
      auto w = a.shell->window();
      for (int i = 0; i < 6; ++i) w->Frame();
      apptest::saveShot(*w, "renders.png");
      shown = ui::Find(*w, "Cancel the render of harbour-sunset.mp4").has_value() &&
              ui::Find(*w, "Try the render of forest-snow.mp4 again").has_value() &&
              ui::Find(*w, "Show the draft of waves.mp4").has_value();
      // A cancelled running job keeps its entry until its task reports, so d2 is still queued for
      // the lookup below. Cancelling d2 in the same callback stops it from starting and blocking
      // in turn.
      a.cancelRender(job->second);
      a.cancelRender(a.renders.at("d2"));
      application.Quit();
    };
    application.Post(waitThenShoot);
  });
  auto st = application.Run();
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_TRUE(shown);
  // Render tasks and draft writes must finish while the app, the temporary home and the fake
  // operation still exist.
  base::WaitForTasks(std::chrono::seconds(30));
  a.draftWrites.Wait();
  fernquill::renderVideo = saved;
}

}  // namespace
