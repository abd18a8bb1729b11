/*
 * Keeps a sign-in between runs: SaveCredentials seals the token and the cookie list separately and
 * writes them with the member id and save time as one JSON document, and LoadCredentials undoes
 * those steps in reverse. Both apply Credentials::Valid, so the same test guards writing and
 * reading. ExpiresAt looks inside the token itself for its expiry, and NeedsRefresh builds on
 * that. The path is passed in by the caller, and an empty one stands for no configuration folder.
 */
#include "portal/credentials.hpp"

#include <re2/re2.h>

#include <cmath>
#include <system_error>

#include "atomicfile/atomicfile.hpp"
#include "base/base64.hpp"
#include "base/file.hpp"
#include "platform/folders.hpp"
#include "platform/secrets.hpp"
#include "portal/patterns.hpp"

namespace portal {

namespace fs = std::filesystem;
using base::json;
using base::ojson;

// The whole id has to match the pattern; a matching piece inside a longer text is not enough.
bool ValidMemberID(std::string_view id) { return RE2::FullMatch(id, memberIDPattern()); }

// ---------------------------------------------------------------------------
// Cookies

namespace {

// Name and value are written even when empty, while the other members appear only when set.
// readCookie leaves absent members at their defaults, so the short form reads back to an equal
// cookie.
ojson cookieJSON(const StoredCookie& cookie) {
  ojson out = ojson::object();
  out["name"] = cookie.Name;
  out["value"] = cookie.Value;
  if (!cookie.Domain.empty()) out["domain"] = cookie.Domain;
  if (!cookie.Path.empty()) out["path"] = cookie.Path;
  if (!cookie.Expires.IsZero()) out["expires"] = base::FormatRFC3339(cookie.Expires);
  if (cookie.Secure) out["secure"] = true;
  if (cookie.HTTPOnly) out["httpOnly"] = true;
  return out;
}

// readCookie decodes one saved cookie; a member of the wrong kind fails.
base::Result<StoredCookie> readCookie(const json& value) {
  if (!value.is_object()) return base::Failf("cookie is not an object");
  StoredCookie cookie;
  // An absent or null member counts as success and leaves the field at its default; only a present
  // member of another kind returns false.
  auto text = [&](std::string_view key, std::string& out) -> bool {
    const json* v = base::Find(value, key);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
  };
  auto flag = [&](std::string_view key, bool& out) -> bool {
    const json* v = base::Find(value, key);
    if (!v || v->is_null()) return true;
    if (!v->is_boolean()) return false;
    out = v->get<bool>();
    return true;
  };
  // The expiry is read as text first and parsed afterwards. With no text, Expires stays zero,
  // which marks a session cookie, whereas a text that does not parse fails the cookie.
  std::string expires;
  if (!text("name", cookie.Name) || !text("value", cookie.Value) || !text("domain", cookie.Domain) ||
      !text("path", cookie.Path) || !text("expires", expires) || !flag("secure", cookie.Secure) ||
      !flag("httpOnly", cookie.HTTPOnly)) {
    return base::Failf("cookie member of the wrong kind");
  }
  if (!expires.empty()) {
    auto t = base::ParseRFC3339(expires);
    if (!t) return base::Fail(t.error());
    cookie.Expires = *t;
  }
  return cookie;
}

}  // namespace

// ---------------------------------------------------------------------------
// Credentials

bool Credentials::Valid() const { return !Token.empty() && ValidMemberID(MemberID); }

// Splits the token at its two dots, decodes the middle part as URL-alphabet Base64 and reads the
// number "exp" from the JSON object inside. A failure at any step gives the zero time instead of
// an error, which NeedsRefresh takes as a reason to refresh.
base::Time Credentials::ExpiresAt() const {
  auto first = Token.find('.');
  if (first == std::string::npos) return {};
  auto second = Token.find('.', first + 1);
  // Exactly two dots are required, so a third one is rejected just as a missing second one is.
  if (second == std::string::npos || Token.find('.', second + 1) != std::string::npos) return {};
  // For "aa.bbb.cc" the dots are at 2 and 6, so this takes 3 characters from position 3, "bbb".
  // Trailing '=' signs are then cut, so padded and unpadded tokens decode alike.
  std::string_view middle = std::string_view(Token).substr(first + 1, second - first - 1);
  while (middle.ends_with('=')) middle.remove_suffix(1);
  auto decoded = base::Base64Decode(middle, base::Base64Alphabet::URL, false);
  if (!decoded) return {};
  auto claims = base::Parse(*decoded);
  if (!claims || !claims->is_object()) return {};
  const json* exp = base::Find(*claims, "exp");
  if (!exp || !exp->is_number()) return {};
  double seconds = exp->get<double>();
  // The comparison is written negated so that NaN fails it along with zero and negative numbers.
  // The upper bound has to be tested before the cast below, since converting a double too large
  // for int64_t is undefined.
  if (!(seconds > 0) || !std::isfinite(seconds) || seconds > 253402300799.0) return {};
  // A fractional expiry is split into whole seconds and nanoseconds: 1700000000.5 becomes
  // 1700000000 and 500000000.
  double whole = std::floor(seconds);
  return base::Time::FromUnix(static_cast<int64_t>(whole), static_cast<int32_t>((seconds - whole) * 1e9));
}

// The comparison is strict: an expiry exactly 48 hours after now does not yet ask for a refresh,
// one second less does.
bool Credentials::NeedsRefresh(const base::Time& now) const {
  base::Time expires = ExpiresAt();
  return expires.IsZero() || expires.Before(now.Add(std::chrono::hours(48)));
}

// ---------------------------------------------------------------------------
// session.json

fs::path CredentialsPath() {
  // The empty path is a signal to the functions below: SaveCredentials refuses it with its own
  // message, and DeleteCredentials treats it as nothing to do.
  auto dir = platform::UserConfigDir();
  if (!dir || dir->empty()) return {};
  return *dir / "fernquill" / "session.json";
}

namespace {

// One message covers all content failures in LoadCredentials, so the cause is dropped on purpose
// there; errors from reading the file keep their own.
base::Error unreadable() { return base::Error(std::string(kUnreadableSession)); }

// protect seals a value for the user and writes it as standard Base64.
base::Result<std::string> protect(std::string_view plain) {
  auto sealed = platform::Protect(plain);
  if (!sealed) return base::Fail(sealed.error());
  return base::Base64Encode(*sealed);
}

// Reverses protect: Base64 first, then opening the sealed bytes. Either failure gives nullopt
// without a cause, because the caller reports both the same way.
std::optional<std::string> unprotect(std::string_view text) {
  auto sealed = base::Base64Decode(text);
  if (!sealed) return std::nullopt;
  auto plain = platform::Unprotect(*sealed);
  if (!plain) return std::nullopt;
  return *plain;
}

}  // namespace

base::Result<Credentials> LoadCredentials(const fs::path& path) {
  auto data = base::ReadFile(path);
  if (!data) return base::Fail(data.error());
  auto doc = base::Parse(*data);
  if (!doc || !doc->is_object()) return base::Fail(unreadable());
  auto text = [&](std::string_view key, std::string& out) -> bool {
    const json* v = base::Find(*doc, key);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
  };
  Credentials creds;
  // Token and cookies are still sealed at this point, so they go into locals and reach creds only
  // once opened.
  std::string token, cookies, savedAt;
  if (!text("token", token) || !text("memberId", creds.MemberID) || !text("cookies", cookies) ||
      !text("savedAt", savedAt)) {
    return base::Fail(unreadable());
  }
  // A missing save time is accepted and stays zero, but one that is present and malformed rejects
  // the whole session.
  if (!savedAt.empty()) {
    auto t = base::ParseRFC3339(savedAt);
    if (!t) return base::Fail(unreadable());
    creds.SavedAt = *t;
  }
  auto openedToken = unprotect(token);
  if (!openedToken) return base::Fail(unreadable());
  creds.Token = *openedToken;
  // Without a cookies member the session loads with no cookies; a sealed null does the same. One
  // bad cookie fails the load, so a partial list is not returned.
  if (!cookies.empty()) {
    auto openedCookies = unprotect(cookies);
    if (!openedCookies) return base::Fail(unreadable());
    auto list = base::Parse(*openedCookies);
    if (!list || !(list->is_array() || list->is_null())) return base::Fail(unreadable());
    if (list->is_array()) {
      for (const json& c : *list) {
        auto cookie = readCookie(c);
        if (!cookie) return base::Fail(unreadable());
        creds.Cookies.push_back(std::move(*cookie));
      }
    }
  }
  // The member readers let absent and null members through, so this final check is what rejects a
  // token that opened to an empty text or an id that does not fit the pattern.
  if (!creds.Valid()) return base::Fail(unreadable());
  return creds;
}

base::Status SaveCredentials(const fs::path& path, const Credentials& creds) {
  if (path.empty()) return base::Fail(base::Error(std::string(kNoConfigDir)));
  if (!creds.Valid()) return base::Fail(base::Error(std::string(kIncompleteCredentials)));
  // With no cookies this stays an empty array and is still sealed and written, as "[]".
  ojson cookies = ojson::array();
  for (const auto& c : creds.Cookies) cookies.push_back(cookieJSON(c));
  // Both values are sealed before the document is built and written, so a failure to protect
  // either one returns with the existing file untouched.
  auto token = protect(creds.Token);
  if (!token) return base::Fail(base::Error::Wrap("could not protect the saved session", token.error()));
  auto sealedCookies = protect(base::Compact(cookies));
  if (!sealedCookies) return base::Fail(base::Error::Wrap("could not protect the saved session", sealedCookies.error()));
  ojson doc = ojson::object();
  doc["token"] = *token;
  doc["memberId"] = creds.MemberID;
  doc["cookies"] = *sealedCookies;
  doc["savedAt"] = base::FormatRFC3339(creds.SavedAt);
  return atomicfile::WriteJSON(path, doc);
}

base::Status DeleteCredentials(const fs::path& path) {
  if (path.empty()) return {};
  std::error_code ec;
  fs::remove(path, ec);
  // The error_code overload reports failure through ec instead of throwing. A file that is already
  // gone is the wanted end state, so that code is let through.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return base::Fail(base::ErrnoError(fmt::format("remove {}", path.string()), ec.value()));
  }
  return {};
}

}  // namespace portal
