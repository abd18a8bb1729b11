// The main window shell in a real window under Xvfb: writes PNGs of the
// welcome screen and of the signed-in layout into the build folder.
#include <gtest/gtest.h>
#include "support/screenshot.hpp"

#include "app/app.hpp"
#include "support/testing.hpp"

namespace {

void save(const std::string& name, const std::vector<uint8_t>& pixels, int w, int h) {
  testing_support::SaveScreenshot(name, pixels, w, h);
}

TEST(ShellWindow, WelcomeScreenAndSidebarLayout) {
  testing_support::ScopedHome home;
  ui::Application application;
  fernquill::app a;
  int width = 0, height = 0;
  std::vector<uint8_t> welcome, signedIn;
  application.OnReady([&] {
    ASSERT_TRUE(a.newShell());
    a.window = a.shell->window();
    a.syncShell();
    // The pictures are taken in a posted function, so the shell and its window are set up before
    // the first frame is asked for.
    application.Post([&] {
      auto w = a.shell->window();
      // Several frames run before the picture, so that it does not depend on what the first one
      // alone manages to draw.
      for (int i = 0; i < 3; ++i) w->Frame();
      welcome = w->Screenshot(width, height);
      a.signIn.session = std::make_shared<portal::Session>();
      a.signIn.authed = true;
      a.syncShell();
      // A raw network error, so the second picture also shows a toast.
      a.notify("error", R"(could not list clips: Get "https://portal.example/x": dial tcp: i/o timeout)");
      for (int i = 0; i < 3; ++i) w->Frame();
      signedIn = w->Screenshot(width, height);
      application.Quit();
    });
  });
  auto st = application.Run();
  ASSERT_TRUE(st) << st.error().Text();
  // Both sizes start at 0, so this also fails if no screenshot was taken.
  ASSERT_EQ(width, 1240);
  ASSERT_EQ(height, 820);
  save("welcome.png", welcome, width, height);
  save("shell.png", signedIn, width, height);
  // Equal pictures would mean that signing in did not change the layout.
  EXPECT_NE(welcome, signedIn);
}

}  // namespace
