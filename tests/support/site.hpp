// A small local web site for tests: HTTPS with a self-signed certificate
// for 127.0.0.1 (or plain HTTP) on a free port.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "support/testing.hpp"

namespace testing_support {

// MakeCertificate writes cert.pem and key.pem into dir: a self-signed
// certificate for 127.0.0.1 and its key.
void MakeCertificate(const std::filesystem::path& dir);

// WaitFor polls cond every 50 ms until it holds or the time is up, and
// reports whether it held.
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Site serves these pages until it is destroyed:
//   "/"        title "Portal page", text "portal page"
//   "/other"   title "Other"
//   "/cookies" sets "plain", "hidden" (HttpOnly, and Secure over HTTPS),
//              "lasting" (an hour) and "elsewhere" (path "/nowhere")
//   "/hold"    answers only after Release
// and any page given to Page; other paths answer 404.
class Site {
 public:
  explicit Site(bool tls);
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  // Page serves html at path (GET), in place of what was there.
  void Page(const std::string& path, std::string html);
  httplib::Server& Server() { return *server_; }

  std::string URL(std::string_view path) const { return origin_ + std::string(path); }
  const std::string& Origin() const { return origin_; }
  // Host is "127.0.0.1:" and the port.
  std::string Host() const;
  // CertFile is the certificate (empty without TLS).
  std::string CertFile() const;
  // WaitHeld waits until "/hold" has been asked for.
  bool WaitHeld();
  void Release();

 private:
  TempDir dir_;
  bool tls_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string origin_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false, released_ = false;
  std::map<std::string, std::string> pages_;
};

}  // namespace testing_support
