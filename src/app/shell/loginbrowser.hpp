// The sign-in window: the portal's login page in a browser window of its
// own, with a fresh private browser session for each sign-in.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "platform/browser.hpp"
#include "portal/signin.hpp"

namespace fernquill {

// webLoginBrowser adapts one browser window to the portal's LoginBrowser.
// The window's private profile is its browser session: made for this one
// sign-in and removed when the window is destroyed.
class webLoginBrowser final : public portal::LoginBrowser {
 public:
  explicit webLoginBrowser(std::shared_ptr<platform::BrowserWindow> window) : win(std::move(window)) {}

  base::Result<std::vector<portal::StoredCookie>> Cookies(std::string_view url) override;
  // Destroy closes the window and waits (a few seconds at most) until the
  // browser has ended and its profile is gone.
  void Destroy() override { win->Destroy(); }
  base::Result<base::json> Eval(const base::Context& ctx, std::string_view script) override {
    return win->Eval(ctx, script);
  }
  bool IsDestroyed() override { return win->IsDestroyed(); }
  bool IsLoading() override { return win->IsLoading(); }
  std::string URL() override { return win->URL(); }

  std::shared_ptr<platform::BrowserWindow> win;
};

// loginWindowOptions are the window's options: the portal's sign-in page
// (origin + "/auth/login"), 1100 x 800, and the portal's extra trusted
// certificate (caFile, for a local portal) pinned.
platform::BrowserOptions loginWindowOptions(std::string_view origin, std::string_view caFile);

// openLoginBrowser opens a new sign-in window. It takes a moment (the
// browser starts and loads its page), so it runs on a background task; it
// fails when the browser is missing or cannot show a window.
base::Result<std::shared_ptr<portal::LoginBrowser>> openLoginBrowser(const base::Context& ctx,
                                                                     const platform::BrowserOptions& options);

}  // namespace fernquill
