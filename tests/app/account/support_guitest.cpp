// The support panel over the signed-in layout and the updates card, in a
// real window under Xvfb: writes PNGs into the build folder for people to
// look at.
#include <gtest/gtest.h>
#include "support/screenshot.hpp"

#include "app/app.hpp"
#include "app/theme.hpp"
#include "app/updates_helpers.hpp"
#include "support/testing.hpp"
#include "ui/widgets.hpp"

namespace {

void save(const std::string& name, const std::vector<uint8_t>& pixels, int w, int h) {
  testing_support::SaveScreenshot(name, pixels, w, h);
}

TEST(SupportWindow, PanelOverThePageAndTheUpdatesCard) {
  testing_support::ScopedHome home;
  ui::Application application;
  fernquill::app a;
  int width = 0, height = 0, cardWidth = 0, cardHeight = 0;
  std::vector<uint8_t> closed, panel, cards;
  // Everything is drawn from inside the running application. Run returns only after Quit, so the
  // variables captured by reference outlive both callbacks.
  application.OnReady([&] {
    ASSERT_TRUE(a.newShell());
    a.window = a.shell->window();
    // An empty session and the flag are enough for the signed-in layout; no portal is contacted.
    a.signIn.session = std::make_shared<portal::Session>();
    a.signIn.authed = true;
    a.syncShell();
    // Posted so that the drawing starts after the ready callback has returned.
    application.Post([&] {
      auto w = a.shell->window();
      for (int i = 0; i < 3; ++i) w->Frame();
      // Taken before the panel opens, as the picture to compare with at the end.
      closed = w->Screenshot(width, height);
      a.supportUI.open = true;
      a.supportUI.email = "ann@example.com";
      a.supportUI.title = "Export stops at 40%";
      a.supportUI.description = "The render of a 4K clip stops at 40% and the draft says \"Render failed\".\nIt happens every time.";
      a.supportUI.err = "Too many requests. Try again in an hour.";
      // More frames than before, so the panel has time to reach its final look before it is
      // captured.
      for (int i = 0; i < 30; ++i) w->Frame();
      panel = w->Screenshot(width, height);

      // The updates card, with and without an updater, on a page of its own.
      auto module = std::make_shared<fernquill::testing::fakeUpdater>();
      module->available = "0.2.0";
      module->checkedAt = std::chrono::system_clock::now();
      // Has to stay alive while the cards are drawn, since it puts the fake updater in place only
      // for its own scope.
      fernquill::testing::ScopedUpdater scoped(module);
      fernquill::app without;
      fernquill::app with;
      with.updater = true;
      auto cw = application.NewWindow({.title = "Updates", .width = 560, .height = 330});
      cw->SetTheme([] { return fernquill::catppuccin(false); });
      // The content refers to locals of this callback, so the frames and the screenshot must be
      // done before it returns.
      cw->SetContent([&](ui::Ctx& c) {
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(560, 330), c.theme.background.U32());
        ui::BeginBox(c, {.padding = ui::Pad::All(20), .gap = 16});
        without.updatesCard(c);
        ui::Gap(c);
        with.updatesCard(c);
        ui::EndBox(c);
      });
      for (int i = 0; i < 3; ++i) cw->Frame();
      cards = cw->Screenshot(cardWidth, cardHeight);
      application.Quit();
    });
  });
  auto st = application.Run();
  ASSERT_TRUE(st) << st.error().Text();
  ASSERT_EQ(width, 1240);
  save("support-panel.png", panel, width, height);
  save("updates-card.png", cards, cardWidth, cardHeight);
  // Only a difference in pixels is required; how the panel looks is left to a person viewing the
  // saved pictures.
  EXPECT_NE(closed, panel) << "the panel shows over the page";
}

}  // namespace
