// Signing in for real: the local portal stand-in, and its login page in a
// headless Chromium sign-in window that the test fills in the way a user
// types. Restoring a saved session against the same stand-in.
//
// Without a Secret Service (the plain unit run) the session can't be saved
// and the user is warned; run under tests/support/with-keyring (FQ_KEYRING=1)
// the same tests see session.json written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "app/app.hpp"
#include "app/shell/loginbrowser.hpp"
#include "app/fixture.hpp"
#include "portal/errors.hpp"
#include "portal/standin_helpers.hpp"
#include "app/signin_helpers.hpp"
#include "support/site.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;
using base::json;
using testing_support::WaitFor;
using testing_support::WriteFile;

bool withKeyring() {
  const char* on = std::getenv("FQ_KEYRING");
  return on && std::string_view(on) == "1";
}

// signInFixture is an application with a headless window, the stand-in as
// its portal, a credential store in memory for the remembered login, and
// sign-in windows opened headless and kept for the test to use.
struct signInFixture : apptest::fixture {
  testing_support::PortalStandin portal;
  std::unique_ptr<apptest::memoryKeeper> keeper = std::make_unique<apptest::memoryKeeper>();
  std::mutex mu;
  std::vector<std::shared_ptr<portal::LoginBrowser>> windows;
  decltype(fernquill::launchLoginBrowser) oldLaunch = fernquill::launchLoginBrowser;

  signInFixture() {
    a.window = win;
    a.signIn.credsPath = portal::CredentialsPath().string();
    fernquill::launchLoginBrowser = [this](const base::Context& ctx, platform::BrowserOptions opts) {
      opts.headless = true;
      auto opened = fernquill::openLoginBrowser(ctx, opts);
      if (opened) {
        std::lock_guard lock(mu);
        windows.push_back(*opened);
      }
      return opened;
    };
  }
  ~signInFixture() {
    if (a.signIn.session) a.signIn.session->Close();
    {
      std::lock_guard lock(mu);
      for (auto& w : windows) w->Destroy();
    }
    base::WaitForTasks(std::chrono::seconds(20));
    fernquill::launchLoginBrowser = oldLaunch;
  }

  // waiting starts a sign-in and gives its window once the sign-in screen
  // waits for it and the login page has loaded.
  std::shared_ptr<portal::LoginBrowser> waiting() {
    a.connect();
    EXPECT_TRUE(a.signIn.busy);
    EXPECT_EQ(a.signIn.status, "Opening the RuvirIve sign-in window\u2026");
    if (!win->PumpUntil([&] { return a.signIn.watching || !a.signIn.session; })) return nullptr;
    EXPECT_TRUE(a.signIn.watching) << a.signIn.status;
    EXPECT_FALSE(a.signIn.busy);
    EXPECT_EQ(a.signIn.status, "Finish signing in in the RuvirIve window. This screen continues automatically.");
    std::shared_ptr<portal::LoginBrowser> w;
    {
      std::lock_guard lock(mu);
      if (!windows.empty()) w = windows.back();
    }
    if (!w) return nullptr;
    EXPECT_TRUE(WaitFor([&] { return !w->IsLoading() && w->URL().ends_with("/auth/login"); })) << w->URL();
    return w;
  }

  json eval(portal::LoginBrowser& w, const std::string& script) {
    auto got = w.Eval(base::Context(), script);
    EXPECT_TRUE(got) << got.error().Text();
    return got ? *got : json();
  }

  std::string field(portal::LoginBrowser& w, std::string_view id) {
    json v = eval(w, fmt::format("document.getElementById({}).value", base::Compact(json(id))));
    return v.is_string() ? v.get<std::string>() : "";
  }

  // type enters text the way typing does: the value, then an input event.
  void type(portal::LoginBrowser& w, std::string_view id, std::string_view text) {
    eval(w, fmt::format("(() => {{ const el = document.getElementById({}); el.focus(); el.value = {}; "
                        "el.dispatchEvent(new Event('input', {{bubbles: true}})); return true; }})()",
                        base::Compact(json(id)), base::Compact(json(text))));
  }

  // watched waits until the sign-in watches the login form, as it does
  // within a second when the login is to be remembered.
  bool watched(portal::LoginBrowser& w) {
    return WaitFor([&] { return eval(w, "window.__fernquillLogin === true") == true; }, 10s);
  }

  // signInAs types the login into the page and sends it.
  void signInAs(portal::LoginBrowser& w, std::string_view user, std::string_view password) {
    type(w, "username", user);
    type(w, "password", password);
    eval(w, "document.querySelector('button[type=submit]').click(); true");
  }

  std::vector<std::string> toastTitles() const {
    std::vector<std::string> out;
    for (const auto& t : a.toasts) out.push_back(t.type + ": " + t.title);
    return out;
  }
};

TEST(SignIn, TypedLoginSignsInAndIsRemembered) {
  signInFixture f;
  f.a.settings.RememberLogin = true;
  f.a.page = "Account";
  auto w = f.waiting();
  ASSERT_TRUE(w);
  ASSERT_TRUE(f.watched(*w));
  EXPECT_EQ(f.field(*w, "username"), "") << "nothing stored, nothing filled";
  f.signInAs(*w, "demo", "fernquill-demo");

  ASSERT_TRUE(f.win->PumpUntil([&] { return f.a.signedIn() || !f.a.signIn.session; }));
  ASSERT_TRUE(f.a.signedIn()) << f.a.signIn.status;
  EXPECT_FALSE(f.a.signIn.watching);
  EXPECT_EQ(f.a.signIn.status, "");
  EXPECT_EQ(f.a.page, "Library");
  EXPECT_EQ(f.a.signIn.snapshot.Title, "RuvirIve account summary");
  EXPECT_NE(std::find(f.a.signIn.snapshot.Lines.begin(), f.a.signIn.snapshot.Lines.end(),
                      "Total revenue to date: 1284.5"),
            f.a.signIn.snapshot.Lines.end());
  EXPECT_TRUE(WaitFor([&] { return w->IsDestroyed(); })) << "the window closes after the hand-off";
  EXPECT_EQ(f.a.signIn.session->MemberID(), "M10482");

  EXPECT_EQ(json::parse(f.keeper->value(fernquill::kLoginKey)),
            (json{{"username", "demo"}, {"password", "fernquill-demo"}}));
  if (withKeyring()) {
    EXPECT_EQ(f.toastTitles(), std::vector<std::string>{"success: Signed in. Your session is saved for next launch."});
    auto saved = portal::LoadCredentials(f.a.signIn.credsPath);
    ASSERT_TRUE(saved) << saved.error().Text();
    EXPECT_EQ(saved->MemberID, "M10482");
  } else {
    EXPECT_EQ(f.toastTitles(),
              std::vector<std::string>{
                  "warning: Signed in, but the session couldn't be saved; you'll need to sign in next time."});
    EXPECT_FALSE(fs::exists(f.a.signIn.credsPath));
  }

  // Signing out keeps the login; the next sign-in fills it in.
  f.a.signOut(fernquill::kSignedOut);
  f.a.toasts.clear();
  auto again = f.waiting();
  ASSERT_TRUE(again);
  EXPECT_NE(again, w) << "a fresh window";
  EXPECT_TRUE(WaitFor([&] { return f.field(*again, "username") == "demo"; }, 10s));
  EXPECT_EQ(f.field(*again, "password"), "fernquill-demo");

  // Cancelling closes the window; the wait's late end changes nothing.
  f.a.cancelSignIn();
  EXPECT_EQ(f.a.signIn.status, "Sign-in cancelled.");
  EXPECT_EQ(f.a.signIn.session, nullptr);
  EXPECT_FALSE(f.a.signIn.watching);
  EXPECT_TRUE(WaitFor([&] { return again->IsDestroyed(); }));
  f.win->PumpUntil([] { return false; }, 1500ms);
  EXPECT_EQ(f.a.signIn.status, "Sign-in cancelled.");
  EXPECT_TRUE(f.a.toasts.empty());
}

TEST(SignIn, WithoutRememberingNothingIsReadFilledOrStored) {
  signInFixture f;
  f.keeper->put(fernquill::kLoginKey, R"({"username":"demo","password":"fernquill-demo"})");
  auto w = f.waiting();
  ASSERT_TRUE(w);
  f.win->PumpUntil([] { return false; }, 2500ms);  // a few ticks of the wait
  EXPECT_EQ(f.field(*w, "username"), "");
  EXPECT_EQ(f.eval(*w, "window.__fernquillLogin === true"), false) << "the form is not watched";
  EXPECT_EQ(f.keeper->reads(), 0);
  f.signInAs(*w, "curator", "fernquill-curator");
  ASSERT_TRUE(f.win->PumpUntil([&] { return f.a.signedIn() || !f.a.signIn.session; }));
  ASSERT_TRUE(f.a.signedIn()) << f.a.signIn.status;
  EXPECT_EQ(f.a.signIn.session->MemberID(), "M20931");
  EXPECT_EQ(json::parse(f.keeper->value(fernquill::kLoginKey))["username"], "demo") << "the typed login is not stored";
}

TEST(SignIn, KeyringFailureIsASecondWarning) {
  signInFixture f;
  f.a.settings.RememberLogin = true;
  f.keeper->failWrites();
  auto w = f.waiting();
  ASSERT_TRUE(w);
  ASSERT_TRUE(f.watched(*w));
  f.signInAs(*w, "demo", "fernquill-demo");
  ASSERT_TRUE(f.win->PumpUntil([&] { return f.a.signedIn() || !f.a.signIn.session; }));
  ASSERT_TRUE(f.a.signedIn()) << f.a.signIn.status;
  ASSERT_EQ(f.a.toasts.size(), 2u);
  EXPECT_EQ(f.toastTitles().back(), "warning: Couldn't save your login to the system keyring.");
}

TEST(SignIn, ClosingTheWindowEndsTheAttempt) {
  signInFixture f;
  auto w = f.waiting();
  ASSERT_TRUE(w);
  w->Destroy();  // as when the user closes it
  ASSERT_TRUE(f.win->PumpUntil([&] { return !f.a.signIn.watching; }));
  EXPECT_EQ(f.a.signIn.session, nullptr);
  EXPECT_FALSE(f.a.signedIn());
  EXPECT_EQ(f.a.signIn.status, "the sign-in window was closed; sign in again");
  EXPECT_TRUE(f.a.toasts.empty());
}

TEST(SignIn, UnstartableBrowserOrMissingSettingsEndTheAttempt) {
  signInFixture f;
  testing_support::TempDir dir;
  std::string missing = (dir.Path() / "chromium").string();
  fernquill::launchLoginBrowser = [&](const base::Context& ctx, platform::BrowserOptions opts) {
    opts.executable = missing;
    return fernquill::openLoginBrowser(ctx, opts);
  };
  f.a.connect();
  EXPECT_TRUE(f.a.signIn.busy);
  ASSERT_TRUE(f.win->PumpUntil([&] { return !f.a.signIn.busy; }));
  EXPECT_EQ(f.a.signIn.session, nullptr);
  EXPECT_FALSE(f.a.signIn.watching);
  EXPECT_EQ(f.a.signIn.status, "Couldn't open the RuvirIve sign-in window: Chromium is not installed (" + missing +
                                   " is missing). Install Chromium (the \u201Cchromium\u201D package) and try again.");

  // Chromium that starts but can't show a window.
  WriteFile(missing, "#!/bin/sh\necho 'Missing X server or $DISPLAY' >&2\nsleep 0.3\nexit 1\n", fs::perms::owner_all);
  f.a.connect();
  ASSERT_TRUE(f.win->PumpUntil([&] { return !f.a.signIn.busy; }));
  EXPECT_TRUE(f.a.signIn.status.starts_with("Couldn't open the RuvirIve sign-in window: Chromium ended before showing"))
      << f.a.signIn.status;
  EXPECT_TRUE(f.a.signIn.status.ends_with("Make sure Chromium is installed and can open a window, then try again."))
      << f.a.signIn.status;

  portal::UseSettings({});
  f.a.connect();
  EXPECT_FALSE(f.a.signIn.busy);
  EXPECT_EQ(f.a.signIn.session, nullptr);
  EXPECT_NE(f.a.signIn.status.find("FERNQUILL_PORTAL_ORIGIN"), std::string::npos) << f.a.signIn.status;
}

TEST(Restore, GoodExpiredAndUnreachable) {
  signInFixture f;
  auto creds = f.portal.Credentials("demo");
  WriteFile(f.a.signIn.credsPath, "{}");

  // A session the portal accepts.
  f.a.restore(creds);
  EXPECT_TRUE(f.a.signIn.restoring);
  EXPECT_EQ(f.a.signIn.status, "Restoring your RuvirIve session\u2026");
  ASSERT_TRUE(f.win->PumpUntil([&] { return !f.a.signIn.restoring; }));
  ASSERT_TRUE(f.a.signedIn()) << f.a.signIn.status;
  EXPECT_EQ(f.a.signIn.status, "");
  EXPECT_EQ(f.a.signIn.snapshot.Title, "RuvirIve account summary");
  EXPECT_EQ(f.a.page, "Library");
  f.a.signIn.session->Close();
  f.a.signIn = {.credsPath = f.a.signIn.credsPath};

  // The portal can't be reached: the credentials stay for "Try again".
  portal::Settings reachable = f.portal.Settings();
  portal::Settings unreachable = reachable;
  unreachable.origin = "https://127.0.0.1:1";
  portal::UseSettings(unreachable);
  f.a.restore(creds);
  ASSERT_TRUE(f.win->PumpUntil([&] { return !f.a.signIn.restoring; }));
  EXPECT_FALSE(f.a.signedIn());
  ASSERT_TRUE(f.a.signIn.saved);
  EXPECT_EQ(*f.a.signIn.saved, creds);
  EXPECT_EQ(f.a.signIn.status,
            "Couldn't reach RuvirIve to verify your saved session. Check your connection and try again.");
  EXPECT_TRUE(fs::exists(f.a.signIn.credsPath));

  // The portal ended the session meanwhile: the saved file goes.
  portal::UseSettings(reachable);
  f.portal.Server().SignOut(creds.MemberID);
  f.a.restore(*f.a.signIn.saved);
  EXPECT_EQ(f.a.signIn.saved, nullptr);
  ASSERT_TRUE(f.win->PumpUntil([&] { return !f.a.signIn.restoring; }));
  EXPECT_FALSE(f.a.signedIn());
  EXPECT_EQ(f.a.signIn.status, "Your saved session has expired. Please sign in again.");
  EXPECT_FALSE(fs::exists(f.a.signIn.credsPath));
}

}  // namespace

namespace {

// expiry is a signed-in application whose session the portal can end.
struct expiry : signInFixture {
  // signInAs restores a fresh session of the member, as the sign-in screen does.
  bool signInAs(const std::string& user) {
    a.restore(portal.Credentials(user));
    return win->PumpUntil([&] { return !a.signIn.restoring; }) && a.signedIn();
  }
  // expire ends the member's sessions at the portal; the next Workspace
  // load meets the refusal and signs out.
  bool expire() {
    portal.Server().SignOut(a.signIn.session->MemberID());
    a.loadWorkspace();
    return win->PumpUntil([&] { return !a.signedIn(); }) && a.signIn.status == fernquill::kSessionExpired;
  }
  bool workspaceLoaded() {
    a.ws.loaded = false;
    a.loadWorkspace();
    return win->PumpUntil([&] { return a.ws.loaded; });
  }
};

TEST(ExpiredSession, KeepsUnsavedEditsForTheSameMemberOnly) {
  expiry f;
  ASSERT_TRUE(f.signInAs("demo")) << f.a.signIn.status;
  ASSERT_TRUE(f.workspaceLoaded());
  ASSERT_GE(f.a.ws.items.size(), 2u);
  const portal::Footage edited = f.a.ws.items[0], untouched = f.a.ws.items[1];
  f.a.editFor(edited)->title = "Fjord at dawn, edited";
  f.a.editFor(untouched);
  auto curated = std::make_shared<fernquill::wsEdit>();
  curated->note = "Tighter keywords, please";
  f.a.curEdits["C1"] = curated;
  ASSERT_EQ(f.a.unsavedEdits(), 2);

  // The session expires: the pages forget the edits, the program does not.
  ASSERT_TRUE(f.expire()) << f.a.signIn.status;
  EXPECT_TRUE(f.a.wsEdits.empty());
  EXPECT_TRUE(f.a.curEdits.empty());

  // Another member never sees them.
  ASSERT_TRUE(f.signInAs("curator"));
  EXPECT_TRUE(f.a.wsEdits.empty());
  EXPECT_TRUE(f.a.curEdits.empty());
  EXPECT_EQ(f.a.unsavedEdits(), 0);
  f.a.signOut(fernquill::kSignedOut);

  // The same member finds them pending and unsaved; the untouched one is gone.
  ASSERT_TRUE(f.signInAs("demo"));
  ASSERT_TRUE(f.workspaceLoaded());
  EXPECT_EQ(f.a.unsavedEdits(), 2);
  ASSERT_TRUE(f.a.wsEdits.contains(edited.ID));
  EXPECT_FALSE(f.a.wsEdits.contains(untouched.ID));
  EXPECT_EQ(f.a.wsEdits[edited.ID]->title, "Fjord at dawn, edited");
  EXPECT_TRUE(f.a.isDirty(edited));
  EXPECT_EQ(f.a.curEdits["C1"], curated);

  // A chosen sign-out still warns of the loss and drops them for good.
  auto losses = f.a.signOutLosses();
  ASSERT_EQ(losses.size(), 1u);
  EXPECT_EQ(losses[0], "Unsaved metadata on 2 clips will be lost: save it to RuvirIve first.");
  f.a.signOut(fernquill::kSignedOut);
  EXPECT_TRUE(f.a.wsEdits.empty());
  ASSERT_TRUE(f.signInAs("demo"));
  EXPECT_TRUE(f.a.wsEdits.empty());
  EXPECT_TRUE(f.a.curEdits.empty());
}

}  // namespace
