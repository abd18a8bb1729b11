// The stand-in's records and their JSON forms (faults, logged requests,
// logins), the request and reply of a handler, and the small helpers the
// endpoint files share.
#include <openssl/rand.h>

#include <cstdlib>
#include <string>

#include "base/unicode.hpp"
#include "tools/portal-standin/internal.hpp"

namespace standin {

namespace {

// Request::Header and LoggedRequest::Header both end here. Names compare without regard to case,
// the first match wins, and a missing header gives the same empty string as an empty one.
std::string headerOf(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (base::EqualFold(k, name)) return v;
  }
  return "";
}

}  // namespace

// ---- helpers shared by the endpoint files ----

std::string randomText(size_t n, std::string_view alphabet) {
  // The alphabet must hold between 1 and 256 characters, since one random byte picks one letter.
  // Bytes are drawn 64 at a time, and what is left of a batch once out has n characters is
  // dropped.
  std::string out;
  while (out.size() < n) {
    unsigned char b[64];
    // Session tokens and the passphrase are made here, so a failing random source ends the process
    // instead of yielding predictable text.
    if (RAND_bytes(b, sizeof b) != 1) std::abort();
    for (unsigned char c : b) {
      // Skip the values that would make some letters likelier.
      if (c >= 256 - 256 % alphabet.size()) continue;
      // With 90 letters, 256 % 90 is 76, so bytes from 180 up were skipped and two byte values are
      // left for each letter. With 16 letters nothing is skipped. The size check is needed because
      // a batch can hold more bytes than out still lacks.
      if (out.size() < n) out += alphabet[c % alphabet.size()];
    }
  }
  return out;
}

// A byte is two hex digits, so 24 bytes give 48 characters.
std::string randomHex(size_t bytes) { return randomText(bytes * 2, "0123456789abcdef"); }

// Decodes in a single pass, so decoded text is not decoded again: "%2541" becomes "%41". parseForm
// sets plusIsSpace; path parameters don't, so a "+" in a path stays a plus.
std::string unescape(std::string_view s, bool plusIsSpace) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    // Both digits are checked before stoi sees them, because it throws on text without digits.
    // "%4" at the end and "%zz" are copied unchanged. The casts matter because isxdigit is
    // undefined for negative char values.
    if (c == '%' && i + 2 < s.size() + 0 && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Looks at each input character once, so the ampersands it adds are not escaped again. Both kinds
// of quote are replaced, so the text can also stand inside a quoted attribute.
std::string htmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// ---- faults, logged requests, logins ----

Fault Fault::Status(int status, std::string body) {
  // A status other than 0 makes dispatch answer without running the endpoint's handler. The body
  // counts as set even when it is empty, and so replaces the reply's.
  Fault f;
  f.status = status;
  f.body = std::move(body);
  return f;
}

Fault Fault::RateLimit(std::string retryAfter) {
  Fault f = Status(429, R"({"message":"Too many requests"})");
  f.headers.emplace_back("Retry-After", std::move(retryAfter));
  return f;
}

Fault Fault::Redirect(int status, std::string location) {
  Fault f = Status(status, "moved");
  f.headers.emplace_back("Location", std::move(location));
  return f;
}

// Dispatch sleeps this long before it gets to the handler. When a fault also has a stall, the
// delay becomes the length of the stall instead.
Fault Fault::Slow(std::chrono::milliseconds delay) {
  Fault f;
  f.delay = delay;
  return f;
}

// Dispatch throws the reply's body away and streams this many filler bytes, made a piece at a
// time, so a huge size needs little memory. 0 leaves the reply alone.
Fault Fault::Oversized(size_t bytes) {
  Fault f;
  f.bodySize = bytes;
  return f;
}

// The connection drops once this many body bytes are out; a body no longer than that arrives
// whole. 0 means no cut.
Fault Fault::Cut(size_t afterBytes) {
  Fault f;
  f.cutAfter = afterBytes;
  return f;
}

// Acts on the request's body, not the reply's: with 10, a first chunk of 16 bytes hands 10 to the
// endpoint and then waits. 0 stalls at the first byte and a negative value means no stall, hence
// the signed type.
Fault Fault::Stall(int64_t afterBytes) {
  Fault f;
  f.stallAfter = afterBytes;
  return f;
}

// Dispatch applies this only to a reply that Server::Envelope marked as enveloped.
Fault Fault::BrokenEnvelope() {
  Fault f;
  f.brokenEnvelope = true;
  return f;
}

base::json Fault::ToJSON() const {
  base::json v = {{"status", status},
                  {"bodySize", bodySize},
                  {"cutAfter", cutAfter},
                  {"delayMs", delay.count()},
                  {"brokenEnvelope", brokenEnvelope},
                  {"stallAfter", stallAfter},
                  {"ignoreRange", ignoreRange},
                  {"partialToPlain", partialToPlain},
                  {"flipByte", flipByte},
                  {"bytesPerSecond", bytesPerSecond},
                  {"times", times}};
  // An array of pairs keeps the order of the headers and repeated names, which an object keyed by
  // name would lose.
  v["headers"] = base::json::array();
  for (const auto& [k, val] : headers) v["headers"].push_back({k, val});
  // An unset body is left out, so that FromJSON can tell it from an empty one.
  if (body) v["body"] = *body;
  return v;
}

Fault Fault::FromJSON(const base::json& v) {
  Fault f;
  base::Read(v, "status", f.status);
  int64_t n = 0;
  // Zero and negative numbers are ignored: cast to size_t, -1 would become an enormous size.
  if (base::Read(v, "bodySize", n) && n > 0) f.bodySize = static_cast<size_t>(n);
  if (base::Read(v, "cutAfter", n) && n > 0) f.cutAfter = static_cast<size_t>(n);
  if (base::Read(v, "delayMs", n) && n > 0) f.delay = std::chrono::milliseconds(n);
  base::Read(v, "brokenEnvelope", f.brokenEnvelope);
  // Taken as it comes, like flipByte below, because 0 is a real position and a negative value
  // turns the fault off.
  base::Read(v, "stallAfter", f.stallAfter);
  base::Read(v, "ignoreRange", f.ignoreRange);
  base::Read(v, "partialToPlain", f.partialToPlain);
  base::Read(v, "flipByte", f.flipByte);
  if (base::Read(v, "bytesPerSecond", n) && n > 0) f.bytesPerSecond = static_cast<size_t>(n);
  // Dispatch counts this down: 2 covers two matching requests, then the fault is removed. With 0
  // or less it stays until it is cleared or replaced.
  base::Read(v, "times", f.times);
  if (const base::json* h = base::Find(v, "headers"); h && h->is_array()) {
    for (const auto& pair : *h) {
      if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
        f.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    }
  }
  std::string body;
  if (base::Read(v, "body", body)) f.body = body;
  return f;
}

std::string LoggedRequest::Header(std::string_view name) const { return headerOf(headers, name); }

// The two times are microseconds since the server started. bodySize and bodyMD5 describe streamed
// uploads, whose bytes are not kept in body. JSON text can't carry arbitrary bytes, so body goes
// through ValidUTF8, and a binary one may not survive a round trip.
base::json LoggedRequest::ToJSON() const {
  base::json v = {{"endpoint", endpoint}, {"method", method}, {"target", target}, {"path", path},
                  {"query", query},       {"body", base::ValidUTF8(body)}, {"status", status},
                  {"bodySize", bodySize}, {"bodyMD5", bodyMD5},
                  {"receivedUs", receivedUs}, {"answeredUs", answeredUs}};
  v["headers"] = base::json::array();
  for (const auto& [k, val] : headers) v["headers"].push_back({k, val});
  v["cookies"] = cookies;
  return v;
}

LoggedRequest LoggedRequest::FromJSON(const base::json& v) {
  LoggedRequest r;
  base::Read(v, "endpoint", r.endpoint);
  base::Read(v, "method", r.method);
  base::Read(v, "target", r.target);
  base::Read(v, "path", r.path);
  base::Read(v, "query", r.query);
  base::Read(v, "body", r.body);
  base::Read(v, "status", r.status);
  base::Read(v, "bodySize", r.bodySize);
  base::Read(v, "bodyMD5", r.bodyMD5);
  base::Read(v, "receivedUs", r.receivedUs);
  base::Read(v, "answeredUs", r.answeredUs);
  if (const base::json* h = base::Find(v, "headers"); h && h->is_array()) {
    for (const auto& pair : *h) {
      if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
        r.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    }
  }
  if (const base::json* c = base::Find(v, "cookies"); c && c->is_object()) {
    for (const auto& [k, val] : c->items()) {
      // Values that are not strings are skipped, since get would throw on them.
      if (val.is_string()) r.cookies[k] = val.get<std::string>();
    }
  }
  return r;
}

base::json Login::ToJSON() const {
  // The list starts as an empty array, so a login without cookies still has the key.
  base::json v = {{"token", token}, {"memberId", memberID}, {"cookies", base::json::array()}};
  for (const auto& c : cookies) {
    v["cookies"].push_back(
        {{"name", c.name}, {"value", c.value}, {"path", c.path}, {"secure", c.secure}, {"httpOnly", c.httpOnly}});
  }
  return v;
}

Login Login::FromJSON(const base::json& v) {
  Login l;
  base::Read(v, "token", l.token);
  base::Read(v, "memberId", l.memberID);
  if (const base::json* cs = base::Find(v, "cookies"); cs && cs->is_array()) {
    for (const auto& c : *cs) {
      Cookie k;
      base::Read(c, "name", k.name);
      base::Read(c, "value", k.value);
      base::Read(c, "path", k.path);
      base::Read(c, "secure", k.secure);
      base::Read(c, "httpOnly", k.httpOnly);
      l.cookies.push_back(k);
    }
  }
  return l;
}

// The pointer leads into members: use it under the state lock and before the list changes.
// Server::Authorize hands out a copy for use outside the lock.
Member* State::FindMember(std::string_view id) {
  for (auto& m : members) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

// Unlike ids, usernames match without regard to case.
Member* State::FindUser(std::string_view username) {
  for (auto& m : members) {
    if (base::EqualFold(m.username, username)) return &m;
  }
  return nullptr;
}

// ---- requests and replies ----

std::string Request::Header(std::string_view name) const { return headerOf(headers, name); }

// A missing key and an empty value look the same to the caller. For a repeated key, find promises
// no particular one of its values.
std::string Request::Query(const std::string& key) const {
  auto it = query.find(key);
  return it == query.end() ? "" : it->second;
}

std::string Request::Cookie(const std::string& name) const {
  auto it = cookies.find(name);
  return it == cookies.end() ? "" : it->second;
}

// Clearing enveloped keeps the broken-envelope fault off this plain body if Server::Envelope
// filled the reply earlier. Headers already added stay.
void Reply::JSON(const base::ojson& value, int s) {
  status = s;
  contentType = "application/json";
  body = base::Compact(value);
  enveloped = false;
}

void Reply::HTML(std::string html, int s) {
  status = s;
  contentType = "text/html; charset=utf-8";
  body = std::move(html);
  enveloped = false;
}

// Location is added to the headers already there, so calling this twice leaves two of them.
void Reply::Redirect(std::string location, int s) {
  status = s;
  contentType = "text/plain";
  body.clear();
  headers.emplace_back("Location", std::move(location));
}

void Reply::Message(int s, std::string message) {
  JSON(base::ojson{{"success", false}, {"message", std::move(message)}}, s);
}

}  // namespace standin
