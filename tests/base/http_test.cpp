/*
 * Checks HTTPDo against a real server on the loopback address. Each test that needs replies starts
 * its own server, registers handlers, sends a request and compares what the handler saw with what
 * the caller got back. Handlers run on the server's threads and write into locals of the test,
 * which reads them only after HTTPDo has returned. Request bodies come from a string or a reader,
 * and reply bodies go to a string with a limit or to a sink.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/context.hpp"
#include "base/http.hpp"

namespace {

using namespace std::chrono_literals;

// A plain HTTP server on a free loopback port.
class server {
 public:
  server() {
    // Bound before the thread starts, so port_ is set and url is right once the constructor
    // returns.
    port_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
  }
  ~server() {
    // Must come before stop and join: a handler still inside hold would otherwise keep the join
    // waiting for up to a minute.
    release_ = true;
    srv_.stop();
    thread_.join();
  }
  httplib::Server& srv() { return srv_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // hold waits until the test ends (or a minute), for slow replies.
  void hold() const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!release_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  }

 private:
  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
  // Set by the test's thread and polled by handler threads, hence atomic.
  std::atomic<bool> release_{false};
};

TEST(HTTP, SendsMethodHeadersAndBody) {
  server s;
  std::string seen;
  s.srv().Put("/thing", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req.method + " " + req.get_header_value("X-One") + " " + req.get_header_value("Content-Type") + " " + req.body;
    res.set_header("X-Reply", "yes");
    res.set_content("done", "text/plain");
  });
  base::HTTPRequest r;
  r.method = "PUT";
  r.url = s.url("/thing");
  r.headers = {{"X-One", "1"}, {"Content-Type", "application/x-test"}};
  r.body = "payload";
  auto reply = base::HTTPDo(base::Context(), r);
  ASSERT_TRUE(reply) << reply.error().Text();
  EXPECT_EQ(seen, "PUT 1 application/x-test payload");
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "done");
  // Sent as X-Reply and asked for in lower case, so the lookup ignores case.
  EXPECT_EQ(reply->Header("x-reply"), "yes");
}

TEST(HTTP, StreamsARequestBodyFromAReader) {
  server s;
  std::string seen;
  auto handler = [&](const httplib::Request& req, httplib::Response& res) {
    seen = req.method + " " + req.get_header_value("Content-Length") + " " + req.body;
    res.set_content("ok", "text/plain");
  };
  s.srv().Put("/part", handler);
  s.srv().Post("/part", handler);
  const std::string data = "0123456789abcdefghij";
  for (std::string method : {"PUT", "POST"}) {
    // Position and reader are made anew for each method, since one request uses the reader up.
    size_t pos = 0;
    base::HTTPRequest r;
    r.method = method;
    r.url = s.url("/part");
    // The size is declared ahead because a reader cannot tell it; it arrives as the Content-Length
    // of 20 that the handler records.
    r.bodySize = static_cast<int64_t>(data.size());
    // Three bytes at a time, as a reader over a file range might give them.
    r.bodyReader = [&](char* buf, size_t size) -> base::Result<size_t> {
      // Never more than the buffer holds or the data has left. The 20 bytes come as six threes and
      // a two, and any further call gives 0, the end.
      size_t n = std::min({size, size_t{3}, data.size() - pos});
      std::copy_n(data.data() + pos, n, buf);
      pos += n;
      return n;
    };
    auto reply = base::HTTPDo(base::Context(), r);
    ASSERT_TRUE(reply) << reply.error().Text();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(seen, method + " 20 " + data);
  }

  // A reader that fails ends the exchange with its error.
  base::HTTPRequest r;
  r.method = "PUT";
  r.url = s.url("/part");
  // Promises 1000 bytes, but the reader fails on its first call, before giving any.
  r.bodySize = 1000;
  r.bodyReader = [](char*, size_t) -> base::Result<size_t> { return base::Failf("read the source file: gone"); };
  auto reply = base::HTTPDo(base::Context(), r);
  ASSERT_FALSE(reply);
  // The reader's own text comes back unchanged, with nothing put in front.
  EXPECT_EQ(reply.error().Text(), "read the source file: gone");
}

TEST(HTTP, KeepsTheBodyUpToItsLimit) {
  server s;
  s.srv().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(100000, 'x'), "text/plain");
  });
  base::HTTPRequest r;
  r.url = s.url("/big");
  r.bodyLimit = 100000;
  auto whole = base::HTTPDo(base::Context(), r);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->truncated);
  EXPECT_EQ(whole->body.size(), 100000u);
  // A body of exactly the limit is whole; one byte less cuts it. The cut is still a success, told
  // only by the truncated flag.
  r.bodyLimit = 99999;
  auto cut = base::HTTPDo(base::Context(), r);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->truncated);
  EXPECT_EQ(cut->body.size(), 99999u);
}

TEST(HTTP, StreamsToASinkThatMayStop) {
  server s;
  s.srv().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(1 << 20, 'x'), "text/plain");
  });
  base::HTTPRequest r;
  r.url = s.url("/big");
  size_t got = 0;
  r.onBody = [&](int status, std::string_view chunk) {
    EXPECT_EQ(status, 200);
    got += chunk.size();
    // Returning false stops the transfer. The chunk that crosses 1000 is counted in full and chunk
    // sizes are not fixed, so the checks below give bounds and not an exact number.
    return got < 1000;
  };
  auto reply = base::HTTPDo(base::Context(), r);
  // A stop asked for by the sink is not an error.
  ASSERT_TRUE(reply);
  EXPECT_GE(got, 1000u);
  EXPECT_LT(got, 1u << 20);
  // Chunks handed to the sink are not gathered in the body as well.
  EXPECT_TRUE(reply->body.empty());
}

TEST(HTTP, DoesNotFollowRedirectsUnlessAsked) {
  server s;
  s.srv().Get("/from", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/to"); });
  s.srv().Get("/to", [](const httplib::Request&, httplib::Response& res) { res.set_content("here", "text/plain"); });
  base::HTTPRequest r;
  r.url = s.url("/from");
  auto stay = base::HTTPDo(base::Context(), r);
  ASSERT_TRUE(stay);
  // 302 is what set_redirect sends when no status is given.
  EXPECT_EQ(stay->status, 302);
  EXPECT_EQ(stay->Header("Location"), "/to");
  r.followRedirects = true;
  auto moved = base::HTTPDo(base::Context(), r);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 200);
  EXPECT_EQ(moved->body, "here");
}

TEST(HTTP, EndsWithTheContextOrItsOwnLimit) {
  server s;
  s.srv().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    // Keeps the reply back for longer than either wait below; the server's destructor releases it.
    s.hold();
    res.set_content("late", "text/plain");
  });
  base::HTTPRequest r;
  r.url = s.url("/slow");

  auto [ctx, cancel] = base::WithCancel(base::Context());
  auto timer = std::thread([c = cancel] {
    // Leaves time for the request to be under way, so that the cancel interrupts a running
    // exchange.
    std::this_thread::sleep_for(100ms);
    c();
  });
  auto start = std::chrono::steady_clock::now();
  auto canceled = base::HTTPDo(ctx, r);
  timer.join();
  ASSERT_FALSE(canceled);
  EXPECT_TRUE(canceled.error().Is(base::kCanceled));
  // 30 s lies below the 60 s of hold, so a call that sat out the reply would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "the cancel ends the wait, not the reply";

  // The request's own limit has an error kind apart from the context's deadline, so callers can
  // tell the two.
  r.timeout = 150ms;
  auto timed = base::HTTPDo(base::Context(), r);
  ASSERT_FALSE(timed);
  EXPECT_TRUE(timed.error().Is(base::kHTTPTimeout));
}

TEST(HTTP, ReportsUnreachableHostsAndBadSchemes) {
  // A port that was free a moment ago and has no listener now.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port asks the kernel to choose a free one, which getsockname then reads back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  int port = ntohs(addr.sin_port);
  base::HTTPRequest r;
  r.timeout = 5s;
  r.url = "http://127.0.0.1:" + std::to_string(port) + "/secret?token=abc";
  auto refused = base::HTTPDo(base::Context(), r);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(base::kHTTPFailed));
  // The query can carry secrets, so it must not reach the error text.
  EXPECT_EQ(refused.error().Text().find("token=abc"), std::string::npos);

  r.url = "file:///etc/passwd";
  EXPECT_FALSE(base::HTTPDo(base::Context(), r));
  r.url = "http://127.0.0.1/";
  // A line break in a value would end this header and begin another one on the wire.
  r.headers = {{"X-Bad", "a\r\nInjected: 1"}};
  EXPECT_FALSE(base::HTTPDo(base::Context(), r));
}

TEST(HTTP, CookieJarSendsAndKeepsCookies) {
  server s;
  std::string seen;
  s.srv().Get("/set", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "fresh=2; Path=/");
    res.set_content("ok", "text/plain");
  });
  s.srv().Get("/see", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req.get_header_value("Cookie");
    res.set_content("ok", "text/plain");
  });
  // Shared by both requests, so a cookie set by the first reply goes out with the second request.
  auto jar = std::make_shared<base::HTTPCookieJar>();
  // A line of the Netscape cookie file format: host, subdomain flag, path, secure flag, expiry,
  // name and value, split by tabs. The #HttpOnly_ prefix marks the cookie and is not a comment;
  // expiry 0 means a session cookie.
  ASSERT_TRUE(jar->Add("#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tseeded\t1"));
  // The line break would smuggle in a second line, so the whole text is refused.
  EXPECT_FALSE(jar->Add("127.0.0.1\tFALSE\t/\tFALSE\t0\tbad\t1\nother"));
  base::HTTPRequest r;
  r.cookies = jar;
  r.url = s.url("/set");
  ASSERT_TRUE(base::HTTPDo(base::Context(), r));
  r.url = s.url("/see");
  ASSERT_TRUE(base::HTTPDo(base::Context(), r));
  EXPECT_NE(seen.find("seeded=1"), std::string::npos) << seen;
  EXPECT_NE(seen.find("fresh=2"), std::string::npos) << seen;
  // Just seeded and fresh: the refused line left nothing behind.
  EXPECT_EQ(jar->Lines().size(), 2u);
}

}  // namespace
