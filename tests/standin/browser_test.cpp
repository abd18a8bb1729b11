// The stand-in's pages in a real browser: the sign-in a user goes through.
#include <gtest/gtest.h>

#include "base/http.hpp"
#include "platform/browser.hpp"
#include "support/site.hpp"
#include "support/testing.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

// Follows one session from sign-in to sign-out and compares what the page, the browser's cookie
// store and the API each see of it.
TEST(StandinInBrowser, SignInReachesTheDashboardAndSignOutLeavesIt) {
  testing_support::ScopedHome home;
  auto s = standin::Server::Start({});
  ASSERT_TRUE(s) << s.error().Text();
  standin::Server& portal = **s;
  base::Context ctx;

  platform::BrowserOptions opts;
  opts.url = portal.Origin() + "/auth/login";
  opts.headless = true;
  opts.caFile = portal.CAFile();
  auto launched = platform::BrowserWindow::Launch(ctx, opts);
  ASSERT_TRUE(launched) << launched.error().Text();
  auto window = *launched;
  // Navigation runs on after a script returns, so each step waits for both the new address and the
  // end of loading. With the address alone, the page could be read before it is complete.
  auto settled = [&](const std::string& path) {
    return testing_support::WaitFor([&] { return window->URL() == portal.Origin() + path && !window->IsLoading(); });
  };
  ASSERT_TRUE(settled("/auth/login")) << window->URL();

  // The trailing true gives the script a simple result. Calling submit() from a script sends the
  // form without firing its submit event.
  ASSERT_TRUE(window->Eval(ctx, R"(
    document.getElementById("username").value = "demo";
    document.getElementById("password").value = "fernquill-demo";
    document.querySelector("form").submit();
    true)"));
  ASSERT_TRUE(settled("/dashboard")) << window->URL();

  auto page = window->Eval(ctx, R"([localStorage.getItem("token"), localStorage.getItem("userid"),
                                     document.querySelector("main").innerText, document.cookie,
                                     document.querySelector("header button").innerText])");
  ASSERT_TRUE(page) << page.error().Text();
  std::string token = (*page)[0].get<std::string>();
  EXPECT_FALSE(token.empty());
  EXPECT_EQ((*page)[1], "M10482");
  EXPECT_NE((*page)[2].get<std::string>().find("Total revenue to date: 1284.5"), std::string::npos) << (*page)[2];
  EXPECT_EQ((*page)[3], "rv_locale=en") << "the session cookie is HttpOnly";
  EXPECT_EQ((*page)[4], "Log out");

  // Read from the browser rather than the page, because document.cookie leaves out HttpOnly
  // cookies.
  auto cookies = window->Cookies(portal.Origin() + "/api/");
  ASSERT_TRUE(cookies) << cookies.error().Text();
  std::string session;
  for (const auto& c : *cookies) {
    if (c.name == "rv_session") {
      session = c.value;
      EXPECT_TRUE(c.httpOnly);
      EXPECT_TRUE(c.secure);
      EXPECT_EQ(c.domain, "127.0.0.1");
    }
  }
  ASSERT_FALSE(session.empty());

  // What the browser holds is what the API wants.
  base::HTTPRequest summary;
  summary.url = portal.Origin() + "/api/member/M10482/summaryInfo";
  summary.extraCAFile = portal.CAFile();
  summary.headers = {{"token", token}, {"Cookie", "rv_session=" + session}};
  EXPECT_EQ(base::HTTPDo(ctx, summary)->status, 200);

  ASSERT_TRUE(window->Eval(ctx, R"(document.querySelector("header button").click(); true)"));
  ASSERT_TRUE(settled("/auth/login")) << window->URL();
  auto after = window->Eval(ctx, R"(localStorage.getItem("token"))");
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->is_null());
  // The same request with the old token and cookie is now refused, so signing out ended the
  // session on the server and didn't just clear the browser's storage.
  EXPECT_EQ(base::HTTPDo(ctx, summary)->status, 401);
  window->Destroy();
}

}  // namespace
