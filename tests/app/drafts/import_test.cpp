// The import queue on generated clips: copies one after the other, checks
// beside them, duplicates, files that are no clips, space, cancelling,
// failures with Try again and Dismiss, resumed checks, migrations, the
// still folders' moves and the work folder's file lists.
#include <fmt/printf.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "base/log.hpp"
#include "caption/frames.hpp"
#include "app/fixture.hpp"
#include "media/probe.hpp"
#include "support/clips.hpp"

namespace {

using namespace std::chrono_literals;
using apptest::fixture;
using testing_support::MakeClip;
using testing_support::ReadFile;
using testing_support::WriteFile;

// A small clip, and one wider than 1920 pixels that gets a play proxy.
testing_support::ClipSpec small(double duration = 2) { return {.duration = duration}; }
// The width of 2000 is just past the proxy limit, while the low height, the single second and the
// fast preset keep encoding short.
testing_support::ClipSpec wide() {
  return {.width = 2000, .height = 112, .duration = 1, .extraArgs = {"-preset", "ultrafast"}};
}

// files lists the names in a folder, sorted; empty when it is missing.
std::vector<std::string> files(const fs::path& dir) {
  std::vector<std::string> out;
  // With an error code the iterator reports a missing folder through ec instead of throwing, so
  // the loop is skipped and the list stays empty.
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(it->path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare whole listings.
  std::sort(out.begin(), out.end());
  return out;
}

// importFixture is an app in a temporary home with its headless window ready.
struct importFixture : fixture {
  // Sources live in their own folder, apart from the app's home, so listings of the work folders
  // hold just what the import wrote.
  testing_support::TempDir footage;
  std::vector<std::string> log;
  // Guards log, because the sink may be called from the import's worker threads while a test reads
  // the lines.
  std::mutex logMu;

  importFixture() {
    // Import tasks hand their results back through this window, so it must be set before anything
    // is queued.
    a.window = win;
    // The sink holds this fixture's address and must be taken out before log and logMu are
    // destroyed; the destructor does that.
    base::SetLogSink([this](std::string_view line) {
      std::lock_guard lock(logMu);
      log.emplace_back(line);
    });
  }
  ~importFixture() {
    // Pending draft writes end first, while the temporary home still exists. Then the sink and the
    // functions a test may have replaced are put back, since they are global and would reach into
    // the next test.
    a.draftWrites.Wait();
    base::SetLogSink(nullptr);
    fernquill::analyzeVideo = media::Analyze;
    fernquill::freeSpace = library::FreeSpace;
  }

  std::string clip(const std::string& name, const testing_support::ClipSpec& spec = small()) {
    return MakeClip(footage / name, spec).string();
  }

  // idle pumps until the queue is empty.
  bool idle(std::chrono::milliseconds timeout = 60s) {
    // Pumping runs the handed-back work on the test's thread. A failed job keeps its row, so after
    // a failure this returns false once the timeout is over; tests that expect a failure wait for
    // job->err instead.
    return win->PumpUntil([&] { return a.imports.empty(); }, timeout);
  }

  // Both parts must match exactly, so a test pins the whole message and its kind.
  bool toasted(std::string_view kind, std::string_view title) const {
    return std::any_of(a.toasts.begin(), a.toasts.end(),
                       [&](const fernquill::toast& t) { return t.type == kind && t.title == title; });
  }

  // Null when no draft came from this path.
  const library::Clip* bySource(const std::string& path) const { return a.library.BySource(path); }
};

// ---------------------------------------------------------------------------
// The whole road

TEST(Import, TwoFilesAreCopiedOneAfterTheOtherAndCheckedBesideEachOther) {
  importFixture f;
  auto first = f.clip("harbour.mp4", small(2));
  auto second = f.clip("wide.mp4", wide());
  f.a.page = "Account";
  f.a.importFiles({first, second});
  EXPECT_EQ(f.a.page, "Library");
  ASSERT_EQ(f.a.imports.size(), 2u);
  // Nothing has been pumped yet: importFiles itself starts the first job and leaves the second
  // waiting before it returns.
  EXPECT_TRUE(f.a.imports[0]->running);
  EXPECT_EQ(f.a.imports[0]->phase, "Checking");
  EXPECT_FALSE(f.a.imports[1]->running) << "one copy at a time";
  EXPECT_EQ(f.a.imports[1]->phase, "Waiting");

  // The wait's condition doubles as a probe: each time it is evaluated it samples the queue, so
  // the maxima and the phases cover the whole run and not just its end.
  int mostCopies = 0, mostChecks = 0;
  bool side = false;
  std::vector<std::string> phases;
  ASSERT_TRUE(f.win->PumpUntil([&] {
    int copies = 0, checks = 0;
    for (const auto& j : f.a.imports) {
      // A running job is in one of two stages, told apart by copied: set, it counts as a check,
      // otherwise as a copy.
      if (j->running) ++(j->copied ? checks : copies);
      // A phase is stored when it differs from the one stored last. With two jobs interleaved a
      // phase may appear several times, so the test looks for membership and not for order.
      if (phases.empty() || phases.back() != j->phase) phases.push_back(j->phase);
    }
    mostCopies = std::max(mostCopies, copies);
    mostChecks = std::max(mostChecks, checks);
    // Latches once a copy and a check have been seen in the same sample; later samples can't undo
    // it.
    side = side || (copies == 1 && checks == 1);
    return f.a.imports.empty();
  }, 60s));
  EXPECT_EQ(mostCopies, 1);
  EXPECT_EQ(mostChecks, 1);
  EXPECT_TRUE(side) << "the second file is copied while the first is checked";
  for (std::string_view p : {"Copying without audio", "Checking picture"}) {
    EXPECT_NE(std::find(phases.begin(), phases.end(), p), phases.end()) << p;
  }

  ASSERT_EQ(f.a.library.Clips.size(), 2u);
  // Each source is paired with whether it gets a proxy: the 320-pixel clip does not, the
  // 2000-pixel one does.
  for (const auto& [path, proxy] : {std::pair{first, false}, std::pair{second, true}}) {
    const library::Clip* d = f.bySource(path);
    ASSERT_TRUE(d) << path;
    EXPECT_TRUE(d->Managed());
    EXPECT_FALSE(d->Unchecked);
    EXPECT_TRUE(d->Analysis.has_value());
    EXPECT_EQ(d->Status, "Local draft");
    EXPECT_FALSE(d->UploadName.empty());
    // The fingerprint is that of the original, not of the working copy without audio. That lets a
    // later import of the same file be recognised.
    EXPECT_EQ(d->Fingerprint, *library::Fingerprint(path));
    ASSERT_TRUE(d->Media);
    EXPECT_EQ(d->Media->Audio, 0);
    fs::path dir = f.workDir(d->ID);
    EXPECT_EQ(fs::path(d->Path), dir / "master.mp4");
    EXPECT_EQ(fernquill::clipFiles(*d, "strip", "strip-*.jpg").size(), 12u);
    // The number of frames depends on the clip's length, so it is taken from FrameTimes instead of
    // being fixed like the strip's 12.
    EXPECT_EQ(fernquill::clipFiles(*d, "frames", "frame*.jpg").size(), caption::FrameTimes(d->Media->Duration).size());
    EXPECT_EQ(fs::exists(dir / "play.mp4"), proxy) << path;
    // Names with ".part" or ".old" belong to steps in between; a finished import may leave
    // neither.
    for (const auto& name : files(dir)) {
      EXPECT_EQ(name.find(".part"), std::string::npos) << name;
      EXPECT_EQ(name.find(".old"), std::string::npos) << name;
    }
  }
  EXPECT_EQ(f.a.library.Clips[0].Title, "harbour");
  EXPECT_EQ(f.a.selected, 1) << "the last file of the batch is selected";
  EXPECT_TRUE(f.toasted("success", "Imported harbour.mp4 without audio. The original is unchanged."));
  EXPECT_TRUE(f.toasted("success", "Imported wide.mp4 without audio. The original is unchanged."));

  // Saved with the analysis.
  f.a.draftWrites.Wait();
  // Reading the file makes sense only after the wait above, as drafts are written in the
  // background.
  auto saved = library::Load(f.draftsFile());
  ASSERT_FALSE(saved.error);
  ASSERT_EQ(saved.library.Clips.size(), 2u);
  EXPECT_FALSE(saved.library.Clips[0].Unchecked);
  EXPECT_TRUE(saved.library.Clips[0].Analysis);

  // One log line per import.
  std::lock_guard lock(f.logMu);
  // Other lines may be logged as well, so just those with "imported" are kept before counting.
  std::erase_if(f.log, [](const std::string& l) { return l.find("imported") == std::string::npos; });
  ASSERT_EQ(f.log.size(), 2u);
  EXPECT_NE(f.log[0].find("fernquill: imported harbour.mp4 (h264 320x180, 2.0 s): copy "), std::string::npos) << f.log[0];
  EXPECT_NE(f.log[1].find("fernquill: imported wide.mp4 (h264 2000x112, 1.0 s): copy "), std::string::npos) << f.log[1];

  // Their thumbnails arrive.
  EXPECT_TRUE(f.win->PumpUntil([&] { return f.a.localThumbs.size() == 2; }, 30s));
}

TEST(Import, TheSameContentIsRefusedAsADuplicate) {
  importFixture f;
  auto original = f.clip("sea.mp4");
  auto copy = (f.footage / "sea copy.mov").string();
  // The bytes are equal while name and extension differ, so only a comparison of content can find
  // the duplicate.
  fs::copy_file(original, copy);
  // Dropped together, the second copy starts after the first was applied.
  f.a.importFiles({original, copy});
  ASSERT_TRUE(f.idle());
  ASSERT_EQ(f.a.library.Clips.size(), 1u);
  EXPECT_TRUE(f.toasted("warning", "sea copy.mov is already in your drafts as \u201csea\u201d."));

  // Again later, from another path.
  auto third = (f.footage / "again.mp4").string();
  fs::copy_file(original, third);
  f.a.toasts.clear();
  f.a.importFiles({third});
  ASSERT_TRUE(f.idle());
  EXPECT_EQ(f.a.library.Clips.size(), 1u);
  EXPECT_TRUE(f.toasted("warning", "again.mp4 is already in your drafts as \u201csea\u201d."));
  // One folder under the work root belongs to the first draft; a second would mean that a refused
  // import had left its own behind.
  EXPECT_EQ(files(*library::WorkRoot()).size(), 1u) << "a refused copy writes nothing";
}

TEST(Import, FileNamesInToastsAreNeverTakenForNetworkErrors) {
  importFixture f;
  // Both names read like network error texts. The toasts must show them unchanged and not swap the
  // message for one about the connection.
  auto first = f.clip("dial tcp demo.mp4");
  auto copy = (f.footage / "connection refused.mov").string();
  fs::copy_file(first, copy);
  f.a.importFiles({first, copy});
  ASSERT_TRUE(f.idle());
  EXPECT_TRUE(f.toasted("success", "Imported dial tcp demo.mp4 without audio. The original is unchanged."));
  EXPECT_TRUE(f.toasted("warning", "connection refused.mov is already in your drafts as \u201cdial tcp demo\u201d."));
}

TEST(Import, FoldersTextFilesMissingFilesAndDraftsAreNoCandidates) {
  importFixture f;
  // A folder with a clip's extension: the name alone would let it through, so the refusal must
  // come from what the path is.
  fs::create_directories(f.footage / "folder.mp4");
  WriteFile(f.footage / "notes.txt", "text");
  f.a.page = "Account";
  f.a.importFiles({(f.footage / "folder.mp4").string(), (f.footage / "notes.txt").string(),
                   (f.footage / "missing.mp4").string()});
  EXPECT_TRUE(f.a.imports.empty());
  EXPECT_EQ(f.a.page, "Account");
  EXPECT_EQ(f.lastToast(), "No new clips imported. Supported: MP4, MOV, MXF, AVI, M4V.");

  // A file already queued without an error is not queued again, yet the
  // Drafts page shows and the queue runs.
  auto clip = f.clip("dock.MOV");
  // The upper-case extension is accepted too.
  f.a.importFiles({clip});
  f.a.page = "Account";
  f.a.importFiles({clip});
  EXPECT_EQ(f.a.imports.size(), 1u);
  EXPECT_EQ(f.a.page, "Library");
  ASSERT_TRUE(f.idle());
  // Now it is a draft's source.
  f.a.toasts.clear();
  // The path is now the SourcePath of a draft, so it is sorted out before the queue. That is why
  // the general message appears and not the duplicate warning, which needs a job to compare
  // content.
  f.a.importFiles({clip});
  EXPECT_EQ(f.lastToast(), "No new clips imported. Supported: MP4, MOV, MXF, AVI, M4V.");
}

TEST(Import, APathThatIsNotUTF8IsRefusedWithItsReason) {
  importFixture f;
  // A name in Latin-1, as an old camera or archive may leave it: drafts.json
  // could not hold it, so the draft would lose its original.
  auto latin1 = f.clip("pier.mp4");
  // The byte 0xE9 opens a three-byte sequence in UTF-8, but a dot follows it, so the name is
  // invalid. The toast shows U+FFFD in its place.
  std::string renamed = (f.footage / "caf\xe9.mp4").string();
  fs::rename(latin1, renamed);
  f.a.page = "Account";
  f.a.importFiles({renamed});
  EXPECT_TRUE(f.a.imports.empty());
  EXPECT_EQ(f.a.page, "Account");
  EXPECT_EQ(f.lastToast(),
            "Can't import \u201ccaf\ufffd.mp4\u201d: its file or folder name isn't valid UTF-8. Rename it and try again.");
  // The specific reason replaces the general message; the two must not appear together.
  EXPECT_FALSE(f.toasted("warning", "No new clips imported. Supported: MP4, MOV, MXF, AVI, M4V."));

  // Beside a good file only the bad one is refused.
  f.a.toasts.clear();
  auto good = f.clip("dock.mp4");
  f.a.importFiles({renamed, good});
  ASSERT_EQ(f.a.imports.size(), 1u);
  EXPECT_EQ(f.a.imports[0]->source, good);
  EXPECT_EQ(f.a.page, "Library");
  ASSERT_TRUE(f.idle());
  ASSERT_EQ(f.a.library.Clips.size(), 1u);
  EXPECT_EQ(f.a.library.Clips[0].SourcePath, good);
}

TEST(Import, SpaceNeedsTheSizeATenthAnd256MiB) {
  struct row {
    // The size of the source and the free space, both in bytes; ok means that spaceError reports
    // nothing.
    uint64_t size, free;
    bool ok;
  };
  // For 10,000,000,000 bytes the need is that plus 1,000,000,000 plus 268,435,456, so
  // 11,268,435,456. Exactly that much is enough and one byte less is not. An empty file still
  // needs the fixed 256 MiB.
  for (auto [size, free, ok] : {row{10'000'000'000, 11'268'435'455, false}, row{10'000'000'000, 11'268'435'456, true},
                                row{0, 268'435'456, true}, row{0, 268'435'455, false}}) {
    auto err = fernquill::spaceError(size, free);
    EXPECT_EQ(!err.has_value(), ok) << size << " " << free;
  }
  // The message names the bare size without the margin, in units of 10^9 bytes. So 11.0 GB free
  // can be too little for a copy of 10.0 GB.
  EXPECT_EQ(fernquill::spaceError(10'000'000'000, 11'000'000'000)->Text(),
            "not enough disk space: the copy needs 10.0 GB, 11.0 GB free");
}

TEST(Import, TooLittleSpaceFailsTheRowAndLeavesNoFolder) {
  importFixture f;
  std::vector<fs::path> asked;
  // The replacement answers with the free bytes and whether they are known. 200,000,000 lies below
  // the fixed margin of 268,435,456, so a clip of any size fails.
  fernquill::freeSpace = [&](const fs::path& p) {
    asked.push_back(p);
    return std::pair<uint64_t, bool>{200'000'000, true};
  };
  auto clip = f.clip("cliff.mp4");
  f.a.importFiles({clip});
  auto job = f.a.imports.at(0);
  ASSERT_TRUE(f.win->PumpUntil([&] { return !job->err.empty(); }, 60s));
  // The test clip is so small that its size rounds to 0.0 GB.
  EXPECT_EQ(job->err, "not enough disk space: the copy needs 0.0 GB, 0.2 GB free");
  EXPECT_EQ(job->phase, "Failed");
  EXPECT_FALSE(job->running);
  ASSERT_EQ(asked.size(), 1u);
  // The question is about the job's own work folder, which must not be left behind after the
  // refusal.
  EXPECT_EQ(asked[0], f.workDir(job->id));
  EXPECT_FALSE(fs::exists(f.workDir(job->id)));
  EXPECT_TRUE(f.a.library.Clips.empty());

  // Space unknown: the test is skipped.
  fernquill::freeSpace = [](const fs::path&) { return std::pair<uint64_t, bool>{0, false}; };
  // The answer is now 0 bytes with false for unknown. The import goes through, so the flag is
  // looked at before the number. The retry runs the same job again.
  f.a.retryImport(job);
  ASSERT_TRUE(f.idle());
  EXPECT_EQ(f.a.library.Clips.size(), 1u);
}

// ---------------------------------------------------------------------------
// Cancel, failure, Try again and Dismiss

// cancelWindow calls a cancel function at the copy task's first report,
// while the working copy is being written.
struct cancelWindow : base::uiWindow {
  // Does the real queueing. Tests pump this window, as the wrapper has no pump of its own.
  std::shared_ptr<base::HeadlessWindow> inner = std::make_shared<base::HeadlessWindow>();
  base::CancelFunc cancel;
  // Atomic because Update is called from the task's thread while the test reads it afterwards.
  std::atomic<bool> fired{false};
  void Invalidate() override { inner->Invalidate(); }
  void Update(std::function<void()> fn) override {
    // The report is queued before the cancel, so cancelling happens while the task is still inside
    // its call. The exchange comes second in the condition: reports that arrive before cancel is
    // set don't use up the single shot.
    inner->Update(std::move(fn));
    if (cancel && !fired.exchange(true)) cancel();
  }
};

TEST(Import, CancelDuringTheCopyLeavesNoDraftAndNoFiles) {
  importFixture f;
  auto w = std::make_shared<cancelWindow>();
  // Must come before importFiles, so that the copy task reports to this window and not to the
  // fixture's.
  f.a.window = w;
  auto clip = f.clip("storm.mp4", small(4));
  f.a.importFiles({clip});
  ASSERT_EQ(f.a.imports.size(), 1u);
  auto job = f.a.imports[0];
  // The folder's name is derived from the id, which is needed after the row has gone.
  std::string id = job->id;
  w->cancel = [&f, job] { job->cancel(); };
  ASSERT_TRUE(w->inner->PumpUntil([&] { return f.a.imports.empty(); }));
  EXPECT_TRUE(w->fired);
  EXPECT_TRUE(f.a.library.Clips.empty());
  EXPECT_EQ(f.lastToast(), "Import of storm.mp4 cancelled.");
  EXPECT_FALSE(fs::exists(f.workDir(id)));
  // The clip's path is among the arguments of a process that reads it, so an empty list shows that
  // cancelling also ended the copy's child process.
  EXPECT_TRUE(testing_support::ProcessesWithArgument(clip).empty());
  w->inner->Stop();
}

TEST(Import, CancellingAWaitingJobRemovesItAtOnce) {
  importFixture f;
  f.a.importFiles({f.clip("a.mp4"), f.clip("b.mp4")});
  auto waiting = f.a.imports[1];
  // A waiting job has no task to stop, so its row goes within the call, without a toast, and the
  // running job is not disturbed.
  f.a.cancelImport(waiting);
  ASSERT_EQ(f.a.imports.size(), 1u);
  EXPECT_TRUE(f.a.toasts.empty());
  ASSERT_TRUE(f.idle());
  EXPECT_EQ(f.a.library.Clips.size(), 1u);
}

TEST(Import, AFailedCopyStaysUntilTryAgainOrDismiss) {
  importFixture f;
  auto broken = (f.footage / "broken.mp4").string();
  // The extension gets the file into the queue; the failure comes later, when the content is read.
  WriteFile(broken, "not a video at all");
  f.a.importFiles({broken});
  auto job = f.a.imports.at(0);
  ASSERT_TRUE(f.win->PumpUntil([&] { return !job->err.empty(); }));
  EXPECT_EQ(job->phase, "Failed");
  EXPECT_NE(job->err.find("could not read the video"), std::string::npos) << job->err;
  EXPECT_FALSE(fs::exists(f.workDir(job->id)));
  // The row stays; the same file dropped again is queued as a new job.
  f.win->Pump();
  EXPECT_EQ(f.a.imports.size(), 1u);
  // Only a queued job without an error blocks the same path. The failed row does not, so a second
  // job appears beside it.
  f.a.importFiles({broken});
  ASSERT_EQ(f.a.imports.size(), 2u);
  auto again = f.a.imports.at(1);
  ASSERT_TRUE(f.win->PumpUntil([&] { return !again->err.empty(); }));
  // The same call serves Cancel and Dismiss: on a failed job it just removes the row.
  f.a.cancelImport(f.a.imports[1]);  // Dismiss
  ASSERT_EQ(f.a.imports.size(), 1u);

  // Try again, now that the file is a clip.
  fs::remove(broken);
  MakeClip(broken, small(1));
  f.a.retryImport(job);
  EXPECT_TRUE(job->err.empty());
  ASSERT_TRUE(f.idle());
  ASSERT_EQ(f.a.library.Clips.size(), 1u);
  // Try again keeps the job and its id, so the draft lands in the work folder the first attempt
  // would have used.
  EXPECT_EQ(f.a.library.Clips[0].ID, job->id);
  EXPECT_FALSE(f.a.library.Clips[0].Unchecked);
}

TEST(Import, AnUnreadableFileSaysSo) {
  testing_support::ScopedHome home;
  auto gone = (home.Path() / "gone.mp4").string();
  // The copy is called directly, without the queue, to see the error itself: a readable text on
  // the outside and the system's failure with the path as its cause.
  auto r = fernquill::copyClip(base::Context(), library::NewID(), gone, {}, [](std::string_view, double) {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("can't read the file: ")) << r.error().Text();
  ASSERT_TRUE(r.error().Cause()) << "the cause stays attached";
  EXPECT_TRUE(r.error().Cause()->Text().starts_with("open " + gone)) << r.error().Cause()->Text();
}

// ---------------------------------------------------------------------------
// Start-up: resumed checks and migrations

TEST(Import, ARestartResumesAnUnfinishedCheck) {
  importFixture f;
  f.a.importFiles({f.clip("pier.mp4")});
  ASSERT_TRUE(f.idle());
  library::Clip d = f.a.library.Clips[0];
  // As a run that ended during the check leaves it.
  d.Unchecked = true;
  d.Analysis.reset();
  // Without the strip folder, the 12 stills at the end can only come from the resumed check.
  fs::remove_all(f.workDir(d.ID) / "strip");
  // A second unchecked draft whose master.mp4 was never made. Its original does exist, so the test
  // shows that resuming depends on the working copy and not on the source.
  library::Clip gone = d;
  gone.ID = library::NewID();
  gone.Path = (f.workDir(gone.ID) / "master.mp4").string();
  gone.SourcePath = f.clip("gone.mp4");

  fixture g;  // a new run, in another home
  auto copyDir = g.workDir(d.ID);
  fs::create_directories(copyDir);
  // d.Path still names the file in the first home here and serves as the source; it is pointed at
  // the new copy afterwards. The other order would lose it.
  fs::copy_file(d.Path, copyDir / "master.mp4");
  d.Path = (copyDir / "master.mp4").string();
  g.a.library.Clips = {d, gone};
  g.a.ready(g.win);
  ASSERT_EQ(g.a.imports.size(), 1u) << "no job for a draft whose working copy is gone";
  // The job enters the queue as already copied, so it goes straight to the check.
  EXPECT_TRUE(g.a.imports[0]->copied);
  EXPECT_TRUE(g.a.checking(d.ID));
  EXPECT_FALSE(g.a.checking(gone.ID));
  ASSERT_TRUE(g.win->PumpUntil([&] { return g.a.imports.empty(); }, 60s));
  EXPECT_FALSE(g.a.library.Clips[0].Unchecked);
  EXPECT_TRUE(g.a.library.Clips[0].Analysis);
  EXPECT_EQ(fernquill::clipFiles(g.a.library.Clips[0], "strip", "*.jpg").size(), 12u);
  // The draft without a working copy is left as it was, still unchecked.
  EXPECT_TRUE(g.a.library.Clips[1].Unchecked);
}

TEST(Import, AMigrationMovesAnOldDraftIntoAWorkFolderQuietly) {
  importFixture f;
  auto source = f.clip("old clip.mp4");
  library::Clip old;
  old.Path = source;
  old.Title = "Morning fog";
  old.Description = "Fog over the river";
  old.Keywords = {"fog", "river"};
  library::Clip linked;
  linked.Path = f.clip("linked.mp4");
  linked.RemoteID = "4711";
  library::Clip missing;
  missing.Path = (f.footage / "moved away.mp4").string();
  // One draft of each kind: an unmanaged local one that can be moved, one linked by its RemoteID,
  // and one whose file is gone. Only the first gets a job.
  f.a.library.Clips = {old, linked, missing};
  f.a.ready(f.win);
  ASSERT_EQ(f.a.imports.size(), 1u);
  auto job = f.a.imports[0];
  EXPECT_TRUE(job->migrate);
  // The id is given during ready, as the draft had none. The job carries the same one, which ties
  // the finished copy back to this record.
  std::string id = f.a.library.Clips[0].ID;
  EXPECT_EQ(job->id, id);
  EXPECT_EQ(job->source, source);
  EXPECT_FALSE(f.a.library.Clips[2].ID.empty()) << "every draft gets an id";
  ASSERT_TRUE(f.idle());

  const library::Clip& d = f.a.library.Clips[0];
  EXPECT_EQ(d.ID, id);
  EXPECT_EQ(d.Title, "Morning fog");
  EXPECT_EQ(d.Keywords, (std::vector<std::string>{"fog", "river"}));
  EXPECT_EQ(d.SourcePath, source);
  EXPECT_EQ(fs::path(d.Path), f.workDir(id) / "master.mp4");
  EXPECT_TRUE(d.Managed());
  EXPECT_FALSE(d.Unchecked);
  EXPECT_TRUE(d.Analysis);
  // The name comes from the source file without its extension, not from the title "Morning fog".
  EXPECT_EQ(d.UploadName, "old clip") << "named for upload from the source";
  EXPECT_FALSE(f.a.library.Clips[1].Managed()) << "linked drafts stay as they are";
  EXPECT_TRUE(f.a.toasts.empty()) << "migrations are quiet";
  // A normal import selects its last file; a migration leaves the selection alone.
  EXPECT_EQ(f.a.selected, 0);
}

// ---------------------------------------------------------------------------
// The check's folders

// fakeAnalyze writes what the pass would, then lets a test spoil it.
struct fakeAnalyze {
  // Runs on the check's thread once the files are written, with the folder the pass writes to. It
  // may block, to hold the check at this point.
  std::function<void(const fs::path& dir)> after;
  std::atomic<int> calls{0};
  // The installed function keeps a pointer to this object, so the object must outlive each check
  // that uses it, and analyzeVideo must be set back afterwards.
  void install() {
    fernquill::analyzeVideo = [this](const base::Context& ctx, const std::string&, const media::Progress& progress,
                                      const media::Details&, const std::string& dir,
                                      const std::vector<media::StillSet>& stills,
                                      const std::string& proxy) -> base::Result<media::Analysis> {
      ++calls;
      progress(0.5);
      for (const auto& s : stills) {
        for (size_t i = 0; i < s.Times.size(); ++i) {
          // The set's name is a printf pattern that is filled with the index, which yields names
          // such as strip-00.jpg.
          WriteFile(fs::path(dir) / fmt::sprintf(s.Name, i), "new");
        }
      }
      // An empty proxy name means that no proxy is wanted.
      if (!proxy.empty()) WriteFile(fs::path(dir) / proxy, "proxy");
      if (after) after(dir);
      // Asked after the hook, so a hook that cancels the context makes the pass end as a cancelled
      // one although its files are written.
      if (auto err = ctx.Err()) return base::Fail(*err);
      return media::Analysis{.LumaLow = 20, .LumaHigh = 200};
    };
  }
};

// By default a narrow progressive clip, which needs no proxy; tests change the one property they
// are about.
media::Details details(double duration, int64_t width = 320) {
  media::Details d;
  d.Codec = "h264";
  d.Width = width;
  d.Height = 180;
  d.Duration = duration;
  d.FieldOrder = "progressive";
  return d;
}

TEST(Check, WritesStillsFramesAndTheProxyOnlyWhenNeeded) {
  testing_support::ScopedHome home;
  fakeAnalyze fake;
  fake.install();
  struct row {
    double duration;
    int64_t width;
    std::string fields;
    size_t frames;
    bool proxy;
  };
  // The frames grow with the length and stop at 16: 1 for 0.4 s, 8 for 7.2 s, 16 for 30 s. A proxy
  // needs both a width above 1920 and progressive fields: 1920 itself gets none, nor does the wide
  // clip with "tt".
  for (const auto& r : {row{0.4, 320, "progressive", 1, false}, row{7.2, 1920, "progressive", 8, false},
                        row{30, 3840, "progressive", 16, true}, row{30, 3840, "tt", 16, false}}) {
    std::string id = library::NewID();
    auto d = details(r.duration, r.width);
    d.FieldOrder = r.fields;
    // The path need not exist, since the fake never opens it; the details passed last decide what
    // is made.
    auto result = fernquill::checkClip(base::Context(), id, "/unused/master.mp4", [](std::string_view, double) {}, d);
    ASSERT_FALSE(result.err) << result.err->Text();
    ASSERT_TRUE(result.analysis);
    auto dir = *library::WorkDir(id);
    EXPECT_EQ(files(dir / "strip").size(), 12u);
    EXPECT_EQ(files(dir / "frames").size(), r.frames) << r.duration;
    EXPECT_EQ(fs::exists(dir / "play.mp4"), r.proxy) << r.width << " " << r.fields;
    // Comparing the whole listing also shows that no temporary folder remains.
    EXPECT_EQ(files(dir), r.proxy ? std::vector<std::string>({"frames", "play.mp4", "strip"})
                                   : std::vector<std::string>({"frames", "strip"}));
  }
}

TEST(Check, AFailedMoveKeepsThePreviousStillsAndLeavesNoTemporaries) {
  testing_support::ScopedHome home;
  std::string id = library::NewID();
  auto dir = *library::WorkDir(id);
  WriteFile(dir / "strip" / "strip-00.jpg", "old");
  WriteFile(dir / "frames" / "frame00.jpg", "old");
  fakeAnalyze fake;
  // The new strip folder can't be moved into place: it is gone.
  fake.after = [](const fs::path& d) { fs::remove_all(d / "strip"); };
  fake.install();
  // The pass itself succeeds and the failure comes while its results are moved into place, so the
  // result holds both an error and an analysis.
  auto result = fernquill::checkClip(base::Context(), id, "/unused/master.mp4", [](std::string_view, double) {},
                                     details(3));
  ASSERT_TRUE(result.err);
  EXPECT_TRUE(result.analysis) << "the analysis comes back with the error";
  EXPECT_EQ(ReadFile(dir / "strip" / "strip-00.jpg"), "old");
  // The strip goes first. As it fails, the frames are never touched, so the old pair stays
  // together instead of mixing old and new stills.
  EXPECT_EQ(ReadFile(dir / "frames" / "frame00.jpg"), "old") << "frames are moved after the strip";
  EXPECT_EQ(files(dir), (std::vector<std::string>{"frames", "strip"}));
  // There is no importFixture here to undo the replacement, and the fake is a local of this test.
  fernquill::analyzeVideo = media::Analyze;
}

TEST(Check, WritesIntoAFolderOfItsOwnAndSweepsWhatEarlierRunsLeft) {
  testing_support::ScopedHome home;
  std::string id = library::NewID();
  auto dir = *library::WorkDir(id);
  // What a killed run left, under this version's names and an older one's.
  for (const char* left : {"check-0123.part/strip/strip-00.jpg", "strip.part/strip-00.jpg", "frames.part/frame00.jpg",
                           "play.part.mp4"}) {
    WriteFile(dir / left, "left");
  }
  fakeAnalyze fake;
  std::vector<std::string> during;
  fake.after = [&](const fs::path& d) {
    EXPECT_EQ(d.parent_path(), dir);
    EXPECT_TRUE(d.filename().string().starts_with("check-") && d.filename().string().ends_with(".part")) << d;
    EXPECT_NE(d.filename(), "check-0123.part");
    // Taken in the middle of the pass. A single entry shows that the leftovers were swept before
    // the analysis began and not at its end.
    during = files(dir);
  };
  fake.install();
  auto result = fernquill::checkClip(base::Context(), id, "/unused/master.mp4", [](std::string_view, double) {},
                                     details(3));
  ASSERT_FALSE(result.err) << result.err->Text();
  EXPECT_EQ(during.size(), 1u) << "only the check's own folder while it runs";
  EXPECT_EQ(files(dir), (std::vector<std::string>{"frames", "strip"}));
  EXPECT_EQ(ReadFile(dir / "strip" / "strip-00.jpg"), "new");
  fernquill::analyzeVideo = media::Analyze;
}

TEST(Check, CancellingLeavesTheDraftUncheckedAndNoTemporaries) {
  importFixture f;
  auto& d = f.managedDraft(library::NewID(), "quay");
  // An unchecked draft with a working copy is what resumeChecks looks for.
  d.Unchecked = true;
  d.Media = details(2);
  WriteFile(f.workDir(d.ID) / "strip" / "strip-00.jpg", "old");
  // The quit handler cancels the running check before its pass ends.
  std::promise<base::CancelFunc> cancel;
  // The hook is stored in a std::function, which needs a copyable callable. A plain future can't
  // be copied, a shared one can.
  auto cancelled = cancel.get_future().share();
  fakeAnalyze fake;
  // get() blocks the pass until the test hands over the job's cancel function, which exists only
  // once resumeChecks has started the job. So the cancel always falls inside the pass.
  fake.after = [cancelled](const fs::path&) { cancelled.get()(); };
  fake.install();
  f.a.resumeChecks();
  ASSERT_EQ(f.a.imports.size(), 1u);
  auto job = f.a.imports[0];
  ASSERT_TRUE(job->running);
  cancel.set_value(job->cancel);
  ASSERT_TRUE(f.idle());
  EXPECT_TRUE(f.a.library.Clips[0].Unchecked);
  EXPECT_FALSE(f.a.library.Clips[0].Analysis);
  // The new stills were written by the fake but not moved into place: the old strip remains and no
  // frames folder appears.
  EXPECT_EQ(files(f.workDir(d.ID)), (std::vector<std::string>{"master.mp4", "strip"}));
  EXPECT_EQ(ReadFile(f.workDir(d.ID) / "strip" / "strip-00.jpg"), "old");
  EXPECT_TRUE(f.a.toasts.empty());
}

TEST(Check, AFailedAnalysisStillChecksTheDraftAndLogs) {
  importFixture f;
  auto& d = f.managedDraft(library::NewID(), "quay");
  d.Unchecked = true;
  d.Media = details(2);
  std::string id = d.ID;
  // Stands for hashes of earlier stills. The finished check must drop them even though the
  // analysis failed.
  f.a.frameHashes[id] = {{1}, {2}, {3}};
  fernquill::analyzeVideo = [](const base::Context&, const std::string&, const media::Progress&,
                               const media::Details&, const std::string&, const std::vector<media::StillSet>&,
                               const std::string&) -> base::Result<media::Analysis> {
    return base::Failf("could not analyze the video: exit status 1");
  };
  f.a.resumeChecks();
  ASSERT_TRUE(f.idle());
  // A failed analysis does not hold the draft back: it counts as checked, just without an
  // analysis, so the next start does not try again. A cancelled check, by contrast, stays
  // unchecked.
  EXPECT_FALSE(f.a.library.Clips[0].Unchecked);
  EXPECT_FALSE(f.a.library.Clips[0].Analysis);
  EXPECT_FALSE(f.a.frameHashes.contains(id));
  EXPECT_TRUE(f.a.toasts.empty());
  EXPECT_EQ(files(f.workDir(id)), std::vector<std::string>{"master.mp4"});
  std::lock_guard lock(f.logMu);
  std::erase_if(f.log, [](const std::string& l) { return l.find("imported") == std::string::npos; });
  ASSERT_EQ(f.log.size(), 1u);
  // A resumed check had no copy step, hence the 0.0s for it.
  EXPECT_NE(f.log[0].find("fernquill: imported quay.mp4 (h264 320x180, 2.0 s): copy 0.0s, check "), std::string::npos)
      << f.log[0];
}

TEST(Check, ADraftRemovedDuringItsCheckLosesItsFolder) {
  importFixture f;
  auto& d = f.managedDraft(library::NewID(), "quay");
  d.Unchecked = true;
  d.Media = details(2);
  // Copied out because d refers to a record that removeDraft deletes below.
  std::string id = d.ID, path = d.Path;
  fakeAnalyze fake;
  // The flags form a handshake between the two threads: inPass says the pass has begun, removed
  // lets it go on, late says the last file is written.
  std::atomic<bool> inPass{false}, removed{false}, late{false};
  // ffmpeg still writes after the draft went.
  fake.after = [&](const fs::path& dir) {
    inPass = true;
    while (!removed) std::this_thread::sleep_for(1ms);
    // Writing this file brings the deleted work folder back, as a process still running at the
    // time of removal would.
    WriteFile(dir / "late" / "still.jpg", "late");
    // Set after the write. The final wait asks for it too, otherwise the folder's absence from
    // before the late write would already satisfy it.
    late = true;
  };
  fake.install();
  f.a.resumeChecks();
  ASSERT_TRUE(f.a.imports[0]->running);
  while (!inPass) std::this_thread::sleep_for(1ms);
  f.a.removeDraft(path);
  // The row goes together with the draft, though the task behind it is still in its pass.
  EXPECT_TRUE(f.a.imports.empty());
  EXPECT_FALSE(fs::exists(f.workDir(id)));
  removed = true;
  // Its completion still runs and removes what the check left.
  EXPECT_TRUE(f.win->PumpUntil([&] { return late && !fs::exists(f.workDir(id)); }, 60s));
}

// ---------------------------------------------------------------------------
// Work folder files

TEST(ClipFiles, SortedMatchesOfManagedDraftsOnly) {
  fixture f;
  auto& d = f.managedDraft(library::NewID(), "reef");
  auto dir = f.workDir(d.ID);
  // Written out of order to show the sorting; other.jpg fails the pattern at its start and
  // strip-01.png at its end.
  for (auto name : {"strip-10.jpg", "strip-02.jpg", "strip-00.jpg", "other.jpg", "strip-01.png"}) {
    WriteFile(dir / "strip" / name, "x");
  }
  auto got = fernquill::clipFiles(d, "strip", "strip-*.jpg");
  EXPECT_EQ(got, (std::vector<std::string>{(dir / "strip/strip-00.jpg").string(), (dir / "strip/strip-02.jpg").string(),
                                           (dir / "strip/strip-10.jpg").string()}));
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(fernquill::clipFiles(d, "frames", "*").empty());
  EXPECT_TRUE(fernquill::clipFiles(d, "strip", "[").empty()) << "a broken pattern matches nothing";
  library::Clip unmanaged = d;
  // Without Media a draft does not count as managed. The strip files are still on disk, so the
  // empty result comes from the record alone.
  unmanaged.Media.reset();
  EXPECT_TRUE(fernquill::clipFiles(unmanaged, "strip", "*").empty());
}

}  // namespace
