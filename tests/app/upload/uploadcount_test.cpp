// The account's upload counts against the stand-in: when they are read,
// what a stale answer does, and the account that predates the cut-off.
#include <gtest/gtest.h>

#include "app/fixture.hpp"
#include "app/shell/settings.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "app/signin_helpers.hpp"

namespace {

using namespace std::chrono_literals;
using apptest::fixture;
using testing_support::PortalStandin;

struct uploadCounts : fixture {
  apptest::memoryKeeper keeper;  // sign-outs forget the session's key here
  PortalStandin portal;
  std::shared_ptr<portal::Session> session;

  uploadCounts() {
    a.window = win;
    a.signIn.credsPath = (home.Path() / "session.json").string();
  }
  ~uploadCounts() {
    a.signIn.session.reset();
    session.reset();
  }

  void signIn(const std::string& who) {
    session = std::make_shared<portal::Session>();
    session->account = portal.Client(who);
    a.signIn.session = session;
    a.signIn.authed = true;
  }
  size_t requests(std::string_view endpoint) {
    size_t n = 0;
    for (const auto& r : portal.Server().Requests()) n += r.endpoint == endpoint;
    return n;
  }
  void finish() { ASSERT_TRUE(win->PumpUntil([&] { return !a.countLoading; })); }
};

TEST(UploadCount, ReadsAtMostOnceAMinuteUnlessForced) {
  uploadCounts f;
  f.signIn("curator");
  f.portal.Server().ClearRequests();
  f.a.refreshUploadCount(false);
  EXPECT_TRUE(f.a.countLoading);
  f.a.refreshUploadCount(true);  // one read at a time, forced or not
  f.finish();
  ASSERT_TRUE(f.a.uploadCount);
  EXPECT_EQ(f.a.uploadCount->Week, 48);  // five this week plus the portal's own count
  EXPECT_EQ(f.a.uploadCount->Month, 63);
  EXPECT_EQ(f.requests("uploadCount"), 1u);
  EXPECT_FALSE(f.a.settings.LegacyDetected);

  f.clock.Advance(59s);
  f.a.refreshUploadCount(false);
  EXPECT_FALSE(f.a.countLoading);
  f.a.refreshUploadCount(true);
  f.finish();
  f.clock.Advance(60s);
  f.a.refreshUploadCount(false);
  f.finish();
  EXPECT_EQ(f.requests("uploadCount"), 3u);
}

TEST(UploadCount, AFailedReadKeepsTheCountsShown) {
  uploadCounts f;
  f.signIn("curator");
  f.a.refreshUploadCount(true);
  f.finish();
  ASSERT_TRUE(f.a.uploadCount);
  f.portal.Server().SetFault("uploadCount", standin::Fault::Status(500, "{}"));
  f.a.refreshUploadCount(true);
  f.finish();
  ASSERT_TRUE(f.a.uploadCount);
  EXPECT_EQ(f.a.uploadCount->Week, 48);
}

TEST(UploadCount, NoticesAnAccountThatPredatesTheCutOff) {
  uploadCounts f;
  f.signIn("demo");
  f.a.refreshUploadCount(true);
  f.finish();
  EXPECT_TRUE(f.a.settings.LegacyDetected);
  EXPECT_EQ(f.a.weeklyLimit(), 70);
  auto saved = fernquill::loadSettings();
  EXPECT_TRUE(saved.LegacyDetected) << "the finding is saved";

  // Once known, it is not asked for again.
  f.portal.Server().ClearRequests();
  f.a.refreshUploadCount(true);
  f.finish();
  EXPECT_EQ(f.requests("content"), 0u);
}

TEST(UploadCount, DropsTheAnswerForAnEarlierSession) {
  uploadCounts f;
  f.signIn("demo");
  f.a.refreshUploadCount(true);
  f.a.signOut(fernquill::kSignedOut);
  f.finish();
  EXPECT_FALSE(f.a.uploadCount);
  EXPECT_FALSE(f.a.settings.LegacyDetected);
  // Signed out, nothing is read.
  f.a.refreshUploadCount(true);
  EXPECT_FALSE(f.a.countLoading);
}

TEST(UploadCount, SignOutForgetsTheCountsAndWhenTheyWereRead) {
  uploadCounts f;
  f.signIn("curator");
  f.a.refreshUploadCount(true);
  f.finish();
  ASSERT_TRUE(f.a.uploadCount);
  f.a.signOut(fernquill::kSignedOut);
  EXPECT_FALSE(f.a.uploadCount);
  f.signIn("demo");
  f.a.refreshUploadCount(false);  // at once for the next account
  EXPECT_TRUE(f.a.countLoading);
  f.finish();
}

}  // namespace
