// Revenue sharing, the member picker and curator assignment: the share
// arithmetic and the remembered collaborators on their own, then the
// Workspace card, the picker and the assignment driven headless against
// the stand-in as an owner would.
#include <gtest/gtest.h>

#include <fstream>

#include "app/page_fixture.hpp"
#include "app/standin_page.hpp"
#include "base/json.hpp"
#include "portal/collaborators.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"

namespace {

using namespace std::chrono_literals;
using standin::Fault;
using testing_support::PortalStandin;

// Fills in only the id, name and share. The rating and other fields keep their defaults, so a test
// that needs them sets them itself.
portal::Collaborator member(const std::string& id, const std::string& name, int64_t share) {
  portal::Collaborator m;
  m.ID = id;
  m.Name = name;
  m.Share = share;
  return m;
}

// The file name is derived from the id, so id 2 gives clip-2.mp4, the name that the expected
// problem messages quote. No ProjectID is set here; CuratorTargets fills one in for its project
// clip.
portal::Footage clip(const std::string& id, std::vector<portal::Collaborator> sharers = {},
                     std::vector<portal::Collaborator> curators = {}) {
  portal::Footage f;
  f.ID = id;
  f.FileName = "clip-" + id + ".mp4";
  f.Title = "Clip " + id;
  f.Sharers = std::move(sharers);
  f.Curators = std::move(curators);
  return f;
}

// Reduces a list to its ids in order, so a comparison checks who is in it and in which place, and
// says nothing about names or shares.
std::vector<std::string> ids(const std::vector<portal::Collaborator>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m.ID);
  return out;
}

TEST(Sharing, RoundsHalvesAwayFromZero) {
  struct row {
    double value;
    int64_t want;
  };
  // Rounding halves to the even neighbour would also give 20 for 19.5, but 14 for 14.5, 98 for
  // 98.5 and 0 for 0.5, so those three rows tell the two rules apart. 14.49 must not be lifted to
  // 14.5 first.
  for (const auto& r : std::vector<row>{{14.5, 15}, {19.5, 20}, {14.49, 14}, {1.0, 1}, {98.5, 99}, {0.5, 1}}) {
    EXPECT_EQ(fernquill::roundShare(r.value), r.want) << r.value;
  }
}

TEST(Sharing, SameSharesComparesIdsAndSharesInOrder) {
  auto ann = member("1", "Ann", 10), bo = member("2", "Bo", 20);
  struct row {
    std::string name;
    std::vector<portal::Collaborator> a, b;
    bool same;
  };
  // Keeps id 1 and share 10, so the row that uses it differs from Ann in name and rating alone.
  auto renamed = ann;
  renamed.Name = "Ann B.";
  renamed.Rating = 4.5;
  // The order row holds the same two members with the same shares and still counts as different,
  // so putting sharers in another order is a change in its own right.
  for (const auto& r : std::vector<row>{
           {"both empty", {}, {}, true},
           {"equal", {ann, bo}, {ann, bo}, true},
           {"names and ratings ignored", {renamed}, {ann}, true},
           {"order", {ann, bo}, {bo, ann}, false},
           {"share", {ann}, {ann.WithShare(11)}, false},
           {"length", {ann}, {ann, bo}, false},
       }) {
    EXPECT_EQ(fernquill::sameShares(r.a, r.b), r.same) << r.name;
  }
}

TEST(Sharing, SummaryNamesCuratorsFirst) {
  EXPECT_EQ(fernquill::shareSummary({}, {}), "");
  // The curator is the second argument but comes first in the text. The owner's part is what the
  // three shares leave: 100 - (20 + 10 + 15) = 55.
  EXPECT_EQ(fernquill::shareSummary({member("1", "Ann", 10), member("2", "Bo", 15)}, {member("3", "Cy", 20)}),
            "Shared with curator Cy 20%, Ann 10%, Bo 15%. You keep 55%.");
  // The names alone, without the sentence around them or the owner's part.
  EXPECT_EQ(fernquill::shareNames({member("1", "Ann", 10)}, {}), "Ann 10%");
}

TEST(Sharing, ShareRules) {
  struct row {
    std::vector<portal::Collaborator> sharers, curators;
    std::string want;
  };
  // An empty result means the lists are allowed. 50 + 49 = 99 leaves the owner exactly the
  // required 1%, while 40 + 40 + 20 = 100 leaves nothing, because the curator's share counts too.
  // Cy's 10 + 20 would fit, so that row fails only for being in both lists.
  for (const auto& r : std::vector<row>{
           {{member("1", "Ann", 50), member("2", "Bo", 49)}, {}, ""},
           {{member("1", "Ann", 40), member("2", "Bo", 40)},
            {member("3", "Cy", 20)},
            "The shares add up to 100%; you must keep at least 1%"},
           {{member("3", "Cy", 10)}, {member("3", "Cy", 20)}, "Cy is listed twice"},
       }) {
    EXPECT_EQ(portal::ShareProblem(r.sharers, r.curators), r.want);
  }
}

TEST(Sharing, RememberCollaborators) {
  pagetest::page p;
  auto file = *library::ConfigFile("settings.json");
  // Nothing to remember writes nothing.
  p.a.rememberCollaborators({});
  // This has to come before the calls below that write settings.json, or the file would exist for
  // another reason.
  EXPECT_FALSE(std::filesystem::exists(file));

  std::vector<portal::Collaborator> twelve;
  // Distinct ids from E1 to E12, so that it shows which entries fall off the end.
  for (int i = 1; i <= 12; ++i) twelve.push_back(member("E" + std::to_string(i), "Earlier " + std::to_string(i), 10));
  p.a.settings.Collaborators = twelve;
  // Two new members: first, then the first ten earlier ones.
  p.a.rememberCollaborators({member("N1", "New one", 15), member("N2", "New two", 25)});
  auto got = ids(p.a.settings.Collaborators);
  // Two new and twelve earlier members make fourteen. The list is filled up to twelve, so E11 and
  // E12 drop out and E10 is last.
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got[0], "N1");
  EXPECT_EQ(got[1], "N2");
  EXPECT_EQ(got[2], "E1");
  EXPECT_EQ(got[11], "E10");
  // Written to settings.json in the stored form.
  auto stored = fernquill::readSettings(file);
  // Compares what was read back from the file with the list in memory, order included.
  EXPECT_EQ(ids(stored.Collaborators), got);
  EXPECT_EQ(stored.Collaborators[1].Share, 25);

  // A remembered member moves to the front with the share just saved.
  p.a.rememberCollaborators({member("E5", "Earlier 5", 30)});
  got = ids(p.a.settings.Collaborators);
  // E5 leaves its old place when it moves to the front, so the length stays at twelve and nobody
  // is pushed out.
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got[0], "E5");
  EXPECT_EQ(p.a.settings.Collaborators[0].Share, 30);
  // Adding E5 in front without taking out the earlier entry would give two here.
  EXPECT_EQ(std::count(got.begin(), got.end(), "E5"), 1);
  EXPECT_EQ(got[1], "N1");

  // Thirteen given are kept whole, without an earlier entry.
  std::vector<portal::Collaborator> thirteen;
  // One more than the usual twelve. The limit governs how many earlier members are added behind
  // the given ones; it does not cut the given list itself.
  for (int i = 1; i <= 13; ++i) thirteen.push_back(member("T" + std::to_string(i), "Team " + std::to_string(i), 5));
  p.a.rememberCollaborators(thirteen);
  EXPECT_EQ(ids(p.a.settings.Collaborators), ids(thirteen));
}

TEST(Sharing, AssignmentProblem) {
  // The zero share shows that the check uses the share of the assignment and not the one in the
  // member's record. With the record's share the sum row would come to 90 and pass.
  auto cy = member("3", "Cy", 0);
  struct row {
    std::string name;
    std::vector<portal::Footage> clips;
    double share;
    std::string want;
  };
  // Each row gives the clips, the share as the slider holds it and the expected message. A sharer
  // is matched by id, since Cy is found as "Cy B.", and the message uses the name in the clip's
  // list. One failing clip is enough to block the assignment, though clip 1 in that row is fine.
  // The share is rounded before it is added: 80 + 19.5 becomes 100 and is refused, 80 + 19.4
  // becomes 99 and passes.
  for (const auto& r : std::vector<row>{
           {"fits", {clip("1", {member("1", "Ann", 50)})}, 20, ""},
           {"already a sharer",
            {clip("1"), clip("2", {member("3", "Cy B.", 10)})},
            20,
            "Cy B. is already a sharer of clip-2.mp4; remove that share first, or they are paid twice"},
           {"sum",
            {clip("1", {member("1", "Ann", 50), member("2", "Bo", 40)})},
            20,
            "clip-1.mp4: the shares add up to 110%; you must keep at least 1%"},
           {"19.5 is 20", {clip("1", {member("1", "Ann", 80)})}, 19.5,
            "clip-1.mp4: the shares add up to 100%; you must keep at least 1%"},
           {"19.4 is 19", {clip("1", {member("1", "Ann", 80)})}, 19.4, ""},
       }) {
    fernquill::curatorAssign a;
    a.curator = cy;
    a.share = r.share;
    a.clips = r.clips;
    EXPECT_EQ(a.problem(), r.want) << r.name;
  }
}

TEST(Sharing, CuratorTargets) {
  pagetest::page p;
  auto project = clip("P");
  project.ProjectID = "77";
  // The calls below pick clips by position: A is 0, B is 1, C is 2, the project clip is 3 and D is
  // 4.
  p.a.ws.items = {clip("A"), clip("B", {}, {member("9", "Cur", 20)}), clip("C"), project, clip("D")};
  // An unchecked clip alone.
  EXPECT_EQ(p.a.curatorTargets(p.a.ws.items[0]).size(), 1u);
  // A checked clip: every checked clip without curator or project, in list order.
  p.a.batch.wsChecked = {"D", "A", "B", "P"};
  // The ticks are given as D, A, B, P and the result is A, D, so the order comes from the
  // Workspace list. B drops out for its curator, P for its project, and C was not ticked.
  auto targets = p.a.curatorTargets(p.a.ws.items[4]);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].ID, "A");
  EXPECT_EQ(targets[1].ID, "D");
  // Nothing left to assign: no picker opens.
  p.a.batch.wsChecked = {"B", "P"};
  EXPECT_TRUE(p.a.curatorTargets(p.a.ws.items[1]).empty());
  // Asked for B, which is ticked but already has a curator, so the target list is empty.
  p.a.pickCurator(p.a.ws.items[1]);
  EXPECT_FALSE(p.a.collab.picker);
  // Copy targets leave out the clip itself and project clips, but keep curated clips.
  p.a.batch.wsChecked = {"A", "B", "P", "C"};
  // A is the source here. B stays in although it has a curator, because copying replaces sharers
  // only; curatorTargets would leave it out.
  auto copies = p.a.shareTargets(p.a.ws.items[0]);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].ID, "B");
  EXPECT_EQ(copies[1].ID, "C");
}

TEST(Sharing, ShareWithBatch) {
  pagetest::page p;
  // Every reference returned by draft is used up before the next draft is added. Later checks look
  // the drafts up by id again.
  auto& source = p.draft("d1", "Source");
  source.Details.BatchName = "Harbour";
  source.Sharers = {member("1", "Ann", 10)};
  p.draft("d2", "Same batch").Details.BatchName = "Harbour";
  auto& linked = p.draft("d3", "Linked");
  linked.Details.BatchName = "Harbour";
  linked.RemoteID = "F3";
  linked.Sharers = {member("2", "Bo", 5)};
  p.draft("d4", "Other case").Details.BatchName = "harbour";
  p.draft("d5", "No batch");
  // Counts the drafts that would take the sharers, not the whole batch. Of d2, d3 and d4 only d2
  // qualifies: d3 has a RemoteID and the batch name of d4 differs in case. The source itself is
  // not counted either.
  EXPECT_EQ(p.a.batchSize(*p.a.library.ByID("d1")), 1);
  EXPECT_EQ(p.a.shareWithBatch(*p.a.library.ByID("d1")), 1);
  EXPECT_EQ(ids(p.a.library.ByID("d2")->Sharers), (std::vector<std::string>{"1"}));
  EXPECT_EQ(ids(p.a.library.ByID("d3")->Sharers), (std::vector<std::string>{"2"})) << "linked drafts stay";
  EXPECT_TRUE(p.a.library.ByID("d4")->Sharers.empty());
  EXPECT_TRUE(p.a.library.ByID("d5")->Sharers.empty());
  // Without a batch name nothing changes.
  EXPECT_EQ(p.a.shareWithBatch(*p.a.library.ByID("d5")), 0);
  p.a.draftWrites.Wait();
  // Drafts are written in the background, so the file is read only after the wait. This shows that
  // the copied sharers reached the disk and not just the library in memory.
  auto saved = library::Load(p.draftsFile());
  ASSERT_FALSE(saved.error);
  ASSERT_TRUE(saved.library.ByID("d2"));
  EXPECT_EQ(ids(saved.library.ByID("d2")->Sharers), (std::vector<std::string>{"1"}));
}

TEST(Sharing, DraftCardSavesAndSharesWithTheBatch) {
  pagetest::page p;
  p.w->Resize(1400, 3200);
  auto& d = p.draft("d1", "Harbour at dawn");
  d.Details.BatchName = "Harbour";
  d.Sharers = {member("1", "Ann", 10)};
  p.draft("d2", "Harbour at noon").Details.BatchName = "Harbour";
  // Drafts are selected by position, unlike Workspace clips, which are selected by id. Position 0
  // is d1, the draft with Ann.
  p.a.selected = 0;
  p.frames(3);
  ASSERT_TRUE(p.shows("Revenue sharing"));
  EXPECT_TRUE(p.shows("Set on RuvirIve right after the upload. A curator is assigned in the Workspace."));
  // A drag changes the share and writes drafts.json in the background.
  auto r = p.find("Ann's share");
  ASSERT_TRUE(r);
  // The drag ends 300 pixels beyond the right edge, so the slider stops at its top value whatever
  // its width. That value is 99, which leaves the owner 1%.
  ui::drive::Drag(*p.w, r->Center(), ImVec2(r->x + r->w + 300, r->Center().y));
  p.frames(2);
  EXPECT_EQ(p.a.library.ByID("d1")->Sharers[0].Share, 99);
  // Without this wait the file could still hold the share from before the drag.
  p.a.draftWrites.Wait();
  auto saved = library::Load(p.draftsFile());
  ASSERT_TRUE(saved.library.ByID("d1"));
  EXPECT_EQ(saved.library.ByID("d1")->Sharers[0].Share, 99);
  // The same sharers for the rest of the batch.
  ASSERT_TRUE(p.click("Use for the other draft in \u201cHarbour\u201d"));
  p.frames(2);
  EXPECT_EQ(p.lastToast(), "Sharers copied to 1 draft.");
  // The copy takes the share as it stands after the drag, 99, and not the 10 the draft started
  // with.
  ASSERT_EQ(p.a.library.ByID("d2")->Sharers.size(), 1u);
  EXPECT_EQ(p.a.library.ByID("d2")->Sharers[0].Share, 99);
  // Removing the last sharer leaves the draft unshared.
  ASSERT_TRUE(p.click("Remove Ann"));
  p.frames(2);
  EXPECT_TRUE(p.a.library.ByID("d1")->Sharers.empty());
}

// ---------------------------------------------------------------------------
// Against the stand-in

struct sharingPage : pagetest::standinPage {
  // Tall enough for the whole inspector, the sharing card at its foot.
  sharingPage() { w->Resize(1400, 3200); }
  // Waits for the first listing and makes sure there is something to work with. A failed ASSERT
  // returns from this helper only, so the calling test carries on and fails further down.
  void load() {
    a.openWorkspace();
    ASSERT_TRUE(pump([&] { return a.ws.loaded && !a.ws.loading; }));
    ASSERT_GE(a.ws.items.size(), 3u);
  }
  // The generation is noted before the load starts. Waiting for loading to end would not be
  // enough, as the flag may still be false from the previous load and the old list would be taken
  // for the new one.
  void reload() {
    auto gen = a.ws.gen;
    a.loadWorkspace();
    ASSERT_TRUE(pump([&] { return a.ws.gen != gen && !a.ws.loading; }));
  }
  // Points into the current list, so the result must not be kept across a reload; the tests ask
  // again each time. It is null when the clip is not listed, and most callers dereference it at
  // once.
  const portal::Footage* listed(const std::string& id) {
    for (const auto& f : a.ws.items) {
      if (f.ID == id) return &f;
    }
    return nullptr;
  }
  // sharable are the listed clips outside projects and without curators.
  std::vector<portal::Footage> sharable() {
    // Returns copies, which stay usable after a reload but keep the sharers and curators they had
    // when taken. A clip that already has sharers is included.
    std::vector<portal::Footage> out;
    for (const auto& f : a.ws.items) {
      if (f.ProjectID.empty() && f.Curators.empty()) out.push_back(f);
    }
    return out;
  }
  std::vector<std::string> storedSharers(const std::string& id) {
    return portal->Server().WithState([&](standin::State& st) {
      std::vector<std::string> out;
      for (const auto& f : st.footage) {
        if (f.value("footageId", "") != id) continue;
        if (const auto* s = base::Find(f, "sharers"); s && s->is_array()) {
          for (const auto& m : *s) out.push_back(m.value("fullName", ""));
        }
      }
      return out;
    });
  }
  // Looks through all toasts for the exact text, so it also matches one from an earlier step.
  bool toasted(std::string_view text) {
    for (const auto& t : toasts()) {
      if (t == text) return true;
    }
    return false;
  }
  // Returns the first match by name. ASSERT cannot be used in a function that returns a value, so
  // a missing member is recorded as a failure and the test goes on with an empty record.
  portal::Collaborator findMember(const std::string& name) {
    auto page = session->Members(base::Context::Background(), "sharer", name, "fullName", 0, 10);
    EXPECT_TRUE(page && !page->Items.empty()) << name;
    return page && !page->Items.empty() ? page->Items.front() : portal::Collaborator{};
  }
};

TEST(SharingPage, SliderMovedAwayAndBackLeavesNoEdit) {
  sharingPage t;
  t.load();
  auto target = t.sharable().front();
  // 1 is the lowest share the slider gives, so a drag past its left end lands exactly on the saved
  // value.
  auto lena = t.findMember("Lena Berg").WithShare(1);
  // Saved through the session and not through the page, so the page holds no edit of its own. The
  // reload then brings the sharer into the list.
  ASSERT_TRUE(t.session->SetSharers(base::Context::Background(), {lena}, target));
  t.reload();
  t.a.ws.selected = target.ID;
  t.frames(3);
  ASSERT_TRUE(t.shows("Revenue sharing"));
  std::string slider = lena.Name + "'s share";
  auto r = t.find(slider);
  ASSERT_TRUE(r) << "the sharer's row";
  // Away to the top end: a pending edit, and submitting waits for it.
  ui::drive::Drag(*t.w, r->Center(), ImVec2(r->x + r->w + 300, r->Center().y));
  t.frames(2);
  EXPECT_TRUE(t.a.sharingDirty(*t.listed(target.ID)));
  // While an edit is pending, sharersOf gives the edited shares, here 99, although the saved share
  // is still 1.
  EXPECT_EQ(t.a.sharersOf(*t.listed(target.ID)).front().Share, 99);
  EXPECT_TRUE(t.shows("Save sharing"));
  // And back to the saved 1 %.
  r = t.find(slider);
  // The slider is looked up again because the card has been redrawn with the save button since the
  // first drag.
  ASSERT_TRUE(r);
  ui::drive::Drag(*t.w, r->Center(), ImVec2(r->x - 300, r->Center().y));
  t.frames(2);
  EXPECT_FALSE(t.a.sharingDirty(*t.listed(target.ID)));
  EXPECT_FALSE(t.a.collab.edits.contains(target.ID)) << "the card drops an edit equal to the saved list";
  EXPECT_FALSE(t.shows("Save sharing"));
}

TEST(SharingPage, SavesRemovesAndRemembers) {
  sharingPage t;
  t.load();
  auto target = t.sharable().front();
  t.a.ws.selected = target.ID;
  auto ama = t.findMember("Ama Owusu"), lena = t.findMember("Lena Berg");
  t.a.setShareEdit(target, {ama.WithShare(60), lena.WithShare(40)});
  t.frames(3);
  // 60 + 40 leaves the owner nothing: no save.
  EXPECT_TRUE(t.shows("The shares add up to 100%; you must keep at least 1%"));
  // Calls the save directly, to show that it refuses by itself and does not rely on the card. The
  // edit must stay in place, since the next line reads it.
  t.a.saveSharers(*t.listed(target.ID));
  EXPECT_FALSE(t.a.collab.edits[target.ID]->saving);
  // 60 + 15 = 75 leaves the owner 25%, so this edit may be saved.
  t.a.setShareEdit(target, {ama.WithShare(60), lena.WithShare(15)});
  t.frames(2);
  ASSERT_TRUE(t.click("Save sharing"));
  ASSERT_TRUE(t.pump([&] { return t.toasted("Sharing saved to RuvirIve."); }));
  EXPECT_EQ(t.storedSharers(target.ID), (std::vector<std::string>{"Ama Owusu", "Lena Berg"}));
  EXPECT_FALSE(t.a.sharingDirty(*t.listed(target.ID)));
  // Only a successful save remembers the sharers, in the order of the list.
  EXPECT_EQ(ids(t.a.settings.Collaborators), (std::vector<std::string>{ama.ID, lena.ID}));
  // The save reloads the Workspace. Removing sharers before the new list is in would start from an
  // outdated one.
  ASSERT_TRUE(t.pump([&] { return !t.a.ws.loading; }));
  t.frames(2);
  // Removing both and saving sends an empty list.
  ASSERT_TRUE(t.click("Remove " + ama.Name));
  // The card has to be drawn without the first row before the next remove button is looked up.
  t.frames(2);
  ASSERT_TRUE(t.click("Remove " + lena.Name));
  t.frames(2);
  EXPECT_TRUE(t.a.sharingDirty(*t.listed(target.ID)));
  ASSERT_TRUE(t.click("Save sharing"));
  // The second save gives the same toast text as the first, so looking for the text would succeed
  // at once. The number of toasts tells them apart.
  ASSERT_TRUE(t.pump([&] { return t.toasts().size() >= 2 && !t.a.ws.loading; }));
  EXPECT_TRUE(t.storedSharers(target.ID).empty());
  t.frames(3);
  // Nobody shares any more: the section folds; opened, it says so.
  ASSERT_TRUE(t.click("Revenue sharing"));
  t.frames(2);
  EXPECT_TRUE(t.shows(
      "Not shared. Add the members who helped make this clip (a model, a second shooter, an editor) to pay them a "
      "percentage of every sale."));
}

TEST(SharingPage, CopyStopsAtTheFirstRefusal) {
  sharingPage t;
  t.load();
  auto clips = t.sharable();
  // One source and three targets: the first is copied to, the second is refused and the third
  // shows that copying has stopped.
  ASSERT_GE(clips.size(), 4u);
  auto source = clips[0];
  auto cur = t.findMember("Rina Takahashi");
  auto lena = t.findMember("Lena Berg");
  // The second target's curator is one of the copied sharers: refused.
  ASSERT_TRUE(t.session->AssignCurator(base::Context::Background(), {clips[2].ID}, cur.WithShare(20)));
  ASSERT_TRUE(t.session->SetSharers(base::Context::Background(), {lena.WithShare(10), cur.WithShare(5)}, source));
  t.reload();
  t.a.ws.selected = source.ID;
  // The source is ticked as well, yet the button and the dialog speak of 3 clips, because the
  // source is not a target of its own copy.
  t.a.batch.wsChecked = {source.ID, clips[1].ID, clips[2].ID, clips[3].ID};
  t.frames(3);
  ASSERT_TRUE(t.click("Copy these sharers to the 3 checked clips\u2026"));
  t.settle();
  EXPECT_TRUE(t.shows("Copy sharers to 3 clips?"));
  EXPECT_TRUE(t.shows("They will be shared with Lena Berg 10%, Rina Takahashi 5%, replacing the sharers they have "
                      "now. Curators stay as they are."));
  // Sharers were already set during the preparation above. Clearing the log leaves only the
  // requests made by the copy to be counted.
  t.portal->Server().ClearRequests();
  ASSERT_TRUE(t.click("Copy"));
  ASSERT_TRUE(t.pump([&] { return !t.a.collab.copying && !t.toasts().empty(); }));
  std::string want = "Copied to 1 of 3 clips. " + clips[2].FileName + ": Rina Takahashi is listed twice";
  EXPECT_EQ(t.lastToast(), want);
  EXPECT_EQ(t.storedSharers(clips[1].ID), (std::vector<std::string>{"Lena Berg", "Rina Takahashi"}));
  EXPECT_TRUE(t.storedSharers(clips[3].ID).empty()) << "the third target is never tried";
  size_t calls = 0;
  for (const auto& r : t.portal->Server().Requests()) calls += r.endpoint == "changeSharer";
  // The one request is for the first target. The second is refused by the check on the two lists
  // before a request is sent, as Rina would be both its curator and a sharer.
  EXPECT_EQ(calls, 1u);
}

TEST(SharingPage, PickerPagesAndKeepsOnlyTheLatestSearch) {
  sharingPage t;
  t.load();
  auto target = t.sharable().front();
  t.a.ws.selected = target.ID;
  t.frames(3);
  // Not shared yet: the section starts folded.
  ASSERT_TRUE(t.click("Revenue sharing"));
  t.frames(2);
  ASSERT_TRUE(t.click("Add sharer\u2026"));
  ASSERT_TRUE(t.a.collab.picker);
  auto p = t.a.collab.picker;
  ASSERT_TRUE(t.pump([&] { return p->loaded && !p->loading; }));
  t.settle();
  // A page of 10, less a record the portal lists without an id.
  EXPECT_GE(p->items.size(), 9u);
  EXPECT_LE(p->items.size(), 10u);
  EXPECT_GT(p->total, 40);
  EXPECT_TRUE(t.shows(fmt::format("Showing {} of {}. Search to narrow them down.", p->items.size(), p->total)));

  // Two quick searches; the first one's reply comes late and is dropped.
  t.portal->Server().SetFault("members", [] {
    // The delay applies to one request only, so the search for Lena is held up for 1.5 seconds and
    // the search for Kofi is answered at once.
    auto f = Fault::Slow(1500ms);
    f.times = 1;
    return f;
  }());
  p->search = "Lena";
  t.a.searchMembers();
  p->search = "Kofi";
  t.a.searchMembers();
  // Loading ends with the reply to the latest search, while the earlier one may still be on its
  // way.
  ASSERT_TRUE(t.pump([&] { return !p->loading; }));
  // The first reply too has come back by now, and was dropped.
  base::WaitForTasks(30s);
  // These steps give the page the chance to take in the late reply. Without them the check below
  // could pass simply because that reply had not been handled yet.
  for (int i = 0; i < 5; ++i) t.application.Step();
  t.frames(3);
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(p->items.empty());
  for (const auto& m : p->items) EXPECT_NE(m.Name.find("Kofi"), std::string::npos) << m.Name;

  // Picking adds the member at the default share when the portal gives none usable.
  auto kofi = p->items.front();
  ASSERT_TRUE(t.click("Add " + kofi.Name));
  t.frames(2);
  EXPECT_FALSE(t.a.collab.picker);
  auto list = t.a.sharersOf(*t.listed(target.ID));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ID, kofi.ID);
  // The exact share depends on the member's own record, so only the lower limit is checked.
  EXPECT_GE(list[0].Share, 1);
}

TEST(SharingPage, RememberedMembersOfferTheirShare) {
  sharingPage t;
  t.load();
  auto target = t.sharable().front();
  t.a.ws.selected = target.ID;
  auto ama = t.findMember("Ama Owusu"), lena = t.findMember("Lena Berg");
  // Five are remembered, with Lena second and Teresa last. Lena is skipped before the four offers
  // are counted, so Teresa still gets the fourth place. Counting first would leave her out.
  t.a.settings.Collaborators = {ama.WithShare(0), lena.WithShare(25), t.findMember("Oliver Grant").WithShare(30),
                                t.findMember("Kofi Mensah").WithShare(12), t.findMember("Teresa Lindholm").WithShare(8)};
  // Lena is already a sharer of the clip.
  t.a.setShareEdit(target, {lena.WithShare(25)});
  t.frames(3);
  // The pending edit gives the clip a sharer, so the section is already open and its heading needs
  // no click.
  ASSERT_TRUE(t.click("Add sharer\u2026"));
  auto p = t.a.collab.picker;
  ASSERT_TRUE(t.pump([&] { return p->loaded; }));
  t.settle();
  EXPECT_TRUE(t.shows("Shared with before"));
  // A stored share outside 1–99 is offered at the default.
  EXPECT_TRUE(t.shows("Add at 15% Ama Owusu"));
  EXPECT_FALSE(t.shows("Add at 25% Lena Berg")) << "already a sharer";
  EXPECT_TRUE(t.shows("Add at 30% Oliver Grant"));
  EXPECT_TRUE(t.shows("Add at 8% Teresa Lindholm")) << "four are offered";
  ASSERT_TRUE(t.click("Add at 15% Ama Owusu"));
  t.frames(2);
  auto list = t.a.sharersOf(*t.listed(target.ID));
  // Ama is added behind Lena, whose entry stays. Her stored 0 is out of range, so she joins at 15.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].ID, ama.ID);
  EXPECT_EQ(list[1].Share, 15);
}

TEST(SharingPage, AssignmentStandsWhenTheDefaultShareIsRefused) {
  sharingPage t;
  t.load();
  auto clips = t.sharable();
  ASSERT_GE(clips.size(), 2u);
  t.a.ws.selected = clips[0].ID;
  // Both clips are ticked, so the assignment started from the selected one covers the two of them.
  t.a.batch.wsChecked = {clips[0].ID, clips[1].ID};
  t.frames(3);
  ASSERT_TRUE(t.click("Revenue sharing"));
  t.frames(2);
  ASSERT_TRUE(t.click("Assign curator\u2026"));
  auto p = t.a.collab.picker;
  ASSERT_TRUE(p);
  EXPECT_EQ(p->role, "curator");
  p->search = "Quentin";
  t.a.searchMembers();
  ASSERT_TRUE(t.pump([&] { return p->loaded && !p->loading && !p->items.empty(); }));
  t.settle();
  auto quentin = p->items.front();
  ASSERT_TRUE(t.click("Choose " + quentin.Name));
  t.frames(2);
  auto a = t.a.collab.assign;
  ASSERT_TRUE(a);
  EXPECT_EQ(a->clips.size(), 2u);
  EXPECT_EQ(fernquill::roundShare(a->share), 25) << "the curator's saved default";
  // A half on purpose: the dialog must show the same rounded 20% that is later stored for both
  // clips.
  a->share = 19.5;
  t.settle();
  EXPECT_TRUE(t.shows("20%"));
  EXPECT_TRUE(t.shows("Make " + quentin.Name + " the curator?"));
  ASSERT_TRUE(t.click("I have agreed the share and the deadline with " + quentin.Name));
  // This tick adds a second request that saves the share as the member's default, and that is the
  // request made to fail below.
  ASSERT_TRUE(t.click("Remember this share for " + quentin.Name));
  t.frames(2);
  // Only the request for the default share fails. The assignment has its own request and goes
  // through, so the message must report both outcomes.
  t.portal->Server().SetFault("curatorShare", Fault::Status(500, "{}"));
  ASSERT_TRUE(t.click("Assign"));
  ASSERT_TRUE(t.pump([&] { return !t.toasts().empty() && !t.a.collab.assign; }));
  std::string want = quentin.Name + " is now the curator of 2 clips and gets an email. Review their metadata here, "
                                    "then submit. The share wasn't saved as their default: ";
  // Only the beginning is compared, since the reason for the failure follows it.
  EXPECT_TRUE(t.lastToast().starts_with(want)) << t.lastToast();
  // The ticks are cleared although the second request failed, because the assignment itself
  // stands.
  EXPECT_TRUE(t.a.batch.wsChecked.empty());
  ASSERT_TRUE(t.pump([&] { return !t.a.ws.loading; }));
  // The copies in clips date from before the assignment, so only their ids are used and the
  // current records are looked up again.
  for (const auto& f : {clips[0], clips[1]}) {
    const auto* now = t.listed(f.ID);
    ASSERT_NE(now, nullptr);
    ASSERT_EQ(now->Curators.size(), 1u);
    EXPECT_EQ(now->Curators[0].ID, quentin.ID);
    EXPECT_EQ(now->Curators[0].Share, 20);
  }
}

}  // namespace
