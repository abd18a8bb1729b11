/*
 * Opens the portal's login page in a browser window and hands that window over as a
 * portal::LoginBrowser. The options are built first and passed to the launch, and cookies are
 * later read from the window in the portal's own form.
 */
#include "app/shell/loginbrowser.hpp"

namespace fernquill {

base::Result<std::vector<portal::StoredCookie>> webLoginBrowser::Cookies(std::string_view url) {
  auto listed = win->Cookies(url);
  if (!listed) return base::Fail(listed.error());
  std::vector<portal::StoredCookie> cookies;
  cookies.reserve(listed->size());
  for (const auto& c : *listed) {
    // The values are set by position, so their order must match the fields of StoredCookie.
    cookies.push_back({c.name, c.value, c.domain, c.path, c.expires, c.secure, c.httpOnly});
  }
  return cookies;
}

platform::BrowserOptions loginWindowOptions(std::string_view origin, std::string_view caFile) {
  platform::BrowserOptions opts;
  // An origin ending in a slash would give a double slash here.
  opts.url = std::string(origin) + "/auth/login";
  opts.width = 1100;
  opts.height = 800;
  opts.caFile = caFile;
  return opts;
}

base::Result<std::shared_ptr<portal::LoginBrowser>> openLoginBrowser(const base::Context& ctx,
                                                                     const platform::BrowserOptions& options) {
  auto window = platform::BrowserWindow::Launch(ctx, options);
  if (!window) return base::Fail(base::Error::Wrap("couldn't open the RuvirIve sign-in window", window.error()));
  return std::shared_ptr<portal::LoginBrowser>(std::make_shared<webLoginBrowser>(*window));
}

}  // namespace fernquill
