// A small local web site for the browser tests, over HTTPS with a
// self-signed certificate for 127.0.0.1, or over plain HTTP.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "support/testing.hpp"

namespace platform_test {

// MakeCertificate writes cert.pem and key.pem into dir: a self-signed
// certificate for 127.0.0.1 and its key.
void MakeCertificate(const std::filesystem::path& dir);

// Site serves "/" (title "Portal page"), "/other" (title "Other"),
// "/cookies" (sets four cookies) and "/hold" (answers only after Release).
class Site {
 public:
  explicit Site(bool tls);
  ~Site();
  std::string URL(std::string_view path) const { return origin_ + std::string(path); }
  std::string CertFile() const { return (dir_ / "cert.pem").string(); }
  // WaitHeld waits until "/hold" has been asked for.
  bool WaitHeld();
  void Release();

 private:
  testing_support::TempDir dir_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string origin_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false, released_ = false;
};

}  // namespace platform_test
