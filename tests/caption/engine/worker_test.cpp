// The caption worker as the real program runs it ("fernquill
// __caption-worker") on the llama.cpp libraries and the small generated
// models: driven directly over its pipes, and through the caption service.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/process.hpp"
#include "caption/protocol.hpp"
#include "caption/service.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ScopedEnv;
using testing_support::TempDir;

const fs::path kLib = FQ_LLAMA_LIB_DIR;
const fs::path kModels = FQ_CAPTION_MODELS;

fs::path program() { return testing_support::BinaryDir() / "src" / "app" / "fernquill"; }

// The clip stays in dir as three.mp4, and tests use it as a job's video. One frame per second over
// three seconds gives f1.jpg to f3.jpg, as ffmpeg numbers from 1.
std::vector<std::string> threeFrames(const TempDir& dir) {
  auto clip = testing_support::MakeClip(dir / "three.mp4", {.duration = 3});
  testing_support::FFmpegArgs({"-i", clip.string(), "-vf", "fps=1", "-frames:v", "3", (dir / "f%d.jpg").string()});
  return {(dir / "f1.jpg").string(), (dir / "f2.jpg").string(), (dir / "f3.jpg").string()};
}

// frameFolders lists the worker's temporary folders left in dir.
std::vector<std::string> frameFolders(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with("fernquill-frames-")) out.push_back(e.path().string());
  }
  return out;
}

// running tells whether a process whose command line holds text is alive,
// waiting (under a generous limit) for one that is ending to be gone.
bool running(const std::string& text) {
  // One scan without a match ends the wait with false; true comes only after the full 60 seconds.
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(20ms)) {
    bool found = false;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      // Arguments in cmdline are separated by zero bytes, so the text has to lie within a single
      // argument to be found.
      std::string cmd = testing_support::ReadFile(it->path() / "cmdline");
      if (!cmd.empty() && cmd.find(text) != std::string::npos) found = true;
    }
    if (!found) return false;
  }
  return true;
}

// worker runs the real program as the caption worker and collects its events.
class worker {
 public:
  worker(const fs::path& tmp, const std::string& model, std::vector<std::string> extra = {}) {
    base::ProcessOptions po;
    po.argv = {program().string(), "__caption-worker", "--lib", kLib.string(), "--model", (kModels / model).string(),
               "--projector", (kModels / "tiny-mmproj.gguf").string()};
    for (auto& a : extra) po.argv.push_back(a);
    // The worker's temporary folder is the test's own, so that frameFolders can tell what this
    // worker left behind.
    po.env = base::SetEnv(caption::workerEnv(base::Environ(), kLib.string()), "TMPDIR", tmp.string());
    po.stdinPipe = true;
    auto c = base::Spawn(base::Context(), std::move(po));
    if (!c) throw std::runtime_error(c.error().Text());
    child_ = std::move(*c);
    // The output is read all the time on its own thread. Otherwise a full pipe would block the
    // worker, and a test waiting for it to exit would hang.
    reader_ = std::thread([this] {
      caption::lineReader r(child_->StdoutFD());
      std::string line;
      while (r.Next(line) == caption::lineReader::status::line) {
        auto e = caption::ParseEvent(line);
        // From here the lock is held to the end of the loop body, covering both lists and the
        // wake-up of WaitFor.
        std::lock_guard lock(mu_);
        if (e) events_.push_back(*e);
        else bad_.push_back(line);
        cv_.notify_all();
      }
      std::lock_guard lock(mu_);
      // The end of output also wakes WaitFor, so a worker that dies early fails the test at once
      // rather than after the time limit.
      ended_ = true;
      cv_.notify_all();
    });
  }
  ~worker() {
    // Killing comes first, as the reader thread returns only when the output closes. It must be
    // joined before the members it uses are destroyed; after Wait it already has been.
    child_->Kill();
    if (reader_.joinable()) reader_.join();
  }

  void Send(const std::string& lines) {
    // Everything goes out in one write, so several requests reach the worker together. A failed
    // assertion leaves only this method, not the test that called it.
    ASSERT_EQ(::write(child_->StdinFD(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  }
  void CloseInput() { child_->CloseStdin(); }
  void Signal(int sig) { child_->Signal(sig); }
  int Wait() {
    // Joining first means every event is recorded by the time the exit code is returned. The
    // worker must already have a reason to end, such as closed input or a signal, and a second
    // call would fail because the thread can be joined once.
    reader_.join();
    return child_->Wait().code;
  }

  // WaitFor waits (under a generous limit) until an event matches.
  bool WaitFor(const std::function<bool(const caption::Event&)>& match) {
    std::unique_lock lock(mu_);
    // Events that arrived before the call count too. The wait also ends when the output does, so
    // the list is searched once more to tell a match from an ended worker. The match runs under
    // the lock and must not call methods that take it, such as Of.
    return cv_.wait_for(lock, 300s, [&] {
      for (const auto& e : events_) {
        if (match(e)) return true;
      }
      return ended_;
    }) && std::any_of(events_.begin(), events_.end(), match);
  }
  // Of gives one job's events as "type:phase/device/message[ done/total]".
  std::vector<std::string> Of(int64_t id) {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& e : events_) {
      if (e.ID != id) continue;
      // The first filled field wins, in the order phase, device, message. A counted step reads
      // "progress:Reading frames 1/8".
      std::string s = e.Type + ":" + (!e.Phase.empty() ? e.Phase : !e.Device.empty() ? e.Device : e.Message);
      if (e.Total) s += " " + std::to_string(e.Done) + "/" + std::to_string(e.Total);
      // The suggestion's text depends on the model, so a result is compared by its type alone.
      if (e.Type == "result") s = "result";
      out.push_back(s);
    }
    return out;
  }
  std::vector<caption::Event> Events() {
    // The copy lets a test walk the events without holding the lock while the reader may still be
    // adding to them.
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> Unreadable() {
    std::lock_guard lock(mu_);
    return bad_;
  }

 private:
  std::unique_ptr<base::Child> child_;
  std::thread reader_;
  // Guards the two lists and the ended flag below, which the reader thread fills while the test
  // reads them.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<caption::Event> events_;
  std::vector<std::string> bad_;
  bool ended_ = false;
};

// Makes one complete line, so requests can be joined with plain string addition. With no frames
// given, the worker takes them from the video itself.
std::string request(int64_t id, const std::string& video, const std::vector<std::string>& frames = {},
                    uint64_t seed = 0) {
  return caption::Line(caption::ToJSON(caption::Request{.Op = "caption", .ID = id, .Video = video, .Frames = frames,
                                                        .Hints = {.Country = "Norway", .FPS = 25}, .Seed = seed}));
}

// A job ends with one of these two events, so waiting for either can't miss a job that failed.
auto resultOrError(int64_t id) {
  return [id](const caption::Event& e) { return e.ID == id && (e.Type == "result" || e.Type == "error"); };
}

TEST(Worker, ThreeGivenFramesAndTakenFrames) {
  TempDir dir, tmp;
  auto frames = threeFrames(dir);
  auto clip = testing_support::MakeClip(dir / "long.mp4", {.duration = 7.2});
  worker w(tmp.Path(), "tiny-biased.gguf", {"--cpu"});
  // The first job brings its frames and so has no reading phase; the second leaves the worker to
  // take them.
  w.Send(request(1, (dir / "three.mp4").string(), frames) + request(2, clip.string()));
  ASSERT_TRUE(w.WaitFor(resultOrError(2)));
  EXPECT_EQ(w.Of(1), (std::vector<std::string>{"device:CPU", "progress:Watching 3 frames",
                                               "progress:Writing metadata", "result"}));
  std::vector<std::string> want = {"progress:Reading frames"};
  // A frame is taken for each started second, so 7.2 seconds give 8, each reported as it is done
  // after one report without a count.
  for (int i = 1; i <= 8; i++) want.push_back("progress:Reading frames " + std::to_string(i) + "/8");
  want.insert(want.end(), {"device:CPU", "progress:Watching 8 frames", "progress:Writing metadata", "result"});
  EXPECT_EQ(w.Of(2), want);
  auto events = w.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                          [](const auto& e) { return e.Type == "ready" && e.Device == "CPU"; }));
  for (const auto& e : events) {
    if (e.Type == "result") {
      ASSERT_TRUE(e.Suggestion);
      EXPECT_EQ(e.Suggestion->Device, "CPU");
      EXPECT_FALSE(e.Suggestion->Description.empty());
    }
  }
  // Closed input is the normal way to stop the worker and gives exit code 0. The checks after Wait
  // see the complete output and the final state of the folder.
  w.CloseInput();
  EXPECT_EQ(w.Wait(), 0);
  EXPECT_TRUE(w.Unreadable().empty()) << "every line on the output is an event";
  EXPECT_TRUE(frameFolders(tmp.Path()).empty());
}

TEST(Worker, CancelledQueuedJobTakesNoFrames) {
  TempDir dir, tmp;
  auto frames = threeFrames(dir);
  worker w(tmp.Path(), "tiny-biased.gguf");
  // All three lines at once: the second job is still queued behind the
  // first (which waits for the model) when its cancel arrives.
  w.Send(request(1, "", frames) + request(2, (dir / "three.mp4").string()) +
         R"({"op":"cancel","id":2})" "\n" R"({"op":"cancel","id":9})" "\n" + request(0, "", frames));
  ASSERT_TRUE(w.WaitFor(resultOrError(2)));
  // The error is the job's only event, which shows that reading frames never started.
  EXPECT_EQ(w.Of(2), std::vector<std::string>{"error:cancelled"});
  EXPECT_EQ(w.Of(1).back(), "result");
  w.CloseInput();
  EXPECT_EQ(w.Wait(), 0);
  // The ready event belongs to the process and carries id 0, so it is the one event found here.
  EXPECT_EQ(w.Of(0), std::vector<std::string>{"ready:CPU"}) << "a request with id 0 is ignored";
}

TEST(Worker, InputEndCancelsTheRunningAndWaitingJobs) {
  TempDir dir, tmp;
  auto frames = threeFrames(dir);
  // The unbiased model writes its whole reply, so the first job is still
  // writing when the input ends.
  worker w(tmp.Path(), "tiny.gguf");
  w.Send(request(1, "", frames, 7) + request(2, "", frames) + request(3, "", frames));
  // Waiting for this phase makes sure the first job is running and the other two are queued when
  // the input closes.
  ASSERT_TRUE(w.WaitFor([](const auto& e) { return e.ID == 1 && e.Phase == "Writing metadata"; }));
  w.CloseInput();
  EXPECT_EQ(w.Wait(), 0);
  // The running job is cancelled at its next check, unless its reply was
  // complete by then (a machine that stalled this test for the whole reply).
  std::string first = w.Of(1).back();
  EXPECT_TRUE(first == "error:cancelled" || first == "result" ||
              first == "error:the model's reply couldn't be read; try again")
      << first;
  EXPECT_EQ(w.Of(2), std::vector<std::string>{"error:cancelled"});
  EXPECT_EQ(w.Of(3), std::vector<std::string>{"error:cancelled"});
  std::vector<int64_t> order;
  for (const auto& e : w.Events()) {
    if (e.Type == "error") order.push_back(e.ID);
  }
  EXPECT_EQ(order, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_TRUE(frameFolders(tmp.Path()).empty());
}

TEST(Worker, SignalEndsFrameToolsAndRemovesTheFolder) {
  TempDir dir, tmp;
  auto clip = testing_support::MakeClip(dir / "long.mp4", {.duration = 7.2});
  worker w(tmp.Path(), "tiny-biased.gguf");
  w.Send(request(1, clip.string()));
  // One frame of eight is done, so the folder exists and frames are still being taken when the
  // signal arrives.
  ASSERT_TRUE(w.WaitFor([](const auto& e) { return e.ID == 1 && e.Done == 1; }));
  EXPECT_EQ(frameFolders(tmp.Path()).size(), 1u);
  w.Signal(SIGTERM);
  // Ending by signal gives exit code 1, unlike the 0 after closed input.
  EXPECT_EQ(w.Wait(), 1);
  EXPECT_TRUE(frameFolders(tmp.Path()).empty());
  // The worker gets the clip's path through its input, not its arguments, so a command line
  // holding it belongs to a frame tool.
  EXPECT_FALSE(running(clip.string())) << "the frame tool ended with the worker";
}

TEST(Worker, FailuresAtStart) {
  struct row {
    std::vector<std::string> extra;
    std::string model;
    std::string message;  // the start of the process-level error
  };
  std::vector<row> rows = {
      {{"extra-argument"}, "tiny-biased.gguf", "invalid worker arguments"},
      {{"--frobnicate"}, "tiny-biased.gguf", "invalid worker arguments"},
      {{"--device"}, "tiny-biased.gguf", "invalid worker arguments"},
      {{}, "no-such-model.gguf", ""},
  };
  for (const auto& r : rows) {
    TempDir tmp;
    worker w(tmp.Path(), r.model, r.extra);
    w.CloseInput();
    EXPECT_EQ(w.Wait(), 1);
    auto events = w.Events();
    // Stops here when the count is wrong, since the lines below index the first event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Type, "error");
    // Id 0 marks an error of the process as a whole rather than of a job.
    EXPECT_EQ(events[0].ID, 0);
    EXPECT_TRUE(events[0].Message.starts_with(r.message)) << events[0].Message;
    EXPECT_FALSE(events[0].Message.empty());
    EXPECT_TRUE(frameFolders(tmp.Path()).empty());
  }
}

// The service running the real program: a generated clip becomes a
// suggestion with its events in order, and Close leaves nothing behind.
TEST(Worker, ServiceTurnsAClipIntoASuggestion) {
  TempDir dir, tmp, data;
  auto clip = testing_support::MakeClip(dir / "clip.mp4", {.duration = 2});
  caption::Paths paths = caption::PathsIn(data.Path());
  fs::create_directories(paths.Models);
  // Links put the small models where the service looks for its own, without copying them.
  fs::create_symlink(kModels / "tiny-biased.gguf", paths.Model());
  fs::create_symlink(kModels / "tiny-mmproj.gguf", paths.Projector());
  paths.Lib = kLib;
  // Both variables must be set before the service starts its worker: this one points it at the
  // real program, the next sends the worker's frame folders to tmp.
  ScopedEnv exe(std::string(caption::kWorkerVariable), program().string());
  ScopedEnv tmpdir("TMPDIR", tmp.Path().string());
  auto svc = std::make_shared<caption::Service>(paths, caption::Options{}, 300s);

  std::mutex mu;
  std::vector<std::string> seen;
  auto got = svc->SuggestJob(base::Context(), clip.string(), [&](const caption::Event& e) {
    std::lock_guard lock(mu);
    seen.push_back(e.Phase.empty() ? e.Type : e.Phase + (e.Total ? " " + std::to_string(e.Done) : ""));
  }, {}, {.Country = "Norway", .FPS = 25}, 0);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_FALSE(got->Description.empty());
  EXPECT_FALSE(got->Device.empty());
  // The service starts its worker on demand, hence the loading phase first. A two-second clip
  // gives two frames. The result isn't among the events; it arrives as the return value.
  EXPECT_EQ(seen, (std::vector<std::string>{"Loading model", "Reading frames", "Reading frames 1", "Reading frames 2",
                                            "device", "Watching 2 frames", "Writing metadata"}));
  // The id has to be read before Close, which resets it to 0.
  int pid = svc->WorkerPid();
  ASSERT_GT(pid, 0);
  svc->Close();
  EXPECT_EQ(svc->WorkerPid(), 0);
  // Signal 0 only asks whether the process exists. A worker that had ended but not been waited for
  // would still be found, so this shows it was reaped as well.
  EXPECT_EQ(::kill(pid, 0), -1) << "no worker process is left";
  EXPECT_TRUE(frameFolders(tmp.Path()).empty());
}

}  // namespace
