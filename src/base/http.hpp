// HTTP(S) exchanges on libcurl.
//
// One call is one exchange: the request goes out, the reply's status and
// headers come back, and its body is kept up to a limit or streamed to a
// sink. The exchange ends with the caller's Context (the Context's error is
// returned), with its own time limit, or when the sink stops it. TLS
// certificates are always verified; a PEM file of extra trusted authorities
// can be added to the system's. Redirects are followed only when asked.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

namespace base {

// The request could not be sent or its reply did not arrive; Text says why
// in curl's words (never with the URL's path or query).
extern const ErrorKind kHTTPFailed;
// The exchange's own time limit passed.
extern const ErrorKind kHTTPTimeout;

struct HTTPHeader {
  std::string name;
  std::string value;
};

// HTTPCookieJar is a cookie store that any number of exchanges share, from
// any threads. Exchanges given the jar send its cookies and keep the ones
// that replies set.
class HTTPCookieJar {
 public:
  HTTPCookieJar();
  ~HTTPCookieJar();
  HTTPCookieJar(const HTTPCookieJar&) = delete;
  HTTPCookieJar& operator=(const HTTPCookieJar&) = delete;

  // Add stores one cookie given as a Netscape cookie-file line:
  // domain, subdomains TRUE/FALSE, path, secure TRUE/FALSE, expiry in Unix
  // seconds (0 for a session cookie), name and value, separated by tabs;
  // the domain is prefixed "#HttpOnly_" for an HTTP-only cookie.
  Status Add(const std::string& line);
  // Lines lists the cookies held, as Netscape lines.
  std::vector<std::string> Lines();

  struct state;
  state* State() const { return state_.get(); }

 private:
  std::unique_ptr<state> state_;
};

// HTTPConnections keeps connections, TLS sessions and name look-ups for
// reuse among any number of exchanges, from any threads, without cookies.
class HTTPConnections {
 public:
  HTTPConnections();
  ~HTTPConnections();
  HTTPConnections(const HTTPConnections&) = delete;
  HTTPConnections& operator=(const HTTPConnections&) = delete;

  struct state;
  state* State() const { return state_.get(); }

 private:
  std::unique_ptr<state> state_;
};

// HTTPBodyReader fills buf with up to size bytes of a streamed request body
// and returns how many it wrote, 0 at the end; an error aborts the exchange.
using HTTPBodyReader = std::function<Result<size_t>(char* buf, size_t size)>;

struct HTTPRequest {
  std::string method = "GET";
  std::string url;  // http or https only
  // Sent as given, in order; a header named here replaces curl's own
  // (Accept, Content-Type…).
  std::vector<HTTPHeader> headers;
  std::optional<std::string> body;
  // A body streamed instead of held: curl asks the reader for bytes as it
  // sends them, bodySize bytes in all (sent as Content-Length). A PUT is
  // sent as an upload; other methods keep their name.
  HTTPBodyReader bodyReader;
  int64_t bodySize = 0;
  // Limit on the whole exchange (connecting, sending, waiting, reading the
  // body); zero for none.
  std::chrono::milliseconds timeout{0};
  bool followRedirects = false;
  // A PEM file of certificate authorities trusted besides the system's.
  std::string extraCAFile;
  std::shared_ptr<HTTPCookieJar> cookies;
  // Reused connections without cookies; ignored when cookies are given.
  std::shared_ptr<HTTPConnections> connections;

  // The body is kept up to bodyLimit bytes; when more arrives the reply is
  // marked truncated and nothing further is read. With onBody set, the body
  // is handed over chunk by chunk instead (status known) and not kept; the
  // sink returns false to stop reading, which is no failure.
  size_t bodyLimit = 1 << 20;
  std::function<bool(int status, std::string_view chunk)> onBody;
  // With keepReplyOnEnd set, a Context that ends after the reply's status and
  // headers arrived no longer fails the exchange: the reply comes back with
  // what of the body arrived, bodyFailed set and the Context's error as
  // bodyError. (For callers whose reading of the body is their own step.)
  bool keepReplyOnEnd = false;
  // onProgress gets the bytes sent and received so far, often.
  std::function<void(int64_t sent, int64_t received)> onProgress;
};

struct HTTPReply {
  int status = 0;
  std::vector<HTTPHeader> headers;  // of the last reply, in order
  std::string body;
  bool truncated = false;  // more than bodyLimit bytes were on their way
  // The connection failed while the body was read (bodyError says how,
  // kHTTPTimeout when the time limit struck); what arrived is in body.
  bool bodyFailed = false;
  std::optional<Error> bodyError;
  std::string effectiveURL;

  // Header is the first value of a header, matched without regard to case;
  // empty when absent.
  std::string Header(std::string_view name) const;
};

// HTTPDo runs one exchange. It fails when the request cannot be built or
// sent, or no reply head arrives (kHTTPFailed, kHTTPTimeout), and with the
// Context's error when ctx ends first, at any point (after the reply's head
// only without keepReplyOnEnd).
Result<HTTPReply> HTTPDo(const Context& ctx, const HTTPRequest& request);

}  // namespace base
