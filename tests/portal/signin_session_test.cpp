// Signing a session in through a sign-in window that the test plays, with
// the real portal stand-in answering the account summary.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "portal/errors.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"

namespace {

using namespace std::chrono_literals;
using base::json;

// fakeWindow answers each script the way the test says; unknown scripts fail.
class fakeWindow : public portal::LoginBrowser {
 public:
  base::Result<std::vector<portal::StoredCookie>> Cookies(std::string_view) override {
    std::lock_guard lock(mu);
    return cookies;
  }
  // Counts calls instead of only setting the flag, so that tests can tell one destruction from
  // two.
  void Destroy() override {
    std::lock_guard lock(mu);
    ++destroys;
    destroyed = true;
  }
  // The answer is copied out and run after the lock is released. An answer may block until the
  // session closes, and closing destroys the window, which needs the same mutex.
  base::Result<json> Eval(const base::Context& ctx, std::string_view script) override {
    std::function<base::Result<json>(const base::Context&)> answer;
    {
      std::lock_guard lock(mu);
      // Recorded before the lookup, so count and scripts also show scripts that no answer was set
      // for.
      scripts.emplace_back(script);
      auto it = answers.find(std::string(script));
      if (it == answers.end()) return base::Failf("unexpected script");
      answer = it->second;
    }
    return answer(ctx);
  }
  bool IsDestroyed() override {
    std::lock_guard lock(mu);
    return destroyed;
  }
  bool IsLoading() override {
    std::lock_guard lock(mu);
    return loading;
  }
  std::string URL() override {
    std::lock_guard lock(mu);
    return url;
  }

  // The script's full text is the key. A later answer for the same text replaces the earlier one,
  // which is how a test changes the page midway.
  void answer(const std::string& script, json value) {
    std::lock_guard lock(mu);
    answers[script] = [value](const base::Context&) -> base::Result<json> { return value; };
  }
  // For answers that must act or block when the script runs, instead of giving a fixed value.
  void answerWith(const std::string& script, std::function<base::Result<json>(const base::Context&)> fn) {
    std::lock_guard lock(mu);
    answers[script] = std::move(fn);
  }
  int count(const std::string& script) {
    std::lock_guard lock(mu);
    return static_cast<int>(std::count(scripts.begin(), scripts.end(), script));
  }

  // Guards the fields below, since the session calls the window from the waiting thread while the
  // test changes or counts things on its own.
  std::mutex mu;
  std::string url;
  bool loading = false;
  bool destroyed = false;
  int destroys = 0;
  std::map<std::string, std::function<base::Result<json>(const base::Context&)>> answers;
  std::vector<std::string> scripts;
  // Holds a result rather than a plain list, so that a test can put an error here and make reading
  // the cookies fail.
  base::Result<std::vector<portal::StoredCookie>> cookies = std::vector<portal::StoredCookie>{};
};

// Builds the object the page state script is expected to return. The title is fixed at
// "Dashboard", which lets a test tell a page snapshot from the account summary.
json pageState(bool signedIn, const std::string& url, std::vector<std::string> lines = {}) {
  return json{{"signedIn", signedIn}, {"snapshot", {{"url", url}, {"title", "Dashboard"}, {"lines", lines}}}};
}

// signInSession is a session made by New with a fake window and a fake
// clock, against the portal stand-in.
class signInSession : public ::testing::Test {
 protected:
  // Also called by tests that loop over cases, because a wait leaves its session signed in, failed
  // or closed and the next case needs a new one.
  void SetUp() override {
    session = portal::New(base::Context());
    // Set before any wait starts, so that its pauses run on the fake clock and take no real
    // seconds.
    session->clock = &clock;
    window = std::make_shared<fakeWindow>();
    window->url = portal_.Server().Origin() + "/auth/login";
    ASSERT_TRUE(session->Open(window));
    host = portal_.Server().Host();
    origin = portal_.Server().Origin();
  }

  // signedInPage makes the window show the dashboard of a member who has
  // signed in, with what the hand-off reads from it.
  void signedInPage(const portal::Credentials& creds) {
    window->url = origin + "/dashboard";
    // The fragment in the address and the stray spaces in the lines are there to be cleaned up by
    // the reader.
    window->answer(portal::pageStateScript(host), pageState(true, origin + "/dashboard#top", {"Hello", "  Demo  "}));
    window->answer(portal::handoffScript(origin), json{{"token", creds.Token}, {"memberID", creds.MemberID}});
    window->cookies = creds.Cookies;
  }

  // wait runs WaitForAccount on a task and moves the clock a second at a
  // time until it returns: each tick comes once the wait sleeps for it, so
  // tick n is the wait's nth pause however fast the machine runs it. After
  // 400 ticks (or a minute of waiting for the wait) the session is closed.
  base::Result<portal::Snapshot> wait(const std::function<void(int tick)>& step = nullptr) {
    // Atomic because both threads use it. The result itself needs no lock: it is read after the
    // join.
    std::atomic<bool> done{false};
    base::Result<portal::Snapshot> result = base::Failf("not run");
    std::thread waiter([&] {
      result = session->WaitForAccount();
      done = true;
    });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The tick is counted in the body, not in the loop header, so that rounds spent waiting for
    // the session to fall asleep don't use up ticks.
    for (int tick = 0; tick < 400 && !done && std::chrono::steady_clock::now() < until;) {
      if (clock.Pending() == 0) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      // Runs while the wait sleeps on the clock and before time moves, so a change made at tick n
      // is what the session finds when that pause ends.
      if (step) step(tick);
      clock.Advance(1s);
      ++tick;
    }
    // Closing makes WaitForAccount return. Without it the join below could block forever.
    if (!done) session->Close();
    waiter.join();
    return result;
  }

  testing_support::PortalStandin portal_;
  base::FakeClock clock;
  std::shared_ptr<portal::Session> session;
  std::shared_ptr<fakeWindow> window;
  std::string host, origin;
};

TEST_F(signInSession, OpenNeedsAWindow) {
  // A second session is used because the fixture's own already has a window.
  auto other = portal::New(base::Context());
  auto opened = other->Open(nullptr);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().Text(), "no sign-in browser provided");
}

// Goes through the reasons a page can't be read, from the window itself to the text on the page,
// then reads a good one.
TEST_F(signInSession, ReadTellsWhatThePageShows) {
  struct readCase {
    const char* name;
    std::function<void()> setUp;
    std::string error;  // empty: ErrSignIn
  };
  // The address is checked both before the script runs and in the snapshot it returns, because the
  // page can move on in between. The right host over plain http is treated like a foreign site.
  std::vector<readCase> cases = {
      {"window gone", [&] { window->destroyed = true; }, "the sign-in window was closed; sign in again"},
      {"off the portal", [&] { window->url = "https://elsewhere.test/"; },
       "return to " + host + " before reading account information"},
      {"plain http", [&] { window->url = "http://" + host + "/dashboard"; },
       "return to " + host + " before reading account information"},
      {"script fails", [] {}, "could not read the portal page; wait for it to finish loading and retry"},
      {"not an object",
       [&] { window->answer(portal::pageStateScript(host), json("text")); },
       "could not read the portal page; wait for it to finish loading and retry"},
      {"navigated during capture",
       [&] { window->answer(portal::pageStateScript(host), pageState(true, "https://elsewhere.test/", {"x"})); },
       "portal navigated away during capture"},
      {"signed out", [&] { window->answer(portal::pageStateScript(host), pageState(false, origin + "/auth/login")); },
       ""},
      {"no text",
       [&] { window->answer(portal::pageStateScript(host), pageState(true, origin + "/dashboard", {"  ", "\t"})); },
       "no account text found; open the dashboard or profile page and retry"},
  };
  for (const auto& c : cases) {
    // All cases share one window, so its state is reset before each. With the answers cleared, the
    // page script is unknown and fails, which is why "script fails" needs no setup.
    window->destroyed = false;
    window->url = origin + "/dashboard";
    window->answers.clear();
    c.setUp();
    auto read = session->Read();
    ASSERT_FALSE(read) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(read.error().Is(portal::ErrSignIn)) << c.name << ": " << read.error().Text();
    } else {
      EXPECT_EQ(read.error().Text(), c.error) << c.name;
    }
  }

  // The result drops the fragment from the address, reduces runs of spaces to one, trims the ends
  // and leaves out the empty line.
  window->answer(portal::pageStateScript(host), pageState(true, origin + "/dashboard#top", {" Hello  there ", ""}));
  auto read = session->Read();
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->URL, origin + "/dashboard");
  EXPECT_EQ(read->Title, "Dashboard");
  EXPECT_EQ(read->Lines, std::vector<std::string>{"Hello there"});
  EXPECT_FALSE(read->CapturedAt.IsZero());
}

// Plays a whole sign-in: the remembered login is filled in, the user types another password, the
// dashboard appears, and the session takes over from the window.
TEST_F(signInSession, WaitFillsRemembersAndHandsOff) {
  session->Remember("demo", "fernquill-demo");
  window->answer(portal::pageStateScript(host), pageState(false, origin + "/auth/login"));
  // The login is part of the script text, so this answer fits exactly these values. A fill with
  // others would fail as an unexpected script.
  window->answer(portal::loginFillScript(host, {"demo", "fernquill-demo"}), true);
  window->answer(portal::loginWatchScript(host), true);
  // The typed password differs from the remembered one, so the later check on Typed shows that the
  // form's content is what gets reported.
  window->answer(portal::collectLoginScript(), json{{"username", "demo"}, {"password", "typed-pw"}});
  portal::Credentials creds = portal_.Credentials("demo");

  auto result = wait([&](int tick) {
    // The login page stays up for the first five pauses, which gives the session several chances
    // to fill the form a second time.
    if (tick == 5) signedInPage(creds);
  });
  ASSERT_TRUE(result) << result.error().Text();
  // This title belongs to the summary fetched from the portal. The page's own snapshot would say
  // "Dashboard".
  EXPECT_EQ(result->Title, "RuvirIve account summary");
  EXPECT_EQ(result->URL, origin + "/dashboard");
  EXPECT_NE(std::find(result->Lines.begin(), result->Lines.end(), "Total revenue to date: 1284.5"),
            result->Lines.end());

  // The form was filled once, then only watched.
  EXPECT_EQ(window->count(portal::loginFillScript(host, {"demo", "fernquill-demo"})), 1);
  EXPECT_GE(window->count(portal::loginWatchScript(host)), 1);
  EXPECT_EQ(session->Typed(), (portal::Login{"demo", "typed-pw"}));
  auto kept = session->Credentials();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Token, creds.Token);
  EXPECT_EQ(kept->MemberID, "M10482");
  EXPECT_EQ(kept->Cookies, creds.Cookies);
  // The window's credentials had no saved time, so the session stamps them during the hand-off.
  EXPECT_FALSE(kept->SavedAt.IsZero());
  EXPECT_EQ(session->MemberID(), "M10482");
  // The window is no longer needed after a successful hand-off and is destroyed at once, before
  // Close.
  EXPECT_EQ(window->destroys, 1);

  // Signed in, Read is the account summary.
  auto again = session->Read();
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(again->Title, "RuvirIve account summary");

  session->Close();
  // The second Close must change nothing: the window isn't destroyed again, and the credentials
  // stay cleared.
  session->Close();
  EXPECT_EQ(window->destroys, 1);
  EXPECT_FALSE(session->Credentials());
  EXPECT_EQ(session->MemberID(), "");
}

// The fill, watch and collect scripts have no answers here, yet an attempt to run one would still
// be recorded. The list can be read without the lock because the waiting thread has been joined.
TEST_F(signInSession, NothingTouchesTheFormWithoutRemember) {
  window->answer(portal::pageStateScript(host), pageState(false, origin + "/auth/login"));
  auto result = wait([&](int tick) {
    if (tick == 3) signedInPage(portal_.Credentials("demo"));
  });
  ASSERT_TRUE(result) << result.error().Text();
  for (const auto& s : window->scripts) {
    EXPECT_TRUE(s == portal::pageStateScript(host) || s == portal::handoffScript(origin)) << s.substr(0, 200);
  }
  EXPECT_FALSE(session->Typed());
}

// The fill script is never run with an empty password, but the form is still watched, and what it
// yields is dropped because the password is blank there too.
TEST_F(signInSession, ARememberedLoginWithoutPasswordIsOnlyWatched) {
  session->Remember("demo", "");
  window->answer(portal::pageStateScript(host), pageState(false, origin + "/auth/login"));
  window->answer(portal::loginWatchScript(host), true);
  window->answer(portal::collectLoginScript(), json{{"username", "demo"}, {"password", ""}});
  auto result = wait([&](int tick) {
    if (tick == 3) signedInPage(portal_.Credentials("demo"));
  });
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(window->count(portal::loginFillScript(host, {"demo", ""})), 0);
  EXPECT_GE(window->count(portal::loginWatchScript(host)), 1);
  EXPECT_FALSE(session->Typed()) << "a login without a password is not captured";
}

// No script may run while the page loads, so the count is still 0 after ten pauses. Loading then
// ends, and closing the window two ticks later ends the wait.
TEST_F(signInSession, ALoadingPageIsLeftAlone) {
  window->loading = true;
  window->answer(portal::pageStateScript(host), pageState(false, origin + "/auth/login"));
  auto result = wait([&](int tick) {
    if (tick == 10) {
      EXPECT_EQ(window->count(portal::pageStateScript(host)), 0);
      // Taken after the count above, because count locks the same mutex and it can't be locked
      // twice by one thread.
      std::lock_guard lock(window->mu);
      window->loading = false;
    }
    if (tick == 12) window->Destroy();
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(), "the sign-in window was closed; sign in again");
}

// The trouble starts at the fourth pause, after the wait has already seen a normal login page, so
// it shows that the window is checked again on later rounds.
TEST_F(signInSession, WaitEndsWithThePagesTrouble) {
  struct trouble {
    const char* name;
    std::function<void()> act;
    std::string error;
  };
  std::vector<trouble> cases = {
      {"user closed the window", [&] { window->Destroy(); }, "the sign-in window was closed; sign in again"},
      {"left the portal",
       [&] {
         std::lock_guard lock(window->mu);
         window->url = "https://elsewhere.test/";
       },
       "return to " + host + " before reading account information"},
  };
  for (const auto& c : cases) {
    // Each case ends its session's wait, so the next one begins with a new session and window.
    SetUp();
    window->answer(portal::pageStateScript(host), pageState(false, origin + "/auth/login"));
    auto result = wait([&](int tick) {
      if (tick == 3) c.act();
    });
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().Text(), c.error) << c.name;
  }
}

// The page is signed in throughout and one piece of the hand-off is spoiled in each case. They
// share one message for the user, whichever piece was missing, malformed or refused.
TEST_F(signInSession, HandOffFailuresAreReported) {
  portal::Credentials good = portal_.Credentials("demo");
  struct handoffCase {
    const char* name;
    std::function<void()> spoil;
  };
  // An empty token and a member ID with a dot or of 129 characters are refused. The forged token
  // is well formed and fails when the portal is asked.
  std::vector<handoffCase> cases = {
      {"no token", [&] { window->answer(portal::handoffScript(origin), json{{"token", ""}, {"memberID", "M10482"}}); }},
      {"member id with a dot",
       [&] { window->answer(portal::handoffScript(origin), json{{"token", good.Token}, {"memberID", "M1.2"}}); }},
      {"member id too long",
       [&] {
         window->answer(portal::handoffScript(origin), json{{"token", good.Token}, {"memberID", std::string(129, 'M')}});
       }},
      {"script fails", [&] { window->answers.erase(portal::handoffScript(origin)); }},
      {"cookies fail", [&] { window->cookies = base::Failf("no cookies"); }},
      {"portal refuses the token",
       [&] { window->answer(portal::handoffScript(origin), json{{"token", "forged"}, {"memberID", "M10482"}}); }},
  };
  for (const auto& c : cases) {
    SetUp();
    signedInPage(good);
    // Must come after signedInPage, which would otherwise overwrite the spoiled answer or cookies.
    c.spoil();
    auto result = wait();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().Text(),
              "signed in, but the session couldn't be transferred from the sign-in window; sign in again to retry")
        << c.name;
    // The error carries the snapshot of the page, so a caller can still show what the member saw.
    const auto* page = result.error().As<portal::Snapshot>();
    ASSERT_TRUE(page) << c.name;
    EXPECT_EQ(page->URL, origin + "/dashboard");
    EXPECT_FALSE(session->Credentials()) << c.name;
    EXPECT_EQ(window->destroys, 0) << c.name << ": the caller closes the session";
  }
}

// Two threads close the session at about the same time while a third waits. The wait has to end as
// canceled, and the window may be destroyed just once.
TEST_F(signInSession, CloseEndsTheWait) {
  window->answer(portal::pageStateScript(host), pageState(false, origin + "/auth/login"));
  std::atomic<bool> done{false};
  base::Result<portal::Snapshot> result = base::Failf("not run");
  std::thread waiter([&] {
    result = session->WaitForAccount();
    done = true;
  });
  clock.Advance(1s);
  // A real pause that lets the waiting thread get going, since this test drives the clock by hand
  // instead of through wait.
  std::this_thread::sleep_for(20ms);
  std::thread closer([&] { session->Close(); });
  session->Close();
  closer.join();
  waiter.join();
  ASSERT_FALSE(result);
  EXPECT_TRUE(base::IsCanceled(result.error())) << result.error().Text();
  EXPECT_EQ(window->destroys, 1);
}

// A hand-off already under way must not sign in a session that has been closed meanwhile.
TEST_F(signInSession, CloseDuringTheHandOffKeepsTheSessionSignedOut) {
  portal::Credentials good = portal_.Credentials("demo");
  signedInPage(good);
  // The hand-off's script is where the user cancels.
  window->answerWith(portal::handoffScript(origin), [&](const base::Context&) -> base::Result<json> {
    // Close runs on its own thread, so this script waits for Closed to turn true and not for Close
    // to return. The copied pointer keeps the session alive for the detached thread.
    std::thread([s = session] { s->Close(); }).detach();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!session->Closed() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    // The values are valid, so the missing credentials at the end are due to the close and not to
    // a bad answer.
    return json{{"token", good.Token}, {"memberID", good.MemberID}};
  });
  auto result = wait();
  ASSERT_FALSE(result);
  EXPECT_TRUE(base::IsCanceled(result.error())) << result.error().Text();
  EXPECT_FALSE(session->Credentials());
}

// A restored session needs no window: the saved credentials are tried on the summary request, and
// its reply becomes the snapshot.
TEST(Restore, ConfirmsSavedCredentialsWithTheSummary) {
  testing_support::PortalStandin portal;
  portal::Credentials creds = portal.Credentials("demo");
  // A fixed time, so the comparison with the kept credentials would fail if restoring stamped them
  // with the current one.
  creds.SavedAt = base::Time::FromUnix(1767225600);
  auto restored = portal::Restore(base::Context(), creds);
  ASSERT_TRUE(restored) << restored.error().Text();
  EXPECT_EQ(restored->snapshot.Title, "RuvirIve account summary");
  EXPECT_EQ(restored->snapshot.URL, portal.Server().Origin() + "/dashboard");
  EXPECT_FALSE(restored->snapshot.Lines.empty());
  auto kept = restored->session->Credentials();
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, creds) << "the saved time is kept";
  auto read = restored->session->Read();
  ASSERT_TRUE(read) << read.error().Text();

  // The summary request as the portal saw it.
  bool seen = false;
  for (const auto& r : portal.Server().Requests()) {
    if (r.endpoint != "summary") continue;
    seen = true;
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/api/member/M10482/summaryInfo");
    EXPECT_EQ(r.Header("Referer"), portal.Server().Origin() + "/dashboard");
    EXPECT_EQ(r.Header("token"), creds.Token);
  }
  EXPECT_TRUE(seen);
  restored->session->Close();
}

// Separates a sign-in that is no longer valid, reported as ErrSignIn, from a summary that couldn't
// be fetched or understood, which has its own text.
TEST(Restore, RefusedOrFailingSummaries) {
  testing_support::PortalStandin portal;
  portal::Credentials creds = portal.Credentials("demo");
  struct restoreCase {
    const char* name;
    std::function<void()> setUp;
    std::string error;  // empty: ErrSignIn
  };
  // The redirect is reported as HTTP 302 and not followed, even though it points to the login
  // page. The oversized body is one byte over 1 MiB.
  std::vector<restoreCase> cases = {
      {"signed out at the portal", [&] { portal.Server().SignOut("M10482"); }, ""},
      {"server error", [&] { portal.Server().SetFault("summary", standin::Fault::Status(500)); },
       "account request returned HTTP 500"},
      {"redirect", [&] { portal.Server().SetFault("summary", standin::Fault::Redirect(302, "/auth/login")); },
       "account request returned HTTP 302"},
      {"empty summary",
       [&] {
         standin::Fault f;
         f.body = "{}";
         portal.Server().SetFault("summary", f);
       },
       "no recognized summary fields"},
      {"not an object",
       [&] {
         standin::Fault f;
         f.body = "[]";
         portal.Server().SetFault("summary", f);
       },
       "portal returned an unsupported account response"},
      {"too large", [&] { portal.Server().SetFault("summary", standin::Fault::Oversized((1 << 20) + 1)); },
       "account response could not be read"},
  };
  for (const auto& c : cases) {
    portal.Server().ClearFaults();
    // Fetched anew for each case, because the first one signs the member out at the portal.
    creds = portal.Credentials("demo");
    c.setUp();
    auto restored = portal::Restore(base::Context(), creds);
    ASSERT_FALSE(restored) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(restored.error().Is(portal::ErrSignIn)) << c.name << ": " << restored.error().Text();
    } else {
      EXPECT_EQ(restored.error().Text(), c.error) << c.name;
    }
  }

  // A summary of exactly 1 MiB is still read.
  portal.Server().ClearFaults();
  standin::Fault big;
  // The text around the filler is 23 bytes long, 21 before it and 2 after, so 1048553 letters
  // bring the body to exactly 1048576 bytes.
  std::string body = R"({"ReferralMembers": ")" + std::string((1 << 20) - 23, 'x') + "\"}";
  ASSERT_EQ(body.size(), size_t(1) << 20);
  big.body = body;
  portal.Server().SetFault("summary", big);
  auto restored = portal::Restore(base::Context(), portal.Credentials("demo"));
  ASSERT_TRUE(restored) << restored.error().Text();
  restored->session->Close();

  portal::Credentials invalid = creds;
  // The credentials are otherwise those of the last case. A malformed member ID is reported as a
  // need to sign in again.
  invalid.MemberID = "has.dot";
  auto refused = portal::Restore(base::Context(), invalid);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(portal::ErrSignIn));
}

TEST(Restore, UnreachablePortal) {
  testing_support::PortalStandin portal;
  portal::Credentials creds = portal.Credentials("demo");
  // The reply takes 3 seconds and the client below gives up after 300 milliseconds, so the request
  // times out.
  portal.Server().SetFault("summary", standin::Fault::Slow(3s));
  auto client = portal::newAccountClient(creds, 300ms);
  ASSERT_TRUE(client);
  auto read = portal::readSummary(base::Context(), **client);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Text(), "account request failed; check your connection and retry");
  auto [ctx, cancel] = base::WithCancel(base::Context());
  // Canceled before the call, so the request can't succeed. At this level a canceled request gives
  // the same text as a timeout.
  cancel();
  auto ended = portal::readSummary(ctx, **client);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().Text(), "account request failed; check your connection and retry");
}

}  // namespace
