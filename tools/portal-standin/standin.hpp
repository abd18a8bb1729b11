// The local portal stand-in: a real HTTPS server on 127.0.0.1 that answers
// the RuvirIve web API the way Fernquill uses it, with in-memory state
// seeded from a JSON fixture, a log of the requests it received and fault
// switches per endpoint.
//
// Tests start it in-process (Server::Start) or as its own program
// (Process::Start, which runs the portal-standin executable and drives it
// through its control API); scripts/run starts the program for people to
// try Fernquill offline. Either way it generates its own self-signed
// certificate at start and writes it as a PEM file that the client's CA
// setting can name.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/process.hpp"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace standin {

// Fault changes the replies of one endpoint until cleared (or for `times`
// requests). Fields left at their defaults change nothing.
struct Fault {
  int status = 0;  // answer with this status instead of running the endpoint
  std::vector<std::pair<std::string, std::string>> headers;  // added to the reply
  std::optional<std::string> body;  // replaces the reply's body
  size_t bodySize = 0;              // replaces the body with this many bytes of "x", streamed
  size_t cutAfter = 0;              // the connection drops after this many bytes of the body
  std::chrono::milliseconds delay{0};  // waits this long before answering
  bool brokenEnvelope = false;      // an enveloped reply loses its last cipher block
  // The request body stops being read after this many bytes (the
  // connection stalls) until the stand-in stops or `delay` has passed; -1
  // for never.
  int64_t stallAfter = -1;
  // Ranged downloads: a Range header is not heard (the whole body comes,
  // 200), a plain request is answered 206 with the whole body, the body
  // byte at this offset is flipped (-1: none), and the body flows at most
  // this many bytes a second (0: unlimited).
  bool ignoreRange = false;
  bool partialToPlain = false;
  int64_t flipByte = -1;
  size_t bytesPerSecond = 0;
  int times = -1;                   // requests it applies to; -1 until cleared

  static Fault Status(int status, std::string body = "");
  static Fault RateLimit(std::string retryAfter);
  static Fault Redirect(int status, std::string location);
  static Fault Slow(std::chrono::milliseconds delay);
  static Fault Oversized(size_t bytes);
  static Fault BrokenEnvelope();
  static Fault Cut(size_t afterBytes);
  static Fault Stall(int64_t afterBytes);

  base::json ToJSON() const;
  static Fault FromJSON(const base::json& v);
};

// LoggedRequest is one request as the stand-in received it.
struct LoggedRequest {
  std::string endpoint;  // the endpoint's name; empty when none matched
  std::string method;
  std::string target;    // path and query exactly as sent
  std::string path;      // the target before "?", still escaped
  std::string query;     // the target after "?", still escaped
  std::vector<std::pair<std::string, std::string>> headers;
  std::map<std::string, std::string> cookies;
  std::string body;
  int status = 0;        // the status it was answered with
  // Bodies that endpoints stream (storage parts) are not kept: their size
  // and MD5 (hex) are logged instead.
  int64_t bodySize = 0;
  std::string bodyMD5;
  // When it arrived and when its answer was ready, in microseconds since
  // the stand-in started: requests that overlapped ran at the same time.
  int64_t receivedUs = 0;
  int64_t answeredUs = 0;

  // Header is the first value of a header (name matched without regard to
  // case); empty when absent.
  std::string Header(std::string_view name) const;

  base::json ToJSON() const;
  static LoggedRequest FromJSON(const base::json& v);
};

// Login is what a member's sign-in leaves in the browser: the local-storage
// items "token" and "userid" and the cookies for the portal's origin.
struct Login {
  struct Cookie {
    std::string name, value, path;
    bool secure = false, httpOnly = false;
  };
  std::string token;
  std::string memberID;
  std::vector<Cookie> cookies;

  base::json ToJSON() const;
  static Login FromJSON(const base::json& v);
};

struct Member {
  std::string id;
  std::string username;
  std::string password;
  std::string fullName;
  std::string email;
  base::ojson summary = base::ojson::object();  // the summaryInfo reply
  base::ojson raw;                              // the fixture's whole record
};

// accountSession is one signed-in browser session.
struct accountSession {
  std::string token;
  std::string memberID;
  std::string cookie;  // value of the HttpOnly session cookie
};

// State is the stand-in's portal data. Endpoints read and change it under
// Server::WithState.
struct State {
  std::vector<Member> members;
  base::ojson footage = base::ojson::array();
  base::ojson batches = base::ojson::array();
  base::ojson documents = base::ojson::array();
  base::ojson uploads = base::ojson::array();
  base::ojson fixture;  // the whole fixture, for sections not read above
  std::vector<base::ojson> supportRequests;
  std::map<std::string, accountSession> sessions;  // by token
  // How long a completed upload is processed before it is listed.
  std::chrono::milliseconds processingDelay{5000};
  // Signs the storage links; made at the first link.
  std::string storageSecret;

  Member* FindMember(std::string_view id);
  Member* FindUser(std::string_view username);
};

struct Options {
  // The fixture: given as JSON, else read from fixtureFile, else the
  // built-in demo fixture (fixture.json beside this header).
  base::ojson fixture;
  std::string fixtureFile;
  // The envelope passphrase; empty: a random one of 150 characters.
  std::string passphrase;
  // Folder for cert.pem; empty: a new temporary folder removed at the end.
  std::string stateDir;
  // keepState: the state is read from stateDir's state.json at start (when
  // there is one) and written back after every change, and the port it was
  // served on is taken again when port is 0 and it is free.
  bool keepState = false;
  int port = 0;  // 0: a free port
  // Files served at GET /caption/{name}, by name: the captioning archive
  // and model files. With a state folder, caption-assets.json there lists
  // them for FERNQUILL_CAPTION_ASSETS.
  std::map<std::string, std::string> captionFiles{};
};

// Reply is what an endpoint answers.
struct Reply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool enveloped = false;  // body is an envelope (a JSON string)
  // A body too large to hold: streamSize bytes that stream(offset, out, n)
  // writes on demand, in place of body.
  size_t streamSize = 0;
  std::function<void(size_t offset, char* out, size_t n)> stream;
  // What a streaming endpoint read of the request body, for the log.
  int64_t readSize = 0;
  std::string readMD5;

  void JSON(const base::ojson& value, int status = 200);
  void HTML(std::string html, int status = 200);
  void Redirect(std::string location, int status = 302);
  // Message answers {"success": false, "message": message}.
  void Message(int status, std::string message);
};

// Request is one request as an endpoint sees it.
struct Request {
  std::string method;
  std::string path;                 // escaped
  std::vector<std::string> params;  // the pattern's captures, unescaped
  std::multimap<std::string, std::string> query;  // unescaped, "+" as space
  std::vector<std::pair<std::string, std::string>> headers;
  std::map<std::string, std::string> cookies;
  std::string body;

  std::string Header(std::string_view name) const;
  std::string Query(const std::string& key) const;
  std::string Cookie(const std::string& name) const;
};

class Server;
using Handler = std::function<void(Server&, const Request&, Reply&)>;
// BodyReader hands the request body to sink chunk by chunk (sink returns
// false to stop); it returns false when the body could not be read whole.
using BodySink = std::function<bool(const char* data, size_t n)>;
using BodyReader = std::function<bool(const BodySink& sink)>;
// A StreamHandler reads the request body itself (Request::body is empty).
using StreamHandler = std::function<void(Server&, const Request&, const BodyReader&, Reply&)>;

class Server {
 public:
  static base::Result<std::unique_ptr<Server>> Start(Options opts);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int Port() const { return port_; }
  std::string Origin() const;  // "https://127.0.0.1:<port>"
  std::string Host() const;    // "127.0.0.1:<port>"
  const std::string& CAFile() const { return caFile_; }
  const std::string& Passphrase() const { return passphrase_; }
  // SPKIPin is the base64 SHA-256 of the certificate's public key, the
  // form Chromium's certificate pins take.
  const std::string& SPKIPin() const { return spkiPin_; }

  // Faults: by endpoint name, by path (exact, escaped) or by a regular
  // expression over the path when the key starts with "^".
  void SetFault(const std::string& endpoint, Fault fault);
  void ClearFaults();

  std::vector<LoggedRequest> Requests() const;
  void ClearRequests();

  // SignIn signs a member in as the login page would, without a browser.
  base::Result<Login> SignIn(std::string_view username);
  // SignOut ends every session of a member: its token and cookie stop working.
  void SignOut(std::string_view memberID);

  // WithState runs fn with the state locked.
  // What fn changes is saved (with Options::keepState) once the request
  // is answered; see state.cpp.
  template <class F>
  auto WithState(F&& fn) {
    std::lock_guard lock(stateMu_);
    dirty_ = true;
    return fn(state_);
  }
  // StateDir is the state folder: files an endpoint keeps (an upload's
  // bytes, say) go here, their names into State.
  const std::string& StateDir() const { return stateDir_; }
  // Persist writes the state file now if the state changed (with
  // Options::keepState; else it does nothing). Requests do it themselves.
  void Persist();

  // Route adds an endpoint: method, a regular expression over the whole
  // escaped path (its captures arrive unescaped in Request::params) and the
  // endpoint's name for faults and the log.
  void Route(std::string method, std::string pattern, std::string name, Handler handler);
  // StreamRoute adds an endpoint that reads its request body as it arrives.
  void StreamRoute(std::string method, std::string pattern, std::string name, StreamHandler handler);

  // Background runs fn on a thread of its own that the stand-in waits for
  // when it stops; Sleep waits d and reports false when the stand-in is
  // stopping.
  void Background(std::function<void()> fn);
  bool Sleep(std::chrono::milliseconds d);

  // Authorize checks an API request: a live token, its session cookie, and
  // (when memberID is given) that member. It answers 401 or 403 and returns
  // nothing when they don't hold; else a copy of the signed-in member.
  std::optional<Member> Authorize(const Request& req, Reply& reply, std::optional<std::string> memberID = std::nullopt);

  // Envelope answers value inside the payload envelope.
  void Envelope(Reply& reply, const base::ojson& value);
  // Open reads a request body {"data": envelope text}; null when it can't.
  std::optional<base::ojson> Open(const Request& req);

  // Control is the token the control API ("/__standin/…") requires in the
  // "X-Standin-Control" header.
  const std::string& ControlToken() const { return controlToken_; }

  struct impl;

 private:
  Server() = default;
  void dispatch(const httplib::Request& req, httplib::Response& res, const BodyReader& read);
  std::unique_ptr<impl> impl_;
  mutable std::mutex stateMu_;
  State state_;
  bool dirty_ = false;  // under stateMu_: changed since the last Persist
  int port_ = 0;
  std::string stateDir_;
  std::string caFile_;
  std::string passphrase_;
  std::string spkiPin_;
  std::string controlToken_;
};

// Process runs the portal-standin program and drives it through its
// control API, for tests that start the real Fernquill against it.
class Process {
 public:
  struct Options {
    std::string executable{};   // the portal-standin program
    std::string fixtureFile{};  // empty: the built-in fixture
    std::string passphrase{};   // empty: a random one
    std::string stateDir{};     // required: cert.pem, ready.json and state.json go here
    bool reset = false;         // forget the state a previous run left in stateDir
  };
  static base::Result<std::unique_ptr<Process>> Start(const Options& opts);
  ~Process();

  const std::string& Origin() const { return origin_; }
  const std::string& CAFile() const { return caFile_; }
  const std::string& Passphrase() const { return passphrase_; }
  const std::string& SPKIPin() const { return spkiPin_; }

  base::Status SetFault(const std::string& endpoint, const Fault& fault);
  base::Status ClearFaults();
  base::Result<std::vector<LoggedRequest>> Requests();
  base::Result<Login> SignIn(std::string_view username);
  // SetProcessingDelay sets how long a completed upload takes to be listed.
  base::Status SetProcessingDelay(std::chrono::milliseconds delay);
  // State is the stand-in's state as JSON (members without passwords,
  // footage, batches, documents, uploads, supportRequests).
  base::Result<base::json> State();

 private:
  Process() = default;
  base::Result<base::json> control(const std::string& method, const std::string& path, const base::json& body);
  std::unique_ptr<base::Child> child_;
  std::string origin_, caFile_, passphrase_, spkiPin_, controlToken_;
};

// ReadyFile is the JSON the program writes once it listens: origin, port,
// caFile, spkiPin, controlToken and passphrase. It is written with
// owner-only rights.
inline constexpr std::string_view kReadyFile = "ready.json";

}  // namespace standin
