// The caption service: runs the caption worker process (this program started
// with "__caption-worker"), hands it jobs as request lines and relays the
// events it sends back. At most one worker runs; it starts with the first
// job and stops after Idle without jobs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/process.hpp"
#include "base/task.hpp"
#include "caption/assets.hpp"
#include "caption/protocol.hpp"
#include "caption/suggestion.hpp"

namespace caption {

// The variable that names another worker executable (tests use a scripted one).
inline constexpr std::string_view kWorkerVariable = "FERNQUILL_CAPTION_WORKER";

// Options are the worker's start settings.
struct Options {
  bool CPUOnly = false;      // "--cpu": run on the CPU only
  std::string PreferDevice;  // "--device": prefer the accelerator whose name contains it
};

// EventFunc receives a job's events.
using EventFunc = std::function<void(const Event&)>;

// limitedWriter keeps the first 16 KiB written to it and drops the rest,
// never failing or blocking a write.
class limitedWriter {
 public:
  static constexpr size_t kLimit = 16 << 10;
  // Write stores what still fits and reports the whole write as done.
  size_t Write(std::string_view data);
  std::string Text() const;

 private:
  mutable std::mutex mu_;
  std::string buf_;
};

// outcome is a job's result: a suggestion or an error.
using outcome = base::Result<Suggestion>;

// pendingJob is a job sent to a worker and not yet finished.
struct pendingJob {
  EventFunc callback;  // may be empty
  // The result slot: room for exactly one outcome.
  std::mutex mu;
  std::condition_variable cv;
  std::optional<outcome> result;
  void put(outcome o);
};

// workerProc is one started worker process.
struct workerProc {
  std::unique_ptr<base::Child> cmd;
  std::map<int64_t, std::shared_ptr<pendingJob>> jobs;  // sent, not yet finished
  bool ready = false;                                   // "ready" came: the model is loaded
  std::string fatal;                                    // a process-level "error" message
  base::Timer idle;                                     // the armed idle stop
  std::shared_ptr<limitedWriter> stderrBuf;
  // exited is raised once the reader has finished with the worker.
  std::mutex exitMu;
  std::condition_variable exitCv;
  bool exited = false;
  void raiseExited();
  bool waitExited(std::optional<std::chrono::milliseconds> limit);
};

// Service keeps at most one worker. Make it with std::make_shared: the
// worker's reader and the idle timer keep it alive while they run.
class Service : public std::enable_shared_from_this<Service> {
 public:
  Service(Paths paths, Options opt, std::chrono::nanoseconds idle, base::Clock* clock = nullptr);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // SuggestJob runs one job and blocks until it finishes or ctx ends (then
  // it gives ctx's error). onEvent (may be empty) receives the job's events.
  base::Result<Suggestion> SuggestJob(const base::Context& ctx, const std::string& video, EventFunc onEvent,
                                      const std::vector<std::string>& frames, const Hints& hints, uint64_t seed);
  // Close stops the worker and returns when it is gone (killed after 3 s).
  // The service stays usable: the next job starts a new worker.
  void Close();

  const Paths& paths() const { return paths_; }
  // Idle is how long a worker without jobs stays alive.
  std::chrono::nanoseconds Idle;

  // For tests: the current worker's process id, 0 when there is none.
  int WorkerPid();

 private:
  base::Result<std::shared_ptr<workerProc>> startLocked();
  void stopLocked(const std::shared_ptr<workerProc>& w);
  void armIdleLocked(const std::shared_ptr<workerProc>& w);
  void finish(const std::shared_ptr<workerProc>& w, int64_t id, outcome o);
  void read(std::shared_ptr<workerProc> w);
  base::Status writeRequest(const std::shared_ptr<workerProc>& w, const Request& r);

  Paths paths_;
  Options opt_;
  base::Clock* clock_;
  // The workers live under the service's context, not a job's.
  base::Context ctx_;
  base::CancelFunc cancel_;

  std::mutex mu;
  std::shared_ptr<workerProc> w;
  int64_t nextID = 0;
};

// workerPath is the worker executable: FERNQUILL_CAPTION_WORKER when set,
// else this program.
base::Result<std::string> workerPath();
// workerEnv rebuilds the library search path ("LD_LIBRARY_PATH") of env
// around the library folder: the folder first, then the values it had.
std::vector<std::string> workerEnv(std::vector<std::string> env, const std::string& libDir);
// workerCrash is the error of a worker that ended: the last line of its
// error output, else its exit status.
base::Error workerCrash(const base::ExitStatus& status, std::string_view errText);

}  // namespace caption
