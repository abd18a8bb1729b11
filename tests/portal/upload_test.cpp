#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/json.hpp"
#include "portal/errors.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "portal/upload.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;
using standin::Fault;
using testing_support::PortalStandin;
using testing_support::TempDir;

// 64-bit, so that sizes built from it compare with the int64_t sizes used by the upload code
// without a sign or width change.
constexpr int64_t MiB = 1 << 20;

// sparseFile makes a file of size bytes, mostly holes, with a marker at the
// start of every part so that each part has its own MD5.
void sparseFile(const std::string& path, int64_t size) {
  // A failed ASSERT in here returns from this helper only; the calling test records the failure
  // and carries on.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  // Without the markers two full parts would both be all zeros and share an MD5, and a completion
  // listing their ETags in the wrong order would go unnoticed.
  for (int64_t off = 0; off < size; off += portal::kPartSize) {
    std::string mark = "part at " + std::to_string(off);
    // Writing past the end would grow the file, so a marker that does not fit is skipped. For a
    // size of 10, "part at 0" takes 9 bytes and is written.
    if (off + static_cast<int64_t>(mark.size()) <= size) {
      ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), off), static_cast<ssize_t>(mark.size()));
    }
  }
  ::close(fd);
}

// shortWaits makes retries and the watchdog quick for one test. Connection
// set-up keeps a generous limit: a busy machine may take a while to start.
class shortWaits {
 public:
  // With no arguments the stall and answer limits stay at a minute or more, so tests that are only
  // about retries do not meet the watchdog.
  explicit shortWaits(std::chrono::milliseconds stall = 60s, std::chrono::milliseconds answer = 300s)
      : old_(portal::currentUploadWaits()) {
    portal::uploadWaits w;
    // Four delays allow five attempts: the first one and a retry after each delay.
    w.partRetryDelays = {10ms, 10ms, 10ms, 10ms};
    w.start = 30s;
    w.stall = stall;
    w.answer = answer;
    portal::setUploadWaits(w);
  }
  // Runs also when a failed ASSERT leaves the test early, so short limits never leak into the next
  // test.
  ~shortWaits() { portal::setUploadWaits(old_); }

 private:
  portal::uploadWaits old_;
};

// progressLog keeps every progress record.
struct progressLog {
  std::mutex mu;
  std::vector<portal::UploadProgress> seen;
  portal::UploadCallback callback() {
    // The callback holds a pointer to this log, so the log must outlive the upload. The lock is
    // needed because parts are sent by several workers.
    return [this](const portal::UploadProgress& p) {
      std::lock_guard lock(mu);
      seen.push_back(p);
    };
  }
  portal::UploadProgress last() {
    std::lock_guard lock(mu);
    // With no records back() would be undefined, so a default record is returned instead.
    return seen.empty() ? portal::UploadProgress{} : seen.back();
  }
  // Compares each record with the one before it. Sent normally grows, and drops only when the
  // bytes of a failed attempt are taken back, so a drop shows that the correction was reported.
  // Fewer than two records give false.
  bool wentBack() {
    std::lock_guard lock(mu);
    for (size_t i = 1; i < seen.size(); i++) {
      if (seen[i].Sent < seen[i - 1].Sent) return true;
    }
    return false;
  }
};

struct signedIn {
  PortalStandin portal;
  portal::Session session{base::Context()};
  TempDir dir;
  signedIn() {
    // The account is set under the session's own mutex.
    std::lock_guard lock(session.mu);
    session.account = portal.Client();
    // With no processing delay a completed upload shows in the Workspace at once, and a test need
    // not wait or poll.
    portal.Server().WithState([](standin::State& st) { st.processingDelay = 0ms; });
  }
  std::string file(int64_t size, const std::string& name = "clip.mp4") {
    std::string path = (dir / name).string();
    sparseFile(path, size);
    return path;
  }
};

// The extension is taken from the last path component, with both slash and backslash as
// separators, and compared without regard to case. So "dir.mp4\clip" has none, while a bare ".mp4"
// counts as having one.
TEST(UploadRule, Extensions) {
  struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"clip.mp4", true},         {"CLIP.MP4", true},         {"a/b/Clip.Mov", true},   {"c:\\shots\\x.mOv", true},
      {"clip.mp4.txt", false},    {"clip", false},            {"shots.mov/clip", false}, {"dir.mp4\\clip", false},
      {".mp4", true},             {"clip.mp", false},         {"clip.mkv", false},      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(portal::UploadableExt(c.name), c.ok) << c.name;
}

TEST(UploadRule, FileChecks) {
  TempDir dir;
  auto p = [&](const char* name) { return (dir / name).string(); };
  // Being sparse, these two files test both sides of the limit, one byte apart, without filling
  // the disk.
  sparseFile(p("exact.mp4"), portal::kMaxUploadSize);
  sparseFile(p("over.mp4"), portal::kMaxUploadSize + 1);
  sparseFile(p("small.MOV"), 10);
  testing_support::WriteFile(dir / "empty.mp4", "");
  std::filesystem::create_directory(dir / "folder.mov");
  // The target is never created, so the link exists but following it fails.
  std::filesystem::create_symlink(dir / "gone.mp4", dir / "dangling.mp4");
  std::filesystem::create_symlink(dir / "small.MOV", dir / "link.mp4");
  // Opening a pipe for reading normally blocks until a writer appears, so the check has to
  // recognise the file type without such an open.
  ASSERT_EQ(::mkfifo(p("pipe.mp4").c_str(), 0600), 0);

  // A null err marks a file that must be accepted with the given size. "link.mp4" expects 10, the
  // size of its target, so links are followed. "notes.txt" is never created, yet expects the
  // extension message, so the name is judged before the file is looked at.
  struct {
    const char* name;
    int64_t size;
    const char* err;
  } cases[] = {
      {"exact.mp4", portal::kMaxUploadSize, nullptr},
      {"over.mp4", 0, "the file is 3.90 GB; RuvirIve allows up to 3.9 GB"},
      {"small.MOV", 10, nullptr},
      {"link.mp4", 10, nullptr},
      {"empty.mp4", 0, "the source file is empty or not a regular file"},
      {"folder.mov", 0, "the source file is empty or not a regular file"},
      {"pipe.mp4", 0, "the source file is empty or not a regular file"},
      {"dangling.mp4", 0, "the source file can't be read"},
      {"missing.mp4", 0, "the source file can't be read"},
      {"notes.txt", 0, "RuvirIve accepts only .mov and .mp4 files"},
  };
  for (const auto& c : cases) {
    auto got = portal::CheckUpload(p(c.name));
    if (c.err) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Text(), c.err) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
      EXPECT_EQ(*got, c.size) << c.name;
    }
  }
}

TEST(Upload, NotSignedInSendsNothing) {
  PortalStandin portal;
  // Built directly rather than through signedIn, so no account is set. The refusal must come
  // before any request goes out.
  portal::Session session{base::Context()};
  TempDir dir;
  sparseFile((dir / "a.mp4").string(), 1000);
  auto err = session.UploadAs(base::Context(), (dir / "a.mp4").string(), "a.mp4");
  ASSERT_FALSE(err);
  EXPECT_TRUE(err.error().Is(portal::ErrNotSignedIn));
  EXPECT_TRUE(portal.Server().Requests().empty());
}

// The main road: three parts (64, 64 and 2 MiB), four links' worth of
// workers but three parts, the completion listing every ETag in order, and
// the clip in the Workspace afterwards.
TEST(Upload, SendsPartsAndCompletes) {
  signedIn s;
  int64_t size = 130 * MiB;
  std::string path = s.file(size);
  progressLog progress;
  auto ok = s.session.UploadAs(base::Context(), path, "Harbour at dusk.mp4", progress.callback());
  ASSERT_TRUE(ok) << ok.error().Text();
  // Holds only if the bytes of each part are counted exactly once.
  EXPECT_EQ(progress.last().Sent, size);
  EXPECT_EQ(progress.last().Total, size);
  EXPECT_EQ(progress.last().Retries, 0);

  auto start = s.portal.Requests("uploadStart");
  ASSERT_EQ(start.size(), 1u);
  auto startBody = base::Parse(start[0].body);
  ASSERT_TRUE(startBody);
  EXPECT_EQ((*startBody)["fileName"], "Harbour at dusk.mp4");
  EXPECT_EQ((*startBody)["fileSize"], size);

  auto links = s.portal.Requests("presignedUrls");
  // One request fetches the links for all three parts.
  ASSERT_EQ(links.size(), 1u);
  auto linkBody = base::Parse(links[0].body);
  EXPECT_EQ((*linkBody)["parts"], 3);
  EXPECT_TRUE(linkBody->contains("uploadId"));
  EXPECT_TRUE(linkBody->contains("key"));

  auto puts = s.portal.Requests("storagePut");
  ASSERT_EQ(puts.size(), 3u);
  // Parts travel in parallel and may arrive in any order, so they are keyed by part number instead
  // of by position in the log.
  std::map<std::string, std::string> md5ByPart;
  std::map<std::string, int64_t> sizeByPart;
  for (const auto& put : puts) {
    // The part number is the last path segment: a path ending in "/2" gives "2".
    std::string part = put.path.substr(put.path.rfind('/') + 1);
    md5ByPart[part] = put.bodyMD5;
    sizeByPart[part] = put.bodySize;
    EXPECT_EQ(put.status, 200);
    // Storage gets nothing of the portal's.
    EXPECT_EQ(put.Header("token"), "");
    EXPECT_EQ(put.Header("Cookie"), "");
    EXPECT_EQ(put.Header("Referer"), "");
    EXPECT_EQ(put.Header("Content-Type"), "");
    EXPECT_EQ(put.Header("X-Requested-With"), "");
    // The length is announced up front and matches what arrived.
    EXPECT_EQ(put.Header("Content-Length"), std::to_string(put.bodySize));
    // For storage requests the record holds the size and MD5 and leaves the body empty.
    EXPECT_TRUE(put.body.empty());
  }
  EXPECT_EQ(sizeByPart["1"], 64 * MiB);
  EXPECT_EQ(sizeByPart["2"], 64 * MiB);
  EXPECT_EQ(sizeByPart["3"], 2 * MiB);

  auto complete = s.portal.Requests("uploadComplete");
  ASSERT_EQ(complete.size(), 1u);
  auto done = base::Parse(complete[0].body);
  ASSERT_TRUE(done);
  ASSERT_EQ((*done)["parts"].size(), 3u);
  for (int i = 0; i < 3; i++) {
    // Part numbers start at 1 while the array starts at 0. Each ETag is compared with the MD5 of
    // the bytes received for that number, which catches both a wrong order and a mixed-up part.
    EXPECT_EQ((*done)["parts"][i]["PartNumber"], i + 1);
    EXPECT_EQ((*done)["parts"][i]["ETag"], md5ByPart[std::to_string(i + 1)]);
  }
  // The completion must name the same upload that the links were requested for.
  EXPECT_EQ((*done)["uploadId"], (*linkBody)["uploadId"]);

  // Without a processing delay it is listed, under the announced name, by
  // the time the completion has answered.
  auto ws = s.session.Workspace(base::Context(), 0, 100);
  ASSERT_TRUE(ws) << ws.error().Text();
  bool listed = false;
  for (const auto& f : ws->Items) listed = listed || f.FileName == "Harbour at dusk.mp4";
  EXPECT_TRUE(listed);
}

TEST(Upload, RetriesAFailedPartAndTakesItsBytesBack) {
  signedIn s;
  shortWaits waits;
  int64_t size = 130 * MiB;
  std::string path = s.file(size);
  Fault once = Fault::Status(500, "<Error><Code>InternalError</Code></Error>");
  // The fault is used up by the first attempt, so the second gets the normal answer.
  once.times = 1;
  // Matches part 2 only; parts 1 and 3 are stored undisturbed.
  s.portal.Server().SetFault("^/storage/[^/]+/2$", once);
  progressLog progress;
  auto ok = s.session.UploadAs(base::Context(), path, "clip.mp4", progress.callback());
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(progress.last().Sent, size);
  EXPECT_EQ(progress.last().Retries, 1);
  // The failed attempt's bytes had been counted as sent, so Sent must fall before the part is sent
  // again.
  EXPECT_TRUE(progress.wentBack());
  auto puts = s.portal.Requests("storagePut");
  int part2 = 0;
  for (const auto& p : puts) part2 += p.path.ends_with("/2");
  EXPECT_EQ(part2, 2);
  EXPECT_EQ(s.portal.Requests("uploadComplete").size(), 1u);
}

TEST(Upload, ExpiredLinkIsNotRetried) {
  signedIn s;
  shortWaits waits;
  std::string path = s.file(130 * MiB);
  // The fault has no limit on its uses, so a wrongly repeated attempt would fail too and show up
  // as a second PUT below.
  s.portal.Server().SetFault("^/storage/[^/]+/2$", Fault::Status(403, "<Error><Code>AccessDenied</Code></Error>"));
  progressLog progress;
  auto err = s.session.UploadAs(base::Context(), path, "clip.mp4", progress.callback());
  ASSERT_FALSE(err);
  EXPECT_TRUE(err.error().Is(portal::ErrLinkExpired));
  EXPECT_EQ(err.error().Text(), "upload of part 2 of 3 failed: the upload link expired; try again");
  int part2 = 0;
  for (const auto& p : s.portal.Requests("storagePut")) part2 += p.path.ends_with("/2");
  EXPECT_EQ(part2, 1);
  EXPECT_EQ(progress.last().Retries, 0);
  EXPECT_TRUE(s.portal.Requests("uploadComplete").empty());
}

// A link that storage refuses for real: its signature no longer matches.
TEST(Upload, StorageChecksTheLinkSignature) {
  signedIn s;
  std::string path = s.file(1000);
  auto& server = s.portal.Server();
  std::string url;
  {
    // Performs the first two steps by hand to get a genuine link. This has to happen before the
    // fault is set, or the link request here would receive the forged answer.
    auto client = s.portal.Client();
    auto started = client->postJSON(base::Context(), client->base() + "/upload-multi-part-initial",
                                    base::json{{"fileName", "a.mp4"}, {"fileSize", 1000}});
    ASSERT_TRUE(started);
    // The data from the start answer is sent back as the link request, with the number of parts
    // added.
    base::json body = (*started)["data"];
    body["parts"] = 1;
    auto links = client->postJSON(base::Context(), client->base() + "/presigned-urls", body);
    ASSERT_TRUE(links);
    url = (*links)["data"]["parts"][0]["signedUrl"];
  }
  // Everything before the signature stays as issued, so the signature is what storage objects to.
  std::string forged = url.substr(0, url.find("signature=")) + "signature=00";
  // The nested braces build data.parts as an array with one object. One link is enough because
  // 1000 bytes make a single part.
  server.SetFault("presignedUrls",
                  Fault::Status(200, base::Compact(base::json{{"data", {{"parts", {{{"signedUrl", forged}}}}}}})));
  auto err = s.session.UploadAs(base::Context(), path, "a.mp4");
  ASSERT_FALSE(err);
  EXPECT_TRUE(err.error().Is(portal::ErrLinkExpired)) << err.error().Text();
}

TEST(Upload, GivesUpAfterFiveAttempts) {
  signedIn s;
  shortWaits waits;
  std::string path = s.file(3 * MiB);
  s.portal.Server().SetFault("storagePut", Fault::Status(500));
  progressLog progress;
  auto err = s.session.UploadAs(base::Context(), path, "clip.mov", progress.callback());
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Text(), "upload of part 1 of 1 failed: storage returned HTTP 500");
  EXPECT_EQ(s.portal.Requests("storagePut").size(), 5u);
  EXPECT_EQ(progress.last().Retries, 4);
  // All five attempts failed, so the bytes of each were taken back and nothing remains counted.
  EXPECT_EQ(progress.last().Sent, 0);
  EXPECT_TRUE(s.portal.Requests("uploadComplete").empty());
}

TEST(Upload, AnswerWithoutETagIsRetried) {
  signedIn s;
  shortWaits waits;
  std::string path = s.file(1 * MiB);
  // The completion must list an ETag for each part, so a 200 without one cannot count as success.
  Fault noTag = Fault::Status(200);
  noTag.times = 1;
  s.portal.Server().SetFault("storagePut", noTag);
  progressLog progress;
  auto ok = s.session.UploadAs(base::Context(), path, "clip.mp4", progress.callback());
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(progress.last().Retries, 1);
  EXPECT_EQ(s.portal.Requests("storagePut").size(), 2u);
}

// A connection that stops moving is cut by the watchdog and the part sent
// again; one that never moves fails the upload as stalled.
TEST(Upload, StalledPartIsCutAndRetried) {
  signedIn s;
  // Stall limit 80 ms, answer limit 60 s. If the whole file fitted into the buffers, the part
  // would look fully sent and the long answer limit would apply instead of the short one.
  shortWaits waits(80ms, 60s);
  // Larger than what the connection's buffers take in while storage waits.
  std::string path = s.file(24 * MiB);
  Fault stall = Fault::Stall(1 * MiB);
  stall.delay = 20s;  // longer than the test: only the watchdog ends the attempt
  stall.times = 1;
  s.portal.Server().SetFault("storagePut", stall);
  progressLog progress;
  auto ok = s.session.UploadAs(base::Context(), path, "clip.mp4", progress.callback());
  ASSERT_TRUE(ok) << ok.error().Text();
  // At least one, not exactly one: with so short a limit a busy machine may have a healthy attempt
  // cut as well.
  EXPECT_GE(progress.last().Retries, 1);
  EXPECT_EQ(progress.last().Sent, 24 * MiB);
  EXPECT_TRUE(progress.wentBack());
}

TEST(Upload, StallingEveryTimeFailsAsStalled) {
  signedIn s;
  shortWaits waits(80ms, 60s);
  // Larger than what the connection's buffers take in while storage waits.
  std::string path = s.file(24 * MiB);
  Fault stall = Fault::Stall(1 * MiB);
  stall.delay = 20s;
  // Left in force for every attempt. The watchdog ends each one after about 80 ms, so five
  // attempts take well under the 20 s delay of a single one.
  s.portal.Server().SetFault("storagePut", stall);
  auto err = s.session.UploadAs(base::Context(), path, "clip.mp4");
  ASSERT_FALSE(err);
  EXPECT_TRUE(err.error().Is(portal::ErrStalled)) << err.error().Text();
  EXPECT_EQ(err.error().Text(), "upload of part 1 of 1 failed: the connection stalled");
}

// Once the part is sent, storage has the longer answer limit: every
// attempt is answered well after the stall limit, and the upload still
// succeeds (under the stall limit every attempt would be cut).
TEST(Upload, SlowAnswerAfterTheLastByteIsAccepted) {
  signedIn s;
  shortWaits waits(30ms, 60s);
  std::string path = s.file(64 * 1024);
  // The answer takes ten times the 30 ms stall limit, yet stays far below the 60 s answer limit.
  s.portal.Server().SetFault("storagePut", Fault::Slow(300ms));
  progressLog progress;
  auto ok = s.session.UploadAs(base::Context(), path, "clip.mp4", progress.callback());
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(progress.last().Sent, 64 * 1024);
}

TEST(Upload, CancelStopsEverything) {
  signedIn s;
  std::string path = s.file(130 * MiB);
  auto [ctx, cancel] = base::WithCancel(base::Context());
  // Storage answers slowly, so that parts are surely in flight.
  s.portal.Server().SetFault("storagePut", Fault::Slow(30s));
  std::mutex mu;
  std::condition_variable cv;
  bool moving = false;
  // Signals the first byte sent. Cancelling earlier could stop the upload before any part had
  // started, which would test something else.
  auto progress = [&](const portal::UploadProgress& p) {
    if (p.Sent > 0) {
      std::lock_guard lock(mu);
      moving = true;
      cv.notify_all();
    }
  };
  // Written by the upload thread and read only after join, which makes the access ordered without
  // a lock.
  base::Status result;
  std::thread upload([&] { result = s.session.UploadAs(ctx, path, "clip.mp4", progress); });
  {
    // The enclosing block releases mu before the join; the progress callback takes the same mutex,
    // so holding it there could keep the upload from finishing.
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return moving; }));
  }
  cancel();
  upload.join();
  ASSERT_FALSE(result);
  EXPECT_TRUE(base::IsCanceled(result.error()));
  // Cancellation comes back as the plain error, without the "upload of part" prefix that other
  // part failures carry.
  EXPECT_EQ(result.error().Text(), base::CanceledError().Text());
  EXPECT_TRUE(s.portal.Requests("uploadComplete").empty());
}

// Each faulty answer has HTTP status 200, so the verdict must come from the body. In the two
// bad-link cases only the middle of three links is wrong, which shows that all are checked before
// the first part is sent. The refusal message loses its HTML tags on the way to the error text.
TEST(Upload, PortalRefusalsAndBadLinks) {
  struct {
    const char* name;
    const char* endpoint;
    std::string body;
    const char* want;
  } cases[] = {
      {"start refused", "uploadStart", R"({"success":false,"message":"<p>Uploads are paused</p>"})",
       "Uploads are paused"},
      {"start without data", "uploadStart", R"({"success":true,"data":{}})", "the portal did not start the upload"},
      {"start not JSON", "uploadStart", "<html>", "portal returned an unrecognized upload response"},
      {"too few links", "presignedUrls", R"({"data":{"parts":[{"signedUrl":"https://127.0.0.1/x"}]}})",
       "the portal did not provide upload URLs"},
      {"http link", "presignedUrls",
       R"({"data":{"parts":[{"signedUrl":"https://127.0.0.1/1"},{"signedUrl":"http://127.0.0.1/2"},{"signedUrl":"https://127.0.0.1/3"}]}})",
       "the portal returned an invalid upload URL"},
      {"link without host", "presignedUrls",
       R"({"data":{"parts":[{"signedUrl":"https://127.0.0.1/1"},{"signedUrl":"https:///2"},{"signedUrl":"https://127.0.0.1/3"}]}})",
       "the portal returned an invalid upload URL"},
      {"completion refused", "uploadComplete", R"({"success":false})", "the portal could not finish the upload"},
  };
  for (const auto& c : cases) {
    // A fresh server for each case keeps faults and recorded requests from carrying over.
    signedIn s;
    shortWaits waits;
    std::string path = s.file(130 * MiB);
    s.portal.Server().SetFault(c.endpoint, Fault::Status(200, c.body));
    auto err = s.session.UploadAs(base::Context(), path, "clip.mp4");
    ASSERT_FALSE(err) << c.name;
    EXPECT_EQ(err.error().Text(), c.want) << c.name;
    // A refused completion comes after the parts were stored, so only the earlier failures must
    // leave storage untouched.
    if (std::string_view(c.endpoint) != "uploadComplete") {
      EXPECT_TRUE(s.portal.Requests("storagePut").empty()) << c.name;
    }
  }
}

TEST(Upload, SignedOutPortalGivesSignIn) {
  signedIn s;
  std::string path = s.file(1000);
  // The session still holds its account here, so the error arises from the portal's answer, unlike
  // ErrNotSignedIn, which is raised without a request.
  s.portal.Server().SignOut("M10482");
  auto err = s.session.UploadAs(base::Context(), path, "clip.mp4");
  ASSERT_FALSE(err);
  EXPECT_TRUE(err.error().Is(portal::ErrSignIn));
}

// The stand-in's own rules for what it takes.
TEST(UploadStandin, RefusesOtherTypesAndSizes) {
  // The size limit counts decimal bytes and is inclusive: 3,900,000,000 passes and one more is
  // refused.
  PortalStandin portal;
  auto client = portal.Client();
  struct {
    const char* name;
    int64_t size;
    bool ok;
  } cases[] = {
      {"a.mp4", 10, true},
      {"a.MOV", 3'900'000'000, true},
      {"a.mp4", 3'900'000'001, false},
      {"a.mkv", 10, false},
  };
  for (const auto& c : cases) {
    auto got = client->postJSON(base::Context(), client->base() + "/upload-multi-part-initial",
                                base::json{{"fileName", c.name}, {"fileSize", c.size}});
    // A refusal is also a successful call; it differs only in the body, which then has a message
    // and no data.
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->contains("data"), c.ok) << c.name << " " << c.size;
    EXPECT_EQ(!(*got).value("message", "").empty(), !c.ok) << c.name;
  }
}

}  // namespace
