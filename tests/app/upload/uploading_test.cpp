/*
 * Checks the wording and arithmetic behind an upload's progress, then the searches of the portal's
 * clip lists made around an upload, without a window or a server. Times for the meter and the job
 * are offsets from a made-up point, so their results don't depend on how fast the test runs; the
 * wait for a listing uses real but short polls. The searches take the list as a function of
 * context, offset and limit. A fixed vector is served page by page through one helper, while small
 * lambdas stand in where a read has to fail or change its answer between calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "app/upload/uploading.hpp"
#include "portal/errors.hpp"

namespace {

using namespace std::chrono_literals;
using fernquill::uploadClock;

// The values sit on both sides of each change of wording: 9'949'999 still shows a decimal, while
// 9'950'000, which would round to 10.0, drops it. A rate that is not a number reads like the
// slowest one.
TEST(UploadTexts, Rates) {
  struct {
    double rate;
    const char* want;
  } cases[] = {
      {0, "under 1 KB/s"},          {999, "under 1 KB/s"},        {NAN, "under 1 KB/s"},
      {1000, "1 KB/s"},             {999'499, "999 KB/s"},        {1'000'000, "1.0 MB/s"},
      {9'949'999, "9.9 MB/s"},      {9'950'000, "10 MB/s"},       {12'345'678, "12 MB/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(fernquill::formatRate(c.rate), c.want) << c.rate;
}

// Nothing left, a negative rest or a zero rate gives an empty text. From an hour up, minutes go in
// steps of five: 67 min reads 1 h 5 min and 68 min reads 1 h 10 min. The form is chosen before
// rounding, so 3599 s gives 60 min and 86399 s gives 24 h 0 min.
TEST(UploadTexts, TimeLeft) {
  struct {
    double left, rate;
    const char* want;
  } cases[] = {
      {0, 1e6, ""},
      {1e6, 0, ""},
      {-5, 1e6, ""},
      {59e6, 1e6, "less than a minute left"},
      {60e6, 1e6, "about 1 min left"},
      {150e6, 1e6, "about 3 min left"},  // 2.5 min rounds away from zero
      {3599e6, 1e6, "about 60 min left"},
      {3600e6, 1e6, "about 1 h 0 min left"},
      {(3600 + 7 * 60) * 1e6, 1e6, "about 1 h 5 min left"},
      {(3600 + 8 * 60) * 1e6, 1e6, "about 1 h 10 min left"},
      {86399e6, 1e6, "about 24 h 0 min left"},
      {86400e6, 1e6, "more than a day left"},
  };
  for (const auto& c : cases) EXPECT_EQ(fernquill::timeLeft(c.left, c.rate), c.want) << c.left << " " << c.rate;
}

TEST(UploadTexts, RoughlyAndSentOf) {
  EXPECT_EQ(fernquill::roughly(0s), "0 s");
  // Durations are cut down, not rounded: 59.9 s stays 59 s, and 179 s is 2 min.
  EXPECT_EQ(fernquill::roughly(59900ms), "59 s");
  EXPECT_EQ(fernquill::roughly(60s), "1 min");
  EXPECT_EQ(fernquill::roughly(179s), "2 min");
  EXPECT_EQ(fernquill::sentOf(0, 0), "0 of 0 MB");
  EXPECT_EQ(fernquill::sentOf(12'400'000, 150'000'000), "12 of 150 MB");
  // The total picks the unit before it is rounded, so one byte short of a gigabyte shows as 1000
  // MB.
  EXPECT_EQ(fernquill::sentOf(999'000'000, 999'999'999), "999 of 1000 MB");
  EXPECT_EQ(fernquill::sentOf(1'250'000'000, 3'900'000'000), "1.2 of 3.9 GB");
}

TEST(UploadMeter, WindowRateAndTakeBack) {
  fernquill::uploadMeter m;
  // An hour past the epoch keeps t0 apart from a default time point.
  auto t0 = uploadClock::time_point{} + 1h;
  EXPECT_EQ(m.idle(t0), uploadClock::duration::zero());
  m.add(t0, 0);
  EXPECT_EQ(m.moved, t0);
  m.add(t0 + 1s, 1'000'000);
  EXPECT_EQ(m.rate(), 0);  // less than 2 s apart
  m.add(t0 + 2s, 2'000'000);
  EXPECT_DOUBLE_EQ(m.rate(), 1e6);
  for (int i = 3; i <= 20; i++) m.add(t0 + std::chrono::seconds(i), int64_t(i) * 2'000'000);
  // The window reaches just past 10 s back.
  EXPECT_GE(m.marks.back().at - m.marks.front().at, 10s);
  // With marks a second apart, the front is at t0 + 10 s and the next at t0 + 11 s, so just one
  // mark is as old as the window. The rate is then (40'000'000 - 20'000'000) / 10 s, with the
  // slower start left out.
  EXPECT_LT(m.marks.back().at - m.marks[1].at, 10s);
  EXPECT_DOUBLE_EQ(m.rate(), 2e6);
  // Same count: not moved.
  m.add(t0 + 21s, 40'000'000);
  EXPECT_EQ(m.moved, t0 + 20s);
  // Bytes taken back: the window starts over, moved stays.
  m.add(t0 + 22s, 10'000'000);
  EXPECT_EQ(m.marks.size(), 1u);
  EXPECT_EQ(m.moved, t0 + 20s);
  // Counted from the last growth at t0 + 20 s; neither the repeated count nor the drop at 22 s
  // restarts it.
  EXPECT_EQ(m.idle(t0 + 25s), 5s);
}

TEST(UploadJob, PaceNotes) {
  auto t0 = uploadClock::time_point{} + 1h;
  auto job = [&] {
    fernquill::uploadJob j;
    j.phase = "Uploading";
    j.observe(t0, 0, 100'000'000, 0);
    return j;
  };
  {
    fernquill::uploadJob j;
    j.phase = "Processing";
    j.observe(t0, 0, 100, 0);
    // There is no note outside the "Uploading" phase, nor, below, for a job that has observed
    // nothing.
    EXPECT_FALSE(j.pace(t0));
    fernquill::uploadJob empty;
    empty.phase = "Uploading";
    EXPECT_FALSE(empty.pace(t0));
  }
  auto j = job();
  EXPECT_EQ(j.pace(t0 + 1s)->first, "starting");
  j.observe(t0 + 4s, 40'000'000, 100'000'000, 0);
  auto note = j.pace(t0 + 4s);
  // 40 MB in 4 s is 10 MB/s, which leaves 6 s for the other 60 MB.
  EXPECT_EQ(note->first, "10 MB/s \u00b7 less than a minute left");
  EXPECT_FALSE(note->second);
  // A retry warns for 15 s.
  j.observe(t0 + 5s, 45'000'000, 100'000'000, 1);
  EXPECT_EQ(j.retries, 1);
  EXPECT_EQ(j.retriedAt, t0 + 5s);
  EXPECT_EQ(j.pace(t0 + 6s)->first, "a part didn't get through, sending it again");
  EXPECT_TRUE(j.pace(t0 + 6s)->second);
  // Nothing moved for 10 s: stalled.
  note = j.pace(t0 + 15s);
  // The retry is also only 10 s old here, within its 15 s, so the stall takes precedence over it.
  EXPECT_EQ(note->first, "stalled for 10 s, still trying");
  EXPECT_TRUE(note->second);
  // All sent: finishing.
  j.observe(t0 + 16s, 100'000'000, 100'000'000, 1);
  // Nothing has moved for 24 s, yet a job with all bytes sent is not called stalled.
  EXPECT_EQ(j.pace(t0 + 40s)->first, "finishing");
  EXPECT_DOUBLE_EQ(j.percent(), 1.0);
}

portal::Footage clip(std::string id, std::string name) {
  portal::Footage f;
  f.ID = std::move(id);
  f.FileName = std::move(name);
  return f;
}

TEST(UploadListing, ListedAsIgnoresCaseAndLinkedIDs) {
  std::vector<portal::Footage> list = {clip("1", "Harbour.MOV"), clip("2", "harbour.mov"), clip("3", "other.mp4")};
  EXPECT_EQ(fernquill::listedAs(list, "harbour.mov")->ID, "1");
  EXPECT_EQ(fernquill::listedAs(list, "HARBOUR.mov", {"1"})->ID, "2");
  // A linked ID is passed over and the next clip of that name is taken; with both linked there is
  // no match.
  EXPECT_FALSE(fernquill::listedAs(list, "harbour.mov", {"1", "2"}));
  EXPECT_FALSE(fernquill::listedAs(list, "harbour"));
}

// The lister keeps its own copy of the items, but calls is only borrowed and must outlive it.
// Total is the whole list's size on every page, and an offset past the end gives an empty page.
fernquill::workspaceLister listerOf(std::vector<portal::Footage> items, std::atomic<int>* calls = nullptr) {
  return [items, calls](const base::Context&, int64_t offset, int64_t limit) -> base::Result<portal::FootagePage> {
    if (calls) ++*calls;
    portal::FootagePage page;
    page.Total = static_cast<int64_t>(items.size());
    for (int64_t i = offset; i < offset + limit && i < page.Total; i++) page.Items.push_back(items[size_t(i)]);
    return page;
  };
}

TEST(UploadListing, NameCheck) {
  auto ctx = base::Context();
  EXPECT_TRUE(fernquill::nameFree(ctx, listerOf({clip("1", "a.mp4")}), "b.mp4"));
  EXPECT_EQ(fernquill::nameFree(ctx, listerOf({clip("1", "a.mp4")}), "A.MP4").error().Text(),
            "a clip with this file name is already in your Workspace");
  auto failing = [](const base::Context&, int64_t, int64_t) -> base::Result<portal::FootagePage> {
    return base::Failf("portal returned HTTP 502");
  };
  EXPECT_EQ(fernquill::nameFree(ctx, failing, "a.mp4").error().Text(),
            "couldn't check the Workspace first (portal returned HTTP 502)");
  auto signedOut = [](const base::Context&, int64_t, int64_t) -> base::Result<portal::FootagePage> {
    return base::Fail(portal::fixedError(portal::ErrSignIn));
  };
  // The sign-in error must stay recognisable by its kind, unlike the failure above, which is
  // wrapped in a message.
  EXPECT_TRUE(fernquill::nameFree(ctx, signedOut, "a.mp4").error().Is(portal::ErrSignIn));
}

TEST(UploadListing, WaitsUntilListedOrGivesUp) {
  fernquill::uploadTimes times;
  times.poll = 5ms;
  times.listing = 10s;
  std::atomic<int> calls{0};
  // Listed on the third look, beside a clip of the same name already linked.
  auto later = [&](const base::Context&, int64_t, int64_t) -> base::Result<portal::FootagePage> {
    portal::FootagePage page;
    page.Items.push_back(clip("1", "a.mp4"));
    // The count goes up here, before the next line tests it, so the second look is the one that
    // fails.
    if (++calls >= 3) page.Items.push_back(clip("2", "a.mp4"));
    if (calls == 2) return base::Failf("portal returned HTTP 500");  // ignored
    page.Total = int64_t(page.Items.size());
    return page;
  };
  auto found = fernquill::waitForListing(base::Context(), later, "a.mp4", {"1"}, times);
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(found->ID, "2");
  EXPECT_EQ(calls, 3);

  times.listing = 50ms;
  auto never = fernquill::waitForListing(base::Context(), listerOf({}), "a.mp4", {}, times);
  ASSERT_FALSE(never);
  // Running out of the listing time ends in a cancellation error, not in an empty result.
  EXPECT_TRUE(base::IsCanceled(never.error()));

  auto signedOut = [](const base::Context&, int64_t, int64_t) -> base::Result<portal::FootagePage> {
    return base::Fail(portal::fixedError(portal::ErrSignIn));
  };
  // The long limit is put back so that the sign-in error, not the time running out, ends the wait.
  times.listing = 10s;
  EXPECT_TRUE(fernquill::waitForListing(base::Context(), signedOut, "a.mp4", {}, times).error().Is(portal::ErrSignIn));
}

TEST(LinkScan, GoneOnlyAfterTwoScansAndSubmittedKept) {
  std::vector<portal::Footage> ws, sub;
  for (int i = 0; i < 250; i++) ws.push_back(clip("w" + std::to_string(i), "x.mp4"));
  sub.push_back(clip("s1", "y.mp4"));
  auto ctx = base::Context();
  // w249 is the last of 250, so the scan has to reach the list's end. s1 is only in the second
  // list, which makes it submitted, not gone.
  auto got = fernquill::goneFootage(ctx, {"w5", "w249", "s1", "gone"}, {listerOf(ws), listerOf(sub)});
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->gone, (std::set<std::string>{"gone"}));
  EXPECT_EQ(got->submitted, (std::set<std::string>{"s1"}));

  // Missing from the first scan, there in the second: not gone.
  std::atomic<int> calls{0};
  auto flaky = [&](const base::Context&, int64_t offset, int64_t limit) -> base::Result<portal::FootagePage> {
    auto page = listerOf(ws)(ctx, offset, limit);
    // Only the very first page read lacks w0; calls counts pages, not scans.
    if (calls++ == 0) page->Items.erase(page->Items.begin());  // w0 missing at first
    return page;
  };
  got = fernquill::goneFootage(ctx, {"w0"}, {flaky, listerOf(sub)});
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->gone.empty());

  // All found in the first list: the second is not read.
  std::atomic<int> subCalls{0};
  got = fernquill::goneFootage(ctx, {"w1"}, {listerOf(ws), listerOf(sub, &subCalls)});
  ASSERT_TRUE(got);
  EXPECT_EQ(subCalls, 0);
}

TEST(LinkScan, TooLongAListFailsWhole) {
  std::vector<portal::Footage> ws;
  for (int i = 0; i < 10'050; i++) ws.push_back(clip(std::to_string(i), "x.mp4"));
  // 10020 lies past the first 10,000, so the scan can't tell whether it is gone and must fail
  // instead of reporting it so.
  auto got = fernquill::goneFootage(base::Context(), {"10020"}, {listerOf(ws), listerOf({})});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "list too long to scan");
  // Within the first 10,000 it is found.
  got = fernquill::goneFootage(base::Context(), {"9999"}, {listerOf(ws), listerOf({})});
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->gone.empty());
}

}  // namespace
