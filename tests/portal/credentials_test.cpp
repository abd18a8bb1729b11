/*
 * Checks the saved sign-in from the token's own expiry to the file on disk. The first tests need
 * only memory: they decide which credentials count as complete and when a token is due for
 * renewal. The file tests then cover the refusals, where a missing file and an unreadable one must
 * stay distinguishable. The SessionKeyring tests save and load through a real Secret Service,
 * because the token and the cookies are protected with a key kept there, and without that service
 * nothing may be written.
 */
#include "portal/credentials.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/base64.hpp"
#include "base/file.hpp"
#include "platform/secrets.hpp"
#include "support/keyring.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ScopedEnv;
using testing_support::ScopedHome;
using testing_support::TempDir;

// tokenWith makes a three-part token whose middle part holds claims.
std::string tokenWith(const std::string& claims) {
  // The outer two parts are fixed because the tests vary only the claims. The middle part uses the
  // URL alphabet without padding, as JSON Web Tokens do.
  return "eyJhbGciOiJIUzI1NiJ9." + base::Base64Encode(claims, base::Base64Alphabet::URL, false) + ".c2lnbmF0dXJl";
}

portal::Credentials sample() {
  portal::Credentials creds;
  creds.Token = "tok-3f9a.secret.value";
  creds.MemberID = "member_42-x";
  // Nanoseconds and a one-hour zone offset are set on purpose, so a round trip that drops either
  // no longer compares equal.
  creds.SavedAt = base::Time::FromUnix(1767225600, 123456789, 3600);
  // One cookie has no expiry and the other has one with half a second, so both forms pass through
  // the file.
  portal::StoredCookie session;
  session.Name = "SESSION";
  session.Value = "cookie-secret";
  session.Domain = "portal.test";
  session.Path = "/";
  session.Secure = true;
  session.HTTPOnly = true;
  portal::StoredCookie lasting;
  lasting.Name = "pref";
  lasting.Value = "dark";
  lasting.Expires = base::Time::FromUnix(1798761600, 500000000);
  creds.Cookies = {session, lasting};
  return creds;
}

TEST(Credentials, ValidNeedsTokenAndMemberID) {
  struct credsCase {
    std::string token, member;
    bool valid;
  };
  // The member id may have 1 to 128 characters; 128 passes and 129 does not. Letters outside ASCII
  // are refused, as are dots and spaces.
  std::vector<credsCase> cases = {
      {"t", "abc_DEF-123", true},
      {"t", std::string(128, 'a'), true},
      {"t", std::string(129, 'a'), false},
      {"t", "a.b", false},
      {"t", "a b", false},
      {"t", "", false},
      {"t", "ümlaut", false},
      {"", "abc", false},
  };
  for (const auto& c : cases) {
    portal::Credentials creds;
    creds.Token = c.token;
    creds.MemberID = c.member;
    EXPECT_EQ(creds.Valid(), c.valid) << c.token << " / " << c.member;
  }
}

TEST(Credentials, ExpiryFromTheToken) {
  // A fixed time replaces the clock, so the cases near the limit give the same answer on every
  // run.
  base::Time now = base::Time::FromUnix(1767225600);
  auto in = [&](std::chrono::hours h) {
    return std::to_string(now.Add(h).seconds);
  };
  struct expiryCase {
    std::string token;
    bool zero;
    bool refresh;
  };
  // The cases at 47 and 49 hours enclose the renewal limit: the first asks for a refresh, the
  // second does not. A token whose expiry cannot be read, or is 0, gives the zero time and also
  // asks for a refresh, so an unknown expiry counts as due instead of as endless. A fractional
  // expiry is accepted.
  std::vector<expiryCase> cases = {
      {tokenWith(R"({"exp":)" + in(47h) + "}"), false, true},
      {tokenWith(R"({"exp":)" + in(49h) + "}"), false, false},
      {tokenWith(R"({"sub":"x","exp":)" + in(1000h) + ".5}"), false, false},
      {tokenWith(R"({"exp":)" + in(-1h) + "}"), false, true},
      {tokenWith(R"({"exp":0})"), true, true},
      {tokenWith(R"({"exp":"soon"})"), true, true},
      {tokenWith(R"({"sub":"x"})"), true, true},
      {tokenWith("[1]"), true, true},
      {"header.@@@not-base64@@@.sig", true, true},
      {"only.two", true, true},
      {"a.b.c.d", true, true},
      {"opaque-token", true, true},
  };
  for (const auto& c : cases) {
    portal::Credentials creds;
    creds.Token = c.token;
    EXPECT_EQ(creds.ExpiresAt().IsZero(), c.zero) << c.token;
    EXPECT_EQ(creds.NeedsRefresh(now), c.refresh) << c.token;
  }
  // Padding on the middle part is tolerated.
  portal::Credentials padded;
  padded.Token = "h." + base::Base64Encode(R"({"exp":1800000000})", base::Base64Alphabet::URL, true) + ".s";
  EXPECT_EQ(padded.ExpiresAt().seconds, 1800000000);
}

TEST(SessionFile, PathIsInTheConfigurationFolder) {
  ScopedHome home;
  EXPECT_EQ(portal::CredentialsPath(), home.Path() / ".config" / "fernquill" / "session.json");
  // Without XDG_CONFIG_HOME the folder falls back to .config under the home directory, which
  // ScopedHome has moved to a temporary place.
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(portal::CredentialsPath(), home.Path() / ".config" / "fernquill" / "session.json");
}

TEST(SessionFile, MissingEmptyAndBadFiles) {
  TempDir dir;
  auto missing = portal::LoadCredentials(dir / "session.json");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(base::kNotExist)) << missing.error().Text();
  // An empty path counts as a missing file, so a caller without a configuration folder needs no
  // case of its own.
  auto noPath = portal::LoadCredentials("");
  ASSERT_FALSE(noPath);
  EXPECT_TRUE(noPath.error().Is(base::kNotExist)) << noPath.error().Text();

  // The fourth case is well-formed JSON with a usable member id, yet its token is in the clear.
  // Loading accepts protected values only, and all five cases end in the same message.
  std::vector<std::string> bad = {
      "not json",
      "[]",
      R"({"token": "", "memberId": "abc"})",
      R"({"token": "a-clear-token", "memberId": "abc", "savedAt": "2026-01-01T00:00:00Z"})",
      R"({"token": 5, "memberId": "abc"})",
  };
  for (const auto& content : bad) {
    testing_support::WriteFile(dir / "session.json", content);
    auto got = portal::LoadCredentials(dir / "session.json");
    ASSERT_FALSE(got) << content;
    EXPECT_EQ(got.error().Text(), "saved session is unreadable") << content;
  }

  // The last bad file from the loop is still there, so this first call really removes something;
  // the next one finds nothing and succeeds too.
  EXPECT_TRUE(portal::DeleteCredentials(dir / "session.json"));
  EXPECT_FALSE(fs::exists(dir / "session.json"));
  EXPECT_TRUE(portal::DeleteCredentials(dir / "session.json")) << "a missing file is no error";
  EXPECT_TRUE(portal::DeleteCredentials(""));
}

TEST(SessionFile, SaveChecksPathAndCredentials) {
  TempDir dir;
  auto noPath = portal::SaveCredentials("", sample());
  ASSERT_FALSE(noPath);
  EXPECT_EQ(noPath.error().Text(), "no configuration directory");
  portal::Credentials incomplete = sample();
  // The dot makes the member id invalid while everything else stays complete, so the refusal can
  // come only from the id.
  incomplete.MemberID = "has.dot";
  auto invalid = portal::SaveCredentials(dir / "session.json", incomplete);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().Text(), "incomplete credentials");
  EXPECT_FALSE(fs::exists(dir / "session.json"));
}

// Without a Secret Service the session is not saved: nothing lands on disk.
TEST(SessionFile, NotSavedWithoutASecretService) {
  TempDir dir;
  // The address names a socket that does not exist, so the connection fails even on a desktop
  // where a keyring is running.
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
  auto saved = portal::SaveCredentials(dir / "fernquill" / "session.json", sample());
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().Is(platform::kNoSecretService)) << saved.error().Text();
  // Not even the parent folder is made, so the values have to be protected before the disk is
  // touched.
  EXPECT_FALSE(fs::exists(dir / "fernquill"));
}

// With a Secret Service of the test's own (tests/support/with-keyring).
class SessionKeyring : public testing_support::KeyringTest {};

TEST_F(SessionKeyring, RoundTripKeepsSecretsOffTheDisk) {
  TempDir dir;
  fs::path path = dir / "fernquill" / "session.json";
  portal::Credentials creds = sample();
  ASSERT_TRUE(portal::SaveCredentials(path, creds));

  std::string text = testing_support::ReadFile(path);
  // The cookies are protected as a whole: the name SESSION must be missing from the text as well
  // as the value. The member id, checked below, stays readable.
  EXPECT_EQ(text.find(creds.Token), std::string::npos);
  EXPECT_EQ(text.find("cookie-secret"), std::string::npos);
  EXPECT_EQ(text.find("SESSION"), std::string::npos);
  // The mask leaves the nine read, write and execute bits, which must come to 0600.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  auto doc = base::ParseOrdered(text);
  ASSERT_TRUE(doc);
  std::vector<std::string> keys;
  for (auto it = doc->begin(); it != doc->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"token", "memberId", "cookies", "savedAt"}));
  EXPECT_EQ((*doc)["memberId"], "member_42-x");
  EXPECT_EQ((*doc)["savedAt"], "2026-01-01T01:00:00.123456789+01:00");

  auto loaded = portal::LoadCredentials(path);
  ASSERT_TRUE(loaded) << loaded.error().Text();
  EXPECT_EQ(*loaded, creds);

  // Keys in another case read the same.
  std::string shouting = text;
  // Only the key names change; the protected values after them stay byte for byte the same and
  // still open.
  for (auto [from, to] : {std::pair{"\"token\"", "\"TOKEN\""}, {"\"memberId\"", "\"MemberID\""}}) {
    shouting.replace(shouting.find(from), std::string(from).size(), to);
  }
  testing_support::WriteFile(path, shouting);
  EXPECT_TRUE(portal::LoadCredentials(path));
}

TEST_F(SessionKeyring, ProtectedValuesThatDoNotOpenAreUnreadable) {
  TempDir dir;
  fs::path path = dir / "session.json";
  ASSERT_TRUE(portal::SaveCredentials(path, sample()));
  std::string good = testing_support::ReadFile(path);
  auto doc = base::Parse(good);
  ASSERT_TRUE(doc);

  // An ASSERT inside the lambda leaves only the lambda, so a case that fails does not stop the
  // cases after it.
  auto expectUnreadable = [&](const base::json& content, const char* what) {
    testing_support::WriteFile(path, base::Dump(content));
    auto got = portal::LoadCredentials(path);
    ASSERT_FALSE(got) << what;
    EXPECT_EQ(got.error().Text(), "saved session is unreadable") << what;
  };
  base::json changed = *doc;
  std::string token = changed["token"];
  // Swapping to B when the character is already A makes sure that the token differs, at the same
  // length.
  token[token.size() / 2] = token[token.size() / 2] == 'A' ? 'B' : 'A';
  changed["token"] = token;
  expectUnreadable(changed, "a changed token");
  changed = *doc;
  changed["cookies"] = base::Base64Encode("[]");
  expectUnreadable(changed, "cookies in the clear");
  changed = *doc;
  // The member id is stored in the clear, so nothing about it fails to open. This shows that
  // loading also applies the rules of Valid to what it has read.
  changed["memberId"] = "bad.member";
  expectUnreadable(changed, "an invalid member id");

  // Another user (or a new keyring) does not hold the key.
  ASSERT_TRUE(platform::SystemSecrets().Delete(platform::kProtectionKey));
  // The content is the untouched original, so only the lost key can be the cause. This case has to
  // come last, because the earlier ones need the key in place to fail for their own reasons.
  expectUnreadable(*doc, "a lost key");
}

}  // namespace
