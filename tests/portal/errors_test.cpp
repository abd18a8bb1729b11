/*
 * Checks the portal's error builders through what callers get from them: the display text from
 * Text(), and the cause recovered with As or Is. The tests read a retry delay against a fixed
 * clock, clean and shorten messages sent by the portal, and find a cause again after Error::Wrap.
 * The builders are called directly, so no server is involved.
 */
#include <gtest/gtest.h>

#include "base/unicode.hpp"
#include "portal/errors.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Errors, RetryAfterValues) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  base::Time now = base::Time::FromUnix(784111777 - 90);
  // now is 08:48:07 on that day, so 08:49:37 gives 90s and 08:46:07 gives -120s: a past date stays
  // negative, while the number -5 becomes 0s.
  struct tc {
    std::string value;
    std::chrono::nanoseconds wait;
  } cases[] = {
      {"120", 120s},
      {" 7 ", 7s},
      {"0", 0s},
      {"-5", 0s},
      {"soon", 0s},
      {"", 0s},
      {"1.5", 0s},
      {"99999999999999999999", 0s},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 90s},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 90s},
      {"Sun Nov  6 08:49:37 1994", 90s},
      {"Sun, 06 Nov 1994 08:46:07 GMT", -120s},
      {"Sun, 31 Nov 1994 08:49:37 GMT", 0s},
      {"Sun, 06 Nov 1994 08:49:37 UTC", 0s},
  };
  for (const auto& c : cases) {
    base::Error e = portal::rateLimited(c.value, now);
    EXPECT_EQ(e.Text(), "RuvirIve is busy (too many requests); try again shortly");
    ASSERT_NE(e.As<portal::RateLimitError>(), nullptr);
    EXPECT_EQ(e.As<portal::RateLimitError>()->RetryAfter, c.wait) << c.value;
  }
}

TEST(Errors, PortalMessagesAreCleaned) {
  struct tc {
    std::string message, text;
  } cases[] = {
      {"<p>Title</p> is <b>too long</b>", "Title  is  too long"},
      {"  <br/>  ", "fallback"},
      {"", "fallback"},
      {"plain  text ", "plain  text"},
      {"a < b", "a < b"},
  };
  for (const auto& c : cases) EXPECT_EQ(portal::portalError(c.message, "fallback").Text(), c.text) << c.message;

  std::string exact;
  // é takes two bytes in UTF-8, so this is 600 bytes but 300 code points. It passes whole because
  // the limit counts code points; whatever follows becomes one ellipsis, for 301 in total.
  for (int i = 0; i < 300; i++) exact += "é";
  EXPECT_EQ(portal::portalError(exact, "f").Text(), exact);
  EXPECT_EQ(portal::portalError(exact + "x", "f").Text(), exact + "…");
  EXPECT_EQ(base::CodePointCount(portal::portalError(exact + "xyz", "f").Text()), 301u);
}

TEST(Errors, FixedErrorsAndDenied) {
  base::Error signIn = portal::fixedError(portal::ErrSignIn);
  EXPECT_EQ(signIn.Text(), "sign in in the browser first (or your session has expired)");
  EXPECT_TRUE(base::Error::Wrap("could not load the workspace", signIn).Is(portal::ErrSignIn));
  EXPECT_FALSE(signIn.Is(portal::ErrNotSignedIn));
  base::Error denied = portal::deniedError(403);
  EXPECT_EQ(denied.Text(), "RuvirIve refused this for your account (HTTP 403)");
  EXPECT_EQ(base::Error::Wrap("curation", denied).As<portal::DeniedError>()->Status, 403);
}

}  // namespace
