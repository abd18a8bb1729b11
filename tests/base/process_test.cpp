/*
 * Checks that child processes get exactly what they were given, report output and status
 * faithfully, and do not outlive their owner. Run starts a program, feeds and drains its pipes and
 * returns once it has ended; Spawn hands back a Child that the test waits for or drops. Cancel,
 * deadline and destruction must each end the child, which is seen from its signal or by looking in
 * /proc with alive. The last test covers LineSplitter, which cuts chunks of text into lines.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/process.hpp"
#include "support/testing.hpp"

using namespace std::chrono_literals;
using testing_support::TempDir;

namespace {

// alive is false for a process that is gone or a zombie waiting for its reaper.
bool alive(pid_t pid) {
  std::string stat = testing_support::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in brackets and may hold brackets itself, so the last one is taken. In
  // "7 (sh) S" it is at index 5 and the state letter at 7. Text without a bracket counts as gone.
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(Process, RunCapturesOutputAndStatus) {
  base::ProcessOptions opts;
  opts.argv = {"sh", "-c", "printf out; printf err >&2; exit 3"};
  auto r = base::Run(base::Context(), opts);
  // An exit status other than 0 is no error of Run, which fails only when the program could not be
  // started or was cut short.
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->status.code, 3);
  EXPECT_EQ(r->status.String(), "exit status 3");
}

TEST(Process, ArgumentsReachTheChildUntouched) {
  // Each argument is one argument: no shell splits, globs or expands it.
  base::ProcessOptions opts;
  // printf repeats its format for each argument, so every argument shows up with its own bar.
  opts.argv = {"printf", "%s|", "a b", "$HOME", "*", "-x", "'q\"", "ü"};
  auto r = base::Run(base::Context(), opts);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "a b|$HOME|*|-x|'q\"|ü|");
}

TEST(Process, EnvironmentIsReplacedAndFolderSet) {
  TempDir dir;
  base::ProcessOptions opts;
  opts.argv = {"/bin/sh", "-c", "echo \"$ONLY|$HOME|$(pwd)\""};
  // HOME comes out empty, so the list replaces the environment and is not merged into it. Without
  // PATH the shell is named by its full path, and echo and pwd are built in.
  opts.env = std::vector<std::string>{"ONLY=1"};
  opts.dir = dir.Path().string();
  auto r = base::Run(base::Context(), opts);
  ASSERT_TRUE(r);
  // The shell may print the path with links resolved, so the expected one is resolved too.
  EXPECT_EQ(r->out, "1||" + std::filesystem::canonical(dir.Path()).string() + "\n");
}

TEST(Process, InputIsFedAndLargeOutputRead) {
  // 1 MiB is more than a pipe normally holds. Input must be fed while output is read, or cat would
  // block on its output and this side on its input.
  std::string big(1 << 20, 'x');
  base::ProcessOptions opts;
  opts.argv = {"cat"};
  base::RunOptions run;
  run.input = big;
  // The cap limits only what is kept in out; the callback still sees every byte.
  run.stdoutCap = 1000;
  size_t streamed = 0;
  run.onStdout = [&](std::string_view chunk) { streamed += chunk.size(); };
  auto r = base::Run(base::Context(), opts, run);
  ASSERT_TRUE(r);
  EXPECT_EQ(streamed, big.size());
  EXPECT_EQ(r->out.size(), 1000u);
  EXPECT_TRUE(r->outTruncated);
}

TEST(Process, StderrKeepsTail) {
  base::ProcessOptions opts;
  opts.argv = {"sh", "-c", "i=0; while [ $i -lt 2000 ]; do echo line$i >&2; i=$((i+1)); done"};
  base::RunOptions run;
  // "line1999\n" takes 9 of the 16 bytes; the other 7 are the end of the line before, so the tail
  // can begin in mid-line.
  run.stderrTail = 16;
  auto r = base::Run(base::Context(), opts, run);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->err.size(), 16u);
  EXPECT_TRUE(r->err.ends_with("line1999\n"));
}

TEST(Process, MissingProgramFailsToStart) {
  base::ProcessOptions opts;
  opts.argv = {"fernquill-no-such-tool"};
  auto r = base::Run(base::Context(), opts);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Text().find("executable file not found"), std::string::npos);
  // A name with a slash is used as a path and not searched for.
  opts.argv = {"/nonexistent/tool"};
  EXPECT_FALSE(base::Run(base::Context(), opts));
}

TEST(Process, MissingWorkingFolderIsNamedAsTheCause) {
  // The program is there; the folder it should start in is not.
  TempDir dir;
  base::ProcessOptions opts;
  opts.argv = {"/bin/sh", "-c", "true"};
  opts.dir = (dir / "gone").string();
  auto r = base::Run(base::Context(), opts);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "exec: /bin/sh: working folder " + opts.dir + ": no such file or directory");
  // A program that cannot be run from a folder that is there is not blamed
  // on the folder.
  auto script = dir / "tool";
  // The script exists but its interpreter does not, and exec reports that with the same error code
  // as a missing folder. The two must still be told apart.
  testing_support::WriteFile(script, "#!/nonexistent/sh\n", std::filesystem::perms::owner_all);
  opts.argv = {script.string()};
  opts.dir = dir.Path().string();
  r = base::Run(base::Context(), opts);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text().find("working folder"), std::string::npos) << r.error().Text();
}

TEST(Process, CancelKillsWholeGroupAtOnce) {
  TempDir dir;
  // Reaches the script as $0, so the path needs no quoting inside the script text.
  auto pidFile = dir / "pids";
  base::ProcessOptions opts;
  // The shell starts a grandchild and reports both process ids.
  opts.argv = {"sh", "-c", "sleep 60 & echo $$ $! > \"$0\"; wait", pidFile.string()};
  auto [ctx, cancel] = base::WithCancel(base::Context());
  auto started = std::chrono::steady_clock::now();
  // Run blocks this thread until the child ends, so the cancel has to come from another one.
  std::thread canceller([&, c = cancel] {
    // Once both ids are written (the file's whole line), cancel.
    auto until = std::chrono::steady_clock::now() + 60s;
    // The shell creates the file before echo writes to it, so existence is not enough; the newline
    // comes last.
    auto written = [&] {
      std::string text = std::filesystem::exists(pidFile) ? testing_support::ReadFile(pidFile) : "";
      return text.find('\n') != std::string::npos;
    };
    while (!written() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    c();
  });
  auto r = base::Run(ctx, opts);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::kCanceled));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 50s) << "sleep 60 was not waited for";
  pid_t shell = 0, grandchild = 0;
  // Same order as in the echo: $$ is the shell, $! the sleep it started.
  std::istringstream(testing_support::ReadFile(pidFile)) >> shell >> grandchild;
  ASSERT_GT(grandchild, 0);
  // The grandchild is not ours to wait for and may stay visible for a moment after the kill, so it
  // is polled.
  auto gone = std::chrono::steady_clock::now() + 30s;
  while (alive(grandchild) && std::chrono::steady_clock::now() < gone) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(alive(grandchild)) << "the grandchild outlived the cancelled context";
  EXPECT_FALSE(alive(shell));
}

TEST(Process, DeadlineKillsChild) {
  base::ProcessOptions opts;
  opts.argv = {"sleep", "60"};
  auto [ctx, cancel] = base::WithTimeout(base::Context(), 50ms);
  auto started = std::chrono::steady_clock::now();
  auto r = base::Run(ctx, opts);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::kDeadline));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 50s) << "sleep 60 was not waited for";
}

TEST(Process, SpawnedChildIsKilledWhenContextEnds) {
  auto [ctx, cancel] = base::WithCancel(base::Context());
  base::ProcessOptions opts;
  opts.argv = {"sleep", "60"};
  auto child = base::Spawn(ctx, opts);
  ASSERT_TRUE(child);
  pid_t pid = (*child)->Pid();
  EXPECT_TRUE(alive(pid));
  cancel();
  // Returns although sleep had a minute to go, and names the signal that ended it.
  auto st = (*child)->Wait();
  EXPECT_EQ(st.signal, SIGKILL);
  EXPECT_EQ(st.String(), "signal: killed");
}

TEST(Process, CancelReachesChildAfterContextCopiesAreGone) {
  base::CancelFunc cancel;
  std::unique_ptr<base::Child> child;
  {
    // The context and this copy of the cancel function end with the block. The outer copy must
    // still reach the child.
    auto [ctx, c] = base::WithCancel(base::Context());
    cancel = c;
    base::ProcessOptions opts;
    opts.argv = {"sleep", "60"};
    auto spawned = base::Spawn(ctx, opts);
    ASSERT_TRUE(spawned);
    child = std::move(*spawned);
  }
  cancel();
  EXPECT_EQ(child->Wait().signal, SIGKILL);
}

TEST(Process, ExtraDescriptorsAreMappedAndNothingElseLeaks) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);  // not close-on-exec: must still not leak unless mapped
  base::ProcessOptions opts;
  opts.argv = {"sh", "-c", "echo hello >&3; ls /proc/self/fd | sort -n | tr '\\n' ' '"};
  // The child's number comes first, then our descriptor; the pipe's own numbers must not show up
  // in the child.
  opts.extraFds = {{3, p[1]}};
  auto r = base::Run(base::Context(), opts);
  ::close(p[1]);
  ASSERT_TRUE(r);
  // Zeroed, so the 6 bytes read are followed by a terminator for the string below.
  char buf[16] = {};
  ASSERT_GT(::read(p[0], buf, sizeof buf), 0);
  ::close(p[0]);
  EXPECT_EQ(std::string(buf), "hello\n");
  // 0, 1, 2, 3 and the descriptor ls itself opens to list the folder.
  EXPECT_EQ(r->out, "0 1 2 3 4 ");
}

TEST(Process, DestroyingAChildKillsIt) {
  pid_t pid;
  {
    base::ProcessOptions opts;
    opts.argv = {"sleep", "60"};
    auto child = base::Spawn(base::Context(), opts);
    ASSERT_TRUE(child);
    pid = (*child)->Pid();
  }
  // Checked with no wait: the Child's destructor at the end of the block returns only once the
  // process is gone.
  EXPECT_FALSE(alive(pid));
}

TEST(LineSplitter, SplitsAtNewlineAndOptionallyCR) {
  std::vector<std::string> lines;
  // The flag makes a carriage return end a line too, and 8 is the longest line. c is held back
  // until d and the newline arrive; the ten digits are cut after eight, and Finish delivers the
  // remaining 89.
  base::LineSplitter s([&](std::string_view l) { lines.emplace_back(l); }, true, 8);
  s.Feed("a\rb\nc");
  s.Feed("d\n0123456789");
  s.Finish();
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "cd", "01234567", "89"}));
}

}  // namespace
