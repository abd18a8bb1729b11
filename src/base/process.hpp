// Child processes: an argument vector, never a shell.
//
// Every child runs in its own process group and the whole group is killed
// when the caller's Context ends; the child itself is killed when we end. Descriptors are passed only as asked:
// stdin/stdout/stderr pipes and any extra descriptors mapped explicitly.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

namespace base {

struct ProcessOptions {
  // argv[0] is the program: a path, or a bare name looked up on PATH.
  std::vector<std::string> argv;
  // The child's whole environment ("NAME=value"); empty optional inherits ours.
  std::optional<std::vector<std::string>> env;
  // Working folder of the child; empty keeps ours.
  std::string dir;
  bool stdinPipe = false;   // else /dev/null
  bool stdoutPipe = true;   // else /dev/null
  bool stderrPipe = true;   // else /dev/null
  // Extra descriptors: {descriptor in the child, descriptor of ours}.
  std::vector<std::pair<int, int>> extraFds;
  // endWithUs: the child is killed when we end, however we end (a crash or
  // a SIGKILL too). Only a program handed to the desktop to live on its
  // own (a web browser) sets it false.
  bool endWithUs = true;
};

struct ExitStatus {
  int code = -1;   // exit code when the child exited
  int signal = 0;  // terminating signal, else 0
  bool Success() const { return signal == 0 && code == 0; }
  // "exit status 1" or "signal: killed".
  std::string String() const;
};

class Child {
 public:
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int Pid() const { return pid_; }
  // Our ends of the pipes, -1 when not piped. The Child owns them.
  int StdinFD() const { return stdin_; }
  int StdoutFD() const { return stdout_; }
  int StderrFD() const { return stderr_; }
  void CloseStdin();

  // Wait reaps the child. It blocks until the child ends.
  ExitStatus Wait();
  // Signal sends sig to the child's whole process group while it is not reaped.
  void Signal(int sig);
  void Kill();

 private:
  friend Result<std::unique_ptr<Child>> Spawn(const Context& ctx, ProcessOptions opts);
  Child() = default;
  struct reapState;
  int pid_ = -1;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  std::shared_ptr<reapState> reap_;
  Registration onDone_;
  std::optional<ExitStatus> status_;
};

// Spawn starts a child. When ctx ends, the child's process group is killed.
Result<std::unique_ptr<Child>> Spawn(const Context& ctx, ProcessOptions opts);

// LookPath finds name on PATH (or checks it when it holds a slash).
Result<std::string> LookPath(std::string_view name);

constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

struct RunOptions {
  std::optional<std::string> input;  // written to stdin, then stdin is closed
  size_t stdoutCap = kUnlimited;     // keep at most this many leading bytes
  size_t stderrTail = kUnlimited;    // keep at most this many trailing bytes
  std::function<void(std::string_view)> onStdout;  // every chunk as read
  std::function<void(std::string_view)> onStderr;
};

struct RunResult {
  ExitStatus status;
  std::string out;
  std::string err;
  bool outTruncated = false;
};

// Run starts a child, feeds its input, collects its output and waits. It
// fails when the child cannot start or when ctx ends (with ctx's error),
// except that a child which already exited cleanly with all its output read
// is a result even when ctx ended meanwhile; a non-zero exit is reported in
// status, not as a failure.
Result<RunResult> Run(const Context& ctx, ProcessOptions opts, RunOptions run = {});

// LineSplitter cuts a byte stream into lines at "\n" (and "\r" when asked),
// dropping the separators; a line longer than maxLine is cut there.
class LineSplitter {
 public:
  explicit LineSplitter(std::function<void(std::string_view)> onLine, bool splitAtCR = false,
                        size_t maxLine = 1 << 20)
      : onLine_(std::move(onLine)), splitAtCR_(splitAtCR), maxLine_(maxLine) {}
  void Feed(std::string_view chunk);
  // Finish delivers a last unterminated line.
  void Finish();

 private:
  std::function<void(std::string_view)> onLine_;
  bool splitAtCR_;
  size_t maxLine_;
  std::string partial_;
};

// Environ returns our environment as "NAME=value" entries.
std::vector<std::string> Environ();
// SetEnv returns env with NAME set to value (replacing an earlier entry).
std::vector<std::string> SetEnv(std::vector<std::string> env, std::string_view name, std::string_view value);

}  // namespace base
