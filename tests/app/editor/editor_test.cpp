// The clip editor on the headless toolkit: its life cycle and undo history
// on a fake clock, widths and the split, slider rows, the trim controls and
// the preview pipeline on real ffmpeg.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.hpp"
#include "base/task.hpp"
#include "app/page_fixture.hpp"
#include "app/player_helpers.hpp"
#include "support/site.hpp"
#include "ui/bitmap.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace drive = ui::drive;

// Base for the tests that need a page. The constructor renders a grey clip, realDraft copies it
// into a draft, and open waits for a live preview player. Tests that touch only the edit and its
// history call openEditor directly and skip that wait.
struct editorPage : pagetest::page {
  std::string clip;
  // The length given here is that of the file on disk. realDraft takes the duration in the draft's
  // details separately, so a test on a longer clip must pass both, as the trim slider test does
  // with 10.
  editorPage(double seconds = 4) {
    clip = playertest::greyClip(home.Path() / "grey.mp4", seconds).string();
    w->Resize(1240, 820);
  }
  ~editorPage() {
    // The order matters: the stabiliser and the preview are told to end first, so that the wait
    // below is short. The final Step gives the application one more turn while the page's members
    // still exist.
    if (a.editor) a.editor->stab.stop();
    a.closePreview();
    base::WaitForTasks(20s);
    application.Step();
  }
  // realDraft adds a managed draft whose working copy is the grey clip.
  library::Clip& realDraft(const std::string& id = "d1", double duration = 4) {
    auto& d = draft(id, "Harbour");
    // Without overwrite_existing, copy_file would throw if a file already stood at the draft's
    // path. The details below are set by hand rather than probed, so a test may later claim a size
    // the file does not have.
    fs::copy_file(clip, d.Path, fs::copy_options::overwrite_existing);
    d.Media->Width = 320;
    d.Media->Height = 180;
    d.Media->Duration = duration;
    d.Unchecked = false;
    return d;
  }
  // Looks the clip up again by its ID on each call instead of keeping a reference, which a change
  // to the library's vector could leave dangling. It needs an open editor whose draft is still in
  // the library.
  library::Clip& edited() { return *a.library.ByID(a.editor->clipID); }
  // open opens the editor on the draft and waits for its paused player.
  bool open(library::Clip& d) {
    // Selects the first clip, which is the right one because the tests here add a single draft.
    a.selected = 0;
    a.openEditor(d);
    if (!a.editor) return false;
    // The condition draws a frame itself, so the editor keeps getting its turns while the wait
    // runs. False from open means that the editor was refused or that no player appeared.
    return pumpUntil([&] {
      frames(1);
      return a.clipPlayer.player != nullptr;
    });
  }
};

// ---------------------------------------------------------------------------
// Life cycle and undo

TEST(Editor, OpensOnlyOnACheckedManagedDraft) {
  editorPage p;
  auto& d = p.realDraft();
  // An import job with the draft's ID is enough to keep the editor shut, even though its copy is
  // already done.
  auto job = std::make_shared<fernquill::importJob>();
  job->id = d.ID;
  job->copied = true;
  p.a.imports.push_back(job);
  p.a.openEditor(d);
  EXPECT_FALSE(p.a.editor) << "a draft in its picture check opened";
  p.a.imports.clear();
  // The copy differs from the draft in its path alone: a clip whose Path is its SourcePath has no
  // working copy of its own to edit.
  library::Clip unmanaged = d;
  unmanaged.Path = unmanaged.SourcePath;
  p.a.openEditor(unmanaged);
  EXPECT_FALSE(p.a.editor);
  // The same draft opens once the job is gone, so the two refusals above came from the job and
  // from the path.
  p.a.openEditor(d);
  ASSERT_TRUE(p.a.editor);
  EXPECT_EQ(p.a.editor->tab, 0);
  EXPECT_EQ(p.a.pageTitle().second, "Editing \u00b7 Harbour");
}

TEST(Editor, AnHDRDraftGetsItsProfileWithoutAnUndoStep) {
  editorPage p;
  auto& d = p.realDraft();
  // Opening turns this transfer into the "pq" profile. That must happen before the undo baseline
  // is taken: the step recorded below then holds pq with exposure 0, and undoing it brings back
  // the exposure without losing the profile.
  d.Media->Transfer = "smpte2084";
  p.a.openEditor(d);
  ASSERT_TRUE(p.a.editor);
  EXPECT_EQ(p.edited().Edit.Profile, "pq");
  EXPECT_TRUE(p.a.editor->history.empty());
  p.edited().Edit.Exposure = 0.3;
  p.a.editChanged();
  p.a.undo(false);
  EXPECT_EQ(p.edited().Edit.Profile, "pq");
  EXPECT_EQ(p.edited().Edit.Exposure, 0);
}

TEST(Editor, UndoCases) {
  struct change {
    std::chrono::milliseconds after;  // since the previous change
    double exposure;
  };
  struct testCase {
    std::string name;
    std::vector<change> changes;
    size_t history;
    std::vector<double> undone;  // exposure after each undo
  };
  // The gap is measured from the latest change, not from the start of the step. In the first case
  // the changes span 1200 ms, yet no gap exceeds 500 ms, so one undo goes from 0.4 straight to 0.
  // In the last case 600 ms would start a new step, but the value is the same, so nothing is
  // added.
  std::vector<testCase> cases = {
      {"changes 400 ms apart are one step", {{0ms, 0.1}, {400ms, 0.2}, {400ms, 0.3}, {400ms, 0.4}}, 1, {0}},
      {"501 ms apart starts a new step", {{0ms, 0.1}, {501ms, 0.2}}, 2, {0.1, 0}},
      {"500 ms apart is still the same step", {{0ms, 0.1}, {500ms, 0.2}}, 1, {0}},
      {"a change back to the last edit records nothing", {{0ms, 0.1}, {600ms, 0.1}}, 1, {0}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A new page for each case, since the history and the clock would otherwise carry over.
    editorPage p;
    auto& d = p.realDraft();
    p.a.openEditor(d);
    ASSERT_TRUE(p.a.editor);
    // Moves the first change well away from the opening, so that the gaps in the table alone
    // decide the grouping.
    p.clock.Advance(10s);
    for (const auto& ch : tc.changes) {
      p.clock.Advance(ch.after);
      p.edited().Edit.Exposure = ch.exposure;
      p.a.editChanged();
    }
    EXPECT_EQ(p.a.editor->history.size(), tc.history);
    // Undoing runs from the newest step back. With 0.1 and then 0.2 as two steps, the first undo
    // gives 0.1 and the second gives 0.
    for (double want : tc.undone) {
      p.a.undo(false);
      EXPECT_DOUBLE_EQ(p.edited().Edit.Exposure, want);
    }
  }
}

TEST(Editor, UndoRedoAndTheirEdges) {
  editorPage p;
  auto& d = p.realDraft();
  p.a.openEditor(d);
  ASSERT_TRUE(p.a.editor);
  // This reference holds only as long as the same editor stays open, which it does to the end of
  // the test.
  auto& st = *p.a.editor;
  // Empty lists move nothing, not even the change time.
  auto before = st.changedAt;
  p.a.undo(false);
  p.a.undo(true);
  EXPECT_EQ(st.changedAt, before);
  // Two steps, one undo, one redo.
  p.clock.Advance(1s);
  p.edited().Edit.Exposure = 0.1;
  p.a.editChanged();
  p.clock.Advance(1s);
  p.edited().Edit.Exposure = 0.2;
  p.a.editChanged();
  p.a.undo(false);
  EXPECT_DOUBLE_EQ(p.edited().Edit.Exposure, 0.1);
  EXPECT_EQ(st.future.size(), 1u);
  // A change that leaves the edit as it is keeps the redo list.
  p.a.editChanged();
  EXPECT_EQ(st.future.size(), 1u);
  p.a.undo(true);
  EXPECT_DOUBLE_EQ(p.edited().Edit.Exposure, 0.2);
  // A change right after an undo is a step of its own.
  p.a.undo(false);
  // 100 ms is well inside the 500 ms window, so the undo itself must have closed the step. Had the
  // contrast joined the earlier step, the next undo would bring the exposure to 0 instead of 0.1.
  p.clock.Advance(100ms);
  p.edited().Edit.Contrast = 0.5;
  p.a.editChanged();
  // A real change drops the redo list; otherwise a redo could bring back exposure 0.2 from a
  // branch that was left.
  EXPECT_TRUE(st.future.empty());
  p.a.undo(false);
  EXPECT_DOUBLE_EQ(p.edited().Edit.Contrast, 0);
  EXPECT_DOUBLE_EQ(p.edited().Edit.Exposure, 0.1);
  // Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z on the page.
  p.frames(2);
  // At this point one step lies behind (exposure 0) and one ahead (exposure 0.1 with contrast
  // 0.5). Ctrl+Z goes to 0, Ctrl+Y returns to 0.1, and Ctrl+Shift+Z redoes the contrast.
  drive::PressLetter(*p.w, 'Z', ImGuiKeyModFlags_Ctrl);
  EXPECT_DOUBLE_EQ(p.edited().Edit.Exposure, 0);
  drive::PressLetter(*p.w, 'Y', ImGuiKeyModFlags_Ctrl);
  EXPECT_DOUBLE_EQ(p.edited().Edit.Exposure, 0.1);
  drive::PressLetter(*p.w, 'Z', ImGuiKeyModFlags_Ctrl | ImGuiKeyModFlags_Shift);
  EXPECT_DOUBLE_EQ(p.edited().Edit.Contrast, 0.5);
  // And the toolbar's buttons follow the lists.
  p.frames(1);
  EXPECT_TRUE(p.click("Undo"));
  EXPECT_DOUBLE_EQ(p.edited().Edit.Contrast, 0);
}

TEST(Editor, TheHistoryKeeps200Steps) {
  editorPage p;
  auto& d = p.realDraft();
  p.a.openEditor(d);
  ASSERT_TRUE(p.a.editor);
  // With 600 ms between them, all 210 changes are steps of their own. The states before them run
  // from 0 to 0.209; the 200 newest start at 0.010, which is where 200 undos end.
  for (int i = 1; i <= 210; ++i) {
    p.clock.Advance(600ms);
    p.edited().Edit.Exposure = i / 1000.0;
    p.a.editChanged();
  }
  EXPECT_EQ(p.a.editor->history.size(), 200u);
  for (int i = 0; i < 200; ++i) p.a.undo(false);
  EXPECT_DOUBLE_EQ(p.edited().Edit.Exposure, 0.01);  // the first ten steps went
  // The list is empty now, so one more undo must leave the value alone rather than reach a dropped
  // state.
  p.a.undo(false);
  EXPECT_DOUBLE_EQ(p.edited().Edit.Exposure, 0.01);
}

TEST(Editor, ResetKeepsTheBarsChoiceAndIsOneStep) {
  editorPage p;
  auto& d = p.realDraft();
  // Set before the editor opens, so the choice belongs to the starting state and is not a change
  // of this session.
  d.Edit.Bars = "keep";
  p.a.openEditor(d);
  ASSERT_TRUE(p.a.editor);
  p.frames(2);
  EXPECT_TRUE(p.shows("Reset edit"));
  // These two are written without editChanged, so the history knows nothing of them when the reset
  // comes.
  p.edited().Edit.Exposure = 0.4;
  p.edited().Edit.In = 1;
  // This switch lives in the editor and not in the clip's edit, so clearing the edit alone would
  // leave it on.
  p.a.editor->stabilize = true;
  p.a.resetEdit(p.edited());
  EXPECT_EQ(p.edited().Edit.Bars, "keep");
  EXPECT_EQ(p.edited().Edit.Exposure, 0);
  EXPECT_FALSE(p.a.editor->stabilize);
  // Bars still says "keep" here, so IsZero does not count the bars choice as an edit.
  EXPECT_TRUE(p.edited().Edit.IsZero());
  p.a.undo(false);
  EXPECT_EQ(p.edited().Edit.Exposure, 0);  // the change was never recorded: only the reset is one step
}

TEST(Editor, DoneAndClosingTheWindowSaveTheEdit) {
  // Both ways out must save: the Done button, and the window's close handler, which gets no click
  // on the page.
  for (bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "window closed" : "Done");
    editorPage p;
    auto& d = p.realDraft();
    ASSERT_TRUE(p.open(d));
    p.edited().Edit.In = 1;
    p.edited().Edit.Exposure = 0.25;
    p.a.editChanged();
    if (quit) {
      p.a.windowClosed(nullptr);
    } else {
      ASSERT_TRUE(p.click("Done"));
    }
    EXPECT_FALSE(p.a.editor);
    // The draft file is written in the background. Loading it before this wait could find the old
    // contents or no file at all.
    p.a.draftWrites.Wait();
    auto saved = library::Load(p.draftsFile());
    // These two checks stop the test before Clips[0] is read from a library that failed to load or
    // came back empty.
    ASSERT_FALSE(saved.error);
    ASSERT_EQ(saved.library.Clips.size(), 1u);
    EXPECT_EQ(saved.library.Clips[0].Edit.In, 1);
    EXPECT_EQ(saved.library.Clips[0].Edit.Exposure, 0.25);
  }
}

// ---------------------------------------------------------------------------
// Widths, split and slider rows

TEST(Editor, WidthsAt1240By820AndTheSplitsClamps) {
  editorPage p;
  auto& d = p.realDraft();
  ASSERT_TRUE(p.open(d));
  p.frames(2);
  ui::Ctx c{.window = p.w.get()};
  // Before any drag the panel keeps to 360–520 and leaves the video at least 320. A drag may take
  // the stored width further, to 320–680.
  float panel = p.a.editorPanelW(c);
  EXPECT_GE(panel, 360);
  EXPECT_LE(panel, 520);
  EXPECT_GE(p.a.editorVideoW(c), 320);
  auto divider = p.find("Resize editor panel");
  ASSERT_TRUE(divider);
  // Dragging to the window's edge asks for far more than is allowed, so the clamp decides the
  // result. Both limits are checked at both ends, which keeps the test independent of the side the
  // panel is on.
  drive::Drag(*p.w, divider->Center(), ImVec2(0, divider->Center().y));
  EXPECT_LE(p.a.editorPanelWidth, 680);
  EXPECT_GE(p.a.editorPanelWidth, 320);
  // The divider moved with the drag, so its old rectangle can no longer be used to grab it.
  divider = p.find("Resize editor panel");
  ASSERT_TRUE(divider);
  drive::Drag(*p.w, divider->Center(), ImVec2(1239, divider->Center().y));
  EXPECT_GE(p.a.editorPanelWidth, 320);
  EXPECT_LE(p.a.editorPanelWidth, 680);
}

TEST(Editor, SlidRoundsAndHoldsZeroAfterADoubleClick) {
  editorPage p;
  auto& d = p.realDraft();
  p.a.openEditor(d);
  ASSERT_TRUE(p.a.editor);
  double v = 0.123456;
  // slid takes what the slider reported, corrects the value in place and returns whether it
  // changed. A change is rounded to two decimals: 0.123456 becomes 0.12.
  EXPECT_TRUE(p.a.slid({.changed = true}, v, true));
  EXPECT_DOUBLE_EQ(v, 0.12);
  EXPECT_FALSE(p.a.slid({}, v, true));
  // A double-click zeroes; the drag that follows stays at zero until released.
  v = 0.5;
  EXPECT_TRUE(p.a.slid({.doubleClicked = true, .active = true}, v, true));
  EXPECT_EQ(v, 0);
  v = 0.3;  // the drag moved it
  // The drag wrote 0.3 into the value while the button was still held; slid puts it back to 0 and
  // still reports a change.
  EXPECT_TRUE(p.a.slid({.changed = true, .active = true}, v, true));
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(p.a.slid({.active = false}, v, true));
  // Release clears the mark. If it stayed set, the ordinary change to 0.3 that follows would be
  // pulled to 0 as well.
  EXPECT_EQ(p.a.editor->zeroed, nullptr);
  v = 0.3;
  EXPECT_TRUE(p.a.slid({.changed = true}, v, true));
  EXPECT_DOUBLE_EQ(v, 0.3);
  // Without zeroing, a double-click is an ordinary change.
  v = 0.456;
  EXPECT_TRUE(p.a.slid({.changed = true, .doubleClicked = true}, v, false));
  EXPECT_DOUBLE_EQ(v, 0.46);
}

TEST(Editor, SliderRowsReadOutAndReset) {
  editorPage p;
  auto& d = p.realDraft();
  p.a.openEditor(d);
  ASSERT_TRUE(p.a.editor);
  double exposure = 0, contrast = 0.37, strength = 0.5;
  bool changed = false;
  // The page is replaced by three bare rows that write straight into the local variables. The |=
  // calls every row in each frame and keeps a change reported in an earlier one; a
  // short-circuiting || would skip drawing the later rows.
  p.w->SetContent([&](ui::Ctx& c) {
    changed |= p.a.adjustRow(c, "Exposure", exposure, true, -1);
    changed |= p.a.adjustRow(c, "Contrast", contrast, true, -1);
    changed |= p.a.adjustRowNamed(c, "Strength", "Look strength", strength, false, 0);
  });
  p.frames(2);
  // A signed row offers its reset button once its value is off zero, so contrast at 0.37 has one
  // and exposure at 0 has none. Strength stands at 0.5 without one, because its row is passed
  // false.
  EXPECT_FALSE(p.shows("Reset exposure"));
  EXPECT_TRUE(p.shows("Reset contrast"));
  EXPECT_FALSE(p.shows("Reset look strength"));
  ASSERT_TRUE(p.shows("Look strength"));
  ASSERT_TRUE(p.click("Reset contrast"));
  EXPECT_TRUE(changed);
  EXPECT_EQ(contrast, 0);
  // A double-click on a signed slider zeroes it.
  exposure = 0.6;
  p.frames(1);
  auto slider = p.find("Exposure");
  ASSERT_TRUE(slider);
  // Two clicks on the same point in direct succession make the double-click.
  drive::Click(*p.w, slider->Center());
  drive::Click(*p.w, slider->Center());
  EXPECT_EQ(exposure, 0);
}

// ---------------------------------------------------------------------------
// Trim

TEST(Editor, TrimTexts) {
  struct verdictCase {
    double length;
    std::string text;
    bool warns;
  };
  // The verdict goes by the exact length, not by the rounded text: 4.96 reads "5.0 s" and still
  // warns, and 59.04 reads "59.0 s" but is over the limit that 59 just meets. Between the limits
  // but outside 10–20 s, as with 7, the length stands alone.
  for (const auto& tc : std::vector<verdictCase>{
           {4.96, "5.0 s \u00b7 at least 5 s", true},
           {15, "15.0 s \u00b7 in the 10\u201320 s sweet spot", false},
           {59, "59.0 s", false},
           {59.04, "59.0 s \u00b7 at most 59 s", true},
           {7, "7.0 s", false},
       }) {
    auto [text, warns] = fernquill::trimVerdict(tc.length);
    EXPECT_EQ(text, tc.text);
    EXPECT_EQ(warns, tc.warns) << tc.length;
  }
  EXPECT_EQ(fernquill::clockFrac(7.25), "0:07.25");
  EXPECT_EQ(fernquill::clockFrac(75.5), "1:15.50");
  // A negative time is shown as zero. In the next line the rounding to hundredths comes before the
  // split into minutes, so 59.996 carries over to 1:00.00 instead of showing 0:60.00.
  EXPECT_EQ(fernquill::clockFrac(-3), "0:00.00");
  EXPECT_EQ(fernquill::clockFrac(59.996), "1:00.00");
}

TEST(Editor, TrimCases) {
  struct testCase {
    std::string name;
    // An out of 0 means that no end point is set and the trim runs to the end of the clip.
    double in, out;  // the edit before
    double playhead;
    bool setOut;
    double wantIn, wantOut;
  };
  // The two ends are treated differently. A new In at 2 s past an Out of 1 s wins and clears Out,
  // while a new Out at or before In is refused and leaves both as they were. Either way no trim of
  // zero or negative length is stored.
  std::vector<testCase> cases = {
      {"Set in snaps to a frame", 0, 0, 2.0, false, 2.0, 0},
      {"Set in at or after Out clears Out", 0, 1.0, 2.0, false, 2.0, 0},
      {"Set out after In", 1.0, 0, 3.0, true, 1.0, 3.0},
      {"Set out at In changes nothing", 2.0, 0, 2.0, true, 2.0, 0},
      {"Set out before In changes nothing", 2.0, 3.0, 1.0, true, 2.0, 3.0},
  };
  editorPage p;
  auto& d = p.realDraft();
  ASSERT_TRUE(p.open(d));
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // One editor serves all cases, so both ends are written anew and nothing is left from the case
    // before.
    p.edited().Edit.In = tc.in;
    p.edited().Edit.Out = tc.out;
    // setTrim takes its time from the preview player, so the player has to stand at the playhead
    // before the call.
    ASSERT_TRUE(playertest::startAt(p.a.clipPlayer, true, tc.playhead));
    p.a.setTrim(p.edited(), tc.setOut);
    EXPECT_NEAR(p.edited().Edit.In, tc.wantIn, 1e-9);
    EXPECT_NEAR(p.edited().Edit.Out, tc.wantOut, 1e-9);
  }
  // At 25 frames a second 2.013 s is frame 50.325, which snaps to frame 50, or 2.0 s. A rate of 0
  // gives no frame length, and the time comes back unchanged.
  EXPECT_DOUBLE_EQ(fernquill::snapToFrame(2.013, 25), 2.0);
  EXPECT_DOUBLE_EQ(fernquill::snapToFrame(2.013, 0), 2.013);
  // While the render plays, nothing.
  p.a.editor->playRender = true;
  p.edited().Edit.In = 0;
  ASSERT_TRUE(playertest::startAt(p.a.clipPlayer, true, 1.0));
  p.a.setTrim(p.edited(), false);
  // The player stands at 1 s, so In would be 1 here if the playing render did not block the call.
  EXPECT_EQ(p.edited().Edit.In, 0);
}

// In the wide row the verdict stands centred between the In and Out groups.
TEST(Editor, TheWideTrimRowCentresTheVerdict) {
  editorPage p;
  auto& d = p.realDraft();
  ASSERT_TRUE(p.open(d));
  p.edited().Edit.In = 1;
  p.edited().Edit.Out = 3;
  p.frames(4);
  auto loop = p.find("Loop the trim");
  auto verdict = p.find("Trim verdict");
  auto clear = p.find("Clear trim");
  ASSERT_TRUE(loop && verdict && clear);
  // Text is measured with the fonts of the current ImGui context, so this window's context has to
  // be set first.
  ImGui::SetCurrentContext(p.w->ImGui());
  float outText = ui::MeasureText("Out 0:00.00", 12).x + 6;
  // The left edge of the Out text is worked out from the right: the clear button's x, less a gap
  // of 8 and the width of the text with its 6 extra pixels.
  float outLeft = clear->x - 8 - outText;
  // Centred means that the gap from the loop control to the verdict equals the gap from the
  // verdict to the Out text, within 2 pixels. The check below also asks for more than 20 pixels,
  // so a squeezed row cannot pass.
  EXPECT_NEAR(verdict->x - (loop->x + loop->w), outLeft - (verdict->x + verdict->w), 2);
  EXPECT_GT(verdict->x, loop->x + loop->w + 20);
}

TEST(Editor, KeysStepPlayAndTrim) {
  editorPage p;
  auto& d = p.realDraft();
  ASSERT_TRUE(p.open(d));
  p.frames(2);
  auto& pv = p.a.clipPlayer;
  ASSERT_TRUE(playertest::startAt(pv, true, 1.0));
  // One frame at 25 a second is 0.04 s, so the step goes from 1.0 to 1.04; Shift makes the step
  // back a full second, to 0.04. Stepping restarts the decoder, so the test waits for it before
  // reading the start time.
  drive::PressKey(*p.w, ImGuiKey_RightArrow);
  ASSERT_TRUE(playertest::started(pv));
  EXPECT_NEAR(pv.start, 1.04, 1e-6);
  EXPECT_FALSE(pv.playing());
  drive::PressKey(*p.w, ImGuiKey_LeftArrow, ImGuiKeyModFlags_Shift);
  ASSERT_TRUE(playertest::started(pv));
  EXPECT_NEAR(pv.start, 0.04, 1e-6);
  drive::PressLetter(*p.w, 'I');
  EXPECT_NEAR(p.edited().Edit.In, 0.04, 1e-9);
  ASSERT_TRUE(playertest::startAt(pv, true, 3.0));
  drive::PressLetter(*p.w, 'O');
  EXPECT_NEAR(p.edited().Edit.Out, 3.0, 1e-9);
  drive::PressLetter(*p.w, 'L');
  EXPECT_TRUE(p.a.loopTrim);
  drive::PressKey(*p.w, ImGuiKey_Space);
  EXPECT_TRUE(pv.playing());
  drive::PressKey(*p.w, ImGuiKey_Space);
  EXPECT_FALSE(pv.playing());
}

TEST(Editor, TheTrimSliderSnapsAndTreatsTheLastHalfFrameAsTheEnd) {
  editorPage p(10);
  auto& d = p.realDraft("d1", 10);
  ASSERT_TRUE(p.open(d));
  p.frames(2);
  auto out = p.find("Trim out");
  auto in = p.find("Trim in");
  ASSERT_TRUE(out && in);
  // With no trim set the handles stand at the two ends, so the distance between their centres is
  // the whole 10 s track. It is taken before the first drag moves a handle.
  float trackX = in->Center().x, trackW = out->Center().x - in->Center().x;  // 0 … 10 s
  auto xAt = [&](double t) { return trackX + float(t / 10) * trackW; };
  // Half a frame is 0.02 s, and 9.99 is within that of the end, so Out is stored as 0 rather than
  // as a time just short of 10.
  drive::Drag(*p.w, out->Center(), ImVec2(xAt(9.99), out->Center().y));
  EXPECT_EQ(p.edited().Edit.Out, 0);
  out = p.find("Trim out");
  drive::Drag(*p.w, out->Center(), ImVec2(xAt(6.0), out->Center().y));
  double stored = p.edited().Edit.Out;
  // Pixels are too coarse to hit 6 s exactly, hence the wide tolerance. The snap is checked
  // separately: the stored time multiplied by 25 must be a whole number.
  EXPECT_NEAR(stored, 6.0, 0.1);
  EXPECT_NEAR(stored * 25, std::round(stored * 25), 1e-6) << "not on a frame";
  p.frames(2);
  ASSERT_TRUE(p.shows("Clear trim"));
  ASSERT_TRUE(p.click("Clear trim"));
  EXPECT_EQ(p.edited().Edit.In, 0);
  EXPECT_EQ(p.edited().Edit.Out, 0);
}

// stripAlphas reads the opacity (0 … 255) of each strip still the last
// frame drew: the image quads 48 pixels high, in drawing order.
std::vector<int> stripAlphas(ui::Window& w) {
  ImGui::SetCurrentContext(w.ImGui());
  std::vector<int> out;
  // The draw data can be null before anything was rendered; the loop condition below then yields
  // an empty list.
  ImDrawData* dd = ImGui::GetDrawData();
  ImTextureID font = ImGui::GetIO().Fonts->TexID;
  for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
    const ImDrawList* list = dd->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // Callbacks carry no triangles, and the font texture is behind text and plain shapes, so
      // neither can be a still.
      if (cmd.UserCallback || cmd.TextureId == font) continue;
      // A quad is two triangles, or six indices. Its first and third index are opposite corners,
      // so the difference of their y is the height.
      for (unsigned k = cmd.IdxOffset; k + 5 < cmd.IdxOffset + cmd.ElemCount; k += 6) {
        const ImDrawVert& a = list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(k)])];
        const ImDrawVert& c = list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(k + 2)])];
        // Alpha is the top byte of the packed colour, so the shift alone leaves 0 to 255 without a
        // mask.
        if (std::abs(c.pos.y - a.pos.y - 48) < 0.01f) out.push_back(int(a.col >> IM_COL32_A_SHIFT));
      }
    }
  }
  return out;
}

TEST(Editor, TheStripShowsItsStillsAsTheyStandAndFadesOnlyAChange) {
  editorPage p;
  auto& d = p.realDraft();
  fs::path strip = *library::WorkDir(d.ID) / "strip";
  fs::create_directories(strip);
  // One frame a second for four seconds gives strip-00 to strip-03. They are in place before the
  // editor opens, so it finds a finished strip.
  testing_support::FFmpegArgs({"-f", "lavfi", "-i", "color=c=gray:s=64x36:r=1:d=4", "-start_number", "0",
                               (strip / "strip-%02d.jpg").string()});
  // Four stills for 0.5, 1.5, 2.5 and 3.5 s; a trim from 2 s dims the first two.
  d.Edit.In = 2;
  // A dimmed still is drawn at about 30 % opacity: 0.3 × 255 is 76.5, rounded to 77.
  const std::vector<int> trimmed = {77, 77, 255, 255}, whole = {255, 255, 255, 255};
  ASSERT_TRUE(p.open(d));
  p.frames(1);
  ASSERT_EQ(p.a.editor->strip.size(), 4u);
  EXPECT_EQ(stripAlphas(*p.w), trimmed) << "the stills faded in as the editor opened";

  // Taking the trim back fades the first two stills in.
  p.edited().Edit.In = 0;
  // 40 ms is part of the way through the fade, so the first two stills must lie strictly between
  // 77 and 255, while the third, which did not change, stays at full opacity.
  p.clock.Advance(40ms);
  p.frames(1);
  auto fading = stripAlphas(*p.w);
  ASSERT_EQ(fading.size(), 4u);
  for (int i : {0, 1}) {
    EXPECT_GT(fading[size_t(i)], 77);
    EXPECT_LT(fading[size_t(i)], 255);
  }
  EXPECT_EQ(fading[2], 255);
  p.clock.Advance(500ms);
  p.frames(2);
  EXPECT_EQ(stripAlphas(*p.w), whole);

  // Opened again, the strip shows the stills as they stand at once.
  p.a.closeEditor();
  p.frames(2);
  p.a.library.Clips[0].Edit.In = 2;
  // The clock does not move after this opening, so a fade from the earlier look would be caught at
  // its very start.
  ASSERT_TRUE(p.open(p.a.library.Clips[0]));
  p.frames(1);
  EXPECT_EQ(stripAlphas(*p.w), trimmed);
}

// ---------------------------------------------------------------------------
// The preview pipeline

TEST(EditorPreview, AReady4KProxyPlaysAtHalfScaleWithTheCropHalved) {
  media::Details d;
  d.Width = 3840;
  d.Height = 2160;
  // With a ready proxy the preview reads that file and not the master, and the details are halved
  // to match: 3840 × 2160 becomes 1920 × 1080.
  auto src = fernquill::previewSourceFor("/w/master.mp4", "", "", "/w/play.mp4", d);
  EXPECT_EQ(src.path, "/w/play.mp4");
  EXPECT_EQ(src.details.Width, 1920);
  EXPECT_EQ(src.details.Height, 1080);
  EXPECT_DOUBLE_EQ(src.scale, 0.5);
  media::Output plan;
  // The rectangle is x, y, width, height in source pixels. Halved it is 100, 50, 1500, 850, and
  // ffmpeg's crop filter takes the size before the position, hence 1500:850:100:50.
  plan.Crop = {200, 100, 3000, 1700};
  auto g = fernquill::previewGeometry(false, 960, 0, src, media::Edit{}, plan);
  EXPECT_EQ(g.size, (media::Size{1500, 850}));
  ASSERT_FALSE(g.pre.empty());
  EXPECT_EQ(g.pre.back(), "crop=1500:850:100:50");
  // A stabilised proxy of an odd size keeps its long side at 1280.
  media::Details odd;
  odd.Width = 1281;
  odd.Height = 721;
  auto stab = fernquill::previewSourceFor("/w/master.mp4", "", "/w/stab-1.mp4", "", odd);
  EXPECT_EQ(stab.details.Width, 1280);
  EXPECT_EQ(stab.details.Height, 720);
  // The Part's own example of scaling a rectangle.
  EXPECT_EQ(fernquill::scaleRect({101, 51, 1919, 1081}, 960, 540, 0.5), (media::Rect{50, 26, 910, 514}));
  EXPECT_TRUE(fernquill::isStabProxy("/w/stab-abc.mp4"));
  // The suffix must match exactly, so neither another case nor a partly written .part file counts
  // as a proxy.
  EXPECT_FALSE(fernquill::isStabProxy("/w/stab-abc.MP4"));
  EXPECT_FALSE(fernquill::isStabProxy("/w/stab-abc.mp4.part"));
}

TEST(EditorPreview, WholeFrameModeDropsTheCropAndDeinterlacesOnlyTheWorkingCopy) {
  media::Details d;
  d.Width = 1920;
  d.Height = 1080;
  auto own = fernquill::previewSourceFor("/w/master.mp4", "", "", "", d);
  media::Output plan;
  plan.Crop = {0, 0, 1600, 900};
  plan.Deinterlace = true;
  media::Edit e;
  e.Zoom = 1.2;
  auto cropped = fernquill::previewGeometry(false, 960, 0, own, e, plan);
  auto whole = fernquill::previewGeometry(true, 960, 0, own, e, plan);
  EXPECT_TRUE(whole.key.starts_with("whole|"));
  EXPECT_NE(whole.key, cropped.key);
  EXPECT_EQ(whole.size, (media::Size{}));
  // Deinterlacing has to come first in the chain, since cropping or scaling before it would
  // disturb the field lines. The proxy gets the same plan below and must start with another
  // filter.
  EXPECT_EQ(cropped.pre.front(), "bwdif=mode=send_frame:parity=auto:deint=all");
  auto proxy = fernquill::previewSourceFor("/w/master.mp4", "", "", "/w/play.mp4", d);
  EXPECT_NE(fernquill::previewGeometry(false, 960, 0, proxy, e, plan).pre.front(),
            "bwdif=mode=send_frame:parity=auto:deint=all");
  // The key ends in the two numbers passed in, 960 and 0, so a change of either makes a different
  // key.
  EXPECT_TRUE(cropped.key.ends_with("|960|0"));
}

TEST(EditorPreview, StripesOnWhiteBlackAndGrey) {
  struct testCase {
    uint8_t level;
    std::array<uint8_t, 4> stripe;
  };
  // White gets red stripes, black gets blue ones, and mid-grey stays fully transparent because
  // nothing is clipped there.
  for (const auto& tc : std::vector<testCase>{{255, {255, 60, 70, 255}}, {0, {70, 130, 255, 255}}, {128, {0, 0, 0, 0}}}) {
    media::Image frame{12, 12, std::vector<uint8_t>(12 * 12 * 4, tc.level)};
    auto out = fernquill::clippingImage(frame);
    ASSERT_EQ(out.Width, 6);
    ASSERT_EQ(out.Height, 6);
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) {
        const uint8_t* px = out.At(j, i);
        // The stripes are diagonals three pixels wide: i + j from 0 to 2 is painted, 3 to 5 is
        // clear, and 6 to 8 is painted again. The output is half the frame's size, so these are
        // output pixels.
        bool gap = ((i + j) / 3) % 2 == 1;
        std::array<uint8_t, 4> got{px[0], px[1], px[2], px[3]};
        std::array<uint8_t, 4> none{0, 0, 0, 0};
        EXPECT_EQ(got, gap ? none : tc.stripe) << int(tc.level) << " at " << i << "," << j;
      }
    }
  }
}

TEST(EditorPreview, APausedLightChangeRegradesTheStillWithoutANewDecoder) {
  editorPage p;
  auto& d = p.realDraft();
  ASSERT_TRUE(p.open(d));
  // A mid-grey frame (frame 50), and let the first filters settle and the
  // still be kept.
  ASSERT_TRUE(playertest::startAt(p.a.clipPlayer, true, 2.0));
  p.clock.Advance(1s);
  // The clock is moved inside the wait, because delays measured on the fake clock would otherwise
  // not run out.
  ASSERT_TRUE(p.pumpUntil([&] {
    p.frames(1);
    p.clock.Advance(100ms);
    return p.a.editor->still.ready && !p.a.editor->still.busy;
  }));
  auto player = p.a.clipPlayer.player;
  // The green byte at the centre of the 320 × 180 frame serves as the brightness. The later check
  // asks for 20 levels more, so small rounding differences cannot pass for the new grade.
  int before = player->cur->At(160, 90)[1];
  p.edited().Edit.Exposure = 0.8;
  p.a.editChanged();
  p.frames(1);
  EXPECT_EQ(p.a.clipPlayer.player, player) << "the decoder was restarted";
  // Stale marks that the running decoder still carries the old grade although the still shows the
  // new one. Playing clears it below by starting a new decoder.
  EXPECT_TRUE(p.a.clipPlayer.stale);
  bool brighter = p.pumpUntil([&] {
    p.frames(1);
    return !p.a.editor->still.busy && p.a.clipPlayer.player->cur->At(160, 90)[1] > before + 20;
  });
  ASSERT_TRUE(brighter) << "still ready " << p.a.editor->still.ready << " busy " << p.a.editor->still.busy
                        << " key " << p.a.editor->still.key << " level " << int(p.a.clipPlayer.player->cur->At(160, 90)[1])
                        << " before " << before;
  EXPECT_EQ(p.a.clipPlayer.player, player);
  // Playing again restarts the decoder with the grade.
  p.a.clipPlayer.togglePlay();
  ASSERT_TRUE(playertest::started(p.a.clipPlayer));
  ASSERT_TRUE(p.a.clipPlayer.player);
  EXPECT_NE(p.a.clipPlayer.player, player);
  EXPECT_FALSE(p.a.clipPlayer.stale);
}

TEST(EditorPreview, DraggingWhilePlayingRestartsAtMostEvery300msAndOnceAfter) {
  editorPage p;
  auto& d = p.realDraft();
  ASSERT_TRUE(p.open(d));
  p.clock.Advance(1s);
  p.frames(1);
  p.a.clipPlayer.togglePlay();
  ASSERT_TRUE(playertest::started(p.a.clipPlayer));
  ASSERT_TRUE(p.a.clipPlayer.playing());
  int restarts = 0;
  // Taken after playback has started, so that the restart caused by pressing play is not counted.
  auto last = p.a.clipPlayer.player;
  // 100 ms steps of a drag for one second.
  for (int i = 1; i <= 10; ++i) {
    p.clock.Advance(100ms);
    p.edited().Edit.Exposure = i / 20.0;
    p.a.editChanged();
    p.frames(1);
    // Waiting for the decoder in each step lets a restart finish before the players are compared.
    ASSERT_TRUE(playertest::started(p.a.clipPlayer));
    if (p.a.clipPlayer.player != last) {
      ++restarts;
      last = p.a.clipPlayer.player;
    }
  }
  // One second holds 1000 / 300, or about three, restarts; one more or less is allowed for where
  // the first falls.
  EXPECT_GE(restarts, 2);
  EXPECT_LE(restarts, 4);
  // Settled: the last value is applied once.
  p.clock.Advance(300ms);
  p.frames(1);
  ASSERT_TRUE(playertest::started(p.a.clipPlayer));
  EXPECT_EQ(p.a.editor->previewApplied.find(p.edited().Edit.Key()) != std::string::npos, true);
  auto settled = p.a.clipPlayer.player;
  // Another full interval passes without a change, and the same player must remain: the settled
  // value is not applied twice.
  p.clock.Advance(300ms);
  p.frames(2);
  EXPECT_EQ(p.a.clipPlayer.player, settled);
}

TEST(EditorPreview, CompareTagsAndTheCropTabsWholeFrame) {
  editorPage p;
  auto& d = p.realDraft();
  ASSERT_TRUE(p.open(d));
  // Comparing needs a grade to compare with, so one is set before the keys are pressed.
  p.edited().Edit.Exposure = 0.3;
  p.a.editChanged();
  p.frames(1);
  drive::PressLetter(*p.w, 'B');
  EXPECT_EQ(p.a.editor->compare, 1);
  EXPECT_EQ(p.a.clipPlayer.tag, "Before");
  drive::PressLetter(*p.w, 'B', ImGuiKeyModFlags_Shift);
  EXPECT_EQ(p.a.editor->compare, 2);
  EXPECT_EQ(p.a.clipPlayer.tag, "Before \u00b7 After");
  // Without a grade the compare switches itself off.
  p.edited().Edit.Exposure = 0;
  p.frames(2);
  EXPECT_EQ(p.a.editor->compare, 0);
  EXPECT_EQ(p.a.clipPlayer.tag, "");
  // The Crop tab of a clip that cannot zoom (320 wide) stays cropped.
  ASSERT_TRUE(p.click("Crop"));
  p.frames(1);
  EXPECT_FALSE(p.a.editor->previewApplied.starts_with("whole|"));
}

TEST(EditorPreview, TheCropTabShowsTheWholeFrameAtOnceEvenWhileDragging) {
  editorPage p;
  auto& d = p.realDraft();
  d.Media->Width = 3840;  // large enough to zoom; the file itself stays small
  d.Media->Height = 2160;
  ASSERT_TRUE(p.open(d));
  p.frames(1);
  p.edited().Edit.Zoom = 1.5;
  p.a.editChanged();
  // Lets the restart interval pass, so the zoomed crop is applied before the tab is switched.
  p.clock.Advance(1s);
  p.frames(1);
  EXPECT_FALSE(p.a.editor->previewApplied.starts_with("whole|"));
  // A change this very moment would hold a restart back; the tab does not.
  p.edited().Edit.Contrast = 0.1;
  p.a.editChanged();
  // The clock has not moved since the contrast change, so a restart for the grade alone would
  // still be held back. A single frame must be enough for the key to change to the whole frame.
  p.a.editor->tab = 1;
  p.frames(1);
  EXPECT_TRUE(p.a.editor->previewApplied.starts_with("whole|"));
}

TEST(EditorPreview, ClippingStripesFollowTheSwitch) {
  editorPage p;
  auto& d = p.realDraft();
  ASSERT_TRUE(p.open(d));
  p.frames(2);
  EXPECT_FALSE(p.a.clipPlayer.cover);
  ASSERT_TRUE(p.click("Show clipping"));
  p.frames(1);
  // The switch is kept on the app and not on the editor, while the cover drawn over the picture
  // belongs to the player. Both have to follow the one button.
  EXPECT_TRUE(p.a.showClipping);
  EXPECT_TRUE(p.a.clipPlayer.cover);
  ASSERT_TRUE(p.click("Show clipping"));
  p.frames(1);
  EXPECT_FALSE(p.a.clipPlayer.cover);
}

}  // namespace
