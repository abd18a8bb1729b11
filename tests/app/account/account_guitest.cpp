// The Account page in a real window under Xvfb, signed in to the stand-in:
// as demo (tiles, twelve bars, the donut, the higher limits) and as curator
// (tiles without a chart, the legacy checkbox, the weekly meter warning).
// Writes account-page-demo.png and account-page-curator.png.
#include <gtest/gtest.h>

#include <chrono>

#include "app/app.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "app/shots.hpp"
#include "app/signin_helpers.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;

// What one run found on the page, copied out while the window still exists. Everything starts
// false, so a run that never reaches its lookups leaves ready false.
struct shown {
  bool ready = false;
  bool chart = false, donut = false, legacyLine = false, checkbox = false;
  bool weekWarning = false;
};

// Runs the whole application once for the given user and returns after its loop has quit. The
// callbacks can therefore capture this function's locals by reference.
shown accountPage(const std::string& who, const std::string& shot) {
  testing_support::ScopedHome home;
  apptest::memoryKeeper keeper;
  testing_support::PortalStandin portal;
  auto session = std::make_shared<portal::Session>();
  session->account = portal.Client(who);
  auto snapshot = session->Read();
  EXPECT_TRUE(snapshot) << snapshot.error().Text();

  ui::Application application;
  fernquill::app a;
  shown out;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  std::function<void()> check;
  // Draws a frame, then queues itself again every 20 ms until the statistics and the upload count
  // are both in.
  check = [&] {
    auto w = a.shell->window();
    w->Frame();
    bool loaded = a.stats.loaded && !a.stats.loading && a.uploadCount && !a.countLoading;
    // Past the deadline this falls through with loaded false: the screenshot is still saved and
    // the loop still quits, and the caller sees ready false.
    if (!loaded && std::chrono::steady_clock::now() < deadline) {
      application.AfterFunc(20ms, check);
      return;
    }
    // Let the figures' fades and the meters settle.
    application.AfterFunc(700ms, [&, w, loaded] {
      // Find reads the last finished frame, so the page is drawn anew after the wait, before the
      // lookups.
      for (int i = 0; i < 3; ++i) w->Frame();
      out.ready = loaded;
      out.chart = ui::Find(*w, "Earnings per month, last 12 months").has_value();
      out.donut = ui::Find(*w, "Submitted footage by status").has_value();
      out.legacyLine = ui::Find(*w, "Higher limits: your account predates Apr 15, 2025.").has_value();
      out.checkbox = ui::Find(*w, "Account registered before Apr 15, 2025 (higher limits)").has_value();
      // The name carries the live figures: a count of 9 with a limit of 10 is looked up as "This
      // week: 9 / 10 (warning)". Testing uploadCount first keeps an empty one from being
      // dereferenced.
      out.weekWarning = a.uploadCount && ui::Find(*w, fmt::format("This week: {} / {} (warning)", a.uploadCount->Week,
                                                                      a.weeklyLimit()))
                                             .has_value();
      apptest::saveShot(*w, shot);
      application.Quit();
    });
  };
  application.OnReady([&] {
    ASSERT_TRUE(a.newShell());
    a.window = a.shell->window();
    a.signIn.session = session;
    a.signIn.authed = true;
    if (snapshot) a.signIn.snapshot = *snapshot;
    a.page = "Account";
    a.syncShell();
    application.Post(check);
  });
  auto st = application.Run();
  EXPECT_TRUE(st) << st.error().Text();
  a.signIn.session.reset();
  session.reset();
  return out;
}

TEST(AccountWindow, DemoShowsTilesBarsDonutAndHigherLimits) {
  auto s = accountPage("demo", "account-page-demo.png");
  ASSERT_TRUE(s.ready);
  EXPECT_TRUE(s.chart);
  EXPECT_TRUE(s.donut);
  EXPECT_TRUE(s.legacyLine);
  EXPECT_FALSE(s.checkbox);
}

TEST(AccountWindow, CuratorShowsNoChartTheCheckboxAndAWarningMeter) {
  auto s = accountPage("curator", "account-page-curator.png");
  // Must come first: on a page that never loaded, the two checks for absence below would pass
  // without proving anything.
  ASSERT_TRUE(s.ready);
  EXPECT_FALSE(s.chart);
  EXPECT_FALSE(s.legacyLine);
  EXPECT_TRUE(s.checkbox);
  EXPECT_TRUE(s.weekWarning);
}

}  // namespace
