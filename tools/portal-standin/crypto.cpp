// The stand-in's certificate and its side of the payload envelope.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>

#include "base/base64.hpp"
#include "tools/portal-standin/internal.hpp"

namespace standin {

namespace {

// Makes a self-signed P-256 certificate with a pin of its public key, and seals, opens and damages
// text envelopes. An envelope is the base64 of "Salted__", an 8-byte salt and AES-256-CBC
// ciphertext. Sealing and opening both go through aes, which derives the key and IV from
// passphrase and salt; as the salt travels in the envelope, the two sides need to share only the
// passphrase. finishHex stands apart and ends a running digest as hex text.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(n));
}

bool addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is passed as both issuer and subject because it signs itself. The "hash" key
  // identifier is computed from the subject's public key, so that key must be set before
  // extensions are added.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores its own copy, so this one is freed whether or not the call worked.
  X509_EXTENSION_free(ext);
  return ok;
}

constexpr size_t kSalt = 8;

bool aes(bool encrypt, std::string_view in, std::string_view passphrase, const unsigned char* salt, std::string& out) {
  unsigned char key[32], iv[16];
  // Passphrase and salt are stretched with one round of MD5 into 48 bytes: 32 of key, then 16 of
  // IV. The call returns the key length, hence the test against 32. Both directions must use the
  // same digest and count or they derive different keys.
  if (EVP_BytesToKey(EVP_aes_256_cbc(), EVP_md5(), salt, reinterpret_cast<const unsigned char*>(passphrase.data()),
                     static_cast<int>(passphrase.size()), 1, key, iv) != 32) {
    return false;
  }
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  // Padding adds 1 to 16 bytes, so 32 spare bytes are enough: 20 bytes in become 32 out, in a
  // buffer of 52.
  out.resize(in.size() + 32);
  int n = 0, tail = 0;
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  // The chain stops at the first failure. When decrypting, the final step checks the padding,
  // which is where a wrong passphrase usually shows.
  bool ok = EVP_CipherInit_ex(c, EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
            EVP_CipherUpdate(c, dst, &n, reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) == 1 &&
            EVP_CipherFinal_ex(c, dst + n, &tail) == 1;
  EVP_CIPHER_CTX_free(c);
  // Cut to the bytes really written, or to nothing on failure, so partly decrypted text doesn't
  // reach the caller.
  out.resize(ok ? static_cast<size_t>(n + tail) : 0);
  return ok;
}

}  // namespace

// Ends the digest, so the context can't take more data until it is initialised again. The high
// half of a byte comes first: 0xa3 becomes "a3".
std::string finishHex(EVP_MD_CTX* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(md, digest, &len);
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < len; i++) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

base::Result<certificate> makeCertificate() {
  certificate out;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) return base::Failf("could not make a key");
  // The result owns the key from here, and the certificate below likewise, so the early returns
  // free them.
  out.key.reset(key, EVP_PKEY_free);

  X509* cert = X509_new();
  out.cert.reset(cert, X509_free);
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the serial positive within 16 bytes; with the bit set, its DER form
  // would need a leading zero byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // Starting an hour back lets a client whose clock runs slightly behind accept the certificate;
  // it ends 30 days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Portal stand-in"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  if (!addExtension(cert, NID_basic_constraints, "critical,CA:TRUE") ||
      !addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign") ||
      !addExtension(cert, NID_ext_key_usage, "serverAuth") ||
      !addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
      !addExtension(cert, NID_subject_key_identifier, "hash")) {
    return base::Failf("could not describe the certificate");
  }
  // The signature covers the names, dates, key and extensions, so it must come after all of them.
  // The call returns the signature size, or 0 on failure.
  if (X509_sign(cert, key, EVP_sha256()) == 0) return base::Failf("could not sign the certificate");

  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  out.pem = bioText(bio);
  BIO_free(bio);

  unsigned char* der = nullptr;
  // With a null pointer passed in, OpenSSL allocates the buffer itself, hence OPENSSL_free below.
  // The pin is taken over the DER public key alone, so it depends on the key and not on the
  // certificate's dates or serial.
  int len = i2d_PUBKEY(key, &der);
  if (len <= 0) return base::Failf("could not encode the public key");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, static_cast<size_t>(len), digest);
  OPENSSL_free(der);
  out.spkiPin = base::Base64Encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  return out;
}

std::string sealEnvelope(std::string_view plaintext, std::string_view passphrase) {
  unsigned char salt[kSalt];
  RAND_bytes(salt, sizeof salt);
  std::string cipher;
  aes(true, plaintext, passphrase, salt, cipher);
  std::string bytes = "Salted__";
  bytes.append(reinterpret_cast<const char*>(salt), kSalt);
  bytes += cipher;
  return base::Base64Encode(bytes);
}

std::optional<std::string> openEnvelope(std::string_view text, std::string_view passphrase) {
  auto bytes = base::Base64Decode(text);
  // 32 is the 16-byte header plus one cipher block, the least there can be, since even an empty
  // text is padded to a full block.
  if (!bytes || bytes->size() < 32 || !bytes->starts_with("Salted__")) return std::nullopt;
  std::string plain;
  if (!aes(false, std::string_view(*bytes).substr(16), passphrase,
           reinterpret_cast<const unsigned char*>(bytes->data() + 8), plain)) {
    return std::nullopt;
  }
  return plain;
}

// Drops the last cipher block, where the padding sits, yet keeps a whole number of blocks. A
// 64-byte envelope becomes 48 bytes, whose last block now decrypts to text instead of padding, so
// opening it normally fails. A 32-byte one drops to 16 and is refused by the length check in
// openEnvelope.
std::string breakEnvelope(std::string_view text) {
  auto bytes = base::Base64Decode(text);
  if (!bytes || bytes->size() < 32) return "Salted__";
  bytes->resize(bytes->size() - 16);
  return base::Base64Encode(*bytes);
}

}  // namespace standin
