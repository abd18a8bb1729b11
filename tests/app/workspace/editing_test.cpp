// The Workspace page and its pending edits, headless on a fake clock
// against the stand-in: carry-over and comparison, the problem line, the
// days-left badge, the filter, and saving, submitting and deleting clips.
#include <gtest/gtest.h>

#include "app/errors.hpp"
#include "app/page_fixture.hpp"
#include "app/standin_page.hpp"
#include "base/unicode.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::PortalStandin;

// These tests drive the app's workspace list (a.ws), its edit records per clip (a.wsEdits) and the
// ticked ids (a.batch.wsChecked), by calling the app directly or by clicking drawn labels. A page
// test calls load for a filled list, changes an edit or sets a fault, then pumps until the app's
// own flag says the request is over, and only then reads toasts, requests and list. A reload may
// replace the list, so clips are copied or looked up again by ID across it. The WorkspaceEdits
// tests check the helper functions and the carry-over from drafts without loading a list.
struct wsPage : pagetest::standinPage {
  wsPage() { w->Resize(1400, 900); }
  // toasted: a toast with that text was queued or is showing.
  bool toasted(std::string_view text) {
    // Tests ask this inside pump as well, when a toast may be in the queue or already drawn. A
    // queued one matches on title or description, a drawn one on what ToastTitles gives.
    for (const auto& t : a.toasts) {
      if (t.title == text || t.description == text) return true;
    }
    for (const auto& t : ui::ToastTitles(*w)) {
      if (t == text) return true;
    }
    return false;
  }
  // toastStarting: a toast whose text begins with prefix was queued or is showing.
  bool toastStarting(std::string_view prefix) {
    // For toasts with a fixed opening, such as "Couldn't save: ", followed by text the test
    // doesn't pin down.
    for (const auto& t : a.toasts) {
      if (t.title.starts_with(prefix) || t.description.starts_with(prefix)) return true;
    }
    for (const auto& t : ui::ToastTitles(*w)) {
      if (t.starts_with(prefix)) return true;
    }
    return false;
  }
  // complete is the first listed clip whose edit has no problems and that
  // may be deleted, with a batch name when batched is set.
  std::string complete(bool batched = false) {
    for (const auto& f : a.ws.items) {
      // The edit's metadata is judged, not the footage's, because the edit is what saveEdit sends.
      if (f.CanDelete && a.editFor(f)->metadata().Problems().empty() && (!batched || !f.BatchName.empty())) {
        return f.ID;
      }
    }
    // Empty means no clip fits, so callers assert on the ID before using it.
    return {};
  }
  void load() {
    a.openWorkspace();
    // Both flags are waited for: the list is filled and no load is running when a test starts
    // counting requests or comparing gen.
    ASSERT_TRUE(pump([&] { return a.ws.loaded && !a.ws.loading; }));
    ASSERT_FALSE(a.ws.items.empty());
  }
  // The pointer leads into a.ws.items, so don't keep it across a reload; call this again instead.
  // Null means the clip is not in the list, as after a submit or a delete.
  const portal::Footage* listed(const std::string& id) {
    for (const auto& f : a.ws.items) {
      if (f.ID == id) return &f;
    }
    return nullptr;
  }
};

// A clip whose title is just its file name and whose other metadata is unset. In that state a
// linked draft's title takes over, which it doesn't for a clip with a title of its own.
portal::Footage pendingClip() {
  portal::Footage f;
  f.ID = "F1";
  f.Title = "DJI_0001.MP4";
  f.FileName = "DJI_0001.MP4";
  return f;
}

// A reload that fails keeps the clips listed before it and says it failed,
// whether asked for by the button or by Ctrl+R.
TEST(WorkspacePage, AFailedReloadSaysSoAboveTheKeptClips) {
  wsPage t;
  t.load();
  t.frames(3);
  size_t listed = t.a.ws.items.size();
  std::string first = t.a.ws.items.front().Title;
  // The fault stays until ClearFaults, so both passes of the loop fail.
  t.portal->Server().SetFault("workspace", standin::Fault::Status(503));
  for (bool byKey : {false, true}) {
    if (byKey) {
      pagetest::drive::PressLetter(*t.w, 'R', ImGuiKeyModFlags_Ctrl);
    } else {
      ASSERT_TRUE(t.click("Refresh (Ctrl+R)"));
    }
    // loading has to be set by the time the click or key press returns. Otherwise the pump below
    // would end at once and the second pass would read the error left by the first.
    ASSERT_TRUE(t.a.ws.loading) << (byKey ? "Ctrl+R" : "Refresh");
    ASSERT_TRUE(t.pump([&] { return !t.a.ws.loading; }));
    t.frames(3);
    ASSERT_FALSE(t.a.ws.err.empty());
    EXPECT_EQ(t.a.ws.items.size(), listed) << "the clips listed before stay";
    // The page words the error through plainError, so the test looks for that text and not for the
    // raw err.
    auto line = t.find(fernquill::plainError(t.a.ws.err));
    auto row = t.find(first);
    ASSERT_TRUE(line) << "the failure is shown: " << t.a.ws.err;
    ASSERT_TRUE(row);
    // y grows downwards, so the smaller value is the higher line.
    EXPECT_LT(line->y, row->y) << "above the table";
  }
  // With the fault gone, a good reload has to empty err, or the failure line would stay above a
  // fresh list.
  t.portal->Server().ClearFaults();
  ASSERT_TRUE(t.click("Refresh (Ctrl+R)"));
  ASSERT_TRUE(t.pump([&] { return !t.a.ws.loading; }));
  t.frames(3);
  EXPECT_TRUE(t.a.ws.err.empty());
}

// problemSummary shows one problem and counts the others. For category and description it puts the
// field's name in front and lowers the message's first letter; for a field it has no name for, the
// message stands as it is.
TEST(WorkspaceEdits, ProblemSummaryAndLowerFirst) {
  struct tc {
    portal::FieldMessages problems;
    std::string want;
  };
  // Description is shown before category although "category" sorts first, so those two have an
  // order of their own. Of "zeta" and "alpha", neither of them named, alpha's message is shown and
  // zeta's becomes the "+1 more".
  std::vector<tc> cases = {
      {{}, ""},
      {{{"category", "Choose a category."}}, "Category: choose a category."},
      {{{"category", "Choose a category."}, {"description", "Add a description."}},
       "Description: add a description. (+1 more)"},
      {{{"zeta", "Odd one."}, {"alpha", "First one."}}, "First one. (+1 more)"},
  };
  for (const auto& t : cases) EXPECT_EQ(fernquill::problemSummary(t.problems), t.want);
  EXPECT_EQ(fernquill::lowerFirst("A"), "A");
  EXPECT_EQ(fernquill::lowerFirst("HDR clip"), "HDR clip");
  EXPECT_EQ(fernquill::lowerFirst("Add it"), "add it");
  EXPECT_EQ(fernquill::lowerFirst("\u00c9t\u00e9"), "\u00e9t\u00e9");
}

// The badge counts down from 30 days after the upload: 26 days ago gives 30 - 26 = 4 days left. It
// appears from day 20, its flag turns true from day 27 (3 left), and from day 30 the count gives
// way to a fixed text.
TEST(WorkspaceEdits, DaysLeftBadgeTable) {
  // One now serves both the upload times and the call, so ages are exact days and the edges at 20,
  // 27 and 30 can't shift while the test runs.
  base::Time now = base::Time::Now();
  struct tc {
    int uploadedDaysAgo;  // -1: unknown
    std::optional<std::pair<std::string, bool>> want;
  };
  std::vector<tc> cases = {
      {-1, std::nullopt},           {19, std::nullopt},
      {20, {{"10 days left", false}}}, {26, {{"4 days left", false}}},
      {27, {{"3 days left", true}}},   {29, {{"1 day left", true}}},
      {30, {{"Over 30 days", true}}},  {45, {{"Over 30 days", true}}},
  };
  for (const auto& t : cases) {
    portal::Footage f;
    // For -1 the upload time stays unset, and then there is no badge.
    if (t.uploadedDaysAgo >= 0) f.UploadedAt = now.Add(-std::chrono::hours(24) * t.uploadedDaysAgo);
    EXPECT_EQ(fernquill::daysLeftText(f, now), t.want) << t.uploadedDaysAgo;
  }
}

TEST(WorkspaceEdits, CarryOverAndComparison) {
  pagetest::page p;
  auto& d = p.draft("d1", "Harbour at dawn");
  d.Description = "Boats in a quiet harbour.";
  d.Keywords = {"harbour", "boats"};
  // RemoteID is the link: editFor takes metadata from the draft whose RemoteID equals the
  // footage's ID.
  d.RemoteID = "F1";
  d.MetadataUnsaved = true;
  // A pending footage takes the draft's metadata and is dirty at once.
  auto f = pendingClip();
  auto e = p.a.editFor(f);
  EXPECT_EQ(e->title, "Harbour at dawn");
  EXPECT_EQ(e->description, "Boats in a quiet harbour.");
  EXPECT_EQ(e->keywords, (std::vector<std::string>{"harbour", "boats"}));
  EXPECT_TRUE(e->touched());
  EXPECT_TRUE(p.a.isDirty(f));
  EXPECT_EQ(p.a.editFor(f), e) << "the same record on every lookup";

  // The footage's own fields win.
  auto own = pendingClip();
  own.ID = "F2";
  own.Title = "Own title";
  own.Description = "Own description.";
  // The same draft now belongs to F2. That clip keeps its title and description and takes only the
  // keywords, which it lacks.
  p.a.library.Clips.back().RemoteID = "F2";
  auto e2 = p.a.editFor(own);
  EXPECT_EQ(e2->title, "Own title");
  EXPECT_EQ(e2->description, "Own description.");
  EXPECT_EQ(e2->keywords, (std::vector<std::string>{"harbour", "boats"}));

  // Revert: a fresh edit from the footage, kept through a prune.
  p.a.revertEdit(own);
  EXPECT_TRUE(p.a.wsEdits["F2"]->reverted) << "the footage is pending";
  // If the prune took this record, the next editFor would find none and could carry the draft's
  // keywords over again, undoing the revert.
  fernquill::pruneEdits(p.a.wsEdits);
  ASSERT_TRUE(p.a.wsEdits.contains("F2"));
  EXPECT_EQ(p.a.wsEdits["F2"]->description, "Own description.");

  struct tc {
    std::vector<std::string> a, b;
    bool same;
  };
  // Keywords are compared in a normalized form: "Sea" repeats "sea" and "boat." loses its dot, so
  // three entries equal two. Order still counts, as the second case shows.
  std::vector<tc> cases = {
      {{"sea", "Sea", "boat."}, {"sea", "boat"}, true},
      {{"boat", "sea"}, {"sea", "boat"}, false},
  };
  for (const auto& t : cases) {
    portal::MetadataEdit x, y;
    x.Keywords = t.a;
    y.Keywords = t.b;
    EXPECT_EQ(fernquill::sameMetadata(x, y), t.same);
  }
  portal::MetadataEdit x, y;
  // In a description a run of white space counts as one space, line breaks included. A title gets
  // no such leniency: below, two spaces against one make a difference.
  x.Description = "one\n two";
  y.Description = "one two";
  EXPECT_TRUE(fernquill::sameMetadata(x, y));
  x.Title = "a  b";
  y.Title = "a b";
  EXPECT_FALSE(fernquill::sameMetadata(x, y));
}

TEST(WorkspacePage, FilterSubtitleAndSelection) {
  wsPage t;
  t.load();
  t.frames(3);
  EXPECT_EQ(t.a.page, "Workspace");
  size_t all = t.a.ws.items.size();
  EXPECT_EQ(t.a.wsShown().size(), all);
  EXPECT_FALSE(t.a.workspaceSubtitle().empty());

  // Two words from one clip's fields, in another case.
  const auto& first = t.a.ws.items.front();
  std::vector<std::string> words = base::Fields(first.Title);
  ASSERT_GE(words.size(), 2u);
  // Starting from the last clip gives the selection somewhere to move from; with the first clip
  // selected, the check below could pass without any move.
  t.a.ws.selected = t.a.ws.items.back().ID;
  // The words are matched separately and without regard to case: one is upper-cased here, the
  // other left as it is.
  t.a.wsSearch = base::ToUpper(words[0]) + " " + words[1];
  // Setting wsSearch calls nothing, so frames have to run before the page can react and move the
  // selection.
  t.frames(2);
  auto shown = t.a.wsShown();
  ASSERT_FALSE(shown.empty());
  EXPECT_LT(shown.size(), all);
  std::string firstID = first.ID;
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const portal::Footage* f) { return f->ID == firstID; }));
  // rfind from position 0 can match only at the very start, so this is a prefix test: with 3 clips
  // shown the subtitle must begin with "3 of ".
  EXPECT_EQ(t.a.workspaceSubtitle().rfind(std::to_string(shown.size()) + " of ", 0), 0u);
  EXPECT_EQ(t.a.ws.selected, shown.front()->ID) << "the selection follows the filter";

  // A filter that matches nothing, and its clear action.
  t.a.wsSearch = "zzzz-nothing-matches";
  t.frames(2);
  EXPECT_TRUE(t.a.wsShown().empty());
  EXPECT_TRUE(t.shows("Clear filter"));
  EXPECT_EQ(t.requests("workspace") > 0, true);
  t.a.wsSearch.clear();
  t.frames(2);
  EXPECT_EQ(t.a.wsShown().size(), all);
}

// The stages build on each other: the save leaves the clip clean, which the submit needs, and the
// delete then takes another clip from the list that remains.
TEST(WorkspacePage, SaveSubmitAndDelete) {
  wsPage t;
  t.load();
  t.frames(2);
  // Pick a clip with complete metadata.
  std::string id;
  for (const auto& f : t.a.ws.items) {
    // The footage and its edit must both be free of problems, since a problem blocks Submit, and
    // Save too once the clip is dirty.
    if (f.Edit().Problems().empty() && t.a.editFor(f)->metadata().Problems().empty() && f.CanDelete) {
      id = f.ID;
      break;
    }
  }
  ASSERT_FALSE(id.empty());
  t.a.ws.selected = id;
  t.frames(2);

  // An edit makes the clip dirty: Submit waits, Save sends.
  auto e = t.a.editFor(*t.listed(id));
  e->description = "A new description written for the save test.";
  EXPECT_TRUE(t.a.isDirty(*t.listed(id)));
  // This call goes past the button, so the refusal has to come from submitClip itself.
  t.a.submitClip(*t.listed(id));
  EXPECT_EQ(t.requests("submit"), 0u) << "a dirty clip is not submitted";
  t.a.saveEdit(*t.listed(id));
  EXPECT_TRUE(e->saving);
  ASSERT_TRUE(t.pump([&] { return !e->saving; }));
  EXPECT_TRUE(t.toasted("Saved to RuvirIve.")) ;
  // The reload may make a new record for the same ID, so the check is for this very record.
  // contains comes first because the index operator would add an entry.
  EXPECT_FALSE(t.a.wsEdits.contains(id) && t.a.wsEdits[id] == e) << "the saved edit is dropped";
  ASSERT_TRUE(t.pump([&] { return !t.a.ws.loading; }));
  ASSERT_NE(t.listed(id), nullptr);
  EXPECT_EQ(t.listed(id)->Description, "A new description written for the save test.");
  EXPECT_FALSE(t.a.isDirty(*t.listed(id)));
  EXPECT_EQ(t.requests("createBatch"), 0u) << "an unchanged batch makes no batch call";

  // Submit through the dialog: all four ticks enable it.
  t.frames(2);
  ASSERT_TRUE(t.click("Submit for review\u2026"));
  t.settle();
  EXPECT_TRUE(t.a.confirmSubmit);
  // click may find the label of a button that is off, so what counts is that no request went out.
  EXPECT_FALSE(t.click("Submit") && t.requests("submit") > 0) << "disabled until every box is ticked";
  // The ticks are set in the app's state; settle then redraws, so that the button is on before it
  // is clicked.
  t.a.submitChecks = {true, true, true, true};
  t.settle();
  ASSERT_TRUE(t.click("Submit"));
  ASSERT_TRUE(t.pump([&] { return t.requests("submit") == 1 && t.toasted("Submitted for review. It's now listed under Submitted."); }));
  ASSERT_TRUE(t.pump([&] { return !t.a.ws.loading && t.listed(id) == nullptr; }));
  EXPECT_FALSE(t.a.remote.loaded) << "the Submitted list reloads when next shown";

  // Delete one clip: the toast names its file.
  const portal::Footage* victim = nullptr;
  for (const auto& f : t.a.ws.items) {
    if (f.CanDelete) {
      victim = &f;
      break;
    }
  }
  ASSERT_NE(victim, nullptr);
  // A copy, because victim points into the list that the reload after the delete may replace, and
  // gone is used until the end.
  portal::Footage gone = *victim;
  // Ticked so that the delete has a tick to clear.
  t.a.batch.wsChecked.insert(gone.ID);
  t.a.deleteClips({gone});
  EXPECT_TRUE(t.a.editFor(gone)->deleting);
  ASSERT_TRUE(t.pump([&] {
    return t.toasted("Deleted \u201c" + gone.FileName + "\u201d from your RuvirIve Workspace.");
  }));
  EXPECT_FALSE(t.a.batch.wsChecked.contains(gone.ID));
  ASSERT_TRUE(t.pump([&] { return !t.a.ws.loading && t.listed(gone.ID) == nullptr; }));
}

TEST(WorkspacePage, TickedClipsAreDeletedOnlyThroughTheirDialog) {
  wsPage t;
  t.load();
  t.frames(2);
  std::vector<portal::Footage> pair;
  for (const auto& f : t.a.ws.items) {
    if (f.CanDelete && pair.size() < 2) pair.push_back(f);
  }
  ASSERT_EQ(pair.size(), 2u);
  for (const auto& f : pair) t.a.batch.wsChecked.insert(f.ID);
  t.frames(3);
  EXPECT_EQ(t.a.wsCheckedClips().size(), 2u);

  // The toolbar only opens the dialog; Cancel sends nothing.
  ASSERT_TRUE(t.click("Delete 2 from RuvirIve\u2026"));
  t.settle();
  EXPECT_TRUE(t.a.batch.wsDeleting);
  EXPECT_TRUE(t.shows("Delete 2")) << "the dialog offers to delete both";
  EXPECT_EQ(t.requests("delete"), 0u);
  ASSERT_TRUE(t.click("Cancel"));
  t.settle();
  EXPECT_FALSE(t.a.batch.wsDeleting);
  EXPECT_EQ(t.requests("delete"), 0u);
  EXPECT_EQ(t.a.batch.wsChecked.size(), 2u) << "ticks stay after Cancel";

  // "Select all" ticks every shown clip that is not busy.
  ASSERT_TRUE(t.click("Select all"));
  t.frames(2);
  EXPECT_EQ(t.a.wsCheckedClips().size(), t.a.wsShown().size());
  // Back to the two clips: with all of them ticked, the delete would take the whole list and the
  // button's label would carry another number.
  t.a.batch.wsChecked.clear();
  for (const auto& f : pair) t.a.batch.wsChecked.insert(f.ID);
  t.frames(2);

  // Delete 2 sends one request for both.
  ASSERT_TRUE(t.click("Delete 2 from RuvirIve\u2026"));
  t.settle();
  ASSERT_TRUE(t.click("Delete 2"));
  ASSERT_TRUE(t.pump([&] { return t.toasted("Deleted 2 clips from your RuvirIve Workspace."); }));
  EXPECT_EQ(t.requests("delete"), 1u);
  EXPECT_FALSE(t.a.batch.wsDeleting);
  EXPECT_TRUE(t.a.batch.wsChecked.empty());
  ASSERT_TRUE(t.pump([&] { return !t.a.ws.loading && t.listed(pair[0].ID) == nullptr && t.listed(pair[1].ID) == nullptr; }));
}

TEST(WorkspaceEdits, FooterGating) {
  // The first five flags go into footerGate; the four Off flags and the texts are what must come
  // out.
  struct tc {
    const char* name;
    bool saving, deleting, dirty, sharing, problem;
    bool saveOff, revertOff, deleteOff, submitOff;
    std::string hint, tip, saveLabel, deleteLabel;
  };
  const std::string save = "Save to RuvirIve", del = "Delete from RuvirIve\u2026";
  // A running save or delete outranks the rest: all four buttons go off, hint and tip are empty,
  // and the button's own label tells what is going on. Next come problems, which also turn Save
  // off for a dirty clip but leave Revert on. Unsaved sharing holds back Submit and leaves Delete
  // on.
  std::vector<tc> cases = {
      {"clean", false, false, false, false, false, true, true, false, false, "", "", save, del},
      {"dirty", false, false, true, false, false, false, false, false, true, "Save your changes to submit the clip.",
       "Save your changes first", save, del},
      {"problem", false, false, false, false, true, true, true, false, true, "Category: choose a category.",
       "Fix the metadata first", save, del},
      {"dirty problem", false, false, true, false, true, true, false, false, true,
       "Category: choose a category. RuvirIve only saves complete metadata.", "Fix the metadata first", save, del},
      {"sharing", false, false, false, true, false, true, true, false, true,
       "Save or revert the sharing to submit the clip.", "Save or revert the sharing first", save, del},
      {"saving", true, false, true, false, false, true, true, true, true, "", "", "Saving\u2026", del},
      {"deleting", false, true, false, false, true, true, true, true, true, "", "", save, "Deleting\u2026"},
  };
  for (const auto& t : cases) {
    fernquill::wsEdit e;
    e.saving = t.saving;
    e.deleting = t.deleting;
    portal::FieldMessages problems;
    if (t.problem) problems["category"] = "Choose a category.";
    auto g = fernquill::footerGate(e, t.dirty, t.sharing, problems);
    EXPECT_EQ(g.saveOff, t.saveOff) << t.name;
    EXPECT_EQ(g.revertOff, t.revertOff) << t.name;
    EXPECT_EQ(g.deleteOff, t.deleteOff) << t.name;
    EXPECT_EQ(g.submitOff, t.submitOff) << t.name;
    EXPECT_EQ(g.hint, t.hint) << t.name;
    EXPECT_EQ(g.tip, t.tip) << t.name;
    EXPECT_EQ(g.saveLabel, t.saveLabel) << t.name;
    EXPECT_EQ(g.deleteLabel, t.deleteLabel) << t.name;
  }
}

TEST(WorkspacePage, AFailedBatchWarnsAndStaysDirtyWithAReload) {
  wsPage t;
  t.load();
  std::string id = t.complete();
  ASSERT_FALSE(id.empty());
  // Only the batch call fails. The metadata call goes through, so the save ends half done.
  t.portal->Server().SetFault("createBatch", standin::Fault::Status(500, R"({"message":"Batches are closed"})"));
  auto e = t.a.editFor(*t.listed(id));
  e->description = "Waves on a stony beach, seen from the cliff.";
  e->details.BatchName = "Ferry crossings";
  // Noted before the save, so the pump below waits for a reload that came after it and not for the
  // one from load.
  int64_t gen = t.a.ws.gen;
  t.a.saveEdit(*t.listed(id));
  ASSERT_TRUE(t.pump([&] { return !e->saving; }));
  EXPECT_TRUE(t.toastStarting("Saved, but not added to batch \u201cFerry crossings\u201d: "));
  EXPECT_FALSE(t.toasted("Saved to RuvirIve."));
  ASSERT_TRUE(t.pump([&] { return t.a.ws.gen > gen && !t.a.ws.loading; }));
  ASSERT_NE(t.listed(id), nullptr);
  EXPECT_EQ(t.listed(id)->Description, "Waves on a stony beach, seen from the cliff.") << "the metadata was saved";
  EXPECT_EQ(t.a.wsEdits[id], e) << "the edit stays";
  EXPECT_TRUE(t.a.isDirty(*t.listed(id))) << "the batch name is still to be saved";
}

TEST(WorkspacePage, AFailedSaveKeepsTheEditWithoutAReload) {
  wsPage t;
  t.load();
  std::string id = t.complete();
  ASSERT_FALSE(id.empty());
  t.portal->Server().SetFault("saveMetadata", standin::Fault::Status(500, R"({"message":"Try later"})"));
  auto e = t.a.editFor(*t.listed(id));
  e->description = "A description the portal refuses.";
  int64_t gen = t.a.ws.gen;
  t.a.saveEdit(*t.listed(id));
  ASSERT_TRUE(t.pump([&] { return !e->saving; }));
  EXPECT_TRUE(t.toastStarting("Couldn't save: "));
  // A few frames give an unwanted reload the chance to start before gen is compared.
  t.frames(3);
  EXPECT_EQ(t.a.ws.gen, gen) << "no reload after a failed save";
  EXPECT_EQ(t.a.wsEdits[id], e);
  EXPECT_TRUE(t.a.isDirty(*t.listed(id)));
  EXPECT_EQ(t.requests("createBatch"), 0u);
}

TEST(WorkspacePage, ABatchNameChangedOnlyInCaseMakesNoBatchCall) {
  wsPage t;
  t.load();
  // The clip must already be in a batch, as an empty name has no case to change.
  std::string id = t.complete(true);
  ASSERT_FALSE(id.empty());
  auto e = t.a.editFor(*t.listed(id));
  e->details.BatchName = base::ToUpper(t.listed(id)->BatchName);
  // A second, real change, so that the save has something to send besides the batch name.
  e->description = "Fresh words for the same clip.";
  t.a.saveEdit(*t.listed(id));
  ASSERT_TRUE(t.pump([&] { return !e->saving; }));
  EXPECT_TRUE(t.toasted("Saved to RuvirIve."));
  EXPECT_EQ(t.requests("createBatch"), 0u);
}

TEST(WorkspacePage, ARefusedDeleteKeepsTicksAndEdits) {
  wsPage t;
  t.load();
  std::vector<portal::Footage> pair;
  for (const auto& f : t.a.ws.items) {
    if (f.CanDelete && pair.size() < 2) pair.push_back(f);
  }
  ASSERT_EQ(pair.size(), 2u);
  for (const auto& f : pair) t.a.batch.wsChecked.insert(f.ID);
  auto e = t.a.editFor(pair[0]);
  e->description = "Kept through a refused delete.";
  t.portal->Server().SetFault("delete", standin::Fault::Status(500, R"({"message":"Deleting is paused"})"));
  int64_t gen = t.a.ws.gen;
  // wsCheckedClips leaves busy clips out while wsChecked keeps their IDs, so the selection goes
  // from two to none during the delete and back to two after the refusal, with no new ticks.
  t.a.deleteClips(t.a.wsCheckedClips());
  EXPECT_TRUE(e->deleting);
  EXPECT_TRUE(t.a.wsCheckedClips().empty()) << "busy clips leave the selection";
  ASSERT_TRUE(t.pump([&] { return !e->deleting; }));
  EXPECT_TRUE(t.toastStarting("Couldn't delete: "));
  EXPECT_EQ(t.a.batch.wsChecked.size(), 2u);
  EXPECT_EQ(t.a.wsEdits[pair[0].ID], e);
  EXPECT_EQ(e->description, "Kept through a refused delete.");
  EXPECT_EQ(t.a.wsCheckedClips().size(), 2u);
  // Unlike a failed save, a refused delete is followed by a reload, and the clip must still be
  // listed after it.
  ASSERT_TRUE(t.pump([&] { return t.a.ws.gen > gen && !t.a.ws.loading; }));
  EXPECT_NE(t.listed(pair[0].ID), nullptr);
}

TEST(WorkspacePage, ADeletedClipsDraftIsALocalDraftAgain) {
  wsPage t;
  t.load();
  std::string id = t.complete();
  ASSERT_FALSE(id.empty());
  auto& d = t.draft("d1", "Linked draft");
  d.RemoteID = id;
  d.Status = "Uploaded";
  d.UploadedAt = base::Time::Now();
  t.a.libraryEdited();
  // A save running keeps the clip out of the ticks and out of the delete.
  t.a.batch.wsChecked.insert(id);
  // The flag is set by hand with no request behind it, so nothing but the test will clear it
  // again.
  t.a.editFor(*t.listed(id))->saving = true;
  EXPECT_TRUE(t.a.wsCheckedClips().empty());
  // The clip is handed over directly, not through the ticks, so deleteClips itself has to leave a
  // busy clip out.
  t.a.deleteClips({*t.listed(id)});
  EXPECT_EQ(t.requests("delete"), 0u);
  t.a.editFor(*t.listed(id))->saving = false;

  portal::Footage gone = *t.listed(id);
  auto edit = t.a.editFor(gone);
  // The tick was never taken away, so the clip counts as selected again now that it isn't busy.
  t.a.deleteClips(t.a.wsCheckedClips());
  ASSERT_TRUE(t.pump([&] { return t.toasted("Deleted \u201c" + gone.FileName + "\u201d from your RuvirIve Workspace."); }));
  // The draft itself outlives the delete; only its link, status and upload time are reset.
  const auto& draft = t.a.library.Clips.back();
  EXPECT_EQ(draft.RemoteID, "");
  EXPECT_EQ(draft.Status, "Local draft");
  EXPECT_TRUE(draft.UploadedAt.IsZero());
  EXPECT_FALSE(t.a.wsEdits.contains(id) && t.a.wsEdits[id] == edit) << "the deleted clip's edit is dropped";
  EXPECT_TRUE(t.a.batch.wsChecked.empty());
}

}  // namespace
