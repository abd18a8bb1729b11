#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "base/base64.hpp"
#include "base/process.hpp"
#include "base/unicode.hpp"
#include "portal/envelope.hpp"
#include "portal/errors.hpp"
#include "portal/settings.hpp"
#include "portal/standin_helpers.hpp"

namespace {

// A passphrase of the portal's kind: 150 printable characters.
std::string passphrase() {
  std::string p;
  // 37 and 94 share no factor, so the first 94 steps visit every character from '!' to '~' once
  // before repeating: '!', 'F', 'k', '2' and so on. No space or zero byte occurs, so the text fits
  // an environment variable.
  for (int i = 0; i < 150; i++) p += static_cast<char>('!' + (i * 37) % 94);
  return p;
}

// Upper-case digits, because the result is searched for in what openssl prints. The high half of a
// byte comes first: 0xAB gives "AB".
std::string hex(const unsigned char* data, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; i++) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// opensslEnc runs "openssl enc -aes-256-cbc -md md5 -a -A" with the
// passphrase in the environment; stderr (the key-derivation warning) is
// ignored.
base::Result<std::string> opensslEnc(const std::vector<std::string>& extra, const std::string& input,
                                     const std::string& pass) {
  base::ProcessOptions p;
  // -a with -A reads and writes base64 as a single line, the form encodeCryptoJS produces. Without
  // -A, openssl would break its output into lines.
  p.argv = {"openssl", "enc", "-aes-256-cbc", "-md", "md5", "-a", "-A", "-pass", "env:FQ_ENVELOPE_PASS"};
  p.argv.insert(p.argv.end(), extra.begin(), extra.end());
  p.env = base::SetEnv(base::Environ(), "FQ_ENVELOPE_PASS", pass);
  p.stdinPipe = true;
  base::RunOptions r;
  r.input = input;
  auto out = base::Run(base::Context(), p, r);
  if (!out) return base::Fail(out.error());
  // A process that ran but exited with an error becomes a failure carrying its error output, so a
  // test can show why openssl refused.
  if (!out->status.Success()) return base::Failf("openssl: {}: {}", out->status.String(), out->err);
  return out->out;
}

TEST(Envelope, KeyDerivationMatchesOpenSSL) {
  const std::string salt("\x01\x23\x45\x67\x89\xab\xcd\xef", 8);
  auto key = portal::evpBytesToKey(passphrase(), salt);
  base::ProcessOptions p;
  // -S passes the same eight salt bytes in hexadecimal, and -P prints the key and IV and stops
  // without encrypting anything.
  p.argv = {"openssl", "enc", "-aes-256-cbc", "-md", "md5", "-pass", "env:FQ_ENVELOPE_PASS", "-S", "0123456789ABCDEF", "-P"};
  p.env = base::SetEnv(base::Environ(), "FQ_ENVELOPE_PASS", passphrase());
  auto out = base::Run(base::Context(), p);
  ASSERT_TRUE(out && out->status.Success());
  // The derived 48 bytes are the key in the first 32 and the IV in the last 16; sealed below
  // splits them the same way.
  EXPECT_NE(out->out.find("key=" + hex(key.data(), 32)), std::string::npos) << out->out;
  EXPECT_NE(out->out.find("iv =" + hex(key.data() + 32, 16)), std::string::npos) << out->out;
}

TEST(Envelope, OpenSSLOpensOursAndWeOpenOpenSSLs) {
  const std::string plain = R"({"title":"Sunrise over the fjord – 4K","keywords":["sea","dawn"]})";
  auto ours = portal::encodeCryptoJS(plain, passphrase());
  ASSERT_TRUE(ours);
  auto opened = opensslEnc({"-d"}, *ours + "\n", passphrase());
  ASSERT_TRUE(opened) << opened.error().Text();
  EXPECT_EQ(*opened, plain);

  auto theirs = opensslEnc({}, plain, passphrase());
  ASSERT_TRUE(theirs) << theirs.error().Text();
  auto decoded = portal::decodeCryptoJS(base::TrimSpace(*theirs), passphrase());
  ASSERT_TRUE(decoded) << decoded.error().Text();
  EXPECT_EQ(*decoded, plain);

  auto wrong = portal::decodeCryptoJS(base::TrimSpace(*theirs), "another passphrase");
  // A wrong passphrase almost always breaks the padding; when it does not,
  // the text is not ours either.
  EXPECT_TRUE(!wrong || *wrong != plain);
}

TEST(Envelope, SizesAndSalt) {
  // Sixteen bytes fill a block exactly, so padding adds a whole second one. With 8 bytes of marker
  // and 8 of salt that makes 16 + 32 = 48 bytes, or 64 characters of base64.
  std::string sixteen(16, 'a');
  auto one = portal::encodeCryptoJS(sixteen, "pass");
  auto two = portal::encodeCryptoJS(sixteen, "pass");
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->size(), 64u);
  EXPECT_EQ(base::Base64Decode(*one)->size(), 48u);
  EXPECT_TRUE(one->starts_with("U2FsdGVkX1"));  // "Salted__"
  // Same text and same passphrase, but a fresh salt each time, so envelopes cannot be compared to
  // find out whether their contents are equal.
  EXPECT_NE(*one, *two);
  EXPECT_EQ(portal::decodeCryptoJS(*one, "pass"), sixteen);
  EXPECT_EQ(portal::decodeCryptoJS(*two, "pass"), sixteen);
  // Empty text still encrypts to one block of padding and comes back empty, not as an error.
  EXPECT_EQ(portal::decodeCryptoJS(*portal::encodeCryptoJS("", "pass"), "pass"), "");
}

// sealed makes an envelope whose decrypted bytes are exactly block (no
// padding added), to test the padding checks.
std::string sealed(const std::string& block, const std::string& pass) {
  std::string salt(8, 's');
  auto keyIV = portal::evpBytesToKey(pass, salt);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_aes_256_cbc(), nullptr, keyIV.data(), keyIV.data() + 32);
  // With padding off, the length of block must be a multiple of 16. The ciphertext is then exactly
  // as long as the input, which is why out needs no spare room.
  EVP_CIPHER_CTX_set_padding(c, 0);
  std::string out(block.size(), '\0');
  int n = 0, tail = 0;
  EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(block.data()), static_cast<int>(block.size()));
  EVP_EncryptFinal_ex(c, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
  EVP_CIPHER_CTX_free(c);
  return base::Base64Encode("Salted__" + salt + out);
}

TEST(Envelope, FaultyEnvelopesGiveErrDecode) {
  const std::string pass = "pass";
  auto good = portal::encodeCryptoJS(R"({"a":1})", pass);
  ASSERT_TRUE(good);
  // Seven bytes of JSON pad to one block, so the envelope is 8 + 8 + 16 = 32 bytes long, the
  // shortest possible. The 31-byte case below is one short of that.
  std::string bytes = *base::Base64Decode(*good);
  std::string tampered = bytes;
  tampered[bytes.size() - 17] ^= static_cast<char>(0x80);  // flips the last plaintext byte

  struct tc {
    std::string name, text;
  } cases[] = {
      {"31 bytes", base::Base64Encode(bytes.substr(0, 31))},
      {"not salted", base::Base64Encode("Xalted__" + bytes.substr(8))},
      {"20-byte ciphertext", base::Base64Encode(bytes.substr(0, 16) + std::string(20, 'c'))},
      {"padding 0", sealed(std::string(15, 'x') + '\0', pass)},
      {"padding 17", sealed(std::string(15, 'x') + '\x11', pass)},
      {"mixed padding", sealed(std::string(13, 'x') + "\x02\x03\x03", pass)},
      {"tampered", base::Base64Encode(tampered)},
      {"not base64", "Salted__!!"},
      {"empty", ""},
  };
  // The last byte gives the padding length, which must be 1 to 16, and that many bytes must all
  // hold the same value. So 0 and 17 (\x11) are refused, and so is 02 03 03, where the length is 3
  // but one byte differs. Each fault gives the same error and text, whichever check caught it.
  for (const auto& c : cases) {
    auto r = portal::decodeCryptoJS(c.text, pass);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().Is(portal::ErrDecode)) << c.name;
    EXPECT_EQ(r.error().Text(), "could not decode portal response") << c.name;
  }
  // Correct padding of two bytes opens, which shows that the padding cases above fail because of
  // their padding and not because of how sealed builds an envelope.
  EXPECT_EQ(portal::decodeCryptoJS(sealed(std::string(14, 'x') + "\x02\x02", pass), pass), std::string(14, 'x'));
}

TEST(Envelope, RepliesAreOneJSONString) {
  // The settings are shared by the whole process, so the previous ones are kept here and put back
  // at the end.
  portal::Settings old = portal::CurrentSettings();
  portal::UseSettings({"https://portal.example", passphrase(), ""});
  auto text = portal::encodeCryptoJS(R"({"list":[]})", passphrase());
  ASSERT_TRUE(text);
  EXPECT_EQ(portal::decodeEnvelope("\"" + *text + "\"\n"), R"({"list":[]})");
  // Only a JSON string is accepted, though a newline after it does no harm. An object holding the
  // text, the bare text without quotes, null and an empty body are all refused.
  for (std::string reply : {"{\"data\":\"" + *text + "\"}", *text, std::string("null"), std::string("")}) {
    auto r = portal::decodeEnvelope(reply);
    ASSERT_FALSE(r) << reply;
    EXPECT_TRUE(r.error().Is(portal::ErrDecode));
  }
  portal::UseSettings(old);
}

TEST(Envelope, TheStandinsEnvelopesOpenAndItsBrokenOnesDoNot) {
  testing_support::PortalStandin standin;
  auto client = standin.Client();
  std::string path = "/api/member/M10482/test/footage";
  standin.Server().Route("GET", path, "testWorkspace", [](standin::Server& s, const standin::Request&, standin::Reply& r) {
    s.Envelope(r, base::ojson{{"list", base::ojson::array({{{"footageId", 7}}})}, {"pageInfo", {{"totalRecords", 1}}}});
  });
  std::string url = standin.Server().Origin() + path;
  auto got = client->get(base::Context(), url, "application/json", 1 << 20);
  ASSERT_TRUE(got);
  EXPECT_EQ(portal::decodeEnvelope(got->body), R"({"list":[{"footageId":7}],"pageInfo":{"totalRecords":1}})");

  // The fault is attached by the name the route was given above, so the same URL now answers with
  // a damaged envelope. The request itself still succeeds; only decoding reports the problem.
  standin.Server().SetFault("testWorkspace", standin::Fault::BrokenEnvelope());
  auto broken = client->get(base::Context(), url, "application/json", 1 << 20);
  ASSERT_TRUE(broken);
  auto r = portal::decodeEnvelope(broken->body);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(portal::ErrDecode));

  // A request body the stand-in opens with its own key derivation.
  auto sent = portal::encodeCryptoJS(R"({"title":"x"})", standin.Server().Passphrase());
  standin::Request req;
  // A request carries its envelope in the "data" member of an object, whereas a reply is the bare
  // JSON string. The request is built by hand here, without going over the network.
  req.body = base::Compact(base::json{{"data", *sent}});
  auto opened = standin.Server().Open(req);
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)["title"], "x");
}

}  // namespace
