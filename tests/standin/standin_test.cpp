#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/http.hpp"
#include "base/unicode.hpp"
#include "support/testing.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

using namespace std::chrono_literals;

// A failed start is recorded without ending the test, because a fatal gtest assertion cannot be
// used in a function that returns a value. The caller gets null instead and must check it with
// ASSERT_TRUE before using the server.
std::unique_ptr<standin::Server> start(standin::Options opts = {}) {
  auto s = standin::Server::Start(std::move(opts));
  EXPECT_TRUE(s) << (s ? "" : s.error().Text());
  return s ? std::move(*s) : nullptr;
}

// Gives the server's own CA file to the request, so that its certificate verifies. A request that
// gets no reply is recorded as a failure and yields a default reply, so the caller's later checks
// still run. Redirects come back as they are: the dashboard test reads a 302 and its Location.
base::HTTPReply call(standin::Server& s, const std::string& method, const std::string& path,
                     std::vector<base::HTTPHeader> headers = {}, std::optional<std::string> body = std::nullopt) {
  base::HTTPRequest r;
  r.method = method;
  r.url = s.Origin() + path;
  r.extraCAFile = s.CAFile();
  r.headers = std::move(headers);
  r.body = std::move(body);
  r.timeout = 10s;
  auto reply = base::HTTPDo(base::Context(), r);
  EXPECT_TRUE(reply) << (reply ? "" : reply.error().Text());
  return reply ? *reply : base::HTTPReply{};
}

// Header names are matched without regard to case. The values stay separate and in the order sent,
// which lets the login test tell the two cookies apart by index.
std::vector<std::string> setCookies(const base::HTTPReply& r) {
  std::vector<std::string> out;
  for (const auto& h : r.headers) {
    if (base::EqualFold(h.name, "Set-Cookie")) out.push_back(h.value);
  }
  return out;
}

// Keeps only the name and value before the first semicolon, since attributes are not sent back:
// "a=1; HttpOnly" and "b=2; Path=/" become "a=1; b=2". A cookie without attributes is taken whole,
// because find then gives npos.
std::string cookieHeader(const std::vector<std::string>& setCookies) {
  std::string out;
  for (const auto& c : setCookies) {
    if (!out.empty()) out += "; ";
    out += c.substr(0, c.find(';'));
  }
  return out;
}

TEST(Standin, LoginPageSignsMembersIn) {
  auto s = start();
  ASSERT_TRUE(s);
  auto page = call(*s, "GET", "/auth/login");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find(R"(type="password")"), std::string::npos);
  EXPECT_NE(page.body.find(R"(type="text")"), std::string::npos);

  auto wrong = call(*s, "POST", "/auth/login", {{"Content-Type", "application/x-www-form-urlencoded"}},
                    "username=demo&password=nope");
  EXPECT_NE(wrong.body.find("match. Try again."), std::string::npos);
  // A wrong password must not leave a session behind, so the answer may carry the message but no
  // cookie.
  EXPECT_TRUE(setCookies(wrong).empty());

  auto right = call(*s, "POST", "/auth/login", {{"Content-Type", "application/x-www-form-urlencoded"}},
                    "username=demo&password=fernquill-demo");
  auto cookies = setCookies(right);
  ASSERT_EQ(cookies.size(), 2u);
  // The first cookie is hidden from page scripts and the second is readable by them. The checks go
  // by position, so the order in which the server sets the cookies matters here.
  EXPECT_NE(cookies[0].find("HttpOnly"), std::string::npos);
  EXPECT_EQ(cookies[1].find("HttpOnly"), std::string::npos);
  EXPECT_NE(right.body.find(R"(localStorage.setItem("userid", "M10482"))"), std::string::npos);
  EXPECT_NE(right.body.find(R"(location.replace("/dashboard"))"), std::string::npos);

  auto dashboard = call(*s, "GET", "/dashboard", {{"Cookie", cookieHeader(cookies)}});
  EXPECT_EQ(dashboard.status, 200);
  size_t main = dashboard.body.find("<main>");
  ASSERT_NE(main, std::string::npos);
  // The search starts at <main>, so the same words earlier in the page, such as in its head, would
  // not satisfy it.
  EXPECT_NE(dashboard.body.find("Total revenue to date: 1284.5", main), std::string::npos);
  EXPECT_NE(dashboard.body.find(">Log out</button>"), std::string::npos);

  auto anonymous = call(*s, "GET", "/dashboard");
  EXPECT_EQ(anonymous.status, 302);
  EXPECT_EQ(anonymous.Header("Location"), "/auth/login");

  // Signing out ends the session for the API too.
  size_t tokenAt = right.body.find(R"(setItem("token", ")") + 18;
  // The searched text setItem("token", " is 18 characters long, so tokenAt is the token's first
  // character and the token runs up to the next quote.
  std::string token = right.body.substr(tokenAt, right.body.find('"', tokenAt) - tokenAt);
  std::vector<base::HTTPHeader> api = {{"token", token}, {"Cookie", cookieHeader(cookies)}};
  EXPECT_EQ(call(*s, "GET", "/api/member/M10482/summaryInfo", api).status, 200);
  // The same valid session is refused with 403 for another member's summary. After the logout
  // below, the unchanged headers give 401 even for its own, so the two codes separate a wrong
  // member from a dead session.
  EXPECT_EQ(call(*s, "GET", "/api/member/M20931/summaryInfo", api).status, 403);
  call(*s, "POST", "/auth/logout", {{"Cookie", cookieHeader(cookies)}}, "");
  EXPECT_EQ(call(*s, "GET", "/api/member/M10482/summaryInfo", api).status, 401);
}

TEST(Standin, SupportRequestsAreCheckedAndKept) {
  auto s = start();
  ASSERT_TRUE(s);
  std::vector<base::HTTPHeader> json = {{"Content-Type", "application/json"}};
  auto ok = call(*s, "POST", "/api/support", json,
                 R"({"description":"It crashed","email":"a@b.co","os":"linux/amd64","title":"Crash","version":"dev"})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"email":"a@b.co"})");
  auto bad = call(*s, "POST", "/api/support", json, R"({"email":"nobody","title":"x","description":"y"})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("\"error\""), std::string::npos);
  // Two requests were sent but one is kept: the refused one, whose email has no @, must not reach
  // the state.
  EXPECT_EQ(s->WithState([](standin::State& st) { return st.supportRequests.size(); }), 1u);
}

TEST(Standin, FaultsApplyByNamePathOrPatternAndCount) {
  auto s = start();
  ASSERT_TRUE(s);
  s->SetFault("loginPage", standin::Fault::Status(500));
  EXPECT_EQ(call(*s, "GET", "/auth/login").status, 500);
  s->ClearFaults();
  // The fault is used up after two matching requests. The third reaches the endpoint itself, which
  // answers 401 because the call carries no sign-in.
  standin::Fault twice = standin::Fault::Status(503);
  twice.times = 2;
  s->SetFault("^/api/member/[^/]+/summaryInfo$", twice);
  EXPECT_EQ(call(*s, "GET", "/api/member/x/summaryInfo").status, 503);
  EXPECT_EQ(call(*s, "GET", "/api/member/x/summaryInfo").status, 503);
  EXPECT_EQ(call(*s, "GET", "/api/member/x/summaryInfo").status, 401);
  // No endpoint serves this path, yet the fault still applies: the status stays 404 while the body
  // becomes ten filler characters.
  s->SetFault("/nowhere", standin::Fault::Oversized(10));
  auto big = call(*s, "GET", "/nowhere");
  EXPECT_EQ(big.status, 404);
  EXPECT_EQ(big.body, "xxxxxxxxxx");

  auto log = s->Requests();
  // One login page, three summaries and the unknown path make five entries. Faulted requests are
  // logged with the status the fault gave, a path without an endpoint has an empty name, and
  // ClearFaults leaves the log alone.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].endpoint, "loginPage");
  EXPECT_EQ(log[1].endpoint, "summary");
  EXPECT_EQ(log[1].status, 503);
  EXPECT_EQ(log[4].endpoint, "");
  s->ClearRequests();
  EXPECT_TRUE(s->Requests().empty());
}

// A client that keeps its connection open does not hold the server's stop
// for the keep-alive time (5 s).
TEST(Standin, StoppingClosesIdleConnectionsAtOnce) {
  auto s = start();
  ASSERT_TRUE(s);
  auto pool = std::make_shared<base::HTTPConnections>();
  base::HTTPRequest r;
  r.url = s->Origin() + "/auth/login";
  r.extraCAFile = s->CAFile();
  // The pool outlives the request and keeps its connection open, so the server still has an idle
  // client when it is stopped below. Without it the test might not meet the case it is about.
  r.connections = pool;
  r.timeout = 10s;
  auto reply = base::HTTPDo(base::Context(), r);
  ASSERT_TRUE(reply) << reply.error().Text();
  EXPECT_EQ(reply->status, 200);
  auto t0 = std::chrono::steady_clock::now();
  s.reset();
  // The limit lies well under the 5 s keep-alive time, so waiting that time out would fail, while
  // a slow machine still has some room.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

// A given fixture replaces the built-in members instead of adding to them, which is why demo can
// no longer sign in. A fixture file that does not parse makes Start fail; it does not fall back to
// the built-in data.
TEST(Standin, FixturesComeFromJSONOrAFile) {
  base::ojson fixture = {{"members", {{{"id", "X1"}, {"username", "x"}, {"password", "pw"}}}}};
  standin::Options opts;
  opts.fixture = fixture;
  auto s = start(opts);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->SignIn("x"));
  EXPECT_FALSE(s->SignIn("demo"));

  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "f.json", "{\"members\": [}");
  standin::Options broken;
  broken.fixtureFile = (dir / "f.json").string();
  EXPECT_FALSE(standin::Server::Start(broken));
}

TEST(Standin, RunsAsAProgramDrivenThroughItsControlAPI) {
  testing_support::TempDir dir;
  standin::Process::Options opts;
  opts.executable = FQ_STANDIN_EXE;
  opts.stateDir = dir.Path().string();
  opts.passphrase = "given passphrase";
  auto p = standin::Process::Start(opts);
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_TRUE((*p)->Origin().starts_with("https://127.0.0.1:"));
  EXPECT_EQ((*p)->Passphrase(), "given passphrase");
  struct stat st;
  ASSERT_EQ(::stat((dir / "ready.json").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: the owner may read and write, and
  // nobody else has access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testing_support::ReadFile(dir / "ready.json").find("given passphrase"), std::string::npos);

  auto login = (*p)->SignIn("demo");
  ASSERT_TRUE(login) << login.error().Text();
  EXPECT_EQ(login->memberID, "M10482");
  ASSERT_TRUE((*p)->SetFault("summary", standin::Fault::RateLimit("3")));

  base::HTTPRequest r;
  r.url = (*p)->Origin() + "/api/member/M10482/summaryInfo";
  r.extraCAFile = (*p)->CAFile();
  // The API wants both halves of a sign-in, the token header and the session cookie. The cookie's
  // value is taken from the first one the login returned.
  r.headers = {{"token", login->token}, {"Cookie", "rv_session=" + login->cookies[0].value}};
  auto reply = base::HTTPDo(base::Context(), r);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 429);
  EXPECT_EQ(reply->Header("Retry-After"), "3");
  ASSERT_TRUE((*p)->ClearFaults());
  EXPECT_EQ(base::HTTPDo(base::Context(), r)->status, 200);

  auto log = (*p)->Requests();
  ASSERT_TRUE(log);
  // Only the two summary requests are counted. Signing in and setting or clearing faults went
  // through the control API and left no entries in the log.
  ASSERT_EQ(log->size(), 2u);
  EXPECT_EQ((*log)[0].status, 429);
  EXPECT_EQ((*log)[1].Header("token"), login->token);
  auto state = (*p)->State();
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["members"][0]["username"], "demo");
  EXPECT_FALSE((*state)["members"][0].contains("password"));

  // The control API wants its token.
  base::HTTPRequest stranger;
  stranger.url = (*p)->Origin() + "/__standin/state";
  stranger.extraCAFile = (*p)->CAFile();
  // The stranger's request has a valid address and CA file but no control token, so the 403 comes
  // from the token check alone.
  EXPECT_EQ(base::HTTPDo(base::Context(), stranger)->status, 403);

  // This resets the owned process inside the result, not the result itself. Ending the program
  // must take ready.json away, so that a leftover file does not announce a server that is gone.
  p->reset();
  EXPECT_FALSE(std::filesystem::exists(dir / "ready.json"));
}

}  // namespace

namespace {

TEST(Standin, ServesTheReleaseFormsAndTheLegalFormsPage) {
  auto s = start();
  ASSERT_TRUE(s);
  for (std::string n : {"3", "4", "5", "6"}) {
    auto r = call(*s, "GET", "/api/templates/" + n);
    EXPECT_EQ(r.status, 200) << n;
    EXPECT_TRUE(r.body.starts_with("%PDF-1.4\n")) << n;
    EXPECT_TRUE(r.body.ends_with("%%EOF\n")) << n;
    // The cross-reference table points at the objects.
    size_t xref = r.body.rfind("startxref\n");
    ASSERT_NE(xref, std::string::npos);
    // "startxref\n" is 10 characters, so the number after it is read up to the line's end. With
    // "startxref\n412\n", the bytes at offset 412 must be "xref". A form whose length changed
    // without its offsets being recomputed would fail here.
    size_t at = std::stoul(r.body.substr(xref + 10));
    EXPECT_EQ(r.body.compare(at, 4, "xref"), 0) << n;
    EXPECT_LT(r.body.size(), 4096u);
  }
  EXPECT_EQ(call(*s, "GET", "/api/templates/7").status, 404);
  auto page = call(*s, "GET", "/legal-forms");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("href=\"/api/templates/4\""), std::string::npos);
}

}  // namespace
