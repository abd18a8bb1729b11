// What the Drafts page shows of the import: the dialog, the rows and their
// buttons, the "Original" wording, and the local thumbnail cache.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/app.hpp"
#include "app/theme.hpp"
#include "app/fixture.hpp"
#include "app/shots.hpp"
#include "support/clips.hpp"
#include "ui/harness.hpp"

namespace {

using namespace std::chrono_literals;
using apptest::drawnColors;
using apptest::fixture;
using testing_support::MakeClip;
using testing_support::WriteFile;
namespace drive = ui::drive;

// ---------------------------------------------------------------------------
// Wording

TEST(FormatCodec, Table) {
  struct row {
    std::string codec, profile;
    int64_t depth;
    std::string want;
  };
  // The depth is added only from 10 bits up, so 8 and 0 both leave it out. A profile is named for
  // ProRes alone: "High 10" never reaches the H.264 text, and a ProRes profile that is empty or
  // "unknown" is dropped. A codec without a known name, here vp9, comes through as it was given.
  for (const auto& r : std::vector<row>{{"h264", "High", 8, "H.264"},
                                        {"h264", "High 10", 10, "H.264 10-bit"},
                                        {"hevc", "Main 10", 10, "H.265 10-bit"},
                                        {"prores", "HQ", 10, "ProRes HQ 10-bit"},
                                        {"prores", "", 10, "ProRes 10-bit"},
                                        {"prores", "unknown", 0, "ProRes"},
                                        {"dnxhd", "", 8, "DNxHD"},
                                        {"mpeg2video", "", 8, "MPEG-2"},
                                        {"mjpeg", "", 8, "Motion JPEG"},
                                        {"av1", "", 12, "AV1 12-bit"},
                                        {"vp9", "", 0, "vp9"}}) {
    media::Details d;
    d.Codec = r.codec;
    d.Profile = r.profile;
    d.BitDepth = r.depth;
    EXPECT_EQ(fernquill::formatCodec(d), r.want) << r.codec << " " << r.profile;
  }
}

TEST(FormatBitRate, Table) {
  struct row {
    int64_t b;
    std::string want;
  };
  // Below 1'000'000 the unit stays kbps even when rounding reaches 1000. From there up to 10 Mbps
  // one decimal is kept unless it is zero, so 2'500'000 gives 2.5 but 9'999'999 rounds to a plain
  // 10. Larger rates are whole numbers: 45.6 becomes 46.
  for (const auto& r : std::vector<row>{{850'000, "850 kbps"},
                                        {999'999, "1000 kbps"},
                                        {1'000'000, "1 Mbps"},
                                        {2'500'000, "2.5 Mbps"},
                                        {9'999'999, "10 Mbps"},
                                        {10'000'000, "10 Mbps"},
                                        {45'600'000, "46 Mbps"},
                                        {1, "0 kbps"}}) {
    EXPECT_EQ(fernquill::formatBitRate(r.b), r.want) << r.b;
  }
}

TEST(OriginalLine, ManagedDraftsTellCodecRateReencodingAndRetiming) {
  // This clip has an ID, a source and a separate master path, unlike the clip further down, which
  // has only a path. The same clip is changed step by step, so each expectation also rests on
  // values set earlier.
  library::Clip c;
  c.ID = "0123456789abcdef01234567";
  c.SourcePath = "/footage/a.mp4";
  c.Path = "/data/clips/0123456789abcdef01234567/master.mp4";
  media::Details m;
  m.Codec = "h264";
  m.BitDepth = 8;
  m.BitRate = 45'600'000;
  m.FPS = 30;
  m.RetimedFrom = 29.97;
  c.Media = m;
  EXPECT_EQ(fernquill::originalLine(c, false), "H.264 · 46 Mbps · 30 fps, evened out from 29.97");
  c.Media->BitDepth = 10;
  c.Media->RetimedFrom = 30.0;
  c.Media->FPS = 29.97;
  EXPECT_EQ(fernquill::originalLine(c, false), "H.264 10-bit · 46 Mbps · 29.97 fps, evened out from 30");
  // A zero leaves its part out of the line. Without RetimedFrom the frame rate goes too, although
  // FPS is still 29.97.
  c.Media->RetimedFrom = 0;
  c.Media->BitRate = 0;
  c.Transcoded = true;
  // The codec named first is the one in Media; the re-encoding note comes from Transcoded. The
  // 10-bit is left over from the step before.
  c.Media->Codec = "prores";
  c.Media->Profile = "Standard";
  EXPECT_EQ(fernquill::originalLine(c, false), "ProRes Standard 10-bit · re-encoded as ProRes 422");

  // With no ID, source or media details there is nothing to tell about a codec, so the second
  // argument alone picks between the two sentences.
  library::Clip old;
  old.Path = "/footage/b.mp4";
  EXPECT_EQ(fernquill::originalLine(old, false), "Uses the original file directly.");
  EXPECT_EQ(fernquill::originalLine(old, true), "Copying into Fernquill…");
}

TEST(ImportRowText, EveryState) {
  fernquill::importJob j;
  j.source = "/footage/Sunset pier.mov";
  j.phase = "Waiting";
  using texts = std::pair<std::string, std::string>;
  EXPECT_EQ(fernquill::importRowText(j), texts("Sunset pier.mov", "Waiting to import"));
  j.running = true;
  j.phase = "Checking";
  EXPECT_EQ(fernquill::importRowText(j).second, "Checking");
  j.phase = "Copying without audio";
  EXPECT_EQ(fernquill::importRowText(j).second, "Copying without audio");
  // The percentage is cut, not rounded: 0.426 gives 42%, where rounding would give 43%. While
  // progress was 0 no percentage was shown at all.
  j.progress = 0.426;
  EXPECT_EQ(fernquill::importRowText(j).second, "Copying without audio · 42%");
  j.running = false;
  // Copied but not running means the job is between its two stages. That outranks the phase text
  // and the progress, both still set from the copy.
  j.copied = true;
  EXPECT_EQ(fernquill::importRowText(j).second, "Waiting to check the picture");
  j.copied = false;
  j.migrate = true;
  // An error takes the place of the phase and of the leftover progress. The migrate flag shows
  // only in the first text, behind the file name.
  j.err = "could not read the video: exit status 1";
  j.phase = "Failed";
  EXPECT_EQ(fernquill::importRowText(j), texts("Sunset pier.mov · moving into Fernquill",
                                                "Import failed: could not read the video: exit status 1"));
}

// ---------------------------------------------------------------------------
// The import dialog

struct dialogFixture : fixture {
  std::promise<base::Result<std::vector<std::string>>> answer;
  // Atomic because the dialog function blocks on the answer and so has to run off the test's
  // thread, which reads the count.
  std::atomic<int> opened{0};
  // Written before the wait for the answer. Tests read it only once choosingFiles is false again,
  // when the dialog function has returned.
  platform::DialogOptions seen;

  dialogFixture() {
    a.window = win;
    // A shared future can be copied into the closure and read by more than one call; a plain
    // future gives its value only once.
    auto reply = answer.get_future().share();
    fernquill::openFilesDialog = [this, reply](const fernquill::fileDialog& d) {
      seen = d;
      ++opened;
      return reply.get();
    };
  }
  // The hook is global and the replacement captures this fixture, so the real dialog has to be put
  // back before the fixture is gone, or a later call would use a dead object.
  ~dialogFixture() { fernquill::openFilesDialog = [](const fernquill::fileDialog& d) { return platform::OpenFiles(d); }; }
};

TEST(ChooseFootage, OneDialogAtATimeAndItsChoiceIsImported) {
  dialogFixture f;
  f.a.chooseFootage();
  f.a.chooseFootage();  // a second click while it is open
  EXPECT_TRUE(f.a.choosingFiles);
  auto clip = MakeClip(f.home.Path() / "clips" / "a.mp4", {.duration = 1}).string();
  f.answer.set_value(std::vector<std::string>{clip});
  // The answer comes back through the window, so choosingFiles can only fall while the window is
  // pumped.
  ASSERT_TRUE(f.win->PumpUntil([&] { return !f.a.choosingFiles; }));
  EXPECT_EQ(f.opened, 1);
  EXPECT_EQ(f.seen.title, "Import footage");
  ASSERT_EQ(f.seen.filters.size(), 1u);
  EXPECT_EQ(f.seen.filters[0].name, "Video files (MP4, MOV, MXF, AVI, M4V)");
  // Each ending is listed in both letter cases, for dialogs that match patterns by case.
  EXPECT_EQ(f.seen.filters[0].patterns, (std::vector<std::string>{"*.mp4", "*.MP4", "*.mov", "*.MOV", "*.mxf",
                                                                  "*.MXF", "*.avi", "*.AVI", "*.m4v", "*.M4V"}));
  // The job is already queued by the time choosingFiles is false, so no further wait is needed
  // here.
  ASSERT_EQ(f.a.imports.size(), 1u);
  EXPECT_EQ(f.a.imports[0]->source, clip);
  // A job that succeeds leaves the list by itself. The limit is long because a real clip is
  // imported.
  EXPECT_TRUE(f.win->PumpUntil([&] { return f.a.imports.empty(); }, 60s));
}

TEST(ChooseFootage, ClosingWithoutAChoiceDoesNothingAndAFailureSaysSo) {
  {
    // The inner scope ends this fixture before the next one starts: both replace the same global
    // hook, and the first destructor would otherwise undo the second one's replacement.
    dialogFixture f;
    f.a.chooseFootage();
    // An empty list is a success without a choice, which is how a closed dialog differs from a
    // failed one.
    f.answer.set_value(std::vector<std::string>{});
    ASSERT_TRUE(f.win->PumpUntil([&] { return !f.a.choosingFiles; }));
    EXPECT_TRUE(f.a.toasts.empty());
    EXPECT_TRUE(f.a.imports.empty());
  }
  dialogFixture f;
  f.a.chooseFootage();
  // The error already begins with the step that failed. The toast puts its own wording in place of
  // that beginning and keeps only the exit status.
  f.answer.set_value(base::Fail(base::Error("could not open the file dialog: exit status 255")));
  ASSERT_TRUE(f.win->PumpUntil([&] { return !f.a.choosingFiles; }));
  EXPECT_EQ(f.lastToast(), "Couldn't open the file dialog: exit status 255") << "the step is named once";
  EXPECT_EQ(f.a.toasts.back().type, "error");
}

// ---------------------------------------------------------------------------
// Import rows

// rowsFixture draws the import rows in a headless window that is also the
// window the queue hands its results back through.
struct rowsFixture {
  // Members are destroyed in reverse order, so the home declared first outlasts the app and the
  // application.
  testing_support::ScopedHome home;
  ui::Application application{{.headless = true}};
  fernquill::app a;
  std::shared_ptr<ui::Window> w;

  rowsFixture() {
    w = application.NewWindow({.title = "rows", .width = 900, .height = 600});
    w->SetTheme([] { return fernquill::catppuccin(false); });
    // The rows are drawn from the app's current list in each frame, so a change to a job shows up
    // with the next frame.
    w->SetContent([this](ui::Ctx& c) { a.importRows(c); });
    a.window = w;
  }

  // Adjusts the job through set before it joins the list, and starts nothing. The returned pointer
  // shares the job with the list, so a test sees later changes to it.
  std::shared_ptr<fernquill::importJob> add(std::string id, std::string source, auto&& set) {
    auto j = std::make_shared<fernquill::importJob>();
    j->id = std::move(id);
    j->source = std::move(source);
    j->phase = "Waiting";
    set(*j);
    a.imports.push_back(j);
    return j;
  }
  bool shows(const std::string& name) { return ui::Find(*w, name).has_value(); }
};

TEST(ImportRows, ButtonsByState) {
  rowsFixture f;
  auto missing = (f.home.Path() / "gone.mp4").string();
  // The buttons follow from the flags and the error, not from the phase: f2 below keeps the phase
  // "Waiting" and still offers "Try again" because its error is set.
  auto failed = f.add("f1", missing, [](fernquill::importJob& j) {
    j.err = "can't read the file: open";
    j.phase = "Failed";
  });
  f.add("f2", missing, [](fernquill::importJob& j) {
    j.err = "could not read the video";
    j.migrate = true;
  });
  f.add("w1", missing, [](fernquill::importJob&) {});
  auto migrating = f.add("m1", missing, [](fernquill::importJob& j) { j.migrate = true; });
  f.add("c1", missing, [](fernquill::importJob& j) { j.copied = true; });
  drive::Frames(*f.w, 2);
  for (const auto& id : {"f1", "f2", "w1", "m1", "c1"}) EXPECT_TRUE(f.shows(std::string("import:") + id)) << id;
  EXPECT_TRUE(f.shows("Try again:f1"));
  EXPECT_TRUE(f.shows("Dismiss:f1"));
  EXPECT_TRUE(f.shows("Try again:f2")) << "a failed migration can be tried again";
  EXPECT_TRUE(f.shows("Cancel:w1"));
  EXPECT_FALSE(f.shows("Cancel:m1")) << "migrations can't be cancelled";
  EXPECT_FALSE(f.shows("Cancel:c1")) << "nor checks";
  EXPECT_FALSE(f.shows("Cancel:f1"));

  // Rows stack in queue order.
  EXPECT_LT(ui::Find(*f.w, "import:f1")->y, ui::Find(*f.w, "import:c1")->y);

  // Of five rows, dismissing f2 leaves four and cancelling w1 leaves three: f1, m1 and c1.
  ASSERT_TRUE(drive::ClickNamed(*f.w, "Dismiss:f2"));
  EXPECT_EQ(f.a.imports.size(), 4u);
  ASSERT_TRUE(drive::ClickNamed(*f.w, "Cancel:w1"));
  EXPECT_EQ(f.a.imports.size(), 3u);
  EXPECT_TRUE(f.a.toasts.empty()) << "nothing was running";

  // Try again queues the file anew: it fails again, since it is still gone.
  ASSERT_TRUE(drive::ClickNamed(*f.w, "Try again:f1"));
  // The click itself resets the job. The file is gone, but that result can only arrive through the
  // window, so the job still counts as running here.
  EXPECT_TRUE(failed->err.empty());
  EXPECT_TRUE(failed->running);
  EXPECT_EQ(failed->phase, "Checking");
  // The queue ran: the check whose draft is gone was dropped.
  EXPECT_EQ(f.a.imports, (std::vector<std::shared_ptr<fernquill::importJob>>{failed, migrating}));
  drive::Frames(*f.w, 1);
  // The frame just drawn may or may not have taken in the new failure, so either button is
  // allowed, but not both at once.
  EXPECT_FALSE(f.shows("Cancel:f1") && f.shows("Try again:f1"));
  auto until = std::chrono::steady_clock::now() + 60s;
  while (failed->err.empty() && std::chrono::steady_clock::now() < until) {
    // Stepping the application lets the waiting result reach the job. The short sleep keeps the
    // loop from spinning, and the deadline ends it if no error comes.
    f.application.Step();
    std::this_thread::sleep_for(10ms);
  }
  // Only the beginning is compared, as the rest names the cause.
  EXPECT_TRUE(failed->err.starts_with("can't read the file: ")) << failed->err;
  EXPECT_EQ(f.a.imports.size(), 2u);
}

TEST(ImportRows, NothingWhenTheQueueIsEmpty) {
  rowsFixture f;
  drive::Frames(*f.w, 1);
  EXPECT_FALSE(f.shows("imports"));
}

// ---------------------------------------------------------------------------
// Local thumbnails

TEST(LocalThumbs, MadeOnceReusedAndNamedAfterTheVideosVersion) {
  // A home of its own means the cache starts empty, which the count of exactly one file below
  // relies on.
  testing_support::ScopedHome home;
  auto video = MakeClip(home.Path() / "v.mp4", {.width = 640, .height = 360, .duration = 2}).string();
  // This works out the name only; the picture is made further down.
  auto file = fernquill::localThumbFile(video);
  ASSERT_TRUE(file) << file.error().Text();
  EXPECT_EQ(fs::path(*file).parent_path(), *library::CacheFile("thumbs"));
  EXPECT_EQ(fs::path(*file).filename().string().size(), 32u + 4);

  auto img = fernquill::loadOrMakeThumb(video, 0);
  ASSERT_TRUE(img) << img.error().Text();
  // The picture is scaled to a width of 480 in the video's own shape: 360 × 480 / 640 = 270.
  EXPECT_EQ(img->Width, 480);
  EXPECT_EQ(img->Height, 270);
  EXPECT_TRUE(fs::exists(*file));
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(*file).parent_path()), fs::directory_iterator()), 1)
      << "no temporary file stays";

  // A cached file is used as it is, without running any tool.
  testing_support::FFmpegArgs({"-f", "lavfi", "-i", "color=red:s=8x6", "-frames:v", "1", *file});
  // The cached file was just overwritten with an 8 by 6 picture. A width of 8 proves it was read
  // back, since a picture made anew would be 480 wide.
  auto again = fernquill::loadOrMakeThumb(video, 2);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Width, 8);

  // A changed video gets a new file; the old one stays.
  fs::last_write_time(video, fs::last_write_time(video) + 5s);
  // The modification time moved by five seconds and nothing else did, so the name has to depend on
  // it.
  auto changed = fernquill::localThumbFile(video);
  ASSERT_TRUE(changed);
  EXPECT_NE(*changed, *file);
  ASSERT_TRUE(fernquill::loadOrMakeThumb(video, 2));
  EXPECT_TRUE(fs::exists(*changed));
  EXPECT_TRUE(fs::exists(*file));

  // A video that doesn't exist has no version to name a file after, so even asking for the name
  // fails.
  EXPECT_FALSE(fernquill::localThumbFile((home.Path() / "none.mp4").string()));
  auto bad = home.Path() / "bad.mp4";
  WriteFile(bad, "no video");
  EXPECT_FALSE(fernquill::loadOrMakeThumb(bad.string(), 1));
  // The name can be worked out for any existing file, video or not. Only making the picture fails,
  // and its half-made file must not stay beside the cache.
  EXPECT_FALSE(fs::exists(*fernquill::localThumbFile(bad.string()) + ".tmp.jpg"));
}

TEST(LocalThumbs, AskedForOnceStoredAndForgotten) {
  fixture f;
  f.a.window = f.win;
  auto video = MakeClip(f.home.Path() / "v.mp4", {.duration = 1}).string();
  auto bad = (f.home.Path() / "bad.mp4").string();
  WriteFile(bad, "no video");
  f.a.ensureLocalThumbs({video, bad});
  f.a.ensureLocalThumbs({video, bad});
  // Both paths are marked as soon as they are asked for, before any picture is there, and that
  // mark keeps a second request from starting more work.
  EXPECT_EQ(f.a.localThumbsRequested.size(), 2u);
  ASSERT_TRUE(f.win->PumpUntil([&] { return f.a.localThumbs.contains(video); }));
  ASSERT_EQ(f.a.localThumbs[video]->Width(), 320);
  // The failure is silent and not tried again.
  f.win->PumpUntil([] { return false; }, 300ms);
  // The mark stays without a picture, which is what stops the broken file from being tried in
  // every frame.
  EXPECT_FALSE(f.a.localThumbs.contains(bad));
  EXPECT_TRUE(f.a.localThumbsRequested.contains(bad));
  EXPECT_TRUE(f.a.toasts.empty());

  auto file = *fernquill::localThumbFile(video);
  ASSERT_TRUE(fs::exists(file));
  // Forgetting clears the file on disk, the loaded picture and the mark. If the mark stayed, the
  // next request would be skipped and no picture would come back.
  f.a.forgetThumbs({video, bad});
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(f.a.localThumbs.empty());
  EXPECT_TRUE(f.a.localThumbsRequested.empty());
  // Asked for again, it is made anew.
  f.a.ensureLocalThumbs({video});
  ASSERT_TRUE(f.win->PumpUntil([&] { return f.a.localThumbs.contains(video); }));
  EXPECT_TRUE(fs::exists(file));
}

TEST(LocalThumbs, SmallPlaceholdersShowAFilmIconLargeOnesOnlyTheGradient) {
  testing_support::ScopedHome home;
  ui::Application application({.headless = true});
  auto w = application.NewWindow({.title = "thumbs", .width = 600, .height = 400});
  auto theme = fernquill::catppuccin(false);
  w->SetTheme([&] { return theme; });
  fernquill::app a;
  // Captured by reference below, so changing them resizes the placeholder in the next frame
  // without setting the content again.
  float width = 64, height = 36;
  // No file exists at this path, so the placeholder is what gets drawn.
  w->SetContent([&](ui::Ctx& c) { a.localThumb(c, "/nowhere.mp4", width, height, 6); });
  // The icon is recognised by its colour alone: the text colour at 80 %, looked for among the
  // colours drawn in the frame.
  auto icon = theme.text.Alpha(0.8).U32();
  auto corner = theme.accent.Alpha(0.28).U32();
  w->Frame();
  auto cols = drawnColors(*w);
  EXPECT_NE(std::find(cols.begin(), cols.end(), icon), cols.end());
  width = 320;
  height = 180;
  w->Frame();
  cols = drawnColors(*w);
  EXPECT_EQ(std::find(cols.begin(), cols.end(), icon), cols.end());
  // The gradient starts at the top left with the accent at 28 %.
  EXPECT_NE(std::find(cols.begin(), cols.end(), corner), cols.end());
}

TEST(DraftThumb, AsksForTheRenderedUploadFileOnceItExists) {
  fixture f;
  f.a.window = f.win;
  auto& d = f.managedDraft(library::NewID(), "bay");
  d.Media->Width = 1920;
  d.Media->Height = 1080;
  d.Media->Duration = 10;
  d.Media->FPS = 25;
  d.Media->Codec = "h264";
  d.Edit.In = 2;  // trimmed: the upload file is a render
  // Gives the path the upload would use and whether that file is ready. A trimmed draft gets a
  // path other than its own, and nothing is there yet.
  auto [render, ready] = f.a.uploadFile(d);
  ASSERT_NE(render, d.Path);
  ASSERT_FALSE(ready);
  ui::Application application({.headless = true});
  auto w = application.NewWindow({.title = "thumb", .width = 400, .height = 300});
  w->SetContent([&](ui::Ctx& c) { f.a.draftThumb(c, f.a.library.Clips[0], 96, 54, 6); });
  w->Frame();
  EXPECT_FALSE(f.a.localThumbsRequested.contains(render));
  // The content need not be a real video: only the request is checked, and that is noted during
  // the frame, before any picture is made.
  WriteFile(render, "rendered");
  // The same content is drawn again with only the file added, so the file's existence is looked up
  // anew while drawing.
  w->Frame();
  EXPECT_TRUE(f.a.localThumbsRequested.contains(render));
}

}  // namespace
