// The theme and the shared view kit.
#include "app/viewkit.hpp"

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/theme.hpp"
#include "app/shots.hpp"
#include "support/testing.hpp"
#include "ui/harness.hpp"

namespace {

using apptest::drawnColors;
using fernquill::catppuccin;
using ui::Color;

// The argument asks for the light variant, so false gives the dark one. Several roles are derived
// from base colours by mixing or by alpha, and the expected values fix the rounding as well as the
// palette.
TEST(Catppuccin, RolesOfBothVariants) {
  auto dark = catppuccin(false);
  EXPECT_TRUE(dark.dark);
  EXPECT_EQ(dark.background, Color::Hex("#181825"));
  EXPECT_EQ(dark.border, Color::Hex("#2a2b3c"));
  EXPECT_EQ(dark.accent, Color::Hex("#cba6f7"));
  // 12 % of the way from the accent to the text colour: red 203 + 0.12 × 2 = 203.24, green 166 +
  // 0.12 × 48 = 171.76, blue 247 − 0.12 × 3 = 246.64, which gives (203, 172, 247).
  EXPECT_EQ(dark.accentHover, ui::Mix(Color::Hex("#cba6f7"), Color::Hex("#cdd6f4"), 0.12));
  EXPECT_EQ(dark.selection, Color::RGBA(0xcb, 0xa6, 0xf7, 56));  // 22 % of 255 is 56.1
  EXPECT_EQ(dark.focus, Color::RGBA(0xcb, 0xa6, 0xf7, 179));     // 70 % is 178.5
  EXPECT_EQ(dark.inverse, dark.text);
  EXPECT_EQ(dark.radius, 10);
  EXPECT_EQ(dark.spacing, 4);
  EXPECT_EQ(dark.fontSize, 14);
  EXPECT_EQ(dark.scrollbar, Color::RGBA(255, 255, 255, 89));

  auto light = catppuccin(true);
  EXPECT_FALSE(light.dark);
  EXPECT_EQ(light.background, Color::Hex("#e6e9ef"));
  EXPECT_EQ(light.text, Color::Hex("#4c4f69"));
  // Latte Green 20 % toward the text: 0x40*.8+0x4c*.2 = 66.4, 0xa0*.8+0x4f*.2 = 143.8, 0x2b*.8+0x69*.2 = 55.4
  EXPECT_EQ(light.success, Color::RGBA(66, 144, 55));
  // 35 % toward the text: 223 goes to 171.55, 142 to 119.95 and 29 to 55.6, so the colour is (172,
  // 120, 56).
  EXPECT_EQ(light.warning, ui::Mix(Color::Hex("#df8e1d"), Color::Hex("#4c4f69"), 0.35));
  // The scrollbar is the same translucent white as in the dark variant.
  EXPECT_EQ(light.scrollbar, Color::RGBA(255, 255, 255, 89));
}

TEST(Catppuccin, SwitchingBackGivesTheSameColours) {
  auto a = catppuccin(false);
  // The result is dropped on purpose: building the light variant must leave nothing behind that
  // changes the next dark one.
  catppuccin(true);
  auto b = catppuccin(false);
  EXPECT_EQ(a.background, b.background);
  EXPECT_EQ(a.accentPressed, b.accentPressed);
  EXPECT_EQ(a.onInverse, b.onInverse);
}

TEST(Mix, RoundsAndClamps) {
  // Half of 255 is 127.5, which has to round up to 128; cutting it off would give 127.
  EXPECT_EQ(ui::Mix(Color::RGBA(0, 0, 0, 255), Color::RGBA(255, 255, 255, 255), 0.5), Color::RGBA(128, 128, 128, 255));
  // An amount of 2 counts as 1 and gives the second colour. Unclamped, red would be 10 + 2 × 190 =
  // 390, more than a channel holds.
  EXPECT_EQ(ui::Mix(Color::RGBA(10, 20, 30), Color::RGBA(200, 200, 200), 2), Color::RGBA(200, 200, 200));
  EXPECT_EQ(Color::Hex("#ffffff").Alpha(1.5).a, 255);
}

TEST(FitColumns, WorkedExample) {
  ui::Ctx c;
  c.theme = catppuccin(false);
  std::vector<ui::TableColumn> cols = {
      {.id = "check", .width = 36, .fixed = true},
      {.id = "thumb", .width = 76, .fixed = true},
      {.id = "title", .width = 0, .minWidth = 160},
      {.id = "length", .width = 88, .minWidth = 72},
      {.id = "status", .width = 170, .minWidth = 120},
  };
  // The columns want 36 + 76 + 160 + 88 + 170 = 530, with title counted at its minimum because its
  // width is 0. That is more than 400, so "length" is dropped, which leaves 442.
  auto out = fernquill::fitColumns(c, cols, {"length"}, 400);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[2].id, "title");
  EXPECT_EQ(out[2].width, 0);
  EXPECT_EQ(out[3].id, "status");
  // The 42 still too many come off status, the one remaining column that can shrink: 170 − 42 =
  // 128, above its minimum of 120. Title keeps width 0, and 36 + 76 + 160 + 128 is exactly 400.
  EXPECT_NEAR(out[3].width, 128, 1e-3);
  EXPECT_EQ(cols.size(), 5u) << "the caller's columns stay as they were";
  EXPECT_EQ(cols[4].width, 170);
}

TEST(FitColumns, DropOrderAndLimits) {
  ui::Ctx c;
  c.theme = catppuccin(false);
  std::vector<ui::TableColumn> cols = {
      {.id = "a", .width = 100, .minWidth = 50},
      {.id = "b", .width = 200, .minWidth = 80},
      {.id = "c", .width = 0, .minWidth = 10},
  };
  // An empty drop order never removes a column; even at the minimum need the
  // columns with a width go to their minimum (ratio 1), width-0 columns keep 0.
  auto out = fernquill::fitColumns(c, cols, {}, 10);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].width, 50);
  EXPECT_EQ(out[1].width, 80);
  EXPECT_EQ(out[2].width, 0);
  // An absent id is used up without effect, then the next one applies.
  out = fernquill::fitColumns(c, cols, {"zz", "b"}, 190);
  // The widths want 100 + 200 + 10 = 310 against 190. The minimums would fit with 140, yet "b" is
  // removed and not squeezed: dropping comes before shrinking.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].id, "a");
  // Enough room: nothing changes.
  out = fernquill::fitColumns(c, cols, {"a"}, 1000);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].width, 200);
}

TEST(MediaLine, Cases) {
  media::Details d;
  d.Width = 3840;
  d.Height = 2160;
  d.FPS = 29.97;
  d.Duration = 75.9;
  // Seconds are cut, not rounded: 75.9 gives 1:15.
  EXPECT_EQ(fernquill::mediaLine(&d), "1:15 · 3840×2160 · 29.97 fps");
  d.FPS = 25;
  d.Duration = 3700;
  // Minutes do not roll over into hours: 3700 = 61 × 60 + 40.
  EXPECT_EQ(fernquill::mediaLine(&d), "61:40 · 3840×2160 · 25 fps");
  d.Duration = -3;
  // A negative duration counts as zero.
  EXPECT_EQ(fernquill::mediaLine(&d), "0:00 · 3840×2160 · 25 fps");
  EXPECT_EQ(fernquill::mediaLine(nullptr), "");
  d.Width = 0;
  // Without a width the whole line is empty, even though duration and frame rate are known; null
  // details give the same.
  EXPECT_EQ(fernquill::mediaLine(&d), "");
}

TEST(FormatFPS, Cases) {
  // At most three decimals are kept, then trailing zeros go, and the point with them when nothing
  // follows it: 59.9401 becomes 59.940 and then "59.94", and 25.000 becomes "25".
  EXPECT_EQ(fernquill::formatFPS(29.970), "29.97");
  EXPECT_EQ(fernquill::formatFPS(25.000), "25");
  EXPECT_EQ(fernquill::formatFPS(23.976023976), "23.976");
  EXPECT_EQ(fernquill::formatFPS(59.9401), "59.94");
  EXPECT_EQ(fernquill::formatFPS(0), "0");
}

TEST(ResolutionLabel, Table) {
  struct tc {
    int64_t w, h;
    std::string want;
  };
  // The height alone does not decide: 1080 rows are FHD at 1920 but 2K at 2048, and 2160 rows are
  // UHD at 3840 but 4K at 4096. Portrait 1080×1920 gets the same label as landscape. 0×0 has no
  // label, while −1×5 falls into SD.
  for (auto& t : std::vector<tc>{{0, 0, ""},      {-1, 5, "SD"},      {640, 360, "SD"},   {1280, 720, "HD"},
                                 {1920, 1080, "FHD"}, {1080, 1920, "FHD"}, {2048, 1080, "2K"}, {2560, 1440, "QHD"},
                                 {3840, 2160, "UHD"}, {4096, 2160, "4K"},  {5120, 2880, "5K"}, {6016, 3384, "6K"},
                                 {7680, 4320, "8K"}}) {
    EXPECT_EQ(fernquill::resolutionLabel(t.w, t.h), t.want) << t.w << "x" << t.h;
  }
}

// Looks for an exact match of the packed colour, so a mix that is one step off in a channel does
// not count.
bool drew(ui::Window& w, Color c) {
  auto cols = drawnColors(w);
  return std::find(cols.begin(), cols.end(), c.U32()) != cols.end();
}

TEST(ToneBadge, LabelIsDarkerInTheLightTheme) {
  testing_support::ScopedHome home;
  ui::Application app({.headless = true});
  auto w = app.NewWindow({.title = "kit", .width = 400, .height = 200});
  bool light = false;
  // The theme callback reads the flag when it is called, so flipping light is enough to switch the
  // theme for the next frame.
  w->SetTheme([&] { return catppuccin(light); });
  w->SetContent([&](ui::Ctx& c) { fernquill::toneBadge(c, "Ready", c.theme.success); });
  w->Frame();
  EXPECT_TRUE(drew(*w, catppuccin(false).success));
  light = true;
  w->Frame();
  auto t = catppuccin(true);
  // The label is mixed 45 % toward the text, which takes its green from 144 down to 115. The
  // unmixed tone must not be drawn anywhere in the window.
  EXPECT_TRUE(drew(*w, ui::Mix(t.success, t.text, 0.45)));
  EXPECT_FALSE(drew(*w, t.success));
}

TEST(ModalDialog, ClosesOnEscapeAndOnAClickOutsideButNotInside) {
  testing_support::ScopedHome home;
  ui::Application app({.headless = true});
  auto w = app.NewWindow({.title = "kit", .width = 800, .height = 600});
  w->SetTheme([] { return catppuccin(false); });
  // The dialog gets this flag by reference and clears it itself to close; setting it again reopens
  // the dialog.
  bool open = true;
  int clicked = 0;
  w->SetContent([&](ui::Ctx& c) {
    fernquill::modalDialog(c, open, "Quit Fernquill?", [&](ui::Ctx& c) {
      ui::Text(c, "Body");
      if (ui::Button(c, "Inside")) ++clicked;
    });
  });
  // A few frames let the dialog appear and be laid out before an item in it is looked up.
  ui::drive::Frames(*w, 3);
  ASSERT_TRUE(ui::drive::ClickNamed(*w, "Inside"));
  EXPECT_EQ(clicked, 1);
  EXPECT_TRUE(open);
  ui::drive::PressKey(*w, ImGuiKey_Escape);
  EXPECT_FALSE(open);

  open = true;
  ui::drive::Frames(*w, 3);
  ui::drive::Click(*w, ImVec2(10, 10));  // on the scrim
  EXPECT_FALSE(open);
  ui::drive::Frames(*w, 1);
  EXPECT_FALSE(ui::Find(*w, "Inside").has_value()) << "a closed dialog draws nothing";
}

// With one dialog over another, Escape and a click outside close only the
// one in front.
TEST(ModalDialog, OnlyTheDialogInFrontCloses) {
  testing_support::ScopedHome home;
  ui::Application app({.headless = true});
  auto w = app.NewWindow({.title = "kit", .width = 800, .height = 600});
  w->SetTheme([] { return catppuccin(false); });
  // The order of the two calls below decides the stacking: the dialog drawn later lies in front.
  bool below = true, front = true;
  w->SetContent([&](ui::Ctx& c) {
    fernquill::modalDialog(c, below, "Remove from drafts?", [](ui::Ctx& c) { ui::Text(c, "Below"); });
    fernquill::modalDialog(c, front, "Quit Fernquill?", [](ui::Ctx& c) { ui::Text(c, "Front"); });
  });
  ui::drive::Frames(*w, 3);
  // One press must reach one dialog. If both reacted to it, both flags would fall together, so
  // they are checked after each press.
  ui::drive::PressKey(*w, ImGuiKey_Escape);
  EXPECT_FALSE(front);
  EXPECT_TRUE(below);
  ui::drive::PressKey(*w, ImGuiKey_Escape);
  EXPECT_FALSE(below);

  below = front = true;
  ui::drive::Frames(*w, 3);
  ui::drive::Click(*w, ImVec2(10, 10));
  EXPECT_FALSE(front);
  EXPECT_TRUE(below);
}

// The kit's buttons act: "Clear filter" runs the caller's action (and is
// absent without one), a link hands its address to the URL opener.
TEST(KitButtons, ClearFilterAndExternalLink) {
  testing_support::ScopedHome home;
  ui::Application app({.headless = true});
  auto w = app.NewWindow({.title = "kit", .width = 800, .height = 600});
  w->SetTheme([] { return catppuccin(false); });
  std::vector<std::string> opened;
  // The opener is a global that other tests share, so it is kept here and put back at the end. The
  // replacement records addresses instead of opening them.
  auto keep = fernquill::openURL;
  fernquill::openURL = [&](const std::string& url) { opened.push_back(url); };
  int cleared = 0;
  bool withAction = true;
  w->SetContent([&](ui::Ctx& c) {
    // An empty function stands for "no action" and makes the button disappear. Spelling out its
    // type lets the lambda in the other branch convert to it.
    fernquill::noMatches(c, "No drafts match", "Try fewer words.", withAction ? [&] { ++cleared; } : std::function<void()>());
    fernquill::externalLink(c, "Open RuvirIve", "https://portal.example/workspace");
  });
  ui::drive::Frames(*w, 3);
  ASSERT_TRUE(ui::drive::ClickNamed(*w, "Clear filter"));
  EXPECT_EQ(cleared, 1);
  ASSERT_TRUE(ui::drive::ClickNamed(*w, "Open RuvirIve"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://portal.example/workspace"});
  withAction = false;
  ui::drive::Frames(*w, 2);
  EXPECT_FALSE(ui::Find(*w, "Clear filter").has_value());
  fernquill::openURL = keep;
}

}  // namespace
