// Children end with the program however it ends, also when the thread that
// started them is long gone: the program here is this test binary, started
// again in a helper mode, and killed with SIGKILL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/process.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;

// In helper mode the binary starts "sleep 600" from a thread that then
// ends, prints the sleeper's id and waits to be killed.
const int helperMode = [] {
  const char* mode = std::getenv("FQ_SPAWN_HELPER");
  if (!mode) return 0;
  pid_t sleeper = -1;
  std::thread([&] {
    base::ProcessOptions opts;
    opts.argv = {"sleep", "600"};
    opts.stdoutPipe = false;
    opts.stderrPipe = false;
    opts.endWithUs = std::string(mode) != "outlive";
    auto child = base::Spawn(base::Context(), opts);
    if (!child) ::_exit(3);
    sleeper = (*child)->Pid();
    (void)child->release();  // not killed on the way out of this thread
  }).join();
  std::string line = std::to_string(sleeper) + "\n";
  if (::write(1, line.data(), line.size()) < 0) ::_exit(4);
  for (;;) ::pause();
}();

struct sleeperResult {
  bool gone = false;
  int signal = 0;
};

// reap waits (as the orphan's new parent) for pid to end.
sleeperResult reap(pid_t pid, std::chrono::seconds limit) {
  sleeperResult r;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int raw = 0;
    pid_t got = ::waitpid(pid, &raw, WNOHANG);
    if (got == pid) {
      r.gone = true;
      r.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
      return r;
    }
    std::this_thread::sleep_for(10ms);
  }
  return r;
}

pid_t startHelper(std::unique_ptr<base::Child>& helper, const std::string& mode) {
  base::ProcessOptions opts;
  opts.argv = {"/proc/self/exe"};
  opts.env = base::SetEnv(base::Environ(), "FQ_SPAWN_HELPER", mode);
  opts.stderrPipe = false;
  auto child = base::Spawn(base::Context(), opts);
  EXPECT_TRUE(child) << child.error().Text();
  if (!child) return -1;
  helper = std::move(*child);
  // The first line is the sleeper's id; it comes once the thread has ended.
  std::string line;
  char c;
  while (::read(helper->StdoutFD(), &c, 1) == 1 && c != '\n') line += c;
  return line.empty() ? -1 : std::stoi(line);
}

TEST(ProcessDeath, ChildrenEndWhenTheProgramIsKilled) {
  // Orphans come to us, so that their end can be seen.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::unique_ptr<base::Child> helper;
  pid_t sleeper = startHelper(helper, "end");
  ASSERT_GT(sleeper, 0);
  // The thread that started it has ended; the child lives on with us.
  EXPECT_EQ(::kill(sleeper, 0), 0);
  helper->Kill();
  helper->Wait();
  auto r = reap(sleeper, 60s);
  ASSERT_TRUE(r.gone) << "the child outlived the program";
  EXPECT_EQ(r.signal, SIGKILL);
}

TEST(ProcessDeath, AChildMeantToOutliveUsDoes) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::unique_ptr<base::Child> helper;
  pid_t sleeper = startHelper(helper, "outlive");
  ASSERT_GT(sleeper, 0);
  helper->Kill();
  helper->Wait();
  // The helper's end is seen; the sleeper is still running afterwards.
  EXPECT_FALSE(reap(sleeper, 1s).gone);
  ::kill(sleeper, SIGKILL);
  EXPECT_TRUE(reap(sleeper, 60s).gone);
}

}  // namespace
