#include "portal/patterns.hpp"

namespace portal {

namespace {

constexpr std::string_view punctuationSet = "`~!@#$%^&*()_|+=?;:'\",.<>{}[]\\/";

}  // namespace

const RE2& specialCharacters() {
  static const RE2 re(R"([-_?!$%#\[\]])");
  return re;
}

const RE2& memberIDPattern() {
  static const RE2 re(R"(^[A-Za-z0-9_-]{1,128}$)");
  return re;
}

const RE2& htmlTags() {
  static const RE2 re(R"(<[^>]*>)");
  return re;
}

const RE2& forbiddenCharacters() {
  static const RE2 re(R"([@><\/&])");
  return re;
}

bool isPunctuation(char32_t c) { return c < 0x80 && punctuationSet.find(static_cast<char>(c)) != std::string_view::npos; }

std::string punctuationToSpaces(std::string_view text) {
  // Every character of the set is ASCII, so no byte of a longer UTF-8
  // sequence can be mistaken for one.
  std::string out(text);
  for (char& c : out) {
    if (isPunctuation(static_cast<unsigned char>(c))) c = ' ';
  }
  return out;
}

}  // namespace portal
