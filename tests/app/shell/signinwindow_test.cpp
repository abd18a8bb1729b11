// The sign-in window and the scripts the portal code runs in it, for real:
// headless Chromium showing pages of a local HTTPS site.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/shell/loginbrowser.hpp"
#include "portal/session.hpp"
#include "portal/settings.hpp"
#include "support/site.hpp"
#include "support/testing.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

using namespace std::chrono_literals;
using base::json;
using testing_support::ScopedHome;
using testing_support::Site;

// Gives each test page the fixed title that the page-state test expects back as the snapshot's
// title.
std::string page(std::string_view body) {
  return "<!doctype html><html><head><title>Test page</title></head><body>" + std::string(body) + "</body></html>";
}

// signInWindow is one headless sign-in window on a local site.
class signInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The form carries decoys on purpose: a text field and a checkbox around the email field, and
    // another text field after the password. Tests check that the email field is taken as the
    // username and that the text fields stay empty.
    site_.Page("/auth/login", page(R"(
      <form><input type=text id=search><input type=email id=user><input type=checkbox id=keep>
      <input type=password id=pass><input type=text id=after><button type=button>Sign in</button></form>)"));
  }

  // open starts the window on a page of the site.
  void open(std::string_view path) {
    auto opts = fernquill::loginWindowOptions(site_.Origin(), site_.CertFile());
    // loginWindowOptions points at the sign-in page and asks for a visible window, so both
    // settings are replaced here before the window opens.
    opts.url = site_.URL(path);
    opts.headless = true;
    auto opened = fernquill::openLoginBrowser(base::Context(), opts);
    ASSERT_TRUE(opened) << opened.error().Text();
    browser_ = *opened;
    // Scripts run straight after open would otherwise race the page load and find no fields.
    ASSERT_TRUE(testing_support::WaitFor([&] { return !browser_->IsLoading(); }));
  }

  // go shows another page of the site.
  void go(std::string_view path) {
    std::string target = site_.URL(path);
    // The address is dumped as JSON, which quotes it as a JavaScript string. The assignment only
    // starts the navigation, so the page is still the old one when this call answers.
    ASSERT_TRUE(browser_->Eval(base::Context(), "location.href = " + base::Compact(json(target)) + "; true"));
    // When the address changes, the old page is already "complete", so readyState alone could pass
    // before the navigation starts. The address alone could match before the new page has all its
    // fields. Both are compared in one array, read by a single script.
    json want = json::array({target, "complete"});
    ASSERT_TRUE(testing_support::WaitFor([&] {
      auto now = browser_->Eval(base::Context(), "[location.href, document.readyState]");
      // A script can fail while the page is being swapped, so an error counts as "not yet" and is
      // tried again.
      return now && *now == want;
    })) << target;
  }

  // A failed script is recorded as a test failure and gives null, so the caller's own comparison
  // still runs without reading a missing value.
  json eval(const std::string& script) {
    auto got = browser_->Eval(base::Context(), script);
    EXPECT_TRUE(got) << got.error().Text() << "\n" << script;
    return got ? *got : json();
  }

  // type fills a field the way typing does: its value, then an input event.
  void type(std::string_view id, std::string_view text) {
    // Setting value from a script fires no event by itself, so the input event is sent by hand,
    // bubbling as a real one does. The doubled braces are fmt's escape for single ones.
    eval(fmt::format("(() => {{ const el = document.getElementById({}); el.value = {}; "
                     "el.dispatchEvent(new Event('input', {{bubbles: true}})); return true; }})()",
                     base::Compact(json(id)), base::Compact(json(text))));
  }

  // Reading also removes the noted login, so a second call without new typing gives empty strings.
  // Keep the result if it is needed twice.
  json collect() { return eval(portal::collectLoginScript()); }

  // Members are destroyed in reverse order, so the fixture lets go of the window before the home
  // directory and the site.
  Site site_{true};
  ScopedHome home_;
  std::shared_ptr<portal::LoginBrowser> browser_;
};

// A page counts as signed in when three things hold: it shows a visible link, button or
// role=button whose whole text is a log-out phrase, it has no visible password field, and its path
// is neither /auth nor below /auth/. Case and extra white space in the phrase don't matter.
TEST_F(signInWindow, PageStateTellsSignedInFromSignedOut) {
  struct pageCase {
    std::string path;
    std::string body;
    bool signedIn;
  };
  // The uneven spaces are deliberate: the second paragraph has to come back as "12.50 USD". The
  // log-out control is added after main, so its text must not appear among the lines.
  const std::string text = "<main><p>Total revenue</p><p>  12.50   USD </p></main>";
  // Most rows change one condition of a signed-in page. "Log out now" fails because the phrase
  // must be the whole text, and a span fails because it is no control. A hidden parent hides the
  // link too. "/authority" passes because only the whole path segment "auth" is barred, not its
  // letters as a prefix.
  std::vector<pageCase> cases = {
      {"/dashboard", text + "<a href='#'>Log out</a>", true},
      {"/dashboard", text + "<div role=button>Sign \n Out</div>", true},
      {"/dashboard", text + "<button>LOGOUT</button>", true},
      {"/dashboard", text + "<a href='#'>  sign out  </a>", true},
      {"/dashboard", text + "<a href='#' style='display:none'>Log out</a>", false},
      {"/dashboard", text + "<div style='display:none'><a href='#'>Log out</a></div>", false},
      {"/dashboard", text + "<a href='#' style='visibility:hidden'>Log out</a>", false},
      {"/dashboard", text + "<span>Log out</span>", false},
      {"/dashboard", text + "<a href='#'>Log out now</a>", false},
      {"/dashboard", text + "<a href='#'>Log out</a><input type=password>", false},
      {"/dashboard", text + "<a href='#'>Log out</a><input type=password style='display:none'>", true},
      {"/auth", text + "<a href='#'>Log out</a>", false},
      {"/auth/profile", text + "<a href='#'>Log out</a>", false},
      {"/authority", text + "<a href='#'>Log out</a>", true},
  };
  open("/");
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    site_.Page(c.path, page(c.body));
    go(c.path);
    json state = eval(portal::pageStateScript(site_.Host()));
    // The default is the opposite of the expected value, so a state without "signedIn" fails the
    // check in either direction.
    EXPECT_EQ(state.value("signedIn", !c.signedIn), c.signedIn) << c.path << " " << c.body;
    json snap = state.value("snapshot", json::object());
    EXPECT_EQ(snap.value("url", ""), site_.URL(c.path));
    EXPECT_EQ(snap.value("title", ""), "Test page");
    json lines = snap.value("lines", json::array());
    if (c.signedIn) {
      EXPECT_EQ(lines, json::array({"Total revenue", "12.50 USD"})) << c.body;
    } else {
      // The revenue text is on these pages too, but a signed-out state must not carry any of it.
      // The address and title are still reported.
      EXPECT_EQ(lines, json::array()) << c.body;
    }
  }

  // Another host is never the portal.
  json elsewhere = eval(portal::pageStateScript("127.0.0.1:1"));
  EXPECT_FALSE(elsewhere.value("signedIn", true));
}

// The lines come from a main content element where the page has one, here a div of class m-content
// or one with role=main, and from the whole body otherwise.
TEST_F(signInWindow, PageStateReadsTheTextRoot) {
  std::string many;
  for (int i = 1; i <= 160; ++i) many += "<div>line " + std::to_string(i) + "</div>";
  site_.Page("/content", page("<header>Menu</header><div class=m-content>Inside<br>second</div><main>Main</main>"
                              "<a href=#>Log out</a>"));
  site_.Page("/body", page("<p>Body text</p><a href=#>Log out</a>"));
  site_.Page("/long", page("<div role=main>" + many + "</div><a href=#>Log out</a>"));
  open("/content");
  json lines = eval(portal::pageStateScript(site_.Host()))["snapshot"]["lines"];
  // The header, the later main element and the link are all left out, and the br splits the div's
  // text into two lines.
  EXPECT_EQ(lines, json::array({"Inside", "second"}));
  go("/body");
  lines = eval(portal::pageStateScript(site_.Host()))["snapshot"]["lines"];
  // With no main element the body is read, so the log-out link's own text becomes a line.
  EXPECT_EQ(lines, json::array({"Body text", "Log out"}));
  go("/long");
  lines = eval(portal::pageStateScript(site_.Host()))["snapshot"]["lines"];
  ASSERT_EQ(lines.size(), 150u);
  EXPECT_EQ(lines.back(), "line 150");
}

TEST_F(signInWindow, WatchNotesTheTypedLoginAndCollectTakesIt) {
  open("/auth/login");
  EXPECT_EQ(eval(portal::loginWatchScript(site_.Host())), true);
  type("user", "ann@example.com");
  EXPECT_EQ(collect(), (json{{"username", ""}, {"password", ""}})) << "one field alone is not a login";
  // The quotes inside the password check that it survives being stored as JSON and read back.
  type("pass", "s3cret \"pw\"");
  json login = collect();
  EXPECT_EQ(login, (json{{"username", "ann@example.com"}, {"password", "s3cret \"pw\""}}));
  EXPECT_EQ(collect(), (json{{"username", ""}, {"password", ""}})) << "collect removes the item";

  // The listeners stay for the page: a later change is noted without the script.
  type("pass", "changed");
  EXPECT_EQ(collect()["password"], "changed");

  // A revealed password (its type switched to text) is still the password field.
  eval("document.getElementById('pass').type = 'text'; true");
  // The script runs again on a page it already watches, now with no field of type password left in
  // the form.
  EXPECT_EQ(eval(portal::loginWatchScript(site_.Host())), true);
  type("pass", "shown");
  EXPECT_EQ(collect()["password"], "shown");
}

// Two visible password fields mean a sign-up form, and a checkbox can't be the username, so
// neither page is watched. A second password field that is hidden doesn't count, so /auth/hidden
// is still a login form. The login page itself is refused when the expected host is another one.
TEST_F(signInWindow, WatchFindsNoFormWhereThereIsNone) {
  site_.Page("/auth/signup", page("<input type=email id=user><input type=password id=pass>"
                                  "<input type=password id=again>"));
  site_.Page("/auth/nouser", page("<input type=checkbox id=user><input type=password id=pass>"));
  site_.Page("/auth/hidden", page("<input type=email id=user><input type=password id=pass>"
                                  "<input type=password style='display:none'>"));
  struct formCase {
    std::string path;
    std::string host;
    bool noted;
  };
  std::vector<formCase> cases = {
      {"/auth/signup", site_.Host(), false},
      {"/auth/nouser", site_.Host(), false},
      {"/auth/login", "127.0.0.1:1", false},
      {"/auth/hidden", site_.Host(), true},
  };
  open("/");
  for (const auto& c : cases) {
    go(c.path);
    // The watch script answers true whether or not it found a form, so only what collect returns
    // afterwards tells the cases apart.
    EXPECT_EQ(eval(portal::loginWatchScript(c.host)), true);
    type("user", "ann");
    type("pass", "pw");
    // sessionStorage outlives a navigation within the same site, so collecting in each case also
    // keeps one case's login from showing up in the next.
    json login = collect();
    EXPECT_EQ(login.value("password", "") == "pw", c.noted) << c.path << " " << login.dump();
    // Both fields are already filled here, so the fill script's answer means "a login form was
    // found", not "something was written".
    EXPECT_EQ(eval(portal::loginFillScript(c.host, {"ann", "pw"})), c.noted) << c.path;
  }
}

TEST_F(signInWindow, FillSetsOnlyEmptyFieldsThroughTheSetter) {
  // The page watches its fields the way page frameworks do: an own "value"
  // property on the element that records direct assignments, and listeners
  // for bubbling input and change events.
  site_.Page("/auth/framework", page(R"(
    <input type=text id=user><input type=password id=pass>
    <script>
      window.direct = 0; window.events = [];
      for (const id of ['user', 'pass']) {
        const el = document.getElementById(id);
        const proto = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
        Object.defineProperty(el, 'value', {
          get() { return proto.get.call(this); },
          set(v) { window.direct++; proto.set.call(this, v); },
        });
      }
      document.body.addEventListener('input', (e) => window.events.push('input:' + e.target.id));
      document.body.addEventListener('change', (e) => window.events.push('change:' + e.target.id));
    </script>)"));
  open("/auth/framework");
  // The username holds markup and the password holds U+2028 and U+2029, which older JavaScript did
  // not allow inside string literals. Both must reach the fields unchanged.
  portal::Login saved{"ann</script><b>&", "p\u2028w\u2029d"};
  // No watch script has run on this page, so the collect below shows that filling alone is enough
  // to have the login noted.
  EXPECT_EQ(eval(portal::loginFillScript(site_.Host(), saved)), true);
  EXPECT_EQ(eval("document.getElementById('user').value"), saved.Username);
  EXPECT_EQ(eval("document.getElementById('pass').value"), saved.Password);
  // Zero means the script called the setter of HTMLInputElement's prototype and went around the
  // element's own property, which would have counted the assignment.
  EXPECT_EQ(eval("window.direct"), 0);
  // The listeners sit on the body, so these entries also prove that the events bubble. Each field
  // gets input before change, and the username comes first.
  EXPECT_EQ(eval("window.events"), json::array({"input:user", "change:user", "input:pass", "change:pass"}));
  // The filled login is noted like a typed one.
  EXPECT_EQ(collect(), (json{{"username", saved.Username}, {"password", saved.Password}}));

  // A field the user has typed in is left alone.
  go("/auth/login");
  type("user", "typed by hand");
  // The filled username stays as typed while the empty password becomes "pw", so each field is
  // judged by itself and the answer is still true.
  EXPECT_EQ(eval(portal::loginFillScript(site_.Host(), {"ann", "pw"})), true);
  EXPECT_EQ(eval("document.getElementById('user').value"), "typed by hand");
  EXPECT_EQ(eval("document.getElementById('search').value"), "");
  EXPECT_EQ(eval("document.getElementById('after').value"), "");
  EXPECT_EQ(eval("document.getElementById('pass').value"), "pw");
}

TEST_F(signInWindow, CollectCopesWithAnyItem) {
  open("/auth/login");
  struct itemCase {
    std::string item;  // a JSON text, or empty for none
    json want;
  };
  // A missing field becomes an empty string and the number 7 becomes "7". Text that isn't JSON
  // gives an empty object instead of two empty strings, so callers can't count on the keys being
  // there.
  std::vector<itemCase> cases = {
      {"", json{{"username", ""}, {"password", ""}}},
      {R"({"username":"ann"})", json{{"username", "ann"}, {"password", ""}}},
      {R"({"username":7,"password":"pw"})", json{{"username", "7"}, {"password", "pw"}}},
      {"not json", json::object()},
  };
  for (const auto& c : cases) {
    std::string set = c.item.empty() ? "sessionStorage.removeItem('fernquill.login')"
                                     : "sessionStorage.setItem('fernquill.login', " + base::Compact(json(c.item)) + ")";
    // removeItem and setItem return undefined, so the script ends in true to give eval a plain
    // value.
    eval(set + "; true");
    EXPECT_EQ(collect(), c.want) << c.item;
    // The item is removed even when it couldn't be parsed, so a bad one doesn't stay behind for
    // the next collect.
    EXPECT_EQ(eval("sessionStorage.getItem('fernquill.login')"), nullptr) << c.item;
  }
}

TEST_F(signInWindow, HandoffReadsTheTokenOnThePortalOnly) {
  site_.Page("/dashboard", page("<main>Dashboard</main>"));
  open("/dashboard");
  // On the portal without a stored token both keys are present but empty. On another origin, as
  // checked last, the object has no keys at all.
  EXPECT_EQ(eval(portal::handoffScript(site_.Origin())), (json{{"token", ""}, {"memberID", ""}}));
  eval("localStorage.setItem('token', 'tok.en.value'); localStorage.setItem('userid', 'member-7'); true");
  EXPECT_EQ(eval(portal::handoffScript(site_.Origin())), (json{{"token", "tok.en.value"}, {"memberID", "member-7"}}));
  EXPECT_EQ(eval(portal::handoffScript("https://127.0.0.1:1")), json::object());
}

TEST_F(signInWindow, CookiesComeOverAsStoredCookies) {
  open("/cookies");
  // The cookies are asked for by an address other than the page's own, so what counts is which
  // cookies the browser would send there.
  auto cookies = browser_->Cookies(site_.URL("/api/"));
  ASSERT_TRUE(cookies) << cookies.error().Text();
  std::map<std::string, portal::StoredCookie> byName;
  for (const auto& c : *cookies) byName[c.Name] = c;
  ASSERT_EQ(byName.size(), 3u);
  EXPECT_EQ(byName["hidden"].Value, "2");
  // Page scripts can't read an HttpOnly cookie, so it has to come from the browser itself and not
  // from document.cookie.
  EXPECT_TRUE(byName["hidden"].HTTPOnly);
  EXPECT_TRUE(byName["hidden"].Secure);
  EXPECT_EQ(byName["hidden"].Domain, "127.0.0.1");
  EXPECT_EQ(byName["hidden"].Path, "/");
  // A session cookie has no expiry, which is stored as the zero time; only a lasting cookie
  // carries a real one.
  EXPECT_TRUE(byName["plain"].Expires.IsZero());
  EXPECT_FALSE(byName["lasting"].Expires.IsZero());
}

TEST(LoginWindowOptions, OpensTheSignInPage) {
  auto opts = fernquill::loginWindowOptions("https://portal.test", "/etc/portal.pem");
  EXPECT_EQ(opts.url, "https://portal.test/auth/login");
  EXPECT_EQ(opts.width, 1100);
  EXPECT_EQ(opts.height, 800);
  EXPECT_EQ(opts.caFile, "/etc/portal.pem");
  EXPECT_FALSE(opts.headless);
}

TEST(LoginWindow, MissingBrowserIsReported) {
  ScopedHome home;
  auto opts = fernquill::loginWindowOptions("https://portal.test", "");
  // Nothing creates this file, so the start fails the same way whether or not the machine has
  // Chromium.
  opts.executable = (home.Path() / "no-chromium").string();
  auto opened = fernquill::openLoginBrowser(base::Context(), opts);
  ASSERT_FALSE(opened);
  // The added "couldn't open" text must not hide the kind of error, since callers can test for
  // kNoBrowser.
  EXPECT_TRUE(opened.error().Is(platform::kNoBrowser));
  EXPECT_TRUE(opened.error().Text().starts_with("couldn't open the RuvirIve sign-in window: Chromium is not installed"))
      << opened.error().Text();
}

}  // namespace

namespace {

// signInAtPortal signs in for real: the portal stand-in's login page in a
// headless sign-in window, and a session waiting for the account.
class signInAtPortal : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = standin::Server::Start({});
    ASSERT_TRUE(started) << started.error().Text();
    portal_ = std::move(*started);
    // The settings are shared by the whole process, so the old ones are kept before being replaced
    // and put back in TearDown.
    old_ = portal::CurrentSettings();
    portal::UseSettings({portal_->Origin(), portal_->Passphrase(), portal_->CAFile()});
    auto opts = fernquill::loginWindowOptions(portal_->Origin(), portal_->CAFile());
    opts.headless = true;
    auto opened = fernquill::openLoginBrowser(base::Context(), opts);
    ASSERT_TRUE(opened) << opened.error().Text();
    browser_ = *opened;
    // The LoginBrowser interface is cast to the concrete type to reach the profile directory. The
    // path is read now because the tests use it after the window has been destroyed.
    profile_ = std::dynamic_pointer_cast<fernquill::webLoginBrowser>(browser_)->win->ProfileDir();
    session_ = portal::New(base::Context());
    ASSERT_TRUE(session_->Open(browser_));
  }
  void TearDown() override {
    // session_ is null when SetUp stopped early. A test may already have closed the session, so
    // Close runs a second time there.
    if (session_) session_->Close();
    portal::UseSettings(old_);
  }

  // startWait runs WaitForAccount on a task.
  void startWait() {
    // WaitForAccount blocks until the sign-in ends, so it gets its own thread while the test works
    // the page through browser_.
    waiter_ = std::thread([this] { result_ = session_->WaitForAccount(); });
  }
  base::Result<portal::Snapshot> finish() {
    // Joining first makes the other thread's write to result_ visible here. Call this once after
    // each startWait, as a thread can't be joined twice.
    waiter_.join();
    return result_;
  }
  // loginPageShown waits for the portal's login form in the window.
  bool loginPageShown() {
    // Until the form exists the script gives false, or null if it fails during the load, and both
    // are tried again.
    return testing_support::WaitFor(
        [&] { return eval("document.readyState === 'complete' && !!document.getElementById('password')") == true; },
        std::chrono::seconds(60));
  }
  // Unlike the eval of the other fixture, this one reports no failure: scripts are expected to
  // fail here while the page changes under the running wait.
  json eval(const std::string& script) {
    auto got = browser_->Eval(base::Context(), script);
    return got ? *got : json();
  }

  ScopedHome home_;
  std::unique_ptr<standin::Server> portal_;
  portal::Settings old_;
  std::shared_ptr<portal::LoginBrowser> browser_;
  std::string profile_;
  std::shared_ptr<portal::Session> session_;
  std::thread waiter_;
  // Starts as an error so that a wait that never stored its result can't pass for a success.
  base::Result<portal::Snapshot> result_ = base::Failf("not run");
};

TEST_F(signInAtPortal, RememberedLoginIsFilledAndTheSessionHandedOff) {
  session_->Remember("demo", "fernquill-demo");
  startWait();
  // The saved login appears in the form; the user presses the button.
  ASSERT_TRUE(testing_support::WaitFor([&] {
    return eval("document.getElementById('password').value") == "fernquill-demo";
  }));
  EXPECT_EQ(eval("document.getElementById('username').value"), "demo");
  eval("document.querySelector('form button, form [type=submit]').click(); true");
  auto summary = finish();
  ASSERT_TRUE(summary) << summary.error().Text();
  EXPECT_EQ(summary->Title, "RuvirIve account summary");
  EXPECT_NE(std::find(summary->Lines.begin(), summary->Lines.end(), "Total revenue to date: 1284.5"),
            summary->Lines.end());

  auto creds = session_->Credentials();
  ASSERT_TRUE(creds);
  EXPECT_EQ(creds->MemberID, "M10482");
  EXPECT_FALSE(creds->Token.empty());
  auto session = std::find_if(creds->Cookies.begin(), creds->Cookies.end(),
                              [](const portal::StoredCookie& c) { return c.Name == "rv_session"; });
  ASSERT_NE(session, creds->Cookies.end());
  EXPECT_TRUE(session->HTTPOnly);
  // The login was filled in by the script and never typed, yet Typed reports it all the same.
  EXPECT_EQ(session_->Typed(), (portal::Login{"demo", "fernquill-demo"}));

  // The window is gone, with its profile.
  EXPECT_TRUE(browser_->IsDestroyed());
  EXPECT_FALSE(std::filesystem::exists(profile_));
  // The account works with what was handed off.
  auto again = session_->Read();
  // The window no longer exists, so this second read can rest only on the token and cookies that
  // the session took over.
  ASSERT_TRUE(again) << again.error().Text();
}

TEST_F(signInAtPortal, TypedLoginIsCaptured) {
  // An empty login leaves nothing to fill in but still has the form watched.
  session_->Remember("", "");
  startWait();
  // Input sent before the listeners are in place would go unnoticed, so typing waits for the flag
  // that marks the page as watched.
  ASSERT_TRUE(testing_support::WaitFor([&] { return eval("window.__fernquillLogin === true") == true; }));
  eval(R"((() => {
    for (const [id, v] of [['username', 'demo'], ['password', 'fernquill-demo']]) {
      const el = document.getElementById(id);
      el.value = v;
      el.dispatchEvent(new Event('input', {bubbles: true}));
    }
    document.querySelector('form').requestSubmit();
    return true;
  })())");
  auto summary = finish();
  ASSERT_TRUE(summary) << summary.error().Text();
  EXPECT_EQ(session_->Typed(), (portal::Login{"demo", "fernquill-demo"}));
}

TEST_F(signInAtPortal, ClosingTheWindowEndsTheWait) {
  startWait();
  ASSERT_TRUE(loginPageShown());
  // The short delay lets this script answer before its window goes away.
  eval("setTimeout(() => window.close(), 10); true");
  auto result = finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(), "the sign-in window was closed; sign in again");
}

TEST_F(signInAtPortal, LeavingThePortalEndsTheWait) {
  startWait();
  ASSERT_TRUE(loginPageShown());
  // Leaving the portal ends the wait with an error at once; it doesn't go on until the user comes
  // back.
  eval("location.href = 'https://127.0.0.1:1/'; true");
  auto result = finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(), "return to " + portal_->Host() + " before reading account information");
}

TEST_F(signInAtPortal, CancelEndsTheWaitAndTheWindow) {
  startWait();
  ASSERT_TRUE(loginPageShown());
  // Close is called from the test's thread while WaitForAccount is still running on the other one,
  // and has to wake it.
  session_->Close();
  auto result = finish();
  ASSERT_FALSE(result);
  // The window goes away here too, but the wait must report a cancellation and not the "window was
  // closed" message that a user's own closing gives.
  EXPECT_TRUE(base::IsCanceled(result.error())) << result.error().Text();
  EXPECT_TRUE(browser_->IsDestroyed());
  EXPECT_FALSE(std::filesystem::exists(profile_));
}

}  // namespace
