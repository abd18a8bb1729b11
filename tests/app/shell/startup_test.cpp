// Start-up and shut-down on the headless toolkit: the whole program short of
// a display.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/fixture.hpp"
#include "ui/app.hpp"

namespace {

using testing_support::ReadFile;
using testing_support::ScopedHome;
using testing_support::WriteFile;

// startAndClose runs the program headless; check looks at app right after
// the ready step, then the main window is asked to close.
int startAndClose(const std::function<void(fernquill::app&)>& check) {
  fernquill::startOptions opts;
  opts.headless = true;
  opts.afterReady = [&](fernquill::app& a, ui::Application& application) {
    check(a);
    auto windows = application.Windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->Title(), "Fernquill");
    // Posted, so the close is handled after this hook has returned. The window is captured by
    // value because the list it came from is local to the hook.
    application.Post([w = windows[0]] { w->RequestClose(); });
  };
  // Blocks until the program has ended, so callers can look at the files it left as soon as this
  // returns.
  return fernquill::run({}, opts);
}

TEST(Startup, LoadsDraftsAndSettingsAndKeepsThem) {
  ScopedHome home;
  fs::path drafts = *library::ConfigFile("drafts.json");
  WriteFile(drafts, R"({"clips":[{"path":"/gone/old.mp4","title":"Old"}]})");
  WriteFile(*library::ConfigFile("settings.json"), R"({"rememberLogin":true})");
  // Proves that the hook ran; without it, the expectations inside could be skipped unnoticed.
  bool checked = false;
  int code = startAndClose([&](fernquill::app& a) {
    checked = true;
    EXPECT_EQ(a.page, "Library");
    EXPECT_TRUE(a.settings.RememberLogin);
    ASSERT_EQ(a.library.Clips.size(), 1u);
    // The record written above has no id, so these 24 characters were given to it during start-up.
    EXPECT_EQ(a.library.Clips[0].ID.size(), 24u) << "old records are upgraded at the ready step";
    EXPECT_TRUE(a.toasts.empty());
    EXPECT_FALSE(a.draftsKept);
    EXPECT_TRUE(a.window);
    EXPECT_TRUE(a.signIn.status.empty());
    EXPECT_EQ(a.signIn.credsPath, (*library::ConfigFile("session.json")).string());
    // Changed just before the close is requested, so the new title reaches the disk only if
    // closing writes out what is pending.
    a.library.Clips[0].Title = "Renamed";
    a.draftsChanged();
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(checked);
  auto [lib, err] = library::Load(drafts);
  ASSERT_FALSE(err);
  ASSERT_EQ(lib.Clips.size(), 1u);
  EXPECT_EQ(lib.Clips[0].Title, "Renamed") << "unsaved changes are flushed when the window closes";
}

TEST(Startup, BrokenDraftsFileIsKeptAsItIs) {
  ScopedHome home;
  fs::path drafts = *library::ConfigFile("drafts.json");
  // Valid JSON whose second record has no title and holds a string under "unchecked". Both records
  // still load, yet the file counts as not fully read.
  const std::string broken = R"({"clips":[{"path":"/a.mp4","title":"A"},{"path":"/b.mp4","unchecked":"x"}]})";
  WriteFile(drafts, broken);
  int code = startAndClose([&](fernquill::app& a) {
    EXPECT_TRUE(a.draftsKept);
    ASSERT_FALSE(a.toasts.empty());
    EXPECT_EQ(a.toasts[0].title, "Couldn't read saved drafts; the existing file will not be changed until you save.");
    EXPECT_EQ(a.toasts[0].type, "error");
    EXPECT_EQ(a.library.Clips.size(), 2u) << "what could be read is kept";
    // Would normally lead to a save, as in the test above. While draftsKept is set it must not, so
    // the file is compared byte for byte after the run.
    a.draftsChanged();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(drafts), broken);
}

// A value of the wrong kind inside a draft's nested records is reported as
// a wrong-typed title is, and the file waits for "Save draft".
TEST(Startup, WrongKindsInsideADraftsRecordsKeepTheFile) {
  for (const char* nested : {R"("media":{"width":"big"})", R"("analysis":{"lumaLow":"16"})",
                             R"("edit":{"exposure":"0.4"})"}) {
    SCOPED_TRACE(nested);
    // A new home for each round, so no drafts file or setting carries over from the previous one.
    ScopedHome home;
    fs::path drafts = *library::ConfigFile("drafts.json");
    // The first round, for example, yields
    // {"clips":[{"path":"/a.mp4","title":"A","media":{"width":"big"}}]}.
    const std::string broken = std::string(R"({"clips":[{"path":"/a.mp4","title":"A",)") + nested + "}]}";
    WriteFile(drafts, broken);
    startAndClose([&](fernquill::app& a) {
      EXPECT_TRUE(a.draftsKept);
      ASSERT_FALSE(a.toasts.empty());
      EXPECT_EQ(a.toasts[0].title, "Couldn't read saved drafts; the existing file will not be changed until you save.");
      // Makes the library differ from the file, so a save that slipped through would show in the
      // comparison.
      a.library.Clips[0].Title = "B";
      a.draftsChanged();
    });
    EXPECT_EQ(ReadFile(drafts), broken);
  }
}

// A draft whose id can name no work folder is named in a message at start
// and left as it is: no copy is made for it.
TEST(Startup, ADraftWhoseIDNamesNoFolderIsNamedAndKept) {
  ScopedHome home;
  fs::path source = home.Path() / "footage" / "harbour.mp4";
  // The source really exists, so the empty import list below is down to the id and not to a
  // missing video.
  WriteFile(source, "video");
  fs::path drafts = *library::ConfigFile("drafts.json");
  const std::string record =
      R"({"clips":[{"id":"../../x","path":")" + source.string() + R"(","title":"Harbour at dawn"}]})";
  WriteFile(drafts, record);
  startAndClose([&](fernquill::app& a) {
    EXPECT_TRUE(a.imports.empty());
    ASSERT_EQ(a.toasts.size(), 1u);
    EXPECT_EQ(a.toasts[0].type, "error");
    EXPECT_EQ(a.toasts[0].title,
              "The draft \u201cHarbour at dawn\u201d can't be set up: its id \"../../x\" can't name a folder. "
              "Its record in drafts.json is kept as it is.");
    ASSERT_EQ(a.library.Clips.size(), 1u);
    EXPECT_EQ(a.library.Clips[0].ID, "../../x");
  });
  // Start-up gives ids to records that lack one, but this one has an id, and neither it nor the
  // rest of the record is rewritten.
  EXPECT_EQ(ReadFile(drafts), record);
}

TEST(Startup, UnreadableSavedSessionIsDeleted) {
  ScopedHome home;
  fs::path session = *library::ConfigFile("session.json");
  WriteFile(session, "garbage");
  startAndClose([&](fernquill::app& a) {
    EXPECT_EQ(a.signIn.status, "Your saved session couldn't be read. Please sign in again.");
    EXPECT_FALSE(a.signIn.restoring);
  });
  // No waiting is needed here, as the program has already ended.
  EXPECT_FALSE(fs::exists(session));
}

TEST(Startup, CloseIsRefusedWhileWorkWouldBeLost) {
  ScopedHome home;
  fernquill::startOptions opts;
  opts.headless = true;
  int requests = 0;
  opts.afterReady = [&](fernquill::app& a, ui::Application& application) {
    auto w = application.Windows()[0];
    // An entry in uploads is enough to count as work in progress; the job itself can be empty.
    a.uploads["/w/a"] = std::make_shared<fernquill::uploadJob>();
    // Captures the window by value, since w is local to the hook and is gone when this runs.
    application.Post([&, w] {
      ++requests;
      w->RequestClose();
      EXPECT_FALSE(w->Closed());
      EXPECT_TRUE(a.confirmQuit);
      a.confirmQuit = false;
      // The upload is still listed, so only this flag lets the second request through; clearing
      // confirmQuit alone would not.
      a.quitConfirmed = true;  // the dialog's "Quit"
      ++requests;
      w->RequestClose();
      EXPECT_TRUE(w->Closed());
    });
  };
  EXPECT_EQ(fernquill::run({}, opts), 0);
  // Both requests were made, so the posted block ran and the expectations inside it were checked.
  EXPECT_EQ(requests, 2);
}

}  // namespace
