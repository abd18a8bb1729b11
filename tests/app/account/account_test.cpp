// The Account page on the headless toolkit: the meters, initials and money
// formats, the statistics load against the stand-in, the sign-out dialog,
// and member avatars.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "app/app.hpp"
#include "base/log.hpp"
#include "app/page_fixture.hpp"
#include "portal/errors.hpp"
#include "portal/standin_helpers.hpp"
#include "app/signin_helpers.hpp"

namespace {

using namespace std::chrono_literals;
using fernquill::meterTone;
using standin::Fault;

// ---------------------------------------------------------------------------
// Values

TEST(LimitMeter, TurnsWarningAtEightyPercentAndDangerAtTheLimit) {
  // A 0 of 0 account is the edge case here: it has to read as danger with an empty bar, so the
  // fraction must not come from dividing by the zero limit.
  struct row {
    int64_t count, limit;
    meterTone tone;
    float fill;
  };
  // The tone changes exactly on the boundary: 39 / 50 = 0.78 is still normal, while 40 / 50 = 0.8
  // already warns. At 60 of 50 the raw fraction would be 1.2, but the fill is capped at 1 so the
  // bar can't run past its track.
  for (const auto& r : std::vector<row>{{39, 50, meterTone::normal, 0.78f},
                                        {40, 50, meterTone::warning, 0.8f},
                                        {50, 50, meterTone::danger, 1},
                                        {60, 50, meterTone::danger, 1},
                                        {56, 70, meterTone::warning, 0.8f},
                                        {160, 200, meterTone::warning, 0.8f},
                                        {224, 280, meterTone::warning, 0.8f},
                                        {0, 0, meterTone::danger, 0}}) {
    EXPECT_EQ(fernquill::limitTone(r.count, r.limit), r.tone) << r.count << " of " << r.limit;
    EXPECT_FLOAT_EQ(fernquill::meterFraction(r.count, r.limit), r.fill) << r.count << " of " << r.limit;
  }
}

// Middle words are passed over, so "jean luc picard" gives JP, and a single word gives one letter.
// A word that starts with a bracket adds nothing, which leaves only S for "(Bob) Smith", whereas a
// leading digit counts. Blank names give an empty string.
TEST(Initials, FirstLettersOfTheFirstAndLastWords) {
  for (const auto& [name, want] : std::vector<std::pair<std::string, std::string>>{
           {"Ziz Zuzazode", "ZZ"},
           {"jean luc picard", "JP"},
           {"Cher", "C"},
           {"(Bob) Smith", "S"},
           {"3d Studio", "3S"},
           {"  \t ", ""},
           {"", ""},
           {"\u00e9lodie\u3000durand", "\u00c9D"},  // ideographic space, accented letter
       }) {
    EXPECT_EQ(fernquill::initials(name), want) << name;
  }
}

// The pair 999 and 1000 marks where the first thousands comma appears. Rounding happens after the
// sign is taken, so -0.004 keeps its minus and prints as -$0.00.
TEST(Money, DollarsWithThousandsAndTheAxisForm) {
  for (const auto& [amount, want] : std::vector<std::pair<double, std::string>>{
           {1234567.891, "$1,234,567.89"},
           {999, "$999.00"},
           {1000, "$1,000.00"},
           {-5, "-$5.00"},
           {-0.004, "-$0.00"},
           {0, "$0.00"},
           {100000, "$100,000.00"},
       }) {
    EXPECT_EQ(fernquill::usd(amount), want) << amount;
  }
  // The axis form drops the cents from whole amounts and otherwise keeps two decimals, so 12.5
  // becomes $12.50 and not $12.5.
  EXPECT_EQ(fernquill::usdAxis(1200), "$1,200");
  EXPECT_EQ(fernquill::usdAxis(12.5), "$12.50");
  EXPECT_EQ(fernquill::usdAxis(0), "$0");
  EXPECT_EQ(fernquill::shortMonth("March 2026"), "March");
  EXPECT_EQ(fernquill::shortMonth(""), "");
}

// The label matches in any letter case and may have a space before its colon, but the colon is
// required. The first line that carries the label decides: with "n/a" there, the usable 5 on the
// next line is not consulted. A number has to parse whole, so 1.5.2 is not found instead of being
// read as 1.5.
TEST(SummaryValue, ReadsTheFirstLineWithTheLabel) {
  struct row {
    std::vector<std::string> lines;
    double value;
    bool found;
  };
  std::string label = "Total revenue to date";
  for (const auto& r : std::vector<row>{
           {{"Total Revenue To Date : $2,500.10"}, 2500.1, true},
           {{"Referral members: 3", "total revenue to date: 12"}, 12, true},
           {{"Total revenue to date: $ 1,000"}, 1000, true},
           {{"Total revenue to date: n/a", "Total revenue to date: 5"}, 0, false},
           {{"Total revenue to date 5"}, 0, false},
           {{"Revenue this month: 5"}, 0, false},
           {{"Total revenue to date: 1.5.2"}, 0, false},
       }) {
    portal::Snapshot s;
    s.Lines = r.lines;
    auto [value, found] = fernquill::summaryValue(s, label);
    EXPECT_EQ(found, r.found) << r.lines.front();
    EXPECT_DOUBLE_EQ(value, r.value) << r.lines.front();
  }
}

TEST(Portfolio, SharesOfTheSubmittedClips) {
  using counts = std::map<std::string, int64_t>;
  // An index of -1 means that no group is hovered. One online clip of three is 33.3 and rounds
  // down to 33%, two of three is 66.7 and rounds up to 67%. Counts that add up to zero get the
  // sentence instead of a division by zero.
  EXPECT_EQ(fernquill::portfolioCaption(counts{{"online", 1}, {"pending", 2}}, -1),
            "33% of your submitted clips are online");
  EXPECT_EQ(fernquill::portfolioCaption(counts{{"online", 2}, {"rejected by agencies", 1}}, -1),
            "67% of your submitted clips are online");
  EXPECT_EQ(fernquill::portfolioCaption(counts{{"online", 0}, {"offline", 0}}, -1), "Nothing submitted yet.");
  EXPECT_EQ(fernquill::portfolioCaption(counts{}, -1), "Nothing submitted yet.");
  // Hovered: the group's count and share; statuses outside the groups don't count.
  counts c{{"online", 1}, {"pending review", 1}, {"ready", 1}, {"exception", 1}, {"unknown", 40}};
  // Four clips belong to known groups and two of them are in review, so the share is 2 / 4 = 50%.
  // If the 40 unknown ones were counted, the total would be 44 and the share about 5%.
  EXPECT_EQ(fernquill::portfolioCaption(c, 1), "In review \u00B7 2 clips \u00B7 50%");
  EXPECT_EQ(fernquill::portfolioCaption(c, 2), "Offline \u00B7 1 clip \u00B7 25%");
  EXPECT_EQ(fernquill::sharePercent(1, 8), 13);  // 12.5 rounds up
}

TEST(Earnings, AskedFromTheFirstDayElevenMonthsBack) {
  base::Time now = base::Time::Now();
  base::Time from = fernquill::earningsFrom(now);
  auto f = from.Fields(), n = now.Fields();
  EXPECT_EQ(f.day, 1u);
  EXPECT_EQ(f.hour, 0u);
  EXPECT_EQ(f.minute, 0u);
  // Counting months as year * 12 + month makes the difference hold across a new year: March 2026
  // is 24315 and April 2025 is 24304, which are 11 apart. Together with the current month that
  // makes twelve.
  EXPECT_EQ((n.year * 12 + int(n.month)) - (f.year * 12 + int(f.month)), 11);
}

// Callers look for the sign-in error in the joined result, so it has to be found in either
// position and also under a wrapping message. Joining two absent errors must give no error at all,
// not an empty one.
TEST(Earnings, JoinedErrorsFindEitherKind) {
  base::Error signIn = portal::fixedError(portal::ErrSignIn);
  base::Error other("portal returned HTTP 500");
  EXPECT_TRUE(fernquill::joinErrors(other, signIn)->Is(portal::ErrSignIn));
  EXPECT_TRUE(fernquill::joinErrors(signIn, other)->Is(portal::ErrSignIn));
  EXPECT_TRUE(fernquill::joinErrors(base::Error::Wrap("reading", signIn), other)->Is(portal::ErrSignIn));
  EXPECT_FALSE(fernquill::joinErrors(other, other)->Is(portal::ErrSignIn));
  EXPECT_FALSE(fernquill::joinErrors(std::nullopt, std::nullopt));
}

// ---------------------------------------------------------------------------
// The page against the stand-in

struct accountPage : pagetest::page {
  apptest::memoryKeeper keeper;
  testing_support::PortalStandin portal;

  accountPage(const std::string& who = "demo") {
    w->Resize(1240, 1600);  // the whole page in view
    // Set before signing in, so that whatever is saved or removed for the session stays inside the
    // fixture's home folder.
    a.signIn.credsPath = (home.Path() / "session.json").string();
    signInAs(who);
  }
  ~accountPage() {
    a.signIn.session.reset();
    base::WaitForTasks(20s);
  }

  void signInAs(const std::string& who) {
    auto session = std::make_shared<portal::Session>();
    session->account = portal.Client(who);
    auto snapshot = session->Read();
    if (snapshot) a.signIn.snapshot = *snapshot;
    a.signIn.session = session;
    a.signIn.authed = true;
    a.syncShell();
  }
  // Counts everything in the server's request log, including what signInAs caused.
  size_t requests(std::string_view endpoint) {
    size_t n = 0;
    for (const auto& r : portal.Server().Requests()) n += r.endpoint == endpoint;
    return n;
  }
  // Switches the page directly, without a click in the navigation. The two frames are what lets
  // the page start its loads, so settled() is to be called after this and not before.
  void open() {
    a.page = "Account";
    frames(2);
  }
  // Waits for all three kinds of background work: the figures, the upload count and the account
  // read. It returns at once when nothing has started yet, so a frame must have been drawn first.
  bool settled() {
    return pumpUntil([&] { return !a.stats.loading && !a.countLoading && !a.signIn.busy; });
  }
};

TEST(AccountPage, LoadsTheFiguresOnceInFiveMinutesAndAtOnceAfterARefresh) {
  accountPage p;
  p.open();
  ASSERT_TRUE(p.settled());
  p.frames(2);
  EXPECT_EQ(p.requests("earnings"), 1u);
  EXPECT_TRUE(p.shows("Total to date: $1,284.50"));
  EXPECT_TRUE(p.shows("This month: $96.25"));
  EXPECT_TRUE(p.shows("Referrals: $40.00"));
  EXPECT_TRUE(p.shows("Earnings per month, last 12 months"));
  EXPECT_TRUE(p.shows("Submitted footage by status"));
  EXPECT_EQ(p.a.stats.earnings.size(), 12u);

  // Away and back within five minutes: no new load.
  p.a.page = "Library";
  p.frames(2);
  // The clock is advanced by hand, so 299 seconds puts the return one second short of the 300
  // second limit without any real waiting.
  p.clock.Advance(299s);
  p.open();
  ASSERT_TRUE(p.settled());
  EXPECT_EQ(p.requests("earnings"), 1u);

  // The Refresh button reads the account, then the figures at once.
  size_t summaries = p.requests("summary");
  ASSERT_TRUE(p.click("Refresh"));
  EXPECT_TRUE(p.a.signIn.busy);
  p.frames(1);
  // The button must still be found under the same name while the refresh runs.
  ASSERT_TRUE(p.find("Refresh"));
  ASSERT_TRUE(p.settled());
  EXPECT_EQ(p.requests("summary"), summaries + 1);
  // The figures are loaded after the account read, so the test waits once more before it counts
  // the second earnings request.
  ASSERT_TRUE(p.settled());
  EXPECT_EQ(p.requests("earnings"), 2u);

  // Here the page stays open: once the figures are older than five minutes, a single frame is
  // enough to start the next load.
  p.clock.Advance(301s);
  p.frames(1);
  ASSERT_TRUE(p.settled());
  EXPECT_EQ(p.requests("earnings"), 3u);
}

TEST(AccountPage, AFailedEarningsReadKeepsTheTilesAndSaysSo) {
  accountPage p;
  // Set after the constructor has signed in and before the page opens, so the account read
  // succeeds and only the earnings load meets the error.
  p.portal.Server().SetFault("earnings", Fault::Status(500, "{}"));
  p.open();
  ASSERT_TRUE(p.settled());
  p.frames(2);
  ASSERT_FALSE(p.a.stats.err.empty());
  EXPECT_TRUE(p.shows("Total to date: $1,284.50"));
  EXPECT_TRUE(p.shows("Couldn't load earnings: " + p.a.stats.err));
  EXPECT_FALSE(p.shows("Earnings per month, last 12 months"));
  EXPECT_TRUE(p.shows("Submitted footage by status")) << "the counts arrived all the same";
}

TEST(AccountPage, TheFirstVisitRefreshesAnAccountNeverRead) {
  accountPage p;
  // An empty snapshot has a zero CapturedAt, which is how an account that was never read looks to
  // the page.
  p.a.signIn.snapshot = {};
  size_t summaries = p.requests("summary");
  p.open();
  ASSERT_TRUE(p.settled());
  EXPECT_EQ(p.requests("summary"), summaries + 1);
  EXPECT_FALSE(p.a.signIn.snapshot.CapturedAt.IsZero());
  // Never again in this process, even for another account.
  p.a.signOut(fernquill::kSignedOut);
  p.signInAs("curator");
  // The second account is given the same empty snapshot that caused the refresh above, so the
  // unchanged count shows that the one automatic refresh has been used up.
  p.a.signIn.snapshot = {};
  summaries = p.requests("summary");
  p.open();
  ASSERT_TRUE(p.settled());
  EXPECT_EQ(p.requests("summary"), summaries);
}

TEST(AccountPage, CuratorMetersAndTheLegacyCheckbox) {
  accountPage p("curator");
  p.open();
  ASSERT_TRUE(p.settled());
  p.frames(2);
  ASSERT_TRUE(p.a.uploadCount);
  // 48 of 50 is 96% and warns. With the higher limit further down, the same 48 of 70 is about 69%
  // and turns normal, so the tone changes without any new upload.
  EXPECT_TRUE(p.shows("This week: 48 / 50 (warning)"));
  EXPECT_TRUE(p.shows("This month: 63 / 200 (normal)"));
  EXPECT_TRUE(p.shows("Total to date: $312.00"));
  EXPECT_FALSE(p.shows("Earnings per month, last 12 months"));
  EXPECT_FALSE(p.shows("Higher limits: your account predates Apr 15, 2025."));

  // Ticking the checkbox raises the limits and saves the settings.
  ASSERT_TRUE(p.click("Account registered before Apr 15, 2025 (higher limits)"));
  p.frames(2);
  EXPECT_TRUE(p.a.settings.LegacyLimits);
  // Loading the settings afresh shows that the tick was stored and not just kept in the running
  // app.
  EXPECT_TRUE(fernquill::loadSettings().LegacyLimits);
  EXPECT_TRUE(p.shows("This week: 48 / 70 (normal)"));
  EXPECT_TRUE(p.shows("This month: 63 / 280 (normal)"));
}

TEST(AccountPage, WorkspaceLineOnlyOnceTheListLoaded) {
  accountPage p;
  p.open();
  ASSERT_TRUE(p.settled());
  p.frames(2);
  EXPECT_FALSE(p.shows("0 clips in the Workspace"));
  // The Workspace state is set by hand, without a request. Before the list has loaded its total is
  // also 0, so only the loaded flag tells an empty Workspace from an unknown one.
  p.a.ws.loaded = true;
  p.a.ws.total = 1;
  p.frames(2);
  EXPECT_TRUE(p.shows("1 clip in the Workspace"));
  p.a.ws.total = 0;
  p.frames(2);
  EXPECT_TRUE(p.shows("0 clips in the Workspace"));
}

TEST(AccountPage, SignOutDialogNamesTheLossesAndSignsOut) {
  accountPage p;
  p.a.uploads["/tmp/x.mp4"] = std::make_shared<fernquill::uploadJob>();
  bool cancelled = false;
  // Stands in for a real upload: the flag shows whether signing out stopped the job.
  p.a.uploads["/tmp/x.mp4"]->cancel = [&] { cancelled = true; };
  p.open();
  ASSERT_TRUE(p.settled());
  p.frames(2);
  ASSERT_TRUE(p.click("Sign out\u2026"));
  EXPECT_TRUE(p.a.confirmSignOut);
  p.settle();
  EXPECT_TRUE(p.shows("1 upload in progress will be cancelled."));
  ASSERT_TRUE(p.click("Cancel"));
  p.frames(2);
  EXPECT_FALSE(p.a.confirmSignOut);
  EXPECT_TRUE(p.a.signedIn());

  ASSERT_TRUE(p.click("Sign out\u2026"));
  p.settle();
  // Labels are matched whole: the one with the ellipsis is the page's button that opens the
  // dialog, the one without is the dialog's own confirmation.
  ASSERT_TRUE(p.click("Sign out"));
  EXPECT_FALSE(p.a.signedIn());
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(p.a.signIn.status, "Signed out. Your saved session was removed from this computer.");
  EXPECT_FALSE(p.a.confirmSignOut);
  // The next account sees none of this one's figures.
  EXPECT_FALSE(p.a.uploadCount);
  EXPECT_TRUE(p.a.stats.earnings.empty());
  EXPECT_FALSE(p.a.stats.counts);
  // The load time goes back to its unset value, so figures loaded for this account can't pass as
  // recent for the next one.
  EXPECT_EQ(p.a.stats.at, base::Clock::time_point{});
}

TEST(AccountPage, SignOutButtonsWaitForARunningRefresh) {
  accountPage p;
  // The delay keeps the refresh running long enough for the click on the sign-out button to land
  // in the middle of it.
  p.portal.Server().SetFault("summary", Fault::Slow(300ms));
  p.open();
  ASSERT_TRUE(p.settled());
  ASSERT_TRUE(p.click("Refresh"));
  ASSERT_TRUE(p.a.signIn.busy);
  // A true result means only that the button was found; the next check shows that pressing it did
  // nothing.
  ASSERT_TRUE(p.click("Sign out\u2026"));
  EXPECT_FALSE(p.a.confirmSignOut) << "disabled while the refresh runs";
  ASSERT_TRUE(p.settled());
}

// ---------------------------------------------------------------------------
// Avatars

struct avatarPage : accountPage {
  // Guards logged, because log lines can arrive from background tasks while the test reads them.
  std::mutex mu;
  std::vector<std::string> logged;
  // Keeps the real fetch function, which is a replaceable global. Tests that install their own can
  // still call this one, and the destructor puts it back.
  std::function<base::Result<std::string>(const base::Context&, portal::Session&, const std::string&)> old =
      fernquill::fetchAvatar;

  explicit avatarPage(const std::string& who = "demo") : accountPage(who) {
    base::SetLogSink([this](std::string_view line) {
      std::lock_guard lock(mu);
      logged.emplace_back(line);
    });
  }
  // The wait comes first: a running task may still log through the sink, which holds this object,
  // or be inside a replaced fetch function. Only then are the sink and the function put back.
  ~avatarPage() {
    base::WaitForTasks(20s);
    base::SetLogSink(nullptr);
    fernquill::fetchAvatar = old;
  }
  size_t avatarRequests() { return requests("avatar"); }
  // draw shows members' avatars in the page.
  void draw(std::vector<portal::Collaborator> members) {
    // The content function runs again on each later frame, long after draw has returned, so it
    // holds its own copy of the members.
    w->SetContent([this, members](ui::Ctx& c) {
      for (const auto& m : members) a.avatar(c, 28, m);
    });
  }
  portal::Collaborator member(const std::string& id, const std::string& name) {
    portal::Collaborator m;
    m.ID = id;
    m.Name = name;
    return m;
  }
};

TEST(Avatars, PictureReplacesTheInitials) {
  avatarPage p;
  p.draw({p.member("M31007", "Ingrid Solberg")});
  p.frames(1);
  EXPECT_TRUE(p.shows("initials:IS"));
  ASSERT_TRUE(p.pumpUntil([&] { return p.a.avatars.contains("M31007"); }));
  p.frames(1);
  EXPECT_TRUE(p.shows("Ingrid Solberg"));
  // Further frames with the same member must not send further requests.
  EXPECT_EQ(p.avatarRequests(), 1u);
}

TEST(Avatars, ARefusalIsFinalUntilSignOut) {
  avatarPage p("newcomer");  // registration not finished: the portal refuses
  p.draw({p.member("M31007", "Ingrid Solberg")});
  p.frames(1);
  // The refusal is logged, so the first log line tells that the request has finished and its
  // outcome was handled.
  ASSERT_TRUE(p.pumpUntil([&] {
    std::lock_guard lock(p.mu);
    return !p.logged.empty();
  }));
  // 61 seconds is more than twice the 30 second wait after an ordinary failure, so a retry would
  // have shown by now. Waiting for the tasks lets a late request reach the server's log before it
  // is counted.
  p.clock.Advance(61s);
  p.frames(3);
  base::WaitForTasks(5s);
  p.frames(2);
  EXPECT_EQ(p.avatarRequests(), 1u);
  EXPECT_TRUE(p.shows("initials:IS"));
  {
    std::lock_guard lock(p.mu);
    EXPECT_TRUE(p.logged.front().find("fernquill: avatar of member M31007: ") != std::string::npos) << p.logged.front();
  }
  // After a sign-out and a new sign-in it is asked for again.
  p.a.signOut(fernquill::kSignedOut);
  p.signInAs("newcomer");
  p.frames(1);
  ASSERT_TRUE(p.pumpUntil([&] { return p.avatarRequests() == 2; }));
}

TEST(Avatars, AFailureIsTriedAgainAfterThirtySeconds) {
  avatarPage p;
  p.draw({p.member("M31068", "Noor Al-Sayed")});  // no picture: 404
  p.frames(1);
  // The retry is a timer on the hand-driven clock. Advancing before that timer exists would not
  // count towards its 30 seconds, so the test waits until it is pending.
  ASSERT_TRUE(p.pumpUntil([&] { return p.clock.Pending() == 1; }));
  p.frames(2);
  EXPECT_EQ(p.avatarRequests(), 1u);
  // 29 seconds and then one more meet the limit exactly, which fixes it at 30 and not merely
  // somewhere near.
  p.clock.Advance(29s);
  p.frames(2);
  EXPECT_EQ(p.avatarRequests(), 1u);
  p.clock.Advance(1s);
  ASSERT_TRUE(p.pumpUntil([&] {
    // Avatars are requested while they are drawn, so each pass has to draw a frame.
    p.frames(1);
    return p.avatarRequests() == 2;
  }));
  EXPECT_TRUE(p.shows("initials:NA"));
}

TEST(Avatars, APictureForAnEarlierSessionIsDropped) {
  avatarPage p;
  std::atomic<bool> release{false};
  // Holds the fetch until the new session is in place, so the order of events doesn't depend on
  // timing. The flag is atomic because the fetch reads it from another thread.
  fernquill::fetchAvatar = [&](const base::Context& ctx, portal::Session& s, const std::string& id) {
    while (!release) std::this_thread::sleep_for(1ms);
    return p.old(ctx, s, id);
  };
  p.draw({p.member("M31007", "Ingrid Solberg")});
  p.frames(1);
  p.signInAs("curator");  // a new session while the fetch runs
  release = true;
  // The request shows up in the server's log before its task has ended. Waiting for the tasks and
  // then stepping the application gives the result every chance to arrive, so its absence means
  // that it was dropped.
  ASSERT_TRUE(p.pumpUntil([&] { return p.avatarRequests() == 1; }));
  base::WaitForTasks(10s);
  p.application.Step();
  EXPECT_FALSE(p.a.avatars.contains("M31007"));
}

// bmp is an uncompressed 24-bit picture of w × h grey pixels, which any
// decoder reads whole.
std::string bmp(int w, int h) {
  // Each row is padded to a multiple of 4 bytes: for w = 2 the 6 bytes of colour become (6 + 3) /
  // 4 * 4 = 8. The pixels start after 54 bytes of headers.
  const uint32_t row = uint32_t(w * 3 + 3) / 4 * 4, size = 54 + row * uint32_t(h);
  // The fill value makes every pixel grey, but it also lands in the header, so each of the 54
  // header bytes has to be written below, zeros included.
  std::string b(size, '\x80');
  // Writes the lowest byte first, the byte order of the format, whatever machine runs the test.
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, size, 4);
  put(6, 0, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, uint32_t(w), 4);
  put(22, uint32_t(h), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (size_t at : {30, 38, 42, 46, 50}) put(at, 0, 4);
  put(34, row * uint32_t(h), 4);
  return b;
}

TEST(Avatars, OversizedPicturesAreNotDecoded) {
  struct picture {
    std::string id;
    int w, h;
    bool shown;
  };
  // The limit applies to each side and not to the area: 4096 passes and 4097 fails both as a width
  // and as a height, though all three pictures have fewer than 10,000 pixels.
  const picture cases[] = {
      {"M31007", 4096, 2, true},
      {"M31022", 4097, 2, false},
      {"M31045", 2, 4097, false},
  };
  avatarPage p;
  fernquill::fetchAvatar = [&](const base::Context&, portal::Session&, const std::string& id) -> base::Result<std::string> {
    for (const auto& c : cases) {
      if (c.id == id) return bmp(c.w, c.h);
    }
    return base::Fail(base::Error("no such member"));
  };
  std::vector<portal::Collaborator> members;
  for (const auto& c : cases) members.push_back(p.member(c.id, "Ann Berg"));
  p.draw(members);
  p.frames(1);
  // The three outcomes may come in any order, so the test waits for the totals: one picture kept
  // and two refusals logged.
  ASSERT_TRUE(p.pumpUntil([&] {
    std::lock_guard lock(p.mu);
    return p.a.avatars.size() == 1 && p.logged.size() == 2;
  }));
  for (const auto& c : cases) EXPECT_EQ(p.a.avatars.contains(c.id), c.shown) << c.w << "x" << c.h;
  std::lock_guard lock(p.mu);
  for (const auto& line : p.logged) EXPECT_NE(line.find("too large"), std::string::npos) << line;
}

TEST(Avatars, NeverMoreThanThreeRequestsAtOnce) {
  avatarPage p;
  std::atomic<int> running{0}, most{0};
  fernquill::fetchAvatar = [&](const base::Context& ctx, portal::Session& s, const std::string& id) {
    // The count goes up before the request and down after it, so it covers the whole time a
    // request is under way.
    int now = ++running;
    int seen = most.load();
    // Raises most to now unless another thread has already set it higher. A failed exchange
    // reloads seen, so the loop ends as soon as the stored value is large enough.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // The pause makes the requests overlap. Without it they could finish one by one and the upper
    // limit would hold without being tested.
    std::this_thread::sleep_for(30ms);
    auto out = p.old(ctx, s, id);
    --running;
    return out;
  };
  std::vector<portal::Collaborator> members;
  for (const char* id : {"M31007", "77", "M31022", "M31045", "1209", "M31136", "M31159", "30117", "41502"}) {
    members.push_back(p.member(id, id));
  }
  p.draw(members);
  p.frames(1);
  ASSERT_TRUE(p.pumpUntil([&] { return p.a.avatars.size() == members.size(); }));
  EXPECT_LE(most.load(), 3);
  // The lower bound shows that requests really do run side by side; one at a time would also
  // satisfy the check above.
  EXPECT_GE(most.load(), 2);
  EXPECT_EQ(p.avatarRequests(), members.size());
}

}  // namespace
