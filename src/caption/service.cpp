/*
 * Runs captioning in a child process and hands each caller the result of its own job. SuggestJob
 * starts a worker if there is none, files a pendingJob under a new id, writes the request and
 * waits, while read takes the worker's events and settles jobs by id through finish. The mutex mu
 * guards the current worker w and each worker's jobs, ready and fatal; a job's own mutex guards
 * its result and is taken after mu, not before it. An idle timer or Close ends a worker by closing
 * its input, and read cleans up once the output ends.
 */
#include "caption/service.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/unicode.hpp"

namespace caption {

namespace {

// The library search path of this platform and its separator.
constexpr std::string_view kLibraryPathVariable = "LD_LIBRARY_PATH";
constexpr char kLibraryPathSeparator = ':';

// selfPath is this program's path, recorded when the package starts, so
// that a later change of folder or a replaced file cannot change it.
const base::Result<std::string>& selfPath() {
  // A failed lookup is kept as well and is not tried again.
  static const base::Result<std::string> path = []() -> base::Result<std::string> {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return base::Fail(base::Error("could not find the program's own path: " + ec.message()));
    return p.string();
  }();
  return path;
}
[[maybe_unused]] const bool recordSelf = (selfPath(), true);

}  // namespace

// ---- limitedWriter ----

size_t limitedWriter::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  // Keeps the first kLimit bytes and drops the rest, yet reports all of data as written.
  if (buf_.size() < kLimit) buf_.append(data.substr(0, kLimit - buf_.size()));
  return data.size();
}

std::string limitedWriter::Text() const {
  std::lock_guard lock(mu_);
  return buf_;
}

// ---- pendingJob and workerProc ----

void pendingJob::put(outcome o) {
  std::lock_guard lock(mu);
  // The first outcome wins, so a result and a cancellation that race cannot overwrite each other.
  if (result) return;
  result = std::move(o);
  cv.notify_all();
}

void workerProc::raiseExited() {
  std::lock_guard lock(exitMu);
  exited = true;
  exitCv.notify_all();
}

// Returns false only when the limit runs out first. The predicate makes an exit raised before this
// call count too.
bool workerProc::waitExited(std::optional<std::chrono::milliseconds> limit) {
  std::unique_lock lock(exitMu);
  if (!limit) {
    exitCv.wait(lock, [&] { return exited; });
    return true;
  }
  return exitCv.wait_for(lock, *limit, [&] { return exited; });
}

// ---- helpers ----

base::Result<std::string> workerPath() {
  // A variable that is set but empty is treated as unset.
  if (const char* v = std::getenv(std::string(kWorkerVariable).c_str()); v && *v) return std::string(v);
  return selfPath();
}

// Puts libDir in front of any search path already set: "/a" and an entry with "/b" give "/a:/b".
// Other entries pass through unchanged, even one without an equals sign.
std::vector<std::string> workerEnv(std::vector<std::string> env, const std::string& libDir) {
  std::string value = libDir;
  std::vector<std::string> out;
  out.reserve(env.size() + 1);
  for (auto& entry : env) {
    size_t eq = entry.find('=');
    std::string_view name = std::string_view(entry).substr(0, eq);
    if (name == kLibraryPathVariable) {
      // An empty old value is left out, since the loader reads an empty path element as the
      // current folder.
      if (eq != std::string::npos && eq + 1 < entry.size()) {
        value += kLibraryPathSeparator;
        value += entry.substr(eq + 1);
      }
      continue;
    }
    out.push_back(std::move(entry));
  }
  out.push_back(std::string(kLibraryPathVariable) + "=" + value);
  return out;
}

base::Error workerCrash(const base::ExitStatus& status, std::string_view errText) {
  std::string text = base::TrimSpace(errText);
  // The last line usually names the cause. Trimming first keeps a final line feed from yielding an
  // empty one.
  if (size_t nl = text.rfind('\n'); nl != std::string::npos) text = base::TrimSpace(text.substr(nl + 1));
  if (!text.empty()) return base::Errorf("the caption worker stopped: {}", text);
  return base::Errorf("the caption worker stopped: {}", status.String());
}

// ---- Service ----

Service::Service(Paths paths, Options opt, std::chrono::nanoseconds idle, base::Clock* clock)
    : Idle(idle), paths_(std::move(paths)), opt_(std::move(opt)), clock_(clock ? clock : &base::SystemClock()) {
  std::tie(ctx_, cancel_) = base::WithCancel(base::Context());
}

Service::~Service() {
  // Every reader and timer holds the service, so none is left by now; the
  // context kills a worker that was never stopped.
  cancel_();
}

int Service::WorkerPid() {
  std::lock_guard lock(mu);
  return w ? w->cmd->Pid() : 0;
}

// The caller must hold mu. The new worker becomes w only after a successful start.
base::Result<std::shared_ptr<workerProc>> Service::startLocked() {
  auto exe = workerPath();
  if (!exe) return base::Fail(exe.error());
  base::ProcessOptions po;
  po.argv = {*exe,
             "__caption-worker",
             "--lib",
             paths_.Lib.string(),
             "--model",
             paths_.Model().string(),
             "--projector",
             paths_.Projector().string()};
  if (opt_.CPUOnly) po.argv.push_back("--cpu");
  if (!opt_.PreferDevice.empty()) {
    po.argv.push_back("--device");
    po.argv.push_back(opt_.PreferDevice);
  }
  po.env = workerEnv(base::Environ(), paths_.Lib.string());
  po.stdinPipe = true;
  po.stdoutPipe = true;
  po.stderrPipe = true;
  auto child = base::Spawn(ctx_, std::move(po));
  if (!child) return base::Fail(base::Error("could not start the caption worker: " + child.error().Text()));

  auto proc = std::make_shared<workerProc>();
  proc->cmd = std::move(*child);
  proc->stderrBuf = std::make_shared<limitedWriter>();
  w = proc;
  base::Go([self = shared_from_this(), proc] { self->read(proc); });
  return proc;
}

// The caller must hold mu. Closing the input asks the worker to end, without waiting for it. Since
// w is cleared at once, the next job starts a new worker while read still winds down this one.
void Service::stopLocked(const std::shared_ptr<workerProc>& proc) {
  proc->idle.Stop();
  proc->cmd->CloseStdin();
  if (w == proc) w.reset();
}

void Service::armIdleLocked(const std::shared_ptr<workerProc>& proc) {
  if (!proc->jobs.empty() || w != proc) return;
  proc->idle.Stop();
  // The timer is stored in proc itself, so a strong pointer in its callback would keep proc alive
  // through a cycle.
  std::weak_ptr<workerProc> weak = proc;
  proc->idle = clock_->AfterFunc(Idle, [self = shared_from_this(), weak] {
    auto p = weak.lock();
    if (!p) return;
    std::lock_guard lock(self->mu);
    // A job may have arrived between the timer firing and the lock, so both conditions are checked
    // again.
    if (self->w == p && p->jobs.empty()) self->stopLocked(p);
  });
}

// Removing the job under mu means only one caller can settle it from here; an unknown id is
// ignored. That makes it harmless to call for a job that has already ended.
void Service::finish(const std::shared_ptr<workerProc>& proc, int64_t id, outcome o) {
  std::lock_guard lock(mu);
  auto it = proc->jobs.find(id);
  if (it == proc->jobs.end()) return;
  auto job = it->second;
  proc->jobs.erase(it);
  // The stop is armed before the caller wakes, so that it finds it armed.
  armIdleLocked(proc);
  job->put(std::move(o));
}

// The callers hold mu, which keeps the lines of two requests from mixing in the pipe.
base::Status Service::writeRequest(const std::shared_ptr<workerProc>& proc, const Request& r) {
  std::string line = Line(ToJSON(r));
  int fd = proc->cmd->StdinFD();
  if (fd < 0) return base::Fail(base::Error("the caption worker's input is closed"));
  size_t off = 0;
  // A pipe may accept only part of the line, so writing goes on from off.
  while (off < line.size()) {
    ssize_t n = ::write(fd, line.data() + off, line.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::ErrnoError("could not write to the caption worker", errno));
    }
    off += static_cast<size_t>(n);
  }
  return {};
}

base::Result<Suggestion> Service::SuggestJob(const base::Context& ctx, const std::string& video, EventFunc onEvent,
                                             const std::vector<std::string>& frames, const Hints& hints,
                                             uint64_t seed) {
  std::unique_lock lock(mu);
  if (!w) {
    auto started = startLocked();
    if (!started) return base::Fail(started.error());
  }
  std::shared_ptr<workerProc> proc = w;
  proc->idle.Stop();
  int64_t id = ++nextID;
  auto job = std::make_shared<pendingJob>();
  job->callback = std::move(onEvent);
  if (job->callback) {
    Event e{.ID = id, .Type = "progress"};
    if (!proc->jobs.empty()) e.Phase = "Waiting for other clips";
    else if (!proc->ready) e.Phase = "Loading model";
    // This first event is sent with mu held, so the callback should be brief and must not call
    // back into the service.
    if (!e.Phase.empty()) job->callback(e);
  }
  // Filed before mu is released, so read finds the job however soon the answer comes.
  proc->jobs[id] = job;
  Request req{.Op = "caption", .ID = id, .Video = video, .Frames = frames, .Hints = hints, .Seed = seed};
  auto written = writeRequest(proc, req);
  lock.unlock();
  // Runs after the unlock because finish takes mu. If read has already failed the job with the
  // real cause, that error stays.
  if (!written) finish(proc, id, base::Fail(base::Error("the caption worker stopped")));

  {
    // A cancelled context does not signal cv by itself. Taking the job's mutex keeps the signal
    // from falling between the waiter's check and its sleep.
    auto wake = ctx.OnDone([job] {
      std::lock_guard l(job->mu);
      job->cv.notify_all();
    });
    std::unique_lock l(job->mu);
    job->cv.wait(l, [&] { return job->result.has_value() || ctx.Done(); });
    // A result that is there wins over a cancellation that came at the same time.
    if (job->result) return std::move(*job->result);
  }

  // Cancelled first: withdraw the job, unless it has finished meanwhile.
  base::Error err = ctx.Err().value_or(base::CanceledError());
  {
    std::lock_guard l(mu);
    // The write may fail without harm, since the caller gets the cancellation error either way.
    if (proc->jobs.contains(id)) (void)writeRequest(proc, Request{.Op = "cancel", .ID = id});
  }
  // With the job out of the map, read ignores a late answer for this id.
  finish(proc, id, base::Fail(err));
  return base::Fail(err);
}

void Service::read(std::shared_ptr<workerProc> proc) {
  // The worker's error output, kept up to 16 KiB, drained beside.
  int errFD = proc->cmd->StderrFD();
  // Needs its own thread: if nobody emptied the error pipe, a full one would block the worker
  // while read waits for its output.
  std::thread drain([errFD, buf = proc->stderrBuf] {
    char chunk[8192];
    while (true) {
      ssize_t n = ::read(errFD, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buf->Write(std::string_view(chunk, static_cast<size_t>(n)));
    }
  });

  lineReader reader(proc->cmd->StdoutFD());
  std::string line;
  lineReader::status st;
  while ((st = reader.Next(line)) == lineReader::status::line) {
    auto ev = ParseEvent(line);
    // A line that is no JSON object is skipped and does not end the loop.
    if (!ev) continue;
    if (ev->ID == 0) {
      std::lock_guard lock(mu);
      // Kept for the end, where it takes precedence over the text made from the exit status.
      if (ev->Type == "error") proc->fatal = ev->Message;
      else if (ev->Type == "ready") proc->ready = true;
      continue;
    }
    std::shared_ptr<pendingJob> job;
    {
      std::lock_guard lock(mu);
      auto it = proc->jobs.find(ev->ID);
      if (it != proc->jobs.end()) job = it->second;
    }
    if (!job) continue;
    if (ev->Type == "error") {
      finish(proc, ev->ID, base::Fail(base::Error(ev->Message)));
    } else if (ev->Type == "result") {
      if (ev->Suggestion) finish(proc, ev->ID, std::move(*ev->Suggestion));
      else finish(proc, ev->ID, base::Fail(base::Error("the caption worker sent no suggestion")));
    } else if (job->callback) {
      // Called without mu but on the reading loop, so a slow callback delays the events of other
      // jobs.
      job->callback(*ev);
    }
  }
  // After a line that is too long or a failed read the worker may still be running, and Wait could
  // then block for good.
  if (st != lineReader::status::end) proc->cmd->Kill();
  base::ExitStatus status = proc->cmd->Wait();
  // The error output ends with the process (its own children hold no copy).
  drain.join();

  std::vector<std::shared_ptr<pendingJob>> rest;
  {
    std::lock_guard lock(mu);
    base::Error err = !proc->fatal.empty() ? base::Error(proc->fatal) : workerCrash(status, proc->stderrBuf->Text());
    // Settled directly, as finish would take mu again. Callers still waiting get the same error.
    for (auto& [id, job] : proc->jobs) job->put(base::Fail(err));
    proc->jobs.clear();
    // By now w may be a newer worker, which must stay.
    if (w == proc) w.reset();
    proc->idle.Stop();
  }
  // Raised last, so that when Close stops waiting, the open jobs are already settled.
  proc->raiseExited();
}

void Service::Close() {
  std::shared_ptr<workerProc> proc;
  {
    std::lock_guard lock(mu);
    proc = w;
    if (proc) stopLocked(proc);
  }
  if (!proc) return;
  // Waits without mu, which read needs before it can report the exit. The worker gets three
  // seconds to end by itself and is then killed.
  if (!proc->waitExited(std::chrono::seconds(3))) {
    proc->cmd->Kill();
    proc->waitExited(std::nullopt);
  }
}

}  // namespace caption
