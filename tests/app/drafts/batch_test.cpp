// The Drafts page's batch tools, headless on a fake clock: the selection
// toolbar and its dialogs, the batch-name chooser, the portal's batch names,
// "Apply to batch" and removing ticked drafts.
#include <gtest/gtest.h>

#include "app/page_fixture.hpp"
#include "base/unicode.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"

namespace {

using namespace std::chrono_literals;
using fernquill::commonBatch;

// hoverTooltip rests the pointer on a named item until its tooltip shows.
bool hoverTooltip(pagetest::page& p, std::string_view item, std::string_view tip) {
  // An item that isn't on the page gives false here, so a test fails on its expectation and not on
  // an empty rectangle.
  auto r = p.find(item);
  if (!r) return false;
  pagetest::drive::MoveMouse(*p.w, ImVec2(r->x + r->w / 2, r->y + r->h / 2));
  // The clock is fake, so the tooltip's delay passes only when it is advanced: three steps of 300
  // ms make 900 ms of rest, each followed by a frame that can notice it.
  for (int i = 0; i < 3; ++i) {
    p.clock.Advance(300ms);
    p.frames(1);
  }
  return p.shows("tooltip:" + std::string(tip));
}

// tooMuch is a sharer whose share leaves the owner nothing.
portal::Collaborator tooMuch() {
  portal::Collaborator c;
  c.ID = "7";
  c.Name = "Ann";
  c.Share = 120;
  return c;
}

// Ticks drafts by writing the state directly, not by clicking boxes. It only adds: drafts ticked
// earlier stay ticked, which the later steps of some tests rely on. The frames let the toolbar
// catch up before the test looks for its buttons.
void check(pagetest::page& p, std::initializer_list<const char*> ids) {
  for (const char* id : ids) p.a.batch.checked[id] = true;
  p.frames(3);
}

// The second value tells whether all the names agree, which an empty name alone can't: {"", ""}
// gives an empty name that is shared, {"Harbour", ""} an empty name that is not.
TEST(BatchTools, CommonBatchIsExact) {
  struct tc {
    std::vector<std::string> names;
    std::string name;
    bool shared;
  };
  // No drafts at all count as agreeing on the empty name. Case and a trailing space both make
  // names differ, so nothing is folded or trimmed at this point.
  std::vector<tc> cases = {
      {{}, "", true},
      {{"", ""}, "", true},
      {{"Harbour", "Harbour"}, "Harbour", true},
      {{"Harbour", "harbour"}, "", false},
      {{"Harbour", ""}, "", false},
      {{"Harbour ", "Harbour"}, "", false},
  };
  for (const auto& t : cases) {
    // The vector gets its full size before any address is taken, since growing it later would
    // leave the collected pointers dangling.
    std::vector<library::Clip> clips(t.names.size());
    std::vector<library::Clip*> refs;
    for (size_t i = 0; i < t.names.size(); ++i) {
      clips[i].Details.BatchName = t.names[i];
      refs.push_back(&clips[i]);
    }
    EXPECT_EQ(commonBatch(refs), std::make_pair(t.name, t.shared)) << testing::PrintToString(t.names);
  }
}

TEST(BatchTools, NamesDifferingInCaseAreMixedWhileTheChooserOffersOneSpelling) {
  pagetest::page p;
  p.draft("d1", "One");
  p.draft("d2", "Two");
  p.draft("d3", "Three");
  p.a.library.Clips[0].Details.BatchName = "Harbour";
  p.a.library.Clips[1].Details.BatchName = "harbour";
  p.a.library.Clips[2].Details.BatchName = "  Ferry ";
  // The portal's names are put in by hand, so this test needs no session and no request.
  p.a.batch.remoteNames = {"HARBOUR", "Alps"};
  // Clips changed directly are announced with this call. Only the selected draft is watched for
  // changes made in place.
  p.a.libraryEdited();
  check(p, {"d1", "d2"});
  EXPECT_TRUE(p.shows("Batch: mixed"));
  // Harbour, harbour and HARBOUR fold into one entry that keeps the first local spelling, "  Ferry
  // " loses its spaces, and the result is sorted. The toolbar still calls d1 and d2 mixed, because
  // it compares the names exactly.
  EXPECT_EQ(p.a.knownBatchNames(), (std::vector<std::string>{"Alps", "Ferry", "Harbour"}));

  // Opening the dialog on mixed names starts from an empty name.
  ASSERT_TRUE(p.click("Batch: mixed"));
  p.settle();
  EXPECT_TRUE(p.a.batch.naming);
  EXPECT_EQ(p.a.batch.name, "");
}

TEST(BatchTools, SetBatchNameTouchesOnlyLocalDraftsAndABlankNameClears) {
  pagetest::page p;
  p.draft("d1", "One");
  p.draft("d2", "Two");
  p.draft("d3", "Linked");
  // A remote ID is what makes a draft linked. Its batch name must survive both rounds of the
  // dialog, although it is ticked with the others.
  p.a.library.Clips[2].RemoteID = "F9";
  p.a.library.Clips[2].Details.BatchName = "Old";
  p.a.libraryEdited();
  check(p, {"d1", "d2", "d3"});

  // Pick "New batch…" in the chooser and type a name.
  ASSERT_TRUE(p.click("Set batch name\u2026"));
  p.settle();
  ASSERT_TRUE(p.a.batch.naming);
  ASSERT_TRUE(p.click("Batch name"));
  p.frames(2);
  ASSERT_TRUE(p.click("New batch\u2026"));
  p.frames(2);
  // Typing is kept under a key for each chooser, and "dialog" is the one in this dialog. Reading
  // it with brackets also creates a missing entry, so the check after "Set" uses contains to prove
  // that the entry was erased.
  EXPECT_TRUE(p.a.batch.typing["dialog"]);
  ASSERT_TRUE(p.focus("New batch name"));
  // The spaces around the name are there to be trimmed: both local drafts end up with plain
  // "Harbour".
  p.type("  Harbour ");
  p.frames(2);
  ASSERT_TRUE(p.click("Set"));
  p.frames(2);
  EXPECT_FALSE(p.a.batch.naming);
  EXPECT_FALSE(p.a.batch.typing.contains("dialog"));
  EXPECT_EQ(p.a.library.Clips[0].Details.BatchName, "Harbour");
  EXPECT_EQ(p.a.library.Clips[1].Details.BatchName, "Harbour");
  EXPECT_EQ(p.a.library.Clips[2].Details.BatchName, "Old") << "a linked draft's batch is set in the Workspace";
  EXPECT_EQ(p.lastToast(), "Batch name set.");
  // Setting the name also writes the drafts file, with no separate save by the user.
  EXPECT_TRUE(std::filesystem::exists(p.draftsFile()));

  // The local drafts now share the name; the dialog starts from it.
  p.frames(2);
  ASSERT_TRUE(p.click("Batch: Harbour"));
  p.settle();
  EXPECT_EQ(p.a.batch.name, "Harbour");
  // Three spaces trim to an empty name, and an empty name is stored as it is, so this is how a
  // batch name is taken off.
  p.a.batch.name = "   ";
  p.frames(1);
  ASSERT_TRUE(p.click("Set"));
  p.frames(2);
  EXPECT_EQ(p.a.library.Clips[0].Details.BatchName, "");
  EXPECT_EQ(p.a.library.Clips[1].Details.BatchName, "");
  EXPECT_EQ(p.a.library.Clips[2].Details.BatchName, "Old");
}

// The button's number counts the ticked drafts that could be uploaded now, so it has to follow
// renders, uploads, shares, names, limits and ticks, wherever they change. The test guards against
// a figure that is kept too long after one of these has moved.
TEST(BatchTools, UploadCountFollowsTheTickedDraftsReadiness) {
  pagetest::page p;
  p.draft("d1", "One");
  p.draft("d2", "Two");
  p.draft("d3", "Three");
  // The first draft is selected because the in-place edits below are expected to be noticed only
  // on the selected one.
  p.a.selected = 0;
  check(p, {"d1", "d2", "d3"});
  ASSERT_TRUE(p.shows("Upload 3"));
  auto& a = p.a;
  auto& clips = a.library.Clips;
  struct step {
    std::string what;
    std::function<void()> change;
    std::string shows;
  };
  // The steps build on each other: each starts from the state the one before left behind, so a
  // step that makes a draft unready is followed sooner or later by one that undoes it. Inserting
  // or moving a step changes the numbers after it.
  std::vector<step> steps = {
      {"a render waits for a ticked draft",
       [&] { a.renders["d2"] = std::make_shared<fernquill::renderJob>(fernquill::renderJob{.clipID = "d2"}); },
       "Upload 2"},
      {"it renders", [&] { a.renders["d2"]->state = fernquill::renderRendering; }, "Upload 2"},
      {"the render leaves the queue", [&] { a.renders.clear(); }, "Upload 3"},
      {"an upload of a ticked draft runs", [&] { a.uploads[clips[2].Path] = std::make_shared<fernquill::uploadJob>(); },
       "Upload 2"},
      {"another upload takes its place",
       [&] {
         // One upload ends and another starts in the same change, so both the number of uploads
         // and the label stay the same while the draft left out moves from d3 to d2.
         a.uploads.clear();
         a.uploads[clips[1].Path] = std::make_shared<fernquill::uploadJob>();
       },
       "Upload 2"},
      {"no upload runs", [&] { a.uploads.clear(); }, "Upload 3"},
      // The inspector changes the selected draft in place; the change is
      // noticed a frame later.
      {"the selected draft's shares edited in place",
       [&] { clips[0].Sharers = {tooMuch()}; }, "Upload 2"},
      {"the selected draft's shares mended in place", [&] { clips[0].Sharers.clear(); }, "Upload 3"},
      {"another selected and its shares edited in place",
       [&] {
         // Selection and edit change together, so the third draft's new shares have to be noticed
         // even though it was not the one watched a moment before.
         a.selected = 2;
         clips[2].Sharers = {tooMuch()};
       },
       "Upload 2"},
      {"then mended", [&] { clips[2].Sharers.clear(); }, "Upload 3"},
      {"a draft saved under another's upload name",
       [&] {
         // Both drafts that share the upload name drop out, not just the later one: of three ready
         // drafts one is left.
         clips[2].UploadName = clips[1].UploadName;
         a.libraryEdited();
       },
       "Upload 1"},
      {"and renamed again",
       [&] {
         clips[2].UploadName = "d3";
         a.libraryEdited();
       },
       "Upload 3"},
      {"the weekly limit reached", [&] { a.uploadCount = portal::UploadCount{.Week = a.weeklyLimit(), .Month = 0}; },
       "Upload 0"},
      {"the counts read again", [&] { a.uploadCount.reset(); }, "Upload 3"},
      {"a tick taken off", [&] { a.batch.checked["d2"] = false; }, "Upload 2"},
      {"the selected draft's tick taken off", [&] { a.batch.checked["d3"] = false; }, "Upload 1"},
      {"both ticked again", [&] { check(p, {"d2", "d3"}); }, "Upload 3"},
  };
  // The label and tickedFigures must agree after every step. "Upload " is seven characters long,
  // so the text from position 7 is the number, as in "Upload 2" giving 2.
  for (const auto& s : steps) {
    s.change();
    p.frames(2);
    EXPECT_TRUE(p.shows(s.shows)) << s.what << ": " << s.shows;
    EXPECT_EQ(a.tickedFigures().ready, std::stoi(s.shows.substr(7))) << s.what;
  }
}

TEST(BatchTools, BatchLabelFollowsTheSelectedDraftsBatchName) {
  pagetest::page p;
  p.draft("d1", "One");
  p.draft("d2", "Two");
  p.draft("d3", "Linked");
  p.a.library.Clips[2].RemoteID = "F9";
  // The second draft is the selected one, so typing into its batch name must reach the label after
  // a single frame, without a call to libraryEdited.
  p.a.selected = 1;
  for (auto& d : p.a.library.Clips) d.Details.BatchName = "Harbour";
  p.a.libraryEdited();
  check(p, {"d1", "d2", "d3"});
  EXPECT_TRUE(p.shows("Batch: Harbour"));
  auto& clips = p.a.library.Clips;
  // The inspector types into the selected draft in place.
  struct step {
    std::string other, mine, shows;
  };
  // One letter deleted is enough to make the names mixed, since d1 still has "Harbour". An emptied
  // name counts as different too, and the full name typed again brings the shared label back.
  std::vector<step> steps = {
      {"Harbour", "Harbou", "Batch: mixed"},
      {"Harbour", "", "Batch: mixed"},
      {"Harbour", "Harbour", "Batch: Harbour"},
  };
  for (const auto& s : steps) {
    clips[1].Details.BatchName = s.mine;
    p.frames(1);
    EXPECT_TRUE(p.shows(s.shows)) << s.mine;
  }
  // Only the selected draft's batch among the local ones.
  p.a.batch.checked["d1"] = false;
  // The linked d3 is still ticked with "Harbour" but has no say in the label, so the selected
  // draft's name stands alone.
  clips[1].Details.BatchName = "Ferry";
  p.frames(1);
  EXPECT_TRUE(p.shows("Batch: Ferry"));
  // An empty name shared by all the local drafts is shown as having no batch, not as mixed.
  clips[1].Details.BatchName = "";
  p.frames(1);
  EXPECT_TRUE(p.shows("Set batch name\u2026"));
}

TEST(BatchTools, CheckedDraftsAllLinked) {
  pagetest::page p;
  p.draft("d1", "One");
  p.draft("d2", "Two");
  p.a.library.Clips[0].RemoteID = "F1";
  p.a.library.Clips[1].RemoteID = "F2";
  p.a.libraryEdited();
  check(p, {"d1", "d2"});
  // Linked drafts are already on the portal, so none of them counts as ready to upload.
  EXPECT_TRUE(p.shows("Upload 0"));
  EXPECT_TRUE(hoverTooltip(p, "Set batch name\u2026", "Uploaded clips' batches are set in the Workspace"));
  // The click's result is left unchecked on purpose of the next expectation: what matters is that
  // the dialog did not open.
  p.click("Set batch name\u2026");
  p.settle();
  EXPECT_FALSE(p.a.batch.naming) << "disabled without a local draft";
  // "Remove…" still works.
  ASSERT_TRUE(p.click("Remove\u2026"));
  p.settle();
  EXPECT_TRUE(p.a.batch.removing);
  EXPECT_TRUE(p.shows("Remove 2"));
}

TEST(BatchTools, BusyUploadDisablesTheToolbar) {
  pagetest::page p;
  p.draft("d1", "One");
  p.draft("d2", "Two");
  check(p, {"d1"});
  EXPECT_TRUE(p.shows("Select all"));
  // The upload belongs to d2, which isn't ticked. Any running upload holds back the toolbar, not
  // only one of a ticked draft.
  p.a.uploads[p.a.library.Clips[1].Path] = std::make_shared<fernquill::uploadJob>();
  p.frames(2);
  EXPECT_FALSE(p.shows("Select all")) << "no select-all while an upload runs";
  EXPECT_TRUE(hoverTooltip(p, "Remove\u2026", "Wait for the upload in progress to finish"));
  p.click("Remove\u2026");
  p.settle();
  EXPECT_FALSE(p.a.batch.removing);
  p.a.uploads.clear();
  p.frames(2);
  ASSERT_TRUE(p.click("Select all"));
  p.frames(2);
  // "Select all" reaches d2 too, which was never ticked by the test.
  EXPECT_EQ(p.a.checkedClips().size(), 2u);
  ASSERT_TRUE(p.click("Clear"));
  p.frames(2);
  EXPECT_TRUE(p.a.checkedClips().empty());
  EXPECT_FALSE(p.shows("Clear")) << "the toolbar leaves with the last tick";
}

TEST(BatchTools, PasteGradeOntoTheLocalCheckedDrafts) {
  pagetest::page p;
  p.draft("d1", "One");
  p.draft("d2", "Linked");
  p.a.library.Clips[1].RemoteID = "F2";
  p.a.libraryEdited();
  check(p, {"d1", "d2"});
  EXPECT_FALSE(p.shows("Paste grade")) << "nothing copied yet";
  media::Edit grade;
  grade.Exposure = 0.4;
  // The copied grade lives in the app and not in a draft. Setting it is what makes the "Paste
  // grade" button appear.
  p.a.gradeClip = grade;
  p.frames(2);
  ASSERT_TRUE(p.click("Paste grade"));
  p.frames(2);
  EXPECT_DOUBLE_EQ(p.a.library.Clips[0].Edit.Exposure, 0.4);
  EXPECT_DOUBLE_EQ(p.a.library.Clips[1].Edit.Exposure, 0) << "a linked draft keeps its grade";
}

TEST(BatchTools, ApplyToBatchCopiesTheChosenFieldsToTheOtherLocalDrafts) {
  pagetest::page p;
  for (const char* id : {"src", "same", "linked", "case", "none", "none2"}) p.draft(id, std::string("Title ") + id);
  // This refers to the library's own vector, so every check below reads the live drafts after the
  // app has changed them.
  auto& c = p.a.library.Clips;
  c[0].Details.BatchName = c[1].Details.BatchName = c[2].Details.BatchName = "Harbour";
  c[3].Details.BatchName = "harbour";
  c[2].RemoteID = "F3";
  c[0].Description = "Boats in a quiet harbour.";
  c[0].Keywords = {"harbour", "boats"};
  c[0].Details.CategoryID = 7;
  c[0].Details.Editorial = true;
  c[0].Details.EditorialText = "Oslo, Norway - May 1, 2025: boats";
  c[0].Details.ShootingCountry = "NO";
  p.a.libraryEdited();

  // The count leaves out the draft itself. Of the drafts batched with "src" only "same" is left:
  // "linked" has a remote ID and "case" is spelled differently.
  EXPECT_EQ(p.a.batchSize(c[0]), 1) << "the linked draft and another spelling don't count";
  EXPECT_EQ(p.a.batchSize(c[4]), 0) << "an empty batch name makes no batch";
  // Nothing ticked still counts the drafts reached.
  EXPECT_EQ(p.a.applyToBatch(c[0], {false, false, false, false, false}), 1);
  EXPECT_EQ(c[1].Description, "");

  p.w->Resize(1400, 3000);  // the whole inspector in view
  // This draft has no batch name, so the inspector must not offer the button at all.
  p.a.selected = 4;
  p.frames(3);
  EXPECT_FALSE(p.shows("Apply to batch (1 more)\u2026"));
  p.a.selected = 0;
  p.frames(3);
  ASSERT_TRUE(p.click("Apply to batch (1 more)\u2026"));
  p.settle();
  ASSERT_TRUE(p.a.batch.applying);
  // Only the fourth flag starts off. It goes with the editorial details, which the last checks
  // find uncopied while the other fields arrived.
  EXPECT_EQ(p.a.batch.fields, (std::array<bool, 5>{true, true, true, false, true}));
  ASSERT_TRUE(p.click("Apply"));
  p.frames(2);
  EXPECT_FALSE(p.a.batch.applying);
  EXPECT_EQ(p.lastToast(), "Applied to 1 drafts.");
  EXPECT_EQ(c[1].Title, "Title same") << "the title is never copied";
  EXPECT_EQ(c[1].Description, "Boats in a quiet harbour.");
  EXPECT_EQ(c[1].Keywords, c[0].Keywords);
  EXPECT_EQ(c[1].Details.CategoryID, 7);
  EXPECT_EQ(c[1].Details.ShootingCountry, "NO");
  EXPECT_FALSE(c[1].Details.Editorial) << "editorial details are off by default";
  // The linked draft, the one spelled "harbour" and one without a batch keep their empty
  // descriptions.
  for (size_t i : {2u, 3u, 4u}) EXPECT_EQ(c[i].Description, "") << i;
}

TEST(BatchTools, RemoveSkipsAnUploadingDraft) {
  pagetest::page p;
  p.draft("d1", "One");
  p.draft("d2", "Two");
  p.draft("d3", "Three");
  // The path is copied because the library's entries move when others are removed, and running
  // uploads are looked up by this path.
  std::string uploading = p.a.library.Clips[1].Path;
  check(p, {"d1", "d2", "d3"});
  // No frame runs between starting the upload and the removal, so removeChecked has to skip the
  // draft by itself and can't lean on the disabled toolbar.
  p.a.uploads[uploading] = std::make_shared<fernquill::uploadJob>();
  p.a.removeChecked();
  ASSERT_EQ(p.a.library.Clips.size(), 1u);
  EXPECT_EQ(p.a.library.Clips[0].Path, uploading);
  EXPECT_EQ(p.lastToast(), "Removed 2 drafts. The original files are unchanged.");
  // A removal that took at least one draft clears every tick, even that of the draft it skipped.
  // This is why d2 is ticked again below.
  EXPECT_TRUE(p.a.checkedClips().empty());

  // Only the uploading draft ticked: nothing happens and the tick stays.
  size_t toasts = p.toasts().size();
  check(p, {"d2"});
  p.a.removeChecked();
  EXPECT_EQ(p.a.library.Clips.size(), 1u);
  EXPECT_EQ(p.toasts().size(), toasts);
  // When nothing could be removed the ticks are left alone, and no toast is shown either.
  EXPECT_EQ(p.a.checkedClips().size(), 1u);

  // Through the dialog once the upload is over: the singular wording.
  p.a.uploads.clear();
  // The toolbar needs a frame to see that the upload is over before its button can be clicked.
  p.frames(2);
  ASSERT_TRUE(p.click("Remove\u2026"));
  p.settle();
  ASSERT_TRUE(p.click("Remove 1"));
  p.frames(2);
  EXPECT_TRUE(p.a.library.Clips.empty());
  EXPECT_EQ(p.lastToast(), "Removed 1 draft. The original file is unchanged.");
  EXPECT_FALSE(p.a.batch.removing);
}

// The portal's batch names, against the stand-in.
struct namesPage : pagetest::page {
  testing_support::PortalStandin portal;
  std::shared_ptr<portal::Session> session = std::make_shared<portal::Session>();
  namesPage() {
    session->account = portal.Client("demo");
    a.signIn.session = session;
  }
  ~namesPage() {
    base::WaitForTasks(30s);
    application.Step();
    a.signIn.session.reset();
  }
  size_t requests(std::string_view endpoint) {
    size_t n = 0;
    // Each comparison adds 1 or 0, so the sum is the number of requests to that endpoint so far,
    // not since the last call.
    for (const auto& r : portal.Server().Requests()) n += r.endpoint == endpoint;
    return n;
  }
  // Opens the dialog, waits until the names are no longer loading and cancels, leaving the page
  // ready for another opening. An ASSERT in here ends only this helper, and the test that called
  // it runs on with the failure recorded.
  void openNaming() {
    ASSERT_TRUE(click("Set batch name\u2026"));
    settle();
    ASSERT_TRUE(pumpUntil([&] { return !a.batch.namesLoading; }));
    frames(2);
    ASSERT_TRUE(click("Cancel"));
    settle();
  }
};

TEST(BatchTools, TwoDialogOpeningsWithinFiveMinutesFetchNamesOnce) {
  namesPage p;
  p.draft("d1", "One");
  check(p, {"d1"});
  p.openNaming();
  EXPECT_EQ(p.requests("batchNames"), 1u);
  EXPECT_FALSE(p.a.batch.remoteNames.empty()) << "the fixture member has batches";
  // The advances put the second opening 299 s after the first and the third 301 s after it, one on
  // each side of the 300 s for which fetched names are reused.
  p.clock.Advance(299s);
  p.openNaming();
  EXPECT_EQ(p.requests("batchNames"), 1u);
  p.clock.Advance(2s);
  p.openNaming();
  EXPECT_EQ(p.requests("batchNames"), 2u);
  // The fetched names are offered, one spelling each.
  const auto& known = p.a.knownBatchNames();
  for (const auto& n : p.a.batch.remoteNames) {
    // The comparison ignores case because a fetched name may be offered in another spelling, when
    // a local draft or an earlier name has the same letters.
    EXPECT_TRUE(std::any_of(known.begin(), known.end(), [&](const std::string& k) { return base::EqualFold(k, n); }))
        << n;
  }
}

}  // namespace
