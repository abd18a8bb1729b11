// The stand-in remembers what changed across restarts in its state folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/http.hpp"
#include "support/testing.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

using namespace std::chrono_literals;

// Both settings are needed: the folder alone does not turn saving on, as
// WithoutKeepingStateNothingIsReadOrWritten shows. Servers started one after another with the same
// dir share its state.
standin::Options kept(const testing_support::TempDir& dir) {
  standin::Options opts;
  opts.stateDir = dir.Path().string();
  opts.keepState = true;
  return opts;
}

// Shows whether a login is still honoured: 200 while its session lives, 401 once it is gone. It
// takes the origin and CA file as strings, so it serves both the in-process server and the
// program. 0 means no reply came.
int summaryStatus(const std::string& origin, const std::string& caFile, const standin::Login& login) {
  base::HTTPRequest r;
  r.url = origin + "/api/member/" + login.memberID + "/summaryInfo";
  r.extraCAFile = caFile;
  r.headers = {{"token", login.token}, {"Cookie", "rv_session=" + login.cookies[0].value}};
  r.timeout = 30s;
  auto reply = base::HTTPDo(base::Context(), r);
  EXPECT_TRUE(reply) << (reply ? "" : reply.error().Text());
  return reply ? reply->status : 0;
}

// fixtureMembers is how many members a stand-in starts with from its fixture.
size_t fixtureMembers() {
  // Started with default options, so no state folder can influence the count. Taking it from a
  // live server keeps the tests right when the fixture grows; 0 means the start failed.
  auto fresh = standin::Server::Start({});
  return fresh ? (*fresh)->WithState([](standin::State& st) { return st.members.size(); }) : 0;
}

TEST(StandinState, SessionsAndChangesOutliveARestartOnTheSamePort) {
  testing_support::TempDir dir;
  standin::Login login;
  int port = 0;
  {
    // The inner scope destroys this server before the next one starts, which frees the port and
    // leaves the folder to its successor. Only login and port are carried out of it.
    auto s = standin::Server::Start(kept(dir));
    ASSERT_TRUE(s) << s.error().Text();
    port = (*s)->Port();
    auto l = (*s)->SignIn("demo");
    ASSERT_TRUE(l);
    login = *l;
    // A change an endpoint makes through WithState is saved once the
    // request is answered.
    base::HTTPRequest r;
    r.method = "POST";
    r.url = (*s)->Origin() + "/api/support";
    r.extraCAFile = (*s)->CAFile();
    r.headers = {{"Content-Type", "application/json"}};
    r.body = R"({"description":"It crashed","email":"a@b.co","title":"Crash"})";
    r.timeout = 30s;
    auto reply = base::HTTPDo(base::Context(), r);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
  }
  struct stat st;
  ASSERT_EQ(::stat((dir / "state.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto s = standin::Server::Start(kept(dir));
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ((*s)->Port(), port);
  // The login was issued by the first server, so a 200 shows that its session was read back from
  // the folder and not made anew.
  EXPECT_EQ(summaryStatus((*s)->Origin(), (*s)->CAFile(), login), 200);
  EXPECT_EQ((*s)->WithState([](standin::State& st) { return st.supportRequests.size(); }), 1u);
  // Compares with a fresh start to show that restoring puts the members back once, without adding
  // the fixture's on top of the saved ones.
  EXPECT_EQ((*s)->WithState([](standin::State& st) { return st.members.size(); }), fixtureMembers());

  // Signing out is remembered too.
  (*s)->SignOut(login.memberID);
  // The server must be gone before the next start, for the same port and folder. This also makes
  // the sign-out survive a real stop.
  s->reset();
  auto again = standin::Server::Start(kept(dir));
  ASSERT_TRUE(again);
  EXPECT_EQ(summaryStatus((*again)->Origin(), (*again)->CAFile(), login), 401);
}

TEST(StandinState, APortAnotherServerHoldsIsLeftToIt) {
  testing_support::TempDir dir;
  int port = 0;
  {
    auto s = standin::Server::Start(kept(dir));
    ASSERT_TRUE(s);
    port = (*s)->Port();
  }
  standin::Options other;
  // The holder gets only the remembered port and no state folder, so it occupies the port without
  // touching what the first server saved.
  other.port = port;
  auto holder = standin::Server::Start(other);
  ASSERT_TRUE(holder) << holder.error().Text();
  auto s = standin::Server::Start(kept(dir));
  ASSERT_TRUE(s) << s.error().Text();
  // A remembered port is a preference: when it is taken, Start still succeeds and picks another.
  EXPECT_NE((*s)->Port(), port);
}

TEST(StandinState, WithoutKeepingStateNothingIsReadOrWritten) {
  testing_support::TempDir dir;
  standin::Options opts;
  opts.stateDir = dir.Path().string();
  auto s = standin::Server::Start(opts);
  ASSERT_TRUE(s);
  ASSERT_TRUE((*s)->SignIn("demo"));
  EXPECT_FALSE(std::filesystem::exists(dir / "state.json"));
}

TEST(StandinState, ADamagedStateFileIsKeptAsideAndTheFixtureServes) {
  // The cases fail at different depths: text cut off in the middle, valid JSON with an unknown
  // version, and a known version whose session token is the number 5 where text belongs.
  struct broken {
    const char* name;
    const char* text;
  } cases[] = {
      {"not JSON", "{\"version\": 1, \"state\": {"},
      {"another version", R"({"version": 99, "state": {}})"},
      {"a field of the wrong kind", R"({"version": 1, "port": 1, "state": {"sessions": {"t": {"token": 5}}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    testing_support::WriteFile(dir / "state.json", c.text);
    auto s = standin::Server::Start(kept(dir));
    ASSERT_TRUE(s) << s.error().Text();
    // The full member count and the empty sessions show that nothing was taken over in part from
    // the damaged file.
    EXPECT_EQ((*s)->WithState([](standin::State& st) { return st.members.size(); }), fixtureMembers());
    EXPECT_TRUE((*s)->WithState([](standin::State& st) { return st.sessions.empty(); }));
    // The aside copy must match byte for byte, so that the damaged content can still be looked at
    // after the server has gone on with the fixture.
    EXPECT_EQ(testing_support::ReadFile(dir / "state.json.damaged"), c.text);
  }
}

TEST(StandinState, TheProgramRemembersUntilReset) {
  testing_support::TempDir dir;
  standin::Process::Options opts;
  opts.executable = FQ_STANDIN_EXE;
  opts.stateDir = dir.Path().string();
  opts.passphrase = "p";
  std::string origin;
  standin::Login login;
  {
    auto p = standin::Process::Start(opts);
    ASSERT_TRUE(p) << p.error().Text();
    origin = (*p)->Origin();
    auto l = (*p)->SignIn("demo");
    ASSERT_TRUE(l) << l.error().Text();
    login = *l;
  }
  {
    auto p = standin::Process::Start(opts);
    ASSERT_TRUE(p) << p.error().Text();
    // The whole origin is compared, so the program must come back on the same port; clients that
    // stored the address keep working.
    EXPECT_EQ((*p)->Origin(), origin);
    EXPECT_EQ(summaryStatus((*p)->Origin(), (*p)->CAFile(), login), 200);
  }
  // With reset the same folder is used but the saved session is dropped, so the login that just
  // gave 200 now gives 401.
  opts.reset = true;
  auto p = standin::Process::Start(opts);
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_EQ(summaryStatus((*p)->Origin(), (*p)->CAFile(), login), 401);
}

}  // namespace
