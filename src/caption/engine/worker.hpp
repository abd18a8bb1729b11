// The caption worker: the program started with "__caption-worker". It loads
// the model once, then serves caption jobs that arrive as request lines on
// its input, one at a time in arrival order, and reports everything as event
// lines (caption/protocol.hpp). The next job's frames are taken while the
// current one is described.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "caption/protocol.hpp"

namespace engine {

class Engine;

// RunWorker runs the caption worker on in and out until its input ends and
// returns the process exit code: 0 when every job was answered, 1 when the
// switches are invalid, the temporary folder can't be made or the model
// can't be loaded. An interrupt or termination signal ends the process with
// code 1 after its frame tools and its temporary folder are gone.
int RunWorker(const std::vector<std::string>& args, std::FILE* in, std::FILE* out);

// workerJob is one caption job inside the worker.
struct workerJob {
  int64_t id = 0;
  std::string video;
  std::vector<std::string> frames;  // empty: the worker takes them
  caption::Hints hints;
  uint64_t seed = 0;
  base::Context ctx;
  base::CancelFunc cancel;
};

// jobQueue holds the jobs from the input until they are done.
class jobQueue {
 public:
  // read files the requests of the input until it ends, then cancels every
  // live job and closes the queue.
  void read(int fd);
  // next gives the first pending job; nothing once the input has ended and
  // no job is pending.
  std::shared_ptr<workerJob> next();
  // done forgets a job and releases its context.
  void done(const std::shared_ptr<workerJob>& job);
  // cancelAll cancels every live job (a signal's first step).
  void cancelAll();

 private:
  std::mutex mu;
  std::condition_variable cond;
  std::deque<std::shared_ptr<workerJob>> pending;
  std::map<int64_t, std::shared_ptr<workerJob>> live;
  bool closed = false;
};

// preparedJob is the hand-over from frame preparation to description.
struct preparedJob {
  std::shared_ptr<workerJob> job;
  std::string dir;                  // the job's frame folder ("" when none was needed)
  std::vector<std::string> frames;  // the frames to describe
  std::optional<base::Error> err;   // why the job can't be described
};

// handover passes prepared jobs one at a time: put returns only once the
// other side has taken the job, so at most one is prepared ahead.
class handover {
 public:
  void put(preparedJob p);
  std::optional<preparedJob> take();
  void close();

 private:
  std::mutex mu;
  std::condition_variable cv;
  std::optional<preparedJob> slot;
  bool taken = false;
  bool closed = false;
};

// emitFunc writes one event line.
using emitFunc = std::function<void(const caption::Event&)>;

// prepareFrames takes the jobs of the queue, makes their frames in their
// folders under tempDir and hands them over until the queue ends.
void prepareFrames(jobQueue& queue, const std::string& tempDir, const emitFunc& emit, handover& out);

// describe answers one prepared job with exactly one "result" or "error".
void describe(Engine& engine, const std::string& device, const emitFunc& emit, const preparedJob& p);

}  // namespace engine
