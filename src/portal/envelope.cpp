/*
 * Encrypts and decrypts text in the salted, passphrase-based envelope that CryptoJS and OpenSSL
 * use: Base64 over a marker, an 8-byte salt and AES-256-CBC blocks. evpBytesToKey turns passphrase
 * and salt into key and IV for both directions, and crypt does the block work, leaving padding to
 * its callers. decodeEnvelope is the entry for a portal reply and takes the passphrase from the
 * current settings.
 */
#include "portal/envelope.hpp"

#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/rand.h>

#include <memory>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "portal/errors.hpp"
#include "portal/settings.hpp"

namespace portal {

namespace {

constexpr std::string_view kMagic = "Salted__";
constexpr size_t kSaltSize = 8;
// Besides being the AES block size, this equals the header length, 8 marker bytes plus 8 salt
// bytes, and the decoder uses it for both.
constexpr size_t kBlock = 16;

struct cipherDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// crypt runs AES-256-CBC over whole blocks, without padding of its own.
bool crypt(bool encrypt, std::string_view in, const std::array<unsigned char, 48>& keyIV, std::string& out) {
  // The owning pointer frees the context on each early return.
  std::unique_ptr<EVP_CIPHER_CTX, cipherDeleter> c(EVP_CIPHER_CTX_new());
  if (!c) return false;
  // The first 32 bytes of keyIV are the key and the last 16 the IV.
  if (EVP_CipherInit_ex(c.get(), EVP_aes_256_cbc(), nullptr, keyIV.data(), keyIV.data() + 32, encrypt ? 1 : 0) != 1) {
    return false;
  }
  // With library padding off, the final call fails unless the input is a whole number of blocks.
  EVP_CIPHER_CTX_set_padding(c.get(), 0);
  // One spare block is the room OpenSSL asks for in an update; the resize below cuts it to the
  // bytes written.
  out.resize(in.size() + kBlock);
  int n = 0, tail = 0;
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(c.get(), dst, &n, reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(c.get(), dst + n, &tail) != 1) {
    return false;
  }
  out.resize(static_cast<size_t>(n + tail));
  return true;
}

base::Error decodeError() { return fixedError(ErrDecode); }

}  // namespace

// Each MD5 round hashes the previous digest, the passphrase and the salt. Three rounds of 16
// bytes, at offsets 0, 16 and 32, fill the 48; the first has no previous digest.
std::array<unsigned char, 48> evpBytesToKey(std::string_view passphrase, std::string_view salt) {
  std::array<unsigned char, 48> out{};
  std::string previous;
  for (size_t i = 0; i < out.size(); i += MD5_DIGEST_LENGTH) {
    std::string input = previous;
    input.append(passphrase);
    input.append(salt);
    unsigned char digest[MD5_DIGEST_LENGTH];
    unsigned int len = 0;
    EVP_Digest(input.data(), input.size(), digest, &len, EVP_md5(), nullptr);
    std::copy(digest, digest + MD5_DIGEST_LENGTH, out.begin() + static_cast<std::ptrdiff_t>(i));
    previous.assign(reinterpret_cast<const char*>(digest), MD5_DIGEST_LENGTH);
  }
  return out;
}

base::Result<std::string> decodeCryptoJS(std::string_view envelope, std::string_view passphrase) {
  auto bytes = base::Base64Decode(envelope);
  if (!bytes) return base::Fail(decodeError());
  // Header plus at least one block makes 32 the smallest size. A 40-byte input fails because 24
  // bytes after the header are not whole blocks.
  if (bytes->size() < 2 * kBlock || !bytes->starts_with(kMagic) || (bytes->size() - kBlock) % kBlock != 0) {
    return base::Fail(decodeError());
  }
  std::string_view all(*bytes);
  auto keyIV = evpBytesToKey(passphrase, all.substr(kMagic.size(), kSaltSize));
  std::string plain;
  if (!crypt(false, all.substr(kBlock), keyIV, plain)) return base::Fail(decodeError());
  // The last byte gives the padding length, and that many final bytes must all hold it: 3 means
  // three bytes of 3. The plaintext has at least 16 bytes here, so back() is valid and the
  // subtraction below cannot wrap.
  unsigned char n = static_cast<unsigned char>(plain.back());
  if (n < 1 || n > kBlock) return base::Fail(decodeError());
  for (size_t i = plain.size() - n; i < plain.size(); i++) {
    if (static_cast<unsigned char>(plain[i]) != n) return base::Fail(decodeError());
  }
  plain.resize(plain.size() - n);
  return plain;
}

base::Result<std::string> encodeCryptoJS(std::string_view plaintext, std::string_view passphrase) {
  unsigned char salt[kSaltSize];
  if (RAND_bytes(salt, sizeof salt) != 1) return base::Failf("could not read the random source");
  std::string_view saltText(reinterpret_cast<const char*>(salt), kSaltSize);
  auto keyIV = evpBytesToKey(passphrase, saltText);
  // Padding is added even to a text that already fills its blocks: 5 bytes get 11 more, 16 bytes
  // get another 16. The decoder needs this, as it always removes at least one byte.
  size_t pad = kBlock - plaintext.size() % kBlock;
  std::string padded(plaintext);
  padded.append(pad, static_cast<char>(pad));
  std::string cipher;
  if (!crypt(true, padded, keyIV, cipher)) return base::Failf("could not encrypt the payload");
  std::string out(kMagic);
  out.append(saltText);
  out += cipher;
  return base::Base64Encode(out);
}

// The reply has to be a JSON string whose content is the Base64 envelope; other JSON gives the
// same decode error as a bad envelope.
base::Result<std::string> decodeEnvelope(std::string_view reply) {
  auto value = base::Parse(reply);
  if (!value || !value->is_string()) return base::Fail(decodeError());
  return decodeCryptoJS(value->get_ref<const std::string&>(), CurrentSettings().passphrase);
}

}  // namespace portal
