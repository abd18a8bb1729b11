/*
 * Checks how the browser window is launched, driven and torn down, mostly by running a real
 * headless Chromium against a local test site. The argument, environment and pin helpers are
 * tested on their own, without a browser. The window tests follow one path: build options, launch,
 * wait until loading ends, then run scripts or read cookies, and finally destroy the window and
 * look at what is left on disk. The waiting matters, because a script or cookie query sent too
 * early could see a page that has not arrived yet. The home and temporary folder overrides must be
 * in place before the launch, since the browser's environment and profile location are taken from
 * them.
 */
#include "platform/browser.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "base/process.hpp"
#include "support/site.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ScopedEnv;
using testing_support::ScopedHome;
using testing_support::TempDir;
using testing_support::Site;

// Fills in only the address and the headless switch. Tests whose page needs the site's certificate
// set caFile on the result before launching.
platform::BrowserOptions headless(std::string url) {
  platform::BrowserOptions opts;
  opts.url = std::move(url);
  opts.headless = true;
  return opts;
}

// Returns null after recording a failure, because the fatal ASSERT macros cannot be used in a
// function that returns a value. Callers therefore assert on the pointer before using it.
std::shared_ptr<platform::BrowserWindow> launch(const platform::BrowserOptions& opts) {
  auto window = platform::BrowserWindow::Launch(base::Context(), opts);
  if (!window) ADD_FAILURE() << window.error().Text();
  return window ? *window : nullptr;
}

// Signal 0 delivers nothing and only checks that the process exists. ESRCH is required because
// kill also fails with EPERM for a live process of another user. An ended child that has not been
// reaped still counts as existing, so true also means it was waited for.
bool processGone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// BrowserWindowOnPage is a headless window on the "/" page of a local site.
class BrowserWindowOnPage : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the bodies may use window without
  // checking it for null.
  void SetUp() override {
    window = launch(headless(site.URL("/")));
    ASSERT_TRUE(window);
  }
  // Members are destroyed in reverse order, so the window reference goes first, then the site it
  // talks to, then the home folder. Keep this order when adding fields.
  ScopedHome home;
  Site site{false};
  std::shared_ptr<platform::BrowserWindow> window;
};

TEST(ChromiumArgs, FlagsFollowUserAndPin) {
  platform::BrowserOptions opts;
  opts.url = "https://portal.test/auth/login";
  // Compares whole arguments, so a flag with a value has to be given in full, as in
  // "--headless=new".
  auto has = [](const std::vector<std::string>& args, std::string_view flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
  };
  // An empty pin and false for the last argument stand for an ordinary user with no certificate of
  // their own to accept.
  auto user = platform::ChromiumArgs(opts, "/tmp/p", "", false);
  EXPECT_EQ(user.front(), platform::kChromium);
  EXPECT_EQ(user.back(), "--app=https://portal.test/auth/login");
  for (auto flag : {"--remote-debugging-pipe", "--user-data-dir=/tmp/p", "--window-size=1100,800", "--no-first-run",
                    "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--password-store=basic"}) {
    EXPECT_TRUE(has(user, flag)) << flag;
  }
  EXPECT_FALSE(has(user, "--no-sandbox"));
  EXPECT_FALSE(has(user, "--headless=new"));
  // The prefix also covers the bare flag, which would switch off certificate checks for all sites,
  // so an empty pin must not produce either form.
  for (const auto& a : user) EXPECT_FALSE(a.starts_with("--ignore-certificate-errors")) << a;

  // Chromium refuses to start as root with its sandbox on, hence the extra flag in this case. The
  // pin must appear unchanged in the list of accepted keys.
  auto root = platform::ChromiumArgs(opts, "/tmp/p", "AAAA=", true);
  EXPECT_TRUE(has(root, "--no-sandbox"));
  EXPECT_TRUE(has(root, "--test-type"));
  EXPECT_TRUE(has(root, "--ignore-certificate-errors-spki-list=AAAA="));
}

TEST(ChromiumEnv, MovesTheHomeAndXDGFoldersIntoTheProfile) {
  // Two of the XDG folders are missing from the input and must still be added, while
  // XDG_RUNTIME_DIR must pass through untouched. XAUTHORITY is derived from the old HOME: X
  // clients look for .Xauthority in the home folder by default, and would lose access to the
  // display once HOME points to /tmp/p/home.
  auto env = platform::ChromiumEnv("/tmp/p", {"HOME=/home/u", "XDG_CONFIG_HOME=/home/u/.config", "PATH=/usr/bin",
                                              "DISPLAY=:7", "XDG_CACHE_HOME=/c", "XDG_RUNTIME_DIR=/run/user/1"});
  // Sorting makes the comparison independent of the order in which variables are replaced or
  // appended.
  std::sort(env.begin(), env.end());
  EXPECT_EQ(env, (std::vector<std::string>{"DISPLAY=:7", "HOME=/tmp/p/home", "PATH=/usr/bin",
                                           "XAUTHORITY=/home/u/.Xauthority", "XDG_CACHE_HOME=/tmp/p/home/.cache",
                                           "XDG_CONFIG_HOME=/tmp/p/home/.config",
                                           "XDG_DATA_HOME=/tmp/p/home/.local/share",
                                           "XDG_RUNTIME_DIR=/run/user/1",
                                           "XDG_STATE_HOME=/tmp/p/home/.local/state"}));
  // A set authority file stays as it is.
  env = platform::ChromiumEnv("/tmp/p", {"HOME=/home/u", "XAUTHORITY=/x/auth"});
  EXPECT_NE(std::find(env.begin(), env.end(), "XAUTHORITY=/x/auth"), env.end());
  // Exactly one entry may remain, since which of two duplicates a program reads is not defined.
  EXPECT_EQ(std::count_if(env.begin(), env.end(), [](const auto& e) { return e.starts_with("XAUTHORITY="); }), 1);
}

// Everything the browser writes stays in its profile, which goes with it:
// nothing lands in the user's home or XDG folders (crash reports, caches).
TEST(BrowserWindow, WritesNothingOutsideItsProfile) {
  ScopedHome home;
  Site site(true);
  // The profile is made in a temporary folder of the test's own.
  TempDir tmp;
  // Must come before the launch, which picks the profile's place. Being declared after tmp, it
  // also ends before that folder does.
  ScopedEnv tmpdir("TMPDIR", tmp.Path().string());
  auto opts = headless(site.URL("/cookies"));
  opts.caFile = site.CertFile();
  auto window = launch(opts);
  ASSERT_TRUE(window);
  ASSERT_TRUE(testing_support::WaitFor([&] { return !window->IsLoading(); }));
  // Loading the page and querying its cookies gives the browser state to store, so the empty
  // folders below mean something.
  ASSERT_TRUE(window->Cookies(site.URL("/api/")));
  // The listing has to come after this call, because until then the profile is still inside tmp.
  window->Destroy();
  std::vector<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(getenv("HOME"))) written.push_back(e.path().string());
  EXPECT_TRUE(written.empty()) << ::testing::PrintToString(written);
  written.clear();
  for (const auto& e : fs::recursive_directory_iterator(tmp.Path())) written.push_back(e.path().string());
  EXPECT_TRUE(written.empty()) << "the profile goes with the window: " << ::testing::PrintToString(written);
}

TEST(SPKIPin, MatchesOpenSSL) {
  TempDir dir;
  testing_support::MakeCertificate(dir.Path());
  // The pin is the base64 form of the SHA-256 digest of the certificate's public key in DER form,
  // so 32 bytes become 44 characters.
  auto pin = platform::SPKIPin((dir / "cert.pem").string());
  ASSERT_TRUE(pin) << pin.error().Text();
  // The same digest through the openssl tool.
  std::string der;
  // With sh -c, the first argument after the script becomes $0, so the path reaches openssl
  // without being pasted into the script text.
  ASSERT_EQ(testing_support::RunTool({"sh", "-c",
                                      "openssl x509 -in \"$0\" -pubkey -noout | openssl pkey -pubin -outform der | "
                                      "openssl dgst -sha256 -binary | base64",
                                      (dir / "cert.pem").string()},
                                     &der),
            0);
  while (!der.empty() && der.back() == '\n') der.pop_back();
  EXPECT_EQ(*pin, der);

  // A missing or unreadable certificate must be an error and not an empty pin, which ChromiumArgs
  // would take as no pin at all.
  EXPECT_FALSE(platform::SPKIPin((dir / "missing.pem").string()));
  testing_support::WriteFile(dir / "junk.pem", "not a certificate");
  EXPECT_FALSE(platform::SPKIPin((dir / "junk.pem").string()));
}

TEST_F(BrowserWindowOnPage, EvaluatesScriptsInThePage) {
  EXPECT_TRUE(testing_support::WaitFor([&] { return !window->IsLoading(); }));
  EXPECT_EQ(window->URL(), site.URL("/"));
  base::Context ctx;

  struct evalCase {
    std::string script;
    std::string want;  // compact JSON
  };
  // Results follow JSON rules: undefined members and functions are dropped, while NaN and a bare
  // undefined become null. Promises are awaited first, and a list of statements yields its last
  // value, so "var n = 40; n + 2" gives 42.
  std::vector<evalCase> cases = {
      {"document.title", R"("Portal page")"},
      {"({a: 1, b: undefined, c: [1, 'x', null], d: {e: true}})", R"({"a":1,"c":[1,"x",null],"d":{"e":true}})"},
      {"var n = 40; n + 2", "42"},
      {"undefined", "null"},
      {"NaN", "null"},
      {"Promise.resolve({late: document.getElementById('x').textContent})", R"({"late":"portal page"})"},
      {"(async () => { await new Promise(r => setTimeout(r, 50)); return [location.pathname]; })()", R"(["/"])"},
      {"(() => { const r = {}; r.dom = undefined; r.fn = () => 1; return r; })()", "{}"},
  };
  for (const auto& c : cases) {
    auto got = window->Eval(ctx, c.script);
    ASSERT_TRUE(got) << c.script << ": " << got.error().Text();
    EXPECT_EQ(base::Compact(*got), c.want) << c.script;
  }

  // Exceptions and rejected promises both come back as errors carrying the page's own message. An
  // object that contains itself fails too, as JSON cannot express it.
  auto thrown = window->Eval(ctx, "throw new TypeError('bad thing')");
  ASSERT_FALSE(thrown);
  EXPECT_NE(thrown.error().Text().find("TypeError: bad thing"), std::string::npos) << thrown.error().Text();
  auto rejected = window->Eval(ctx, "Promise.reject(new Error('no way'))");
  ASSERT_FALSE(rejected);
  EXPECT_NE(rejected.error().Text().find("no way"), std::string::npos) << rejected.error().Text();
  auto cyclic = window->Eval(ctx, "(() => { const a = {}; a.self = a; return a; })()");
  EXPECT_FALSE(cyclic);

  // A script that never ends gives up with the context.
  auto [short_, cancel] = base::WithTimeout(ctx, 300ms);
  auto start = std::chrono::steady_clock::now();
  // This promise never settles, so only the 300 ms deadline can end the call.
  auto hung = window->Eval(short_, "new Promise(() => {})");
  cancel();
  ASSERT_FALSE(hung);
  // cancel() ran only after Eval had returned, so this error comes from the deadline, which counts
  // as canceled too.
  EXPECT_TRUE(base::IsCanceled(hung.error())) << hung.error().Text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "the context ends a script that never does";
  // The page still answers afterwards.
  auto after = window->Eval(ctx, "1 + 1");
  ASSERT_TRUE(after) << after.error().Text();
  EXPECT_EQ(*after, 2);
}

TEST_F(BrowserWindowOnPage, FollowsNavigationAndLoading) {
  base::Context ctx;
  ASSERT_TRUE(testing_support::WaitFor([&] { return !window->IsLoading(); }));
  // The trailing true gives the script a plain result of its own, apart from the navigation it
  // starts.
  auto moved = window->Eval(ctx, "location.href = '/other'; true");
  ASSERT_TRUE(moved) << moved.error().Text();
  // Both conditions are needed: just after the assignment the old page may still be reported as
  // loaded, so the loading state alone could pass too early.
  EXPECT_TRUE(testing_support::WaitFor([&] { return window->URL() == site.URL("/other") && !window->IsLoading(); }));

  // A page whose answer is held back keeps the window loading until it comes.
  ASSERT_TRUE(window->Eval(ctx, "location.href = '/hold'; true"));
  // The request must have reached the site before loading is checked, and Release must wait until
  // loading was seen, or the page could finish unobserved.
  ASSERT_TRUE(site.WaitHeld());
  EXPECT_TRUE(testing_support::WaitFor([&] { return window->IsLoading(); }));
  site.Release();
  EXPECT_TRUE(testing_support::WaitFor([&] { return !window->IsLoading() && window->URL() == site.URL("/hold"); }));
  auto title = window->Eval(ctx, "document.title");
  ASSERT_TRUE(title) << title.error().Text();
  EXPECT_EQ(*title, "Held");

  // Another site (another renderer process) keeps the same page session.
  std::string localhost = site.URL("/other");
  localhost.replace(localhost.find("127.0.0.1"), 9, "localhost");
  ASSERT_TRUE(window->Eval(ctx, fmt::format("location.href = '{}'; true", localhost)));
  EXPECT_TRUE(testing_support::WaitFor([&] { return window->URL() == localhost && !window->IsLoading(); }));
  EXPECT_FALSE(window->IsDestroyed());
  auto other = window->Eval(ctx, "document.title");
  ASSERT_TRUE(other) << other.error().Text();
  EXPECT_EQ(*other, "Other");
}

TEST_F(BrowserWindowOnPage, ScriptsOutliveANavigation) {
  base::Context ctx;
  ASSERT_TRUE(testing_support::WaitFor([&] { return !window->IsLoading(); }));
  // The script starts in the first page and waits; another page replaces
  // it meanwhile, so the script runs again there.
  std::thread navigate([&] {
    // Gives the script below time to start in the first page, so that the navigation interrupts
    // it.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(window->Eval(ctx, "location.href = '/other'; true"));
  });
  // In the first page the title never matches and the promise stays pending, so an answer can only
  // come from a second run in the new page. Scripts given to Eval must therefore tolerate being
  // run more than once.
  auto title = window->Eval(ctx, "new Promise((r) => { if (document.title === 'Other') r(document.title); })");
  // Joined before the assertion, because a failing ASSERT returns at once and destroying a
  // joinable thread terminates the program.
  navigate.join();
  ASSERT_TRUE(title) << title.error().Text();
  EXPECT_EQ(*title, "Other");
}

TEST(BrowserWindow, ListsCookiesWithTheirFlags) {
  ScopedHome home;
  Site site(true);
  auto opts = headless(site.URL("/cookies"));
  opts.caFile = site.CertFile();
  auto window = launch(opts);
  ASSERT_TRUE(window);
  ASSERT_TRUE(testing_support::WaitFor([&] { return !window->IsLoading(); }))
      << window->URL() << " " << base::Compact(window->Eval(base::Context(), "[document.readyState, location.href]").value_or(nullptr));
  // The query address selects cookies by path as well as host, which is why it differs from the
  // page that set them.
  auto cookies = window->Cookies(site.URL("/api/"));
  ASSERT_TRUE(cookies) << cookies.error().Text();
  std::map<std::string, platform::BrowserCookie> byName;
  for (const auto& c : *cookies) byName[c.name] = c;
  ASSERT_EQ(byName.size(), 3u) << "the cookie for /nowhere does not apply to /api/";
  EXPECT_EQ(byName["plain"].value, "1");
  EXPECT_EQ(byName["plain"].domain, "127.0.0.1");
  EXPECT_EQ(byName["plain"].path, "/");
  // A cookie without an expiry lasts for the browser session and is reported with the zero time.
  EXPECT_TRUE(byName["plain"].expires.IsZero());
  EXPECT_FALSE(byName["plain"].httpOnly);
  EXPECT_TRUE(byName["hidden"].httpOnly);
  EXPECT_TRUE(byName["hidden"].secure);
  // The lifetime left should be about 3600 seconds, with 100 seconds allowed either way for
  // rounding and slow runs.
  auto left = byName["lasting"].expires.Sub(base::Time::Now());
  EXPECT_GT(left, 3500s);
  EXPECT_LT(left, 3700s);
}

TEST(BrowserWindow, CertificateErrorsStandWithoutThePin) {
  ScopedHome home;
  Site site(true);
  base::Context ctx;
  auto pinned = headless(site.URL("/"));
  pinned.caFile = site.CertFile();
  auto trusted = launch(pinned);
  ASSERT_TRUE(trusted);
  EXPECT_TRUE(testing_support::WaitFor([&] { return !trusted->IsLoading(); }));
  auto title = trusted->Eval(ctx, "document.title");
  ASSERT_TRUE(title) << title.error().Text();
  EXPECT_EQ(*title, "Portal page");

  // Launching still succeeds here and loading still ends, but on something other than the site's
  // page. A refused certificate thus shows in the content and not as a launch error.
  auto unpinned = launch(headless(site.URL("/")));
  ASSERT_TRUE(unpinned);
  EXPECT_TRUE(testing_support::WaitFor([&] { return !unpinned->IsLoading(); }));
  // The fallback to an empty string keeps the result a string, which the conversion below
  // requires.
  auto text = unpinned->Eval(ctx, "document.body ? document.body.innerText : ''");
  ASSERT_TRUE(text) << text.error().Text();
  EXPECT_EQ(text->get<std::string>().find("portal page"), std::string::npos);
}

TEST_F(BrowserWindowOnPage, DestroyEndsProcessAndRemovesProfile) {
  // Folder and process id are read while the window is alive, to be checked after it is gone.
  std::string profile = window->ProfileDir();
  int pid = window->Pid();
  ASSERT_TRUE(fs::is_directory(profile));
  // The profile holds session cookies, so its mode must be exactly 0700, with nothing for group or
  // others.
  EXPECT_EQ(fs::status(profile).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(window->IsDestroyed());

  // Two threads destroy the window at once. Both calls must return, and the checks start only
  // after both have.
  std::thread other([&] { window->Destroy(); });
  window->Destroy();
  other.join();
  EXPECT_TRUE(window->IsDestroyed());
  // A destroyed window must not report loading, or a caller waiting for loading to end would wait
  // in vain.
  EXPECT_FALSE(window->IsLoading());
  EXPECT_FALSE(fs::exists(profile));
  EXPECT_TRUE(processGone(pid));
  auto late = window->Eval(base::Context(), "1");
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().Is(platform::kBrowserClosed));
  EXPECT_FALSE(window->Cookies(site.URL("/")));
  // A further call on a window already destroyed must do nothing harmful.
  window->Destroy();
}

TEST(BrowserWindow, RemovesProfilesLeftByKilledPrograms) {
  ScopedHome home;
  TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.Path().string());
  // A process that has ended, one that runs (us), and folders of others.
  std::string ended;
  // The shell prints its own process id and has exited by the time RunTool returns, which yields
  // an id that no longer runs.
  ASSERT_EQ(testing_support::RunTool({"sh", "-c", "echo $$"}, &ended), 0);
  ended = ended.substr(0, ended.find('\n'));
  std::vector<std::string> left = {"fernquill-signin-" + ended + "-abc123"};
  // Each name breaks one condition for removal: the first has a running process, the second has no
  // process id, and the third has another prefix.
  std::vector<std::string> kept = {"fernquill-signin-" + std::to_string(::getpid()) + "-def456",
                                   "fernquill-signin-XYZ789", "other-" + ended + "-abc"};
  // The file sits two levels down, so removal has to be recursive.
  for (const auto& name : left) testing_support::WriteFile(tmp / name / "Default" / "Cookies", "secret");
  for (const auto& name : kept) testing_support::WriteFile(tmp / name / "file", "x");
  Site site(false);
  // The launch itself clears the leftovers, so they are checked only after it.
  auto window = launch(headless(site.URL("/")));
  ASSERT_TRUE(window);
  EXPECT_TRUE(fs::path(window->ProfileDir()).filename().string().starts_with(
      "fernquill-signin-" + std::to_string(::getpid()) + "-"));
  for (const auto& name : left) EXPECT_FALSE(fs::exists(tmp / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(tmp / name)) << name;
}

TEST_F(BrowserWindowOnPage, NoticesThePageClosing) {
  ASSERT_TRUE(testing_support::WaitFor([&] { return !window->IsLoading(); }));
  // A window with one page in its history may close itself, as the user would.
  (void)window->Eval(base::Context(), "setTimeout(() => window.close(), 10); true");
  // Nobody called Destroy, so the window has to learn of the end from the browser. The script's
  // own result is ignored, since the page may close around the answer.
  EXPECT_TRUE(testing_support::WaitFor([&] { return window->IsDestroyed(); }));
  auto late = window->Eval(base::Context(), "1");
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().Is(platform::kBrowserClosed));
}

TEST_F(BrowserWindowOnPage, NoticesTheBrowserEnding) {
  std::string profile = window->ProfileDir();
  ::kill(window->Pid(), SIGTERM);
  // Ending the process from outside must be noticed as well. Destroy is then called on a window
  // that has already ended, and the profile must still be gone afterwards.
  EXPECT_TRUE(testing_support::WaitFor([&] { return window->IsDestroyed(); }));
  window->Destroy();
  EXPECT_FALSE(fs::exists(profile));
}

TEST(BrowserWindow, MissingOrFailingBrowserEndsClearly) {
  ScopedHome home;
  TempDir dir, tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.Path().string());
  auto opts = headless("http://127.0.0.1:9/");
  // Nothing creates this file in the fresh folder, so starting it must fail. The address is never
  // needed, as neither launch gets as far as a page.
  opts.executable = (dir / "no-chromium").string();
  auto missing = platform::BrowserWindow::Launch(base::Context(), opts);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(platform::kNoBrowser));
  EXPECT_NE(missing.error().Text().find("not installed"), std::string::npos) << missing.error().Text();

  // A window without a display: Chromium ends at once, and says why.
  ScopedEnv display("DISPLAY", std::nullopt);
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  // Headless stays off here, as that mode would run without a display and not fail.
  platform::BrowserOptions windowed;
  windowed.url = "http://127.0.0.1:9/";
  auto start = std::chrono::steady_clock::now();
  auto failed = platform::BrowserWindow::Launch(base::Context(), windowed);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Is(platform::kNoBrowser));
  EXPECT_NE(failed.error().Text().find("Missing X server"), std::string::npos) << failed.error().Text();
  // The launch must notice that the process ended and return promptly, without sitting out a long
  // startup wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  // No profile is left behind.
  EXPECT_TRUE(fs::is_empty(tmp.Path()));
}

TEST(BrowserWindow, LaunchEndsWithItsContext) {
  ScopedHome home;
  auto [ctx, cancel] = base::WithCancel(base::Context());
  // Canceled before the launch begins, so the result must be the cancellation and not a complaint
  // about the browser.
  cancel();
  auto got = platform::BrowserWindow::Launch(ctx, headless("http://127.0.0.1:9/"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::IsCanceled(got.error())) << got.error().Text();
}

}  // namespace
