// A loopback support endpoint for the support form's tests.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/testing.hpp"

namespace fernquill::testing {

// loopback is an HTTP (or, given a certificate, HTTPS) server on a free
// loopback port that the support endpoint points at while it lives.
class loopback {
 public:
  loopback() : srv_(std::make_unique<httplib::Server>()) { start("http"); }
  loopback(const std::string& cert, const std::string& key)
      : srv_(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())) {
    start("https");
  }
  ~loopback() {
    release_ = true;
    srv_->stop();
    thread_.join();
  }
  httplib::Server& srv() { return *srv_; }
  void release() { release_ = true; }
  // reply answers every support request with status and body.
  void reply(int status, std::string body) {
    srv_->Post("/api/support", [this, status, body](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
  // requests counts the requests reply answered.
  std::atomic<int> requests{0};

  // hold keeps a handler waiting until release or the end of the test (at
  // most a minute).
  void hold() const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!release_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  void start(const std::string& scheme) {
    int port = srv_->bind_to_any_port("127.0.0.1");
    url_ = std::make_unique<testing_support::ScopedEnv>(
        "FERNQUILL_SUPPORT_URL",
        scheme + "://127.0.0.1:" + std::to_string(port) + "/api/support");
    thread_ = std::thread([this] { srv_->listen_after_bind(); });
    // stop() before the loop runs would be lost, and the loop would wait forever.
    while (!srv_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::unique_ptr<httplib::Server> srv_;
  std::unique_ptr<testing_support::ScopedEnv> url_;
  std::thread thread_;
  std::atomic<bool> release_{false};
};

}  // namespace fernquill::testing
