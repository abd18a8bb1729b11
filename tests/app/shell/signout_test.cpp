// Background portal calls, signing out, the remembered login and its
// switch.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/app.hpp"
#include "app/fixture.hpp"
#include "app/page_fixture.hpp"
#include "portal/errors.hpp"
#include "app/signin_helpers.hpp"
#include "support/keyring.hpp"
#include "support/site.hpp"
#include "support/testing.hpp"
#include "ui/harness.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::WriteFile;

// signedIn is an application signed in with a session of its own, with a
// saved session file, a remembered login and a protection key.
struct signedIn : apptest::fixture {
  // Constructing the keeper is enough to put it behind the program's secret calls: SavedLogin
  // calls fernquill::saveLogin without naming a store and finds the text in its keeper. Here it
  // receives the protection key and the login that the constructor plants.
  apptest::memoryKeeper keeper;
  // The fixture holds its own reference, so sessionGone can still ask whether the session was
  // closed after signOut has set a.signIn.session to null.
  std::shared_ptr<portal::Session> session = std::make_shared<portal::Session>();

  signedIn() {
    a.window = win;
    a.signIn.credsPath = (home.Path() / ".config" / "fernquill" / "session.json").string();
    // The content doesn't matter here, since sessionGone only looks at whether the file exists.
    WriteFile(a.signIn.credsPath, "{}");
    keeper.put(platform::kProtectionKey, "key");
    keeper.put(fernquill::kLoginKey, R"({"username":"ann","password":"pw"})");
    a.signIn.session = session;
    a.signIn.authed = true;
    a.signIn.snapshot.Title = "RuvirIve account summary";
  }

  // call runs one remoteCall that returns result, counting always and done.
  struct outcome {
    // Counters rather than flags, so a callback that runs twice shows up as 2 and one that must
    // not run stays at 0.
    int always = 0;
    int done = 0;
    // Stays empty until done has run, so a test reads it only after done was counted.
    std::optional<base::Status> status;
  };
  // Returns at once with an outcome that the callbacks fill in later, while the test pumps the
  // window. The callbacks share ownership of it, so it outlives this function and whichever side
  // finishes first.
  std::shared_ptr<outcome> call(base::Status result, std::chrono::milliseconds limit = 5s) {
    auto out = std::make_shared<outcome>();
    a.remoteCall(
        limit, [result](const base::Context&, portal::Session&) { return result; }, [out] { ++out->always; },
        [out](const base::Status& st) {
          ++out->done;
          out->status = st;
        });
    return out;
  }

  // Polls instead of checking once, because the file's removal and the session's closing need not
  // be finished when signOut returns. Both must hold in the same poll.
  bool sessionGone() {
    return testing_support::WaitFor([&] { return !fs::exists(a.signIn.credsPath) && session->Closed(); });
  }
};

// A failed status with the one kind of error that remoteCall answers by signing out instead of
// passing it to done.
base::Status signInError() { return base::Fail(portal::fixedError(portal::ErrSignIn)); }

TEST(RemoteCall, PassesTheOutcomeToDone) {
  signedIn f;
  auto ok = f.call({});
  auto failed = f.call(base::Fail(base::Error("portal returned HTTP 500")));
  ASSERT_TRUE(f.win->PumpUntil([&] { return ok->done == 1 && failed->done == 1; }));
  EXPECT_EQ(ok->always, 1);
  EXPECT_TRUE(*ok->status);
  EXPECT_EQ(failed->always, 1);
  // Asserted rather than expected, because the next line reads error(), which only makes sense on
  // a failed status.
  ASSERT_FALSE(*failed->status);
  EXPECT_EQ(failed->status->error().Text(), "portal returned HTTP 500");
  // An ordinary portal failure such as HTTP 500 reaches done and leaves the account signed in;
  // only the sign-in error ends the session.
  EXPECT_TRUE(f.a.signedIn());
}

// The work blocks until its context ends, so the call can finish only through the 50 ms limit. It
// also shows that always may be left out by passing nullptr.
TEST(RemoteCall, RunsTheCallWithTheSessionUnderTheLimit) {
  signedIn f;
  portal::Session* seen = nullptr;
  std::atomic<bool> ended{false};
  auto out = std::make_shared<signedIn::outcome>();
  f.a.remoteCall(
      50ms,
      [&](const base::Context& ctx, portal::Session& s) -> base::Status {
        seen = &s;
        ctx.Wait();  // honours its context
        return base::Fail(*ctx.Err());
      },
      nullptr,
      [&, out](const base::Status& st) {
        ++out->done;
        out->status = st;
        // Set last, after the status is stored, so the loop waiting on it can't go on to read an
        // empty status.
        ended = true;
      });
  ASSERT_TRUE(f.win->PumpUntil([&] { return ended.load(); }));
  // Compares addresses: the work gets the very session that was signed in, not a copy.
  EXPECT_EQ(seen, f.session.get());
  ASSERT_FALSE(*out->status);
  EXPECT_TRUE(out->status->error().Is(base::kDeadline)) << out->status->error().Text();
  EXPECT_TRUE(f.a.signedIn()) << "a deadline is an error like any other";
}

TEST(RemoteCall, SignedOutErrorSignsOutOnce) {
  signedIn f;
  // Starts away from the Library, so the page expected below can only come from the sign-out.
  f.a.page = "Workspace";
  auto first = f.call(signInError());
  // The second failure arrives after the first has signed out: stale.
  auto wrapped = f.call(base::Fail(base::Error::Wrap("could not load the Workspace", portal::fixedError(portal::ErrSignIn))));
  // Waits on always because done never runs for either call. One failure signs out, and by then
  // the other belongs to a session that is no longer current, so it is dropped.
  ASSERT_TRUE(f.win->PumpUntil([&] { return first->always == 1 && wrapped->always == 1; }));
  EXPECT_EQ(first->done, 0);
  EXPECT_EQ(wrapped->done, 0);
  EXPECT_FALSE(f.a.signedIn());
  EXPECT_EQ(f.a.signIn.session, nullptr);
  EXPECT_EQ(f.a.signIn.status, "Your RuvirIve session has expired. Please sign in again.");
  EXPECT_EQ(f.a.page, "Library");
  EXPECT_TRUE(f.sessionGone()) << "the session is closed and session.json deleted";
}

TEST(RemoteCall, StaleResultsRunOnlyAlways) {
  struct staleCase {
    std::string name;
    bool signInAgain;
    base::Status result;
  };
  // Two choices crossed: whether a new session has replaced the old one, and whether the late
  // result is a sign-in error. The last row matters most, as an old session's error must not sign
  // out the new one.
  std::vector<staleCase> cases = {
      {"after sign-out", false, {}},
      {"after sign-out, signed-out error", false, signInError()},
      {"after a new sign-in", true, {}},
      {"after a new sign-in, signed-out error", true, signInError()},
  };
  for (auto& c : cases) {
    signedIn f;
    // The call waits until the sign-out happened.
    std::atomic<bool> release{false};
    auto out = std::make_shared<signedIn::outcome>();
    f.a.remoteCall(
        5s,
        [&, result = c.result](const base::Context&, portal::Session&) {
          while (!release) std::this_thread::sleep_for(1ms);
          return result;
        },
        [out] { ++out->always; }, [out](const base::Status&) { ++out->done; });
    // The work is still held by release here, so its result is certain to arrive after the
    // sign-out and to be stale.
    f.a.signOut(fernquill::kSignedOut);
    // Made in each case so the last check can use it, but it becomes the current session only when
    // the case signs in again.
    auto next = std::make_shared<portal::Session>();
    if (c.signInAgain) {
      f.a.signIn.session = next;
      f.a.signIn.authed = true;
    }
    release = true;
    ASSERT_TRUE(f.win->PumpUntil([&] { return out->always == 1; })) << c.name;
    // One more pump gives a done that was wrongly queued behind always the chance to run before it
    // is counted.
    f.win->Pump();
    EXPECT_EQ(out->done, 0) << c.name;
    EXPECT_EQ(f.a.signedIn(), c.signInAgain) << c.name;
    // A second sign-out caused by the stale error would have replaced this text with the one about
    // an expired session.
    EXPECT_EQ(f.a.signIn.status, fernquill::kSignedOut) << c.name << ": no second sign-out";
    EXPECT_FALSE(next->Closed()) << c.name;
  }
}

TEST(SignOut, ResetsTheAccountAndKeepsTheRest) {
  signedIn f;
  f.managedDraft("d1", "Harbour");
  f.a.settings.RememberLogin = true;
  // Work bound to the account.
  int cancelled = 0;
  for (std::string path : {"/w/a", "/w/b"}) {
    auto job = std::make_shared<fernquill::uploadJob>();
    // Counts cancellations, so the two running uploads must give exactly 2. The path queued in
    // batch.uploadNext has no job and adds nothing.
    job->cancel = [&cancelled] { ++cancelled; };
    f.a.uploads[path] = job;
  }
  f.a.batch.uploadNext = {"/w/c"};
  f.a.batch.total = 3;
  f.a.ws.loaded = true;
  f.a.ws.total = 12;
  // Like the fields around it, set to something other than its default, so that a reset to 0 can
  // be told from a field nobody touched.
  f.a.ws.gen = 4;
  f.a.ws.items.resize(2);
  f.a.remote.loading = true;
  f.a.remote.search = "sea";
  f.a.cur.denied = true;
  f.a.wsEdits["f1"] = std::make_shared<fernquill::wsEdit>();
  f.a.curEdits["f2"] = std::make_shared<fernquill::wsEdit>();
  // Kept by the test as well, so closed can be read after the application has dropped its own
  // pointer.
  auto player = std::make_shared<fernquill::framePlayer>();
  f.a.clipPlayer.player = player;
  f.a.clipPlayer.path = "/w/a/master.mp4";
  // Work that stays.
  auto render = std::make_shared<fernquill::renderJob>();
  f.a.renders["d1"] = render;
  f.a.page = "Account";
  f.a.signIn.busy = true;  // an account refresh under way
  f.a.signIn.saved = std::make_shared<portal::Credentials>();

  f.a.signOut(fernquill::kSignedOut);

  EXPECT_EQ(cancelled, 2);
  EXPECT_TRUE(f.a.uploads.empty());
  EXPECT_TRUE(f.a.batch.uploadNext.empty());
  EXPECT_EQ(f.a.batch.total, 0);
  EXPECT_FALSE(f.a.ws.loaded);
  EXPECT_EQ(f.a.ws.total, 0);
  EXPECT_EQ(f.a.ws.gen, 0);
  EXPECT_TRUE(f.a.ws.items.empty());
  EXPECT_FALSE(f.a.remote.loading);
  EXPECT_EQ(f.a.remote.search, "");
  EXPECT_FALSE(f.a.cur.denied);
  EXPECT_TRUE(f.a.wsEdits.empty());
  EXPECT_TRUE(f.a.curEdits.empty());
  EXPECT_TRUE(player->closed);
  EXPECT_EQ(f.a.clipPlayer.player, nullptr);

  EXPECT_EQ(f.a.page, "Library");
  EXPECT_EQ(f.a.signIn.session, nullptr);
  EXPECT_FALSE(f.a.signIn.authed);
  EXPECT_FALSE(f.a.signIn.busy);
  EXPECT_FALSE(f.a.signIn.watching);
  EXPECT_EQ(f.a.signIn.saved, nullptr);
  EXPECT_TRUE(f.a.signIn.snapshot.Title.empty());
  EXPECT_EQ(f.a.signIn.status, "Signed out. Your saved session was removed from this computer.");

  // session.json and the key that protects it go; the session is closed.
  EXPECT_TRUE(f.sessionGone());
  // Waited for separately, because sessionGone covers the file and the session but not the key.
  EXPECT_TRUE(testing_support::WaitFor([&] { return !f.keeper.has(platform::kProtectionKey); }));

  // Drafts, renders, settings and the remembered login stay.
  EXPECT_EQ(f.a.library.Clips.size(), 1u);
  EXPECT_EQ(f.a.renders.size(), 1u);
  EXPECT_TRUE(f.a.settings.RememberLogin);
  EXPECT_TRUE(f.keeper.has(fernquill::kLoginKey));
}

TEST(SavedLogin, ReadsWritesAndForgets) {
  apptest::memoryKeeper keeper;
  EXPECT_EQ(fernquill::savedLogin(), portal::Login{}) << "nothing stored";
  // The quote in the password checks the escaping: p"w is stored as p\"w inside the JSON text and
  // reads back as p"w.
  ASSERT_TRUE(fernquill::saveLogin("ann@example.com", "p\"w"));
  EXPECT_EQ(keeper.value(fernquill::kLoginKey), R"({"username":"ann@example.com","password":"p\"w"})");
  EXPECT_EQ(fernquill::savedLogin(), (portal::Login{"ann@example.com", "p\"w"}));
  fernquill::forgetLogin();
  EXPECT_FALSE(keeper.has(fernquill::kLoginKey));
  fernquill::forgetLogin();  // nothing there: no error to see

  struct stored {
    std::string text;
    portal::Login want;
  };
  // Key names match in any letter case, unknown keys are ignored and a missing password reads as
  // empty. Text that isn't JSON, or isn't an object, gives an empty login rather than an error.
  for (const auto& s : std::vector<stored>{
           {R"({"USERNAME":"bo","Password":"x","extra":1})", {"bo", "x"}},
           {R"({"username":"bo"})", {"bo", ""}},
           {"not json", {}},
           {"[1,2]", {}},
       }) {
    keeper.put(fernquill::kLoginKey, s.text);
    EXPECT_EQ(fernquill::savedLogin(), s.want) << s.text;
  }

  // Comes last because the store refuses writes from here on; saveLogin reports that through its
  // return value.
  keeper.failWrites();
  EXPECT_FALSE(fernquill::saveLogin("ann", "pw"));
}

// The switch on the welcome screen of a headless window shell.
struct welcome : pagetest::page {
  apptest::memoryKeeper keeper;

  welcome() {
    // Order counts: the sign-in state is cleared first, the shell is then brought in line with it,
    // and the frames draw the switch that the test looks up by name.
    a.signIn = {};
    a.syncShell();
    frames();
  }
};

TEST(RememberLoginSwitch, OnStoresNothingOffForgets) {
  welcome f;
  // Planted beforehand, so switching on can be seen to leave it alone and switching off to remove
  // it.
  f.keeper.put(fernquill::kLoginKey, R"({"username":"ann","password":"pw"})");
  fs::path settingsFile = *library::ConfigFile("settings.json");
  ASSERT_TRUE(ui::Find(*f.w, "Remember login"));

  ASSERT_TRUE(ui::drive::ClickNamed(*f.w, "Remember login"));
  EXPECT_TRUE(f.a.settings.RememberLogin);
  EXPECT_TRUE(fernquill::loadSettings().RememberLogin) << "saved at once";
  EXPECT_EQ(f.keeper.deleted(fernquill::kLoginKey), 0);

  ASSERT_TRUE(ui::drive::ClickNamed(*f.w, "Remember login"));
  EXPECT_FALSE(f.a.settings.RememberLogin);
  // loadSettings reads the stored settings afresh, so this checks what was saved and not just the
  // value in memory.
  EXPECT_FALSE(fernquill::loadSettings().RememberLogin);
  EXPECT_TRUE(testing_support::WaitFor([&] { return !f.keeper.has(fernquill::kLoginKey); }))
      << "switching off forgets the login";
  EXPECT_TRUE(fs::exists(settingsFile));
}

// The system's own store: a Secret Service of the test's own.
class SignInKeyring : public testing_support::KeyringTest {};

TEST_F(SignInKeyring, SignOutRemovesTheSessionAndItsKeyButNotTheLogin) {
  apptest::fixture f;
  f.a.window = f.win;
  f.a.signIn.credsPath = portal::CredentialsPath().string();
  portal::Credentials creds;
  creds.Token = "a.b.c";
  creds.MemberID = "M10482";
  ASSERT_TRUE(portal::SaveCredentials(f.a.signIn.credsPath, creds));
  // Saving the credentials must have created the key; otherwise its absence after the sign-out
  // would prove nothing.
  ASSERT_TRUE(platform::SystemSecrets().Get(platform::kProtectionKey));
  ASSERT_TRUE(fernquill::saveLogin("ann", "pw"));
  EXPECT_EQ(fernquill::savedLogin(), (portal::Login{"ann", "pw"}));
  f.a.signIn.session = std::make_shared<portal::Session>();
  f.a.signIn.authed = true;

  f.a.signOut(fernquill::kSignedOut);
  EXPECT_TRUE(testing_support::WaitFor([&] {
    auto key = platform::SystemSecrets().Get(platform::kProtectionKey);
    // Asks for the not-found error in particular, so a keyring that fails for another reason
    // doesn't pass as a removed key.
    return !fs::exists(f.a.signIn.credsPath) && !key && key.error().Is(platform::kSecretNotFound);
  }));
  EXPECT_EQ(fernquill::savedLogin(), (portal::Login{"ann", "pw"}));
  fernquill::forgetLogin();
  EXPECT_EQ(fernquill::savedLogin(), portal::Login{});
}

}  // namespace
