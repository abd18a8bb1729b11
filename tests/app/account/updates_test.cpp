/*
 * Checks the answers and wording behind the updates card by calling the functions directly,
 * without a window. The updater tests put a module, or none, in place with ScopedUpdater, then
 * compare the returned text and colour or the fake's count of questions. The module has to be in
 * place before the first call, because updaterEnabled keeps its first answer. The date test
 * depends on the process time zone instead.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "app/account/support.hpp"
#include "app/account/updates.hpp"
#include "app/updates_helpers.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono;
using fernquill::testing::fakeUpdater;
using fernquill::testing::ScopedUpdater;

TEST(UpdaterEnabled, AsksTheModuleOnceAndKeepsTheAnswer) {
  auto module = std::make_shared<fakeUpdater>();
  ScopedUpdater scoped(module);
  EXPECT_FALSE(fernquill::updaterEnabled(false)) << "not registered";
  // Without a registration the module isn't asked, so the later count of 1 belongs to the first
  // call with true.
  EXPECT_EQ(module->enabledAsked, 0);
  EXPECT_TRUE(fernquill::updaterEnabled(true));
  module->enabled = false;
  EXPECT_TRUE(fernquill::updaterEnabled(true)) << "the first answer is kept";
  EXPECT_EQ(module->enabledAsked, 1);
}

TEST(UpdaterEnabled, NoModuleIsNotEnabled) {
  ScopedUpdater scoped(nullptr);
  EXPECT_FALSE(fernquill::updaterEnabled(true));
}

TEST(UpdateStatus, AnnouncedVersionOnlyWhileEnabled) {
  auto module = std::make_shared<fakeUpdater>();
  module->available = "2.4.0";
  ScopedUpdater scoped(module);
  ui::Theme theme = ui::DefaultTheme();

  auto on = fernquill::updateStatus(true, theme);
  EXPECT_EQ(on.text, "Version 2.4.0 is available. You have " + fernquill::appVersion() + ".");
  EXPECT_EQ(on.color, theme.accent);

  auto off = fernquill::updateStatus(false, theme);
  EXPECT_EQ(off.text, "Fernquill " + fernquill::appVersion());
  EXPECT_EQ(off.color, theme.mutedText) << "muted even though a version was announced";

  // An empty version means nothing is announced, which reads the same as a disabled updater.
  module->available.clear();
  auto none = fernquill::updateStatus(true, theme);
  EXPECT_EQ(none.text, "Fernquill " + fernquill::appVersion());
  EXPECT_EQ(none.color, theme.mutedText);
}

TEST(LastChecked, LocalMonthDayAndTwoDigitClock) {
  testing_support::ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");  // Berlin, without tzdata
  // Makes the C library read the changed TZ variable.
  tzset();
  // 2026-03-07 08:05 UTC is 09:05 in Berlin (winter time).
  auto when = sys_days{year{2026} / 3 / 7} + 8h + 5min;
  EXPECT_EQ(fernquill::lastChecked(when), "Last checked Mar 7, 09:05");
  // 2026-12-31 23:30 UTC is already 1 January in Berlin.
  EXPECT_EQ(fernquill::lastChecked(sys_days{year{2026} / 12 / 31} + 23h + 30min), "Last checked Jan 1, 00:30");
  EXPECT_EQ(fernquill::lastChecked(std::nullopt), "Never checked");
}

}  // namespace
