// The toolkit's table, token input, selects, calendar and element-local
// state on the headless back end.
#include <gtest/gtest.h>

#include "base/task.hpp"
#include "support/testing.hpp"
#include "ui/harness.hpp"
#include "ui/headless_window.hpp"
#include "ui/inputs.hpp"
#include "ui/keys.hpp"
#include "ui/table.hpp"

namespace {

namespace drive = ui::drive;
using namespace std::chrono_literals;
using strings = std::vector<std::string>;

using window = testing_support::HeadlessWindow;

TEST(Table, BuildsOnlyTheRowsInViewAndReportsClicks) {
  window t;
  ui::TableState state;
  std::vector<ui::TableColumn> columns{{.title = "Name", .id = "name", .width = 0}, {.title = "N", .id = "n", .width = 80}};
  int built = 0, clicked = -1, selected = 3;
  t.content([&](ui::Ctx& c) {
    // Reset in each frame, so the count is that of the last frame and not the sum of all of them.
    built = 0;
    ui::BeginScroll(c, "##list");
    int row = ui::Table(
        c, "t", state, columns, 10000,
        [&](int i) { return ui::TableRow{"key" + std::to_string(i), "row " + std::to_string(i), i == selected}; },
        [&](ui::Ctx& c, int i, const ui::TableColumn& col) {
          // The cell callback runs for both columns; counting one of them counts each row once.
          if (col.id == "name") ++built;
          ui::Text(c, col.id == "name" ? "row " + std::to_string(i) : std::to_string(i));
        },
        {.rowHeight = 40});
    // The table reports a row only in the frame of its click, so the result is kept here and not
    // overwritten by the negative values of later frames.
    if (row >= 0) clicked = row;
    ui::EndScroll(c);
  });
  EXPECT_GT(built, 0);
  EXPECT_LT(built, 30) << "600 px hold about 15 rows of 40";
  ASSERT_TRUE(drive::ClickNamed(*t.w, "row 2"));
  EXPECT_EQ(clicked, 2);
  EXPECT_FALSE(ui::Find(*t.w, "row 500").has_value());
}

TEST(TokenInput, CommaEnterAndTheCommitRule) {
  window t;
  ui::TokenInputState st;
  strings committed;
  t.content([&](ui::Ctx& c) {
    ui::TokenInput(c, "tokens", st, [] { return strings{"alpha", "alpine"}; }, {.label = "Tokens"});
    for (auto& a : st.added) committed.push_back(a);
    // The caller empties the list after taking the tokens; otherwise each later frame would copy
    // them into committed again.
    st.added.clear();
  });
  ASSERT_TRUE(drive::ClickNamed(*t.w, "Tokens"));
  drive::Type(*t.w, "one, two ,thr");
  drive::Frames(*t.w, 1);
  // Each comma commits the piece before it, with the blanks around it removed. The text after the
  // last comma has no end yet and stays in the query until Enter.
  EXPECT_EQ(committed, (strings{"one", "two"}));
  EXPECT_EQ(st.query, "thr");
  drive::PressKey(*t.w, ImGuiKey_Enter);
  drive::Frames(*t.w, 2);
  EXPECT_EQ(committed, (strings{"one", "two", "thr"}));
  EXPECT_EQ(st.query, "");
  // Suggestions show while something was typed; a click commits one.
  drive::Type(*t.w, "al");
  drive::Frames(*t.w, 2);
  ASSERT_TRUE(drive::ClickNamed(*t.w, "alpine"));
  EXPECT_EQ(committed.back(), "alpine");
  EXPECT_EQ(st.query, "");
  // The arrow keys pick a suggestion for Enter.
  drive::Frames(*t.w, 2);
  drive::Type(*t.w, "al");
  drive::Frames(*t.w, 1);
  drive::PressKey(*t.w, ImGuiKey_DownArrow);
  // Down moves to the first suggestion, so Enter commits alpha and not the typed al.
  drive::PressKey(*t.w, ImGuiKey_Enter);
  EXPECT_EQ(committed.back(), "alpha");
}

TEST(TokenInput, CommitRuleByItself) {
  ui::TokenInputState st;
  ui::CommitToken(st, "  sea  ");
  // Blanks are cut off before the search for duplicates, so this equals the token already there
  // and is dropped, as is the all-blank one below.
  ui::CommitToken(st, "sea");
  ui::CommitToken(st, "   ");
  EXPECT_EQ(st.added, (strings{"sea"}));
  // The pieces are a, b, an empty one and c. The first two are committed, the empty one is
  // skipped, and c stays because no comma follows it.
  st.query = "a,b,,c";
  ui::SplitTokens(st);
  EXPECT_EQ(st.added, (strings{"sea", "a", "b"}));
  EXPECT_EQ(st.query, "c");
  st.query = " ,word";
  ui::SplitTokens(st);
  EXPECT_EQ(st.query, "word") << "the blank piece is no token; the rest stays";
}

TEST(Select, PicksAndSearches) {
  window t;
  int selected = 0;
  strings options{"Choose one", "Animals", "Buildings", "Nature"};
  t.content([&](ui::Ctx& c) { ui::Select(c, "Kind", selected, options, 0, true); });
  ASSERT_TRUE(drive::ClickNamed(*t.w, "Kind"));
  drive::Type(*t.w, "na");
  drive::Frames(*t.w, 2);
  // Typing na leaves Nature, so the search ignores case, while Animals does not contain those
  // letters in a row.
  EXPECT_FALSE(ui::Find(*t.w, "Animals").has_value());
  EXPECT_TRUE(ui::Find(*t.w, "Nature").has_value());
  ASSERT_TRUE(drive::ClickNamed(*t.w, "Nature"));
  // The index refers to the full list of options. Nature is at 3 there, although it would be at 0
  // among the matches.
  EXPECT_EQ(selected, 3);
}

TEST(DatePicker, PicksADayAtMidnightUTC) {
  window t;
  base::Time date = *base::ParseRFC3339("2024-03-05T00:00:00Z");
  t.content([&](ui::Ctx& c) { ui::DatePicker(c, "Day", date); });
  EXPECT_EQ(ui::DateLabel(date), "5 March 2024");
  ASSERT_TRUE(drive::ClickNamed(*t.w, "Day"));
  drive::Frames(*t.w, 2);
  ASSERT_TRUE(drive::ClickNamed(*t.w, "Previous month"));
  // The picker opens on March 2024, the month of the date, so one step back shows February, which
  // has a 29th in that leap year. Each day is named by its ISO date.
  ASSERT_TRUE(drive::ClickNamed(*t.w, "2024-02-29"));
  EXPECT_EQ(date, base::Time::Date(2024, 2, 29));
}

// insideWindow: the named item of the last frame lies wholly in the window.
::testing::AssertionResult insideWindow(ui::Window& w, std::string_view name) {
  auto r = ui::Find(w, name);
  if (!r) return ::testing::AssertionFailure() << name << " is not drawn";
  // An item may touch the edges: an x of 0 or a right end equal to the window's width still counts
  // as inside.
  if (r->x < 0 || r->y < 0 || r->x + r->w > w.Width() || r->y + r->h > w.Height()) {
    return ::testing::AssertionFailure() << name << " at " << r->x << "," << r->y << " size " << r->w << "x" << r->h
                                         << " leaves the window";
  }
  return ::testing::AssertionSuccess();
}

TEST(Popups, OpenInsideTheWindowNearItsBottomRightCorner) {
  window t;
  int kind = 0;
  strings options;
  // Thirty options make a list too tall for the 200 px or less that are left below the triggers in
  // a window 600 high.
  for (int i = 0; i < 30; ++i) options.push_back("Option " + std::to_string(i));
  std::string country, query;
  base::Time date = base::Time::Date(2024, 3, 5);
  ui::TokenInputState tokens;
  t.content([&](ui::Ctx& c) {
    ImGui::SetCursorScreenPos(ImVec2(580, 400));
    ui::Select(c, "Kind", kind, options, 210);
    ImGui::SetCursorScreenPos(ImVec2(580, 450));
    // The callback ignores the search text and returns every option, so the list stays long
    // whatever the query holds.
    ui::SearchSelect(c, "Country", country, "Not set", true, query, [&](std::string_view) {
      std::vector<ui::SelectItem> items;
      for (const auto& o : options) items.push_back({o, o});
      return items;
    });
    ImGui::SetCursorScreenPos(ImVec2(580, 500));
    ui::DatePicker(c, "Day", date, {.width = 210});
    // From 700 a width of 90 ends 10 px short of the right edge, and only 40 px remain below, so
    // the suggestions have little room in either direction.
    ImGui::SetCursorScreenPos(ImVec2(700, 560));
    ui::TokenInput(c, "tokens", tokens, [] { return strings{"alpha", "alpine"}; }, {.label = "Tokens", .width = 90});
    tokens.added.clear();
  });
  // A click outside a pop-up closes it.
  auto close = [&] {
    // This point lies far from all four controls, so the click closes the open pop-up without
    // opening another.
    drive::Click(*t.w, ImVec2(20, 20));
    drive::Frames(*t.w, 2);
  };
  // Lists too tall for the room below open above their trigger.
  ASSERT_TRUE(drive::ClickNamed(*t.w, "Kind"));
  drive::Frames(*t.w, 2);
  EXPECT_TRUE(insideWindow(*t.w, "Option 0"));
  // A smaller y is higher on the screen, so the first option lies above the trigger.
  EXPECT_LT(ui::Find(*t.w, "Option 0")->y, ui::Find(*t.w, "Kind")->y);
  close();
  EXPECT_FALSE(ui::Find(*t.w, "Option 0").has_value());
  ASSERT_TRUE(drive::ClickNamed(*t.w, "Country"));
  drive::Frames(*t.w, 2);
  EXPECT_TRUE(insideWindow(*t.w, "Option 0"));
  EXPECT_LT(ui::Find(*t.w, "Option 0")->y, ui::Find(*t.w, "Country")->y);
  close();
  // The calendar, wider than its trigger's room to the right, moves left.
  ASSERT_TRUE(drive::ClickNamed(*t.w, "Day"));
  drive::Frames(*t.w, 2);
  // The month buttons and the first and last day of the month stand for the extent of the
  // calendar; if it ran over an edge, one of them would be cut off.
  for (const char* name : {"Previous month", "Next month", "2024-03-01", "2024-03-31"}) {
    EXPECT_TRUE(insideWindow(*t.w, name));
  }
  close();
  ASSERT_TRUE(drive::ClickNamed(*t.w, "Tokens"));
  drive::Type(*t.w, "al");
  drive::Frames(*t.w, 2);
  EXPECT_TRUE(insideWindow(*t.w, "alpha"));
  EXPECT_TRUE(insideWindow(*t.w, "alpine"));
}

TEST(SearchSelect, KeptSearchTextComesBackSelectedSoTypingReplacesIt) {
  window t;
  std::string value, query;
  strings countries{"France", "Georgia", "Germany", "Ghana"};
  t.content([&](ui::Ctx& c) {
    ImGui::SetCursorScreenPos(ImVec2(40, 40));
    ui::SearchSelect(c, "Country", value, value.empty() ? "Not set" : value, value.empty(), query,
                     [&](std::string_view search) {
                       std::vector<ui::SelectItem> items;
                       for (const auto& name : countries) {
                         // The filtering is left to the caller, and this one matches upper and
                         // lower case exactly, so the typed text needs its capital.
                         if (name.find(search) != std::string::npos) items.push_back({name, name});
                       }
                       return items;
                     });
  });
  // An ASSERT that fails in this lambda only returns from the lambda; the test goes on after the
  // call.
  auto open = [&] {
    ASSERT_TRUE(drive::ClickNamed(*t.w, "Country"));
    drive::Frames(*t.w, 3);
    ASSERT_TRUE(ui::Find(*t.w, "Search").has_value());
  };
  open();
  // Georgia shares only the first two letters, so Germ leaves Germany as the one match.
  drive::Type(*t.w, "Germ");
  drive::Frames(*t.w, 2);
  EXPECT_EQ(query, "Germ");
  EXPECT_TRUE(ui::Find(*t.w, "Germany").has_value());
  EXPECT_FALSE(ui::Find(*t.w, "Ghana").has_value());
  // Closed without a pick: the search text stays, and comes back selected.
  drive::Click(*t.w, ImVec2(700, 500));
  drive::Frames(*t.w, 2);
  EXPECT_FALSE(ui::Find(*t.w, "Search").has_value());
  EXPECT_EQ(query, "Germ");
  open();
  // Without the selection the typed letters would follow the kept text, giving GermGha, which
  // matches no country.
  drive::Type(*t.w, "Gha");
  drive::Frames(*t.w, 2);
  EXPECT_EQ(query, "Gha") << "typing went after the kept text";
  ASSERT_TRUE(drive::ClickNamed(*t.w, "Ghana"));
  EXPECT_EQ(value, "Ghana");
  // Picking an item clears the search text, whereas closing the list without a pick keeps it.
  EXPECT_EQ(query, "");
}

TEST(Local, StateLivesWhileItsElementIsDrawn) {
  window t;
  bool draw = true;
  int* seen = nullptr;
  t.content([&](ui::Ctx& c) {
    if (!draw) return;
    int& n = ui::Local<int>(c, "count");
    ++n;
    // The pointer is renewed in each frame that draws the element, because the value behind it is
    // gone once the element is dropped. It must not be read between the frame without the element
    // and the next one that draws it.
    seen = &n;
  });
  EXPECT_GE(*seen, 3);
  draw = false;
  drive::Frames(*t.w, 1);
  draw = true;
  // The new state starts at 0 and is raised once in this frame. Had the old one survived, it would
  // now be at least 4.
  drive::Frames(*t.w, 1);
  EXPECT_EQ(*seen, 1) << "dropped after a frame without it";
}

TEST(Shortcut, CtrlAndALetter) {
  window t;
  int pressed = 0;
  t.content([&](ui::Ctx& c) {
    if (ui::Shortcut(c, 'I')) ++pressed;
  });
  // Only this press counts. The others lack Ctrl, add Shift or use another letter, so the
  // modifiers must match exactly and not merely include Ctrl.
  drive::PressLetter(*t.w, 'I', ImGuiKeyModFlags_Ctrl);
  drive::PressLetter(*t.w, 'I');
  drive::PressLetter(*t.w, 'I', ImGuiKeyModFlags_Ctrl | ImGuiKeyModFlags_Shift);
  drive::PressLetter(*t.w, 'J', ImGuiKeyModFlags_Ctrl);
  EXPECT_EQ(pressed, 1);
}

// A tap acts once even when the frame after it comes late, and a key held
// through frames repeats.
TEST(KeyPressed, ALateFrameAfterATapIsNoRepeat) {
  testing_support::ScopedHome home;
  // The clock is declared before the application that holds a pointer to it, so it is destroyed
  // after it.
  base::FakeClock clock;
  ui::Application app({.headless = true, .clock = &clock});
  auto w = app.NewWindow({.title = "keys", .width = 400, .height = 300});
  int taps = 0, held = 0;
  int key = ui::LetterKey('Z');
  w->SetContent([&](ui::Ctx&) {
    if (ui::KeyPressed(key)) ++held;
    if (ui::KeyPressed(key, false)) ++taps;
  });
  drive::Frames(*w, 2);
  // ImGui::GetIO returns the data of the current context, so the window's own context has to be
  // set before the reference is taken.
  ImGui::SetCurrentContext(w->ImGui());
  auto& io = ImGui::GetIO();
  auto frameAfter = [&](std::chrono::milliseconds gap) {
    clock.Advance(gap);
    w->Frame();
  };
  // The key state is set directly, so that the test alone decides how much time passes between
  // frames.
  io.KeysDown[key] = true;
  frameAfter(10ms);
  // The key was already down in the frame before, but only 10 ms of holding had been seen. The
  // long gap must not be taken for a second of steady repeating.
  frameAfter(1000ms);  // the next frame a second later, the key still down
  io.KeysDown[key] = false;
  frameAfter(10ms);
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(held, 1) << "a late frame counted as a repeat";

  taps = held = 0;
  io.KeysDown[key] = true;
  // Forty frames of 20 ms hold the key for 800 ms in small steps, so held must rise through
  // repeats while taps, asked for without repeat, stays at 1.
  for (int i = 0; i < 40; ++i) frameAfter(20ms);
  io.KeysDown[key] = false;
  frameAfter(20ms);
  EXPECT_EQ(taps, 1);
  EXPECT_GT(held, 3) << "a held key repeats";
  // A negative index stands for no key and must give false instead of being used to read the key
  // array.
  EXPECT_FALSE(ui::KeyPressed(-1));
}

}  // namespace
