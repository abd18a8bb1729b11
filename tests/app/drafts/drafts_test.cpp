/*
 * Drives the app's draft handling without drawing a page: tests change the library and other state
 * directly, call the app's methods and read the drafts file and work folders back from disk.
 * Changes mark the drafts dirty, and a delayed, queued or immediate write clears that mark unless
 * it fails. Removing a draft also ends the work that hangs on it and remembers a folder it
 * couldn't delete. The last part merges the portal's two lists into linked drafts, either in full
 * or from a plan worked out beforehand. Autosave needs ready to have run, and a plan needs drafts
 * that match their last write.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/app.hpp"
#include "app/fixture.hpp"

namespace {

using namespace std::chrono_literals;
using apptest::fixture;
using testing_support::ReadFile;
using testing_support::WriteFile;

// step advances the fake clock and runs what the timer handed back.
void step(fixture& f, std::chrono::milliseconds d) {
  f.clock.Advance(d);
  f.win->Pump();
}

// Each change starts the 700 ms wait again. The keys come 200 ms apart, so the wait never runs out
// while typing. After the last key the loop has already used 200 ms, 499 ms more make 699 with no
// file yet, and one more millisecond brings the write.
TEST(Autosave, TypingForSecondsWritesOnce700msAfterTheLastChange) {
  fixture f;
  auto& c = f.managedDraft("0123456789abcdef01234567", "sea");
  f.a.ready(f.win);
  ASSERT_FALSE(fs::exists(f.draftsFile()));
  // The first look at a draft only records how it is now. Later calls compare with that record, so
  // this one must come before the typing.
  f.a.watchDraft(c);  // the inspector shows the draft
  for (int i = 0; i < 20; ++i) {
    f.a.library.Clips[0].Title += "x";
    f.a.watchDraft(f.a.library.Clips[0]);
    step(f, 200ms);
    ASSERT_FALSE(fs::exists(f.draftsFile())) << "written while still typing, after key " << i;
  }
  step(f, 499ms);
  EXPECT_FALSE(fs::exists(f.draftsFile()));
  step(f, 1ms);
  ASSERT_TRUE(fs::exists(f.draftsFile()));
  EXPECT_NE(ReadFile(f.draftsFile()).find("\"title\": \"seaxxxxxxxxxxxxxxxxxxxx\""), std::string::npos);
  EXPECT_FALSE(f.a.draftsDirty);
  EXPECT_FALSE(f.a.draftSaveWaiting);
  // With the file deleted, a second write would show by bringing it back during the next five
  // seconds.
  fs::remove(f.draftsFile());
  step(f, 5s);
  EXPECT_FALSE(fs::exists(f.draftsFile())) << "one write per pause";
  // No timer may be left behind once the write is done.
  EXPECT_EQ(f.clock.Pending(), 0);
  EXPECT_TRUE(f.a.toasts.empty()) << "autosave is silent";
}

// watchDraft keeps one baseline, for the draft shown last. Going from a to b and back replaces it
// each time, and differences between two drafts are never taken for an edit.
TEST(Autosave, ShowingAnotherDraftIsNoChange) {
  fixture f;
  f.managedDraft("aaaaaaaaaaaaaaaaaaaaaaaa", "a");
  f.managedDraft("bbbbbbbbbbbbbbbbbbbbbbbb", "b");
  f.a.ready(f.win);
  f.a.watchDraft(f.a.library.Clips[0]);
  f.a.watchDraft(f.a.library.Clips[1]);
  f.a.watchDraft(f.a.library.Clips[0]);
  EXPECT_FALSE(f.a.draftsDirty);
  EXPECT_EQ(f.clock.Pending(), 0);
  // A draft whose working copy changes (a migration) counts as another draft.
  f.a.library.Clips[0].Path += ".moved";
  f.a.library.Clips[0].Title = "changed";
  f.a.watchDraft(f.a.library.Clips[0]);
  EXPECT_FALSE(f.a.draftsDirty);
  f.a.library.Clips[0].Details.CategoryID = 4;
  f.a.watchDraft(f.a.library.Clips[0]);
  EXPECT_TRUE(f.a.draftsDirty);
}

// A change made before ready is only remembered: the dirty mark is set but no timer starts. The
// mark is enough for the flush when the window closes.
TEST(Autosave, NothingIsArmedBeforeTheReadyStep) {
  fixture f;
  f.a.draftsChanged();
  EXPECT_TRUE(f.a.draftsDirty);
  EXPECT_FALSE(f.a.draftSaveWaiting);
  EXPECT_EQ(f.clock.Pending(), 0);
  // The flush at exit still writes it.
  f.a.windowClosed(nullptr);
  EXPECT_TRUE(fs::exists(f.draftsFile()));
  EXPECT_FALSE(f.a.draftsDirty);
}

TEST(SaveDrafts, AnnouncedSaveSaysSoAndMovesTheBaseline) {
  fixture f;
  f.managedDraft("0123456789abcdef01234567", "sea");
  f.a.selected = 0;
  f.a.saveDrafts(true);
  EXPECT_EQ(f.lastToast(), "Draft saved locally. Source media unchanged.");
  EXPECT_EQ(f.a.toasts.back().type, "success");
  // The saved state becomes the baseline, so the next look at the selected draft doesn't report
  // the same edits again.
  EXPECT_EQ(f.a.draftSeen, f.a.snapshotOf(f.a.library.Clips[0]));
  auto [lib, err] = library::Load(f.draftsFile());
  EXPECT_FALSE(err);
  EXPECT_EQ(lib.Clips.size(), 1u);
}

TEST(SaveDrafts, FailedSaveKeepsTheOldFileAndTheChanges) {
  fixture f;
  f.managedDraft("0123456789abcdef01234567", "sea");
  f.a.saveDrafts(false);
  std::string old = ReadFile(f.draftsFile());
  // A file in the configuration folder's place makes every write fail.
  fs::path dir = f.draftsFile().parent_path();
  // The real folder is moved aside and not deleted, so the old file can be compared byte for byte
  // once it is back.
  fs::rename(dir, dir.string() + ".away");
  WriteFile(dir, "not a folder");
  f.a.library.Clips[0].Title = "changed";
  f.a.draftsChanged();
  f.a.saveDrafts(false);
  EXPECT_EQ(f.lastToast(), "Couldn't save local drafts.");
  // The dirty mark has to survive the failure, because the flush further down writes only what is
  // still marked as changed.
  EXPECT_TRUE(f.a.draftsDirty);
  fs::remove(dir);
  fs::rename(dir.string() + ".away", dir);
  EXPECT_EQ(ReadFile(f.draftsFile()), old);
  // The next write succeeds, here the flush at exit.
  f.a.flushDrafts();
  EXPECT_FALSE(f.a.draftsDirty);
  EXPECT_NE(ReadFile(f.draftsFile()).find("changed"), std::string::npos);
}

// Writes from the background and from the caller share one order. If an earlier queued write could
// land after a later save, the file would end with an old title.
TEST(SaveDrafts, BackgroundWritesLandInOrderBeforeLaterSaves) {
  fixture f;
  f.a.window = f.win;
  f.managedDraft("0123456789abcdef01234567", "sea");
  for (int i = 0; i < 5; ++i) {
    f.a.library.Clips[0].Title = "sea " + std::to_string(i);
    f.a.saveDraftsInBackground();
  }
  // The mark is cleared as soon as the write is queued, not when it reaches the disk. A later
  // failure has to set it again.
  EXPECT_FALSE(f.a.draftsDirty);
  f.a.library.Clips[0].Title = "last";
  f.a.saveDrafts(false);  // waits for the queued writes, then writes its own
  EXPECT_NE(ReadFile(f.draftsFile()).find("\"title\": \"last\""), std::string::npos);
  f.a.library.Clips[0].Title = "flushed";
  f.a.saveDraftsInBackground();
  // This title comes after the queued one. The flush must let the queue finish and then write the
  // newer state, or "flushed" would be what stays on disk.
  f.a.library.Clips[0].Title = "changed after";
  f.a.draftsChanged();
  f.a.flushDrafts();
  EXPECT_NE(ReadFile(f.draftsFile()).find("\"title\": \"changed after\""), std::string::npos);
  EXPECT_TRUE(f.a.toasts.empty());
}

TEST(SaveDrafts, AFailedBackgroundWriteSaysSoAndKeepsTheChanges) {
  fixture f;
  f.a.window = f.win;
  f.managedDraft("0123456789abcdef01234567", "sea");
  fs::path dir = f.draftsFile().parent_path();
  // Only the parent is created, so that a plain file can take the configuration folder's own name
  // and block the write.
  fs::create_directories(dir.parent_path());
  WriteFile(dir, "not a folder");
  f.a.saveDraftsInBackground();
  // The failure is noticed on another thread and comes back through the window, so the test pumps
  // it until a toast appears. The 60 s are only an upper bound.
  ASSERT_TRUE(f.win->PumpUntil([&] { return !f.a.toasts.empty(); }, 60s));
  EXPECT_EQ(f.lastToast(), "Couldn't save local drafts.");
  EXPECT_TRUE(f.a.draftsDirty);
}

TEST(SaveDrafts, UnknownConfigurationFolder) {
  fixture f;
  // A relative path is not accepted as the configuration folder, so there is no place to write to.
  // The changes stay marked for a later save.
  testing_support::ScopedEnv relative("XDG_CONFIG_HOME", "relative/path");
  f.a.draftsDirty = true;
  f.a.saveDrafts(false);
  EXPECT_EQ(f.lastToast(), "Can't find the local configuration directory.");
  EXPECT_TRUE(f.a.draftsDirty);
}

TEST(KeptFile, NothingButSaveDraftWritesAndThenSavingIsNormal) {
  fixture f;
  WriteFile(f.draftsFile(), "{ broken");
  f.managedDraft("0123456789abcdef01234567", "sea");
  f.managedDraft("bbbbbbbbbbbbbbbbbbbbbbbb", "other");
  // This flag protects a drafts file that must not be overwritten. While it is set, autosave,
  // removal, the retry of removals and the flush at exit all leave the file alone, and only the
  // user's own save lifts it.
  f.a.draftsKept = true;
  f.a.ready(f.win);
  f.a.watchDraft(f.a.library.Clips[0]);
  f.a.library.Clips[0].Title = "typed";
  f.a.watchDraft(f.a.library.Clips[0]);
  step(f, 1s);  // autosave runs
  fs::path work = f.workDir("bbbbbbbbbbbbbbbbbbbbbbbb");
  // The draft leaves the library in memory, but the file can't be updated to say so. Its ID goes
  // into the removed list in place of deleting the folder at once.
  f.a.removeDraft(f.a.library.Clips[1].Path);
  f.a.retryRemovals();
  f.a.windowClosed(nullptr);  // flush at exit
  EXPECT_EQ(ReadFile(f.draftsFile()), "{ broken");
  // The edits and the removal are still unsaved, and the mark says so even after the flush at
  // exit.
  EXPECT_TRUE(f.a.draftsDirty);
  // The file still lists the removed draft, so its folder stays.
  EXPECT_TRUE(fs::exists(work));
  EXPECT_EQ(f.a.library.Removed, std::vector<std::string>{"bbbbbbbbbbbbbbbbbbbbbbbb"});

  f.a.selected = 0;
  // The announced save replaces the broken text with the library in memory, which also stores the
  // removed ID. The folder can then be deleted now or after a restart.
  f.a.saveDrafts(true);
  EXPECT_FALSE(f.a.draftsKept);
  auto [lib, err] = library::Load(f.draftsFile());
  ASSERT_FALSE(err);
  ASSERT_EQ(lib.Clips.size(), 1u);
  EXPECT_EQ(lib.Clips[0].Title, "typed");
  EXPECT_EQ(lib.Removed, std::vector<std::string>{"bbbbbbbbbbbbbbbbbbbbbbbb"});

  // Now that the file no longer lists the draft, the retry deletes the folder, empties the list
  // and saves again. An empty list leaves no "removed" entry in the file.
  f.a.retryRemovals();
  EXPECT_FALSE(fs::exists(work));
  EXPECT_TRUE(f.a.library.Removed.empty());
  EXPECT_EQ(ReadFile(f.draftsFile()).find("removed"), std::string::npos);
}

// Sets up one of each thing that can hang on a draft (player, editor, import, play proxy, caption
// job, tick, frame hashes) and expects a single removal to end them all. A new kind of work tied
// to a draft belongs in this test too.
TEST(RemoveDraft, ManagedDraftTakesItsWorkFolderAndLeavesTheImportedFile) {
  fixture f;
  // The draft is copied because the library's entry is gone after the removal, while the test
  // still needs its ID and paths.
  const library::Clip c = f.managedDraft("0123456789abcdef01234567", "sunset");
  std::string source = c.SourcePath, path = c.Path;
  library::Clip old;  // a draft that still uses its imported file
  old.ID = "cccccccccccccccccccccccc";
  old.Path = (f.home.Path() / "footage" / "old.mp4").string();
  // Path and source are the same file here, so there is no working copy. Removing such a draft
  // must not delete that file.
  old.SourcePath = old.Path;
  WriteFile(old.Path, "old video");
  f.a.library.Clips.push_back(old);
  fs::create_directories(f.workDir(old.ID));
  f.a.selected = 1;
  f.a.batch.checked[c.ID] = true;
  f.a.frameHashes[c.ID] = {{1}, {2}};
  // The player is open on a file inside the work folder, so it has to be closed as part of the
  // removal.
  f.a.clipPlayer.path = (f.workDir(c.ID) / "play.mp4").string();
  f.a.clipPlayer.player = std::make_shared<fernquill::framePlayer>();
  // A second owner keeps the player alive after the app lets go of it, so its closed flag can
  // still be read.
  auto player = f.a.clipPlayer.player;
  f.a.editor = std::make_shared<fernquill::editorState>();
  f.a.editor->clipID = c.ID;
  bool importCancelled = false, proxyCancelled = false, captionCancelled = false;
  auto job = std::make_shared<fernquill::importJob>();
  job->id = c.ID;
  job->running = true;
  job->cancel = [&] { importCancelled = true; };
  f.a.imports.push_back(job);
  f.a.playProxies[c.ID].cancel = [&] { proxyCancelled = true; };
  auto caption = std::make_shared<fernquill::suggestJob>();
  caption->cancel = [&] { captionCancelled = true; };
  // Caption jobs are found by the draft's path, while imports, play proxies, ticks and frame
  // hashes go by its ID. The removal has to use both.
  f.a.suggest.suggestJobs[path] = caption;

  f.a.removeDraft(path);
  EXPECT_EQ(f.lastToast(), "Removed \u201csunset.mp4\u201d from drafts. The original file is unchanged.");
  EXPECT_FALSE(fs::exists(f.workDir("0123456789abcdef01234567")));
  EXPECT_TRUE(fs::exists(source));
  EXPECT_TRUE(player->closed);
  EXPECT_FALSE(f.a.clipPlayer.player);
  EXPECT_FALSE(f.a.editor);
  EXPECT_TRUE(importCancelled && proxyCancelled && captionCancelled);
  EXPECT_TRUE(f.a.imports.empty());
  EXPECT_TRUE(f.a.batch.checked.empty());
  EXPECT_TRUE(f.a.frameHashes.empty());
  EXPECT_EQ(f.a.selected, 0) << "the last draft was selected; the new last one is";
  auto [lib, err] = library::Load(f.draftsFile());
  ASSERT_EQ(lib.Clips.size(), 1u);
  EXPECT_EQ(lib.Clips[0].ID, old.ID);

  f.a.removeDraft(old.Path);
  EXPECT_TRUE(fs::exists(f.workDir(old.ID))) << "a draft without a working copy owns no folder";
  EXPECT_TRUE(fs::exists(old.Path));
  // With no drafts left the selection is still 0 and not -1, so a selected position doesn't prove
  // that a draft exists there.
  EXPECT_EQ(f.a.selected, 0);
  EXPECT_TRUE(f.a.library.Clips.empty());
}

TEST(RemoveDraft, TheToastQuotesTheNameAsItIs) {
  fixture f;
  // The title is worded like a network error to show that the removal toast keeps a file name as
  // it is, while the error toast below has the same kind of words replaced.
  const library::Clip c = f.managedDraft("0123456789abcdef01234567", "connection reset");
  f.a.removeDraft(c.Path);
  EXPECT_EQ(f.lastToast(), "Removed \u201cconnection reset.mp4\u201d from drafts. The original file is unchanged.");
  // Error texts still read as plain words.
  f.a.notify("error", "Couldn't export: dial tcp 10.0.0.1:443: connection refused");
  EXPECT_EQ(f.lastToast(), "Couldn't export: can't reach RuvirIve. Check your internet connection and try again.");
}

TEST(RemoveDraft, SelectionMovesOnlyWhenItFallsPastTheEnd) {
  struct Case {
    // The rule compares the selection with the new size. With three drafts and 2 selected,
    // removing one leaves two, so 2 is past the end and becomes 1. With 1 selected and the first
    // removed, 1 is still valid and stays, although it now means the third draft.
    int selected, removed, want;
  } cases[] = {
      {2, 2, 1},    // the last draft goes: the new last one is selected
      {0, 2, 0},    // a draft before it stays selected
      {1, 0, 1},    // positions are not shifted
      {-1, 2, -1},  // no selection stays none
      {-1, 0, -1},
  };
  for (const auto& c : cases) {
    fixture f;
    f.managedDraft("aaaaaaaaaaaaaaaaaaaaaaaa", "a");
    f.managedDraft("bbbbbbbbbbbbbbbbbbbbbbbb", "b");
    f.managedDraft("cccccccccccccccccccccccc", "c");
    f.a.selected = c.selected;
    // dropDraft gives back the draft's name and whether the path was found. The assertion keeps a
    // wrong path from passing as an unmoved selection.
    auto [name, ok] = f.a.dropDraft(f.a.library.Clips[static_cast<size_t>(c.removed)].Path);
    ASSERT_TRUE(ok);
    EXPECT_EQ(f.a.selected, c.want) << "selected " << c.selected << ", removed " << c.removed;
  }
}

TEST(RemoveDraft, RefusedWhileUploading) {
  fixture f;
  auto& c = f.managedDraft("0123456789abcdef01234567", "sea");
  std::string path = c.Path;
  f.a.uploads[path] = std::make_shared<fernquill::uploadJob>();
  // The open question is closed even though the removal is refused. Nothing else happens: no
  // toast, no write, and the work folder stays.
  f.a.confirmRemove = true;
  f.a.removeDraft(path);
  EXPECT_FALSE(f.a.confirmRemove);
  EXPECT_EQ(f.a.library.Clips.size(), 1u);
  EXPECT_TRUE(f.a.toasts.empty());
  EXPECT_TRUE(fs::exists(f.workDir(c.ID)));
  EXPECT_FALSE(fs::exists(f.draftsFile()));
}

TEST(RemoveDraft, FailedFolderRemovalIsRetried) {
  fixture f;
  f.managedDraft("aaaaaaaaaaaaaaaaaaaaaaaa", "a");
  f.managedDraft("bbbbbbbbbbbbbbbbbbbbbbbb", "b");
  // The folder removal goes through a replaceable function, which other tests use as well, so the
  // original is kept here and put back at the end.
  auto saved = fernquill::removeWorkFolder;
  bool failing = true;
  // The flag is captured by reference, so the same replacement fails first and later does the real
  // removal.
  fernquill::removeWorkFolder = [&](std::string_view id) -> base::Status {
    if (failing) return base::Fail(base::Error("folder is busy"));
    return library::RemoveWorkDir(id);
  };
  f.a.removeDraft(f.a.library.Clips[0].Path);
  // The draft itself is gone at once. Only the ID is kept, and it is saved, so that a later start
  // knows which folder is still to be deleted.
  EXPECT_EQ(f.a.library.Removed, std::vector<std::string>{"aaaaaaaaaaaaaaaaaaaaaaaa"});
  EXPECT_NE(ReadFile(f.draftsFile()).find("\"removed\""), std::string::npos);

  // At the next start the folder can go: the id disappears and the file is saved.
  failing = false;
  // A second app that loads the same file plays the next start. Its ready step is what tries the
  // leftover folders again.
  fernquill::app next;
  next.clock = &f.clock;
  next.library = library::Load(f.draftsFile()).library;
  next.ready(f.win);
  EXPECT_TRUE(next.library.Removed.empty());
  EXPECT_FALSE(fs::exists(f.workDir("aaaaaaaaaaaaaaaaaaaaaaaa")));
  EXPECT_EQ(ReadFile(f.draftsFile()).find("\"removed\""), std::string::npos);

  // An id that belongs to a draft again is dropped and its folder kept.
  next.library.Removed = {"bbbbbbbbbbbbbbbbbbbbbbbb"};
  next.retryRemovals();
  EXPECT_TRUE(next.library.Removed.empty());
  EXPECT_TRUE(fs::exists(f.workDir("bbbbbbbbbbbbbbbbbbbbbbbb")));
  fernquill::removeWorkFolder = saved;
}

portal::Footage footage(const std::string& id, const std::string& title, const std::string& description,
                        std::vector<std::string> keywords) {
  portal::Footage ft;
  ft.ID = id;
  ft.Title = title;
  ft.Description = description;
  ft.Keywords = std::move(keywords);
  return ft;
}

// Submitted footage overrules the draft, even when the draft has metadata marked as unsaved. The
// mark is cleared with it, since the draft now equals the portal.
TEST(SyncLinkedDrafts, SubmittedFootageIsAlwaysMirrored) {
  fixture f;
  auto& c = f.managedDraft("0123456789abcdef01234567", "mine");
  c.RemoteID = "55";
  c.Description = "my words";
  c.Keywords = {"mine"};
  c.MetadataUnsaved = true;
  // The keywords are tidied on the way in: "Sea" repeats "sea" but for its case and is dropped,
  // and "boat." loses its full stop, which leaves two.
  portal::Footage ft = footage("55", "Portal title", "Portal words", {"sea", "Sea", "boat."});
  ft.CategoryID = 3;
  ft.Location = "fr";
  f.a.remote.items = {ft};
  f.a.syncLinkedDrafts();
  const auto& d = f.a.library.Clips[0];
  EXPECT_EQ(d.Title, "Portal title");
  EXPECT_EQ(d.Description, "Portal words");
  EXPECT_EQ(d.Keywords, (std::vector<std::string>{"sea", "boat"}));
  EXPECT_EQ(d.Details.CategoryID, 3);
  EXPECT_EQ(d.Details.ShootingCountry, "fr");
  EXPECT_FALSE(d.MetadataUnsaved);
  ASSERT_TRUE(fs::exists(f.draftsFile()));
  // Nothing new: nothing is written.
  fs::remove(f.draftsFile());
  f.a.syncLinkedDrafts();
  EXPECT_FALSE(fs::exists(f.draftsFile()));
}

TEST(SyncLinkedDrafts, WorkspaceFootageWithoutMetadataKeepsTheDraftsUntilThePortalHasIt) {
  fixture f;
  auto& c = f.managedDraft("0123456789abcdef01234567", "mine");
  c.RemoteID = "55";
  c.Title = "My title";
  c.Description = "My words";
  c.Keywords = {"sea", "boat"};
  // The entry has a file name for a title and neither description nor keywords, so it holds
  // nothing worth taking over, and the draft's own words must not be wiped by it.
  f.a.ws.items = {footage("55", "C0001.MP4", "", {})};
  // The footage is in both lists: the Workspace entry decides.
  f.a.remote.items = {footage("55", "Other", "Other words", {"x"})};
  f.a.syncLinkedDrafts();
  EXPECT_EQ(f.a.library.Clips[0].Title, "My title");
  EXPECT_EQ(f.a.library.Clips[0].Description, "My words");
  EXPECT_FALSE(fs::exists(f.draftsFile()));

  // Once the entry has a description and keywords it is mirrored like any other, and the changed
  // description is written to the file.
  f.a.ws.items = {footage("55", "My title", "My words, saved", {"sea", "boat"})};
  f.a.syncLinkedDrafts();
  EXPECT_EQ(f.a.library.Clips[0].Description, "My words, saved");
  EXPECT_TRUE(fs::exists(f.draftsFile()));
}

// A list load writes only the drafts it changed afresh; the file still
// holds every draft's latest values: those changed elsewhere since the last
// write, and the selected draft's edit not yet noticed.
TEST(SyncLinkedDrafts, TheWriteAfterALoadHoldsEveryDraftsLatestValues) {
  fixture f;
  f.a.window = f.win;
  f.managedDraft("aaaaaaaaaaaaaaaaaaaaaaaa", "a").RemoteID = "55";
  f.managedDraft("bbbbbbbbbbbbbbbbbbbbbbbb", "b");
  f.managedDraft("cccccccccccccccccccccccc", "c").RemoteID = "66";
  // The save and draftsLoaded together give the app a known last write. The loads below build on
  // it and replace only the drafts that changed.
  f.a.saveDrafts(false);
  f.a.draftsLoaded();
  // Waits for the queued writes before reading, as the sync hands its write to the background.
  auto titles = [&] {
    f.a.draftWrites.Wait();
    std::vector<std::string> t;
    for (const auto& d : library::Load(f.draftsFile()).library.Clips) t.push_back(d.Title);
    return t;
  };
  // Both linked drafts are in each list, so passing a title that is already there, such as "c" in
  // the first load, makes that draft an unchanged one.
  auto load = [&](const std::string& a, const std::string& c) {
    f.a.ws.items = {footage("55", a, "Boats leave.", {"sea", "boat"}), footage("66", c, "Cars pass.", {"car"})};
    f.a.syncLinkedDrafts();
  };
  load("A1", "c");
  EXPECT_EQ(titles(), (std::vector<std::string>{"A1", "b", "c"}));

  // Another draft changed and noticed since: written with the next load.
  f.a.library.Clips[1].Title = "B1";
  f.a.draftsChanged();
  load("A1", "C1");
  EXPECT_EQ(titles(), (std::vector<std::string>{"A1", "B1", "C1"}));

  // The selected draft's box changed it and no frame has noticed yet.
  f.a.selected = 1;
  // Nothing announces this edit. As the draft is selected, the write has to look at it again and
  // not reuse its last written text.
  f.a.library.Clips[1].Title = "B2";
  load("A2", "C1");
  EXPECT_EQ(titles(), (std::vector<std::string>{"A2", "B2", "C1"}));

  // A draft added since: the whole library is written.
  f.managedDraft("dddddddddddddddddddddddd", "d");
  f.a.draftsChanged();
  load("A3", "C1");
  EXPECT_EQ(titles(), (std::vector<std::string>{"A3", "B2", "C1", "d"}));
  EXPECT_TRUE(f.a.toasts.empty());
}

// A list load works out off the UI thread which linked drafts it changes and
// the UI thread syncs only those; the result is the full sync's in each case.
TEST(SyncLinkedDrafts, ALoadsPlanEndsAsTheFullSync) {
  // One way the list and the draft can move between the plan and its use. The title expected is
  // the one a sync without a plan would give.
  struct step {
    std::string name;
    bool workspace;  // the Workspace is the list loaded, else the Submitted list
    std::vector<portal::Footage> ws, submitted;
    // What happens to the draft after the plan is made, before it is used.
    std::function<void(fernquill::app&)> meanwhile;
    std::string title;  // the draft's title after the sync
  };
  // The description and keywords equal those the draft starts with, so only the title decides
  // whether an entry changes it.
  auto listed = [](const std::string& title) { return footage("55", title, "Boats leave.", {"sea", "boat"}); };
  // Makes an edit that lands after the plan. With noticed set the app is told of it, and without
  // it only a look at the selected draft can find it.
  auto edit = [](bool noticed) {
    return [noticed](fernquill::app& a) {
      a.library.Clips[0].Title = "Edited";
      if (noticed) a.draftsChanged();
    };
  };
  // The two edit cases are the hard ones: the plan saw "Old" on both sides and lists no change,
  // but the draft then becomes "Edited". The sync must notice that the plan is out of date for
  // this draft and mirror "Old" again. In the last two cases the Workspace entry wins over the
  // Submitted one, whichever list was loaded.
  const std::vector<step> steps = {
      {"the Workspace changed it", true, {listed("New")}, {}, nullptr, "New"},
      {"the Workspace left it as it is", true, {listed("Old")}, {}, nullptr, "Old"},
      {"only the Submitted list, kept, has it", true, {}, {listed("Submitted")}, nullptr, "Submitted"},
      {"an edit noticed since the plan", true, {listed("Old")}, {}, edit(true), "Old"},
      {"the selected draft's edit not yet noticed", true, {listed("Old")}, {}, [&](fernquill::app& a) {
         a.selected = 0;
         edit(false)(a);
       },
       "Old"},
      {"the Submitted list changed it", false, {}, {listed("New")}, nullptr, "New"},
      {"the Submitted list left it but the Workspace has it", false, {listed("Workspace")}, {listed("Old")}, nullptr,
       "Workspace"},
      {"the Submitted list changed it but the Workspace has it", false, {listed("Old")}, {listed("New")}, nullptr,
       "Old"},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.name);
    fixture f;
    f.a.window = f.win;
    auto& c = f.managedDraft("aaaaaaaaaaaaaaaaaaaaaaaa", "a");
    c.RemoteID = "55";
    c.Title = "Old";
    c.Description = "Boats leave.";
    c.Keywords = {"sea", "boat"};
    f.managedDraft("bbbbbbbbbbbbbbbbbbbbbbbb", "b");
    f.a.saveDrafts(false);
    f.a.draftsLoaded();
    // The other draft is selected, so an unnoticed edit to the linked one is looked for only in
    // the case that selects it.
    f.a.selected = 1;
    // The list not loaded is there from before.
    if (st.workspace) f.a.remote.items = st.submitted;
    else f.a.ws.items = st.ws;
    const auto& loaded = st.workspace ? st.ws : st.submitted;
    // The plan is made from a snapshot and the new list before that list is stored in the app, and
    // the edit comes in between. Moving the plan below either would leave the cases with nothing
    // to test.
    fernquill::linkedPlan plan = fernquill::planLinkedSync(f.a.linkedSnapshot(), loaded, st.workspace);
    ASSERT_TRUE(plan.valid);
    if (st.meanwhile) st.meanwhile(f.a);
    (st.workspace ? f.a.ws.items : f.a.remote.items) = loaded;
    f.a.syncLinkedDrafts(&plan);
    EXPECT_EQ(f.a.library.Clips[0].Title, st.title);
    EXPECT_EQ(f.a.library.Clips[1].Title, "b");
    // The sync may have queued a write. It has to finish before the fixture and its folders go
    // away at the end of the round.
    f.a.draftWrites.Wait();
  }
}

// A plan needs the drafts as last handed to a write: after an edit not yet
// written there is none, and the load syncs every draft.
TEST(SyncLinkedDrafts, NoPlanWhileTheDraftsDifferFromTheirLastWrite) {
  fixture f;
  f.a.window = f.win;
  f.managedDraft("aaaaaaaaaaaaaaaaaaaaaaaa", "a").RemoteID = "55";
  // Without a first write there is nothing a plan could be compared with, so the snapshot holds no
  // drafts.
  EXPECT_FALSE(f.a.linkedSnapshot().clips) << "never written";
  f.a.saveDrafts(false);
  f.a.draftsLoaded();
  EXPECT_TRUE(f.a.linkedSnapshot().clips);
  f.a.library.Clips[0].Title = "x";
  f.a.draftsChanged();
  EXPECT_FALSE(f.a.linkedSnapshot().clips);
  // A plan made from an empty snapshot says so through its valid flag. It must not be read as "no
  // draft changes".
  EXPECT_FALSE(fernquill::planLinkedSync(f.a.linkedSnapshot(), {}, true).valid);
}

TEST(OpenInWorkspace, ShowsAndSelectsTheFootage) {
  fixture f;
  auto& c = f.managedDraft("0123456789abcdef01234567", "mine");
  c.RemoteID = "77";
  f.a.openInWorkspace(c);
  EXPECT_EQ(f.a.page, "Workspace");
  // The Workspace selects by the portal's ID, so it is the draft's remote ID that is handed over
  // and not its local one.
  EXPECT_EQ(f.a.ws.selected, "77");
}

}  // namespace
