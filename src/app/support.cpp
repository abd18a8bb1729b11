// The support form's logic: the address test, the request and its reply.
#include "app/support.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/unicode.hpp"

#ifndef FERNQUILL_VERSION
#define FERNQUILL_VERSION ""
#endif

namespace fernquill {

namespace {

// ---- Address syntax (RFC 5322 addr-spec, with RFC 6532 UTF-8) ----

// isAtext is RFC 5322's atext; code points beyond ASCII count as atext
// (RFC 6532) unless they are white space or control or format characters.
bool isAtext(char32_t c) {
  if (c < 0x80) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::u32string_view(U"!#$%&'*+-/=?^_`{|}~").find(c) != std::u32string_view::npos;
  }
  return !base::IsSpace(c) && !base::InCategory(c, "C");
}

// dotAtom is one or more runs of atext joined by single dots.
bool dotAtom(std::u32string_view s) {
  if (s.empty() || s.front() == U'.' || s.back() == U'.') return false;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == U'.') {
      if (s[i + 1] == U'.') return false;
    } else if (!isAtext(s[i])) {
      return false;
    }
  }
  return true;
}

// domainLiteral is "[" dtext* "]" without folding white space; dtext is the
// printable ASCII but "[", "]" and "\".
bool domainLiteral(std::u32string_view s) {
  if (s.size() < 2 || s.front() != U'[' || s.back() != U']') return false;
  for (char32_t c : s.substr(1, s.size() - 2)) {
    if (c < 33 || c > 126 || c == U'[' || c == U']' || c == U'\\') return false;
  }
  return true;
}

}  // namespace

bool validEmail(std::string_view text) {
  // The parsed address must be the whole text, so everything a parser would
  // skip or rewrite (white space, comments, a display name with angle
  // brackets, the quotes of a quoted local part) makes the text invalid:
  // what remains is dot-atom "@" (dot-atom / domain-literal).
  if (!base::IsValidUTF8(text)) return false;
  std::u32string s = base::Decode(text);
  size_t at = s.find(U'@');
  if (at == std::u32string::npos) return false;
  std::u32string_view local = std::u32string_view(s).substr(0, at);
  std::u32string_view domain = std::u32string_view(s).substr(at + 1);
  if (!dotAtom(local)) return false;
  if (!dotAtom(domain) && !domainLiteral(domain)) return false;
  return domain.find(U'.') != std::u32string_view::npos;
}

bool supportReady(const supportUI& form) {
  std::string title = base::TrimSpace(form.title);
  std::string description = base::TrimSpace(form.description);
  return !title.empty() && !description.empty() && validEmail(base::TrimSpace(form.email)) &&
         base::CodePointCount(title) <= kSupportTitleMax &&
         base::CodePointCount(description) <= kSupportDescriptionMax;
}

std::string supportCount(std::string_view text, size_t limit) {
  return fmt::format("{} / {}", base::CodePointCount(base::TrimSpace(text)), limit);
}

std::string supportURL() {
  if (const char* url = std::getenv("FERNQUILL_SUPPORT_URL"); url != nullptr && *url != '\0') return url;
  std::string origin = "https://www.ruvirive.com";
  if (const char* o = std::getenv("FERNQUILL_PORTAL_ORIGIN"); o != nullptr && *o != '\0') origin = o;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin + std::string(kSupportPath);
}

std::string appVersion() {
  std::string_view version = FERNQUILL_VERSION;
  return version.empty() ? "dev" : std::string(version);
}

std::string platformName() {
#if defined(__x86_64__)
  constexpr std::string_view arch = "amd64";
#elif defined(__aarch64__)
  constexpr std::string_view arch = "arm64";
#elif defined(__i386__)
  constexpr std::string_view arch = "386";
#else
  constexpr std::string_view arch = "unknown";
#endif
  return fmt::format("linux/{}", arch);
}

std::string supportBody(std::string_view email, std::string_view title, std::string_view description) {
  // std::map-backed json keeps its members sorted by name.
  base::json body = {
      {"description", base::TrimSpace(description)},
      {"email", base::TrimSpace(email)},
      {"os", platformName()},
      {"title", base::TrimSpace(title)},
      {"version", appVersion()},
  };
  return base::Compact(body);
}

std::string supportSentMessage(std::string_view replyEmail) {
  if (replyEmail.empty()) return "Sent. We'll reply by email.";
  return fmt::format("Sent. We'll reply to {}.", replyEmail);
}

}  // namespace fernquill
