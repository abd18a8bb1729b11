// The caption service against a scripted worker (fake_worker.py) started
// through FERNQUILL_CAPTION_WORKER, and the line protocol both sides speak.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/json.hpp"
#include "base/task.hpp"
#include "caption/protocol.hpp"
#include "caption/service.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// recorder keeps a job's events as "type:phase" texts.
struct recorder {
  // Guards seen between the callbacks that append to it and the copy that Seen takes.
  std::mutex mu;
  std::vector<std::string> seen;
  // The callback captures this, so the recorder has to outlive the job it is passed to.
  caption::EventFunc Func() {
    return [this](const caption::Event& e) {
      std::lock_guard lock(mu);
      // Events without a phase are named by their device, which gives texts such as "device:CPU".
      seen.push_back(e.Type + ":" + (e.Phase.empty() ? e.Device : e.Phase));
    };
  }
  std::vector<std::string> Seen() {
    std::lock_guard lock(mu);
    return seen;
  }
};

// fakeWorld points the service at the scripted worker and a log of what it read.
struct fakeWorld {
  // Members are built in the order they are declared: log needs dir, and logVar needs log. Moving
  // one of them up would read a member that isn't built yet.
  TempDir dir;
  fs::path log = dir / "worker.log";
  ScopedEnv worker{std::string(caption::kWorkerVariable),
                   (testing_support::SourceDir() / "tests" / "caption" / "fake_worker.py").string()};
  ScopedEnv logVar{"FQ_FAKE_LOG", log.string()};
  ScopedEnv start;
  // The variables are set as soon as the world is built, so it has to exist before a job starts
  // the worker, which gets its environment at that moment.
  explicit fakeWorld(std::optional<std::string> startMode = std::nullopt) : start("FQ_FAKE_START", startMode) {}

  caption::Paths Paths() const { return caption::PathsIn(dir.Path() / "data"); }

  // Entries gives the log's JSON lines.
  std::vector<base::json> Entries() const {
    // The file is read afresh on every call, because the worker may still be adding to it. A last
    // line that is only half written doesn't parse and is skipped until a later call, and a log
    // that doesn't exist yet gives an empty list.
    std::vector<base::json> out;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
      if (auto v = base::Parse(line)) out.push_back(*v);
    }
    return out;
  }
  // The requests exactly as the worker read them, so tests can compare key order and number format
  // too.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const auto& e : Entries()) {
      if (e.contains("line")) out.push_back(e["line"].get<std::string>());
    }
    return out;
  }
  int Count(const std::string& key) const {
    int n = 0;
    for (const auto& e : Entries()) n += e.contains(key) ? 1 : 0;
    return n;
  }
  // WaitFor waits (under a generous limit) until the log holds n entries with key.
  bool WaitFor(const std::string& key, int n) const {
    // Polls on the real clock even where the service runs on a fake one, since the worker is a
    // real process. More than n entries also satisfy the wait.
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
      if (Count(key) >= n) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

std::shared_ptr<caption::Service> newService(const fakeWorld& w, base::Clock* clock = nullptr,
                                             caption::Options opt = {}) {
  // 300 s is how long a worker may stay idle; the idle test steps its fake clock around this
  // value.
  return std::make_shared<caption::Service>(w.Paths(), opt, 300s, clock);
}

TEST(CaptionService, OneJobEdgeCases) {
  struct row {
    std::string name;
    std::optional<std::string> start;  // FQ_FAKE_START
    // The video name doubles as the command for the scripted worker: "ok" yields a result, "crash"
    // makes it die.
    std::string video;
    std::string title;  // the suggestion's title, or
    std::string err;    // the job's error
    std::vector<std::string> events;
  };
  // A fresh worker serves each row, so the events begin with "Loading model" even where the job
  // fails later. The clip is sent without frames, hence "Watching 0 frames". For stderr20k the
  // message is the last line of the part that was kept, which the limit leaves at 65 letters.
  std::vector<row> rows = {
      {"a result", {}, "ok", "Title 1", "", {"progress:Loading model", "device:CPU", "progress:Watching 0 frames"}},
      {"a job's error", {}, "fail", "", "boom", {"progress:Loading model"}},
      {"a result without suggestion", {}, "noresult", "", "the caption worker sent no suggestion", {"progress:Loading model"}},
      {"lines that aren't events and stray ids are skipped", {}, "garbage", "After garbage", "", {"progress:Loading model"}},
      {"a crash names the last line of the error output", {}, "crash", "", "the caption worker stopped: last words", {"progress:Loading model"}},
      {"a silent death names the exit status", {}, "quiet", "", "the caption worker stopped: signal: killed", {"progress:Loading model"}},
      {"only the first 16 KiB of error output count", {}, "stderr20k", "", "the caption worker stopped: " + std::string(65, 'y'), {"progress:Loading model"}},
      {"a line over 1 MiB kills the worker", {}, "longline", "", "the caption worker stopped: signal: killed", {"progress:Loading model"}},
      {"a model that can't load fails the job with its message", "loadfail", "ok", "", "could not load llama.cpp: no such library", {"progress:Loading model"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A new world and service per row, since some rows kill their worker and the log must hold one
    // run only.
    fakeWorld w(r.start);
    auto svc = newService(w);
    recorder rec;
    auto got = svc->SuggestJob(base::Context(), r.video, rec.Func(), {}, {}, 0);
    if (r.err.empty()) {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(got->Title, r.title);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Text(), r.err);
    }
    // The whole list is compared, so an extra or repeated event fails the row as well.
    EXPECT_EQ(rec.Seen(), r.events);
    svc->Close();
  }
}

TEST(CaptionService, NoWorkerExecutable) {
  fakeWorld w;
  // Overrides the variable that fakeWorld has just set. Declared after w, it is destroyed first,
  // so the two settings are undone in reverse order.
  ScopedEnv missing(std::string(caption::kWorkerVariable), (w.dir / "no-such-worker").string());
  auto svc = newService(w);
  // A job may go without an event callback.
  auto got = svc->SuggestJob(base::Context(), "ok", nullptr, {}, {}, 0);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Text().starts_with("could not start the caption worker: ")) << got.error().Text();
  // 0 stands for no running worker, so a failed start leaves none behind.
  EXPECT_EQ(svc->WorkerPid(), 0);
}

TEST(CaptionService, RequestsAndArgumentsAsWritten) {
  fakeWorld w;
  // Has to be set before the first job, which starts the worker and passes the value on.
  ScopedEnv ld("LD_LIBRARY_PATH", "/opt/a:/opt/b");
  auto svc = newService(w, nullptr, caption::Options{.CPUOnly = true, .PreferDevice = "Radeon"});
  caption::Hints hints{.Country = "Norway", .FPS = 25, .SeriesKeywords = {"fjord", "boat"}, .Context = "from the ferry"};
  // The largest 64-bit seed fits neither a signed integer nor a double, so it shows that the
  // number is written without loss.
  ASSERT_TRUE(svc->SuggestJob(base::Context(), "ok", nullptr, {"/f/frame00.jpg", "/f/frame01.jpg"}, hints,
                              UINT64_MAX));
  // No frames, no hints and seed 0: these keys are left out of the second request altogether.
  ASSERT_TRUE(svc->SuggestJob(base::Context(), "ok", nullptr, {}, {}, 0));
  svc->Close();

  std::vector<std::string> want = {
      R"({"op":"caption","id":1,"video":"ok","frames":["/f/frame00.jpg","/f/frame01.jpg"],)"
      R"("hints":{"country":"Norway","fps":25.0,"seriesKeywords":["fjord","boat"],"context":"from the ferry"},)"
      R"("seed":18446744073709551615})",
      R"({"op":"caption","id":2,"video":"ok"})",
  };
  EXPECT_EQ(w.Lines(), want);
  // The worker's first entry records its start, with its arguments and library path; the request
  // lines follow.
  auto first = w.Entries().front();
  caption::Paths p = w.Paths();
  EXPECT_EQ(first["args"], base::json({"__caption-worker", "--lib", p.Lib.string(), "--model", p.Model().string(),
                                       "--projector", p.Projector().string(), "--cpu", "--device", "Radeon"}));
  // The directory of the bundled library comes before the inherited ones, so it is searched first.
  EXPECT_EQ(first["ldpath"], p.Lib.string() + ":/opt/a:/opt/b");
}

TEST(CaptionService, WaitingJobsAndCancellation) {
  fakeWorld w;
  auto svc = newService(w);
  auto [ctx, cancel] = base::WithCancel(base::Context());
  recorder held, second;
  // Written by the thread and read only after join, so it needs no lock.
  std::optional<base::Result<caption::Suggestion>> heldResult;
  std::thread t([&, ctx = ctx] { heldResult = svc->SuggestJob(ctx, "hold", held.Func(), {}, {}, 0); });
  // The held job is pending once the worker has read it.
  ASSERT_TRUE(w.WaitFor("line", 1));
  // The second job finishes while the first is still held, so answers are matched to jobs by id
  // and not by order.
  auto got = svc->SuggestJob(base::Context(), "ok", second.Func(), {}, {}, 0);
  ASSERT_TRUE(got);
  EXPECT_EQ(second.Seen().front(), "progress:Waiting for other clips");

  cancel();
  t.join();
  ASSERT_TRUE(heldResult.has_value());
  ASSERT_FALSE(*heldResult);
  EXPECT_TRUE(base::IsCanceled(heldResult->error()));
  // Neither the wait nor the cancellation adds an event to the withdrawn job.
  EXPECT_EQ(held.Seen(), std::vector<std::string>{"progress:Loading model"});
  // The worker's late "cancelled" for the withdrawn job is dropped; one
  // cancel request was sent, and none for the job that had finished.
  auto again = svc->SuggestJob(base::Context(), "ok", nullptr, {}, {}, 0);
  ASSERT_TRUE(again);
  // The scripted worker puts the request's id into the title; the held job was 1 and the one after
  // it 2.
  EXPECT_EQ(again->Title, "Title 3");
  auto [done, stop] = base::WithCancel(base::Context());
  ASSERT_TRUE(svc->SuggestJob(done, "ok", nullptr, {}, {}, 0));
  // Cancelling after the job has returned must not reach the worker; the count below would be 2
  // otherwise.
  stop();
  svc->Close();
  int cancels = 0;
  for (const auto& l : w.Lines()) cancels += l.find(R"("op":"cancel")") != std::string::npos ? 1 : 0;
  EXPECT_EQ(cancels, 1);
  EXPECT_NE(std::find(w.Lines().begin(), w.Lines().end(), R"({"op":"cancel","id":1})"), w.Lines().end());
}

TEST(CaptionService, IdleStopOnTheClockAndIdsAcrossWorkers) {
  fakeWorld w;
  base::FakeClock clock;
  auto svc = newService(w, &clock);
  ASSERT_TRUE(svc->SuggestJob(base::Context(), "ok", nullptr, {}, {}, 0));
  // The stop is armed when a job ends, and just one timer is pending.
  EXPECT_EQ(clock.Pending(), 1);
  clock.Advance(299s);
  EXPECT_NE(svc->WorkerPid(), 0);
  // A job at 299 s disarms the stop; the next one is armed when it ends.
  ASSERT_TRUE(svc->SuggestJob(base::Context(), "ok", nullptr, {}, {}, 0));
  EXPECT_EQ(clock.Pending(), 1);
  // 598 s have passed since the first job but only 299 s since the second, so the worker must
  // still be there.
  clock.Advance(299s);
  EXPECT_NE(svc->WorkerPid(), 0);
  clock.Advance(1s);
  // The service forgets the worker as soon as the clock reaches 300 s, while the process itself
  // needs real time to end; hence the wait for its "exit" entry.
  EXPECT_EQ(svc->WorkerPid(), 0);
  ASSERT_TRUE(w.WaitFor("exit", 1)) << "the idle worker's input was closed and it ended";

  recorder rec;
  auto got = svc->SuggestJob(base::Context(), "ok", rec.Func(), {}, {}, 0);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Title, "Title 3") << "ids keep growing across workers";
  EXPECT_EQ(rec.Seen().front(), "progress:Loading model");
  // Two "args" entries mean two starts, so the new job didn't reach the old worker.
  EXPECT_EQ(w.Count("args"), 2);
  svc->Close();
}

TEST(CaptionService, DeadWorkerFailsEveryWaitingJob) {
  fakeWorld w;
  auto svc = newService(w);
  std::optional<base::Result<caption::Suggestion>> held;
  std::thread t([&] { held = svc->SuggestJob(base::Context(), "hold", nullptr, {}, {}, 0); });
  // Once the request has been read, the worker has a pid and the job is pending; killing it
  // earlier would test a failed start instead.
  ASSERT_TRUE(w.WaitFor("line", 1));
  int pid = svc->WorkerPid();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGKILL);
  // join returns only if the worker's death ends the job, since "hold" is never answered.
  t.join();
  ASSERT_FALSE(*held);
  EXPECT_EQ(held->error().Text(), "the caption worker stopped: signal: killed");
  // The next job starts a fresh worker.
  ASSERT_TRUE(svc->SuggestJob(base::Context(), "ok", nullptr, {}, {}, 0));
  svc->Close();
}

TEST(CaptionService, CloseWaitsThenKills) {
  {
    fakeWorld w;
    auto svc = newService(w);
    auto t0 = std::chrono::steady_clock::now();
    svc->Close();  // no worker: at once
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    ASSERT_TRUE(svc->SuggestJob(base::Context(), "ok", nullptr, {}, {}, 0));
    svc->Close();
    // Counted without WaitFor: Close returns only after the worker has ended, so the entry must
    // already be in the log.
    EXPECT_EQ(w.Count("exit"), 1) << "the worker ended on its own when its input closed";
  }
  // In this mode the worker doesn't end when its input is closed, so Close has to use force.
  fakeWorld w("deaf");
  auto svc = newService(w);
  ASSERT_TRUE(svc->SuggestJob(base::Context(), "ok", nullptr, {}, {}, 0));
  // Taken before Close, after which the service reports 0.
  int pid = svc->WorkerPid();
  auto t0 = std::chrono::steady_clock::now();
  svc->Close();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 3s) << "a worker that doesn't end gets 3 s";
  EXPECT_TRUE(w.WaitFor("deaf", 1));
  // Signal 0 only asks whether the process exists. An ended child that hasn't been waited for
  // would still be found, so -1 also shows that it was reaped.
  EXPECT_EQ(::kill(pid, 0), -1) << "and is killed";
  EXPECT_EQ(svc->WorkerPid(), 0);
}

TEST(CaptionService, WorkerEnvironment) {
  struct row {
    std::vector<std::string> env;
    std::vector<std::string> want;
  };
  // Existing entries are taken out and a single one is added at the end, with the library
  // directory first and the old value after it. An empty old value adds no colon. Names are
  // compared with their case, so the lower-case variable stays untouched.
  std::vector<row> rows = {
      {{"HOME=/h"}, {"HOME=/h", "LD_LIBRARY_PATH=/lib/llama"}},
      {{"LD_LIBRARY_PATH=/a:/b", "HOME=/h"}, {"HOME=/h", "LD_LIBRARY_PATH=/lib/llama:/a:/b"}},
      {{"LD_LIBRARY_PATH=", "X=1", "LD_LIBRARY_PATH=/c"}, {"X=1", "LD_LIBRARY_PATH=/lib/llama:/c"}},
      {{"ld_library_path=/other"}, {"ld_library_path=/other", "LD_LIBRARY_PATH=/lib/llama"}},
  };
  for (const auto& r : rows) EXPECT_EQ(caption::workerEnv(r.env, "/lib/llama"), r.want);
}

TEST(CaptionService, CrashTextAndErrorBuffer) {
  base::ExitStatus killed{.code = -1, .signal = 9};
  base::ExitStatus two{.code = 2};
  // The last line that isn't blank is used, with its trailing spaces removed; if there is none,
  // the exit status takes its place.
  EXPECT_EQ(caption::workerCrash(two, "first\nsecond  \n\n").Text(), "the caption worker stopped: second");
  EXPECT_EQ(caption::workerCrash(two, " \n ").Text(), "the caption worker stopped: exit status 2");
  EXPECT_EQ(caption::workerCrash(killed, "").Text(), "the caption worker stopped: signal: killed");

  caption::limitedWriter lw;
  // The full 20480 bytes are reported as written although only 16384 are kept, so the caller sees
  // no short write and goes on draining the error output.
  EXPECT_EQ(lw.Write(std::string(20 << 10, 'a')), size_t{20 << 10});
  EXPECT_EQ(lw.Write("more"), 4u);
  EXPECT_EQ(lw.Text(), std::string(16 << 10, 'a'));
}

TEST(CaptionProtocol, MessagesBothWays) {
  // Keys are read whatever their case and unknown ones such as "x" are ignored, so writing the
  // request again gives the lower-case form without it.
  auto r = caption::ParseRequest(R"({"OP":"caption","id":7,"video":"v.mp4","seed":18446744073709551615,"x":1})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Op, "caption");
  EXPECT_EQ(r->ID, 7);
  EXPECT_EQ(r->Seed, UINT64_MAX);
  EXPECT_EQ(caption::Line(caption::ToJSON(*r)), R"({"op":"caption","id":7,"video":"v.mp4","seed":18446744073709551615})" "\n");
  EXPECT_FALSE(caption::ParseRequest("[1,2]"));
  // A seed has to be a whole number; a fraction rejects the request rather than being rounded.
  EXPECT_FALSE(caption::ParseRequest(R"({"op":"caption","id":1,"seed":1.5})"));

  caption::Event e{.ID = 3, .Type = "progress", .Phase = "Reading frames", .Done = 2, .Total = 8};
  EXPECT_EQ(base::Compact(caption::ToJSON(e)), R"({"id":3,"event":"progress","phase":"Reading frames","done":2,"total":8})");
  caption::Event ready{.Type = "ready", .Device = "CPU"};
  // An id of 0 and zero counts are left out, so a message that belongs to no job carries no id.
  EXPECT_EQ(base::Compact(caption::ToJSON(ready)), R"({"event":"ready","device":"CPU"})");
  // A null list reads like a missing one and doesn't spoil the rest of the suggestion.
  auto back = caption::ParseEvent(R"({"id":4,"event":"result","suggestion":{"title":"T","keywords":null}})");
  ASSERT_TRUE(back && back->Suggestion);
  EXPECT_EQ(back->Suggestion->Title, "T");
}

TEST(CaptionProtocol, LineReader) {
  ::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string text = "one\r\n\ntwo\n" + std::string((1 << 20) + 5, 'x') + "\n";
  // The text is larger than a pipe's usual buffer, so writing it on the reading thread would block
  // for ever. Once the reader closes its end, write fails instead of raising the ignored SIGPIPE,
  // and the loop ends.
  std::thread writer([&] {
    size_t off = 0;
    while (off < text.size()) {
      ssize_t n = ::write(fds[1], text.data() + off, text.size() - off);
      if (n <= 0) break;  // the reader stopped early
      off += static_cast<size_t>(n);
    }
    ::close(fds[1]);
  });
  caption::lineReader reader(fds[0]);
  std::string line;
  ASSERT_EQ(reader.Next(line), caption::lineReader::status::line);
  EXPECT_EQ(line, "one");
  ASSERT_EQ(reader.Next(line), caption::lineReader::status::line);
  EXPECT_EQ(line, "");
  ASSERT_EQ(reader.Next(line), caption::lineReader::status::line);
  EXPECT_EQ(line, "two");
  EXPECT_EQ(reader.Next(line), caption::lineReader::status::tooLong);
  ::close(fds[0]);
  writer.join();

  ASSERT_EQ(::pipe(fds), 0);
  // Four bytes fit into the pipe, so no second thread is needed here.
  ASSERT_EQ(::write(fds[1], "last", 4), 4);
  ::close(fds[1]);
  caption::lineReader tail(fds[0]);
  ASSERT_EQ(tail.Next(line), caption::lineReader::status::line);
  // A last line without a newline is still delivered; the end is reported on the next call.
  EXPECT_EQ(line, "last");
  EXPECT_EQ(tail.Next(line), caption::lineReader::status::end);
  ::close(fds[0]);
}

}  // namespace
