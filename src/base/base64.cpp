/*
 * Converts between bytes and base64 digits by regrouping bits: three bytes are 24 bits, which are
 * four digits of 6 bits. Encoding indexes the alphabet string directly, while decoding uses a
 * reverse table built from the same string. Decoding first filters and checks the whole text and
 * only then turns digits into bytes, so bad input never yields partial output.
 */
#include "base/base64.hpp"

#include <array>
#include <cstdint>

namespace base {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURL = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string_view letters(Base64Alphabet alphabet) { return alphabet == Base64Alphabet::URL ? kURL : kStandard; }

// values maps a byte to its 6-bit value, or -1.
std::array<int8_t, 256> values(Base64Alphabet alphabet) {
  std::array<int8_t, 256> v;
  v.fill(-1);
  std::string_view l = letters(alphabet);
  for (size_t i = 0; i < l.size(); i++) v[static_cast<unsigned char>(l[i])] = static_cast<int8_t>(i);
  return v;
}

}  // namespace

std::string Base64Encode(std::string_view data, Base64Alphabet alphabet, bool padded) {
  std::string_view l = letters(alphabet);
  std::string out;
  // Four characters for each started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended into the other bytes' bits. "Man"
    // becomes 0x4D616E, whose 6-bit groups 19, 22, 5 and 46 are "TWFu".
    uint32_t n = static_cast<unsigned char>(data[i]) << 16 | static_cast<unsigned char>(data[i + 1]) << 8 |
                 static_cast<unsigned char>(data[i + 2]);
    out += l[n >> 18 & 63];
    out += l[n >> 12 & 63];
    out += l[n >> 6 & 63];
    out += l[n & 63];
  }
  size_t rest = data.size() - i;
  if (rest > 0) {
    // One byte left over needs two digits and two bytes need three, with zero bits filling the
    // last digit: "M" gives "TQ==".
    uint32_t n = static_cast<unsigned char>(data[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += l[n >> 18 & 63];
    out += l[n >> 12 & 63];
    if (rest == 2) out += l[n >> 6 & 63];
    if (padded) out.append(3 - rest, '=');
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text, Base64Alphabet alphabet, bool padded) {
  // Built on the first call and shared afterwards; the language makes this initialisation
  // thread-safe.
  static const std::array<int8_t, 256> standard = values(Base64Alphabet::Standard);
  static const std::array<int8_t, 256> url = values(Base64Alphabet::URL);
  const std::array<int8_t, 256>& v = alphabet == Base64Alphabet::URL ? url : standard;

  std::string digits;
  digits.reserve(text.size());
  size_t pad = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      if (!padded) return std::nullopt;
      pad++;
      continue;
    }
    // Once a "=" was seen, a further digit is an error.
    if (pad > 0 || v[static_cast<unsigned char>(c)] < 0) return std::nullopt;
    digits += c;
  }
  size_t rest = digits.size() % 4;
  // A single leftover digit holds 6 bits, too few for a byte.
  if (rest == 1) return std::nullopt;
  if (padded && (digits.size() + pad) % 4 != 0) return std::nullopt;
  // Whole groups take no padding: "TWFu====" passes the length test above with 8 characters but
  // fails here.
  if (padded && pad > 0 && rest == 0) return std::nullopt;

  std::string out;
  out.reserve(digits.size() / 4 * 3 + 2);
  // Old bits shifted out at the top are already written, so the overflow is harmless. At most 12
  // bits are pending, and those left at the end are dropped.
  uint32_t acc = 0;
  int bits = 0;
  for (char c : digits) {
    acc = acc << 6 | static_cast<uint32_t>(v[static_cast<unsigned char>(c)]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  return out;
}

}  // namespace base
