// The system credential store: small secrets kept per user by the desktop's
// Secret Service (GNOME Keyring, KWallet…) through libsecret, and the
// per-user data protection built on it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace platform {

// kNoSecretService marks a store that cannot be reached: no D-Bus session
// bus, no Secret Service on it, or no answer in time.
inline const base::ErrorKind kNoSecretService{"noSecretService"};
// kSecretNotFound marks a Get of a key that holds nothing.
inline const base::ErrorKind kSecretNotFound{"secretNotFound"};

// secretKeeper keeps one secret (any bytes) per key.
class secretKeeper {
 public:
  virtual ~secretKeeper() = default;
  // Delete removes the key's secret; a key that holds none is no error.
  virtual base::Status Delete(std::string_view key) = 0;
  // Get returns the key's secret, or an error of kind kSecretNotFound.
  virtual base::Result<std::string> Get(std::string_view key) = 0;
  // Set stores the secret under the key, replacing any earlier one.
  virtual base::Status Set(std::string_view key, std::string_view secret) = 0;
};

// SecretService keeps each secret as one item of the user's default
// collection, labelled "Fernquill: " and the key. Calls are serialised and
// each gives up after the time limit (a locked keyring may ask the user for
// its password meanwhile). Without a D-Bus session bus it fails at once and
// never starts one.
class SecretService final : public secretKeeper {
 public:
  explicit SecretService(std::chrono::milliseconds limit = std::chrono::seconds(30)) : limit_(limit) {}
  base::Status Delete(std::string_view key) override;
  base::Result<std::string> Get(std::string_view key) override;
  base::Status Set(std::string_view key, std::string_view secret) override;

 private:
  std::chrono::milliseconds limit_;
};

// SystemSecrets is the process's one keeper, backed by the Secret Service.
secretKeeper& SystemSecrets();

// Protect encrypts data so that only the current user can read it back:
// AES-256-GCM under a random key that is made on first use and kept in the
// keeper under kProtectionKey. Without a usable keeper it fails; the data is
// then not to be stored.
base::Result<std::string> Protect(secretKeeper& keeper, std::string_view data);
base::Result<std::string> Protect(std::string_view data);
// Unprotect opens what Protect wrote. Data written under another key (by
// another user, on another machine, or before the key was lost) or changed
// since fails.
base::Result<std::string> Unprotect(secretKeeper& keeper, std::string_view sealed);
base::Result<std::string> Unprotect(std::string_view sealed);

// The keeper's key of the protection key.
inline constexpr std::string_view kProtectionKey = "data-protection-key";

}  // namespace platform
