// Rows and boxes on the headless back end.
#include <gtest/gtest.h>

#include "support/testing.hpp"
#include "ui/harness.hpp"
#include "ui/headless_window.hpp"

namespace {

namespace drive = ui::drive;

using window = testing_support::HeadlessWindow;

// Text that sizes itself to the room it is given (cut to one line, or
// wrapped) still shows in full at the end of a row after a spacer, and
// follows its text when that changes.
TEST(Row, TextAfterASpacerTakesItsOwnWidthAtTheEnd) {
  struct tc {
    const char* why;
    ui::TextStyle style;
  };
  const tc cases[] = {
      {"one line", {.size = 12, .oneLine = true}},
      {"wrapping", {.size = 12, .wrap = true}},
  };
  for (const tc& t : cases) {
    window win;
    std::string text = "Optional";
    win.content([&](ui::Ctx& c) {
      ui::BeginBox(c, {.width = 400}, "box");
      ui::BeginRow(c, "row", 8);
      ui::Name(c, "first", ui::Text(c, "Details", {.size = 12}));
      ui::RowSpacer(c);
      ui::Name(c, "hint", ui::Text(c, text, t.style));
      ui::EndRow(c);
      ui::EndBox(c);
    });
    ui::Rect hint = win.rect("hint");
    ui::Rect first = win.rect("first");
    EXPECT_GE(hint.w, ui::MeasureText("Optional", 12).x - 0.5f) << t.why;
    EXPECT_NEAR(hint.x + hint.w, 400, 1) << t.why << ": at the row's end";

    if (t.style.wrap) continue;  // a wrapping text takes the free width
    text = "Optional, shown in the portal";
    drive::Frames(*win.w, 3);
    hint = win.rect("hint");
    EXPECT_GE(hint.w, ui::MeasureText(text, 12).x - 0.5f) << t.why << ": a longer text is not cut";
    EXPECT_NEAR(hint.x + hint.w, 400, 1) << t.why;
    EXPECT_GE(hint.x, first.x + first.w) << t.why;
  }
}

// Two spacers share the free width: the item between them stands centred
// between its neighbours, the last item at the row's end, also after the
// middle item grows.
TEST(Row, TwoSpacersCentreTheMiddleItem) {
  window win;
  std::string middle = "7.0 s";
  win.content([&](ui::Ctx& c) {
    ui::BeginBox(c, {.width = 600}, "box");
    ui::BeginRow(c, "row", 8);
    ui::Button(c, "Set in");
    ui::NameLastItem(c, "left");
    ui::RowSpacer(c);
    ui::Name(c, "middle", ui::Text(c, middle, {.size = 12, .oneLine = true}));
    ui::RowSpacer(c);
    ui::Button(c, "Clear the trim");
    ui::NameLastItem(c, "right");
    ui::EndRow(c);
    ui::EndBox(c);
  });
  for (const char* text : {"7.0 s", "15.0 s \u00b7 in the 10\u201320 s sweet spot"}) {
    middle = text;
    drive::Frames(*win.w, 3);
    ui::Rect l = win.rect("left"), m = win.rect("middle"), r = win.rect("right");
    EXPECT_NEAR(r.x + r.w, 600, 1) << text;
    EXPECT_NEAR(m.x - (l.x + l.w), r.x - (m.x + m.w), 1) << text << ": not centred";
    EXPECT_GT(m.x, l.x + l.w + 20) << text;
  }
}

// An item that draws nothing takes no room in a row: neither height nor a
// gap of its own, wherever it stands.
TEST(Row, AnEmptyItemTakesNoRoom) {
  struct tc {
    const char* why;
    int emptyAt;  // -1: none; 0: first; 1: after the spacer; 2: last
  };
  const tc cases[] = {{"none", -1}, {"first", 0}, {"after the spacer", 1}, {"last", 2}};
  ui::Rect want, wantExport, wantGo;
  for (const tc& t : cases) {
    window win;
    win.content([&](ui::Ctx& c) {
      ui::BeginBox(c, {.padding = ui::Pad::VH(12, 20), .width = 400}, "box");
      ui::BeginRow(c, "row", 10);
      if (t.emptyAt == 0) ui::NextInRow(c);
      ui::Button(c, "Export…");
      ui::NameLastItem(c, "export");
      ui::RowSpacer(c);
      if (t.emptyAt == 1) ui::NextInRow(c);
      ui::Button(c, "Import", {.kind = ui::ButtonKind::Primary});
      ui::NameLastItem(c, "go");
      if (t.emptyAt == 2) ui::NextInRow(c);
      ui::EndRow(c);
      ui::Name(c, "box", ui::EndBox(c));
    });
    ui::Rect box = win.rect("box");
    ui::Rect go = win.rect("go"), exported = win.rect("export");
    if (t.emptyAt < 0) {
      want = box, wantExport = exported, wantGo = go;
      EXPECT_NEAR(box.h, 12 + go.h + 12, 1);
      continue;
    }
    EXPECT_NEAR(box.h, want.h, 0.5f) << t.why;
    EXPECT_NEAR(exported.x, wantExport.x, 0.5f) << t.why;
    EXPECT_NEAR(exported.y, wantExport.y, 0.5f) << t.why;
    EXPECT_NEAR(go.x, wantGo.x, 0.5f) << t.why;
    EXPECT_NEAR(go.y, wantGo.y, 0.5f) << t.why;
  }
}

}  // namespace
