/*
 * Runs a reader, a preparer and the main thread around one model. The reader turns input lines
 * into jobs, jobQueue passes them to the preparer, and handover passes them with their frames to
 * the main thread, which describes them. The last two threads report through one shared writer. A
 * job stays in the queue's live map until done, so a cancel can reach it while it waits, is
 * prepared or is described. Preparation errors travel on with the job and are answered by
 * describe, which keeps the answers in order.
 */
#include "caption/engine/worker.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "caption/engine/engine.hpp"
#include "caption/frames.hpp"
#include "caption/prompts.hpp"
#include "caption/reply.hpp"

namespace engine {

namespace fs = std::filesystem;

// ---- jobQueue ----

void jobQueue::read(int fd) {
  caption::lineReader reader(fd);
  std::string line;
  while (reader.Next(line) == caption::lineReader::status::line) {
    auto req = caption::ParseRequest(line);
    if (!req || req->ID <= 0) continue;
    std::lock_guard lock(mu);
    if (req->Op == "cancel") {
      // Cancelling leaves the job in its place: it still passes through the preparer and gets its
      // answer from describe.
      if (auto it = live.find(req->ID); it != live.end()) it->second->cancel();
    } else if (req->Op == "caption") {
      auto job = std::make_shared<workerJob>();
      job->id = req->ID;
      job->video = req->Video;
      job->frames = req->Frames;
      job->hints = req->Hints;
      job->seed = req->Seed;
      std::tie(job->ctx, job->cancel) = base::WithCancel(base::Context());
      live[job->id] = job;
      pending.push_back(job);
      cond.notify_one();
    }
  }
  std::lock_guard lock(mu);
  closed = true;
  // Closing doesn't empty pending. next goes on handing out the remaining jobs, now cancelled, so
  // that each is still answered.
  for (auto& [id, job] : live) job->cancel();
  cond.notify_all();
}

std::shared_ptr<workerJob> jobQueue::next() {
  std::unique_lock lock(mu);
  cond.wait(lock, [&] { return !pending.empty() || closed; });
  if (pending.empty()) return nullptr;
  auto job = pending.front();
  pending.pop_front();
  return job;
}

void jobQueue::done(const std::shared_ptr<workerJob>& job) {
  {
    std::lock_guard lock(mu);
    // A later request with the same id replaces the entry in live, so the entry is removed only if
    // it still points at this very job.
    if (auto it = live.find(job->id); it != live.end() && it->second == job) live.erase(it);
  }
  job->cancel();
}

void jobQueue::cancelAll() {
  std::lock_guard lock(mu);
  for (auto& [id, job] : live) job->cancel();
}

// ---- handover ----

void handover::put(preparedJob p) {
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return !slot.has_value() || closed; });
  slot = std::move(p);
  taken = false;
  cv.notify_all();
  // Holds the preparer until the job is taken. While job 1 is being described, job 2 can wait here
  // with its frames ready, and job 3 hasn't been started.
  cv.wait(lock, [&] { return taken; });
}

std::optional<preparedJob> handover::take() {
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return slot.has_value() || closed; });
  // The slot decides, not closed, so a job that was put before the close is still delivered.
  if (!slot) return std::nullopt;
  preparedJob p = std::move(*slot);
  slot.reset();
  taken = true;
  cv.notify_all();
  return p;
}

void handover::close() {
  std::lock_guard lock(mu);
  closed = true;
  cv.notify_all();
}

// ---- frames and descriptions ----

void prepareFrames(jobQueue& queue, const std::string& tempDir, const emitFunc& emit, handover& out) {
  while (auto job = queue.next()) {
    preparedJob p;
    p.job = job;
    p.dir = (fs::path(tempDir) / std::to_string(job->id)).string();
    // An error doesn't end the job here. It is handed over with err set, and the later steps of
    // the preparation are skipped.
    if (auto err = job->ctx.Err()) p.err = *err;
    if (!p.err && !job->frames.empty()) {
      p.frames = job->frames;
    } else if (!p.err) {
      emit({.ID = job->id, .Type = "progress", .Phase = "Reading frames"});
      // ExtractFrames doesn't make the folder itself. mkdir also fails when a folder of that name
      // is already there, and the job then carries that error.
      if (::mkdir(p.dir.c_str(), 0700) != 0) {
        p.err = base::ErrnoError("could not make the frame folder", errno);
      } else {
        auto frames = caption::ExtractFrames(job->ctx, job->video, p.dir, [&](int done, int total) {
          emit({.ID = job->id, .Type = "progress", .Phase = "Reading frames", .Done = done, .Total = total});
        });
        if (frames) p.frames = std::move(*frames);
        else p.err = frames.error();
      }
    }
    out.put(std::move(p));
  }
  // Comes after the last put has returned, so nothing is left in the slot when take reports the
  // end and the main loop stops.
  out.close();
}

void describe(Engine& engine, const std::string& device, const emitFunc& emit, const preparedJob& p) {
  int64_t id = p.job->id;
  auto fail = [&](const base::Error& err) {
    emit({.ID = id, .Type = "error", .Message = base::IsCanceled(err) ? "cancelled" : err.Text()});
  };
  if (p.err) return fail(*p.err);
  // A job cancelled while it waited for its turn is answered at once.
  if (auto err = p.job->ctx.Err()) return fail(*err);
  emit({.ID = id, .Type = "device", .Device = device});
  size_t n = p.frames.size();
  auto phase = [&](std::string_view enginePhase) {
    std::string text;
    if (enginePhase == "Looking") text = fmt::format("Watching {} frames", n);
    else if (enginePhase == "Writing") text = "Writing metadata";
    else text = std::string(enginePhase);
    emit({.ID = id, .Type = "progress", .Phase = text});
  };
  const caption::Hints& h = p.job->hints;
  std::string user = caption::UserPrompt(h.Country, h.SeriesKeywords, h.Context, h.FPS);
  // Seed 0 is reserved for a reply without sampling, so a job can't ask for a draw that is seeded
  // with 0.
  bool sampled = p.job->seed != 0;
  std::vector<fs::path> frames(p.frames.begin(), p.frames.end());
  auto reply = engine.Describe(p.job->ctx, frames, caption::systemPrompt(), p.job->seed, sampled ? 0.4f : 0.0f,
                               sampled ? 0.1f : 0.0f, user, caption::replyGrammar(), phase);
  if (!reply) return fail(reply.error());
  caption::Suggestion s = caption::Parse(*reply);
  // A description without keywords, or keywords without a description, still counts as a result.
  if (s.Description.empty() && s.Keywords.empty()) {
    emit({.ID = id, .Type = "error", .Message = "the model's reply couldn't be read; try again"});
    return;
  }
  s.Device = device;
  emit({.ID = id, .Type = "result", .Suggestion = std::move(s)});
}

// ---- RunWorker ----

namespace {

struct switches {
  std::string lib, model, projector, device;
  bool cpu = false;
};

// parseSwitches reads "--name value", "--name=value" (one dash too) and the
// flag "--cpu"; anything else makes the arguments invalid.
bool parseSwitches(const std::vector<std::string>& args, switches& out) {
  for (size_t i = 0; i < args.size(); i++) {
    std::string a = args[i];
    if (!a.starts_with("-") || a == "-" || a == "--") return false;
    a.erase(0, a.starts_with("--") ? 2 : 1);
    std::optional<std::string> value;
    if (size_t eq = a.find('='); eq != std::string::npos) {
      value = a.substr(eq + 1);
      a.resize(eq);
    }
    if (a == "cpu") {
      if (value && *value != "true" && *value != "false" && *value != "1" && *value != "0") return false;
      // The flag takes its value only after an equals sign. "--cpu=0" turns it off, but in "--cpu
      // 0" the 0 is read as the next argument and makes the arguments invalid.
      out.cpu = !value || *value == "true" || *value == "1";
      continue;
    }
    std::string* target = a == "lib" ? &out.lib : a == "model" ? &out.model : a == "projector" ? &out.projector
                          : a == "device" ? &out.device : nullptr;
    if (target == nullptr) return false;
    if (!value) {
      if (i + 1 >= args.size()) return false;
      // The next argument becomes the value whatever it looks like, even if it starts with a dash.
      value = args[++i];
    }
    *target = *value;
  }
  return true;
}

// writer writes event lines to one descriptor, a whole line at a time.
class writer {
 public:
  explicit writer(int fd) : fd_(fd) {}
  void emit(const caption::Event& e) {
    std::string line = caption::Line(caption::ToJSON(e));
    // write may take only part of a line, so the lock spans the whole loop. Without it, lines from
    // the preparer and the main thread could mix.
    std::lock_guard lock(mu_);
    size_t off = 0;
    while (off < line.size()) {
      ssize_t n = ::write(fd_, line.data() + off, line.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the application is gone: events are lost
      off += static_cast<size_t>(n);
    }
  }

 private:
  std::mutex mu_;
  int fd_;
};

}  // namespace

int RunWorker(const std::vector<std::string>& args, std::FILE* in, std::FILE* out) {
  // Text still in the buffer has to leave before the descriptor is redirected, or it would end up
  // on standard error.
  std::fflush(out);
  // Events go to a copy of the output; the output's own descriptor then
  // points at standard error, so what the libraries print can never break
  // an event line.
  int outFD = ::fileno(out);
  // The copy gets a number of 3 or higher, clear of the standard streams, and closes on exec, so
  // programs started later don't inherit it.
  int eventsFD = ::fcntl(outFD, F_DUPFD_CLOEXEC, 3);
  if (eventsFD < 0) eventsFD = outFD;
  else if (outFD == STDOUT_FILENO) ::dup2(STDERR_FILENO, STDOUT_FILENO);
  auto events = std::make_shared<writer>(eventsFD);
  emitFunc emit = [events](const caption::Event& e) { events->emit(e); };

  switches sw;
  if (!parseSwitches(args, sw)) {
    emit({.Type = "error", .Message = "invalid worker arguments"});
    return 1;
  }

  std::string pattern = (fs::temp_directory_path() / "fernquill-frames-XXXXXX").string();
  // mkdtemp writes the final name over the X letters in pattern, so tempDir can be copied only
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    emit({.Type = "error", .Message = base::ErrnoError("could not make the temporary folder", errno).Text()});
    return 1;
  }
  const std::string tempDir = pattern;
  auto removeTemp = [tempDir] {
    std::error_code ec;
    fs::remove_all(tempDir, ec);
  };

  auto queue = std::make_shared<jobQueue>();

  // The signal watcher: the first interrupt or termination ends the frame
  // tools (their jobs' contexts kill them), removes the folder and exits 1.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  // New threads inherit the signal mask, so this has to come before the first one starts. A thread
  // with these signals unblocked could take one with its default action, which ends the process
  // and leaves the folder behind.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread([stops, queue, tempDir] {
    int sig = 0;
    while (sigwait(&stops, &sig) != 0) {
    }
    queue->cancelAll();
    std::error_code ec;
    fs::remove_all(tempDir, ec);
    // A frame tool killed just now may still be finishing a write.
    fs::remove_all(tempDir, ec);
    // _Exit skips destructors and exit handlers, which could otherwise end objects that the other
    // threads are still using.
    std::_Exit(1);
  }).detach();

  int inFD = ::fileno(in);
  // Reading starts before the model is opened, so requests and cancels are handled while it loads
  // and the first job's frames can be ready by then. Progress lines can therefore come before
  // "ready".
  std::thread reader([queue, inFD] { queue->read(inFD); });
  auto hand = std::make_shared<handover>();
  std::thread preparer([queue, tempDir, emit, hand] { prepareFrames(*queue, tempDir, emit, *hand); });

  auto opened = Open(sw.lib, sw.model, sw.projector, sw.cpu, sw.device, 0, 0);
  if (!opened) {
    emit({.Type = "error", .Message = opened.error().Text()});
    queue->cancelAll();
    // The reader waits on the input, which the application closes after
    // this error; neither thread touches anything this return ends.
    reader.detach();
    preparer.detach();
    removeTemp();
    return 1;
  }
  std::unique_ptr<Engine> eng = std::move(*opened);
  std::string device = eng->device().String();
  emit({.Type = "ready", .Device = device});

  while (auto p = hand->take()) {
    describe(*eng, device, emit, *p);
    if (!p->dir.empty()) {
      std::error_code ec;
      // dir is also set for a job that brought its own frames. remove_all doesn't treat a missing
      // folder as an error.
      fs::remove_all(p->dir, ec);
    }
    queue->done(p->job);
  }
  // The loop ends only after the preparer has closed the hand-over, and that follows the reader
  // closing the queue. Both threads are then at their end, so the joins don't wait for more input.
  preparer.join();
  reader.join();
  eng->Close();
  removeTemp();
  return 0;
}

}  // namespace engine
