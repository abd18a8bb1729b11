/*
 * Checks how settings are read from and written to settings.json, and how two of them raise the
 * upload limits. The reading test calls loadSettings on one file text after another, and the
 * saving tests go through an app's saveSettings and look at the file, the values read back and the
 * toasts. The file tests run in a scoped home folder, where library::ConfigFile gives the path.
 */
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/fixture.hpp"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

TEST(Settings, ReadingTable) {
  testing_support::ScopedHome home;
  fs::path file = *library::ConfigFile("settings.json");
  struct c {
    const char* name;
    std::optional<std::string> text;  // none: no file
    bool legacy, detected, remember;
    size_t collaborators;
  };
  // Unreadable text gives the defaults instead of a failure. In the last row legacyDetected is a
  // string, so reading stops there: the limit flag before it stays true and rememberLogin after it
  // stays false. A collaborator's id may be a number or a string.
  for (const c& t : std::vector<c>{
           {"missing", std::nullopt, false, false, false, 0},
           {"empty", "", false, false, false, 0},
           {"not json", "{legacyUploadLimits:", false, false, false, 0},
           {"not an object", "[true]", false, false, false, 0},
           {"all", R"({"legacyUploadLimits":true,"legacyDetected":true,"rememberLogin":true,
                      "collaborators":[{"id":7,"name":"Ann","share":15},{"id":"x","name":"Bo"}]})",
            true, true, true, 2},
           {"keys in any case", R"({"LEGACYUPLOADLIMITS":true,"RememberLogin":true,"unknown":1})", true, false, true, 0},
           {"error keeps what came before", R"({"legacyUploadLimits":true,"legacyDetected":"yes","rememberLogin":true})",
            true, false, false, 0},
       }) {
    std::error_code ec;
    // The file of the row before has to go, or a row without text would read it.
    fs::remove(file, ec);
    if (t.text) WriteFile(file, *t.text);
    fernquill::settings s = fernquill::loadSettings();
    EXPECT_EQ(s.LegacyLimits, t.legacy) << t.name;
    EXPECT_EQ(s.LegacyDetected, t.detected) << t.name;
    EXPECT_EQ(s.RememberLogin, t.remember) << t.name;
    EXPECT_EQ(s.Collaborators.size(), t.collaborators) << t.name;
  }
}

TEST(Settings, SaveWritesOnlySetMembersInOrder) {
  apptest::fixture f;
  f.a.settings.RememberLogin = true;
  f.a.settings.LegacyLimits = true;
  portal::Collaborator ann;
  ann.ID = "7";
  ann.Name = "Ann";
  ann.Share = 15;
  f.a.settings.Collaborators = {ann};
  f.a.saveSettings();
  fs::path file = *library::ConfigFile("settings.json");
  std::string text = ReadFile(file);
  // find gives npos, the largest value, for an absent key, so these two comparisons also prove
  // that the first two keys were written. Reading the file back proves the third.
  EXPECT_LT(text.find("legacyUploadLimits"), text.find("collaborators"));
  EXPECT_LT(text.find("collaborators"), text.find("rememberLogin"));
  // A flag that is false is left out of the file altogether.
  EXPECT_EQ(text.find("legacyDetected"), std::string::npos);
  fernquill::settings back = fernquill::loadSettings();
  EXPECT_TRUE(back.LegacyLimits);
  EXPECT_TRUE(back.RememberLogin);
  ASSERT_EQ(back.Collaborators.size(), 1u);
  EXPECT_EQ(back.Collaborators[0].Name, "Ann");
  EXPECT_TRUE(f.a.toasts.empty());
}

TEST(Settings, FailedSaveKeepsSettingsAndSaysSo) {
  apptest::fixture f;
  fs::create_directories(*library::ConfigFile("settings.json"));  // a folder in the file's place
  f.a.settings.RememberLogin = true;
  f.a.saveSettings();
  EXPECT_EQ(f.lastToast(), "Couldn't save settings.");
  EXPECT_EQ(f.a.toasts.back().type, "error");
  // The failed write does not roll back the value in memory.
  EXPECT_TRUE(f.a.settings.RememberLogin);
}

TEST(Settings, UploadLimits) {
  fernquill::app a;
  EXPECT_EQ(a.weeklyLimit(), 50);
  EXPECT_EQ(a.monthlyLimit(), 200);
  a.settings.LegacyDetected = true;
  EXPECT_TRUE(a.legacyLimits());
  EXPECT_EQ(a.weeklyLimit(), 70);
  EXPECT_EQ(a.monthlyLimit(), 280);
  // Clears the detected flag first, so that the limit of 70 must come from LegacyLimits alone:
  // either flag is enough.
  a.settings.LegacyDetected = false;
  a.settings.LegacyLimits = true;
  EXPECT_EQ(a.weeklyLimit(), 70);
}

}  // namespace
