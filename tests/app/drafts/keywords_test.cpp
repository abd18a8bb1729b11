// The keyword chip editor: moves, drop positions, suggestions, the
// vocabulary and its cache, and the field driven like a user.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/page_fixture.hpp"

namespace {

using fernquill::keywordChipKey;
using fernquill::keywordDropAt;
using fernquill::keywordMatches;
using fernquill::moveKeyword;
using strings = std::vector<std::string>;

TEST(MoveKeyword, Table) {
  struct tc {
    int source, insertAt;
    strings want;
  };
  strings abc{"a", "b", "c"};
  for (auto& t : std::vector<tc>{{0, 3, {"b", "c", "a"}},
                                 {2, 0, {"c", "a", "b"}},
                                 {2, 2, abc},   // in place
                                 {2, 3, abc},   // right behind itself
                                 {0, 1, abc},
                                 {1, 0, {"b", "a", "c"}},
                                 {0, 2, {"b", "a", "c"}},
                                 {0, 99, {"b", "c", "a"}},  // beyond the end: to the end
                                 {2, -5, {"c", "a", "b"}},  // before the start: to the front
                                 {3, 0, abc},   // no such keyword
                                 {-1, 0, abc}}) {
    EXPECT_EQ(moveKeyword(abc, t.source, t.insertAt), t.want) << t.source << " → " << t.insertAt;
  }
}

TEST(KeywordChipKeys, RepeatsGetTheirOwnKeys) {
  auto keys = fernquill::keywordChipKeys({"sea", "sky", "sea", "Sea", "sea"});
  EXPECT_EQ(keys, (std::vector<keywordChipKey>{{"sea", 0}, {"sky", 0}, {"sea", 1}, {"Sea", 0}, {"sea", 2}}));
}

// Two lines of chips: three on the first, two on the second; the field at
// (100, 50).
struct dropLayout {
  ui::Rect field{100, 50, 400, 80};
  std::vector<ui::Rect> chips{
      {110, 56, 60, 20}, {176, 56, 80, 20}, {262, 56, 50, 20},  // line 1
      {110, 82, 70, 20}, {186, 82, 40, 20},                      // line 2
  };
  float gap = 6;
};

TEST(KeywordDropAt, Table) {
  dropLayout l;
  struct tc {
    ImVec2 pointer;  // relative to the field
    int index;
    float barX;      // relative to the field
  };
  for (auto& t : std::vector<tc>{
           {{5, 10}, 0, 110 - 3 - 1 - 100},          // left of the first chip
           {{85, 10}, 1, 176 - 3 - 1 - 100},         // right half of chip 0: before chip 1
           {{25, 10}, 0, 110 - 3 - 1 - 100},         // left half of chip 0
           {{390, 10}, 3, 262 + 50 + 3 - 1 - 100},   // after the last chip of line 1
           {{20, 40}, 3, 110 - 3 - 1 - 100},         // line 2, before its first chip
           {{300, 40}, 5, 186 + 40 + 3 - 1 - 100},   // line 2, after its last chip
           {{20, 70}, 3, 110 - 3 - 1 - 100},         // below every chip: the nearest line is line 2
           {{20, -30}, 0, 110 - 3 - 1 - 100},        // above every chip: line 1
       }) {
    auto at = keywordDropAt(l.chips, l.field, t.pointer, l.gap);
    EXPECT_EQ(at.index, t.index) << t.pointer.x << "," << t.pointer.y;
    EXPECT_FLOAT_EQ(at.bar.x, t.barX) << t.pointer.x << "," << t.pointer.y;
    EXPECT_FLOAT_EQ(at.bar.w, 2);
  }
  // The bar stands 2 above the chip and is 4 taller.
  auto at = keywordDropAt(l.chips, l.field, {20, 40}, l.gap);
  EXPECT_FLOAT_EQ(at.bar.y, 82 - 2 - 50);
  EXPECT_FLOAT_EQ(at.bar.h, 24);
}

TEST(KeywordDropAt, BeforeAnyLayoutTheDropGoesToTheEnd) {
  std::vector<ui::Rect> chips(3);  // none laid out yet
  auto at = keywordDropAt(chips, {0, 0, 300, 40}, {10, 10}, 6);
  EXPECT_EQ(at.index, 3);
  EXPECT_FLOAT_EQ(at.bar.w, 0);
  EXPECT_EQ(keywordDropAt({}, {0, 0, 300, 40}, {10, 10}, 6).index, 0);
}

TEST(KeywordMatches, StartsBeforeContainsEachInVocabularyOrder) {
  strings vocabulary{"seagull", "overseas", "sea", "Seaside", "chelsea", "sky", "beach"};
  EXPECT_EQ(keywordMatches(vocabulary, {}, "SEA "), (strings{"seagull", "sea", "Seaside", "overseas", "chelsea"}));
  // Words whose key is already in the list are left out.
  EXPECT_EQ(keywordMatches(vocabulary, {" Sea", "chelsea"}, "sea"), (strings{"seagull", "Seaside", "overseas"}));
  EXPECT_TRUE(keywordMatches(vocabulary, {}, "   ").empty());
  EXPECT_TRUE(keywordMatches(vocabulary, {}, "xyz").empty());
}

TEST(CountKeywords, MostUsedFirstThenByKeyWithTheFirstWrittenForm) {
  strings a{" Sea ", "sky", "beach"}, b{"sea", "Sky", "zebra"}, c{"SEA", "", "  ", "apple"};
  auto words = fernquill::countKeywords({&a, &b, &c});
  EXPECT_EQ(words, (strings{"Sea", "sky", "apple", "beach", "zebra"}));
}

TEST(KeywordNotice, Cases) {
  EXPECT_EQ(fernquill::keywordNotice({"sea"}, 3, 2), "Removed \u201csea\u201d: it's already part of a keyword phrase.");
  EXPECT_EQ(fernquill::keywordNotice({"sea", "sky"}, 4, 2),
            "Removed 2 words already part of keyword phrases: sea, sky.");
  EXPECT_EQ(fernquill::keywordNotice({}, 4, 3), "Removed a duplicate keyword.");
  EXPECT_EQ(fernquill::keywordNotice({}, 4, 4), "");
}

TEST(KeywordVocabulary, FollowsTheDraftsAndThePortalLists) {
  pagetest::page p;
  p.draft("d1", "one").Keywords = {"sea", "sky"};
  p.draft("d2", "two").Keywords = {"Sea", "boat"};
  p.a.libraryEdited();
  EXPECT_EQ(p.a.keywordVocabulary(), (strings{"sea", "boat", "sky"}));
  // A change noted on the library is seen at once.
  p.a.library.Clips[1].Keywords.push_back("sky");
  p.a.library.Clips[1].Keywords.push_back("Sky");
  p.a.libraryEdited();
  EXPECT_EQ(p.a.keywordVocabulary(), (strings{"sky", "sea", "boat"}));
  // Keywords fetched into a listed Workspace clip count too.
  portal::Footage f;
  f.ID = "f1";
  p.a.ws.items.push_back(f);
  EXPECT_EQ(p.a.keywordVocabulary().size(), 3u);
  p.a.ws.items[0].Keywords = {"boat", "boat", "harbour"};
  EXPECT_EQ(p.a.keywordVocabulary(), (strings{"boat", "sky", "sea", "harbour"}));
}

// ---------------------------------------------------------------------------
// The field, driven through the page

struct fieldPage : pagetest::page {
  fieldPage() {
    draft("d1", "Harbour").Keywords = {"harbour", "boats"};
    frames(3);
  }
  strings& keywords() { return a.library.Clips[0].Keywords; }
  void focusInput() { ASSERT_TRUE(focus("Keywords")); }
};

TEST(KeywordField, ACommaCommitsAChipAndTheRestStaysInTheInput) {
  fieldPage p;
  p.focusInput();
  p.type("sunset,");
  p.frames();
  EXPECT_EQ(p.keywords(), (strings{"harbour", "boats", "sunset"}));
  p.type("golden ho");
  p.frames();
  EXPECT_EQ(p.keywords().size(), 3u) << "text after the comma waits";
  p.key(ImGuiKey_Enter);
  p.frames(3);
  EXPECT_EQ(p.keywords(), (strings{"harbour", "boats", "sunset", "golden ho"}));
  EXPECT_TRUE(p.toasts().empty());
  // The input keeps the focus: typing goes on.
  p.type("sea,");
  p.frames();
  EXPECT_EQ(p.keywords().back(), "sea");
}

TEST(KeywordField, PastingCommaSeparatedWords) {
  fieldPage p;
  p.focusInput();
  p.type("sky,water,reflection,");
  p.frames();
  EXPECT_EQ(p.keywords(), (strings{"harbour", "boats", "sky", "water", "reflection"}));
  // A blank, a comma and a word: the blank is no keyword, the word waits.
  p.type(" ,dusk");
  p.frames();
  EXPECT_EQ(p.keywords().size(), 5u);
  p.key(ImGuiKey_Enter);
  p.frames(3);
  EXPECT_EQ(p.keywords().back(), "dusk") << "the input held just the word";
}

TEST(KeywordField, CleaningNotices) {
  fieldPage p;
  p.focusInput();
  p.type("boats,");  // exactly the same: nothing, silently
  p.frames();
  EXPECT_EQ(p.keywords(), (strings{"harbour", "boats"}));
  EXPECT_TRUE(p.toasts().empty());
  p.type("Harbour,");  // other letter case: the older form stays
  p.frames();
  EXPECT_EQ(p.keywords(), (strings{"harbour", "boats"}));
  EXPECT_EQ(p.lastToast(), "Removed a duplicate keyword.");
  p.type("fishing boats,");  // holds one existing single word
  p.frames();
  EXPECT_EQ(p.keywords(), (strings{"harbour", "fishing boats"}));
  EXPECT_EQ(p.lastToast(), "Removed \u201cboats\u201d: it's already part of a keyword phrase.");
  p.type("sky,sea,");
  p.frames();
  p.type("sea and sky,");
  p.frames();
  EXPECT_EQ(p.keywords(), (strings{"harbour", "fishing boats", "sea and sky"}));
  EXPECT_EQ(p.lastToast(), "Removed 2 words already part of keyword phrases: sky, sea.");
}

TEST(KeywordField, BackspaceInAnEmptyInputRemovesTheLastChip) {
  fieldPage p;
  p.focusInput();
  p.type("se");
  p.frames();
  p.key(ImGuiKey_Backspace);
  p.key(ImGuiKey_Backspace);
  EXPECT_EQ(p.keywords(), (strings{"harbour", "boats"})) << "Backspace deleted text only";
  p.key(ImGuiKey_Backspace, ImGuiKeyModFlags_Ctrl);
  EXPECT_EQ(p.keywords(), (strings{"harbour", "boats"})) << "a modifier leaves the chips alone";
  p.key(ImGuiKey_Backspace);
  EXPECT_EQ(p.keywords(), (strings{"harbour"}));
}

TEST(KeywordField, RemoveButtonsAndTheSecondOfTwoEqualChips) {
  fieldPage p;
  p.keywords() = {"sea", "sky", "sea"};
  p.frames(3);
  // Two chips of one text have keys of their own; the name "Remove sea"
  // points at the later chip's cross, drawn last.
  ASSERT_TRUE(p.click("Remove sea"));
  EXPECT_EQ(p.keywords(), (strings{"sea", "sky"}));
  ASSERT_TRUE(p.click("Remove sky"));
  EXPECT_EQ(p.keywords(), (strings{"sea"}));
}

TEST(KeywordField, DraggingAChipReorders) {
  fieldPage p;
  p.keywords() = {"a-one", "b-two", "c-three"};
  p.frames(3);
  auto first = p.find("Remove a-one"), last = p.find("Remove c-three");
  ASSERT_TRUE(first && last);
  // Grab chip 0 left of its cross and drop it right of the last chip.
  ImVec2 from(first->x - 20, first->Center().y), to(last->x + last->w + 30, last->Center().y);
  pagetest::drive::Drag(*p.w, from, to);
  p.frames(2);
  EXPECT_EQ(p.keywords(), (strings{"b-two", "c-three", "a-one"}));
  // Dropped where it already stands: nothing changes.
  auto chip = p.find("Remove c-three");
  pagetest::drive::Drag(*p.w, ImVec2(chip->x - 20, chip->Center().y), ImVec2(chip->x - 24, chip->Center().y + 1));
  p.frames(2);
  EXPECT_EQ(p.keywords(), (strings{"b-two", "c-three", "a-one"}));
}

TEST(KeywordField, ChipMenuMovesAndRemoves) {
  fieldPage p;
  p.keywords() = {"a-one", "b-two", "c-three"};
  p.frames(3);
  auto menuOn = [&](std::string_view word) {
    auto cross = p.find("Remove " + std::string(word));
    ASSERT_TRUE(cross);
    pagetest::drive::RightClick(*p.w, ImVec2(cross->x - 20, cross->Center().y));
  };
  struct step {
    std::string chip, entry;
    strings want;  // unchanged where the entry is disabled
  };
  for (auto& t : std::vector<step>{{"a-one", "Move to front", {"a-one", "b-two", "c-three"}},  // first chip
                                   {"a-one", "Move to end", {"b-two", "c-three", "a-one"}},
                                   {"a-one", "Move to end", {"b-two", "c-three", "a-one"}},  // last chip
                                   {"c-three", "Move to front", {"c-three", "b-two", "a-one"}},
                                   {"b-two", "Remove", {"c-three", "a-one"}}}) {
    menuOn(t.chip);
    ASSERT_TRUE(p.shows(t.entry)) << t.chip << ": " << t.entry;
    p.click(t.entry);
    EXPECT_EQ(p.keywords(), t.want) << t.chip << ": " << t.entry;
  }
}

TEST(KeywordField, AChipFromAnotherListIsIgnored) {
  pagetest::page p;
  strings one{"a-one", "b-two"}, other{"c-three", "d-four"};
  p.w->SetContent([&](ui::Ctx& c) {
    ui::BeginBox(c, {.width = 400, .gap = 20});
    p.a.keywordField(c, one, "First", false);
    ui::Gap(c);
    p.a.keywordField(c, other, "Second", false);
    ui::EndBox(c);
  });
  p.frames(3);
  auto from = p.find("Remove a-one"), to = p.find("Remove d-four");
  ASSERT_TRUE(from && to);
  pagetest::drive::Drag(*p.w, ImVec2(from->x - 20, from->Center().y), ImVec2(to->x + 40, to->Center().y));
  p.frames(2);
  EXPECT_EQ(one, (strings{"a-one", "b-two"}));
  EXPECT_EQ(other, (strings{"c-three", "d-four"}));
  // The same drag within the second list moves the chip.
  auto own = p.find("Remove c-three");
  pagetest::drive::Drag(*p.w, ImVec2(own->x - 20, own->Center().y), ImVec2(to->x + 40, to->Center().y));
  p.frames(2);
  EXPECT_EQ(other, (strings{"d-four", "c-three"}));
}

TEST(KeywordField, ReadOnlyChipsCannotBeRemovedOrDragged) {
  pagetest::page p;
  auto& d = p.draft("d1", "Linked");
  d.Keywords = {"a-one", "b-two"};
  d.RemoteID = "footage-1";
  d.Status = "Uploaded";
  p.a.ws.loaded = true;  // no footage listed: the stored values show
  p.frames(3);
  ASSERT_TRUE(p.shows("Remove a-one"));
  p.click("Remove a-one");
  auto first = p.find("Remove a-one"), last = p.find("Remove b-two");
  pagetest::drive::Drag(*p.w, ImVec2(first->x - 20, first->Center().y), ImVec2(last->x + 40, last->Center().y));
  p.frames(2);
  EXPECT_EQ(p.a.library.Clips[0].Keywords, (strings{"a-one", "b-two"}));
}

TEST(KeywordField, SuggestionsFromOtherDraftsCanBePicked) {
  fieldPage p;
  p.draft("d2", "Other").Keywords = {"sunset", "sunrise", "sundown"};
  p.draft("d3", "Third").Keywords = {"sunset"};
  p.frames(3);
  p.focusInput();
  p.type("sun");
  p.frames(2);
  ASSERT_TRUE(p.shows("sunset"));
  ASSERT_TRUE(p.shows("sunrise"));
  ASSERT_TRUE(p.click("sunrise"));
  p.frames(2);
  EXPECT_EQ(p.keywords(), (strings{"harbour", "boats", "sunrise"}));
  EXPECT_FALSE(p.shows("sunset")) << "the list closes once a suggestion is picked";
}

// An import that ends while keywords are typed into another draft leaves
// the selection, the typed text and the keyboard focus where they are.
TEST(KeywordField, AnImportThatEndsWhileTypingTakesNothing) {
  fieldPage p;
  auto job = std::make_shared<fernquill::importJob>();
  job->id = "d2";
  job->source = (p.home.Path() / "footage" / "Meadow.mp4").string();
  job->phase = "Copying without audio";
  job->running = true;
  p.a.imports.push_back(job);
  p.frames(3);
  p.focusInput();
  p.type("sun");
  p.frames(2);

  fernquill::copyResult copied;
  copied.master = p.a.library.Clips[0].Path;
  copied.fingerprint = "fp-d2";
  copied.details = *p.a.library.Clips[0].Media;
  p.w->Update([&] { p.a.copyDone(job, copied); });
  ASSERT_TRUE(p.pumpUntil([&] { return p.a.library.Clips.size() == 2; }));
  p.frames(3);
  EXPECT_EQ(p.a.selected, 0) << "the import took the selection";

  p.type("set,");
  p.frames(2);
  EXPECT_EQ(p.keywords(), (strings{"harbour", "boats", "sunset"}));
  p.a.imports.clear();
}

// A check that ends while keywords are typed moves the inspector's content;
// the text typed so far and the keyboard focus stay with the input.
TEST(KeywordField, AFinishedCheckKeepsTheTypedTextAndTheFocus) {
  pagetest::page p;
  p.draft("d1", "Harbour");
  auto job = std::make_shared<fernquill::importJob>();
  job->id = "d1";
  job->source = p.a.library.Clips[0].Source();
  job->copied = true;
  job->running = true;
  job->phase = "Checking picture";
  p.a.imports.push_back(job);
  p.frames(3);
  ASSERT_TRUE(p.shows("Checking picture\u2026"));
  // The field lies under the check's card: scroll the inspector to it.
  auto title = p.find("Title");
  ASSERT_TRUE(title);
  pagetest::drive::MoveMouse(*p.w, title->Center());
  ImGui::GetIO().MouseWheel = -10;
  p.frames(3);
  ASSERT_TRUE(p.focus("Keywords"));
  p.type("sun");
  p.frames(2);

  fernquill::checkResult result;
  result.analysis = media::Analysis{.LumaLow = 20, .LumaHigh = 220};
  p.w->Update([&] { p.a.checkDone(job, result); });
  ASSERT_TRUE(p.pumpUntil([&] { return p.a.imports.empty(); }));
  p.frames(3);
  ASSERT_FALSE(p.shows("Checking picture\u2026"));

  p.type("set,");
  p.frames(2);
  EXPECT_EQ(p.a.library.Clips[0].Keywords, (strings{"sunset"}));
}


}  // namespace
