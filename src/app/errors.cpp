#include "app/errors.hpp"

#include <re2/re2.h>

#include <array>

#include "base/unicode.hpp"

namespace fernquill {

namespace {

// requestPrefix is what an HTTP client puts before a failure: the method,
// the quoted URL, a colon and a space.
const RE2& requestPrefix() {
  static const RE2 re(R"((?:Get|Post|Put|Patch|Delete|Head) "[^"]*": )");
  return re;
}

constexpr std::array<std::string_view, 11> networkFailures = {
    "no such host",        "dial tcp",           "connection refused",       "connection reset",
    "network is unreachable", "i/o timeout",     "tls handshake timeout",    "context deadline exceeded",
    "client.timeout exceeded", "server misbehaving", "unexpected eof",
};

constexpr std::string_view cantReach = "an't reach RuvirIve. Check your internet connection and try again.";

// asciiLower keeps byte positions: the phrases are all ASCII.
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string plainError(std::string_view text) {
  std::string head, message;
  re2::StringPiece input(text.data(), text.size()), match;
  bool matched = requestPrefix().Match(input, 0, text.size(), RE2::UNANCHORED, &match, 1);
  if (matched) {
    size_t start = size_t(match.data() - text.data());
    head = std::string(text.substr(0, start));
    message = std::string(text.substr(start + match.size()));
  } else {
    message = std::string(text);
  }

  std::string lower = asciiLower(message);
  size_t at = std::string::npos;
  for (auto phrase : networkFailures) {
    at = std::min(at, lower.find(phrase));
  }
  if (at == std::string::npos) {
    if (head.empty() && matched) message = upperFirst(message);
    return head + message;
  }
  if (!matched) {
    // The failing step's name: everything up to the last ": " before the phrase.
    size_t cut = std::string::npos;
    for (size_t i = message.find(": "); i != std::string::npos && i + 2 <= at; i = message.find(": ", i + 1)) {
      cut = i;
    }
    if (cut != std::string::npos) head = message.substr(0, cut + 2);
  }
  if (!head.empty()) return head + "c" + std::string(cantReach);
  return "C" + std::string(cantReach);
}

std::string plainErr(const base::Error& err) { return plainError(err.Text()); }

std::string upperFirst(std::string_view text) {
  if (text.empty()) return {};
  size_t len = 1;
  char32_t first = base::DecodeAt(text, 0, len);
  if (first == base::kReplacement && len == 1 && static_cast<unsigned char>(text[0]) >= 0x80) {
    return std::string(text);  // not a character: leave the bytes alone
  }
  return base::Encode(base::ToUpper(first)) + std::string(text.substr(len));
}

}  // namespace fernquill
