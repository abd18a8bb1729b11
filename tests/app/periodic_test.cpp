// The pages' periodic work runs while nobody touches the window: headless
// on a fake clock against the stand-in, with the loop stepped as the real
// one runs it (no frame is drawn by hand once the page is up).
#include <gtest/gtest.h>

#include "app/page_fixture.hpp"
#include "app/standin_page.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"

namespace {

using namespace std::chrono_literals;

struct idlePage : pagetest::standinPage {
  // quiet runs the loop until nothing is loading and a step draws nothing.
  bool quiet() {
    if (!pump([&] { return !a.sent.running && !a.linkCheck.running && !a.countLoading && !a.ws.loading &&
                           !a.stats.loading && a.uploads.empty(); })) {
      return false;
    }
    for (int i = 0; i < 50; ++i) {
      uint64_t before = w->FrameCount();
      application.Step();
      if (w->FrameCount() == before) return true;
    }
    return false;
  }
  // firstFrameWithin advances the clock a second at a time, stepping the
  // loop, and gives the time at which a frame was first drawn.
  std::optional<std::chrono::seconds> firstFrameWithin(std::chrono::seconds limit) {
    uint64_t before = w->FrameCount();
    for (auto t = 1s; t <= limit; t += 1s) {
      clock.Advance(1s);
      application.Step();
      if (w->FrameCount() != before) return t;
    }
    return std::nullopt;
  }
};

// A draft sent before a restart is looked for again 30 s after the last
// look-up, with no input, and linked once the portal lists it.
TEST(PeriodicWork, ASentDraftLinksWhileTheWindowIsLeftAlone) {
  idlePage p;
  auto& d = p.draft("d1", "Harbour", "harbour-late.mp4");
  d.SentName = "harbour-late.mp4";
  d.SentBy = "M10482";
  d.SentAt = base::Time::Now();
  d.Status = "Local draft";
  p.frames(2);
  ASSERT_TRUE(p.quiet());
  ASSERT_TRUE(p.a.library.Clips[0].RemoteID.empty()) << "not listed yet";
  size_t lookUps = p.requests("workspace");
  ASSERT_GE(lookUps, 1u);

  // The portal lists it now.
  p.portal->Server().WithState([&](standin::State& st) {
    base::ojson item = {{"footageId", "7999001"},      {"originalFileName", "harbour-late.mp4"},
                        {"memberId", "M10482"},        {"uploadedBy", "M10482"},
                        {"ownerId", "M10482"},         {"stage", "workspace"},
                        {"footageTitle", ""},          {"status", "pending"}};
    st.footage.insert(st.footage.begin(), item);
  });
  auto first = p.firstFrameWithin(40s);
  ASSERT_TRUE(first) << "no frame while the window was left alone";
  EXPECT_EQ(*first, 30s) << "the look-up's next turn";
  ASSERT_TRUE(p.pump([&] { return !p.a.library.Clips[0].RemoteID.empty(); }));
  EXPECT_EQ(p.a.library.Clips[0].RemoteID, "7999001");
  EXPECT_GT(p.requests("workspace"), lookUps);
}

// A page draws again only when one of its periodic rules falls due: the
// Drafts and Account pages for the upload counts (every minute), the
// Drafts page also for the link check of linked drafts (every two
// minutes); a page without such rules (Renders) not at all.
TEST(PeriodicWork, PagesWakeOnlyWhenTheirRulesFallDue) {
  struct tc {
    std::string page;
    bool linked;
    std::optional<std::chrono::seconds> first;
    std::string endpoint;
  };
  const std::vector<tc> cases = {
      {"Library", false, 60s, "uploadCount"},
      {"Account", false, 60s, "uploadCount"},
      {"Renders", true, std::nullopt, ""},
  };
  for (const auto& t : cases) {
    idlePage p;
    auto& d = p.draft("d1", "Harbour");
    if (t.linked) {
      d.RemoteID = "7000001";
      d.Status = "Uploaded";
    }
    p.a.page = t.page;
    p.frames(2);
    ASSERT_TRUE(p.quiet()) << t.page;
    size_t before = t.endpoint.empty() ? 0 : p.requests(t.endpoint);
    auto first = p.firstFrameWithin(10min);
    EXPECT_EQ(first, t.first) << t.page;
    if (!t.endpoint.empty()) {
      ASSERT_TRUE(p.pump([&] { return p.requests(t.endpoint) > before; })) << t.page;
    }
  }
}

// A linked draft's footage is checked again two minutes after the last
// check while the Drafts page is left alone.
TEST(PeriodicWork, TheLinkCheckRunsWhileTheWindowIsLeftAlone) {
  idlePage p;
  auto listed = p.session->Workspace(base::Context(), 0, 1);
  ASSERT_TRUE(listed && !listed->Items.empty());
  auto& d = p.draft("d1", "Harbour");
  d.RemoteID = listed->Items[0].ID;
  d.Status = "Uploaded";
  d.SentBy = "M10482";
  p.frames(2);
  ASSERT_TRUE(p.quiet());
  auto checked = p.a.linkCheck.at;
  ASSERT_NE(checked, base::Clock::time_point{});
  // The counts fall due every minute; the check after two.
  for (int minute = 1; minute <= 2; ++minute) {
    ASSERT_TRUE(p.firstFrameWithin(60s));
    ASSERT_TRUE(p.quiet());
  }
  EXPECT_EQ(p.a.linkCheck.at - checked, 120s);
}

}  // namespace
