// The Curation page against the stand-in, headless and on a fake clock:
// what makes a curation edit unsaved, the status badges, the collaboration
// card's wording, and the page driven as a curator would: save with a note,
// a failed save, a refusal through its dialog and a denied reload.
#include <gtest/gtest.h>

#include "app/page_fixture.hpp"
#include "app/standin_page.hpp"
#include "portal/errors.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"

namespace {

using namespace std::chrono_literals;
using standin::Fault;
using testing_support::PortalStandin;

TEST(Curation, StatusBadgeText) {
  struct row {
    std::string status, want;
  };
  // Case and surrounding blanks are ignored. Whatever is neither completed nor partially completed
  // falls back to "To do", including an empty status and "refused".
  for (const auto& r : std::vector<row>{{"completed", "Done"},
                                         {"  Completed ", "Done"},
                                         {"partial completed", "Partly done"},
                                         {"PARTIAL COMPLETED", "Partly done"},
                                         {"incomplete", "To do"},
                                         {"", "To do"},
                                         {"refused", "To do"}}) {
    EXPECT_EQ(fernquill::curationStatusText(r.status), r.want) << r.status;
  }
}

TEST(Curation, DirtyComparesWithTheListedClip) {
  portal::Footage f;
  f.ID = "1";
  f.Title = "Harbour at dawn";
  f.Description = "Boats leave the harbour.";
  f.Keywords = {"sea", "boat", "dawn"};
  f.NoteToOwner = "Checked.";
  // Builds the edit as an untouched form holds it, with the working fields and the base both taken
  // from the clip. Every row starts from a new one, so the changes do not add up.
  auto fresh = [&] {
    fernquill::wsEdit e;
    auto m = f.Edit();
    e.title = m.Title;
    e.description = m.Description;
    e.keywords = m.Keywords;
    e.details = static_cast<const portal::Details&>(m);
    e.base = m;
    e.note = e.baseNote = f.NoteToOwner;
    return e;
  };
  struct row {
    std::string name;
    std::function<void(fernquill::wsEdit&)> change;
    bool dirty;
  };
  // The comparison works on tidied values: the note is trimmed, keywords lose blanks and trailing
  // periods, and a repeat in another case is dropped, so sea, boat, dawn, SEA is still sea, boat,
  // dawn. Changing the case of the keyword itself is a real change.
  for (const auto& r : std::vector<row>{
           {"untouched", [](auto&) {}, false},
           {"note only", [](auto& e) { e.note = "Please check the category."; }, true},
           {"note with blanks around", [](auto& e) { e.note = "  Checked.  "; }, false},
           {"repeat in another case", [](auto& e) { e.keywords = {"sea", "boat", "dawn", "SEA"}; }, false},
           {"trailing periods and blanks", [](auto& e) { e.keywords = {" sea.", "boat ", "dawn.."}; }, false},
           {"keyword in another case", [](auto& e) { e.keywords = {"Sea", "boat", "dawn"}; }, true},
           {"title", [](auto& e) { e.title = "Harbour at dusk"; }, true},
       }) {
    auto e = fresh();
    r.change(e);
    EXPECT_EQ(fernquill::curationEditDirty(e, f), r.dirty) << r.name;
  }
}

TEST(Curation, Wording) {
  EXPECT_EQ(fernquill::invitationText(1), "1 invitation waiting for your answer on RuvirIve.");
  EXPECT_EQ(fernquill::invitationText(2), "2 invitations waiting for your answer on RuvirIve.");
  // Month and day are padded to two digits, so that 3 and 5 become 03 and 05.
  EXPECT_EQ(fernquill::curationExportName(base::Time::Date(2026, 3, 5)), "RuvirIve curation 2026-03-05.xlsx");
  // The field's name gets a capital and the message loses its own, so that the two read as one
  // sentence.
  EXPECT_EQ(fernquill::problemSummary({{"title", "Add a title."}}), "Title: add a title.");
}

struct curationPage : pagetest::standinPage {
  // The record is returned as a copy, so it can be read after WithState has ended. An unknown id
  // gives a null value.
  base::ojson stored(const std::string& id) {
    return portal->Server().WithState([&](standin::State& st) {
      for (const auto& f : st.footage) {
        if (f.value("footageId", "") == id) return f;
      }
      return base::ojson();
    });
  }
  void load() {
    a.openCuration();
    // Not loading is also true before the first load has begun, so gen has to have moved as well.
    // A failed assertion leaves this helper but not the test that called it.
    ASSERT_TRUE(pump([&] { return a.cur.gen > 0 && !a.cur.loading; }));
    frames(3);
  }
  // The pointer leads into the page's list, which a reload may replace, so the tests look the clip
  // up again by id and do not keep it. Null means that the clip is not listed.
  portal::Footage* listed(const std::string& id) {
    for (auto& f : a.cur.items) {
      if (f.ID == id) return &f;
    }
    return nullptr;
  }
};

TEST(CurationPage, SavesWithANoteAndKeepsTheBatch) {
  curationPage t;
  t.load();
  EXPECT_EQ(t.a.page, "Curation");
  ASSERT_EQ(t.a.cur.items.size(), 8u);
  EXPECT_EQ(t.a.curationSubtitle(), "8 clips");
  // Clips of two owners in all three statuses.
  std::set<std::string> owners, statuses;
  for (const auto& f : t.a.cur.items) {
    owners.insert(f.Owner);
    statuses.insert(f.CurationStatus);
  }
  EXPECT_EQ(owners.size(), 2u);
  EXPECT_EQ(statuses, (std::set<std::string>{"incomplete", "partial completed", "completed"}));

  // A complete clip: only the note changes.
  const portal::Footage* pick = nullptr;
  // Ends with the last clip whose metadata has no problems. A complete clip is needed because the
  // save is later expected to be stored as "completed".
  for (const auto& f : t.a.cur.items) {
    if (t.a.curEditFor(f).metadata().Problems().empty()) pick = &f;
  }
  ASSERT_NE(pick, nullptr);
  // Copied out because pick points into a list that the save will reload.
  std::string id = pick->ID, batchName = pick->BatchName;
  t.a.cur.selected = id;
  t.frames(2);
  EXPECT_TRUE(t.shows("Note to the owner"));
  ASSERT_FALSE(t.a.curationDirty(*t.listed(id)));

  // A failed save keeps the form and the note.
  t.a.curEditFor(*t.listed(id)).note = "Added the category.";
  t.a.curEditFor(*t.listed(id)).details.BatchName = "Another batch";
  t.frames(2);
  EXPECT_TRUE(t.a.curationDirty(*t.listed(id)));
  t.portal->Server().SetFault("curationSave", Fault::Status(500, "{}"));
  ASSERT_TRUE(t.click("Save to RuvirIve"));
  ASSERT_TRUE(t.pump([&] { return !t.toasts().empty(); }));
  EXPECT_TRUE(t.lastToast().starts_with("Couldn't save: ")) << t.lastToast();
  EXPECT_EQ(t.a.curEditFor(*t.listed(id)).note, "Added the category.");
  EXPECT_TRUE(t.a.curationDirty(*t.listed(id)));
  // The flag has to fall after a failure too, since the same button is used again below.
  EXPECT_FALSE(t.a.curEditFor(*t.listed(id)).saving);

  // A good save shows the values at once and keeps the owner's batch.
  t.portal->Server().ClearFaults();
  t.frames(2);
  ASSERT_TRUE(t.click("Save to RuvirIve"));
  ASSERT_TRUE(t.pump([&] { return t.lastToast().starts_with("Saved to RuvirIve. "); }));
  EXPECT_TRUE(t.lastToast().ends_with(" reviews and submits the clip.")) << t.lastToast();
  ASSERT_NE(t.listed(id), nullptr);
  EXPECT_EQ(t.listed(id)->NoteToOwner, "Added the category.");
  EXPECT_EQ(t.listed(id)->BatchName, batchName);
  ASSERT_TRUE(t.pump([&] { return !t.a.cur.loading; }));
  auto saved = t.stored(id);
  EXPECT_EQ(saved["noteToOwner"], "Added the category.");
  EXPECT_EQ(saved["curationStatus"], "completed");
  EXPECT_EQ(saved["batchName"].is_string() ? saved["batchName"].get<std::string>() : "", batchName);
}

TEST(CurationPage, RefusesThroughTheDialogAndADeniedReloadKeepsTheTable) {
  curationPage t;
  t.load();
  ASSERT_FALSE(t.a.cur.items.empty());
  // A copy, because the clip leaves the list once it is refused.
  std::string id = t.a.cur.items.front().ID;
  t.a.cur.selected = id;
  t.frames(2);
  ASSERT_TRUE(t.click("Refuse clip\u2026"));
  t.settle();
  EXPECT_TRUE(t.a.curation.refuseOpen);
  // Blanks only: nothing is sent.
  t.a.curation.refuseNote = "   ";
  t.frames(2);
  // The result of this click is not checked: what matters is that no refusal is under way
  // afterwards.
  t.click("Refuse clip");
  t.frames(1);
  EXPECT_FALSE(t.a.curation.refusing);
  t.a.curation.refuseNote = "Out of focus from 0:04.";
  t.frames(2);
  ASSERT_TRUE(t.click("Refuse clip"));
  // Waits for the reload as well as the toast, so that the list checked below is the new one.
  ASSERT_TRUE(t.pump([&] { return t.lastToast().starts_with("Refused \u201c") && !t.a.cur.loading; }));
  EXPECT_FALSE(t.a.curation.refuseOpen);
  // The note is emptied after success, so the next refusal does not start with this text.
  EXPECT_TRUE(t.a.curation.refuseNote.empty());
  auto back = t.stored(id);
  EXPECT_EQ(back["curationStatus"], "refused");
  EXPECT_EQ(back["noteToOwner"], "Out of focus from 0:04.");
  EXPECT_EQ(t.listed(id), nullptr) << "a refused clip is back with its owner";

  // A denied reload keeps the table and shows the error line.
  size_t listed = t.a.cur.items.size();
  t.portal->Server().SetFault("curation", Fault::Status(403, "{}"));
  t.a.loadCuration();
  ASSERT_TRUE(t.pump([&] { return !t.a.cur.loading; }));
  t.frames(2);
  // The denial is recorded, but the closed panel stays away because there are still clips to show.
  // A denial on the very first load is the other case, tested at the end.
  EXPECT_TRUE(t.a.cur.denied);
  EXPECT_EQ(t.a.cur.items.size(), listed);
  EXPECT_FALSE(t.shows("Curation isn't open to this account"));
  EXPECT_TRUE(t.shows(fernquill::footageTitle(t.a.cur.items.front()))) << "the table stays";
}

// The inspector's status row carries the days-left badge of a clip near
// the end of its 30 days, and none earlier.
TEST(CurationPage, TheInspectorShowsTheDaysLeft) {
  curationPage t;
  t.load();
  ASSERT_FALSE(t.a.cur.items.empty());
  // The reference stays good because nothing in this test reloads the list.
  auto& f = t.a.cur.items.front();
  t.a.cur.selected = f.ID;
  // 27 of the 30 days are used up, which leaves 3. With 5 days used, 25 are left, too many for a
  // badge.
  f.UploadedAt = base::Time::Now().Add(-std::chrono::hours(24 * 27));
  t.frames(2);
  EXPECT_TRUE(t.shows("3 days left"));
  f.UploadedAt = base::Time::Now().Add(-std::chrono::hours(24 * 5));
  t.frames(2);
  EXPECT_FALSE(t.shows("25 days left"));
  EXPECT_FALSE(t.shows("3 days left"));
}

// The table's badges are kept from frame to frame but follow every change
// of the edit and of the listed clip.
TEST(CurationPage, RowBadgesFollowTheEditAndTheListedClip) {
  curationPage t;
  t.load();
  const portal::Footage* pick = nullptr;
  for (const auto& f : t.a.cur.items) {
    if (t.a.curEditFor(f).metadata().Problems().empty()) pick = &f;
  }
  ASSERT_NE(pick, nullptr);
  std::string id = pick->ID;
  // The pair holds whether the edit is unsaved and how many problems its metadata has. The clip is
  // looked up on each call, so changes to the listed entry are seen.
  auto state = [&] { return t.a.curationRowState(*t.listed(id)); };
  EXPECT_EQ(state(), std::make_pair(false, 0));
  // A reference to the edit the page keeps, so writing to it acts like typing in the form. It must
  // not be used after the erase below.
  auto& e = t.a.curEditFor(*t.listed(id));
  std::string note = e.note;
  e.note = note + " Please check the category.";
  EXPECT_EQ(state(), std::make_pair(true, 0)) << "the note only";
  e.note = note;
  EXPECT_EQ(state(), std::make_pair(false, 0)) << "typed back";
  e.keywords.push_back(" " + e.keywords.front() + ".");
  EXPECT_EQ(state(), std::make_pair(false, 0)) << "a repeat with a period and blanks";
  std::string description = e.description;
  e.description.clear();
  // Clearing the description counts twice: the edit now differs from the clip, and it has one
  // problem.
  EXPECT_EQ(state(), std::make_pair(true, 1)) << "no description";
  e.description = description;
  e.details.CategoryID = 0;
  EXPECT_EQ(state(), std::make_pair(true, 1)) << "no category";
  // Taking the details back from the listed clip restores the category, along with everything else
  // they hold.
  e.details = t.listed(id)->Details();
  // The listed clip changes under a kept edit.
  EXPECT_EQ(state(), std::make_pair(false, 0));
  // Now the clip changes and the edit stays. A badge refreshed just on changes to the edit would
  // go stale here.
  t.listed(id)->Title += " (new)";
  EXPECT_EQ(state().first, true) << "the listed title changed";
  t.listed(id)->Title = e.title;
  EXPECT_EQ(state().first, false);
  t.listed(id)->Keywords.push_back("pier");
  EXPECT_EQ(state().first, true) << "the listed keywords changed";
  // Revert: a fresh edit of the listed clip.
  t.a.curEdits.erase(id);
  // With the kept edit gone, the next look builds one from the clip as it now stands, "pier"
  // included, so nothing is unsaved.
  EXPECT_EQ(state(), std::make_pair(false, 0));
  t.frames(2);
}

TEST(CurationPage, ClosedPanelForAnAccountWithoutCuration) {
  curationPage t;
  // Set before the first load, so no clips were ever listed and the page shows the closed panel in
  // place of a table. load() still gets through, because a denied load ends like any other.
  t.portal->Server().SetFault("curation", Fault::Status(403, "{}"));
  t.load();
  EXPECT_TRUE(t.a.cur.denied);
  EXPECT_TRUE(t.shows("Curation isn't open to this account"));
  EXPECT_EQ(t.a.curationSubtitle(), "");
}

}  // namespace
