// The account client: how every request to the RuvirIve web API is made.
//
// Requests carry the account token, a Content-Type, an Accept value, a
// Referer on the portal's origin and the account's cookies. Reads follow
// the read rule (fetch), changes the write rule (write); both map the
// portal's statuses to the errors of errors.hpp and read reply bodies
// through a cap, never whole. Redirects are never followed. The client is
// made once and never changed, so any number of tasks use it at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "portal/credentials.hpp"
#include "portal/settings.hpp"

namespace portal {

inline constexpr std::string_view kDefaultContentType = "application/vnd.ruvirive.v1+json";
inline constexpr std::string_view kDefaultAccept = "application/json";
inline constexpr std::string_view kWorkspaceReferer = "/my-ruvirive/workspace";
inline constexpr std::string_view kFootageReferer = "/my-ruvirive/submitted-content/footage";
inline constexpr std::string_view kReadFailure = "request failed; check your connection and retry";
inline constexpr std::string_view kChangeFailure = "request failed; check your connection (the change may not have been saved)";

// kExchangeLimit bounds each exchange as a whole.
inline constexpr std::chrono::milliseconds kExchangeLimit{20000};
// kWriteCap is how much of a write's reply is read.
inline constexpr size_t kWriteCap = 1 << 20;

// portalRequest is one request; empty fields take the defaults named.
struct portalRequest {
  std::string method;                // "GET", "POST", "PUT" or "DELETE"
  std::string URL;
  std::optional<std::string> body;   // none: no body
  std::string contentType;           // kDefaultContentType
  std::string accept;                // kDefaultAccept
  std::string refererPath;           // the write rule uses kWorkspaceReferer
  bool xmlHTTPRequest = false;       // adds "X-Requested-With: XMLHttpRequest"
  std::string failureText;           // the error when it is not sent or answered
  bool denied = false;               // gated: 401/403 give DeniedError, not ErrSignIn
};

// fetched is what the read rule returns.
struct fetched {
  std::string body;
  std::string contentType;  // the reply's "Content-Type"
};

class accountClient {
 public:
  // Use newAccountClient.
  accountClient(Settings settings, Credentials creds, std::shared_ptr<base::HTTPCookieJar> jar,
                std::chrono::milliseconds limit);

  const std::string& token() const { return token_; }
  const std::string& memberID() const { return memberID_; }
  const Credentials& creds() const { return creds_; }
  const Settings& settings() const { return settings_; }
  std::chrono::milliseconds limit() const { return limit_; }
  const std::shared_ptr<base::HTTPCookieJar>& jar() const { return jar_; }

  // apiBase is the origin followed by "/api/"; base the member base, the API
  // base followed by "member/" and the member id as one path segment.
  std::string apiBase() const { return settings_.APIBase(); }
  std::string base() const;

  // WithLimit is a copy with another limit per exchange, sharing the jar.
  std::shared_ptr<const accountClient> WithLimit(std::chrono::milliseconds limit) const;

  // open sends one request. The reply body is kept up to bodyLimit bytes
  // (the reply says whether more was on its way), or, with sink, handed
  // over chunk by chunk until the sink returns false. It fails with
  // "could not prepare request", with the request's failure text when the
  // request is not sent or answered (or the caller's context error when
  // that ended), and on 401/403 with ErrSignIn, or DeniedError when gated.
  base::Result<base::HTTPReply> open(const base::Context& ctx, const portalRequest& req, size_t bodyLimit) const;
  base::Result<base::HTTPReply> open(const base::Context& ctx, const portalRequest& req,
                                     std::function<bool(std::string_view chunk)> sink) const;

  // fetch applies the read rule: a GET whose 200 reply of at most cap bytes
  // is returned; 429 gives RateLimitError; any other status "portal
  // returned HTTP %d".
  base::Result<fetched> fetch(const base::Context& ctx, size_t cap, portalRequest req) const;
  // get is fetch of a GET to url with the given Accept and the footage
  // pages' Referer.
  base::Result<fetched> get(const base::Context& ctx, const std::string& url, std::string_view accept, size_t cap) const;

  // write applies the write rule: up to 1 MiB of the reply; below 400 the
  // bytes are returned, else the reply's cleaned "message" or "portal
  // returned HTTP %d".
  base::Result<std::string> write(const base::Context& ctx, portalRequest req) const;
  // sendWith: write with X-Requested-With, the given content type and the
  // release upload's failure text.
  base::Result<std::string> sendWith(const base::Context& ctx, std::string method, std::string url,
                                     std::string contentType, std::string body) const;
  // sendGated: a gated write with the default content type and Accept.
  base::Result<std::string> sendGated(const base::Context& ctx, std::string method, std::string url,
                                      std::string body) const;
  // postJSON POSTs value by the write rule and decodes the trimmed reply;
  // a reply that is not JSON gives "portal returned an unrecognized upload
  // response".
  base::Result<base::json> postJSON(const base::Context& ctx, std::string url, const base::json& value) const;

 private:
  base::Result<base::HTTPReply> send(const base::Context& ctx, const portalRequest& req, size_t bodyLimit,
                                     std::function<bool(std::string_view)> sink) const;

  Settings settings_;
  std::string token_;
  std::string memberID_;
  Credentials creds_;
  std::shared_ptr<base::HTTPCookieJar> jar_;
  std::chrono::milliseconds limit_;
};

// newAccountClient makes the account client of a sign-in: the token, the
// member id, a copy of the credentials, and a cookie jar seeded with every
// stored cookie not yet expired, as if the portal's origin had sent it. It
// fails when the settings are missing (kSettingsMissing).
base::Result<std::shared_ptr<const accountClient>> newAccountClient(const Credentials& creds,
                                                                    std::chrono::milliseconds limit = kExchangeLimit);

// cookieLine is a stored cookie as a Netscape cookie-file line for the
// portal's host; empty when the cookie can't belong to that host or holds
// characters a cookie can't.
std::string cookieLine(const StoredCookie& c, std::string_view host, base::Time now);

// pathSegment escapes an id as one path segment.
std::string pathSegment(std::string_view id);

// formQuery form-encodes values with their keys in sorted order (a key's
// values keep their order) and spaces written as "+".
std::string formQuery(std::vector<std::pair<std::string, std::string>> values);

}  // namespace portal
