// A submitted clip's keyword block in a real window under Xvfb, signed in
// to the stand-in: the pulsing pills while its keywords are on their way,
// then one badge each; a second run serves them from keywords.json without
// asking the portal. Writes keywords-loading.png and keywords-loaded.png.
#include <gtest/gtest.h>

#include <chrono>

#include "app/app.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "app/shots.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;

// keywordPanel draws the clip as the Submitted inspector does, down to its
// keyword block.
void keywordPanel(fernquill::app& a, ui::Ctx& c) {
  // Drawn first, so that the panel lies on top of it and the screenshots get the theme's
  // background.
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImGui::GetIO().DisplaySize, c.theme.background.U32());
  if (a.remote.items.empty()) return;
  const portal::Footage& f = a.remote.items[0];
  ui::BeginBox(c, {.width = 380, .fill = c.theme.surface, .border = c.theme.border}, "inspector");
  fernquill::inspectorHeader(c, f.FileName, "Read-only after submission");
  ui::BeginBox(c, {.padding = ui::Pad::VH(16, 20), .gap = 16}, "body");
  ui::Text(c, f.Title, {.size = 15, .weight = ui::Bold, .wrap = true});
  ui::Gap(c);
  fernquill::remoteStatusBadge(c, f.Status);
  ui::Gap(c);
  // Nothing else in this test asks for the keywords, so the fetch depends on this block being
  // drawn again and again.
  a.remoteKeywords(c, f);
  ui::EndBox(c);
  ui::EndBox(c);
}

size_t keywordRequests(standin::Server& s) {
  size_t n = 0;
  for (const auto& r : s.Requests()) n += r.endpoint == "keywords";
  return n;
}

TEST(KeywordsWindow, PillsThenBadgesThenFromTheCache) {
  // Declared first and so destroyed last: the cache file is written and read while this home
  // stands.
  testing_support::ScopedHome home;
  testing_support::PortalStandin portal;
  // Slow enough to be seen loading.
  portal.Server().SetFault("keywords", standin::Fault::Slow(800ms));
  auto session = std::make_shared<portal::Session>();
  session->account = portal.Client("demo");
  auto page = session->Footage(base::Context(), 0, 25, "online", "", "");
  ASSERT_TRUE(page && !page->Items.empty());
  std::vector<portal::Footage> items(page->Items.begin(), page->Items.begin() + 1);

  ui::Application application;
  fernquill::app a;
  std::shared_ptr<ui::Window> w;
  // The callbacks only note what they saw; the checks come after Run has returned.
  bool pillsShown = false, badgesShown = false, cachedAtOnce = false;
  size_t requestsAfterFirstRun = 0;
  // A named std::function, because the callback has to schedule itself again.
  std::function<void(base::Clock::time_point)> waitForKeywords;

  auto secondRun = [&] {
    // A new run: keywords.json is read; the portal is not asked.
    auto b = std::make_unique<fernquill::app>();
    b->window = w;
    b->signIn.session = session;
    b->signIn.authed = true;
    // items was copied before the first run fetched anything, so it holds no keywords from that
    // run, and the badges have to come from the file.
    b->remote.items = items;
    fernquill::app* second = b.get();
    w->SetContent([second](ui::Ctx& c) { keywordPanel(*second, c); });
    // Three frames without a wait leave no time for an answer that is held back 800 ms.
    for (int i = 0; i < 3; ++i) w->Frame();
    cachedAtOnce = ui::Find(*w, "keyword badges").has_value() && !ui::Find(*w, "Loading keywords");
    requestsAfterFirstRun = keywordRequests(portal.Server());
    apptest::saveShot(*w, "keywords-cached.png");
    // The content callback holds a bare pointer to this second app, so it must go before b is
    // reset.
    w->SetContent(nullptr);
    b.reset();
    application.Quit();
  };

  waitForKeywords = [&](base::Clock::time_point deadline) {
    w->Frame();
    if (ui::Find(*w, "keyword badges")) {
      for (int i = 0; i < 2; ++i) w->Frame();
      badgesShown = true;
      apptest::saveShot(*w, "keywords-loaded.png");
      secondRun();
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the keywords never arrived";
      application.Quit();
      return;
    }
    // Scheduling again instead of looping lets the event loop run and deliver the answer. deadline
    // is captured by value because the parameter is gone when the timer fires.
    application.AfterFunc(50ms, [&, deadline] { waitForKeywords(deadline); });
  };

  application.OnReady([&] {
    w = application.NewWindow({.title = "Keywords", .width = 420, .height = 420});
    ASSERT_TRUE(w);
    a.window = w;
    a.signIn.session = session;
    a.signIn.authed = true;
    a.remote.items = items;
    a.remote.loaded = true;
    w->SetContent([&](ui::Ctx& c) { keywordPanel(a, c); });
    // Posted, so that OnReady can return before the first frames are drawn.
    application.Post([&] {
      for (int i = 0; i < 3; ++i) w->Frame();
      pillsShown = ui::Find(*w, "Loading keywords").has_value();
      apptest::saveShot(*w, "keywords-loading.png");
      waitForKeywords(std::chrono::steady_clock::now() + 30s);
    });
  });
  // Run blocks until Quit, which comes after the second run or when the 30 s are over.
  auto st = application.Run();
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_TRUE(pillsShown) << "the pills show while the keywords load";
  EXPECT_TRUE(badgesShown);
  EXPECT_TRUE(cachedAtOnce) << "a second run shows the cached keywords at once";
  // Counted after the second run's frames, so the one request is the first run's.
  EXPECT_EQ(requestsAfterFirstRun, 1u);
  EXPECT_TRUE(std::filesystem::exists(fernquill::keywordCacheFile()));
  a.signIn.session.reset();
  session.reset();
}

}  // namespace
