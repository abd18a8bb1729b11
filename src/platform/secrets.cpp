/*
 * Stores secrets in the desktop keyring through libsecret, and encrypts data with AES-256-GCM
 * under one key held in such a store. Delete, Get and Set wrap their libsecret function in call,
 * which handles a missing bus, the lock, the time limit and the error mapping. Protect and
 * Unprotect get their key from protectionKey, which reads it through the given keeper; only
 * Protect lets it create one. With a SecretService as keeper, keyMu is taken first and secretMu
 * inside it, an order that new code must keep.
 */
#include "platform/secrets.hpp"

#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "base/task.hpp"

namespace platform {

namespace {

// With SECRET_SCHEMA_NONE the schema name takes part in matching, so renaming it would hide items
// already stored. The null name ends the attribute list.
const SecretSchema kSchema = {
    "org.fernquill.Secret",
    SECRET_SCHEMA_NONE,
    {
        {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

std::mutex secretMu;  // one libsecret call at a time

// sessionBus reports whether a D-Bus session bus is named. GLib would
// otherwise try to start one through X11 ("autolaunch"), which can start a
// keyring daemon that prompts for a password nobody is there to type.
bool sessionBus() {
  const char* address = ::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  // With XDG_RUNTIME_DIR at /run/user/1000 this looks for /run/user/1000/bus. Passing ec makes a
  // failed check count as false instead of throwing.
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

base::Error noService(std::string_view why) {
  return base::Error(fmt::format("no Secret Service: {}", why), &kNoSecretService);
}

// call runs one libsecret call with a cancellable that the time limit
// cancels, and turns its GError into an Error.
template <class Fn>
auto call(std::chrono::milliseconds limit, std::string_view step, Fn fn) -> base::Result<decltype(fn(nullptr, nullptr))> {
  if (!sessionBus()) return base::Fail(noService("no D-Bus session bus"));
  // Taken before the timer starts, so waiting for another call does not use up this one's limit.
  std::lock_guard lock(secretMu);
  std::shared_ptr<GCancellable> cancellable(g_cancellable_new(), g_object_unref);
  // The callback holds its own reference, so the cancellable is still alive if the timer fires
  // late.
  auto timer = base::AfterFunc(limit, [c = cancellable] { g_cancellable_cancel(c.get()); });
  GError* gerr = nullptr;
  auto result = fn(cancellable.get(), &gerr);
  timer.Stop();
  // Only gerr decides: a lookup that finds nothing sets no error and returns null, which Get has
  // to check itself.
  if (!gerr) return result;
  std::unique_ptr<GError, decltype(&g_error_free)> owned(gerr, g_error_free);
  // A cancel also lies in the G_IO_ERROR domain, so it is tested first to get its own message.
  if (g_error_matches(gerr, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return base::Fail(noService("the keyring did not answer in time"));
  }
  // Failing to reach the bus or the service is the absence of a store;
  // anything else (a refused unlock, a full disk) is the store's own error.
  if (gerr->domain == G_IO_ERROR || gerr->domain == G_DBUS_ERROR) return base::Fail(noService(gerr->message));
  return base::Fail(base::Errorf("{}: {}", step, gerr->message));
}

}  // namespace

base::Status SecretService::Delete(std::string_view key) {
  // libsecret takes the attribute as a NUL-terminated string, which a string_view does not
  // promise.
  std::string k(key);
  auto done = call(limit_, "could not delete the secret", [&](GCancellable* c, GError** e) {
    return secret_password_clear_sync(&kSchema, c, e, "key", k.c_str(), nullptr);
  });
  // The boolean inside done is not looked at, so deleting a key that has no item succeeds.
  if (!done) return base::Fail(done.error());
  return {};
}

base::Result<std::string> SecretService::Get(std::string_view key) {
  std::string k(key);
  auto value = call(limit_, "could not read the secret", [&](GCancellable* c, GError** e) {
    return secret_password_lookup_binary_sync(&kSchema, c, e, "key", k.c_str(), nullptr);
  });
  if (!value) return base::Fail(value.error());
  // protectionKey depends on this kind: it is the one error after which it may make a new key.
  if (!*value) return base::Fail(base::Error(fmt::format("no secret stored under {:?}", key), &kSecretNotFound));
  gsize length = 0;
  const gchar* data = secret_value_get(*value, &length);
  // Copied by length, so NUL bytes in the secret survive, and before the unref that may free data.
  std::string secret(data, length);
  secret_value_unref(*value);
  return secret;
}

base::Status SecretService::Set(std::string_view key, std::string_view secret) {
  std::string k(key);
  std::string label = fmt::format("Fernquill: {}", key);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream");
  auto stored = call(limit_, "could not store the secret", [&](GCancellable* c, GError** e) {
    return secret_password_store_binary_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), value, c, e, "key",
                                             k.c_str(), nullptr);
  });
  // Storing does not take over the reference, so it is dropped here whether the call succeeded or
  // not.
  secret_value_unref(value);
  if (!stored) return base::Fail(stored.error());
  if (!*stored) return base::Failf("could not store the secret");
  return {};
}

secretKeeper& SystemSecrets() {
  // Built on the first call, which C++ makes safe across threads, and shared from then on.
  static SecretService keeper;
  return keeper;
}

// ---------------------------------------------------------------------------
// Data protection
//
// A protected value is: version byte 1, a 12-byte random nonce, the
// ciphertext, and the 16-byte GCM tag.

namespace {

constexpr unsigned char kVersion = 1;
constexpr size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;

std::mutex keyMu;  // one key is made, even when two saves race

// Holding the lock from the read to the store matters: two first saves could otherwise each store
// a key, and data sealed under the overwritten one could not be opened.
base::Result<std::string> protectionKey(secretKeeper& keeper, bool create) {
  std::lock_guard lock(keyMu);
  auto key = keeper.Get(kProtectionKey);
  // A stored key of another length is not used: with create it is replaced, without it the call
  // fails.
  if (key && key->size() == kKeySize) return *key;
  // Other errors stop here, because a keyring that is locked or did not answer may still hold the
  // key, and storing a fresh one would replace it.
  if (!key && !key.error().Is(kSecretNotFound)) return base::Fail(key.error());
  if (!create) return base::Failf("the protection key is missing from the keyring");
  std::string fresh(kKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), kKeySize) != 1) {
    return base::Failf("no random data for a protection key");
  }
  if (auto stored = keeper.Set(kProtectionKey, fresh); !stored) return base::Fail(stored.error());
  return fresh;
}

using cipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

base::Result<std::string> Protect(secretKeeper& keeper, std::string_view data) {
  auto key = protectionKey(keeper, true);
  if (!key) return base::Fail(base::Error::Wrap("could not protect data", key.error()));
  // 5 bytes of data give 1 + 12 + 5 + 16 = 34 bytes: nonce at 1, ciphertext at 13, tag at 18.
  std::string out(1 + kNonceSize + data.size() + kTagSize, '\0');
  out[0] = static_cast<char>(kVersion);
  unsigned char* nonce = bytes(out) + 1;
  unsigned char* sealed = nonce + kNonceSize;
  // GCM must not see the same nonce twice under one key, so each call draws a new one.
  if (RAND_bytes(nonce, kNonceSize) != 1) return base::Failf("could not protect data: no random data");
  cipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n = 0, tail = 0;
  // GCM ciphertext is as long as its input and the final step adds no bytes, so the tag goes at
  // sealed + data.size().
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(std::string_view(*key)), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), sealed, &n, bytes(data), static_cast<int>(data.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), sealed + n, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, sealed + data.size()) != 1) {
    return base::Failf("could not protect data: encryption failed");
  }
  return out;
}

base::Result<std::string> Unprotect(secretKeeper& keeper, std::string_view sealed) {
  // The minimum, 29 bytes, is the sealed form of empty data; it also keeps the subtraction for
  // body from wrapping below zero.
  if (sealed.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(sealed[0]) != kVersion) {
    return base::Failf("could not open protected data: not protected data");
  }
  // No key is created here, since a new one could not open data sealed earlier.
  auto key = protectionKey(keeper, false);
  if (!key) return base::Fail(base::Error::Wrap("could not open protected data", key.error()));
  std::string_view nonce = sealed.substr(1, kNonceSize);
  std::string_view body = sealed.substr(1 + kNonceSize, sealed.size() - 1 - kNonceSize - kTagSize);
  // A copy, because EVP_CIPHER_CTX_ctrl takes a non-const pointer.
  std::string tag(sealed.substr(sealed.size() - kTagSize));
  std::string out(body.size(), '\0');
  cipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n = 0, tail = 0;
  // The tag has to be set before the final step, which checks it. Until that succeeds the bytes in
  // out are unverified, so a failure returns an error and none of them.
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(std::string_view(*key)), bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), bytes(out), &n, bytes(body), static_cast<int>(body.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes(out) + n, &tail) != 1) {
    return base::Failf("could not open protected data: written under another key, or changed");
  }
  return out;
}

base::Result<std::string> Protect(std::string_view data) { return Protect(SystemSecrets(), data); }

base::Result<std::string> Unprotect(std::string_view sealed) { return Unprotect(SystemSecrets(), sealed); }

}  // namespace platform
