/*
 * Serves test pages from an httplib server running on its own thread. The constructor registers
 * the handlers, binds a free port and only then starts the thread, so the origin is known when it
 * returns. Handlers and the test share pages_, held_ and released_ under mu_. A request for
 * "/hold" sets held_, which wakes WaitHeld, and then waits for Release.
 */
#include "support/site.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void MakeCertificate(const fs::path& dir) {
  // The address goes into subjectAltName because clients check an IP address there. -nodes leaves
  // the key without a passphrase, so nothing prompts for one.
  int rc = RunTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "2", "-keyout",
                    (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()});
  ASSERT_EQ(rc, 0) << "openssl req failed";
}

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // One last check catches a condition that came true during the final sleep, and makes a zero
  // timeout still test once.
  return cond();
}

Site::Site(bool tls) : tls_(tls) {
  if (tls) {
    MakeCertificate(dir_.Path());
    server_ = std::make_unique<httplib::SSLServer>((dir_ / "cert.pem").c_str(), (dir_ / "key.pem").c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  Page("/", "<!doctype html><title>Portal page</title><p id=x>portal page</p>");
  Page("/other", "<!doctype html><title>Other</title><p>other page</p>");
  server_->Get("/cookies", [tls](const httplib::Request&, httplib::Response& res) {
    std::string secure = tls ? "; Secure" : "";
    // The headers are a multimap, so each emplace adds another Set-Cookie line.
    res.headers.emplace("Set-Cookie", "plain=1; Path=/");
    res.headers.emplace("Set-Cookie", "hidden=2; Path=/; HttpOnly" + secure);
    res.headers.emplace("Set-Cookie", "lasting=3; Path=/; Max-Age=3600");
    res.headers.emplace("Set-Cookie", "elsewhere=4; Path=/nowhere");
    res.set_content("<!doctype html><title>Cookies</title>", "text/html");
  });
  server_->Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mu_);
    held_ = true;
    cv_.notify_all();
    // Waiting gives up mu_, so Page, Release and other requests can go on meanwhile. Without a
    // Release it answers after 20 seconds.
    cv_.wait_for(lock, 20s, [&] { return released_; });
    res.set_content("<!doctype html><title>Held</title>", "text/html");
  });
  // httplib takes the first handler that matches, so this catch-all must be registered last.
  // Looking pages up per request lets Page add them while the server runs.
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    auto it = pages_.find(req.path);
    if (it == pages_.end()) {
      res.status = 404;
      return;
    }
    res.set_content(it->second, "text/html; charset=utf-8");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  origin_ = fmt::format("{}://127.0.0.1:{}", tls ? "https" : "http", port_);
}

Site::~Site() {
  // A handler waiting in "/hold" would keep the server thread from finishing, so it is released
  // before the stop and the join.
  Release();
  server_->stop();
  thread_.join();
}

void Site::Page(const std::string& path, std::string html) {
  std::lock_guard lock(mu_);
  pages_[path] = std::move(html);
}

std::string Site::Host() const { return fmt::format("127.0.0.1:{}", port_); }

std::string Site::CertFile() const { return tls_ ? (dir_ / "cert.pem").string() : std::string(); }

bool Site::WaitHeld() {
  std::unique_lock lock(mu_);
  // held_ is not reset, so once "/hold" has been asked for, later calls return true at once. False
  // means 20 seconds passed.
  return cv_.wait_for(lock, 20s, [&] { return held_; });
}

void Site::Release() {
  std::lock_guard lock(mu_);
  released_ = true;
  cv_.notify_all();
}

}  // namespace testing_support
