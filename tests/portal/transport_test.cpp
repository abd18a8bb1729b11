#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "base/log.hpp"
#include "portal/errors.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "portal/transport.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;
using standin::Fault;
using testing_support::PortalStandin;

const standin::LoggedRequest* last(const std::vector<standin::LoggedRequest>& log) {
  return log.empty() ? nullptr : &log.back();
}

portal::portalRequest writeTo(std::string url, std::string body = "{}") {
  portal::portalRequest req;
  req.method = "POST";
  req.URL = std::move(url);
  req.body = std::move(body);
  req.failureText = std::string(portal::kChangeFailure);
  return req;
}

TEST(Transport, ReadRuleSendsTheAccountHeaders) {
  PortalStandin portal;
  auto client = portal.Client();
  auto got = client->get(base::Context(), client->base() + "/summaryInfo", "application/json", 1 << 20);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_NE(got->body.find("RevenueToDate"), std::string::npos);
  EXPECT_NE(got->contentType.find("application/json"), std::string::npos);

  auto log = portal.Server().Requests();
  const auto* r = last(log);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->endpoint, "summary");
  EXPECT_EQ(r->method, "GET");
  EXPECT_EQ(r->path, "/api/member/M10482/summaryInfo");
  EXPECT_EQ(r->Header("token"), client->token());
  EXPECT_EQ(r->Header("Content-Type"), "application/vnd.ruvirive.v1+json");
  EXPECT_EQ(r->Header("Accept"), "application/json");
  EXPECT_EQ(r->Header("Referer"), portal.Server().Origin() + "/my-ruvirive/submitted-content/footage");
  EXPECT_EQ(r->Header("X-Requested-With"), "");
  EXPECT_TRUE(r->body.empty());
  // The stored cookies went back, the HttpOnly session cookie among them.
  EXPECT_FALSE(r->cookies.at("rv_session").empty());
  EXPECT_EQ(r->cookies.at("rv_locale"), "en");
}

TEST(Transport, WriteRuleHeadersAndReferers) {
  PortalStandin portal;
  auto client = portal.Client();
  std::string url = client->base() + "/footages";
  portal.Server().SetFault(url.substr(portal.Server().Origin().size()), Fault::Status(200, R"({"success":true})"));

  auto plain = client->write(base::Context(), writeTo(url, R"([{"footageId":"1"}])"));
  ASSERT_TRUE(plain) << plain.error().Text();
  auto log = portal.Server().Requests();
  EXPECT_EQ(log.back().Header("Referer"), portal.Server().Origin() + "/my-ruvirive/workspace");
  EXPECT_EQ(log.back().Header("X-Requested-With"), "");
  EXPECT_EQ(log.back().body, R"([{"footageId":"1"}])");

  auto form = client->sendWith(base::Context(), "PUT", url, "multipart/form-data; boundary=x", "--x--");
  ASSERT_TRUE(form);
  log = portal.Server().Requests();
  EXPECT_EQ(log.back().method, "PUT");
  EXPECT_EQ(log.back().Header("X-Requested-With"), "XMLHttpRequest");
  EXPECT_EQ(log.back().Header("Content-Type"), "multipart/form-data; boundary=x");
  EXPECT_EQ(log.back().Header("Accept"), "application/json");

  portal::portalRequest req = writeTo(url);
  req.refererPath = "/my-ruvirive/curation";
  req.accept = "text/plain";
  ASSERT_TRUE(client->write(base::Context(), req));
  log = portal.Server().Requests();
  EXPECT_EQ(log.back().Header("Referer"), portal.Server().Origin() + "/my-ruvirive/curation");
  EXPECT_EQ(log.back().Header("Accept"), "text/plain");
  EXPECT_EQ(log.back().Header("Content-Type"), "application/vnd.ruvirive.v1+json");
}

TEST(Transport, QueriesAreSortedAndIdsAreOneSegment) {
  EXPECT_EQ(portal::formQuery({{"keywords", "red car"}, {"index", "0"}, {"filterStatus", "A&B=C"}, {"field", "ü/?"}}),
            "field=%C3%BC%2F%3F&filterStatus=A%26B%3DC&index=0&keywords=red+car");
  EXPECT_EQ(portal::formQuery({{"b", "2"}, {"a", "x"}, {"b", "1"}}), "a=x&b=2&b=1");

  struct tc {
    std::string id, segment;
  } cases[] = {{"M10482", "M10482"},      {"a-b_c.d~e", "a-b_c.d~e"}, {"a/b", "a%2Fb"},     {"x y", "x%20y"},
               {"..", "%2E%2E"},          {".", "%2E"},               {"?#%", "%3F%23%25"}, {"é", "%C3%A9"},
               {"a;b,c", "a%3Bb%2Cc"},    {"$&+:=@", "$&+:=@"}};
  for (const auto& c : cases) EXPECT_EQ(portal::pathSegment(c.id), c.segment) << c.id;

  PortalStandin portal;
  auto client = portal.Client();
  std::string url = client->base() + "/footage/" + portal::pathSegment("clip 7/..") + "/request-metadata?" +
                    portal::formQuery({{"limit", "20"}, {"index", "0"}, {"keywords", "sea & sky"}});
  auto got = client->get(base::Context(), url, "application/json", 1024);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "portal returned HTTP 404");
  auto log = portal.Server().Requests();
  EXPECT_EQ(log.back().target, "/api/member/M10482/footage/clip%207%2F../request-metadata?index=0&keywords=sea+%26+sky&limit=20");
}

struct statusCase {
  std::string name;
  Fault fault;
  bool write;
  bool gated;
  std::string text;  // the error's text; empty when the request succeeds
};

TEST(Transport, StatusesMapToErrors) {
  PortalStandin portal;
  auto client = portal.Client();
  std::string path = "/api/member/M10482/anything";
  std::string url = portal.Server().Origin() + path;
  const std::string signIn(portal::ErrSignIn.name);

  std::vector<statusCase> cases = {
      {"401 read", Fault::Status(401), false, false, signIn},
      {"403 read", Fault::Status(403), false, false, signIn},
      {"401 plain write", Fault::Status(401), true, false, signIn},
      {"403 plain write", Fault::Status(403), true, false, signIn},
      {"401 gated write", Fault::Status(401), true, true, "RuvirIve refused this for your account (HTTP 401)"},
      {"403 gated write", Fault::Status(403), true, true, "RuvirIve refused this for your account (HTTP 403)"},
      {"302 read", Fault::Redirect(302, "/auth/login"), false, false, "portal returned HTTP 302"},
      {"302 write", Fault::Redirect(302, "/auth/login"), true, false, ""},
      {"500 read", Fault::Status(500, R"({"message":"boom"})"), false, false, "portal returned HTTP 500"},
      {"500 write with tags", Fault::Status(500, R"({"message":"<p>Title</p> is <b>too long</b>"})"), true, false,
       "Title  is  too long"},
      {"400 write not JSON", Fault::Status(400, "<html>bad</html>"), true, false, "portal returned HTTP 400"},
      {"422 write without message", Fault::Status(422, R"({"success":false})"), true, false, "portal returned HTTP 422"},
      {"429 write", Fault::RateLimit("120"), true, false, "Too many requests"},
      {"204 read", Fault::Status(204), false, false, "portal returned HTTP 204"},
  };
  for (const auto& c : cases) {
    portal.Server().SetFault(path, c.fault);
    base::Error err;
    bool ok;
    if (c.write) {
      portal::portalRequest req = writeTo(url);
      req.denied = c.gated;
      auto r = client->write(base::Context(), req);
      ok = r.has_value();
      if (ok && c.name == "302 write") {
        EXPECT_EQ(*r, "moved");
      }
      if (!ok) err = r.error();
    } else {
      auto r = client->get(base::Context(), url, "application/json", 1 << 20);
      ok = r.has_value();
      if (!ok) err = r.error();
    }
    if (c.text.empty()) {
      EXPECT_TRUE(ok) << c.name << ": " << err.Text();
      continue;
    }
    ASSERT_FALSE(ok) << c.name;
    EXPECT_EQ(err.Text(), c.text) << c.name;
    EXPECT_EQ(err.Is(portal::ErrSignIn), c.text == signIn) << c.name;
    const auto* denied = err.As<portal::DeniedError>();
    EXPECT_EQ(denied != nullptr, c.gated) << c.name;
    if (denied) {
      EXPECT_EQ(denied->Status, c.fault.status) << c.name;
    }
  }
}

TEST(Transport, TooManyRequestsCarriesTheWait) {
  PortalStandin portal;
  auto client = portal.Client();
  std::string path = "/api/member/M10482/workspace/count-uploaded";
  std::string url = portal.Server().Origin() + path;

  portal.Server().SetFault(path, Fault::RateLimit("120"));
  auto seconds = client->get(base::Context(), url, "application/json", 65536);
  ASSERT_FALSE(seconds);
  EXPECT_EQ(seconds.error().Text(), "RuvirIve is busy (too many requests); try again shortly");
  ASSERT_NE(seconds.error().As<portal::RateLimitError>(), nullptr);
  EXPECT_EQ(seconds.error().As<portal::RateLimitError>()->RetryAfter, 120s);

  // An HTTP date 90 s ahead.
  time_t ahead = time(nullptr) + 90;
  char date[64];
  struct tm tm;
  gmtime_r(&ahead, &tm);
  strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  portal.Server().SetFault(path, Fault::RateLimit(date));
  auto dated = client->get(base::Context(), url, "application/json", 65536);
  ASSERT_FALSE(dated);
  auto wait = dated.error().As<portal::RateLimitError>()->RetryAfter;
  EXPECT_GT(wait, 85s);
  EXPECT_LE(wait, 90s);
}

TEST(Transport, ReadsStopAtTheirCap) {
  PortalStandin portal;
  auto client = portal.Client();
  std::string path = "/api/member/M10482/earningSummary";
  std::string url = portal.Server().Origin() + path;
  portal.Server().SetFault(path, Fault::Status(200, std::string(4096, 'y')));
  auto exact = client->get(base::Context(), url, "application/json", 4096);
  ASSERT_TRUE(exact) << exact.error().Text();
  EXPECT_EQ(exact->body.size(), 4096u);
  auto over = client->get(base::Context(), url, "application/json", 4095);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Text(), "portal response could not be read");

  // A write reads 1 MiB of its reply and no more.
  portal.Server().SetFault(path, Fault::Status(200, std::string((1 << 20) + 10, 'z')));
  auto written = client->write(base::Context(), writeTo(url));
  ASSERT_TRUE(written) << written.error().Text();
  EXPECT_EQ(written->size(), size_t{1} << 20);
}

TEST(Transport, SlowRepliesHitTheExchangeLimit) {
  PortalStandin portal;
  auto client = portal.Client("demo", 300ms);
  std::string path = "/api/member/M10482/summaryInfo";
  portal.Server().SetFault(path, Fault::Slow(120s));

  auto start = std::chrono::steady_clock::now();
  auto read = client->get(base::Context(), client->base() + "/summaryInfo", "application/json", 1 << 20);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Text(), "request failed; check your connection and retry");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "the limit ends the wait, not the reply";

  auto written = client->write(base::Context(), writeTo(client->base() + "/summaryInfo"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().Text(), "request failed; check your connection (the change may not have been saved)");

  // The caller's own context ending gives its error, not the failure text.
  auto slow = portal.Client("demo", 10s);
  auto [ctx, cancel] = base::WithTimeout(base::Context(), 200ms);
  auto ended = slow->get(ctx, slow->base() + "/summaryInfo", "application/json", 1 << 20);
  ASSERT_FALSE(ended);
  EXPECT_TRUE(ended.error().Is(base::kDeadline)) << ended.error().Text();
}

// stallingServer answers every request on a loopback port with a 200 head
// promising more body than it sends, then holds the connection open until the
// test ends.
class stallingServer {
 public:
  stallingServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~stallingServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (int c : clients_) ::close(c);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void serve() {
    while (true) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      const std::string reply =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"success\":true";
      (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      std::lock_guard lock(mu_);
      clients_.push_back(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<int> clients_;
};

TEST(Transport, ABodyCutShortByTheCallerIsAReadErrorOrKeptBytes) {
  PortalStandin portal;
  auto client = portal.Client("demo", 30s);
  stallingServer stall;

  // A read whose reply head arrived: the rule's own read error, with the
  // caller's end kept as its cause.
  {
    auto [ctx, cancel] = base::WithTimeout(base::Context(), 1s);
    auto read = client->get(ctx, stall.url("/api/member/M10482/summaryInfo"), "application/json", 1 << 20);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().Text(), "portal response could not be read");
    EXPECT_TRUE(read.error().Is(base::kDeadline));
  }
  {
    auto [ctx, cancel] = base::WithCancel(base::Context());
    auto timer = std::thread([c = cancel] {
      std::this_thread::sleep_for(300ms);
      c();
    });
    auto read = client->get(ctx, stall.url("/api/member/M10482/summaryInfo"), "application/json", 1 << 20);
    timer.join();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().Text(), "portal response could not be read");
    EXPECT_TRUE(base::IsCanceled(read.error()));
  }

  // A write the portal already answered keeps the bytes it got.
  {
    auto [ctx, cancel] = base::WithTimeout(base::Context(), 1s);
    auto written = client->write(ctx, writeTo(stall.url("/api/member/M10482/footages")));
    ASSERT_TRUE(written) << written.error().Text();
    EXPECT_EQ(*written, R"({"success":true)");
  }
}

TEST(Transport, CookiesFromRepliesAndTheJar) {
  PortalStandin portal;
  portal::Credentials creds = portal.Credentials();
  // One expired and one foreign cookie are never sent.
  portal::StoredCookie expired{"old", "1", "", "/", base::Time::Now().Add(-1h), true, false};
  portal::StoredCookie foreign{"other", "1", "elsewhere.example", "/", {}, true, false};
  creds.Cookies.push_back(expired);
  creds.Cookies.push_back(foreign);
  auto client = portal::newAccountClient(creds);
  ASSERT_TRUE(client);

  Fault setCookie;
  setCookie.headers.emplace_back("Set-Cookie", "rv_fresh=42; Path=/; Secure");
  portal.Server().SetFault("summary", setCookie);
  ASSERT_TRUE((*client)->get(base::Context(), (*client)->base() + "/summaryInfo", "application/json", 1 << 20));
  portal.Server().ClearFaults();
  ASSERT_TRUE((*client)->get(base::Context(), (*client)->base() + "/summaryInfo", "application/json", 1 << 20));
  auto cookies = portal.Server().Requests().back().cookies;
  EXPECT_EQ(cookies["rv_fresh"], "42");
  EXPECT_EQ(cookies.count("old"), 0u);
  EXPECT_EQ(cookies.count("other"), 0u);
  // The reply's cookie lives in the jar, not in the credentials.
  EXPECT_EQ((*client)->creds().Cookies.size(), creds.Cookies.size());

  // Without the session cookie the portal doesn't know the session.
  portal::Credentials bare = portal.Credentials();
  bare.Cookies.clear();
  auto anonymous = portal::newAccountClient(bare);
  ASSERT_TRUE(anonymous);
  auto refused = (*anonymous)->get(base::Context(), (*anonymous)->base() + "/summaryInfo", "application/json", 1 << 20);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(portal::ErrSignIn));
}

TEST(Transport, CookieLinesForThePortalHost) {
  base::Time now = base::Time::FromUnix(1'700'000'000);
  struct tc {
    portal::StoredCookie cookie;
    std::string host, line;
  } cases[] = {
      {{"s", "v", "", "", {}, true, true}, "portal.example", "#HttpOnly_portal.example\tFALSE\t/\tTRUE\t0\ts\tv"},
      {{"s", "v", ".Portal.example", "/api", base::Time::FromUnix(1'800'000'000), false, false}, "portal.example:8443",
       ".portal.example\tTRUE\t/api\tFALSE\t1800000000\ts\tv"},
      {{"s", "v", "example", "/", {}, false, false}, "www.example", ".example\tTRUE\t/\tFALSE\t0\ts\tv"},
      {{"s", "v", "127.0.0.1", "/", {}, true, false}, "127.0.0.1:9000", "127.0.0.1\tFALSE\t/\tTRUE\t0\ts\tv"},
      {{"s", "v", "other.example", "/", {}, false, false}, "portal.example", ""},
      {{"s", "v", "127.0.0.2", "/", {}, false, false}, "127.0.0.1", ""},
      {{"s", "v", "", "/", base::Time::FromUnix(1'600'000'000), false, false}, "portal.example", ""},
      {{"s", "v\tinjected\n", "", "/", {}, false, false}, "portal.example", ""},
      {{"", "v", "", "/", {}, false, false}, "portal.example", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(portal::cookieLine(c.cookie, c.host, now), c.line) << c.cookie.Domain;
}

TEST(Transport, CertificatesAreAlwaysVerified) {
  PortalStandin portal;
  portal::Credentials creds = portal.Credentials();
  portal::Settings untrusted = portal.Settings();
  untrusted.caFile.clear();
  portal::UseSettings(untrusted);
  auto client = portal::newAccountClient(creds);
  ASSERT_TRUE(client);
  auto got = (*client)->get(base::Context(), (*client)->base() + "/summaryInfo", "application/json", 1 << 20);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "request failed; check your connection and retry");
  EXPECT_TRUE(portal.Server().Requests().empty());
}

TEST(Transport, UnreachablePortalGivesTheFailureText) {
  testing_support::TempDir dir;
  portal::Credentials creds;
  std::shared_ptr<const portal::accountClient> client;
  {
    standin::Options opts;
    opts.stateDir = dir.Path().string();
    PortalStandin portal(opts);
    creds = portal.Credentials();
    client = portal.Client();
  }
  auto got = client->get(base::Context(), client->base() + "/summaryInfo", "application/json", 1 << 20);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "request failed; check your connection and retry");

  portal::portalRequest bad;
  bad.method = "GET";
  bad.URL = client->base() + "/summaryInfo";
  portal::accountClient odd(client->settings(), portal::Credentials{"tok\r\nX-Evil: 1", "M1", {}, {}}, nullptr, 1s);
  auto prepared = odd.open(base::Context(), bad, 1024);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().Text(), "could not prepare request");
}

TEST(Transport, PostJSONDecodesTheReply) {
  PortalStandin portal;
  auto client = portal.Client();
  std::string path = "/api/member/M10482/upload/start";
  std::string url = portal.Server().Origin() + path;
  portal.Server().SetFault(path, Fault::Status(200, "  {\"uploadId\": \"u-1\"}\n"));
  auto reply = client->postJSON(base::Context(), url, {{"fileName", "clip.mp4"}, {"size", 10}});
  ASSERT_TRUE(reply) << reply.error().Text();
  EXPECT_EQ((*reply)["uploadId"], "u-1");
  EXPECT_EQ(portal.Server().Requests().back().body, R"({"fileName":"clip.mp4","size":10})");

  portal.Server().SetFault(path, Fault::Status(200, "<html>"));
  auto junk = client->postJSON(base::Context(), url, base::json::object());
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().Text(), "portal returned an unrecognized upload response");
}

TEST(Transport, NoSecretInErrorsOrLogs) {
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  std::vector<std::string> texts;
  std::string token, cookie, passphrase;
  {
    PortalStandin portal;
    passphrase = portal.Server().Passphrase();
    portal::Credentials creds = portal.Credentials();
    token = creds.Token;
    cookie = creds.Cookies[0].Value;
    auto client = portal::newAccountClient(creds, 300ms);
    ASSERT_TRUE(client);
    std::string path = "/api/member/M10482/summaryInfo";
    Fault faults[] = {Fault::Status(401), Fault::Status(403), Fault::Status(500, R"({"message":"x"})"),
                      Fault::RateLimit("5"), Fault::Redirect(302, "/x?token=" + token), Fault::Slow(2s),
                      Fault::Oversized(2 << 20)};
    for (const auto& f : faults) {
      portal.Server().SetFault(path, f);
      auto r = (*client)->get(base::Context(), (*client)->base() + "/summaryInfo?token=" + token, "application/json", 1 << 20);
      if (!r) texts.push_back(r.error().Text());
      portal::portalRequest w = writeTo((*client)->base() + "/summaryInfo");
      w.denied = true;
      auto wr = (*client)->write(base::Context(), w);
      if (!wr) texts.push_back(wr.error().Text());
    }
  }
  base::SetLogSink(nullptr);
  ASSERT_GE(texts.size(), 10u);
  for (const auto& t : texts) {
    for (const auto& secret : {token, cookie, passphrase}) EXPECT_EQ(t.find(secret), std::string::npos) << t;
  }
  for (const auto& l : lines) {
    for (const auto& secret : {token, cookie, passphrase}) EXPECT_EQ(l.find(secret), std::string::npos) << l;
  }
}

TEST(Session, ClientExistsOnlyWhileSignedIn) {
  PortalStandin portal;
  portal::Session session{base::Context()};
  auto none = session.client();
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(portal::ErrNotSignedIn));
  EXPECT_EQ(none.error().Text(), "not signed in to RuvirIve");
  EXPECT_EQ(session.MemberID(), "");

  {
    std::lock_guard lock(session.mu);
    session.account = portal.Client();
  }
  ASSERT_TRUE(session.client());
  EXPECT_EQ(session.MemberID(), "M10482");
  EXPECT_EQ((*session.client())->base(), portal.Server().Origin() + "/api/member/M10482");

  session.Close();
  session.Close();
  EXPECT_TRUE(session.lifetime.Done());
  EXPECT_TRUE(session.client().error().Is(portal::ErrNotSignedIn));
  EXPECT_EQ(session.MemberID(), "");
}

TEST(Session, ManyTasksShareOneClient) {
  PortalStandin portal;
  auto client = portal.Client();
  std::vector<std::thread> tasks;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; i++) {
    tasks.emplace_back([&] {
      for (int j = 0; j < 3; j++) {
        if (client->get(base::Context(), client->base() + "/summaryInfo", "application/json", 1 << 20)) ok++;
      }
    });
  }
  for (auto& t : tasks) t.join();
  EXPECT_EQ(ok.load(), 24);
}

TEST(Settings, MissingSettingsAreNamed) {
  struct tc {
    portal::Settings settings;
    std::string mentions;
  } cases[] = {
      {{"", "p", ""}, "FERNQUILL_PORTAL_ORIGIN"},
      {{"http://portal.example", "p", ""}, "FERNQUILL_PORTAL_ORIGIN"},
      {{"https://", "p", ""}, "FERNQUILL_PORTAL_ORIGIN"},
      {{"https://portal.example/path", "p", ""}, "FERNQUILL_PORTAL_ORIGIN"},
      {{"https://portal.example", "", ""}, "FERNQUILL_PORTAL_PASSPHRASE"},
      {{"https://portal.example", "p", "/nonexistent/ca.pem"}, "FERNQUILL_PORTAL_CA"},
  };
  for (const auto& c : cases) {
    auto ok = portal::CheckSettings(c.settings);
    ASSERT_FALSE(ok) << c.mentions;
    EXPECT_TRUE(ok.error().Is(portal::kSettingsMissing));
    EXPECT_NE(ok.error().Text().find(c.mentions), std::string::npos) << ok.error().Text();
  }
  EXPECT_TRUE(portal::CheckSettings({"https://portal.example:8443", "p", ""}));

  testing_support::ScopedEnv origin("FERNQUILL_PORTAL_ORIGIN", "https://portal.example/");
  testing_support::ScopedEnv pass("FERNQUILL_PORTAL_PASSPHRASE", std::nullopt);
  testing_support::ScopedEnv ca("FERNQUILL_PORTAL_CA", std::nullopt);
  portal::Settings fromEnv = portal::SettingsFromEnvironment();
  EXPECT_EQ(fromEnv.origin, "https://portal.example");
  EXPECT_EQ(fromEnv.Host(), "portal.example");
  EXPECT_EQ(fromEnv.APIBase(), "https://portal.example/api/");

  portal::Settings old = portal::CurrentSettings();
  portal::UseSettings(fromEnv);
  auto client = portal::newAccountClient(portal::Credentials{"t", "M1", {}, {}});
  portal::UseSettings(old);
  ASSERT_FALSE(client);
  EXPECT_TRUE(client.error().Is(portal::kSettingsMissing));
  EXPECT_NE(client.error().Text().find("FERNQUILL_PORTAL_PASSPHRASE"), std::string::npos);
}

}  // namespace
