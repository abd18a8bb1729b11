#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

extern char** environ;

namespace base {

struct Child::reapState {
  std::mutex mu;
  bool reaped = false;
  int pid = -1;

  void signal(int sig) {
    std::lock_guard lock(mu);
    if (!reaped && pid > 0) ::kill(-pid, sig);
  }
};

std::string ExitStatus::String() const {
  if (signal != 0) {
    const char* name = sigdescr_np(signal);
    std::string text = name ? name : fmt::format("signal {}", signal);
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "signal: " + text;
  }
  return fmt::format("exit status {}", code);
}

namespace {

void closeFD(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool executable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<std::string> LookPath(std::string_view name) {
  if (name.empty()) return Failf("exec: no command");
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    if (executable(path)) return path;
    return Failf("exec: {:?}: not an executable file", name);
  }
  const char* envPath = ::getenv("PATH");
  std::string_view dirs = envPath ? envPath : "";
  while (true) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate = fmt::format("{}/{}", dir.empty() ? "." : dir, name);
    if (executable(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return Failf("exec: {:?}: executable file not found in $PATH", name);
}

std::vector<std::string> Environ() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

std::vector<std::string> SetEnv(std::vector<std::string> env, std::string_view name, std::string_view value) {
  std::string prefix = fmt::format("{}=", name);
  std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
  env.push_back(prefix + std::string(value));
  return env;
}

Result<std::unique_ptr<Child>> Spawn(const Context& ctx, ProcessOptions opts) {
  // Writing into a pipe whose reader has gone must fail with EPIPE, not end us.
  static const bool ignoreSIGPIPE = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignoreSIGPIPE;
  if (opts.argv.empty()) return Failf("exec: no command");
  if (auto err = ctx.Err()) return Fail(*err);
  auto path = LookPath(opts.argv[0]);
  if (!path) return Fail(path.error());

  int in[2] = {-1, -1}, out[2] = {-1, -1}, errp[2] = {-1, -1};
  std::vector<int> extraSources;
  auto cleanup = [&] {
    for (int* p : {in, out, errp}) {
      closeFD(p[0]);
      closeFD(p[1]);
    }
    for (int& fd : extraSources) closeFD(fd);
  };
  auto makePipe = [&](int p[2]) -> bool { return ::pipe2(p, O_CLOEXEC) == 0; };
  if ((opts.stdinPipe && !makePipe(in)) || (opts.stdoutPipe && !makePipe(out)) ||
      (opts.stderrPipe && !makePipe(errp))) {
    int e = errno;
    cleanup();
    return Fail(ErrnoError("exec: pipe", e));
  }
  // Extra descriptors are first copied high, so that mapping one onto a
  // number that another still occupies cannot clobber it.
  for (auto [childFD, parentFD] : opts.extraFds) {
    int high = ::fcntl(parentFD, F_DUPFD_CLOEXEC, 100);
    if (high < 0) {
      int e = errno;
      cleanup();
      return Fail(ErrnoError("exec: dup", e));
    }
    extraSources.push_back(high);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (opts.stdinPipe) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (opts.stdoutPipe) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (opts.stderrPipe) {
    posix_spawn_file_actions_adddup2(&actions, errp[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  int maxFD = 2;
  for (size_t i = 0; i < opts.extraFds.size(); ++i) {
    posix_spawn_file_actions_adddup2(&actions, extraSources[i], opts.extraFds[i].first);
    maxFD = std::max(maxFD, opts.extraFds[i].first);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, maxFD + 1);
  if (!opts.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, opts.dir.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> envStrings = opts.env ? *opts.env : Environ();
  std::vector<char*> argv, envp;
  for (auto& a : opts.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    cleanup();
    return Fail(ErrnoError(fmt::format("exec: {}", opts.argv[0]), rc));
  }

  std::unique_ptr<Child> child(new Child());
  child->pid_ = pid;
  child->reap_ = std::make_shared<Child::reapState>();
  child->reap_->pid = pid;
  child->stdin_ = std::exchange(in[1], -1);
  child->stdout_ = std::exchange(out[0], -1);
  child->stderr_ = std::exchange(errp[0], -1);
  cleanup();  // the child's ends and the extra copies
  std::weak_ptr<Child::reapState> weak = child->reap_;
  child->onDone_ = ctx.OnDone([weak] {
    if (auto r = weak.lock()) r->signal(SIGKILL);
  });
  return child;
}

Child::~Child() {
  if (!status_) {
    Kill();
    Wait();
  }
  closeFD(stdin_);
  closeFD(stdout_);
  closeFD(stderr_);
}

void Child::CloseStdin() { closeFD(stdin_); }

void Child::Signal(int sig) {
  if (reap_) reap_->signal(sig);
}

void Child::Kill() { Signal(SIGKILL); }

ExitStatus Child::Wait() {
  if (status_) return *status_;
  // Wait without reaping, then reap under the lock, so that a kill racing
  // with the end can never hit a recycled process id.
  siginfo_t info{};
  while (::waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  int raw = 0;
  {
    std::lock_guard lock(reap_->mu);
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    reap_->reaped = true;
  }
  onDone_.Stop();
  ExitStatus st;
  if (WIFEXITED(raw)) {
    st.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    st.signal = WTERMSIG(raw);
  }
  status_ = st;
  return st;
}

Result<RunResult> Run(const Context& ctx, ProcessOptions opts, RunOptions run) {
  opts.stdinPipe = run.input.has_value();
  opts.stdoutPipe = true;
  opts.stderrPipe = true;
  auto spawned = Spawn(ctx, std::move(opts));
  if (!spawned) return Fail(spawned.error());
  Child& child = **spawned;

  RunResult result;
  std::string_view pendingInput = run.input ? std::string_view(*run.input) : std::string_view();
  int inFD = child.StdinFD();
  if (inFD >= 0) {
    ::fcntl(inFD, F_SETFL, ::fcntl(inFD, F_GETFL) | O_NONBLOCK);
    if (pendingInput.empty()) {
      child.CloseStdin();
      inFD = -1;
    }
  }
  int outFD = child.StdoutFD(), errFD = child.StderrFD();
  bool outOpen = true, errOpen = true;
  char buf[65536];
  auto keepTail = [&](std::string& s, std::string_view chunk, size_t cap) {
    s.append(chunk);
    if (s.size() > cap) s.erase(0, s.size() - cap);
  };
  bool drained = false;
  while (true) {
    if (!outOpen && !errOpen) {
      drained = true;
      break;
    }
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outOpen) {
      outIdx = n;
      fds[n++] = {outFD, POLLIN, 0};
    }
    if (errOpen) {
      errIdx = n;
      fds[n++] = {errFD, POLLIN, 0};
    }
    if (inFD >= 0) {
      inIdx = n;
      fds[n++] = {inFD, POLLOUT, 0};
    }
    int ready = ::poll(fds, n, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ctx.Done()) {
      // The kill is already on its way; stop reading in case a grandchild
      // that left the group still holds the pipes.
      child.Kill();
      break;
    }
    if (ready <= 0) continue;
    auto drain = [&](int idx, int fd, bool& open, bool isOut) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) return;
      if (got <= 0) {
        open = false;
        return;
      }
      std::string_view chunk(buf, static_cast<size_t>(got));
      if (isOut) {
        if (run.onStdout) run.onStdout(chunk);
        size_t room = run.stdoutCap - std::min(run.stdoutCap, result.out.size());
        if (chunk.size() > room) result.outTruncated = true;
        result.out.append(chunk.substr(0, room));
      } else {
        if (run.onStderr) run.onStderr(chunk);
        keepTail(result.err, chunk, run.stderrTail);
      }
    };
    drain(outIdx, outFD, outOpen, true);
    drain(errIdx, errFD, errOpen, false);
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t wrote = ::write(inFD, pendingInput.data(), pendingInput.size());
      if (wrote > 0) pendingInput.remove_prefix(static_cast<size_t>(wrote));
      if ((wrote < 0 && errno != EAGAIN && errno != EINTR) || pendingInput.empty()) {
        child.CloseStdin();
        inFD = -1;
      }
    }
  }
  child.CloseStdin();
  result.status = child.Wait();
  // A clean exit with its whole output read stands, even when ctx ended
  // just as the child did.
  if (auto err = ctx.Err(); err && !(drained && result.status.Success())) return Fail(*err);
  return result;
}

void LineSplitter::Feed(std::string_view chunk) {
  for (char c : chunk) {
    if (c == '\n' || (splitAtCR_ && c == '\r')) {
      onLine_(partial_);
      partial_.clear();
      continue;
    }
    partial_.push_back(c);
    if (partial_.size() >= maxLine_) {
      onLine_(partial_);
      partial_.clear();
    }
  }
}

void LineSplitter::Finish() {
  if (!partial_.empty()) onLine_(partial_);
  partial_.clear();
}

}  // namespace base
