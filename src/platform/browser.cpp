#include "platform/browser.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/file.hpp"
#include "base/process.hpp"

namespace platform {

namespace fs = std::filesystem;
using base::json;

namespace {

// A protocol message larger than this ends the connection.
constexpr size_t kMaxMessage = 64 << 20;
constexpr size_t kStderrTail = 16 << 10;
// Limits of the calls that take no context.
constexpr auto kCallLimit = std::chrono::seconds(10);
// How long Browser.close may take before the process group is killed.
constexpr auto kCloseGrace = std::chrono::seconds(3);
// Objects an evaluation leaves in the page are released by group.
constexpr std::string_view kObjectGroup = "fernquill";

// kPageChanged marks a call whose document was replaced while it ran.
const base::ErrorKind kPageChanged{"pageChanged"};
constexpr int kEvalAttempts = 5;
constexpr auto kEvalRetryWait = std::chrono::milliseconds(100);

bool pageChanged(std::string_view message) {
  for (std::string_view sign : {"context was destroyed", "Cannot find context", "Cannot find default execution context",
                                 "navigated or closed"}) {
    if (message.find(sign) != std::string_view::npos) return true;
  }
  return false;
}

base::Error closedError() { return base::Error("the browser window was closed", &kBrowserClosed); }

base::Error noBrowser(std::string text) { return base::Error(std::move(text), &kNoBrowser); }

void closeFD(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// startFailure picks the line of Chromium's error output that says why it
// ended: the display message when there is one, else the last line that is
// not about D-Bus or its helper processes.
std::string startFailure(std::string_view tail) {
  std::string chosen;
  while (!tail.empty()) {
    auto nl = tail.find('\n');
    std::string_view line = tail.substr(0, nl);
    tail = nl == std::string_view::npos ? std::string_view() : tail.substr(nl + 1);
    // Chromium's log lines start "[pid:tid:time:LEVEL:file.cc:123] message".
    if (line.starts_with('[')) {
      auto close = line.find("] ");
      if (close == std::string_view::npos) continue;
      std::string_view where = line.substr(0, close);
      line = line.substr(close + 2);
      if (where.find("dbus") != std::string_view::npos || where.find("zygote") != std::string_view::npos) continue;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.find("Missing X server") != std::string_view::npos) return std::string(line);
    chosen = line;
  }
  return chosen;
}

constexpr std::string_view kProfilePrefix = "fernquill-signin-";

// removeAbandonedProfiles removes the profiles of sign-in windows whose
// program has ended without removing them (it was killed): the browser ends
// with its program, but its profile, cookies included, would stay.
void removeAbandonedProfiles(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(kProfilePrefix)) continue;
    std::string_view rest = std::string_view(name).substr(kProfilePrefix.size());
    int pid = 0;
    auto [end, err] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (err != std::errc() || end == rest.data() || *end != '-' || pid <= 0) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // its program is still there
    fs::remove_all(entry.path(), ec);
  }
}

// waitGroupGone waits until no live process is left in a process group
// (zombies waiting for their parent do not count), at most limit.
void waitGroupGone(int group, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  auto anyLeft = [group] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      // A process that ends while it is read fails the read: it is gone.
      auto read = base::ReadFile(entry.path() / "stat");
      if (!read) continue;
      const std::string& stat = *read;
      // "pid (command) state ppid pgrp …"; the command may hold anything.
      auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int ppid = 0, pgrp = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
      if (pgrp == group && state != 'Z' && state != 'X') return true;
    }
    return false;
  };
  while (anyLeft() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

struct BrowserWindow::state {
  // Fixed once Launch has started the process.
  std::unique_ptr<base::Child> child;
  int cmdFD = -1;    // our end of the command pipe (the browser's descriptor 3)
  int eventFD = -1;  // our end of the reply pipe (the browser's descriptor 4)
  int errFD = -1;    // the browser's standard error
  int wakeRead = -1, wakeWrite = -1;
  std::string profile;
  std::thread reader;
  std::mutex writeMu;
  std::once_flag destroyOnce;

  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu.
  int64_t nextID = 0;
  std::map<int64_t, std::optional<json>> replies;  // pending calls, filled by the reader
  bool eof = false;       // the reply pipe ended: the browser is gone
  bool pageGone = false;  // our page was closed or detached
  bool loading = true;
  bool sawLoading = false;  // a loading event of the main frame came in
  std::string firstPage;  // the first page target announced
  std::string targetID, sessionID, url;
  std::string stderrTail;

  void readLoop();
  void handle(const json& msg);
  bool write(std::string_view text);
  base::Result<json> call(const base::Context& ctx, std::string_view method, json params, bool onPage);
  base::Result<json> evaluate(const base::Context& ctx, std::string_view script);
  void post(std::string_view method, json params, bool onPage);
  void destroy();
};

// ---------------------------------------------------------------------------
// Launching

std::vector<std::string> ChromiumArgs(const BrowserOptions& opts, const std::string& profile, const std::string& pin,
                                      bool asRoot) {
  std::vector<std::string> args = {
      opts.executable.empty() ? std::string(kChromium) : opts.executable,
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile,
      fmt::format("--window-size={},{}", opts.width, opts.height),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // Without it Chromium keeps its own item in the user's keyring (and may prompt).
      "--password-store=basic",
      "--crash-dumps-dir=" + profile + "/crash",
  };
  // Chromium refuses to run as root with its sandbox; a normal user keeps it.
  if (asRoot) {
    args.push_back("--no-sandbox");
    args.push_back("--test-type");
  }
  if (!pin.empty()) args.push_back("--ignore-certificate-errors-spki-list=" + pin);
  if (opts.headless) args.push_back("--headless=new");
  args.push_back("--app=" + opts.url);
  return args;
}

std::vector<std::string> ChromiumEnv(const std::string& profile, const std::vector<std::string>& env) {
  static constexpr std::string_view moved[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                               "XDG_STATE_HOME"};
  std::vector<std::string> out;
  std::string home, xauthority;
  for (const auto& e : env) {
    std::string_view name = std::string_view(e).substr(0, e.find('='));
    std::string_view value = e.find('=') == std::string::npos ? "" : std::string_view(e).substr(e.find('=') + 1);
    if (name == "HOME") home = value;
    if (name == "XAUTHORITY") xauthority = value;
    if (std::find(std::begin(moved), std::end(moved), name) != std::end(moved)) continue;
    out.push_back(e);
  }
  // X clients look for the authority file in the home folder when the
  // variable is not set.
  if (xauthority.empty() && !home.empty()) out.push_back("XAUTHORITY=" + home + "/.Xauthority");
  out.push_back("HOME=" + profile + "/home");
  out.push_back("XDG_CONFIG_HOME=" + profile + "/home/.config");
  out.push_back("XDG_CACHE_HOME=" + profile + "/home/.cache");
  out.push_back("XDG_DATA_HOME=" + profile + "/home/.local/share");
  out.push_back("XDG_STATE_HOME=" + profile + "/home/.local/state");
  return out;
}

base::Result<std::shared_ptr<BrowserWindow>> BrowserWindow::Launch(const base::Context& ctx,
                                                                   const BrowserOptions& opts) {
  if (opts.url.empty()) return base::Failf("no page to open in the browser");
  std::string exe = opts.executable.empty() ? std::string(kChromium) : opts.executable;
  if (::access(exe.c_str(), X_OK) != 0) {
    return base::Fail(noBrowser(fmt::format("Chromium is not installed ({} is missing)", exe)));
  }
  std::string pin;
  if (!opts.caFile.empty()) {
    auto got = SPKIPin(opts.caFile);
    if (!got) return base::Fail(base::Error::Wrap("could not read the portal certificate", got.error()));
    pin = *got;
  }

  auto s = std::make_shared<state>();
  std::shared_ptr<BrowserWindow> window(new BrowserWindow(s));
  auto fail = [&](base::Error err) -> base::Result<std::shared_ptr<BrowserWindow>> {
    s->destroy();
    return base::Fail(std::move(err));
  };

  // The profile's name carries our process id, so that a later start can
  // remove what a process that was killed left behind.
  fs::path tmp = fs::temp_directory_path();
  removeAbandonedProfiles(tmp);
  std::string tmpl = (tmp / fmt::format("{}{}-XXXXXX", kProfilePrefix, ::getpid())).string();
  if (!::mkdtemp(tmpl.data())) return base::Fail(base::ErrnoError("could not make the browser profile", errno));
  s->profile = tmpl;  // mkdtemp makes it 0700

  int cmd[2] = {-1, -1}, events[2] = {-1, -1}, wake[2] = {-1, -1};
  if (::pipe2(cmd, O_CLOEXEC) != 0 || ::pipe2(events, O_CLOEXEC) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
    int e = errno;
    for (int* p : {cmd, events, wake}) {
      closeFD(p[0]);
      closeFD(p[1]);
    }
    return fail(base::ErrnoError("could not start the browser", e));
  }
  s->cmdFD = cmd[1];
  s->eventFD = events[0];
  s->wakeRead = wake[0];
  s->wakeWrite = wake[1];

  base::ProcessOptions popts;
  popts.argv = ChromiumArgs(opts, s->profile, pin, ::geteuid() == 0);
  popts.env = ChromiumEnv(s->profile, base::Environ());
  popts.stdoutPipe = false;
  popts.stderrPipe = true;
  popts.extraFds = {{3, cmd[0]}, {4, events[1]}};
  auto child = base::Spawn(base::Context::Background(), std::move(popts));
  closeFD(cmd[0]);
  closeFD(events[1]);
  if (!child) return fail(noBrowser(base::Error::Wrap("could not start Chromium", child.error()).Text()));
  s->child = std::move(*child);
  s->errFD = s->child->StderrFD();
  ::fcntl(s->errFD, F_SETFL, ::fcntl(s->errFD, F_GETFL) | O_NONBLOCK);
  s->reader = std::thread([raw = s.get()] { raw->readLoop(); });

  auto [startCtx, cancelStart] = base::WithTimeout(ctx, opts.startTimeout);
  auto startError = [&](base::Error err) {
    if (auto parent = ctx.Err()) return *parent;
    std::unique_lock lock(s->mu);
    if (s->eof) {
      std::string why = startFailure(s->stderrTail);
      lock.unlock();
      s->destroy();
      std::string status = s->child->Wait().String();
      return noBrowser(why.empty() ? fmt::format("Chromium ended before showing its page ({})", status)
                                   : fmt::format("Chromium ended before showing its page ({}): {}", status, why));
    }
    if (startCtx.Done()) return noBrowser("Chromium did not show its page in time");
    return base::Error::Wrap("could not attach to the browser page", err);
  };

  // Announce targets, then wait for the window's page.
  if (auto r = s->call(startCtx, "Target.setDiscoverTargets", {{"discover", true}}, false); !r) {
    auto err = startError(r.error());
    cancelStart();
    return fail(err);
  }
  std::string target;
  {
    auto reg = startCtx.OnDone([raw = s.get()] {
      std::lock_guard lock(raw->mu);
      raw->cv.notify_all();
    });
    std::unique_lock lock(s->mu);
    s->cv.wait(lock, [&] { return !s->firstPage.empty() || s->eof || startCtx.Done(); });
    target = s->firstPage;
  }
  if (target.empty()) {
    auto err = startError(base::Error("no page"));
    cancelStart();
    return fail(err);
  }
  auto attached = s->call(startCtx, "Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, false);
  const json* session = attached ? base::Find(*attached, "sessionId") : nullptr;
  if (!session || !session->is_string()) {
    auto err = startError(attached ? base::Error("no session") : attached.error());
    cancelStart();
    return fail(err);
  }
  {
    std::lock_guard lock(s->mu);
    s->targetID = target;
    s->sessionID = session->get<std::string>();
  }
  // Loading events from here on. The page may have started loading before
  // we attached, so ask it once where it stands: a window whose first page
  // has not yet replaced the initial blank document is loading too.
  auto enabled = s->call(startCtx, "Page.enable", json::object(), true);
  auto state = enabled;
  // A page that is being replaced (an error page taking over, say) has no
  // document to ask for a moment: ask again.
  for (int attempt = 1; enabled; ++attempt) {
    state = s->call(startCtx, "Runtime.evaluate",
                    {{"expression", "[document.readyState, location.href]"}, {"returnByValue", true}}, true);
    if (state || attempt == kEvalAttempts || !pageChanged(state.error().Text()) || startCtx.WaitFor(kEvalRetryWait)) {
      break;
    }
  }
  if (!state) {
    auto err = startError(state.error());
    cancelStart();
    return fail(err);
  }
  {
    std::lock_guard lock(s->mu);
    json result = state->value("result", json::object());
    json value = result.value("value", json::array());
    bool complete = value.size() == 2 && value[0] == "complete";
    bool blank = value.size() == 2 && value[1] == "about:blank" && s->url != "about:blank";
    // The answer may come from the blank document after the page's own
    // renderer has already reported its load: events win.
    if (!s->sawLoading) s->loading = !complete || blank;
  }
  cancelStart();
  (void)window->URL();
  return window;
}

BrowserWindow::~BrowserWindow() { s_->destroy(); }

void BrowserWindow::Destroy() { s_->destroy(); }

std::string BrowserWindow::ProfileDir() const { return s_->profile; }

int BrowserWindow::Pid() const { return s_->child ? s_->child->Pid() : -1; }

// ---------------------------------------------------------------------------
// The page

base::Result<json> BrowserWindow::Eval(const base::Context& ctx, std::string_view script) {
  // A script that meets a navigation (its document went away under it)
  // runs again in the document that replaced it.
  for (int attempt = 1;; ++attempt) {
    auto result = s_->evaluate(ctx, script);
    if (result || !result.error().Is(kPageChanged) || attempt == kEvalAttempts) return result;
    if (ctx.WaitFor(kEvalRetryWait)) return base::Fail(*ctx.Err());
  }
}

base::Result<json> BrowserWindow::state::evaluate(const base::Context& ctx, std::string_view script) {
  auto evaluated = call(ctx,
                            "Runtime.evaluate",
                            {{"expression", script},
                             {"awaitPromise", true},
                             {"returnByValue", false},
                             {"objectGroup", kObjectGroup}},
                            true);
  if (!evaluated) return base::Fail(evaluated.error());
  struct release {
    state* s;
    bool needed = false;
    ~release() {
      if (needed) s->post("Runtime.releaseObjectGroup", {{"objectGroup", kObjectGroup}}, true);
    }
  } rel{this};

  auto exceptionText = [](const json& reply) -> std::optional<std::string> {
    const json* details = base::Find(reply, "exceptionDetails");
    if (!details || !details->is_object()) return std::nullopt;
    std::string text = details->value("text", std::string("exception"));
    if (const json* ex = base::Find(*details, "exception"); ex && ex->is_object()) {
      if (const json* d = base::Find(*ex, "description"); d && d->is_string()) {
        text = d->get<std::string>();
      } else if (const json* v = base::Find(*ex, "value"); v && !v->is_null()) {
        text = v->is_string() ? v->get<std::string>() : base::Compact(*v);
      }
    }
    // The first line names the error; the rest is the page's stack.
    return text.substr(0, text.find('\n'));
  };

  if (auto ex = exceptionText(*evaluated)) {
    rel.needed = true;
    if (pageChanged(*ex)) return base::Fail(base::Error(*ex, &kPageChanged));
    return base::Fail(base::Errorf("script failed: {}", *ex));
  }
  json remote = evaluated->value("result", json::object());
  const json* objectID = base::Find(remote, "objectId");
  if (!objectID) {
    // A primitive comes back as is; undefined and values JSON has no
    // form for (NaN, Infinity) read as null, as JSON.stringify writes them.
    const json* value = base::Find(remote, "value");
    return value ? *value : json(nullptr);
  }
  rel.needed = true;
  auto text = call(ctx,
                       "Runtime.callFunctionOn",
                       {{"objectId", *objectID},
                        {"functionDeclaration", "function() { return JSON.stringify(this); }"},
                        {"returnByValue", true}},
                       true);
  if (!text) return base::Fail(text.error());
  if (auto ex = exceptionText(*text)) return base::Fail(base::Errorf("script result is not JSON: {}", *ex));
  json returned = text->value("result", json::object());
  const json* value = base::Find(returned, "value");
  if (!value || !value->is_string()) return json(nullptr);
  auto parsed = base::Parse(value->get<std::string>());
  if (!parsed) return base::Fail(base::Error::Wrap("script result is not JSON", parsed.error()));
  return *parsed;
}

std::string BrowserWindow::URL() {
  std::string target;
  {
    std::lock_guard lock(s_->mu);
    if (s_->pageGone || s_->eof) return s_->url;
    target = s_->targetID;
  }
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kCallLimit);
  auto info = s_->call(ctx, "Target.getTargetInfo", {{"targetId", target}}, false);
  cancel();
  std::lock_guard lock(s_->mu);
  if (info) {
    const json* ti = base::Find(*info, "targetInfo");
    if (const json* u = ti ? base::Find(*ti, "url") : nullptr; u && u->is_string()) s_->url = u->get<std::string>();
  }
  return s_->url;
}

bool BrowserWindow::IsLoading() {
  std::lock_guard lock(s_->mu);
  return s_->loading && !s_->pageGone && !s_->eof;
}

bool BrowserWindow::IsDestroyed() {
  std::lock_guard lock(s_->mu);
  return s_->pageGone || s_->eof;
}

base::Result<std::vector<BrowserCookie>> BrowserWindow::Cookies(std::string_view url) {
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kCallLimit);
  auto got = s_->call(ctx, "Network.getCookies", {{"urls", json::array({url})}}, true);
  cancel();
  if (!got) return base::Fail(got.error());
  std::vector<BrowserCookie> cookies;
  const json* list = base::Find(*got, "cookies");
  if (!list || !list->is_array()) return cookies;
  for (const json& c : *list) {
    if (!c.is_object()) continue;
    BrowserCookie cookie;
    base::Read(c, "name", cookie.name);
    base::Read(c, "value", cookie.value);
    base::Read(c, "domain", cookie.domain);
    base::Read(c, "path", cookie.path);
    base::Read(c, "secure", cookie.secure);
    base::Read(c, "httpOnly", cookie.httpOnly);
    bool session = false;
    base::Read(c, "session", session);
    double expires = -1;
    base::Read(c, "expires", expires);
    // Session cookies report -1; their expiry stays unset.
    if (!session && expires > 0) {
      auto secs = static_cast<int64_t>(expires);
      auto nanos = static_cast<int32_t>((expires - static_cast<double>(secs)) * 1e9);
      cookie.expires = base::Time::FromUnix(secs, nanos);
    }
    cookies.push_back(std::move(cookie));
  }
  return cookies;
}

// ---------------------------------------------------------------------------
// The protocol

bool BrowserWindow::state::write(std::string_view text) {
  std::lock_guard lock(writeMu);
  if (cmdFD < 0) return false;
  while (!text.empty()) {
    ssize_t n = ::write(cmdFD, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // EPIPE: the browser has gone
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

base::Result<json> BrowserWindow::state::call(const base::Context& ctx, std::string_view method, json params,
                                              bool onPage) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  int64_t id = 0;
  json msg = {{"method", method}, {"params", std::move(params)}};
  {
    std::lock_guard lock(mu);
    if (eof || (onPage && pageGone)) return base::Fail(closedError());
    id = ++nextID;
    replies[id] = std::nullopt;
    msg["id"] = id;
    if (onPage) msg["sessionId"] = sessionID;
  }
  std::string text = base::Compact(msg);
  text.push_back('\0');
  if (!write(text)) {
    std::lock_guard lock(mu);
    replies.erase(id);
    return base::Fail(closedError());
  }
  auto reg = ctx.OnDone([this] {
    std::lock_guard lock(mu);
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return replies[id].has_value() || eof || (onPage && pageGone) || ctx.Done(); });
  std::optional<json> reply = std::move(replies[id]);
  replies.erase(id);
  lock.unlock();
  if (!reply) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    return base::Fail(closedError());
  }
  if (const json* err = base::Find(*reply, "error"); err && err->is_object()) {
    std::string message = err->value("message", std::string("protocol error"));
    base::Error e = base::Errorf("{}: {}", method, message);
    return base::Fail(pageChanged(message) ? e.WithKind(&kPageChanged) : e);
  }
  const json* result = base::Find(*reply, "result");
  return result ? *result : json::object();
}

void BrowserWindow::state::post(std::string_view method, json params, bool onPage) {
  json msg = {{"method", method}, {"params", std::move(params)}};
  {
    std::lock_guard lock(mu);
    if (eof || (onPage && pageGone)) return;
    msg["id"] = ++nextID;  // no one waits: the reply is dropped
    if (onPage) msg["sessionId"] = sessionID;
  }
  std::string text = base::Compact(msg);
  text.push_back('\0');
  write(text);
}

void BrowserWindow::state::readLoop() {
  std::string buf;
  char chunk[65536];
  bool errOpen = errFD >= 0;
  auto drainStderr = [&] {
    while (errOpen) {
      ssize_t n = ::read(errFD, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errOpen = false;
      if (n <= 0) return;
      std::lock_guard lock(mu);
      stderrTail.append(chunk, static_cast<size_t>(n));
      if (stderrTail.size() > kStderrTail) stderrTail.erase(0, stderrTail.size() - kStderrTail);
    }
  };
  auto ended = [&] {
    drainStderr();
    std::lock_guard lock(mu);
    eof = true;
    cv.notify_all();
  };
  while (true) {
    pollfd fds[3] = {{eventFD, POLLIN, 0}, {wakeRead, POLLIN, 0}, {errOpen ? errFD : -1, POLLIN, 0}};
    int ready = ::poll(fds, 3, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      ended();
      return;
    }
    if (fds[1].revents) return;  // Destroy is done with us
    if (fds[2].revents) drainStderr();
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = ::read(eventFD, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended();
      return;
    }
    buf.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = buf.find('\0', start)) != std::string::npos; start = end + 1) {
      auto msg = base::Parse(std::string_view(buf).substr(start, end - start));
      if (!msg || !msg->is_object()) continue;
      std::lock_guard lock(mu);
      handle(*msg);
    }
    buf.erase(0, start);
    if (buf.size() > kMaxMessage) {
      ended();
      return;
    }
  }
}

// handle takes one message from the browser; mu is held.
void BrowserWindow::state::handle(const json& msg) {
  if (const json* id = base::Find(msg, "id"); id && id->is_number_integer()) {
    if (auto it = replies.find(id->get<int64_t>()); it != replies.end()) {
      it->second = msg;
      cv.notify_all();
    }
    return;
  }
  std::string method = msg.value("method", std::string());
  json params = msg.value("params", json::object());
  std::string session = msg.value("sessionId", std::string());
  bool ours = !sessionID.empty() && session == sessionID;
  if (method == "Target.targetCreated" || method == "Target.targetInfoChanged") {
    json info = params.value("targetInfo", json::object());
    std::string id = info.value("targetId", std::string());
    if (info.value("type", std::string()) != "page") return;
    if (firstPage.empty()) firstPage = id;
    if (id == targetID || (targetID.empty() && id == firstPage)) url = info.value("url", url);
  } else if (method == "Target.targetDestroyed") {
    std::string id = params.value("targetId", std::string());
    if (!id.empty() && id == (targetID.empty() ? firstPage : targetID)) pageGone = true;
  } else if (method == "Target.detachedFromTarget") {
    if (!sessionID.empty() && params.value("sessionId", std::string()) == sessionID) pageGone = true;
  } else if (method == "Inspector.detached") {
    if (ours) pageGone = true;
  } else if (method == "Page.frameStartedLoading" || method == "Page.frameStoppedLoading") {
    if (ours && params.value("frameId", std::string()) == targetID) {
      loading = method == "Page.frameStartedLoading";
      sawLoading = true;
    }
  } else {
    return;
  }
  cv.notify_all();
}

void BrowserWindow::state::destroy() {
  std::call_once(destroyOnce, [this] {
    if (child) {
      bool exited;
      {
        std::lock_guard lock(mu);
        exited = eof;
      }
      if (!exited) {
        post("Browser.close", json::object(), false);
        std::unique_lock lock(mu);
        cv.wait_for(lock, kCloseGrace, [&] { return eof; });
      }
      // Whatever is left of the group (helper processes included) goes now,
      // and the profile only once none of them can still write to it.
      int group = child->Pid();
      child->Kill();
      child->Wait();
      waitGroupGone(group, kCloseGrace);
    }
    if (wakeWrite >= 0) (void)!::write(wakeWrite, "x", 1);
    if (reader.joinable()) {
      if (reader.get_id() == std::this_thread::get_id()) {
        reader.detach();
      } else {
        reader.join();
      }
    }
    {
      std::lock_guard writeLock(writeMu);
      closeFD(cmdFD);
    }
    closeFD(eventFD);
    closeFD(wakeRead);
    closeFD(wakeWrite);
    if (!profile.empty()) {
      std::error_code ec;
      for (int attempt = 0; attempt < 5 && fs::exists(profile, ec); ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fs::remove_all(profile, ec);
      }
    }
    std::lock_guard lock(mu);
    pageGone = true;
    eof = true;
    cv.notify_all();
  });
}

// ---------------------------------------------------------------------------
// Certificates

base::Result<std::string> SPKIPin(const std::string& pemPath) {
  BIO* bio = BIO_new_file(pemPath.c_str(), "r");
  if (!bio) return base::Fail(base::ErrnoError(fmt::format("could not open {}", pemPath), errno ? errno : ENOENT));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!cert) return base::Failf("{} holds no PEM certificate", pemPath);
  unsigned char* der = nullptr;
  int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  X509_free(cert);
  if (len <= 0) return base::Failf("{}: unreadable public key", pemPath);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, static_cast<size_t>(len), digest);
  OPENSSL_free(der);
  std::string out(4 * ((SHA256_DIGEST_LENGTH + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, SHA256_DIGEST_LENGTH);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace platform
