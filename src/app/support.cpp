// The support form's logic: the address test, the request and its reply.
#include "app/support.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "base/http.hpp"
#include "base/json.hpp"
#include "base/quote.hpp"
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

// checkSupportURL refuses an address the request can't be built on: one
// that doesn't parse, or isn't http or https, or has no host.
base::Status checkSupportURL(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return base::Failf("could not build the support request");
  if (CURLUcode code = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0); code != CURLUE_OK) {
    return base::Failf("invalid support address {}: {}", base::Quote(url), curl_url_strerror(code));
  }
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(u.get(), CURLUPART_HOST, &host, 0);
  std::string schemeText = scheme ? scheme : "", hostText = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (schemeText != "http" && schemeText != "https") {
    return base::Failf("invalid support address {}: the scheme must be http or https", base::Quote(url));
  }
  if (hostText.empty()) return base::Failf("invalid support address {}: no host", base::Quote(url));
  return {};
}

// readReply takes the reply's "Error" and "Email" members, matched without
// regard to case. A body that isn't a JSON object (or was cut at the limit),
// or members that aren't texts, leave both empty.
void readReply(std::string_view body, std::string& error, std::string& email) {
  auto reply = base::Parse(body);
  if (!reply || !reply->is_object()) return;
  const base::json* e = base::Find(*reply, "Error");
  const base::json* m = base::Find(*reply, "Email");
  for (const base::json* member : {e, m}) {
    if (member && !member->is_string() && !member->is_null()) return;
  }
  if (e && e->is_string()) error = e->get<std::string>();
  if (m && m->is_string()) email = m->get<std::string>();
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

base::Result<std::string> sendSupport(const base::Context& ctx, std::string_view email, std::string_view title,
                                      std::string_view description) {
  base::HTTPRequest request;
  request.method = "POST";
  request.url = supportURL();
  if (auto usable = checkSupportURL(request.url); !usable) return base::Fail(usable.error());
  request.headers = {{"Content-Type", "application/json"}};
  request.body = supportBody(email, title, description);
  request.timeout = kSupportRequestTimeout;
  request.bodyLimit = kSupportReplyLimit;

  auto reply = base::HTTPDo(ctx, request);
  if (!reply) return base::Failf("couldn't reach Fernquill: check your connection");

  std::string replyError, replyEmail;
  readReply(reply->body, replyError, replyEmail);
  if (reply->status == 200) return replyEmail;
  if (!replyError.empty()) return base::Fail(base::Error(replyError));
  return base::Failf("couldn't send (HTTP {})", reply->status);
}

std::string supportSentMessage(std::string_view replyEmail) {
  if (replyEmail.empty()) return "Sent. We'll reply by email.";
  return fmt::format("Sent. We'll reply to {}.", replyEmail);
}

}  // namespace fernquill
