#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "base/base64.hpp"
#include "base/unicode.hpp"
#include "tools/portal-standin/internal.hpp"

extern "C" const unsigned char fq_standin_fixture[];
extern "C" const unsigned long fq_standin_fixture_size;

namespace standin {

namespace fs = std::filesystem;

namespace {

struct route {
  std::string method;
  std::regex pattern;
  std::string name;
  Handler handler;
  StreamHandler stream;
};

constexpr std::string_view kPassphraseAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+,-./:;<=>?@[]^_{|}~";

// forEachPair calls fn with the name and value of every "name=value" piece
// of text between separators; pieces without "=" are skipped.
template <class F>
void forEachPair(std::string_view text, char separator, F fn) {
  while (!text.empty()) {
    size_t end = text.find(separator);
    std::string_view part = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    size_t eq = part.find('=');
    if (eq != std::string_view::npos) fn(part.substr(0, eq), part.substr(eq + 1));
  }
}

std::map<std::string, std::string> parseCookies(std::string_view header) {
  std::map<std::string, std::string> out;
  forEachPair(header, ';', [&](std::string_view name, std::string_view value) {
    out[base::TrimSpace(name)] = base::TrimSpace(value);
  });
  return out;
}

}  // namespace

std::multimap<std::string, std::string> parseForm(std::string_view text) {
  std::multimap<std::string, std::string> out;
  forEachPair(text, '&', [&](std::string_view name, std::string_view value) {
    out.emplace(unescape(name, true), unescape(value, true));
  });
  return out;
}

Member memberOf(const base::ojson& v) {
  Member m;
  m.raw = v;
  auto text = [&](std::string_view key) {
    const base::ojson* x = base::Find(v, key);
    return x && x->is_string() ? x->get<std::string>() : std::string();
  };
  m.id = text("id");
  m.username = text("username");
  m.password = text("password");
  m.fullName = text("fullName");
  m.email = text("email");
  if (const base::ojson* s = base::Find(v, "summary"); s && s->is_object()) m.summary = *s;
  return m;
}

namespace {

base::Result<State> stateOf(const base::ojson& fixture) {
  if (!fixture.is_object()) return base::Failf("the fixture must be a JSON object");
  State st;
  st.fixture = fixture;
  if (const base::ojson* members = base::Find(fixture, "members"); members && members->is_array()) {
    for (const auto& m : *members) st.members.push_back(memberOf(m));
  }
  seedMembers(st);
  auto section = [&](std::string_view key, base::ojson& into) {
    if (const base::ojson* v = base::Find(fixture, key); v && v->is_array()) into = *v;
  };
  section("footage", st.footage);
  section("batches", st.batches);
  section("documents", st.documents);
  section("uploads", st.uploads);
  layDownFootage(st);
  return st;
}

// multipartBody reads a multipart form. httplib parses such bodies itself,
// so the form is put back together from its parts: each part's
// Content-Disposition (name, and the filename as sent, escapes and all),
// its Content-Type when it had one, and its bytes, in order. A form that
// does not parse ends where it stopped, without the closing delimiter.
std::string multipartBody(const httplib::Request& req, const httplib::ContentReader& read) {
  std::string type = req.get_header_value("Content-Type");
  size_t at = type.find("boundary=");
  std::string mark = "--" + (at == std::string::npos ? std::string() : type.substr(at + 9));
  std::vector<httplib::MultipartFormData> parts;
  bool whole = read(
      [&](const httplib::MultipartFormData& part) {
        parts.push_back(part);
        return true;
      },
      [&](const char* data, size_t n) {
        if (!parts.empty()) parts.back().content.append(data, n);
        return true;
      });
  std::string body;
  for (const auto& p : parts) {
    body += mark + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (!p.filename.empty()) body += "; filename=\"" + p.filename + "\"";
    body += "\r\n";
    if (!p.content_type.empty()) body += "Content-Type: " + p.content_type + "\r\n";
    body += "\r\n" + p.content + "\r\n";
  }
  if (whole) body += mark + "--\r\n";
  return body;
}

}  // namespace

struct Server::impl {
  std::unique_ptr<httplib::SSLServer> http;
  std::thread thread;
  certificate cert;
  std::string tempDir;
  bool keepState = false;
  std::mutex persistMu;     // one state file write at a time, in order
  std::string lastWritten;  // under persistMu

  std::mutex mu;  // routes, faults, log
  std::vector<route> routes;
  std::vector<std::pair<std::string, Fault>> faults;
  std::vector<LoggedRequest> log;

  std::vector<std::thread> background;  // under mu

  std::mutex stopMu;
  std::condition_variable stopCv;
  bool stopping = false;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  // wait sleeps d unless the server stops first.
  void wait(std::chrono::milliseconds d) {
    std::unique_lock lock(stopMu);
    stopCv.wait_for(lock, d, [&] { return stopping; });
  }
};

// ---- the server ----

base::Result<std::unique_ptr<Server>> Server::Start(Options opts) {
  std::unique_ptr<Server> s(new Server);
  s->impl_ = std::make_unique<impl>();
  impl& im = *s->impl_;

  base::ojson fixture = opts.fixture;
  if (fixture.is_null() && !opts.fixtureFile.empty()) {
    std::ifstream in(opts.fixtureFile, std::ios::binary);
    if (!in) return base::Failf("could not read the fixture {}", opts.fixtureFile);
    std::ostringstream text;
    text << in.rdbuf();
    auto parsed = base::ParseOrdered(text.str());
    if (!parsed) return base::Fail(base::Error::Wrap("could not read the fixture " + opts.fixtureFile, parsed.error()));
    fixture = std::move(*parsed);
  }
  if (fixture.is_null()) {
    auto parsed = base::ParseOrdered(
        std::string_view(reinterpret_cast<const char*>(fq_standin_fixture), fq_standin_fixture_size));
    if (!parsed) return base::Fail(base::Error::Wrap("could not read the built-in fixture", parsed.error()));
    fixture = std::move(*parsed);
  }
  auto state = stateOf(fixture);
  if (!state) return base::Fail(state.error());
  s->state_ = std::move(*state);

  s->passphrase_ = opts.passphrase.empty() ? randomText(150, kPassphraseAlphabet) : opts.passphrase;
  s->controlToken_ = randomHex(24);

  std::string dir = opts.stateDir;
  if (dir.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "portal-standin-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return base::Fail(base::ErrnoError("could not make a state folder", errno));
    dir = im.tempDir = tmpl;
  } else {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return base::Failf("could not make the state folder {}: {}", dir, ec.message());
  }
  s->stateDir_ = dir;
  im.keepState = opts.keepState;
  savedState saved;
  if (opts.keepState) {
    auto restored = readState(dir, s->state_);
    if (restored) {
      saved = *restored;
    } else {
      // Keep the damaged file for a look, and start from the fixture.
      fs::path path = fs::path(dir) / std::string(kStateFile);
      std::error_code ec;
      fs::rename(path, fs::path(path.string() + ".damaged"), ec);
      std::fprintf(stderr, "portal-standin: %s; starting from the fixture (the file is kept as %s.damaged)\n",
                   restored.error().Text().c_str(), path.string().c_str());
    }
  }

  auto cert = makeCertificate();
  if (!cert) return base::Fail(cert.error());
  im.cert = *cert;
  s->spkiPin_ = cert->spkiPin;
  s->caFile_ = (fs::path(dir) / "cert.pem").string();
  {
    std::ofstream out(s->caFile_, std::ios::binary | std::ios::trunc);
    out << cert->pem;
    if (!out) return base::Failf("could not write {}", s->caFile_);
  }

  im.http = std::make_unique<httplib::SSLServer>(im.cert.cert.get(), im.cert.key.get());
  if (!im.http->is_valid()) return base::Failf("could not set up TLS");
  im.http->set_tcp_nodelay(true);
  // Every kept-alive connection holds a thread: enough of them that the
  // client's parallel requests never wait behind idle connections.
  im.http->new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Connections stay open for many requests, as the portal's do.
  im.http->set_keep_alive_max_count(1000);
  // Not httplib's SO_REUSEPORT: a port another server holds must stay its own.
  im.http->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  addPages(*s);
  addAccount(*s);
  addSupport(*s);
  addFootage(*s);
  addMembers(*s);
  addReleases(*s);
  addUpload(*s);
  addWrites(*s);
  addCaption(*s, opts.captionFiles);

  Server* self = s.get();
  auto dispatch = [self](const httplib::Request& req, httplib::Response& res) { self->dispatch(req, res, nullptr); };
  // Bodies are read as sent, multipart ones included, or streamed to the
  // endpoints that ask for it.
  auto withBody = [self](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    if (req.is_multipart_form_data()) {
      std::string body = multipartBody(req, read);
      self->dispatch(req, res, [&body](const BodySink& sink) { return sink(body.data(), body.size()); });
      return;
    }
    self->dispatch(req, res, [&read](const BodySink& sink) { return read(sink); });
  };
  im.http->Get(".*", dispatch);
  im.http->Post(".*", withBody);
  im.http->Put(".*", withBody);
  im.http->Delete(".*", withBody);
  im.http->Patch(".*", withBody);
  im.http->Options(".*", dispatch);

  if (opts.port > 0) {
    if (!im.http->bind_to_port("127.0.0.1", opts.port)) return base::Failf("could not listen on port {}", opts.port);
    s->port_ = opts.port;
  } else if (saved.port > 0 && im.http->bind_to_port("127.0.0.1", saved.port)) {
    s->port_ = saved.port;  // the same origin as before
  } else {
    if (saved.port > 0) {
      std::fprintf(stderr, "portal-standin: port %d is taken; serving on another one, so signed-in clients must sign in again\n",
                   saved.port);
    }
    s->port_ = im.http->bind_to_any_port("127.0.0.1");
    if (s->port_ <= 0) return base::Failf("could not listen on a loopback port");
  }
  if (auto st = writeCaptionAssets(*s, opts.captionFiles); !st) return base::Fail(st.error());
  // The first write records the port even before anything changes.
  s->dirty_ = true;
  s->Persist();
  im.thread = std::thread([&im] { im.http->listen_after_bind(); });
  // stop() only reaches a server that is already running.
  while (!im.http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return s;
}

namespace {

// closeConnections shuts down every connection accepted on port: a thread
// that waits on an idle kept-alive connection then ends at once instead of
// after the keep-alive time, and so does the server's stop.
void closeConnections(int port) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    int fd = std::atoi(e.path().filename().c_str());
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) continue;
    sockaddr_in local{}, peer{};
    len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != port || local.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
      continue;
    }
    len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;  // not a connection
    ::shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace

Server::~Server() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->stopMu);
    impl_->stopping = true;
  }
  impl_->stopCv.notify_all();
  if (impl_->http) {
    impl_->http->stop();
    // Only after the stop: no new connection is accepted now.
    closeConnections(port_);
  }
  if (impl_->thread.joinable()) impl_->thread.join();
  std::vector<std::thread> background;
  {
    std::lock_guard lock(impl_->mu);
    background.swap(impl_->background);
  }
  for (auto& t : background) t.join();
  if (!impl_->tempDir.empty()) {
    std::error_code ec;
    fs::remove_all(impl_->tempDir, ec);
  }
}

std::string Server::Origin() const { return "https://" + Host(); }
std::string Server::Host() const { return "127.0.0.1:" + std::to_string(port_); }

void Server::SetFault(const std::string& endpoint, Fault fault) {
  std::lock_guard lock(impl_->mu);
  for (auto& [key, f] : impl_->faults) {
    if (key == endpoint) {
      f = std::move(fault);
      return;
    }
  }
  impl_->faults.emplace_back(endpoint, std::move(fault));
}

void Server::ClearFaults() {
  std::lock_guard lock(impl_->mu);
  impl_->faults.clear();
}

std::vector<LoggedRequest> Server::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

void Server::ClearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

base::Result<Login> Server::SignIn(std::string_view username) {
  std::unique_lock lock(stateMu_);
  Member* m = state_.FindUser(username);
  if (!m) return base::Failf("no member {}", username);
  accountSession session{randomHex(24), m->id, randomHex(24)};
  state_.sessions[session.token] = session;
  dirty_ = true;
  lock.unlock();
  Persist();
  Login l;
  l.token = session.token;
  l.memberID = m->id;
  l.cookies.push_back({"rv_session", session.cookie, "/", true, true});
  l.cookies.push_back({"rv_locale", "en", "/", true, false});
  return l;
}

void Server::SignOut(std::string_view memberID) {
  {
    std::lock_guard lock(stateMu_);
    std::erase_if(state_.sessions, [&](const auto& kv) { return kv.second.memberID == memberID; });
    dirty_ = true;
  }
  Persist();
}

void Server::Persist() {
  impl& im = *impl_;
  if (!im.keepState) return;
  // Taking the state and writing it happen under one lock, so that the
  // last write holds the latest state.
  std::lock_guard writing(im.persistMu);
  std::string text;
  {
    std::lock_guard lock(stateMu_);
    if (!dirty_) return;
    dirty_ = false;
    text = stateText(state_, port_);
  }
  if (text == im.lastWritten) return;
  if (auto ok = writeState(stateDir_, text); !ok) {
    std::fprintf(stderr, "portal-standin: could not save the state: %s\n", ok.error().Text().c_str());
    std::lock_guard lock(stateMu_);
    dirty_ = true;  // try again after the next request
    return;
  }
  im.lastWritten = std::move(text);
}

void Server::Route(std::string method, std::string pattern, std::string name, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes.push_back({std::move(method), std::regex(pattern), std::move(name), std::move(handler), nullptr});
}

void Server::StreamRoute(std::string method, std::string pattern, std::string name, StreamHandler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes.push_back({std::move(method), std::regex(pattern), std::move(name), nullptr, std::move(handler)});
}

void Server::Background(std::function<void()> fn) {
  std::lock_guard lock(impl_->mu);
  impl_->background.emplace_back(std::move(fn));
}

bool Server::Sleep(std::chrono::milliseconds d) {
  impl_->wait(d);
  std::lock_guard lock(impl_->stopMu);
  return !impl_->stopping;
}

std::optional<Member> Server::Authorize(const Request& req, Reply& reply, std::optional<std::string> memberID) {
  std::lock_guard lock(stateMu_);
  auto it = state_.sessions.find(req.Header("token"));
  if (it == state_.sessions.end() || req.Cookie("rv_session") != it->second.cookie) {
    reply.Message(401, "Unauthorized");
    return std::nullopt;
  }
  if (memberID && *memberID != it->second.memberID) {
    reply.Message(403, "Forbidden");
    return std::nullopt;
  }
  Member* m = state_.FindMember(it->second.memberID);
  if (!m) {
    reply.Message(401, "Unauthorized");
    return std::nullopt;
  }
  return *m;
}

void Server::Envelope(Reply& reply, const base::ojson& value) {
  reply.status = 200;
  reply.contentType = "application/json";
  reply.body = base::Compact(base::json(sealEnvelope(base::Compact(value), passphrase_)));
  reply.enveloped = true;
}

std::optional<base::ojson> Server::Open(const Request& req) {
  auto body = base::ParseOrdered(req.body);
  if (!body || !body->is_object()) return std::nullopt;
  const base::ojson* data = base::Find(*body, "data");
  if (!data || !data->is_string()) return std::nullopt;
  auto plain = openEnvelope(data->get<std::string>(), passphrase_);
  if (!plain) return std::nullopt;
  auto value = base::ParseOrdered(*plain);
  if (!value) return std::nullopt;
  return *value;
}

void Server::dispatch(const httplib::Request& hreq, httplib::Response& hres, const BodyReader& read) {
  impl& im = *impl_;
  // Endpoints answer byte ranges themselves (or, like the portal, not at
  // all); httplib would otherwise cut every reply to the requested range
  // again. Its request object is its own, not const, so this is sound.
  const_cast<httplib::Request&>(hreq).ranges.clear();
  LoggedRequest entry;
  entry.method = hreq.method;
  entry.target = hreq.target;
  size_t q = hreq.target.find('?');
  entry.path = hreq.target.substr(0, q);
  entry.query = q == std::string::npos ? "" : hreq.target.substr(q + 1);
  for (const auto& [k, v] : hreq.headers) {
    // httplib adds these itself; they were not sent.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
    entry.headers.emplace_back(k, v);
  }
  entry.cookies = parseCookies(hreq.get_header_value("Cookie"));
  auto sinceStart = [&im] {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - im.started).count();
  };
  entry.receivedUs = sinceStart();

  Request req;
  req.method = entry.method;
  req.path = entry.path;
  req.query = parseForm(entry.query);
  req.headers = entry.headers;
  req.cookies = entry.cookies;

  Reply reply;
  if (entry.path.starts_with("/__standin/")) {
    if (read) {
      read([&](const char* data, size_t n) {
        req.body.append(data, n);
        return true;
      });
    } else {
      req.body = hreq.body;
    }
    if (!control(*this, req, reply)) reply.Message(404, "not found");
    Persist();
    hres.status = reply.status;
    hres.set_content(reply.body, reply.contentType.c_str());
    return;
  }

  Handler handler;
  StreamHandler stream;
  std::optional<Fault> fault;
  {
    std::lock_guard lock(im.mu);
    for (const auto& r : im.routes) {
      std::smatch m;
      if (r.method == req.method && std::regex_match(entry.path, m, r.pattern)) {
        entry.endpoint = r.name;
        handler = r.handler;
        stream = r.stream;
        for (size_t i = 1; i < m.size(); i++) req.params.push_back(unescape(m[i].str(), false));
        break;
      }
    }
    for (auto it = im.faults.begin(); it != im.faults.end(); ++it) {
      const std::string& key = it->first;
      bool hit = (!entry.endpoint.empty() && key == entry.endpoint) || key == entry.path ||
                 (key.starts_with('^') && std::regex_search(entry.path, std::regex(key)));
      if (!hit) continue;
      fault = it->second;
      if (it->second.times > 0 && --it->second.times == 0) im.faults.erase(it);
      break;
    }
  }

  // The body as the endpoint reads it; a stall fault stops reading part-way.
  BodyReader body = [&](const BodySink& sink) {
    if (!read) return sink(hreq.body.data(), hreq.body.size());
    int64_t left = fault ? fault->stallAfter : -1;
    return read([&](const char* data, size_t n) {
      if (left >= 0 && static_cast<int64_t>(n) > left) {
        if (left > 0 && !sink(data, static_cast<size_t>(left))) return false;
        im.wait(fault->delay.count() > 0 ? fault->delay : std::chrono::minutes(10));
        return false;
      }
      if (left >= 0) left -= static_cast<int64_t>(n);
      return sink(data, n);
    });
  };
  bool stalls = fault && fault->stallAfter >= 0;
  if (!stream) {
    body([&](const char* data, size_t n) {
      req.body.append(data, n);
      return true;
    });
    entry.body = req.body;
  }

  if (fault && fault->ignoreRange) {
    std::erase_if(req.headers, [](const auto& h) { return base::EqualFold(h.first, "Range"); });
  }
  if (fault && fault->delay.count() > 0 && !stalls) im.wait(fault->delay);
  if (fault && fault->status != 0) {
    // A streamed body is read and dropped, as storage does before it answers.
    if (stream) body([](const char*, size_t) { return true; });
    reply.status = fault->status;
    reply.contentType = "application/json";
    reply.body.clear();
  } else if (stream) {
    stream(*this, req, body, reply);
    entry.bodySize = reply.readSize;
    entry.bodyMD5 = reply.readMD5;
  } else if (handler) {
    handler(*this, req, reply);
  } else {
    reply.Message(404, "not found");
  }
  if (fault) {
    for (const auto& h : fault->headers) {
      // A fault's content type replaces the reply's own.
      if (base::EqualFold(h.first, "Content-Type")) reply.contentType = h.second;
      else reply.headers.push_back(h);
    }
    if (fault->body) reply.body = *fault->body;
    if (fault->bodySize > 0) {
      reply.body.clear();
      reply.streamSize = fault->bodySize;
      reply.stream = [](size_t, char* out, size_t n) { std::memset(out, 'x', n); };
    }
    if (fault->partialToPlain && reply.status == 200 && req.Header("Range").empty()) {
      size_t n = reply.stream ? reply.streamSize : reply.body.size();
      reply.status = 206;
      reply.headers.emplace_back("Content-Range", fmt::format("bytes 0-{}/{}", n == 0 ? 0 : n - 1, n));
    }
    if (fault->brokenEnvelope && reply.enveloped) {
      auto text = base::Parse(reply.body);
      if (text && text->is_string()) reply.body = base::Compact(base::json(breakEnvelope(text->get<std::string>())));
    }
  }

  hres.status = reply.status;
  for (const auto& [k, v] : reply.headers) hres.set_header(k.c_str(), v.c_str());
  size_t cut = fault ? fault->cutAfter : 0;
  int64_t flip = fault ? fault->flipByte : -1;
  size_t rate = fault ? fault->bytesPerSecond : 0;
  if ((cut > 0 || flip >= 0 || rate > 0) && !reply.stream) {
    auto body = std::make_shared<std::string>(std::move(reply.body));
    reply.streamSize = body->size();
    reply.stream = [body](size_t offset, char* out, size_t n) { std::memcpy(out, body->data() + offset, n); };
  }
  if (reply.stream) {
    // Streamed a piece at a time; a cut drops the connection part-way.
    hres.set_content_provider(
        reply.streamSize, reply.contentType,
        [stream = reply.stream, cut, flip, rate, &im](size_t offset, size_t length, httplib::DataSink& sink) {
          if (cut > 0 && offset >= cut) return false;
          size_t n = std::min<size_t>(length, 256 << 10);
          if (cut > 0) n = std::min(n, cut - offset);
          // A throttled body goes out in tenths of its rate, one each 100 ms.
          if (rate > 0) {
            n = std::min(n, std::max<size_t>(rate / 10, 1));
            im.wait(std::chrono::milliseconds(100));
            std::lock_guard stop(im.stopMu);
            if (im.stopping) return false;
          }
          std::string chunk(n, '\0');
          stream(offset, chunk.data(), n);
          if (flip >= 0 && static_cast<size_t>(flip) >= offset && static_cast<size_t>(flip) < offset + n) {
            chunk[static_cast<size_t>(flip) - offset] ^= 0x01;
          }
          return sink.write(chunk.data(), n);
        });
  } else if (reply.contentType.empty()) {
    // An empty type sends the body with an empty Content-Type, as some
    // servers do (httplib would otherwise call it text/plain).
    hres.set_header("Content-Type", "");
    hres.body = reply.body;
  } else {
    hres.set_content(reply.body, reply.contentType.c_str());
  }
  // httplib would compress a reply with Brotli at its slowest setting
  // (about ten milliseconds for a page of clips) when the client takes it;
  // the stand-in compresses with gzip, as web servers commonly do.
  auto& headers = const_cast<httplib::Request&>(hreq).headers;
  if (auto it = headers.find("Accept-Encoding"); it != headers.end()) {
    if (it->second.find("gzip") != std::string::npos) {
      it->second = "gzip";
    } else {
      headers.erase(it);
    }
  }
  entry.status = reply.status;
  entry.answeredUs = sinceStart();
  {
    std::lock_guard lock(im.mu);
    im.log.push_back(std::move(entry));
  }
  // What the request changed is on disk before its reply goes out.
  Persist();
}

}  // namespace standin
