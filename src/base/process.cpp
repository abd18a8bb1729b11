#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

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

// childSetup is what a new child does between its start and its exec.
struct childSetup {
  std::vector<std::pair<int, int>> dups;  // {descriptor in the child, ours}
  int maxFD = 2;                          // descriptors above it are closed
  const char* dir = nullptr;
  bool endWithUs = true;
  pid_t parent = -1;
  const char* path = nullptr;
  char** argv = nullptr;
  char** envp = nullptr;
  int err = 0;            // set by the child when it cannot exec
  bool dirFailed = false;  // set with err when the working folder was the cause
};

// childMain runs in the new child, which shares our memory until it execs
// (the parent waits meanwhile): plain system calls only.
int childMain(void* arg) {
  auto& s = *static_cast<childSetup*>(arg);
  auto fail = [&](int e) {
    s.err = e;
    ::_exit(127);
  };
  ::setpgid(0, 0);
  if (s.endWithUs) {
    // The kernel kills the child when the thread that started it ends;
    // that thread lives as long as we do (see spawner).
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (::getppid() != s.parent) fail(ESRCH);  // we are already gone
  }
  for (auto [target, source] : s.dups) {
    if (source == target) {
      if (::fcntl(target, F_SETFD, 0) != 0) fail(errno);
    } else if (::dup2(source, target) < 0) {
      fail(errno);
    }
  }
  ::close_range(static_cast<unsigned>(s.maxFD) + 1, ~0U, 0);
  if (s.dir && ::chdir(s.dir) != 0) {
    s.dirFailed = true;
    fail(errno);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(s.path, s.argv, s.envp);
  fail(errno);
  return 127;
}

// spawner is the thread every child is started from. A child's
// parent-death signal fires when the thread that started it ends, not the
// process, so children are started from one thread that lives as long as
// the process; then they end with it however it ends, a SIGKILL included.
class spawner {
 public:
  static spawner& get() {
    static spawner* s = new spawner;  // never destroyed: its thread runs until exit
    return *s;
  }

  // start starts a child as setup says; 0 or the errno it failed with.
  int start(childSetup& setup, pid_t& pid) {
    request r{&setup};
    std::unique_lock lock(mu_);
    queue_.push_back(&r);
    cv_.notify_all();
    cv_.wait(lock, [&] { return r.done; });
    pid = r.pid;
    return r.rc;
  }

 private:
  struct request {
    childSetup* setup;
    pid_t pid = -1;
    int rc = 0;
    bool done = false;
  };

  spawner() {
    // The thread blocks every signal, so that none is handled in a child
    // before it has put the default handlers back.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::thread([this] { loop(); }).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  void loop() {
    constexpr size_t kStack = 256 << 10;
    void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    for (;;) {
      request* r;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !queue_.empty(); });
        r = queue_.front();
        queue_.pop_front();
      }
      if (stack == MAP_FAILED) {
        r->rc = ENOMEM;
      } else {
        r->setup->err = 0;
        r->setup->dirFailed = false;
        // Like vfork: the child shares our memory and we wait until it has
        // exec'd or failed.
        pid_t pid = ::clone(childMain, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, r->setup);
        if (pid < 0) {
          r->rc = errno;
        } else if (r->setup->err != 0) {
          int raw;
          while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
          }
          r->rc = r->setup->err;
        } else {
          ::setpgid(pid, pid);  // already so; this only closes a race with a kill of the group
          r->pid = pid;
        }
      }
      std::lock_guard lock(mu_);
      r->done = true;
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<request*> queue_;
};

int startChild(childSetup& setup, pid_t& pid) { return spawner::get().start(setup, pid); }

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

  // Everything the child needs is made here: between its start and its
  // exec it may only make plain system calls.
  childSetup setup;
  int devNull = -1;
  if (!opts.stdinPipe || !opts.stdoutPipe || !opts.stderrPipe) {
    devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
      int e = errno;
      cleanup();
      return Fail(ErrnoError("exec: open /dev/null", e));
    }
  }
  setup.dups.push_back({0, opts.stdinPipe ? in[0] : devNull});
  setup.dups.push_back({1, opts.stdoutPipe ? out[1] : devNull});
  setup.dups.push_back({2, opts.stderrPipe ? errp[1] : devNull});
  int maxFD = 2;
  for (size_t i = 0; i < opts.extraFds.size(); ++i) {
    setup.dups.push_back({opts.extraFds[i].first, extraSources[i]});
    maxFD = std::max(maxFD, opts.extraFds[i].first);
  }
  setup.maxFD = maxFD;
  setup.dir = opts.dir.empty() ? nullptr : opts.dir.c_str();
  setup.endWithUs = opts.endWithUs;
  setup.parent = ::getpid();

  std::vector<std::string> envStrings = opts.env ? *opts.env : Environ();
  std::vector<char*> argv, envp;
  for (auto& a : opts.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  setup.path = path->c_str();
  setup.argv = argv.data();
  setup.envp = envp.data();

  pid_t pid = -1;
  int rc = startChild(setup, pid);
  if (devNull >= 0) ::close(devNull);
  if (rc != 0) {
    cleanup();
    // A working folder that cannot be entered is the cause, not the program.
    if (setup.dirFailed) return Fail(ErrnoError(fmt::format("exec: {}: working folder {}", opts.argv[0], opts.dir), rc));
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
