// The support request against a loopback server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "app/account/support.hpp"
#include "app/support_helpers.hpp"
#include "base/context.hpp"
#include "portal/settings.hpp"
#include "support/testing.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

using namespace std::chrono_literals;
using fernquill::testing::loopback;
using testing_support::ScopedEnv;

// A request with valid fields for the tests in which only the server or its address matters. It
// names no address, so the target has to be set up before the call.
base::Result<std::string> send() {
  return fernquill::sendSupport(base::Context(), "ann@example.com", "Crash", "It stopped.");
}

TEST(SendSupport, PostsTheJSONBodyAndReturnsTheReplyAddress) {
  // The handler only records what it received. The checks come after the reply has returned, when
  // the handler is done writing to these variables.
  loopback s;
  std::string method, path, type, body;
  s.srv().Post("/api/support", [&](const httplib::Request& req, httplib::Response& res) {
    method = req.method;
    path = req.path;
    type = req.get_header_value("Content-Type");
    body = req.body;
    res.set_content(R"({"email":"help@fernquill.example","ok":true})", "application/json");
  });
  // The stray spaces and the final line break are there to be trimmed, while the quotes, the inner
  // line break and the accented letter have to survive.
  auto reply = fernquill::sendSupport(base::Context(), " ann@example.com", "  Export fails \u00e9 ",
                                      "Steps:\n1. \"Render\"\n");
  ASSERT_TRUE(reply) << reply.error().Text();
  EXPECT_EQ(*reply, "help@fernquill.example");
  EXPECT_EQ(method, "POST");
  EXPECT_EQ(path, "/api/support");
  EXPECT_EQ(type, "application/json");
  // Compared as exact text, so the order of the members counts as well as their values. The
  // accented letter goes out as plain UTF-8 and not as an escape.
  EXPECT_EQ(body, "{\"description\":\"Steps:\\n1. \\\"Render\\\"\",\"email\":\"ann@example.com\","
                  "\"os\":\"linux/amd64\",\"title\":\"Export fails \u00e9\",\"version\":\"" +
                      fernquill::appVersion() + "\"}");
}

TEST(SendSupport, RepliesAndTheirOutcome) {
  // Valid JSON that names an address, but too long to be read whole. The part that is read no
  // longer parses, so the request counts as sent with no address known.
  const std::string overCap = R"({"email":")" + std::string(70000, 'x') + R"(@example.com"})";
  // Exactly at the limit the body is still read whole.
  std::string atCap = R"({"Email":"help@example.com","pad":")";
  // The padding fills what is left after the opening text and the two closing characters, so the
  // body ends exactly on the limit. One byte more and its end would be cut off.
  atCap += std::string(fernquill::kSupportReplyLimit - atCap.size() - 2, 'p') + "\"}";
  ASSERT_EQ(atCap.size(), fernquill::kSupportReplyLimit);

  struct row {
    const char* why;
    int status;
    std::string body;
    bool ok;
    std::string want;  // the reply address, or the error text
  };
  // With status 200 the request was accepted, so a body that can't be used costs only the reply
  // address and never turns success into failure. For the other statuses the server's own error
  // text is shown when it can be read and isn't empty, and otherwise the status number. In the 503
  // row the error stands behind 70000 characters of padding and is therefore never seen.
  const row rows[] = {
      {"200 naming an address", 200, R"({"email":"help@example.com"})", true, "help@example.com"},
      {"200 with the key in another case", 200, R"({"EMAIL":"help@example.com"})", true, "help@example.com"},
      {"200 without an address", 200, R"({"status":"queued"})", true, ""},
      {"200 with an empty body", 200, "", true, ""},
      {"200 whose body is not JSON", 200, "<html>thanks</html>", true, ""},
      {"200 whose body is a JSON array", 200, R"(["help@example.com"])", true, ""},
      {"200 whose address is not a text", 200, R"({"email":42})", true, ""},
      {"200 with a body at the limit", 200, atCap, true, "help@example.com"},
      {"200 with a body over the limit", 200, overCap, true, ""},
      {"429 with a lower-case error", 429, R"({"error":"Too many requests. Try again in an hour."})", false,
       "Too many requests. Try again in an hour."},
      {"400 with both members", 400, R"({"Error":"Title is required.","Email":"help@example.com"})", false,
       "Title is required."},
      {"500 with an empty error", 500, R"({"error":""})", false, "couldn't send (HTTP 500)"},
      {"502 whose body is not JSON", 502, "Bad Gateway", false, "couldn't send (HTTP 502)"},
      {"503 with its error past the limit", 503, R"({"pad":")" + std::string(70000, 'p') + R"(","error":"busy"})",
       false, "couldn't send (HTTP 503)"},
      {"302 is not followed", 302, "", false, "couldn't send (HTTP 302)"},
  };
  for (const row& r : rows) {
    // Each row gets a server of its own, so no reply carries over to the next.
    loopback s;
    s.reply(r.status, r.body);
    auto reply = send();
    // This has to stop the test on a mismatch. Both messages read the address or the error
    // according to what the reply holds, never the absent one.
    ASSERT_EQ(reply.has_value(), r.ok) << r.why << ": " << (reply ? *reply : reply.error().Text());
    EXPECT_EQ(reply ? *reply : reply.error().Text(), r.want) << r.why;
  }
}

TEST(SendSupport, SlowServerPastTheLimitCannotBeReached) {
  loopback s;
  s.srv().Post("/api/support", [&](const httplib::Request&, httplib::Response& res) {
    // Keeps the reply back, so that the 300 ms limit is what ends the request.
    s.hold();
    res.set_content(R"({"email":"late@example.com"})", "application/json");
  });
  auto [ctx, cancel] = base::WithTimeout(base::Context(), 300ms);
  auto started = std::chrono::steady_clock::now();
  auto reply = fernquill::sendSupport(ctx, "ann@example.com", "Crash", "It stopped.");
  cancel();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().Text(), "couldn't reach Fernquill: check your connection");
  // The bound is wide on purpose, so that a busy machine doesn't fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "the limit ends the wait, not the reply";
}

TEST(SendSupport, NoServerCannotBeReached) {
  // A port that was free a moment ago and where nothing listens.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  // The port stays 0, which lets the system pick a free one; getsockname then tells which it was.
  // The socket is never put into listening and is closed before the request, so a connection is
  // refused.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  close(fd);
  int port = ntohs(addr.sin_port);
  ScopedEnv url("FERNQUILL_SUPPORT_URL", "http://127.0.0.1:" + std::to_string(port) + "/api/support");
  auto reply = send();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().Text(), "couldn't reach Fernquill: check your connection");
}

TEST(SendSupport, UnusableAddressIsReportedAsItIs) {
  // Two schemes that can't be used, a scheme without a host, and text that is no URL. Each is
  // reported as an invalid address, not as a connection problem, so a user isn't told to check the
  // network for a wrong setting.
  for (const char* url : {"ftp://127.0.0.1/api/support", "file:///etc/passwd", "http://", "no address at all"}) {
    ScopedEnv env("FERNQUILL_SUPPORT_URL", url);
    auto reply = send();
    ASSERT_FALSE(reply) << url;
    EXPECT_TRUE(reply.error().Text().starts_with("invalid support address \"")) << reply.error().Text();
  }
}

TEST(SendSupport, VerifiesTheServersCertificate) {
  testing_support::TempDir dir;
  std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  ASSERT_EQ(testing_support::RunTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                      "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                      "subjectAltName=IP:127.0.0.1"}),
            0);
  loopback s(cert, key);
  bool reached = false;
  s.srv().Post("/api/support", [&](const httplib::Request&, httplib::Response& res) {
    reached = true;
    res.set_content("{}", "application/json");
  });
  auto reply = send();
  ASSERT_FALSE(reply) << "a self-signed certificate is refused";
  EXPECT_EQ(reply.error().Text(), "couldn't reach Fernquill: check your connection");
  EXPECT_FALSE(reached) << "nothing was sent to an unverified server";
}

// scopedPortal points the portal settings at a stand-in and restores them.
class scopedPortal {
 public:
  explicit scopedPortal(portal::Settings s) : saved_(portal::CurrentSettings()) { portal::UseSettings(std::move(s)); }
  ~scopedPortal() { portal::UseSettings(saved_); }

 private:
  portal::Settings saved_;
};

TEST(SendSupport, ReachesTheLocalPortalStandinAtItsOrigin) {
  ScopedEnv url("FERNQUILL_SUPPORT_URL", std::nullopt);
  auto server = standin::Server::Start({});
  ASSERT_TRUE(server) << server.error().Text();
  standin::Server& s = **server;
  {
    scopedPortal settings({s.Origin(), s.Passphrase(), s.CAFile()});
    EXPECT_EQ(fernquill::supportURL(), s.Origin() + "/api/support");
    auto reply = fernquill::sendSupport(base::Context(), " ann@example.com ", "Crash on export", "It stopped.");
    ASSERT_TRUE(reply) << reply.error().Text();
    EXPECT_EQ(*reply, "ann@example.com");
    s.WithState([&](standin::State& st) {
      ASSERT_EQ(st.supportRequests.size(), 1u);
      EXPECT_EQ(st.supportRequests[0].value("title", ""), "Crash on export");
      EXPECT_EQ(st.supportRequests[0].value("os", ""), "linux/amd64");
    });

    auto refused = fernquill::sendSupport(base::Context(), "ann@localhost", "Crash", "It stopped.");
    // The refusal comes back as a readable sentence, with no status number, ready to be shown in
    // the form.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), "Please give an email address we can reply to.");

    s.SetFault("support", standin::Fault::RateLimit("60"));
    auto limited = fernquill::sendSupport(base::Context(), "ann@example.com", "Crash", "It stopped.");
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().Text(), "couldn't send (HTTP 429)") << "the reply names no error";
    // Cleared so that the failure in the next block can only come from the certificate, not from
    // the rate limit.
    s.ClearFaults();
  }
  {
    // The same server with the authority file left out: the refusal then depends on that one
    // setting.
    scopedPortal settings({s.Origin(), s.Passphrase(), ""});
    auto untrusted = fernquill::sendSupport(base::Context(), "ann@example.com", "Crash", "It stopped.");
    ASSERT_FALSE(untrusted) << "without the stand-in's authority its certificate is refused";
    EXPECT_EQ(untrusted.error().Text(), "couldn't reach Fernquill: check your connection");
  }
}

}  // namespace
