// The sign-in browser window: Chromium from the system's package, driven
// over the DevTools protocol on a pipe, with a fresh private profile for
// each window.
//
// Chromium runs as a child process in its own process group. It reads
// protocol commands on its descriptor 3 and writes replies and events on
// its descriptor 4, each message a JSON text ended by a NUL byte; no TCP
// debugging port is opened. The window is an "--app" window showing one
// page; its profile folder is removed once the process has been reaped.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/time.hpp"

namespace platform {

// The Chromium binary of Debian's package (the /usr/bin/chromium wrapper
// script would add flags of its own).
inline constexpr std::string_view kChromium = "/usr/lib/chromium/chromium";

// kBrowserClosed marks calls that failed because the window is gone.
inline const base::ErrorKind kBrowserClosed{"browserClosed"};
// kNoBrowser marks a browser that is missing or could not start.
inline const base::ErrorKind kNoBrowser{"noBrowser"};

// BrowserCookie is one cookie of the window's browser session.
struct BrowserCookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  base::Time expires;  // the zero time for a session cookie
  bool secure = false;
  bool httpOnly = false;
};

struct BrowserOptions {
  // The page the window opens.
  std::string url;
  int width = 1100;
  int height = 800;
  // A PEM certificate to trust: its public key is pinned, so that a
  // self-signed server certificate with that key is accepted. Empty: the
  // browser's own trust rules, certificate errors never ignored.
  std::string caFile;
  // Headless runs without a display (tests).
  bool headless = false;
  // The browser binary; empty means kChromium.
  std::string executable;
  // How long the browser may take to show its page.
  std::chrono::milliseconds startTimeout{30000};
};

// BrowserWindow is one running browser window. Every method may be called
// from any thread.
class BrowserWindow {
 public:
  // Launch starts the browser and attaches to its page. It fails (kind
  // kNoBrowser) when the browser is missing or ends before showing its page,
  // for example without a display, and with the context's error when ctx ends.
  static base::Result<std::shared_ptr<BrowserWindow>> Launch(const base::Context& ctx, const BrowserOptions& opts);

  ~BrowserWindow();
  BrowserWindow(const BrowserWindow&) = delete;
  BrowserWindow& operator=(const BrowserWindow&) = delete;

  // Eval runs script in the page (its value is the value of its last
  // statement; a promise is awaited) and returns the result as JSON, the way
  // JSON.stringify writes it: undefined becomes null. An exception in the
  // page is returned as an error; the call gives up when ctx ends.
  base::Result<base::json> Eval(const base::Context& ctx, std::string_view script);
  // URL is the address of the page shown now.
  std::string URL();
  // IsLoading is true while the page's main frame is loading.
  bool IsLoading();
  // Cookies lists the cookies the browser would send to url, HttpOnly
  // ones included.
  base::Result<std::vector<BrowserCookie>> Cookies(std::string_view url);
  // IsDestroyed is true once the page is gone: the user closed the window,
  // the browser ended, or Destroy ran.
  bool IsDestroyed();
  // Destroy closes the browser, kills its process group if it has not
  // exited in time, reaps it and removes the profile. Later calls do nothing.
  void Destroy();

  // ProfileDir is the private profile folder (removed by Destroy).
  std::string ProfileDir() const;
  // Pid is the browser's process id.
  int Pid() const;

  struct state;

 private:
  explicit BrowserWindow(std::shared_ptr<state> s) : s_(std::move(s)) {}
  std::shared_ptr<state> s_;
};

// ChromiumArgs is the command line Launch uses: binary, flags and the page.
// pin is the public-key pin (empty for none); asRoot adds the flags Chromium
// needs to run as root.
std::vector<std::string> ChromiumArgs(const BrowserOptions& opts, const std::string& profile, const std::string& pin,
                                      bool asRoot);

// ChromiumEnv is the environment Launch gives the browser: env with the
// home and XDG folders moved into the profile, so that nothing the browser
// writes (crash reports, caches, settings) lands in the user's own folders.
// The X authority file stays the user's own.
std::vector<std::string> ChromiumEnv(const std::string& profile, const std::vector<std::string>& env);

// SPKIPin is the base64 SHA-256 of the SubjectPublicKeyInfo of the first
// certificate in a PEM file: the form Chromium's public-key pins take.
base::Result<std::string> SPKIPin(const std::string& pemPath);

}  // namespace platform
