// Signing in as a user does, end to end: the real fernquill program on an X
// display, the portal stand-in as its own program, a Secret Service of the
// test's own, and the stand-in's login page in a real Chromium window that
// the test types into with xdotool. The curator's Account page and a
// sign-out through its dialog, demo's Account page, then a restart that
// restores the saved session, and a sign-out that removes it.
//
// Run by CTest under tests/support/with-keyring and xvfb-run; screenshots
// go to the build's "screenshots" folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.hpp"
#include "support/site.hpp"
#include "support/testing.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::WaitFor;

// tool runs a command and gives its standard output, or none when it could
// not run, exited with an error or took longer than 20 seconds.
std::optional<std::string> tool(const std::vector<std::string>& argv) {
  base::ProcessOptions opts;
  opts.argv = argv;
  auto [ctx, cancel] = base::WithTimeout(base::Context(), 20s);
  auto r = base::Run(ctx, opts);
  cancel();
  if (!r || !r->status.Success()) return std::nullopt;
  return r->out;
}

// ---------------------------------------------------------------------------
// X windows through xdotool, pictures through ffmpeg's x11grab.

std::vector<std::string> windowsNamed(const std::string& pattern) {
  std::vector<std::string> ids;
  if (auto out = tool({"xdotool", "search", "--onlyvisible", "--name", pattern})) {
    std::istringstream in(*out);
    for (std::string id; in >> id;) ids.push_back(id);
  }
  return ids;
}

struct geometry {
  std::string id;
  int x = 0, y = 0, w = 0, h = 0;
};

std::optional<geometry> geometryOf(const std::string& id) {
  auto out = tool({"xdotool", "getwindowgeometry", "--shell", id});
  if (!out) return std::nullopt;
  geometry g{.id = id};
  std::istringstream in(*out);
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.w = value;
    if (key == "HEIGHT") g.h = value;
  }
  if (g.w <= 0 || g.h <= 0) return std::nullopt;
  return g;
}

struct picture {
  int w = 0, h = 0;
  std::string rgb;  // rows of RGB triples
  std::array<int, 3> at(int x, int y) const {
    size_t i = (size_t(y) * w + x) * 3;
    return {uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])};
  }
};

std::vector<std::string> grabArgs(const geometry& g) {
  const char* display = std::getenv("DISPLAY");
  return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
          fmt::format("{}x{}", g.w, g.h), "-i", fmt::format("{}+{},{}", display ? display : ":0", g.x, g.y),
          "-frames:v", "1"};
}

std::optional<picture> grab(const geometry& g) {
  auto args = grabArgs(g);
  for (const char* a : {"-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"}) args.push_back(a);
  auto out = tool(args);
  if (!out || out->size() != size_t(g.w) * g.h * 3) return std::nullopt;
  return picture{g.w, g.h, *out};
}

void saveShot(const geometry& g, const std::string& name) {
  fs::path out = testing_support::BinaryDir() / "screenshots" / name;
  fs::create_directories(out.parent_path());
  auto args = grabArgs(g);
  args.push_back("-y");
  args.push_back(out.string());
  EXPECT_TRUE(tool(args)) << "could not save " << out;
}

// accentButton finds the first button at least minWidth wide filled with
// one saturated colour (the welcome screen's "Sign in to RuvirIve", a
// dialog's primary button) and gives its centre. A disabled button, drawn
// faded, doesn't count, and neither does anything dimmed behind a dialog.
// With only, the button must have that colour.
std::optional<std::pair<int, int>> accentButton(const picture& p, int minWidth = 250,
                                                std::optional<std::array<int, 3>> only = std::nullopt) {
  auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
    return std::abs(a[0] - b[0]) <= 10 && std::abs(a[1] - b[1]) <= 10 && std::abs(a[2] - b[2]) <= 10;
  };
  // A row crossing the button above or below its label: one long run.
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w;) {
      auto c = p.at(x, y);
      int spread = std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
      int start = x;
      bool wanted = spread >= 70 && (!only || near(c, *only));
      while (x < p.w && wanted && near(p.at(x, y), c)) ++x;
      if (x == start) ++x;
      if (x - start < minWidth) continue;
      // The rows of the button: most of the span in that colour, label or not.
      int left = start, right = x;
      auto filled = [&](int row) {
        int n = 0;
        for (int i = left; i < right; ++i) n += near(p.at(i, row), c);
        return n * 2 >= right - left;
      };
      int top = y, bottom = y;
      while (top > 0 && filled(top - 1)) --top;
      while (bottom + 1 < p.h && filled(bottom + 1)) ++bottom;
      if (bottom - top < 16) continue;
      return std::pair{(left + right) / 2, (top + bottom) / 2};
    }
  }
  return std::nullopt;
}

// kAccent is the dark theme's accent colour: a dialog's primary button,
// unlike anything dimmed behind the dialog.
constexpr std::array<int, 3> kAccent = {0xcb, 0xa6, 0xf7};

// sidebarShown tells the signed-in layout from the welcome screen: a
// sidebar 232 wide whose colour differs from the page's beside it, with
// no wide accent button anywhere.
bool sidebarShown(const picture& p) {
  if (accentButton(p)) return false;
  int y = p.h * 2 / 3;
  auto side = p.at(120, y), page = p.at(232 + 120, y);
  int diff = std::abs(side[0] - page[0]) + std::abs(side[1] - page[1]) + std::abs(side[2] - page[2]);
  // Along the sidebar the colour stays the same.
  auto sideHigh = p.at(120, p.h / 2);
  int along = std::abs(side[0] - sideHigh[0]) + std::abs(side[1] - sideHigh[1]) + std::abs(side[2] - sideHigh[2]);
  return diff >= 6 && along <= 3;
}

// click presses and releases the button at a point of the window, slowly
// enough for a frame to see each.
void click(const geometry& g, std::pair<int, int> at) {
  ASSERT_TRUE(tool({"xdotool", "mousemove", "--sync", std::to_string(g.x + at.first), std::to_string(g.y + at.second)}));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(tool({"xdotool", "mousedown", "1"}));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(tool({"xdotool", "mouseup", "1"}));
}

// ---------------------------------------------------------------------------
// The programs

// running is a started program with its standard error collected.
struct running {
  std::unique_ptr<base::Child> child;
  std::thread drain;
  std::mutex mu;
  std::string err;
  std::atomic<bool> ended{false};

  ~running() {
    if (child && !ended) child->Kill();
    if (drain.joinable()) drain.join();
  }

  std::string stderrText() {
    std::lock_guard lock(mu);
    return err;
  }

  // stop asks the program to quit (as the desktop session does) and waits.
  bool stop(std::chrono::milliseconds limit = 10s) {
    child->Signal(SIGTERM);
    bool done = WaitFor([&] { return ended.load(); }, limit);
    if (!done) child->Kill();
    if (drain.joinable()) drain.join();
    return done && child->Wait().Success();
  }
};

std::unique_ptr<running> start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  auto r = std::make_unique<running>();
  base::ProcessOptions opts;
  opts.argv = argv;
  opts.env = env;
  opts.stdoutPipe = false;
  auto child = base::Spawn(base::Context(), opts);
  EXPECT_TRUE(child) << child.error().Text();
  if (!child) return nullptr;
  r->child = std::move(*child);
  r->drain = std::thread([raw = r.get(), fd = r->child->StderrFD()] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard lock(raw->mu);
      raw->err.append(buf, size_t(n));
    }
    raw->ended = true;
  });
  return r;
}

class SignInE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* need : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) {
      if (!std::getenv(need)) GTEST_SKIP() << "needs " << need << " (run through CTest)";
    }
    auto s = standin::Process::Start({.executable = (testing_support::BinaryDir() / "tools" / "portal-standin" /
                                                     "portal-standin").string(),
                                      .stateDir = (home_.Path() / "standin").string()});
    ASSERT_TRUE(s) << s.error().Text();
    standin_ = std::move(*s);
    fs::path h = home_.Path();
    env_ = {"HOME=" + h.string(),
            "XDG_CONFIG_HOME=" + (h / ".config").string(),
            "XDG_CACHE_HOME=" + (h / ".cache").string(),
            "XDG_DATA_HOME=" + (h / ".local" / "share").string(),
            "FERNQUILL_PORTAL_ORIGIN=" + standin_->Origin(),
            "FERNQUILL_PORTAL_PASSPHRASE=" + standin_->Passphrase(),
            "FERNQUILL_PORTAL_CA=" + standin_->CAFile()};
    for (const char* keep : {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "PATH"}) {
      if (const char* v = std::getenv(keep)) env_.push_back(std::string(keep) + "=" + v);
    }
    sessionFile_ = h / ".config" / "fernquill" / "session.json";
  }

  std::unique_ptr<running> fernquill() {
    return start({(testing_support::BinaryDir() / "src" / "app" / "fernquill").string()}, env_);
  }

  // mainWindow waits for Fernquill's window and gives its geometry.
  std::optional<geometry> mainWindow() {
    std::optional<geometry> g;
    WaitFor([&] {
      auto ids = windowsNamed("^Fernquill$");
      if (!ids.empty()) g = geometryOf(ids.front());
      return g.has_value() && g->w >= 980;
    }, 20s);
    if (!g) return g;
    // Tall enough to show the whole Account page.
    (void)tool({"xdotool", "windowsize", "--sync", g->id, "1240", "1330"});
    WaitFor([&] {
      g = geometryOf(g->id);
      return g && g->h == 1330;
    }, 5s);
    return g;
  }

  // shot waits until the window's picture satisfies cond and gives it.
  std::optional<picture> shotWhen(const geometry& g, const std::function<bool(const picture&)>& cond,
                                  std::chrono::milliseconds limit = 15s) {
    std::optional<picture> p;
    bool ok = WaitFor([&] {
      p = grab(g);
      return p && cond(*p);
    }, limit);
    return ok ? p : std::nullopt;
  }

  // signInWindow waits for Chromium's window showing the portal's login page.
  std::optional<std::string> signInWindow() {
    std::optional<std::string> id;
    WaitFor([&] {
      auto ids = windowsNamed("^Sign in .*RuvirIve$");
      if (!ids.empty()) id = ids.front();
      return id.has_value();
    }, 30s);
    return id;
  }

  // pressSignIn clicks "Sign in to RuvirIve" on the welcome screen, and
  // again should the screen not take the click.
  void pressSignIn(const geometry& g) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto p = shotWhen(g, [](const picture& p) { return accentButton(p).has_value(); });
      ASSERT_TRUE(p) << "no sign-in button on the welcome screen";
      click(g, *accentButton(*p));
      if (shotWhen(g, [](const picture& p) { return !accentButton(p); }, 3s)) return;
    }
    FAIL() << "the sign-in button does not react";
  }

  // xdo runs one xdotool command.
  void xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(tool(argv)) << args.front();
  }

  bool keyGone() {
    return !tool({"secret-tool", "lookup", "key", "data-protection-key"}).has_value();
  }

  // typeLogin signs in as a fixture member in the sign-in window, typing
  // as a user does, and waits for the saved session.
  bool typeLogin(running& app, const std::string& user, const std::string& password) {
    auto login = signInWindow();
    EXPECT_TRUE(login) << "no sign-in window\n" << app.stderrText();
    if (!login) return false;
    // The page puts the focus into the user name field when it opens; keys
    // that came before the page could take them are lost and the portal
    // refuses the login, so the login is typed again on the page it shows
    // then, with the field's text replaced.
    auto lg = geometryOf(*login);
    if (!lg) return false;
    bool signedIn = false;
    for (int attempt = 0; attempt < 3 && !signedIn; ++attempt) {
      std::this_thread::sleep_for(500ms);
      xdo({"windowfocus", "--sync", *login});
      for (const std::vector<std::string>& keys : std::vector<std::vector<std::string>>{
               {"key", "ctrl+a"},
               {"type", "--delay", "15", user},
               {"key", "Tab"},
               {"key", "ctrl+a"},
               {"type", "--delay", "15", password},
               {"key", "Return"}}) {
        xdo(keys);
      }
      signedIn = WaitFor([&] { return fs::exists(sessionFile_); }, 10s);
      if (!signedIn && windowsNamed("^Sign in .*RuvirIve$").empty()) break;
    }
    if (!signedIn) saveShot(*lg, "signin-login-failed.png");
    return signedIn;
  }

  // openAccount clicks Account at the foot of the sidebar and waits for
  // the page: its account card's "Sign out…" button is drawn where the
  // sidebar's Account entry is highlighted.
  void openAccount(const geometry& g) {
    auto before = grab(g);
    ASSERT_TRUE(before);
    click(g, {50, g.h - 26});
    ASSERT_TRUE(shotWhen(g, [&](const picture& p) { return p.rgb != before->rgb; })) << "the Account page opens";
    // Let its figures arrive and settle.
    std::this_thread::sleep_for(1500ms);
  }

  // signOutThroughAccount opens the Account page, presses "Sign out…" and
  // then the dialog's "Sign out", and waits for the welcome screen.
  void signOutThroughAccount(const geometry& g, running& app) {
    openAccount(g);
    // "Sign out…" stands at the end of the account card's row: the card is
    // 640 wide, centred in the content beside the 232-wide sidebar.
    int content = g.w - 233;
    int column = std::min(640, content - 56);
    int cardRight = 233 + std::max(28, (content - column) / 2) + column;
    auto before = grab(g);
    ASSERT_TRUE(before);
    // (Below its middle: a toast may still cover the top of the row.)
    click(g, {cardRight - 20 - 40, 44 + 28 + 18 + 20 + 6});
    std::optional<picture> dialog = shotWhen(g, [](const picture& p) { return accentButton(p, 50, kAccent).has_value(); });
    ASSERT_TRUE(dialog) << "the sign-out dialog opens\n" << app.stderrText();
    // The dialog takes clicks once it has faded in: when the picture holds still.
    std::optional<picture> last = dialog;
    ASSERT_TRUE(shotWhen(g, [&](const picture& p) {
      bool still = p.rgb == last->rgb;
      last = p;
      return still;
    }));
    saveShot(g, "signout-dialog.png");
    auto button = accentButton(*last, 50, kAccent);
    ASSERT_TRUE(button);
    click(g, *button);
    EXPECT_TRUE(shotWhen(g, [](const picture& p) { return accentButton(p).has_value(); }))
        << "the welcome screen is back";
  }

  testing_support::TempDir home_;
  std::unique_ptr<standin::Process> standin_;
  std::vector<std::string> env_;
  fs::path sessionFile_;
};

TEST_F(SignInE2E, SignInRestoreAndSignOut) {
  // First run: the welcome screen, then the portal's login page.
  auto app = fernquill();
  ASSERT_TRUE(app);
  auto g = mainWindow();
  ASSERT_TRUE(g) << "no Fernquill window\n" << app->stderrText();
  ASSERT_TRUE(shotWhen(*g, [](const picture& p) { return accentButton(p).has_value(); }));
  saveShot(*g, "signin-welcome.png");

  // A sign-in window closed by hand ends the attempt; the next one signs in.
  pressSignIn(*g);
  auto closed = signInWindow();
  ASSERT_TRUE(closed) << "no sign-in window\n" << app->stderrText();
  bool gone = false;
  for (int attempt = 0; attempt < 3 && !gone; ++attempt) {
    std::this_thread::sleep_for(300ms);
    xdo({"windowfocus", "--sync", *closed});
    xdo({"key", "ctrl+w"});
    gone = WaitFor([&] { return windowsNamed("^Sign in .*RuvirIve$").empty(); }, 5s);
  }
  ASSERT_TRUE(gone) << "ctrl+w did not close the sign-in window";
  ASSERT_TRUE(shotWhen(*g, [](const picture& p) { return accentButton(p).has_value(); }));
  saveShot(*g, "signin-window-closed.png");

  // Signed in as the curator: the Account page from the sidebar.
  pressSignIn(*g);
  ASSERT_TRUE(typeLogin(*app, "curator", "fernquill-curator")) << "not signed in\n" << app->stderrText();
  EXPECT_TRUE(WaitFor([&] { return windowsNamed("RuvirIve").empty(); }, 15s)) << "the sign-in window closes";
  ASSERT_TRUE(shotWhen(*g, sidebarShown)) << "no sidebar layout after signing in";
  openAccount(*g);
  saveShot(*g, "account-curator.png");

  // "Sign out…" and "Sign out" remove session.json and its key.
  signOutThroughAccount(*g, *app);
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(sessionFile_) && keyGone(); }, 15s)) << app->stderrText();
  saveShot(*g, "account-signed-out.png");

  // Signed in as demo: the page shows demo's own figures at once.
  pressSignIn(*g);
  ASSERT_TRUE(typeLogin(*app, "demo", "fernquill-demo")) << "not signed in\n" << app->stderrText();

  // Signed in: the session is saved, the window is gone, the Drafts page shows.
  EXPECT_TRUE(WaitFor([&] { return windowsNamed("RuvirIve").empty(); }, 15s)) << "the sign-in window closes";
  ASSERT_TRUE(shotWhen(*g, sidebarShown)) << "no sidebar layout after signing in";
  saveShot(*g, "signin-drafts.png");
  EXPECT_FALSE(keyGone()) << "the session's key is in the keyring";
  openAccount(*g);
  saveShot(*g, "account-demo.png");

  // demo's Submitted page from the sidebar: the first 25 clips with their
  // thumbnails and status badges, and the first clip's preview and details.
  click(*g, {60, 249});
  EXPECT_TRUE(WaitFor([&] {
    auto log = standin_->Requests();
    if (!log) return false;
    int lists = 0, thumbs = 0, previews = 0;
    for (const auto& r : *log) {
      if (r.status != 200) continue;
      lists += r.endpoint == "content";
      thumbs += r.endpoint == "thumbnail";
      previews += r.endpoint == "preview";
    }
    return lists >= 1 && thumbs >= 20 && previews >= 1;
  }, 60s)) << "the Submitted page loads its list, thumbnails and a preview\n" << app->stderrText();
  // Let the last pictures arrive on screen.
  std::this_thread::sleep_for(1500ms);
  saveShot(*g, "e2e-submitted.png");
  ASSERT_TRUE(app->stop()) << app->stderrText();

  // Second run, with the stand-in restarted on its state folder as
  // scripts/run does: the saved session is restored without a sign-in window.
  std::string origin = standin_->Origin(), passphrase = standin_->Passphrase();
  standin_.reset();
  auto restarted = standin::Process::Start({.executable = (testing_support::BinaryDir() / "tools" / "portal-standin" /
                                                           "portal-standin").string(),
                                            .passphrase = passphrase,
                                            .stateDir = (home_.Path() / "standin").string()});
  ASSERT_TRUE(restarted) << restarted.error().Text();
  standin_ = std::move(*restarted);
  ASSERT_EQ(standin_->Origin(), origin) << "the stand-in keeps its origin";
  auto before = standin_->Requests();
  ASSERT_TRUE(before);
  app = fernquill();
  ASSERT_TRUE(app);
  g = mainWindow();
  ASSERT_TRUE(g) << app->stderrText();
  ASSERT_TRUE(shotWhen(*g, sidebarShown)) << "the saved session was not restored\n" << app->stderrText();
  saveShot(*g, "signin-restored.png");
  EXPECT_TRUE(windowsNamed("RuvirIve").empty()) << "no sign-in window on a restore";
  auto after = standin_->Requests();
  ASSERT_TRUE(after);
  int summaries = 0;
  for (size_t i = before->size(); i < after->size(); ++i) {
    if ((*after)[i].endpoint == "summary" && (*after)[i].status == 200) ++summaries;
  }
  EXPECT_EQ(summaries, 1) << "the restore confirms the session with the account summary";

  // Signing out removes session.json and its key and shows the welcome screen.
  signOutThroughAccount(*g, *app);
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(sessionFile_) && keyGone(); }, 15s)) << app->stderrText();
  saveShot(*g, "signin-signed-out.png");
  EXPECT_TRUE(app->stop()) << app->stderrText();
}

}  // namespace
