// The real program's start-up on a display (Xvfb): the main window opens over
// the saved drafts, a close with work in progress brings up the quit dialog,
// and "Quit" ends the program. Screenshots go to the build's "screenshots".
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/fixture.hpp"
#include "app/shots.hpp"
#include "ui/app.hpp"

namespace {

using apptest::saveShot;
using testing_support::WriteFile;

TEST(StartupOnDisplay, OpensTheMainWindowAndAsksBeforeQuitting) {
  testing_support::ScopedHome home;
  WriteFile(*library::ConfigFile("drafts.json"), R"({"clips":[{"path":"/gone/old.mp4","title":"Old"}]})");
  bool quitShown = false;
  fernquill::startOptions opts;
  opts.afterReady = [&](fernquill::app& a, ui::Application& application) {
    auto w = application.Windows().at(0);
    EXPECT_EQ(w->Title(), "Fernquill");
    application.Post([&, w] {
      for (int i = 0; i < 3; ++i) w->Frame();
      saveShot(*w, "startup.png");
      a.uploads["/w/a"] = std::make_shared<fernquill::uploadJob>();
      w->RequestClose();
      EXPECT_FALSE(w->Closed());
      EXPECT_TRUE(a.confirmQuit);
      // Past the dialog's fade-in.
      (void)application.AfterFunc(std::chrono::milliseconds(400), [&, w] {
        for (int i = 0; i < 3; ++i) w->Frame();
        saveShot(*w, "quit-dialog.png");
        quitShown = true;
        a.quitConfirmed = true;  // the dialog's "Quit"
        w->RequestClose();
      });
    });
  };
  EXPECT_EQ(fernquill::run({}, opts), 0);
  EXPECT_TRUE(quitShown);
}

}  // namespace
