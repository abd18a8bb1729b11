/*
 * Checks the parts of the support form that need neither a window nor a server: whether an address
 * is acceptable, whether the form may be sent, the character counter, the target address, the
 * request body and the closing message. Most tests run tables or fixed texts through functions
 * whose results depend only on their arguments. The target address is the exception, because it
 * depends on an environment variable and on the process-wide portal settings, so its test saves
 * those settings and puts them back. Trimming and counting by code point recur throughout, since
 * the readiness test, the counter and the body have to agree on what was typed.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/account/support.hpp"
#include "portal/settings.hpp"
#include "support/testing.hpp"

namespace {

using fernquill::supportState;
using testing_support::ScopedEnv;

// ---- validEmail ----

struct emailCase {
  const char* text;
  bool valid;
  const char* why;
};

const emailCase kEmailCases[] = {
    {"ann@example.com", true, "plain address"},
    {"Ann.Lee@Example.COM", true, "dots in the local part, mixed case"},
    {"ann+footage@mail.example.co.uk", true, "plus tag, several labels"},
    {"a@b.c", true, "shortest with a dot"},
    {"0042@1.2", true, "digits only"},
    {"!#$%&'*+-/=?^_`{|}~@example.org", true, "every special atext character"},
    {"ann@my-host.example", true, "hyphen in the domain"},
    {"-ann-@-x-.org", true, "hyphens anywhere are atext"},
    {"jos\xC3\xA9@caf\xC3\xA9.fr", true, "UTF-8 letters in both parts"},
    {"\xE7\x94\xB0\xE4\xB8\xAD@\xE4\xBE\x8B\xE3\x81\x88.jp", true, "CJK letters"},
    {"ann@[192.168.0.1]", true, "domain literal with a dot"},
    {"ann@[IPv6:2001:db8::1]", false, "domain literal without a dot"},
    {"ann@[1.2.3.4", false, "unclosed domain literal"},
    {"ann@[1.2.[3].4]", false, "bracket inside a domain literal"},
    {"ann@[1.2. 3.4]", false, "space inside a domain literal"},
    {"ann@localhost", false, "domain without a dot"},
    {"ann@", false, "empty domain"},
    {"@example.com", false, "empty local part"},
    {"ann.example.com", false, "no at sign"},
    {"", false, "empty text"},
    {"ann@@example.com", false, "two at signs together"},
    {"ann@x@example.com", false, "at sign in the domain"},
    {".ann@example.com", false, "leading dot in the local part"},
    {"ann.@example.com", false, "trailing dot in the local part"},
    {"an..n@example.com", false, "two dots in the local part"},
    {"ann@.example.com", false, "leading dot in the domain"},
    {"ann@example.com.", false, "trailing dot in the domain"},
    {"ann@example..com", false, "two dots in the domain"},
    {"\"a b\"@x.org", false, "quoted local part: the parsed address drops the quotes"},
    {"\"ab\"@x.org", false, "quoted local part without space"},
    {"Ann Lee <ann@example.com>", false, "display name and angle brackets"},
    {"<ann@example.com>", false, "angle brackets alone"},
    {"ann@example.com (Ann)", false, "trailing comment"},
    {"(Ann) ann@example.com", false, "leading comment"},
    {"ann(x)@example.com", false, "comment inside"},
    {" ann@example.com", false, "leading space"},
    {"ann@example.com ", false, "trailing space"},
    {"ann @example.com", false, "space before the at sign"},
    {"ann@exa mple.com", false, "space in the domain"},
    {"ann@example.com\n", false, "trailing line break"},
    {"ann\t@example.com", false, "tab"},
    {"ann@example.com, bob@example.com", false, "a list of two addresses"},
    {"ann@example.com;", false, "trailing text"},
    {"ann@example.com.x y", false, "trailing words"},
    {"an\\n@example.com", false, "backslash outside quotes"},
    {"ann@exam\"ple.com", false, "quote in the domain"},
    {"ann,lee@example.com", false, "comma in the local part"},
    {"ann:@example.com", false, "colon in the local part"},
    {"ann@example.com\xC2\xA0", false, "trailing no-break space"},
    {"an\xE2\x80\x8Bn@example.com", false, "zero-width space (format character)"},
    {"an\x01n@example.com", false, "control character"},
    {"an\xFFn@example.com", false, "invalid UTF-8"},
};

TEST(ValidEmail, Table) {
  for (const emailCase& c : kEmailCases) {
    EXPECT_EQ(fernquill::validEmail(c.text), c.valid) << c.why << ": " << c.text;
  }
}

// ---- The form's readiness and notes ----

TEST(SupportReady, NeedsEveryFieldWithinItsLimits) {
  // 120 characters that take 240 bytes: a limit counted in bytes would refuse this title, though
  // it is exactly as long as allowed.
  const std::string accented120 = [] {
    std::string s;
    for (int i = 0; i < 120; i++) s += "\xC3\xA9";  // é, two bytes, one character
    return s;
  }();
  struct row {
    std::string email, title, description;
    bool ready;
    const char* why;
  };
  // Each refused row spoils a single field and leaves the others good, so a failure points to one
  // rule. Both limits are tried at their last allowed length and one past it, 120 and 121 for the
  // title, 4000 and 4001 for the description.
  const row rows[] = {
      {"ann@example.com", "Crash", "It stopped.", true, "all filled"},
      {"  ann@example.com ", "Crash", "It stopped.", true, "e-mail is trimmed before the test"},
      {"ann@example.com", "   ", "It stopped.", false, "blank title"},
      {"ann@example.com", "Crash", " \n\t ", false, "blank description"},
      {"", "Crash", "It stopped.", false, "no e-mail"},
      {"Ann <ann@example.com>", "Crash", "It stopped.", false, "display name"},
      {"ann@localhost", "Crash", "It stopped.", false, "domain without a dot"},
      {"ann@example.com", accented120, "x", true, "120 accented letters"},
      {"ann@example.com", accented120 + "\xC3\xA9", "x", false, "121 accented letters"},
      {"ann@example.com", "  " + accented120 + "  ", "x", true, "surrounding spaces are not counted"},
      {"ann@example.com", "t", std::string(4000, 'd'), true, "4000-character description"},
      {"ann@example.com", "t", std::string(4001, 'd'), false, "4001-character description"},
  };
  for (const row& r : rows) {
    supportState form;
    form.email = r.email;
    form.title = r.title;
    form.description = r.description;
    EXPECT_EQ(fernquill::supportReady(form), r.ready) << r.why;
  }
}

TEST(SupportCount, CountsCodePointsOfTheTrimmedText) {
  // 121 letters in 242 bytes. The counter shows 121 / 120 and doesn't stop at the limit, so the
  // user can see how much to cut.
  std::string title;
  for (int i = 0; i < 121; i++) title += "\xC3\xA9";
  EXPECT_EQ(fernquill::supportCount(title, 120), "121 / 120");
  // Six characters were typed, but the spaces around them don't count, just as they don't for
  // readiness.
  EXPECT_EQ(fernquill::supportCount("  hi  ", 120), "2 / 120");
  EXPECT_EQ(fernquill::supportCount("", 4000), "0 / 4000");
}

// ---- Endpoint, version and body ----

TEST(SupportURL, EnvironmentThenPortalOriginThenMakersSite) {
  // The settings belong to the whole process, so the old ones are put back at the end for the
  // tests that follow.
  portal::Settings saved = portal::CurrentSettings();
  portal::UseSettings({.origin = "https://portal.example:8443"});
  {
    ScopedEnv url("FERNQUILL_SUPPORT_URL", "http://127.0.0.1:9/help");
    // The variable is taken as the full address: its own path stays and /api/support is not added.
    EXPECT_EQ(fernquill::supportURL(), "http://127.0.0.1:9/help");
  }
  {
    // A variable that is set but empty counts as not set, so the portal's origin is used, port
    // included.
    ScopedEnv url("FERNQUILL_SUPPORT_URL", "");
    EXPECT_EQ(fernquill::supportURL(), "https://portal.example:8443/api/support");
    // With no origin configured either, only the built-in address is left.
    portal::UseSettings({});
    EXPECT_EQ(fernquill::supportURL(), "https://fernquill.app/api/support");
  }
  portal::UseSettings(saved);
}

TEST(AppVersion, ComesFromTheBuild) {
  // The version is fixed when the program is compiled, and the second check keeps a build without
  // one from passing.
  EXPECT_EQ(fernquill::appVersion(), FERNQUILL_VERSION);
  EXPECT_FALSE(fernquill::appVersion().empty());
}

TEST(SupportBody, HoldsTheFiveTrimmedMembersInOrder) {
  // Only the ends of each field are trimmed: the line break between the two description lines
  // stays and the last one goes. The quotes in the title have to come out escaped for the body to
  // remain valid JSON.
  std::string body = fernquill::supportBody("  ann@example.com ", "\tCrash on \"export\"  ", "  line 1\nline 2\n");
  EXPECT_EQ(body, std::string(R"({"description":"line 1\nline 2","email":"ann@example.com","os":"linux/amd64",)") +
                      R"("title":"Crash on \"export\"","version":")" + fernquill::appVersion() + R"("})");
}

TEST(SupportSentMessage, NamesTheReplyAddressWhenGiven) {
  EXPECT_EQ(fernquill::supportSentMessage("help@example.com"), "Sent. We'll reply to help@example.com.");
  // Without an address in the server's reply the message still promises an answer but names no
  // sender, so no gap appears in the sentence.
  EXPECT_EQ(fernquill::supportSentMessage(""), "Sent. We'll reply by email.");
}

}  // namespace
