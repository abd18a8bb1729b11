/*
 * Tests sealing values with a key that lives in a keyring, and the keyring client itself. The
 * Protect tests pass memoryKeeper to Protect and Unprotect, so they need no desktop service and
 * can count writes or simulate an outage. The SecretService test points the environment at no
 * usable bus and expects quick failures. The Keyring tests use the real service, including the
 * overloads of Protect and Unprotect that take no keeper.
 */
#include "platform/secrets.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "support/keyring.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// memoryKeeper stands in for a keyring; broken makes every call fail the
// way an absent Secret Service does.
class memoryKeeper : public platform::secretKeeper {
 public:
  base::Status Delete(std::string_view key) override {
    if (broken) return base::Fail(base::Error("no Secret Service: test", &platform::kNoSecretService));
    // Erasing a key that isn't there still succeeds, the same rule the Keyring test expects of
    // SecretService.
    secrets.erase(std::string(key));
    return {};
  }
  base::Result<std::string> Get(std::string_view key) override {
    if (broken) return base::Fail(base::Error("no Secret Service: test", &platform::kNoSecretService));
    auto it = secrets.find(std::string(key));
    // A missing key carries a different error identity from an absent service. Callers need the
    // difference: Protect may make a key when none is stored but has to fail when there is no
    // keyring.
    if (it == secrets.end()) return base::Fail(base::Error("none", &platform::kSecretNotFound));
    return it->second;
  }
  base::Status Set(std::string_view key, std::string_view secret) override {
    if (broken) return base::Fail(base::Error("no Secret Service: test", &platform::kNoSecretService));
    secrets[std::string(key)] = secret;
    // Counts successful writes, which lets a test see how often a key was made.
    ++sets;
    return {};
  }
  std::map<std::string, std::string> secrets;
  bool broken = false;
  int sets = 0;
};

TEST(Protect, RoundTripsUnderOneKey) {
  memoryKeeper keeper;
  // The explicit length keeps the bytes after the embedded zero; built from the bare literal, the
  // string would end at "token".
  std::string data = std::string("token\0with a zero byte", 22);
  auto first = platform::Protect(keeper, data);
  ASSERT_TRUE(first) << first.error().Text();
  auto second = platform::Protect(keeper, data);
  ASSERT_TRUE(second);
  // The first Protect finds an empty keeper and stores a key; the second has to reuse it. A second
  // write would replace the key and leave the first value unreadable.
  EXPECT_EQ(keeper.sets, 1) << "the key is made once";
  EXPECT_NE(*first, *second) << "each value gets its own nonce";
  EXPECT_EQ(first->find("token"), std::string::npos);
  for (const auto& sealed : {*first, *second}) {
    auto opened = platform::Unprotect(keeper, sealed);
    ASSERT_TRUE(opened) << opened.error().Text();
    EXPECT_EQ(*opened, data);
  }
  auto empty = platform::Protect(keeper, "");
  ASSERT_TRUE(empty);
  // The fallback "x" differs from the expected result, so a failed Unprotect can't pass for an
  // empty value.
  EXPECT_EQ(platform::Unprotect(keeper, *empty).value_or("x"), "");
}

TEST(Protect, RefusesWhatItCannotOpen) {
  memoryKeeper keeper;
  auto sealed = platform::Protect(keeper, "secret token");
  ASSERT_TRUE(sealed);

  memoryKeeper other;  // another user's keyring
  // Sealing something here gives this keeper a key of its own. Without it the "another key" case
  // would merely repeat "no key".
  ASSERT_TRUE(platform::Protect(other, "x"));
  memoryKeeper none;  // a keyring without the key

  std::string flipped = *sealed;
  // One flipped bit in the middle must be enough for Unprotect to refuse the whole value rather
  // than return altered text.
  flipped[flipped.size() / 2] ^= 0x01;
  std::string oldVersion = *sealed;
  // The first byte holds the format version, and a value Unprotect doesn't know is refused.
  oldVersion[0] = 9;
  struct refusal {
    const char* name;
    platform::secretKeeper* keeper;
    std::string sealed;
  };
  // The cases hold pointers to the keepers above, which therefore have to outlive the loop. The
  // last four use the right key, so their refusal comes from the sealed bytes alone.
  std::vector<refusal> cases = {
      {"another key", &other, *sealed},
      {"no key", &none, *sealed},
      {"changed byte", &keeper, flipped},
      {"unknown version", &keeper, oldVersion},
      {"cut short", &keeper, sealed->substr(0, 20)},
      {"empty", &keeper, ""},
  };
  for (auto& c : cases) {
    auto opened = platform::Unprotect(*c.keeper, c.sealed);
    EXPECT_FALSE(opened) << c.name;
  }
  EXPECT_TRUE(none.secrets.empty()) << "opening never makes a key";
}

TEST(Protect, FailsWithoutAKeyring) {
  memoryKeeper keeper;
  keeper.broken = true;
  auto sealed = platform::Protect(keeper, "secret token");
  ASSERT_FALSE(sealed);
  EXPECT_TRUE(sealed.error().Is(platform::kNoSecretService)) << sealed.error().Text();
}

// Without a session bus, or with one that has gone, every call fails at once.
TEST(SecretService, FailsFastWithoutASessionBus) {
  TempDir dir;
  struct setting {
    const char* name;
    std::optional<std::string> address;
  };
  std::vector<setting> cases = {
      {"no bus named", std::nullopt},
      {"bus gone", "unix:path=" + (dir / "no-bus").string()},
  };
  for (const auto& c : cases) {
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
    // D-Bus clients may fall back to the socket named bus in XDG_RUNTIME_DIR when no address is
    // set. An empty directory there keeps the test away from the desktop session of whoever runs
    // it.
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path().string());
    // Made after both variables are set and anew for each setting, so no connection carries over.
    platform::SecretService keeper;
    // One clock covers all four calls below; even together they must stay under the limit.
    auto start = std::chrono::steady_clock::now();
    auto got = keeper.Get("ruvirive-login");
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(got.error().Is(platform::kNoSecretService)) << c.name << ": " << got.error().Text();
    EXPECT_TRUE(got.error().Text().starts_with("no Secret Service: ")) << got.error().Text();
    auto set = keeper.Set("ruvirive-login", "{}");
    ASSERT_FALSE(set) << c.name;
    EXPECT_TRUE(set.error().Is(platform::kNoSecretService));
    EXPECT_FALSE(keeper.Delete("ruvirive-login"));
    auto sealed = platform::Protect(keeper, "token");
    ASSERT_FALSE(sealed);
    EXPECT_TRUE(sealed.error().Is(platform::kNoSecretService));
    // Well under D-Bus's own 25 s time-out: nothing waits for an answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << c.name;
  }
}

// The tests below talk to a real Secret Service; tests/support/with-keyring
// runs them with one of their own.
class Keyring : public testing_support::KeyringTest {};

TEST_F(Keyring, KeepsSecretsByKey) {
  platform::SecretService keeper;
  // The length is passed explicitly so that the zero byte doesn't cut the secret short: stored
  // secrets may hold arbitrary bytes.
  std::string secret = std::string("bytes\0\xff\x01 of all kinds", 22);
  ASSERT_TRUE(keeper.Set("first", secret));
  ASSERT_TRUE(keeper.Set("second", "other"));
  EXPECT_EQ(keeper.Get("first").value_or(""), secret);
  EXPECT_EQ(keeper.Get("second").value_or(""), "other");

  // Stored in the Secret Service itself, where the desktop's tools see it.
  std::string seen;
  // The secret is found by an attribute called key whose value is the name given to Set; renaming
  // that attribute would orphan stored secrets.
  ASSERT_EQ(testing_support::RunTool({"secret-tool", "lookup", "key", "second"}, &seen), 0);
  EXPECT_EQ(seen, "other");

  // Setting an existing key replaces its value, and the other key is left alone.
  ASSERT_TRUE(keeper.Set("first", "replaced"));
  EXPECT_EQ(keeper.Get("first").value_or(""), "replaced");

  ASSERT_TRUE(keeper.Delete("first"));
  auto gone = keeper.Get("first");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().Is(platform::kSecretNotFound)) << gone.error().Text();
  EXPECT_TRUE(keeper.Delete("first")) << "deleting nothing is no error";
  EXPECT_EQ(keeper.Get("second").value_or(""), "other");
}

TEST_F(Keyring, ProtectsWithAKeyKeptInTheKeyring) {
  auto sealed = platform::Protect("session token");
  ASSERT_TRUE(sealed) << sealed.error().Text();
  // The overload without a keeper uses SystemSecrets, so the key it made can be read back there
  // under kProtectionKey.
  auto key = platform::SystemSecrets().Get(platform::kProtectionKey);
  ASSERT_TRUE(key) << key.error().Text();
  EXPECT_EQ(key->size(), 32u);
  EXPECT_EQ(platform::Unprotect(*sealed).value_or(""), "session token");

  // Losing the key (another user, a new keyring) makes old values unreadable.
  ASSERT_TRUE(platform::SystemSecrets().Delete(platform::kProtectionKey));
  EXPECT_FALSE(platform::Unprotect(*sealed));
  // With the key gone, Protect makes a new one instead of failing. Values sealed before stay
  // unreadable.
  auto again = platform::Protect("new token");
  ASSERT_TRUE(again);
  EXPECT_EQ(platform::Unprotect(*again).value_or(""), "new token");
}

}  // namespace
