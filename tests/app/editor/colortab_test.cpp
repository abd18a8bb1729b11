// The editor's Color tab on the headless toolkit: the look grid and its
// clicks, the profile hint, the grade clipboard in the editor and on the
// Drafts page's checked drafts, and the look swatches (through a counting
// render on a fake clock, and once on real ffmpeg).
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/app.hpp"
#include "app/editor/grading.hpp"
#include "base/task.hpp"
#include "library/folders.hpp"
#include "media/plan.hpp"
#include "media/profiles.hpp"
#include "app/page_fixture.hpp"
#include "app/player_helpers.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace drive = ui::drive;

// fakeSwatches stands in for the swatch render: it counts the runs, can
// hold a run until released, and answers with small PNG files or an error.
struct fakeSwatches {
  // Shared by the test thread and the render tasks. mu guards every other field, so the tests go
  // through the accessors below instead of reading it directly.
  struct state {
    std::mutex mu;
    std::condition_variable cv;
    int runs = 0;
    int finished = 0;
    bool hold = false;
    std::string fail;  // the error text to answer with; empty: files
    std::vector<double> times;
  };
  std::shared_ptr<state> s = std::make_shared<state>();
  // Initialised before the constructor body runs, so it holds the real renderer and not the fake.
  // The destructor puts it back.
  fernquill::swatchRender saved = fernquill::renderSwatches;

  fakeSwatches() {
    auto st = s;
    // Captures the shared state by value and not the fixture, so a run still in progress keeps the
    // state alive by itself.
    fernquill::renderSwatches = [st](const base::Context&, const std::string&, const std::vector<std::string>& ids,
                                     int width, double time, double, const media::Details&, const media::Edit&,
                                     const media::Output&, const std::string&,
                                     const std::string& dir) -> base::Result<std::vector<std::string>> {
      // Held until the function returns, except while the wait below sleeps. A test can therefore
      // read runs() during a held run, but sees finished() go up only once that run's files are
      // written.
      std::unique_lock lock(st->mu);
      ++st->runs;
      st->times.push_back(time);
      st->cv.wait(lock, [&] { return !st->hold; });
      // Read after the wait, so an error text set while a run is held still decides that run's
      // answer.
      std::string fail = st->fail;
      ++st->finished;
      if (!fail.empty()) return base::Fail(base::Error(fail));
      fs::create_directories(dir);
      std::vector<std::string> out;
      // Four rows of RGBA pixels with every byte 200. For a width of 240 that is 240 * 4 * 4 =
      // 3840 bytes, with a row stride of 960.
      std::vector<uint8_t> px(size_t(width) * 4 * 4, 200);
      for (const auto& id : ids) {
        std::string path = (fs::path(dir) / ("swatch-" + id + ".png")).string();
        stbi_write_png(path.c_str(), width, 4, 4, px.data(), width * 4);
        out.push_back(path);
      }
      return out;
    };
  }
  // The order matters: a run still held would block the wait for tasks, and the real renderer
  // comes back only after that wait. Tests declare the fake ahead of the page, so opening the
  // editor already uses it and the page is destroyed first.
  ~fakeSwatches() {
    release();
    base::WaitForTasks(20s);
    fernquill::renderSwatches = saved;
  }
  int runs() {
    std::lock_guard lock(s->mu);
    return s->runs;
  }
  int finished() {
    std::lock_guard lock(s->mu);
    return s->finished;
  }
  void holdRuns() {
    std::lock_guard lock(s->mu);
    s->hold = true;
  }
  // Wakes every held run, since a closed and a reopened editor can each have one waiting. The lock
  // is dropped before the notify so that a woken run can take it at once.
  void release() {
    {
      std::lock_guard lock(s->mu);
      s->hold = false;
    }
    s->cv.notify_all();
  }
  // Applies to each run that gets past the hold from now on; an empty text makes runs succeed
  // again.
  void failWith(std::string text) {
    std::lock_guard lock(s->mu);
    s->fail = std::move(text);
  }
};

// A page whose drafts are backed by a real, playable clip, so the editor can open and plan them.
// The clip is made once per page and copied for each draft.
struct colorPage : pagetest::page {
  std::string clip;
  colorPage() {
    clip = playertest::greyClip(home.Path() / "grey.mp4", 3).string();
    // Tall enough that the whole Color tab is on screen.
    w->Resize(1240, 2600);
  }
  // Background work is stopped first and then waited for. The last step of the application comes
  // while the page's members still exist.
  ~colorPage() {
    if (a.editor) a.editor->stab.stop();
    a.closePreview();
    base::WaitForTasks(20s);
    application.Step();
  }
  // Turns a fixture draft into one with a real file and media details of 320x180 and 3 s. Once
  // another draft has been added, look the clip up again by id instead of keeping this reference.
  library::Clip& realDraft(const std::string& id = "d1") {
    auto& d = draft(id, "Harbour " + id);
    fs::copy_file(clip, d.Path, fs::copy_options::overwrite_existing);
    d.Media->Width = 320;
    d.Media->Height = 180;
    d.Media->Duration = 3;
    d.Unchecked = false;
    return d;
  }
  // Looks the clip up on each call, so the result follows the editor that is open now. It needs an
  // open editor.
  library::Clip& edited() { return *a.library.ByID(a.editor->clipID); }
  media::Edit& edit() { return edited().Edit; }
  void open(library::Clip& d) {
    a.selected = 0;
    a.openEditor(d);
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_TRUE(a.editor);
    frames(2);
  }
  // rest lets the edit rest past the swatch delay and draws.
  void rest(std::chrono::milliseconds d = 300ms) {
    // Time moves only on the fake clock, and the frame after it lets the editor notice. The
    // default of 300 ms is just past the 250 ms swatch delay.
    clock.Advance(d);
    frames(1);
  }
};

// ---------------------------------------------------------------------------
// Pure pieces

TEST(ColorTab, LookGridColumns) {
  struct gridCase {
    float panel;
    int columns;
    float tile;
  };
  // All four rows fit one sum: the panel less 44, less 8 for each column after the first, divided
  // by the columns. For 360 that is (360 - 44 - 16) / 3 = 100, and for 520 it is (520 - 44 - 24) /
  // 4 = 113. The last row keeps two columns even though the tiles shrink to 24.
  for (const auto& tc : std::vector<gridCase>{{360, 3, 100}, {520, 4, 113}, {200, 2, 74}, {100, 2, 24}}) {
    SCOPED_TRACE(tc.panel);
    auto g = fernquill::lookGridFor(tc.panel);
    EXPECT_EQ(g.columns, tc.columns);
    EXPECT_EQ(g.tile, tc.tile);
  }
}

TEST(ColorTab, ProfileHints) {
  struct hintCase {
    std::string name;
    std::string transfer, profile, make;
    bool flat;
    std::string hint;
  };
  // The cases fix the precedence: an HDR transfer tag wins over a different chosen profile, a
  // chosen profile's description wins over the flat-picture hint, and an unknown profile id gives
  // no text.
  std::vector<hintCase> cases = {
      {"HLG file under a log profile", "arib-std-b67", "slog3", "", false,
       "This file is tagged HLG (HDR); choose it to convert to Rec.709."},
      {"PQ file without a profile", "smpte2084", "", "", false,
       "This file is tagged PQ / HDR10; choose it to convert to Rec.709."},
      {"flat GoPro picture", "", "", "GoPro", true,
       "The picture looks flat. If it was shot with Color set to Flat, choose GoPro Flat here."},
      {"flat picture of another camera", "", "", "Sony", true,
       "The picture looks flat. If it was shot in a log profile, choose it here."},
      {"flat GoPro picture with a profile chosen", "", "goproflat", "GoPro", true,
       "GoPro footage shot with Color set to Flat (Protune)."},
      {"a profile that names no record", "", "nonesuch", "", false, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    library::Clip d;
    d.Media = media::Details{};
    d.Media->Transfer = tc.transfer;
    d.Media->Make = tc.make;
    // The same model is set for every case, the Sony one included, so the differing flat hints
    // come from the make.
    d.Media->Model = "HERO11 Black";
    d.Edit.Profile = tc.profile;
    if (tc.flat) {
      d.Analysis = media::Analysis{};
      d.Analysis->LumaHigh = 120;
      d.Analysis->LumaLow = 40;
      // Checks the setup: if the rule for a flat picture changes so that levels of 40 to 120 no
      // longer count, the case stops here and not at a puzzling hint mismatch.
      ASSERT_TRUE(d.Analysis->Flat());
    }
    EXPECT_EQ(fernquill::profileHint(d), tc.hint);
  }
  // With the tagged profile chosen, its description stands.
  library::Clip d;
  d.Media = media::Details{};
  d.Media->Transfer = "arib-std-b67";
  d.Edit.Profile = "hlg";
  auto [hlg, ok] = media::ProfileByID("hlg");
  ASSERT_TRUE(ok);
  EXPECT_EQ(fernquill::profileHint(d), hlg.Description);
}

TEST(ColorTab, GradeSummaries) {
  struct summaryCase {
    std::string name;
    std::function<void(media::Edit&)> set;
    std::string summary;
  };
  // The summary names the profile, then the look with its strength, then one word for each group
  // that has a change. Trim and zoom do not count as grade, and ids that match no record are left
  // out along with their strength. A strength of 0.335 is 33.5 %, shown as 34.
  std::vector<summaryCase> cases = {
      {"nothing", [](media::Edit&) {}, "No grade (pasting clears one)"},
      {"framing only", [](media::Edit& e) { e.Zoom = 1.5; e.In = 1; }, "No grade (pasting clears one)"},
      {"a curve only", [](media::Edit& e) { e.Curves[2] = "0/0 0.5/0.6 1/1"; }, "curves"},
      {"profile, look, light and mixer",
       [](media::Edit& e) {
         e.Profile = "goproflat";
         e.Look = "vivid";
         e.Strength = 0.7;
         e.Shadows = 0.2;
         e.Mixer[3].S = -0.1;
       },
       "GoPro Flat, Vivid 70%, light, mixer"},
      {"colour and wheels", [](media::Edit& e) { e.Tint = 0.1; e.Gain.L = 0.2; }, "color, wheels"},
      {"unknown profile and look left out",
       [](media::Edit& e) {
         e.Profile = "nonesuch";
         e.Look = "nonesuch";
         e.Strength = 0.5;
       },
       "No grade (pasting clears one)"},
      {"strength rounds to whole percent", [](media::Edit& e) { e.Look = "warm"; e.Strength = 0.335; }, "Warm 34%"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    media::Edit e;
    tc.set(e);
    EXPECT_EQ(fernquill::gradeSummary(e), tc.summary);
  }
}

TEST(ColorTab, SwatchTimeAndKey) {
  media::Edit e;
  e.In = 1;
  e.Out = 3;
  // With a trim of 1 to 3, position 0 lies before the start and 3.5 after the end, so both fall
  // back to 1 + 0.4 * (3 - 1) = 1.8. Position 2.5 is inside and is used as it is.
  EXPECT_DOUBLE_EQ(fernquill::swatchTime(e, 4, 0), 1.8) << "a player never started";
  EXPECT_DOUBLE_EQ(fernquill::swatchTime(e, 4, 3.5), 1.8) << "a player parked outside the trim";
  EXPECT_DOUBLE_EQ(fernquill::swatchTime(e, 4, 2.5), 2.5);
  media::Output plan;
  std::string key = fernquill::swatchKeyFor(e, plan);
  e.Look = "warm";
  EXPECT_EQ(fernquill::swatchKeyFor(e, plan), key) << "choosing a look asks for no swatches";
  e.Strength = 0.5;
  EXPECT_NE(fernquill::swatchKeyFor(e, plan), key);
  // Taken again after the strength change, so the next comparison can differ only because of the
  // crop.
  std::string withStrength = fernquill::swatchKeyFor(e, plan);
  plan.Crop = {10, 0, 300, 180};
  EXPECT_NE(fernquill::swatchKeyFor(e, plan), withStrength);
}

// ---------------------------------------------------------------------------
// The tab in the editor

TEST(ColorTab, LookClicks) {
  fakeSwatches fake;
  colorPage p;
  p.open(p.realDraft());
  EXPECT_TRUE(p.shows("Camera profile"));
  EXPECT_TRUE(p.shows("Look: None"));
  EXPECT_FALSE(p.shows("Strength"));
  // A look on a zero strength takes 0.7.
  ASSERT_TRUE(p.click("Look: Vivid"));
  EXPECT_EQ(p.edit().Look, "vivid");
  EXPECT_DOUBLE_EQ(p.edit().Strength, 0.7);
  // The click changes the edit at once, but the Strength row appears only when the tab is drawn
  // again.
  p.frames(1);
  EXPECT_TRUE(p.shows("Strength"));
  // Switching keeps the strength that was set.
  p.edit().Strength = 0.4;
  ASSERT_TRUE(p.click("Look: Warm"));
  EXPECT_EQ(p.edit().Look, "warm");
  EXPECT_DOUBLE_EQ(p.edit().Strength, 0.4);
  // None clears both; the Strength row goes.
  ASSERT_TRUE(p.click("Look: None"));
  EXPECT_EQ(p.edit().Look, "");
  EXPECT_EQ(p.edit().Strength, 0);
  p.frames(1);
  EXPECT_FALSE(p.shows("Strength"));
  EXPECT_FALSE(p.a.editor->history.empty());
}

TEST(ColorTab, LightAndColorResets) {
  fakeSwatches fake;
  colorPage p;
  p.open(p.realDraft());
  EXPECT_FALSE(p.shows("Reset light"));
  p.edit().Exposure = 0.2;
  // Dehaze belongs to the light group and Tint to the color group, so resetting one must leave the
  // other alone.
  p.edit().Dehaze = -0.3;
  p.edit().Tint = 0.1;
  p.frames(2);
  ASSERT_TRUE(p.click("Reset light"));
  EXPECT_EQ(p.edit().Exposure, 0);
  EXPECT_EQ(p.edit().Dehaze, 0);
  EXPECT_DOUBLE_EQ(p.edit().Tint, 0.1) << "the Color group keeps its values";
  p.frames(1);
  EXPECT_FALSE(p.shows("Reset light"));
  ASSERT_TRUE(p.click("Reset color"));
  EXPECT_EQ(p.edit().Tint, 0);
}

TEST(GradeClipboard, CopyAndPasteInTheEditorKeepFramingInOneStep) {
  fakeSwatches fake;
  colorPage p;
  auto& src = p.realDraft("d1");
  src.Edit.Look = "cinematic";
  src.Edit.Strength = 0.5;
  src.Edit.Curves[0] = "0/0.1 1/1";
  src.Edit.In = 0.5;
  p.realDraft("d2");
  // Fetched again by id because adding the second draft may have moved the first one in the
  // library.
  p.open(*p.a.library.ByID("d1"));
  EXPECT_FALSE(p.shows("Copied: Cinematic 50%, curves"));
  ASSERT_TRUE(p.click("Copy grade"));
  EXPECT_EQ(p.lastToast(), "Grade copied. Paste it in another clip's editor, or onto checked drafts.");
  ASSERT_TRUE(p.a.gradeClip);
  EXPECT_EQ(p.a.gradeClip->In, 0) << "the clipboard holds no framing";
  p.frames(1);
  EXPECT_TRUE(p.shows("Copied: Cinematic 50%, curves"));
  // The clipboard is a copy: later changes of its draft do not reach it.
  p.edit().Look = "bw";
  p.a.closeEditor();

  auto& target = *p.a.library.ByID("d2");
  target.Edit.In = 1;
  target.Edit.Out = 2.5;
  target.Edit.Zoom = 1.4;
  target.Edit.PanX = 0.2;
  target.Edit.Rotate = 2.5;
  target.Edit.Stabilize = 0.6;
  target.Edit.Bars = "keep";
  // The copied grade has no exposure, so this value shows whether a paste replaces the whole grade
  // or merges only what is set.
  target.Edit.Exposure = 0.3;
  media::Edit before = target.Edit;
  p.open(target);
  p.clock.Advance(2s);
  ASSERT_TRUE(p.click("Paste grade"));
  media::Edit& e = p.edit();
  EXPECT_EQ(e.Look, "cinematic");
  EXPECT_DOUBLE_EQ(e.Strength, 0.5);
  EXPECT_EQ(e.Curves[0], "0/0.1 1/1");
  EXPECT_EQ(e.Exposure, 0) << "the clipboard's empty values are pasted too";
  EXPECT_EQ(e.In, 1);
  EXPECT_EQ(e.Out, 2.5);
  EXPECT_EQ(e.Zoom, 1.4);
  EXPECT_EQ(e.PanX, 0.2);
  EXPECT_EQ(e.Rotate, 2.5);
  EXPECT_EQ(e.Stabilize, 0.6);
  EXPECT_EQ(e.Bars, "keep");
  // The one toast counted here is left from "Copy grade".
  EXPECT_EQ(p.toasts().size(), 1u) << "pasting in the editor shows no toast";
  p.a.undo(false);
  EXPECT_EQ(p.edit(), before) << "the paste is one undo step";
}

TEST(GradeClipboard, PasteIsDisabledWhileEmpty) {
  fakeSwatches fake;
  colorPage p;
  p.open(p.realDraft());
  p.edit().Exposure = 0.2;
  media::Edit before = p.edit();
  // The click reports success for a disabled button too, so the unchanged edit is the real check.
  ASSERT_TRUE(p.click("Paste grade"));
  EXPECT_EQ(p.edit(), before);
  // An empty grade copied and pasted clears a grade.
  p.a.gradeClip = media::Edit{};
  // A clipboard holding a default edit is not the same as an empty clipboard: it enables the
  // button, and pasting it resets the grade.
  p.frames(1);
  EXPECT_TRUE(p.shows("Copied: No grade (pasting clears one)"));
  ASSERT_TRUE(p.click("Paste grade"));
  EXPECT_EQ(p.edit().Exposure, 0);
}

TEST(GradeClipboard, PasteOntoCheckedDrafts) {
  pagetest::page p;
  auto& a = p.a;
  p.draft("ok1", "One");
  // This draft and the next two are each refused for a different reason: a remote id, an upload in
  // progress under the draft's path, and a path that is the source file itself.
  p.draft("linked", "Linked").RemoteID = "r-7";
  p.draft("uploading", "Uploading");
  a.uploads[a.library.ByID("uploading")->Path] = std::make_shared<fernquill::uploadJob>();
  auto& unmanaged = p.draft("unmanaged", "Unmanaged");
  unmanaged.Path = unmanaged.SourcePath;
  // Resolves the ids at each call, so no pointer is kept across a later addition to the library.
  auto ptrs = [&](std::vector<std::string> ids) {
    std::vector<library::Clip*> out;
    for (const auto& id : ids) out.push_back(a.library.ByID(id));
    return out;
  };

  // An empty clipboard does nothing at all.
  a.pasteGrade(ptrs({"ok1"}));
  EXPECT_TRUE(p.toasts().empty());

  media::Edit grade;
  grade.Look = "warm";
  grade.Strength = 0.3;
  a.gradeClip = grade;
  a.library.ByID("linked")->Edit.In = 2;
  // Removed so that the file's presence afterwards can only mean that a paste saved it.
  fs::remove(p.draftsFile());
  a.pasteGrade(ptrs({"linked", "uploading", "unmanaged"}));
  EXPECT_EQ(p.lastToast(), "None of these drafts can be edited.");
  EXPECT_FALSE(fs::exists(p.draftsFile())) << "nothing is saved";
  EXPECT_EQ(a.library.ByID("linked")->Edit.Look, "");

  a.library.ByID("ok1")->Edit.In = 2;
  a.pasteGrade(ptrs({"ok1", "linked"}));
  EXPECT_EQ(p.lastToast(), "Grade pasted onto 1 draft.");
  EXPECT_EQ(a.library.ByID("ok1")->Edit.Look, "warm");
  EXPECT_EQ(a.library.ByID("ok1")->Edit.In, 2);
  ASSERT_TRUE(fs::exists(p.draftsFile()));
  EXPECT_NE(testing_support::ReadFile(p.draftsFile()).find("\"warm\""), std::string::npos);

  p.draft("ok2", "Two");
  p.draft("ok3", "Three");
  // Four drafts go in and the uploading one is skipped, which leaves 3. The first already carries
  // this very grade and is still counted.
  a.pasteGrade(ptrs({"ok1", "ok2", "uploading", "ok3"}));
  EXPECT_EQ(p.lastToast(), "Grade pasted onto 3 drafts.");
}

// ---------------------------------------------------------------------------
// Swatches

TEST(Swatches, WaitForRestAndRunOneAtATime) {
  fakeSwatches fake;
  colorPage p;
  p.open(p.realDraft());
  // Opening starts the first render at once (the edit has not changed), and
  // the tiles wait with spinners.
  EXPECT_TRUE(p.a.editor->swatchLoading);
  EXPECT_TRUE(p.a.editor->swatches.empty());
  ASSERT_TRUE(p.pumpUntil([&] { return !p.a.editor->swatchLoading; }));
  EXPECT_EQ(fake.runs(), 1);
  EXPECT_EQ(p.a.editor->swatches.size(), 8u);
  EXPECT_FALSE(p.a.editor->swatchKey.empty());

  // A change waits for 250 ms of rest.
  p.clock.Advance(1s);
  p.edit().Exposure = 0.2;
  // The test writes to the edit directly, without using a control, so it has to report the change
  // itself.
  p.a.editChanged();
  // Two rests of 100 ms make 200, still short of 250, so nothing may start. The further 60 ms
  // brings the total to 260 and starts the render.
  p.rest(100ms);
  p.rest(100ms);
  EXPECT_FALSE(p.a.editor->swatchLoading);
  p.rest(60ms);
  EXPECT_TRUE(p.a.editor->swatchLoading);
  EXPECT_EQ(p.a.editor->swatches.size(), 8u) << "the previous images stay while the next set is made";
  ASSERT_TRUE(p.pumpUntil([&] { return !p.a.editor->swatchLoading; }));
  EXPECT_EQ(fake.runs(), 2);

  // Choosing another look keeps the strength, so it asks for none.
  p.edit().Look = "warm";
  // The strength is part of the swatch key, so this change costs the third run. The click on Cool
  // below changes only the look and costs none.
  p.edit().Strength = 0.5;
  p.a.editChanged();
  p.rest();
  ASSERT_TRUE(p.pumpUntil([&] { return !p.a.editor->swatchLoading; }));
  EXPECT_EQ(fake.runs(), 3);
  ASSERT_TRUE(p.click("Look: Cool"));
  EXPECT_EQ(p.edit().Look, "cool");
  p.rest();
  p.rest();
  EXPECT_FALSE(p.a.editor->swatchLoading);
  EXPECT_EQ(fake.runs(), 3);

  // One at a time: a change during a render waits for it.
  fake.holdRuns();
  p.edit().Contrast = 0.3;
  p.a.editChanged();
  p.rest();
  EXPECT_TRUE(p.a.editor->swatchLoading);
  // The loading flag is set before the task reaches the fake, so wait for the count; otherwise the
  // next change could come before the run has begun.
  ASSERT_TRUE(p.pumpUntil([&] { return fake.runs() == 4; }));
  p.edit().Contrast = 0.4;
  p.a.editChanged();
  p.rest();
  p.rest();
  EXPECT_EQ(fake.runs(), 4);
  fake.release();
  // The clock has already moved past the delay, so no more rest is needed. Frames have to be drawn
  // because the waiting change is picked up there once the held run has been handed back.
  ASSERT_TRUE(p.pumpUntil([&] {
    p.frames(1);
    return fake.runs() == 5;
  }));
  ASSERT_TRUE(p.pumpUntil([&] { return !p.a.editor->swatchLoading; }));
  const auto& d = p.edited();
  // Shows that the final set belongs to the contrast of 0.4 and not to the 0.3 that was being
  // rendered when it changed.
  EXPECT_EQ(p.a.editor->swatchKey, fernquill::swatchKeyFor(d.Edit, media::Plan(d.Analysis, *d.Media, d.Edit)));
}

TEST(Swatches, AFailureIsShownAndNotRetriedUntilTheKeyChanges) {
  fakeSwatches fake;
  // Set before the editor opens, because opening starts the first render.
  fake.failWith("could not render the looks: the tool failed");
  colorPage p;
  p.open(p.realDraft());
  ASSERT_TRUE(p.pumpUntil([&] { return !p.a.editor->swatchLoading; }));
  p.frames(2);
  EXPECT_EQ(p.a.editor->swatchErr, "could not render the looks: the tool failed");
  EXPECT_TRUE(p.shows("could not render the looks: the tool failed"));
  EXPECT_TRUE(p.a.editor->swatches.empty());
  // Two seconds in all, far past the delay, so a retry under the same key would have shown up by
  // now.
  p.rest(1s);
  p.rest(1s);
  EXPECT_FALSE(p.a.editor->swatchLoading);
  EXPECT_EQ(fake.runs(), 1);
  // A new key tries again; a success clears the error.
  fake.failWith("");
  p.edit().Warmth = 0.2;
  p.a.editChanged();
  p.rest();
  EXPECT_TRUE(p.a.editor->swatchLoading);
  ASSERT_TRUE(p.pumpUntil([&] { return !p.a.editor->swatchLoading; }));
  EXPECT_EQ(fake.runs(), 2);
  p.frames(1);
  EXPECT_EQ(p.a.editor->swatchErr, "");
  EXPECT_EQ(p.a.editor->swatches.size(), 8u);
}

TEST(Swatches, ALateResultAfterTheEditorClosedIsDropped) {
  fakeSwatches fake;
  fake.holdRuns();
  colorPage p;
  auto& d = p.realDraft();
  p.open(d);
  ASSERT_TRUE(p.pumpUntil([&] { return fake.runs() == 1; }));
  p.a.closeEditor();
  // The reopened editor starts its own render while the first is still held: the limit of one at a
  // time holds per editor, not across them.
  p.open(*p.a.library.ByID("d1"));
  EXPECT_TRUE(p.a.editor->swatchLoading);
  // Kept for comparison, to prove that the late result did not replace the editor.
  auto reopened = p.a.editor;
  fake.release();
  // Both renders finish; the first one's hand-back finds another editor.
  EXPECT_TRUE(p.pumpUntil([&] { return fake.finished() == 2 && !reopened->swatchLoading; }));
  EXPECT_EQ(p.a.editor, reopened);
  EXPECT_EQ(reopened->swatches.size(), 8u);
  EXPECT_EQ(fake.runs(), 2);
}

TEST(Swatches, RealRenderOfASmallClip) {
  colorPage p;
  p.open(p.realDraft());
  ASSERT_TRUE(p.pumpUntil([&] {
    p.frames(1);
    // Not loading could also mean that nothing has started yet, so the wait asks for a recorded
    // key as well.
    return p.a.editor->swatchKey != "" && !p.a.editor->swatchLoading;
  }));
  EXPECT_EQ(p.a.editor->swatchErr, "");
  ASSERT_EQ(p.a.editor->swatches.size(), 8u);
  for (const auto& [id, img] : p.a.editor->swatches) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->Width(), 240);
    // A 320x180 picture at 240 wide comes to 240 * 180 / 320 = 135, which is odd, so the height
    // has to move to an even neighbour. Either one is above 120.
    EXPECT_GT(img->Height(), 120);
    EXPECT_EQ(img->Height() % 2, 0) << "240 wide, an even height from the picture's aspect";
  }
  EXPECT_TRUE(fs::exists(*library::WorkDir("d1") / "swatches" / "swatch-vivid.jpg"));
}

}  // namespace
