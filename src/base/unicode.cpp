/*
 * Turns UTF-8 bytes into code points and back, and builds counting, trimming, splitting, case
 * mapping and comparison on that. Each walk over bytes goes through DecodeAt, which judges one
 * position and says how far to move on, so all of them agree on how broken input is stepped over.
 * Character properties and case mappings come from ICU.
 */
#include "base/unicode.hpp"

#include <unicode/uchar.h>

namespace base {

// pos must lie below s.size(), since the first byte is read unchecked. length grows past 1 only
// once the whole sequence has passed, so on failure the caller steps one byte and tries again
// there: E2 82 41 gives two replacements, then 'A'.
char32_t DecodeAt(std::string_view s, size_t pos, size_t& length) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  length = 1;
  if (b0 < 0x80) return b0;
  size_t need;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only begin overlong two-byte forms, so the range starts at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kReplacement;
  }
  // The last continuation byte sits at pos + need, so that index has to exist before the loop
  // reads it.
  if (pos + need >= s.size()) return kReplacement;
  for (size_t i = 1; i <= need; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min catches overlong forms: E0 80 AF decodes to 0x2F, below 0x800, and is refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  length = need + 1;
  return cp;
}

std::u32string Decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n;
    out.push_back(DecodeAt(s, i, n));
    i += n;
  }
  return out;
}

std::string Encode(char32_t c) {
  std::string out;
  // Values UTF-8 can't carry become U+FFFD here, so the branches below get a valid code point. For
  // U+20AC the three-byte branch gives E2 82 AC.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

std::string Encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) out += Encode(c);
  return out;
}

std::string ValidUTF8(std::string_view s) { return Encode(Decode(s)); }

bool IsValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n;
    char32_t c = DecodeAt(s, i, n);
    // A real U+FFFD in the text decodes with length 3; length 1 is what marks a broken byte.
    if (c == kReplacement && n == 1) return false;
    i += n;
  }
  return true;
}

size_t CodePointCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) {
    size_t n;
    DecodeAt(s, i, n);
    i += n;
  }
  return count;
}

// The cut falls between code points, and the kept bytes are copied as they stand, broken ones
// included.
std::string Truncate(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; ++count) {
    size_t len;
    DecodeAt(s, i, len);
    i += len;
  }
  return std::string(s.substr(0, i));
}

bool IsSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool IsLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }
bool IsDigit(char32_t c) { return u_isdigit(static_cast<UChar32>(c)); }
bool IsNumber(char32_t c) { return InCategory(c, "N"); }
bool IsPunct(char32_t c) { return InCategory(c, "P"); }
bool IsUpper(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }
bool IsLower(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)); }

int GeneralCategory(char32_t c) { return u_charType(static_cast<UChar32>(c)); }

bool InCategory(char32_t c, std::string_view name) {
  static const struct {
    const char* name;
    int cat;
  } table[] = {
      {"Lu", U_UPPERCASE_LETTER}, {"Ll", U_LOWERCASE_LETTER}, {"Lt", U_TITLECASE_LETTER},
      {"Lm", U_MODIFIER_LETTER},  {"Lo", U_OTHER_LETTER},     {"Mn", U_NON_SPACING_MARK},
      {"Me", U_ENCLOSING_MARK},   {"Mc", U_COMBINING_SPACING_MARK}, {"Nd", U_DECIMAL_DIGIT_NUMBER},
      {"Nl", U_LETTER_NUMBER},    {"No", U_OTHER_NUMBER},     {"Zs", U_SPACE_SEPARATOR},
      {"Zl", U_LINE_SEPARATOR},   {"Zp", U_PARAGRAPH_SEPARATOR}, {"Cc", U_CONTROL_CHAR},
      {"Cf", U_FORMAT_CHAR},      {"Co", U_PRIVATE_USE_CHAR}, {"Cs", U_SURROGATE},
      {"Pd", U_DASH_PUNCTUATION}, {"Ps", U_START_PUNCTUATION}, {"Pe", U_END_PUNCTUATION},
      {"Pc", U_CONNECTOR_PUNCTUATION}, {"Po", U_OTHER_PUNCTUATION}, {"Sm", U_MATH_SYMBOL},
      {"Sc", U_CURRENCY_SYMBOL},  {"Sk", U_MODIFIER_SYMBOL},  {"So", U_OTHER_SYMBOL},
      {"Pi", U_INITIAL_PUNCTUATION}, {"Pf", U_FINAL_PUNCTUATION}, {"Cn", U_UNASSIGNED},
  };
  int cat = GeneralCategory(c);
  for (const auto& entry : table) {
    std::string_view n = entry.name;
    // A two-letter name settles the answer at its own row, while one letter has to go on through
    // the rows sharing it. A name of another length, or an unknown one, ends in false.
    if (name.size() == 2 && n == name) return cat == entry.cat;
    if (name.size() == 1 && n[0] == name[0] && cat == entry.cat) return true;
  }
  return false;
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  std::string current;
  for (size_t i = 0; i < s.size();) {
    size_t n;
    char32_t c = DecodeAt(s, i, n);
    if (IsSpace(c)) {
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it's cleared before the next piece.
      current.clear();
    } else {
      current.append(s.substr(i, n));
    }
    i += n;
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::string TrimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t n;
    if (!IsSpace(DecodeAt(s, start, n))) break;
    start += n;
  }
  size_t end = start;
  // Scans forward because DecodeAt can't step backwards; end moves past each non-space, so inner
  // spaces stay and trailing ones fall away.
  for (size_t i = start; i < s.size();) {
    size_t n;
    char32_t c = DecodeAt(s, i, n);
    i += n;
    if (!IsSpace(c)) end = i;
  }
  return std::string(s.substr(start, end - start));
}

char32_t ToUpper(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }
char32_t ToLower(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }
char32_t SimpleFold(char32_t c) { return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)); }

namespace {

template <class F>
std::string mapEach(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n;
    char32_t c = DecodeAt(s, i, n);
    // A broken byte skips f and grows to the three bytes of U+FFFD, so the result is valid UTF-8
    // even if s was not.
    if (c == kReplacement && n == 1) {
      out += Encode(kReplacement);
    } else {
      out += Encode(f(c));
    }
    i += n;
  }
  return out;
}

}  // namespace

std::string ToUpper(std::string_view s) { return mapEach(s, [](char32_t c) { return ToUpper(c); }); }
std::string ToLower(std::string_view s) { return mapEach(s, [](char32_t c) { return ToLower(c); }); }
std::string Fold(std::string_view s) { return mapEach(s, SimpleFold); }

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t n, m;
    char32_t ca = DecodeAt(a, i, n);
    char32_t cb = DecodeAt(b, j, m);
    if (ca != cb && SimpleFold(ca) != SimpleFold(cb)) return false;
    // Each side moves by its own length, since letters that fold together can differ in size: K is
    // one byte and the Kelvin sign U+212A three.
    i += n;
    j += m;
  }
  return i == a.size() && j == b.size();
}

}  // namespace base
