// The sign-in window as a user sees it: a real window on the (virtual)
// display, closed with the keyboard.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/browser.hpp"
#include "support/site.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(BrowserWindowOnScreen, ShowsThePageAndNoticesTheUserClosingIt) {
  testing_support::ScopedHome home;
  testing_support::Site site(true);
  platform::BrowserOptions opts;
  opts.url = site.URL("/");
  opts.caFile = site.CertFile();
  auto launched = platform::BrowserWindow::Launch(base::Context(), opts);
  ASSERT_TRUE(launched) << launched.error().Text();
  auto window = *launched;
  ASSERT_TRUE(testing_support::WaitFor([&] { return !window->IsLoading(); }));
  auto title = window->Eval(base::Context(), "document.title");
  ASSERT_TRUE(title) << title.error().Text();
  EXPECT_EQ(*title, "Portal page");

  // A picture of the screen for people to look at.
  if (const char* shot = ::getenv("FQ_SCREENSHOT_DIR")) {
    std::string display = ::getenv("DISPLAY") ? ::getenv("DISPLAY") : ":0";
    testing_support::RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1600x1000", "-i",
                              display, "-frames:v", "1", (fs::path(shot) / "signin-window.png").string()});
  }

  // The user closes the window (Ctrl+W): the page and then the browser end.
  std::string windows;
  ASSERT_TRUE(testing_support::WaitFor([&] {
    windows.clear();
    return testing_support::RunTool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(window->Pid())},
                                    &windows) == 0 &&
           !windows.empty();
  }));
  std::string id = windows.substr(0, windows.find('\n'));
  ASSERT_EQ(testing_support::RunTool({"xdotool", "windowfocus", "--sync", id, "key", "ctrl+w"}), 0);
  EXPECT_TRUE(testing_support::WaitFor([&] { return window->IsDestroyed(); }));
  std::string profile = window->ProfileDir();
  window->Destroy();
  EXPECT_FALSE(fs::exists(profile));
}

}  // namespace
