/*
 * Sends the portal's HTTP requests with an account's token and cookies and turns the replies into
 * bodies or errors. newAccountClient checks the settings and loads the stored cookies into a jar
 * before it creates a client. Both forms of open lead to send, which sets the headers and the time
 * limit and handles 401 and 403 in one place. On top of that, fetch accepts nothing but a complete
 * 200 reply, while write accepts a status below 400 and reads an error message from the others.
 * The remaining senders fill in a request and pass it to write.
 */
#include "portal/transport.hpp"

#include <algorithm>
#include <cctype>

#include "base/unicode.hpp"
#include "portal/errors.hpp"

namespace portal {

namespace {

constexpr std::string_view kUnreadable = "portal response could not be read";
constexpr std::string_view kHex = "0123456789ABCDEF";

// Writes the high half of the byte first: 0x2F becomes "%2F".
void escapeByte(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// The parameter is unsigned because isalnum is undefined for negative values. In the default C
// locale only ASCII letters and digits pass, so the bytes of other UTF-8 characters are escaped
// one by one.
bool unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; }

// Form encoding: a space becomes "+", so a real plus sign has to be escaped. "a b+c" gives
// "a+b%2Bc".
std::string queryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (unreserved(c)) out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else escapeByte(out, c);
  }
  return out;
}

// hostName is a host as written without its port.
std::string hostName(std::string_view host) {
  // An IPv6 address has colons of its own, so the cut is made at the bracket: "[::1]:8443" gives
  // "[::1]". If the closing bracket is absent the whole text is returned.
  if (host.starts_with('[')) {
    size_t end = host.find(']');
    return std::string(host.substr(0, end == std::string_view::npos ? host.size() : end + 1));
  }
  return std::string(host.substr(0, host.find(':')));
}

// A rough test by characters, not a validation: a leading bracket, or nothing but digits and dots.
bool isIP(std::string_view host) {
  if (host.starts_with('[')) return true;
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

// cookieLine separates its fields with tabs, so a tab inside a text would shift the fields and a
// line break would end the line early. Empty text passes.
bool cookieText(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

// ---- the client ----

accountClient::accountClient(Settings settings, Credentials creds, std::shared_ptr<base::HTTPCookieJar> jar,
                             std::chrono::milliseconds limit)
    : settings_(std::move(settings)),
      token_(creds.Token),
      memberID_(creds.MemberID),
      creds_(std::move(creds)),
      jar_(std::move(jar)),
      limit_(limit) {}

// The ID is escaped as one segment, so "a/b" stays a single path step, "a%2Fb". The result has no
// trailing slash.
std::string accountClient::base() const { return apiBase() + "member/" + pathSegment(memberID_); }

// The new client shares the cookie jar with this one, so a cookie added through either is seen by
// both. The limit of this client does not change.
std::shared_ptr<const accountClient> accountClient::WithLimit(std::chrono::milliseconds limit) const {
  return std::make_shared<const accountClient>(settings_, creds_, jar_, limit);
}

base::Result<base::HTTPReply> accountClient::open(const base::Context& ctx, const portalRequest& req,
                                                  size_t bodyLimit) const {
  return send(ctx, req, bodyLimit, nullptr);
}

// The sink gets the chunks of every status except 401 and 403, error pages included, and is not
// told the status. The caller has to look at the reply's status before relying on what the sink
// collected.
base::Result<base::HTTPReply> accountClient::open(const base::Context& ctx, const portalRequest& req,
                                                  std::function<bool(std::string_view chunk)> sink) const {
  return send(ctx, req, 0, std::move(sink));
}

base::Result<base::HTTPReply> accountClient::send(const base::Context& ctx, const portalRequest& req, size_t bodyLimit,
                                                  std::function<bool(std::string_view)> sink) const {
  if (req.method.empty() || req.URL.empty()) return base::Failf("could not prepare request");

  base::HTTPRequest h;
  h.method = req.method;
  h.url = req.URL;
  h.body = req.body;
  h.timeout = limit_;
  h.extraCAFile = settings_.caFile;
  h.cookies = jar_;
  h.headers = {
      {"token", token_},
      {"Content-Type", req.contentType.empty() ? std::string(kDefaultContentType) : req.contentType},
      {"Accept", req.accept.empty() ? std::string(kDefaultAccept) : req.accept},
  };
  if (req.xmlHTTPRequest) h.headers.push_back({"X-Requested-With", "XMLHttpRequest"});
  h.headers.push_back({"Referer", settings_.origin + req.refererPath});
  h.bodyLimit = bodyLimit;
  // Reading a kept body is the calling rule's step: a context that ends once
  // the reply's head is in is a read error there, not a failed request.
  h.keepReplyOnEnd = !sink;
  bool refused = false;
  // The handler refers to locals of this function, so it is valid only while HTTPDo runs.
  if (sink) {
    // A refusal's body is not read.
    h.onBody = [&sink, &refused](int status, std::string_view chunk) {
      if (status == 401 || status == 403) {
        refused = true;
        return false;
      }
      return sink(chunk);
    };
  }

  auto reply = base::HTTPDo(ctx, h);
  if (!reply) {
    // The context is checked first so that a cancelled or expired call is reported as such and not
    // as a connection problem.
    if (auto err = ctx.Err()) return base::Fail(*err);
    // Failures on the way get the caller's own wording when there is one. Other errors mean that
    // the request could not be set up.
    if (reply.error().Is(base::kHTTPFailed) || reply.error().Is(base::kHTTPTimeout)) {
      return base::Fail(base::Error(req.failureText.empty() ? std::string(kReadFailure) : req.failureText));
    }
    return base::Failf("could not prepare request");
  }
  // The status decides before any caller sees the reply. Requests marked as denied get an error
  // built from the status; for the others a refusal means that the user has to sign in.
  if (reply->status == 401 || reply->status == 403) {
    if (req.denied) return base::Fail(deniedError(reply->status));
    return base::Fail(fixedError(ErrSignIn));
  }
  return reply;
}

// Sets the method and failure text itself, overwriting what the caller put there.
base::Result<fetched> accountClient::fetch(const base::Context& ctx, size_t cap, portalRequest req) const {
  req.method = "GET";
  req.failureText = kReadFailure;
  auto reply = open(ctx, req, cap);
  if (!reply) return base::Fail(reply.error());
  // Tested before the general status check because this reply can say, in Retry-After, how long to
  // wait.
  if (reply->status == 429) return base::Fail(rateLimited(reply->Header("Retry-After")));
  if (reply->status != 200) return base::Failf("portal returned HTTP {}", reply->status);
  // A body cut off at the cap is rejected, never returned in part.
  if (reply->truncated) return base::Fail(base::Error(std::string(kUnreadable)));
  if (reply->bodyFailed) {
    // Keep the cause so that a cancelled read is still recognised as one.
    base::Error cause = reply->bodyError.value_or(base::Error("the connection failed"));
    return base::Fail(base::Error::Wrap(kUnreadable, std::move(cause)).WithText(std::string(kUnreadable)));
  }
  return fetched{std::move(reply->body), reply->Header("Content-Type")};
}

base::Result<fetched> accountClient::get(const base::Context& ctx, const std::string& url, std::string_view accept,
                                         size_t cap) const {
  portalRequest req;
  req.method = "GET";
  req.URL = url;
  req.accept = accept;
  req.refererPath = kFootageReferer;
  return fetch(ctx, cap, std::move(req));
}

base::Result<std::string> accountClient::write(const base::Context& ctx, portalRequest req) const {
  if (req.refererPath.empty()) req.refererPath = kWorkspaceReferer;
  auto reply = open(ctx, req, kWriteCap);
  if (!reply) return base::Fail(reply.error());
  // Redirect statuses that arrive here also count as success; the body is returned unparsed.
  if (reply->status < 400) return std::move(reply->body);
  std::string message;
  // A body that is no JSON object, such as an HTML error page, leaves the message empty. For
  // status 422 portalError then gets an empty message and "portal returned HTTP 422".
  if (auto value = base::Parse(reply->body); value && value->is_object()) base::Read(*value, "message", message);
  return base::Fail(portalError(message, fmt::format("portal returned HTTP {}", reply->status)));
}

base::Result<std::string> accountClient::sendWith(const base::Context& ctx, std::string method, std::string url,
                                                  std::string contentType, std::string body) const {
  portalRequest req;
  req.method = std::move(method);
  req.URL = std::move(url);
  req.body = std::move(body);
  req.contentType = std::move(contentType);
  req.xmlHTTPRequest = true;
  // The wording leaves the outcome open because a connection can fail after the portal has already
  // received the request.
  req.failureText = "request failed; check your connection (the release may not have been saved)";
  return write(ctx, std::move(req));
}

base::Result<std::string> accountClient::sendGated(const base::Context& ctx, std::string method, std::string url,
                                                   std::string body) const {
  portalRequest req;
  req.method = std::move(method);
  req.URL = std::move(url);
  req.body = std::move(body);
  // Makes send report 401 and 403 through deniedError instead of as a lost sign-in.
  req.denied = true;
  req.failureText = kChangeFailure;
  return write(ctx, std::move(req));
}

base::Result<base::json> accountClient::postJSON(const base::Context& ctx, std::string url,
                                                 const base::json& value) const {
  portalRequest req;
  req.method = "POST";
  req.URL = std::move(url);
  req.body = base::Compact(value);
  req.failureText = kChangeFailure;
  auto body = write(ctx, std::move(req));
  if (!body) return base::Fail(body.error());
  auto reply = base::Parse(base::TrimSpace(*body));
  // This can happen after the portal has accepted the request, so the error does not prove that
  // nothing was changed.
  if (!reply) return base::Failf("portal returned an unrecognized upload response");
  return std::move(*reply);
}

base::Result<std::shared_ptr<const accountClient>> newAccountClient(const Credentials& creds,
                                                                    std::chrono::milliseconds limit) {
  Settings settings = CurrentSettings();
  if (auto ok = CheckSettings(settings); !ok) return base::Fail(ok.error());
  auto jar = std::make_shared<base::HTTPCookieJar>();
  // Taken once, so that all cookies are judged against the same moment.
  base::Time now = base::Time::Now();
  // A cookie that does not fit the host, has expired or cannot be added is left out without
  // failing the call. The client still keeps the full credentials.
  for (const auto& c : creds.Cookies) {
    std::string line = cookieLine(c, settings.Host(), now);
    if (!line.empty()) (void)jar->Add(line);
  }
  return std::make_shared<const accountClient>(std::move(settings), creds, std::move(jar), limit);
}

// ---- helpers ----

std::string cookieLine(const StoredCookie& c, std::string_view host, base::Time now) {
  // Returns one line in the Netscape cookie file format, or an empty text for a cookie that must
  // not be used.
  if (c.Name.empty() || !cookieText(c.Name) || !cookieText(c.Value) || !cookieText(c.Domain) || !cookieText(c.Path)) {
    return "";
  }
  // A zero expiry marks a session cookie and passes. A cookie that expires exactly now is already
  // dropped.
  if (!c.Expires.IsZero() && !c.Expires.After(now)) return "";
  std::string name = base::ToLower(hostName(host));
  std::string domain = base::ToLower(c.Domain);
  if (domain.starts_with('.')) domain.erase(0, 1);
  bool subdomains = false;
  // Without a domain the cookie belongs to this host alone, and the subdomain flag stays FALSE.
  if (domain.empty()) {
    domain = name;
  } else if (isIP(name)) {
    // Addresses have no parent domains, so only an exact match counts.
    if (domain != name) return "";
  } else {
    if (domain != name && !name.ends_with("." + domain)) return "";
    subdomains = true;
  }
  std::string path = c.Path.starts_with('/') ? c.Path : "/";
  // In this format 0 stands for a session cookie.
  int64_t expires = c.Expires.IsZero() ? 0 : c.Expires.seconds;
  // The order of the fields is fixed by the format. A cookie sid=1 without domain, path or expiry
  // for the host portal.example gives, between tabs, portal.example, FALSE, /, FALSE, 0, sid, 1.
  return fmt::format("{}{}{}\t{}\t{}\t{}\t{}\t{}\t{}", c.HTTPOnly ? "#HttpOnly_" : "", subdomains ? "." : "", domain,
                     subdomains ? "TRUE" : "FALSE", path, c.Secure ? "TRUE" : "FALSE", expires, c.Name, c.Value);
}

std::string pathSegment(std::string_view id) {
  std::string out;
  // Left plain, these two would be resolved as steps within the path and change which address is
  // requested. Dots within longer IDs are harmless and stay.
  if (id == "." || id == "..") {
    for (unsigned char c : id) escapeByte(out, c);
    return out;
  }
  for (unsigned char c : id) {
    // These signs may stand literally in a path segment. Unlike in queryEscape, a plus is kept and
    // a space becomes "%20": "a b+c" gives "a%20b+c".
    bool keep = unreserved(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@';
    if (keep) out += static_cast<char>(c);
    else escapeByte(out, c);
  }
  return out;
}

std::string formQuery(std::vector<std::pair<std::string, std::string>> values) {
  // The sort is stable, so values under the same key keep their given order: b=2, a=1, b=1 gives
  // "a=1&b=2&b=1". Keys are compared before escaping.
  std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : values) {
    // Each pair writes at least "=", so this test holds from the second pair on even if the first
    // key and value are empty.
    if (!out.empty()) out += '&';
    out += queryEscape(key);
    out += '=';
    out += queryEscape(value);
  }
  return out;
}

}  // namespace portal
