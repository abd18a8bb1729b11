// The view kit in a real window under Xvfb, in both themes, and the light
// shell with a render waiting and the quit dialog listing several losses:
// writes PNGs into the build folder for people to look at.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/shots.hpp"
#include "app/theme.hpp"
#include "support/testing.hpp"

namespace {

// kitPage draws one of every kit element.
void kitPage(fernquill::app& a, ui::Ctx& c) {
  // The fill goes into the draw list before anything else, so the boxes drawn after it lie on top
  // and the gaps between them show the theme's background.
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImGui::GetIO().DisplaySize, c.theme.background.U32());
  ui::BeginBox(c, {.width = 420, .fill = c.theme.surface, .border = c.theme.border}, "inspector");
  fernquill::inspectorHeader(c, "Harbour at dawn", "1:15 · 3840×2160 · 29.97 fps");
  ui::BeginBox(c, {.padding = ui::Pad::VH(14, 20), .gap = 12}, "body");
  ui::BeginRow(c, "badges", 6);
  fernquill::toneBadge(c, "Local draft", c.theme.mutedText);
  ui::NextInRow(c);
  fernquill::toneBadge(c, "Ready", c.theme.success);
  ui::NextInRow(c);
  fernquill::toneBadge(c, "Needs metadata", c.theme.warning);
  ui::NextInRow(c);
  fernquill::toneBadge(c, "Failed", c.theme.danger);
  ui::NextInRow(c);
  fernquill::resolutionBadge(c, 3840, 2160);
  ui::NextInRow(c);
  fernquill::resolutionBadge(c, 1920, 1080);
  ui::EndRow(c);
  ui::Gap(c);
  a.section(c, "details", "Details", true, fernquill::sectionHint(c, "Optional"), [](ui::Ctx& c) {
    fernquill::fieldLabel(c, "Title", "17 / 200");
    // The string is made anew on each draw, so it carries no edit over to the next frame.
    std::string title = "Harbour at dawn";
    ui::TextBox(c, "Title", title);
    // Each call fills one of the two text arguments and leaves the other empty, so the page shows
    // both forms.
    fernquill::problemText(c, "Title is too short: write at least 5 words.", "");
    fernquill::problemText(c, "", "Describe what is seen, not the camera.");
  });
  ui::Gap(c);
  a.section(c, "closed", "Collapsed section", false, nullptr, [](ui::Ctx&) {});
  ui::Gap(c);
  fernquill::lossRows(c, {"2 uploads in progress will be cancelled.",
                          "Unsaved metadata on 3 clips will be lost: save it to RuvirIve first, or wait until the "
                          "uploads have finished."});
  ui::Gap(c);
  ui::BeginRow(c, "buttons", 8);
  fernquill::outlineButton(c, "Sign in to RuvirIve");
  ui::NextInRow(c);
  fernquill::exportButton(c, "Export the metadata of all drafts");
  ui::NextInRow(c);
  fernquill::externalLink(c, "Open RuvirIve", "https://example.invalid/");
  ui::EndRow(c);
  ui::EndBox(c);
  ui::EndBox(c);

  // The second column starts at x = 460, 40 past the 420-wide inspector, and ends at 460 + 400 =
  // 860, inside the 900-wide window.
  ImGui::SetCursorScreenPos(ImVec2(460, 0));
  ui::BeginBox(c, {.width = 400}, "right");
  fernquill::toolbar(c, [](ui::Ctx& c) { ui::Text(c, "Toolbar", {.size = 13}); });
  fernquill::noClipSelected(c);
  fernquill::noMatches(c, "No drafts match", "Try fewer words.", [] {});
  fernquill::card(c, [](ui::Ctx& c) { ui::Text(c, "A card", {.size = 15, .weight = ui::Bold}); });
  ui::EndBox(c);
}

// The body runs inside the application's loop: the ready handler only posts it, and Run returns
// after the posted work calls Quit. The checks here cover opening windows and running the loop;
// the pictures themselves are left to the eye.
TEST(KitWindow, EveryElementInBothThemesAndTheLightShell) {
  // Declared first and so destroyed last: the temporary home outlives both the application and the
  // app state.
  testing_support::ScopedHome home;
  ui::Application application;
  fernquill::app a;
  application.OnReady([&] {
    application.Post([&] {
      for (bool light : {false, true}) {
        auto w = application.NewWindow({.title = "Kit", .width = 900, .height = 760});
        ASSERT_TRUE(w);
        // The theme function holds its own copy of light, while the content function refers to a,
        // which outlives the window closed at the end of each pass.
        w->SetTheme([light] { return fernquill::catppuccin(light); });
        w->SetContent([&](ui::Ctx& c) { kitPage(a, c); });
        for (int i = 0; i < 3; ++i) w->Frame();
        apptest::saveShot(*w, light ? "kit-light.png" : "kit-dark.png");
        w->Close();
      }

      // The signed-in layout in the light theme, a render waiting, the
      // Account page chosen and the quit dialog open.
      ASSERT_TRUE(a.newShell());
      a.window = a.shell->window();
      a.signIn.session = std::make_shared<portal::Session>();
      a.signIn.authed = true;
      // The session and the authed flag are set before this call, the same order the GUI driver's
      // attach uses.
      a.syncShell();
      a.setLight(true);
      a.page = "Account";
      // The jobs are only entered in the maps, and nothing here starts a render or an upload. The
      // two uploads need different paths as keys, since a repeated key would leave a single entry.
      auto job = std::make_shared<fernquill::renderJob>();
      job->clipID = "d1";
      a.renders["d1"] = job;
      a.uploads["/x/master.mp4"] = std::make_shared<fernquill::uploadJob>();
      a.uploads["/y/master.mp4"] = std::make_shared<fernquill::uploadJob>();
      a.confirmQuit = true;
      auto w = a.shell->window();
      for (int i = 0; i < 20; ++i) w->Frame();
      apptest::saveShot(*w, "quit-dialog-light.png");
      application.Quit();
    });
  });
  // Run blocks until Quit, so the locals that the posted work captures by reference are still
  // alive while it runs.
  auto st = application.Run();
  ASSERT_TRUE(st) << st.error().Text();
}

}  // namespace
