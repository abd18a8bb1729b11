// The Drafts page: the filter, the subtitle, the status of a draft, the
// table, the inspector, the remove dialog and the shortcuts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "app/app.hpp"
#include "app/theme.hpp"
#include "app/page_fixture.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "app/standin_page.hpp"

namespace {

using namespace std::chrono_literals;
using pagetest::fs::exists;

// The noun is singular for exactly 1; zero takes the plural like any larger count, and the "s"
// goes at the end of the whole phrase.
TEST(Plural, CountedNouns) {
  EXPECT_EQ(fernquill::plural(1, "draft"), "1 draft");
  EXPECT_EQ(fernquill::plural(0, "draft"), "0 drafts");
  EXPECT_EQ(fernquill::plural(12, "checked draft"), "12 checked drafts");
}

TEST(MatchesAll, EveryWordSomewhereNeverAcrossTexts) {
  EXPECT_TRUE(fernquill::matchesAll({}, {"anything"}));
  // The words may come from different texts in any order: "beach" is in the third text and "sun"
  // in the first, inside "Sunset" and with another case.
  EXPECT_TRUE(fernquill::matchesAll({"beach", "sun"}, {"Sunset", "", "Beach party"}));
  EXPECT_FALSE(fernquill::matchesAll({"tsun"}, {"beach, sunset", "abc"}));
  EXPECT_FALSE(fernquill::matchesAll({"ab"}, {"a", "b"})) << "the line break keeps texts apart";
  // Case folding has to reach beyond ASCII, or É and é would count as different letters.
  EXPECT_TRUE(fernquill::matchesAll({"éclair"}, {"ÉCLAIR"}));
}

// shownDrafts gives indices into library.Clips, in library order, so the expected numbers are
// positions of the drafts added here and not their IDs.
TEST(ShownDrafts, FilterOverTitleDescriptionKeywordsFileAndBatch) {
  pagetest::page p;
  p.draft("d1", "Sunset").Keywords = {"beach", "sky"};
  p.draft("d2", "Morning", "sunrise-beach.mp4");
  p.draft("d3", "Forest").Details.BatchName = "Sunny days";
  p.draft("d4", "Harbour").Description = "Boats at the beach at noon.";
  // The fields above were written straight into the clips, so libraryEdited announces the change
  // before the first filter runs.
  p.a.libraryEdited();
  auto shown = [&](const std::string& filter) {
    p.a.search = filter;
    return p.a.shownDrafts();
  };
  // A filter of blanks has no words, and without words every draft matches.
  EXPECT_EQ(shown("   "), (std::vector<int>{0, 1, 2, 3}));
  // d1 has "beach" as a keyword and "sun" in its title. d2 matches by its file name alone,
  // sunrise-beach.mp4. d3 has only "sun" and d4 only "beach", so both stay out.
  EXPECT_EQ(shown("BEACH sun"), (std::vector<int>{0, 1}));
  EXPECT_EQ(shown("sunny"), (std::vector<int>{2}));
  EXPECT_EQ(shown("noon boats"), (std::vector<int>{3}));
  // "beach" and "sky" are neighbouring keywords of d1, but a word may not run from one keyword
  // into the next.
  EXPECT_EQ(shown("beachsky"), (std::vector<int>{}));
  // A change of the drafts shows at once.
  p.a.search = "harbour";
  EXPECT_EQ(p.a.shownDrafts(), (std::vector<int>{3}));
  p.a.library.Clips[0].Title = "Harbour at dusk";
  p.a.libraryEdited();
  // The filter text is the same as for the previous result, so the extra index 0 can only come
  // from the edited title.
  EXPECT_EQ(p.a.shownDrafts(), (std::vector<int>{0, 3}));
}

// The subtitle is empty without drafts, gives the plain total without a filter, and gives "shown
// of total" once a filter hides some.
TEST(LibrarySubtitle, Counts) {
  pagetest::page p;
  EXPECT_EQ(p.a.librarySubtitle(), "");
  p.draft("d1", "One");
  EXPECT_EQ(p.a.librarySubtitle(), "1 draft");
  p.draft("d2", "Two");
  EXPECT_EQ(p.a.librarySubtitle(), "2 drafts");
  p.a.search = "two";
  EXPECT_EQ(p.a.librarySubtitle(), "1 of 2 drafts");
}

// ---------------------------------------------------------------------------
// Status

// ready gives a draft metadata without problems.
void ready(library::Clip& d) {
  d.Title = "Fishing boats in a small harbour";
  d.Description = "Fishing boats rest in a small harbour while the sun sets behind the hills.";
  d.Keywords = {"harbour", "boats", "sunset", "sea", "evening", "water", "reflection", "sky"};
  // Any missing piece here would turn "Ready" into "Needs metadata"; a category of 0 counts as
  // missing, as the field problem test below relies on.
  d.Details.CategoryID = 16;
}

// Conditions are piled onto one draft and earlier ones are left in place, so each new text shows
// that the newer condition outranks those before it. From strongest to weakest: upload, import,
// render, linked, sent, blockers, metadata, ready.
TEST(DraftStatus, FirstMatchingRuleWins) {
  pagetest::page p;
  auto theme = fernquill::catppuccin(false);
  auto& d = p.draft("d1", "Harbour");
  ready(d);
  // The draft is looked up again on each call, so the check does not depend on the reference d
  // staying valid when a second draft is added below.
  auto status = [&] { return p.a.draftStatus(p.a.library.Clips[0], theme); };
  auto text = [&] { return status().first; };
  EXPECT_EQ(status(), std::make_pair(std::string("Ready"), theme.success));

  p.a.library.Clips[0].Keywords.resize(3);
  EXPECT_EQ(status(), std::make_pair(std::string("Needs metadata"), theme.warning));

  // A blocker comes before the metadata: a name another draft already has.
  auto& other = p.draft("d2", "Other");
  other.UploadName = p.a.library.Clips[0].UploadName;
  // The draft still has only three keywords, yet the count is 1: metadata problems are not counted
  // as blockers.
  EXPECT_EQ(status(), std::make_pair(std::string("1 to fix"), theme.danger));

  // A sent name without a remote ID means the file has gone out but is not linked to a footage
  // yet.
  p.a.library.Clips[0].SentName = "d1.mp4";
  EXPECT_EQ(status(), std::make_pair(std::string("Processing"), theme.accent)) << "before any blocker count";

  p.a.library.Clips[0].RemoteID = "f1";
  EXPECT_EQ(status(), std::make_pair(std::string("Uploaded"), theme.success)) << "even with metadata problems";

  auto render = std::make_shared<fernquill::renderJob>();
  // Renders are found by draft ID. A new job that has not been given a state reads as queued.
  p.a.renders["d1"] = render;
  EXPECT_EQ(text(), "Queued");
  render->state = 1;
  render->progress = 0.479;
  // 0.479 is 47.9 percent, which is cut to 47 and not rounded to 48.
  EXPECT_EQ(text(), "Rendering 47%");

  auto import = std::make_shared<fernquill::importJob>();
  import->id = "d1";
  // Imports are a list and are matched by the job's id, unlike the renders, which are a map. The
  // copied flag alone then moves the text from importing to checking.
  p.a.imports.push_back(import);
  EXPECT_EQ(text(), "Importing");
  import->copied = true;
  EXPECT_EQ(text(), "Checking");

  auto upload = std::make_shared<fernquill::uploadJob>();
  upload->phase = "Waiting for RuvirIve";
  // Uploads are keyed by the clip's path, not by its ID. The phase is shown as it stands, and
  // "Uploading" gets a percentage added.
  p.a.uploads[p.a.library.Clips[0].Path] = upload;
  EXPECT_EQ(status(), std::make_pair(std::string("Waiting for RuvirIve"), theme.accent));
  upload->phase = "Uploading";
  EXPECT_EQ(text(), "Uploading 0%") << "the total is not known yet";
  upload->sent = 999;
  upload->total = 1000;
  // 999 of 1000 is 99.9 percent and stays at 99, so 100% does not appear before everything is
  // sent.
  EXPECT_EQ(text(), "Uploading 99%");
}

TEST(DraftStatus, PercentagesAreCutToWholeNumbersExactly) {
  pagetest::page p;
  auto theme = fernquill::catppuccin(false);
  p.draft("d1", "Harbour");
  auto text = [&] { return p.a.draftStatus(p.a.library.Clips[0], theme).first; };
  // 0.29 and 0.57 times 100 fall just short of a whole number in binary.
  auto render = std::make_shared<fernquill::renderJob>();
  render->state = 1;
  p.a.renders["d1"] = render;
  // Neither simple method passes this table: truncating 0.29 * 100 in binary gives 28, and
  // rounding 0.999 gives 100. The wanted results are 29 and 99.
  for (auto [progress, want] : std::vector<std::pair<double, std::string>>{
           {0.29, "Rendering 29%"}, {0.57, "Rendering 57%"}, {0.999, "Rendering 99%"}, {1, "Rendering 100%"}}) {
    render->progress = progress;
    EXPECT_EQ(text(), want) << progress;
  }
  auto upload = std::make_shared<fernquill::uploadJob>();
  upload->phase = "Uploading";
  upload->total = 100;
  p.a.uploads[p.a.library.Clips[0].Path] = upload;
  // The same trap exists for byte counts: 29 of 100 must give 29 even if the share is worked out
  // as a fraction first.
  for (auto [sent, want] : std::vector<std::pair<int64_t, std::string>>{
           {29, "Uploading 29%"}, {57, "Uploading 57%"}, {100, "Uploading 100%"}}) {
    upload->sent = sent;
    EXPECT_EQ(text(), want) << sent;
  }
  fernquill::importJob job;
  job.source = "/footage/pier.mp4";
  job.running = true;
  job.phase = "Checking picture";
  job.progress = 0.29;
  // The import row follows the same rule for 0.29. The job is passed directly and needs no place
  // in the app's import list.
  EXPECT_EQ(fernquill::importRowText(job).second, "Checking picture \u00b7 29%");
}

TEST(DraftStatus, TheTableForgetsABlockerOnceItsRenderLeaves) {
  pagetest::page p;
  auto theme = fernquill::catppuccin(false);
  ready(p.draft("d1", "Harbour"));
  auto render = std::make_shared<fernquill::renderJob>();
  render->clipID = "d1";
  p.a.renders["d1"] = render;
  // These frames let the table work out and keep its checks while the render is still in the map.
  p.frames(3);
  auto& d = p.a.library.Clips[0];
  // The third argument supplies the checks from the table's cache, so this reads the status as the
  // table does, where the other tests leave it out.
  auto shown = [&] { return p.a.draftStatus(d, theme, [&] { return p.a.tableChecks(d); }).first; };
  EXPECT_EQ(shown(), "Queued");
  // The render ends and leaves the map; nothing else changed.
  p.a.renders.clear();
  p.frames(2);
  // A blocker left over in the cache would show as "1 to fix" here. While the render was there it
  // stayed hidden, because "Queued" outranks the blocker count.
  EXPECT_EQ(shown(), "Ready");
}

TEST(DraftStatus, DraftWithoutItsWorkingCopyHasOneBlocker) {
  pagetest::page p;
  auto& d = p.draft("d1", "Harbour");
  ready(d);
  d.SourcePath.clear();  // not managed
  auto theme = fernquill::catppuccin(false);
  // The whole list is compared, so the missing file must be the sole blocker; the status then
  // turns that one entry into "1 to fix".
  EXPECT_EQ(p.a.uploadBlockers(d), (std::vector<std::string>{"Original file missing. Remove the draft and import it again."}));
  EXPECT_EQ(p.a.draftStatus(d, theme).first, "1 to fix");
}

// ---------------------------------------------------------------------------
// The page

TEST(DraftsPage, EmptyLibraryShowsTheDropZoneUntilAnImportStarts) {
  pagetest::page p;
  p.frames();
  EXPECT_TRUE(p.shows("Choose footage to import"));
  EXPECT_TRUE(p.shows("empty:Nothing to inspect yet"));
  // A job with nothing filled in is enough: the drop zone depends on whether the import list is
  // empty, not on what the job says.
  p.a.imports.push_back(std::make_shared<fernquill::importJob>());
  p.frames();
  EXPECT_FALSE(p.shows("Choose footage to import"));
}

// The toolbar is as tall as its tallest item and its padding: an item that
// draws nothing (the upload meter while there is no count) takes no room.
TEST(DraftsPage, TheToolbarFitsItsItems) {
  pagetest::page p;
  p.draft("d1", "Harbour");
  p.frames(3);
  auto bar = p.find("toolbar");
  auto filter = p.find("Filter drafts");
  auto import = p.find("Import");
  ASSERT_TRUE(bar && filter && import);
  float tallest = std::max(filter->h, import->h);
  // The height is 12 of padding above, the tallest item, and 12 below, within one pixel.
  EXPECT_NEAR(bar->h, 12 + tallest + 12, 1);
  // The sum above would still hold if an item itself grew, so the bar also has a fixed limit. With
  // 24 of padding it leaves about 32 for the tallest item.
  EXPECT_LT(bar->h, 56);
  EXPECT_NEAR(import->y + import->h / 2, bar->y + bar->h / 2, 1) << "items are centred";
}

// The resolution badge shows its size on hover, and a click on it selects
// its row like a click anywhere else on the row.
TEST(DraftsPage, AClickOnARowsResolutionBadgeSelectsTheRow) {
  pagetest::page p;
  p.draft("d1", "Harbour");
  p.draft("d2", "Glacier");
  p.a.library.Clips[1].Media->Width = 3840;
  p.a.library.Clips[1].Media->Height = 2160;
  p.a.libraryEdited();
  // The selection starts on the other row, so the click has to change it for the test to pass.
  p.a.selected = 0;
  p.frames(3);
  auto badge = p.find("UHD 3840×2160");
  ASSERT_TRUE(badge);
  pagetest::drive::Click(*p.w, ImVec2(badge->x + badge->w / 2, badge->y + badge->h / 2));
  p.frames(2);
  EXPECT_EQ(p.a.selected, 1);
  // Hovered long enough, it still shows its tooltip.
  pagetest::drive::MoveMouse(*p.w, ImVec2(badge->x + badge->w / 2, badge->y + badge->h / 2));
  // The clock moves only when the test advances it. Drawing a frame after each 300 ms lets the
  // page notice that the pointer has rested, for 900 ms in all.
  for (int i = 0; i < 3; ++i) {
    p.clock.Advance(std::chrono::milliseconds(300));
    p.frames(1);
  }
  EXPECT_TRUE(p.shows("tooltip:3840×2160"));
}

TEST(DraftsPage, FilterNarrowsTheTableAndTheSelectionFollowsOnce) {
  pagetest::page p;
  p.draft("d1", "Sunset over the harbour");
  p.draft("d2", "Snow in a forest");
  p.draft("d3", "Sunrise on the beach");
  p.frames(3);
  for (auto name : {"Sunset over the harbour", "Snow in a forest", "Sunrise on the beach"}) EXPECT_TRUE(p.shows(name));
  ASSERT_TRUE(p.focus("Filter drafts"));
  p.type("sun");
  p.frames(2);
  EXPECT_TRUE(p.shows("Sunset over the harbour"));
  EXPECT_FALSE(p.shows("Snow in a forest"));
  EXPECT_TRUE(p.shows("Sunrise on the beach"));
  // The first draft was selected already and is still shown, so the filter has no reason to move
  // the selection.
  EXPECT_EQ(p.a.selected, 0);
  // A click on a row selects it, and the filter does not take it back.
  ASSERT_TRUE(p.click("Sunrise on the beach"));
  p.frames(2);
  // selected is an index into the library, not into the visible rows: this draft is the second row
  // shown but has index 2.
  EXPECT_EQ(p.a.selected, 2);
  p.type("r");  // "sunr": the selected draft is still shown
  p.frames(2);
  EXPECT_EQ(p.a.selected, 2);
  p.a.search = "snow";
  p.frames(2);
  EXPECT_EQ(p.a.selected, 1) << "a filter that hides the selection moves it to the first shown draft";
  p.a.search = "nothing like this";
  p.frames(2);
  EXPECT_EQ(p.a.selected, 1) << "no match leaves it";
  EXPECT_TRUE(p.shows("empty:No matching drafts"));
  ASSERT_TRUE(p.click("Clear filter"));
  EXPECT_EQ(p.a.search, "");
  p.frames(2);
  EXPECT_TRUE(p.shows("Snow in a forest"));
}

TEST(DraftsPage, CheckBoxesAndTheExportTooltip) {
  pagetest::page p;
  p.draft("d1", "One");
  p.draft("d2", "Two");
  p.frames(3);
  ASSERT_TRUE(p.click("Select One"));
  // Ticks are kept by draft ID, which is why they can outlast a filter that hides the row.
  EXPECT_TRUE(p.a.batch.checked["d1"]);
  EXPECT_EQ(p.a.checkedClips().size(), 1u);
  ASSERT_TRUE(p.click("Select One"));
  EXPECT_FALSE(p.a.batch.checked["d1"]);
  // With nothing ticked the tip speaks of the drafts in general and gives no count.
  EXPECT_EQ(p.a.exportTip(), "Export the drafts' metadata as RuvirIve's spreadsheet (XLSX)");
  ASSERT_TRUE(p.click("Select One"));
  ASSERT_TRUE(p.click("Select Two"));
  p.a.search = "one";  // a checked draft hidden by the filter still counts
  p.frames(2);
  EXPECT_FALSE(p.shows("Select Two"));
  EXPECT_EQ(p.a.exportTip(), "Export the metadata of 2 checked drafts as RuvirIve's spreadsheet (XLSX)");
  p.a.search.clear();
  p.frames(2);
  ASSERT_TRUE(p.click("Select Two"));
  EXPECT_EQ(p.a.exportTip(), "Export the metadata of 1 checked draft as RuvirIve's spreadsheet (XLSX)");
  // While an upload is busy no box can be changed, not only the uploading one's.
  p.a.batch.uploadNext = {"elsewhere"};
  p.frames(2);
  // The result of the click is ignored on purpose: what matters is that d2, unticked just before,
  // stays unticked.
  p.click("Select Two");
  EXPECT_FALSE(p.a.batch.checked["d2"]);
}

TEST(DraftsPage, TheTableFollowsChangesOfOtherDrafts) {
  pagetest::page p;
  ready(p.draft("d1", "One"));
  ready(p.draft("d2", "Two"));
  p.frames(3);
  // Drawing the table fills this cache, so the frames before each check are needed.
  EXPECT_EQ(p.a.checksCache["d1"].checks.blockers, 0u);
  // Another draft takes the same upload name: both have a blocker now.
  p.a.library.Clips[1].UploadName = p.a.library.Clips[0].UploadName;
  p.a.saveDrafts(false);
  p.frames(3);
  // Only d2 was edited, but d1's cached checks must be worked out again too, since a name clash
  // concerns both drafts.
  EXPECT_EQ(p.a.checksCache["d1"].checks.blockers, 1u);
  EXPECT_EQ(p.a.checksCache["d2"].checks.blockers, 1u);
}

TEST(DraftsPage, TypingATitleChangesTheDraftAndSavesAfterAPause) {
  pagetest::page p;
  p.draft("d1", "Harbour");
  p.frames(3);
  ASSERT_TRUE(p.focus("Title"));
  p.type(" at dusk");
  p.frames(2);
  EXPECT_EQ(p.a.library.Clips[0].Title, "Harbour at dusk");
  EXPECT_TRUE(p.shows("Harbour at dusk")) << "the table row follows";
  EXPECT_TRUE(p.a.draftsDirty);
  EXPECT_TRUE(p.a.draftSaveWaiting);
  // The draft in memory changes with the typing, while the file waits: nothing may be on disk yet.
  EXPECT_FALSE(exists(p.draftsFile()));
  // The pause is 700 ms. At 699 ms a step must not save, and one more millisecond makes the save
  // due.
  p.clock.Advance(699ms);
  p.application.Step();
  EXPECT_FALSE(exists(p.draftsFile()));
  p.clock.Advance(1ms);
  ASSERT_TRUE(p.pumpUntil([&] { return exists(p.draftsFile()); }));
  EXPECT_NE(testing_support::ReadFile(p.draftsFile()).find("Harbour at dusk"), std::string::npos);
}

TEST(DraftsPage, FieldProblemsShowUnderTheirFields) {
  pagetest::page p;
  auto& d = p.draft("d1", "Harbour");
  ready(d);
  d.Keywords = {"sea", "sky"};
  d.Details.CategoryID = 0;
  p.frames(3);
  // The messages are taken from the same problem map, keyed by field, so the test looks for their
  // text without repeating the wording.
  auto problems = fernquill::draftEdit(p.a.library.Clips[0]).Problems();
  ASSERT_TRUE(problems.contains("keywords"));
  ASSERT_TRUE(problems.contains("category"));
  // Each message stands between its own field and the next one.
  auto keywords = p.find("Keywords"), category = p.find("Category");
  auto keywordsProblem = p.find(problems["keywords"]), categoryProblem = p.find(problems["category"]);
  ASSERT_TRUE(keywords && category && keywordsProblem && categoryProblem);
  // y grows downwards, so the message must start at or below the bottom edge of its field, with
  // one pixel of slack.
  EXPECT_GT(keywordsProblem->y, keywords->y + keywords->h - 1);
  EXPECT_LT(keywordsProblem->y, category->y);
  EXPECT_GT(categoryProblem->y, category->y + category->h - 1);
  EXPECT_LT(categoryProblem->y, p.find("Shooting country")->y);
  // Adding enough keywords clears the message as the user goes.
  p.a.library.Clips[0].Keywords = {"harbour", "boats", "sunset", "sea", "evening", "water", "reflection", "sky"};
  p.frames(2);
  EXPECT_FALSE(p.shows(problems["keywords"]));
  // The category is still 0, so fixing the keywords alone does not make the draft ready.
  EXPECT_EQ(p.a.draftStatus(p.a.library.Clips[0], fernquill::catppuccin(false)).first, "Needs metadata");
}

TEST(DraftsPage, RemoveDialogRemovesTheDraftAndItsWorkFolder) {
  pagetest::page p;
  p.draft("d1", "Harbour", "harbour.mp4");
  p.draft("d2", "Forest");
  // The path is taken while the draft exists, so the folder can still be looked for after the
  // draft is gone.
  auto work = *library::WorkDir("d1");
  ASSERT_TRUE(exists(work));
  p.frames(3);
  ASSERT_TRUE(p.click("Remove from drafts\u2026"));
  p.settle();
  EXPECT_TRUE(p.a.confirmRemove);
  ASSERT_TRUE(p.shows("Remove from drafts?"));
  ASSERT_TRUE(p.click("Cancel"));
  EXPECT_FALSE(p.a.confirmRemove);
  // Cancelling closes the dialog and keeps both drafts; the removal itself starts from a newly
  // opened dialog.
  EXPECT_EQ(p.a.library.Clips.size(), 2u);

  ASSERT_TRUE(p.click("Remove from drafts\u2026"));
  p.settle();
  ASSERT_TRUE(p.click("Remove"));
  ASSERT_EQ(p.a.library.Clips.size(), 1u);
  EXPECT_EQ(p.a.library.Clips[0].ID, "d2");
  EXPECT_FALSE(exists(work));
  EXPECT_TRUE(exists(p.draftsFile()));
  // The message names the file, harbour.mp4, and not the draft's title.
  EXPECT_EQ(p.lastToast(), "Removed \u201charbour.mp4\u201d from drafts. The original file is unchanged.");
  p.frames(2);
  // The list has closed up, so index 0 now stands for d2, the draft that is left.
  EXPECT_EQ(p.a.selected, 0);
  EXPECT_TRUE(p.shows("Forest"));
}

TEST(DraftsPage, RemoveIsDisabledWhileImporting) {
  pagetest::page p;
  p.draft("d1", "Harbour");
  auto job = std::make_shared<fernquill::importJob>();
  // The job's id ties the import to the draft; it needs no progress or running flag to block the
  // removal.
  job->id = "d1";
  p.a.imports.push_back(job);
  p.frames(3);
  p.click("Remove from drafts\u2026");
  EXPECT_FALSE(p.a.confirmRemove);
}

TEST(RemoveDialog, ExplanationByKindOfDraft) {
  struct tc {
    std::string name;
    std::function<void(library::Clip&)> setup;
    std::string text;
  };
  const std::string linked =
      "The original file stays where it is, and the clip stays in your RuvirIve Workspace. Only the local draft is "
      "removed.";
  // "managed" changes nothing because a draft from the fixture already has a source path; clearing
  // that path gives the "not managed" case.
  for (auto& t : std::vector<tc>{
           {"linked", [](library::Clip& d) { d.RemoteID = "f1"; }, linked},
           {"linked unsaved",
            [](library::Clip& d) {
              d.RemoteID = "f1";
              d.MetadataUnsaved = true;
            },
            linked + " Its metadata isn't saved on RuvirIve yet and will be lost: save it in the Workspace first."},
           {"sent", [](library::Clip& d) { d.SentName = "x.mp4"; },
            "The file is already on RuvirIve and will appear in your Workspace without this draft's metadata, which "
            "is removed with the draft."},
           {"managed", [](library::Clip&) {},
            "The original file stays where it is; this draft, its metadata and Fernquill's working copy are removed."},
           {"not managed", [](library::Clip& d) { d.SourcePath.clear(); },
            "The video file stays where it is; only this draft and its metadata are removed from Fernquill."},
       }) {
    // Each case gets a page of its own, so the fields set by one do not reach the next.
    pagetest::page p;
    t.setup(p.draft("d1", "Harbour"));
    EXPECT_EQ(p.a.removeDraftText(p.a.library.Clips[0]), t.text) << t.name;
  }
}

TEST(DraftsPage, ShortcutsImportAndFilter) {
  pagetest::page p;
  p.draft("d1", "Harbour");
  int dialogs = 0;
  std::promise<void> release;
  // The dialog lambda keeps its own copy of the gate. A shared future can be copied for that, a
  // plain future cannot.
  auto gate = release.get_future().share();
  auto saved = fernquill::openFilesDialog;
  fernquill::openFilesDialog = [&, gate](const fernquill::fileDialog&) -> base::Result<std::vector<std::string>> {
    ++dialogs;
    gate.wait();
    // An empty list stands for a dialog closed without a choice, so no import follows.
    return std::vector<std::string>{};
  };
  p.frames(2);
  pagetest::drive::PressLetter(*p.w, 'I', ImGuiKeyModFlags_Ctrl);
  EXPECT_TRUE(p.a.choosingFiles);
  pagetest::drive::PressLetter(*p.w, 'I', ImGuiKeyModFlags_Ctrl);  // already open: nothing
  pagetest::drive::PressLetter(*p.w, 'I');                          // no modifier: no shortcut
  release.set_value();
  ASSERT_TRUE(p.pumpUntil([&] { return !p.a.choosingFiles; }));
  EXPECT_EQ(dialogs, 1);
  // The dialog function is shared by the whole program, so the real one is put back for later
  // tests.
  fernquill::openFilesDialog = saved;

  // Ctrl+F puts the focus into the filter box: typing filters.
  pagetest::drive::PressLetter(*p.w, 'F', ImGuiKeyModFlags_Ctrl);
  p.frames(2);
  p.type("harb");
  p.frames(2);
  EXPECT_EQ(p.a.search, "harb");
  // Again with text in the box: it is selected, so typing replaces it.
  ASSERT_TRUE(p.click("Harbour"));  // the focus leaves the box
  pagetest::drive::PressLetter(*p.w, 'F', ImGuiKeyModFlags_Ctrl);
  p.frames(2);
  p.type("x");
  p.frames(2);
  // Without the selection the new letter would be added to the old text and the filter would not
  // be just "x".
  EXPECT_EQ(p.a.search, "x");
}

TEST(DraftsPage, LinkedDraftShowsItsPortalStateReadOnly) {
  pagetest::page p;
  auto& d = p.draft("d1", "Harbour");
  d.RemoteID = "f1";
  d.Status = "Uploaded";
  // While the Workspace loads, a footage that is not found is no sign that it is gone, so the note
  // says it is loading.
  p.a.ws.loading = true;
  p.frames(3);
  auto note = [&] { return p.a.linkedNoteText(p.a.linkedFootage(p.a.library.Clips[0])); };
  EXPECT_EQ(note(), "Uploaded to RuvirIve. Loading its current metadata from the Workspace\u2026");
  EXPECT_TRUE(p.shows("Open in Workspace"));
  ASSERT_TRUE(p.focus("Title"));
  p.type("changed");
  p.frames(2);
  EXPECT_EQ(p.a.library.Clips[0].Title, "Harbour") << "read-only";

  portal::Footage f;
  f.ID = "f1";
  f.Status = "In review";
  p.a.ws.loading = false;
  p.a.ws.loaded = true;
  // The footage is put into the Submitted list only, with a status of being in review.
  p.a.remote.items.push_back(f);
  p.frames(3);
  EXPECT_EQ(note(), "Submitted for review on RuvirIve, so its metadata can no longer be edited.");
  p.click("Open in Workspace");
  EXPECT_EQ(p.a.page, "Library") << "submitted clips can't be edited";

  p.a.remote.items.clear();
  // The same footage with the same status now stands in the Workspace list, and the note changes:
  // the list it is found in decides, not the status text.
  p.a.ws.items.push_back(f);
  p.frames(3);
  EXPECT_EQ(note(), "Uploaded to RuvirIve. Its metadata is edited in the Workspace now; these fields show the values "
                    "there.");
  // In neither list while the Workspace counts as loaded, the footage is taken to have left it.
  p.a.ws.items.clear();
  EXPECT_EQ(note(),
            "Uploaded to RuvirIve, but no longer in your Workspace (submitted or deleted there). These are the last "
            "values Fernquill saw.");
  p.a.ws.items.push_back(f);
  ASSERT_TRUE(p.click("Open in Workspace"));
  EXPECT_EQ(p.a.page, "Workspace");
  EXPECT_EQ(p.a.ws.selected, "f1");
}

// "Open in Workspace" never leads to a Workspace without the clip: a
// footage not in the loaded Workspace list is looked for first (after a
// restart the Submitted list isn't loaded), and a submitted one turns the
// button off with the reason.
struct openingPage : pagetest::standinPage {
  // The footage IDs of the Workspace as it was before a test changed anything, so a test can pick
  // one that is known to be listed.
  std::vector<std::string> listed;
  openingPage() {
    w->Resize(1400, 900);
    auto page = session->Workspace(base::Context(), 0, 100);
    // An exception is used because the fatal assertions of GoogleTest cannot be used in a
    // constructor.
    if (!page) throw std::runtime_error(page.error().Text());
    for (const auto& f : page->Items) listed.push_back(f.ID);
  }
  void submit(const std::string& id) {
    // This changes the server's state only. The app is not told and learns of it by loading the
    // list or asking again.
    portal->Server().WithState([&](standin::State& st) {
      for (auto& f : st.footage) {
        if (f.value("footageId", "") != id) continue;
        f["stage"] = "submitted";
        f["transitionStatus"] = "pending review";
        f["approvalStatus"] = "pending";
        f["canDelete"] = false;
      }
    });
  }
  void linked(const std::string& id) {
    auto& d = draft("d1", "Harbour");
    d.RemoteID = id;
    d.Status = "Uploaded";
    d.SentBy = "M10482";
    // The inspector shows the selected draft, and the button under test is there.
    a.selected = 0;
  }
  fernquill::app::workspaceOpening opening() {
    const auto& d = a.library.Clips[0];
    return a.workspaceOpeningFor(d, a.linkedFootage(d));
  }
  bool settled() {
    // Both must be finished: the Workspace list has to be loaded and no link check may be running,
    // since either can change what the button says.
    bool done = pump([&] { return !a.ws.loading && a.ws.loaded && !a.linkCheck.running; });
    // The extra frames let the page show the new state, and may themselves start further work.
    frames(3);
    return done;
  }
};

TEST(DraftsPage, OpenInWorkspaceAfterARestartLooksForTheFootageFirst) {
  openingPage p;
  ASSERT_GE(p.listed.size(), 2u);
  std::string id = p.listed[0];
  // Submitting before the first frame means that the app's first load already lacks the footage,
  // as after a restart.
  p.submit(id);
  p.linked(id);
  p.frames(1);
  EXPECT_FALSE(p.opening().enabled) << "looked for first";
  EXPECT_EQ(p.opening().why, "Looking for this clip on RuvirIve\u2026");
  p.click("Open in Workspace");
  EXPECT_EQ(p.a.page, "Library");
  ASSERT_TRUE(p.settled());
  // So the reason below comes from the link check and not from a loaded list.
  EXPECT_TRUE(p.a.remote.items.empty()) << "the Submitted list was never loaded";
  EXPECT_FALSE(p.opening().enabled);
  EXPECT_EQ(p.opening().why, "Submitted clips can't be edited");
  p.click("Open in Workspace");
  EXPECT_EQ(p.a.page, "Library");
  EXPECT_EQ(p.a.library.Clips[0].RemoteID, id) << "still linked";
}

TEST(DraftsPage, OpenInWorkspaceOpensAListedFootage) {
  openingPage p;
  std::string id = p.listed.at(1);
  p.linked(id);
  p.frames(1);
  ASSERT_TRUE(p.settled());
  EXPECT_TRUE(p.opening().enabled);
  ASSERT_TRUE(p.click("Open in Workspace"));
  EXPECT_EQ(p.a.page, "Workspace");
  EXPECT_EQ(p.a.ws.selected, id);
}

// Submitted while the program runs, after the link check last ran: the
// Workspace reload no longer lists it, and the check is asked at once.
TEST(DraftsPage, OpenInWorkspaceFindsAFootageSubmittedSinceTheLastCheck) {
  openingPage p;
  std::string id = p.listed.at(2);
  p.linked(id);
  p.frames(1);
  ASSERT_TRUE(p.settled());
  ASSERT_TRUE(p.opening().enabled);
  auto checked = p.a.linkCheck.at;
  // Moving the clock gives a second check a different time; without this it could carry the same
  // time as the first and look as if it had not run.
  p.clock.Advance(1s);
  p.submit(id);
  p.a.loadWorkspace();
  ASSERT_TRUE(p.settled());
  // The first wait ends with the reload. The frames it draws can start the new link check, and the
  // second wait is for that one.
  ASSERT_TRUE(p.settled());
  EXPECT_NE(p.a.linkCheck.at, checked) << "checked again";
  EXPECT_FALSE(p.opening().enabled);
  EXPECT_EQ(p.opening().why, "Submitted clips can't be edited");
  p.click("Open in Workspace");
  EXPECT_EQ(p.a.page, "Library");
}

// The rows hold still under the pointer: ticking a draft shows the
// selection toolbar in room kept for it, and an import row that goes while
// the pointer is over the list leaves its room until the pointer moves on.
TEST(DraftsList, RowsHoldStillUnderThePointer) {
  pagetest::page p;
  p.draft("d1", "Alpha");
  p.draft("d2", "Bravo");
  p.draft("d3", "Charlie");
  p.frames(3);
  auto rows = [&] {
    std::vector<float> ys;
    for (const char* name : {"Select Alpha", "Select Bravo", "Select Charlie"}) {
      auto r = p.find(name);
      // A row that is not found gets -1, so a vanished row shows up as a moved one.
      ys.push_back(r ? r->y : -1);
    }
    return ys;
  };
  const auto before = rows();
  // Guards the comparisons below: if the rows were missing both times, the equal values of -1
  // would pass.
  ASSERT_GT(before[0], 0);

  ASSERT_TRUE(p.click("Select Alpha"));
  p.frames(3);
  ASSERT_TRUE(p.a.batch.checked["d1"]);
  ASSERT_TRUE(p.shows("Clear")) << "no selection toolbar";
  EXPECT_EQ(rows(), before) << "ticking a draft moved the rows";
  ASSERT_TRUE(p.click("Select Bravo"));
  p.frames(3);
  EXPECT_TRUE(p.a.batch.checked["d2"]) << "the second tick missed its row";
  ASSERT_TRUE(p.click("Clear"));
  p.frames(3);
  ASSERT_FALSE(p.shows("Clear"));
  EXPECT_EQ(rows(), before) << "clearing the ticks moved the rows";

  // An import row above the list, then gone while the pointer is on a row.
  auto job = std::make_shared<fernquill::importJob>();
  job->id = "d9";
  job->source = (p.home.Path() / "footage" / "Delta.mp4").string();
  job->phase = "Copying without audio";
  job->running = true;
  p.a.imports.push_back(job);
  p.frames(3);
  const auto withImport = rows();
  // The import row must really have pushed the drafts down, or the check after its removal would
  // prove nothing.
  ASSERT_GT(withImport[1], before[1]);
  // The pointer has to be over the list before the import goes, because that is what keeps the
  // room.
  ui::drive::MoveMouse(*p.w, p.find("Select Bravo")->Center());
  p.a.imports.clear();
  p.frames(3);
  EXPECT_EQ(rows(), withImport) << "the rows moved up under the pointer";
  // Away from the list, the room goes.
  auto inspector = p.find("Title");
  ASSERT_TRUE(inspector);
  ui::drive::MoveMouse(*p.w, inspector->Center());
  p.frames(3);
  EXPECT_EQ(rows(), before);
}

}  // namespace
