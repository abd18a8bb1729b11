/*
 * Builds the quoted text in one pass over the bytes: each step decodes one code point, appends its
 * escape or its unchanged bytes, and moves on by the decoded length.
 */
#include "base/quote.hpp"

#include <fmt/format.h>

#include "base/unicode.hpp"

namespace base {

namespace {

bool printable(char32_t c) {
  if (c == U' ') return true;
  return InCategory(c, "L") || InCategory(c, "M") || InCategory(c, "N") || InCategory(c, "P") ||
         InCategory(c, "S");
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t length = 1;
    char32_t c = DecodeAt(s, i, length);
    // A U+FFFD written out in the text takes three bytes, so a length of 1 marks a broken byte.
    // That byte alone is escaped and decoding resumes right after it.
    if (c == kReplacement && length == 1) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      i += length;
      continue;
    }
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\a': out += "\\a"; break;
      case U'\b': out += "\\b"; break;
      case U'\f': out += "\\f"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\v': out += "\\v"; break;
      default:
        if (printable(c)) {
          out.append(s.substr(i, length));
        } else if (c < 0x80) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
        } else if (c < 0x10000) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out += fmt::format("\\U{:08x}", static_cast<unsigned>(c));
        }
    }
    i += length;
  }
  out += '"';
  return out;
}

}  // namespace base
