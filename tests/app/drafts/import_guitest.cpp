// The real program under Xvfb: a clip dropped on the signed-in main window
// becomes a checked draft with its thumbnail and its stills on disk. The
// Drafts page is saved as a screenshot in the build's "screenshots".
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/fixture.hpp"
#include "app/shots.hpp"
#include "support/clips.hpp"
#include "ui/app.hpp"
#include "ui/widgets.hpp"

namespace {

using namespace std::chrono_literals;
using apptest::saveShot;

TEST(ImportOnDisplay, ADroppedClipBecomesACheckedDraftWithItsThumbnail) {
  testing_support::ScopedHome home;
  auto clip = testing_support::MakeClip(home.Path() / "footage" / "Harbour at dawn.mp4", {.duration = 3}).string();
  bool finished = false;
  // The poll re-arms itself: it lives here, beside the test, and holds
  // neither itself nor the window, which goes with the program.
  std::function<void()> poll;
  std::weak_ptr<ui::Window> window;
  fernquill::startOptions opts;
  opts.afterReady = [&](fernquill::app& a, ui::Application& application) {
    auto w = application.Windows().at(0);
    window = w;
    // Signed in, as the sign-in hand-off leaves it.
    a.signIn.session = std::make_shared<portal::Session>();
    a.signIn.authed = true;
    a.syncShell();
    w->Drop({clip});
    // The Drafts page shows the queued import as a row at once.
    EXPECT_EQ(a.page, "Library");
    EXPECT_EQ(a.imports.size(), 1u);
    for (int i = 0; i < 2; ++i) w->Frame();
    if (!a.imports.empty()) {
      EXPECT_TRUE(ui::Find(*w, "import:" + a.imports[0]->id));
    }
    saveShot(*w, "import-running.png");
    auto deadline = std::chrono::steady_clock::now() + 60s;
    poll = [&, deadline] {
      bool done = a.library.Clips.size() == 1 && a.imports.empty() && a.localThumbs.contains(a.library.Clips[0].Path);
      if (!done && std::chrono::steady_clock::now() < deadline) {
        (void)application.AfterFunc(50ms, poll);
        return;
      }
      // Past the thumbnail's fade-in.
      (void)application.AfterFunc(300ms, [&, w = window.lock()] {
        for (int i = 0; i < 3; ++i) w->Frame();
        saveShot(*w, "import-dropped.png");
        finished = true;
        w->Close();
      });
    };
    (void)application.AfterFunc(50ms, poll);
  };
  ASSERT_EQ(fernquill::run({}, opts), 0);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(window.expired()) << "the window outlives the program";

  auto saved = library::Load(*library::ConfigFile("drafts.json"));
  ASSERT_FALSE(saved.error);
  ASSERT_EQ(saved.library.Clips.size(), 1u);
  const library::Clip& d = saved.library.Clips[0];
  EXPECT_EQ(d.Title, "Harbour at dawn");
  EXPECT_EQ(d.SourcePath, clip);
  EXPECT_FALSE(d.Unchecked);
  EXPECT_TRUE(d.Analysis);
  EXPECT_EQ(fernquill::clipFiles(d, "strip", "strip-*.jpg").size(), 12u);
  EXPECT_EQ(fernquill::clipFiles(d, "frames", "frame*.jpg").size(), 3u);
  EXPECT_TRUE(fs::exists(*fernquill::localThumbFile(d.Path)));
}

}  // namespace
