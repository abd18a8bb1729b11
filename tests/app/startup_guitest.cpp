// The real program's start-up on a display (Xvfb): the main window opens over
// the saved drafts, a close with work in progress brings up the quit dialog,
// and "Quit" ends the program. Screenshots go to the build's "screenshots".
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include "app/app.hpp"
#include "fixture.hpp"
#include "ui/app.hpp"

namespace {

using testing_support::WriteFile;

void saveShot(ui::Window& w, const std::string& name) {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels = w.Screenshot(width, height);
  ASSERT_GT(width, 0);
  auto out = testing_support::BinaryDir() / "screenshots" / name;
  fs::create_directories(out.parent_path());
  EXPECT_TRUE(stbi_write_png(out.c_str(), width, height, 4, pixels.data(), width * 4));
}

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
