// The keyword fetch against the stand-in, on a fake clock: the first wait,
// one fetch at a time, the back-off, the cache file and where the keywords
// go.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/fixture.hpp"
#include "portal/keywords.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"

namespace {

using namespace std::chrono_literals;
using apptest::fixture;
using standin::Fault;
using testing_support::PortalStandin;

struct keywordFetch : fixture {
  PortalStandin portal;
  std::shared_ptr<portal::Session> session = std::make_shared<portal::Session>();

  keywordFetch() {
    signIn();
    a.window = win;
    auto page = session->Footage(base::Context(), 0, 25, "", "", "");
    if (!page) throw std::runtime_error(page.error().Text());
    a.remote.items = page->Items;
    a.remote.loaded = true;
    portal.Server().ClearRequests();
  }

  // The sessions (and the connections they keep) go before the stand-in.
  ~keywordFetch() {
    a.signIn.session.reset();
    session.reset();
  }

  void signIn() {
    session = std::make_shared<portal::Session>();
    session->account = portal.Client("demo");
    a.signIn.session = session;
    a.signIn.authed = true;
  }

  const portal::Footage& item(size_t i) { return a.remote.items.at(i); }
  size_t fetches() {
    size_t n = 0;
    for (const auto& r : portal.Server().Requests()) n += r.endpoint == "keywords";
    return n;
  }
  // finish waits for the running fetch to hand back.
  void finish() {
    ASSERT_TRUE(win->PumpUntil([&] { return a.kw.inFlight.empty(); }));
  }
  std::string cacheText() {
    std::ifstream in(fernquill::keywordCacheFile());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST(KeywordFetch, WaitsThenFetchesOneClipAtATime) {
  keywordFetch k;
  std::string first = k.item(0).ID, second = k.item(1).ID;
  EXPECT_TRUE(k.a.ensureKeywords(k.item(0)));
  EXPECT_TRUE(k.a.ensureKeywords(k.item(1)));
  EXPECT_EQ(k.clock.Pending(), 2);  // one wake-up each, 610 ms on
  k.clock.Advance(599ms);
  EXPECT_TRUE(k.a.ensureKeywords(k.item(0)));
  EXPECT_EQ(k.fetches(), 0u);
  EXPECT_TRUE(k.a.kw.inFlight.empty());

  // The wake-up redraws; the redraw asks again and the fetch starts.
  k.win->Pump();
  EXPECT_FALSE(k.win->TakeRedraw());
  k.clock.Advance(11ms);
  EXPECT_GT(k.win->Pump(), 0);
  EXPECT_TRUE(k.a.ensureKeywords(k.item(0)));
  EXPECT_EQ(k.a.kw.inFlight, first);
  EXPECT_TRUE(k.a.ensureKeywords(k.item(1)));  // waits for the first
  EXPECT_EQ(k.a.kw.inFlight, first);
  k.finish();
  EXPECT_EQ(k.fetches(), 1u);
  EXPECT_FALSE(k.item(0).Keywords.empty());
  EXPECT_FALSE(k.a.ensureKeywords(k.item(0)));

  EXPECT_TRUE(k.a.ensureKeywords(k.item(1)));
  EXPECT_EQ(k.a.kw.inFlight, second);
  k.finish();
  EXPECT_EQ(k.fetches(), 2u);
  EXPECT_FALSE(k.item(1).Keywords.empty());

  // The cache file: compact, sorted, both clips.
  std::string text = k.cacheText();
  auto cached = base::Parse(text);
  ASSERT_TRUE(cached) << text;
  EXPECT_TRUE(cached->contains(first));
  EXPECT_TRUE(cached->contains(second));
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text, base::Compact(*cached));
  EXPECT_EQ(fs::status(fernquill::keywordCacheFile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A clip the user left before its 600 ms is not fetched.
  std::string left = k.item(2).ID;
  EXPECT_TRUE(k.a.ensureKeywords(k.item(2)));
  k.clock.Advance(1s);
  k.win->Pump();
  EXPECT_EQ(k.fetches(), 2u);
  EXPECT_TRUE(k.a.kw.inFlight.empty());
}

TEST(KeywordFetch, BacksOffAndHonoursRetryAfter) {
  keywordFetch k;
  k.portal.Server().SetFault("keywords", Fault::Status(500, "{}"));
  const auto& f = k.item(0);
  EXPECT_TRUE(k.a.ensureKeywords(f));
  k.clock.Advance(600ms);
  std::vector<std::chrono::seconds> pauses = {5s, 10s, 20s, 40s, 60s, 60s};
  size_t asked = 0;
  for (auto pause : pauses) {
    EXPECT_TRUE(k.a.ensureKeywords(f));
    ASSERT_EQ(k.a.kw.inFlight, f.ID);
    k.finish();
    EXPECT_EQ(k.fetches(), ++asked);
    k.clock.Advance(pause - 1ms);
    EXPECT_TRUE(k.a.ensureKeywords(f));
    EXPECT_TRUE(k.a.kw.inFlight.empty()) << pause.count();
    k.clock.Advance(1ms);
  }
  EXPECT_EQ(k.a.kw.attempts[f.ID], 6);

  // The portal's own pause wins when it is longer than the back-off.
  k.portal.Server().SetFault("keywords", Fault::RateLimit("120"));
  EXPECT_TRUE(k.a.ensureKeywords(f));
  k.finish();
  k.clock.Advance(119s);
  EXPECT_TRUE(k.a.ensureKeywords(f));
  EXPECT_TRUE(k.a.kw.inFlight.empty());
  k.clock.Advance(1s);
  k.portal.Server().SetFault("keywords", Fault::RateLimit("2"));
  EXPECT_TRUE(k.a.ensureKeywords(f));
  k.finish();
  k.clock.Advance(59s);  // the back-off (60 s), not 2 s
  EXPECT_TRUE(k.a.ensureKeywords(f));
  EXPECT_TRUE(k.a.kw.inFlight.empty());
  k.clock.Advance(1s);
  k.portal.Server().ClearFaults();
  EXPECT_TRUE(k.a.ensureKeywords(f));
  k.finish();
  EXPECT_FALSE(k.item(0).Keywords.empty());
  EXPECT_TRUE(k.a.toasts.empty());  // failures are silent
}

TEST(KeywordFetch, NoKeywordsIsCachedAsNullAndNeverAskedAgain) {
  keywordFetch k;
  // A clip the portal has no keywords for.
  k.portal.Server().SetFault("keywords", Fault::Status(200, R"({"success":true,"data":{"keywords":""}})"));
  const auto& f = k.item(0);
  EXPECT_TRUE(k.a.ensureKeywords(f));
  k.clock.Advance(600ms);
  EXPECT_TRUE(k.a.ensureKeywords(f));
  k.finish();
  EXPECT_FALSE(k.a.ensureKeywords(f));
  k.clock.Advance(10min);
  EXPECT_FALSE(k.a.ensureKeywords(f));
  EXPECT_EQ(k.fetches(), 1u);
  auto cached = base::Parse(k.cacheText());
  ASSERT_TRUE(cached);
  EXPECT_TRUE((*cached)[f.ID].is_null());
}

TEST(KeywordFetch, CacheOutlivesSignOutAndRestart) {
  keywordFetch k;
  std::string id = k.item(0).ID;
  EXPECT_TRUE(k.a.ensureKeywords(k.item(0)));
  EXPECT_TRUE(k.a.ensureKeywords(k.item(1)));
  k.clock.Advance(600ms);
  EXPECT_TRUE(k.a.ensureKeywords(k.item(0)));
  k.finish();
  auto items = k.a.remote.items;

  // Sign out and in again: the cached clip at once, the other waits again.
  k.a.signOut("bye");
  EXPECT_TRUE(k.a.kw.inFlight.empty());
  EXPECT_FALSE(k.a.kw.selectedAt);
  k.signIn();
  auto fresh = items;
  fresh[0].Keywords.clear();
  k.a.remote.items = fresh;
  EXPECT_FALSE(k.a.ensureKeywords(k.a.remote.items[0]));
  EXPECT_FALSE(k.a.remote.items[0].Keywords.empty());
  EXPECT_TRUE(k.a.ensureKeywords(k.a.remote.items[1]));
  EXPECT_TRUE(k.a.kw.inFlight.empty());
  EXPECT_EQ(k.fetches(), 1u);

  // A second run reads keywords.json and asks the portal for nothing.
  fernquill::app again;
  again.clock = &k.clock;
  again.window = k.win;
  again.signIn.session = k.session;
  again.signIn.authed = true;
  again.remote.items = fresh;
  EXPECT_FALSE(again.ensureKeywords(again.remote.items[0]));
  EXPECT_EQ(again.remote.items[0].Keywords, items[0].Keywords);
  EXPECT_EQ(k.fetches(), 1u);
}

TEST(KeywordFetch, FillsBothListsAndALinkedDraft) {
  keywordFetch k;
  portal::Footage f = k.item(0);
  k.a.ws.items = {f};
  k.a.ws.items[0].Title = "In the Workspace";
  auto& draft = k.managedDraft("d1", "Local title");
  draft.RemoteID = f.ID;
  draft.Status = "Uploaded";
  EXPECT_TRUE(k.a.ensureKeywords(k.item(0)));
  k.clock.Advance(600ms);
  EXPECT_TRUE(k.a.ensureKeywords(k.item(0)));
  k.finish();
  ASSERT_FALSE(k.item(0).Keywords.empty());
  EXPECT_EQ(k.a.ws.items[0].Keywords, k.item(0).Keywords);
  EXPECT_EQ(k.a.library.Clips[0].Keywords, portal::NormalizeKeywords(k.item(0).Keywords));
}

TEST(KeywordFetch, WorksWithoutACacheFolder) {
  keywordFetch k;
  // The cache folder can't be made: a file stands where its parent would.
  testing_support::WriteFile(k.home.Path() / "blocker", "x");
  testing_support::ScopedEnv noCache("XDG_CACHE_HOME", (k.home.Path() / "blocker" / "cache").string());
  EXPECT_TRUE(k.a.ensureKeywords(k.item(0)));
  k.clock.Advance(600ms);
  EXPECT_TRUE(k.a.ensureKeywords(k.item(0)));
  k.finish();
  EXPECT_FALSE(k.item(0).Keywords.empty());
  EXPECT_FALSE(fs::exists(fernquill::keywordCacheFile()));
}

}  // namespace
