// Start-up as a user sees it: from starting the program to the first frame
// drawn in its visible main window, under Xvfb with no portal configured
// (start_to_window_ms with an empty library, start_to_window_10k_ms with
// 10,000 drafts); the median of five starts after one start that fills the
// caches, as a user's machine has them (start_to_window_first_ms is that
// first start).
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_library.hpp"
#include "bench_support.hpp"
#include "children.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// startOnce starts the program and returns the milliseconds until it says
// its first frame is on screen, or a negative value when it never does.
double startOnce() {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string exe = FQ_FERNQUILL;
  std::vector<char*> argv = {exe.data(), nullptr};
  auto start = clock_type::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return -1;
  }
  double ms = -1;
  std::string seen;
  char buf[4096];
  while (ms < 0 && clock_type::now() - start < std::chrono::seconds(60)) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, size_t(n));
    if (seen.find("first frame shown") != std::string::npos) {
      ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    }
  }
  if (ms < 0) fmt::print(stderr, "bench_start: no first frame; the program said:\n{}\n", seen);
  kill(pid, SIGTERM);
  // Drain its output so it never blocks on a full pipe while quitting.
  while (read(out[0], buf, sizeof buf) > 0) {
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return ms;
}

struct figures {
  double first = -1;
  double median = -1;
};

figures startFigures(int drafts) {
  std::string home = benchsupport::tempHome();
  if (drafts > 0) {
    auto lib = benchsupport::manyDrafts(drafts);
    fs::path file = fs::path(home) / ".config" / "fernquill" / "drafts.json";
    fs::create_directories(file.parent_path());
    if (auto st = lib.Save(file); !st) {
      fmt::print(stderr, "bench_start: {}\n", st.error().Text());
      return {};
    }
  }
  figures f;
  f.first = startOnce();
  std::vector<double> runs;
  for (int i = 0; i < benchsupport::sized(5, 1); ++i) {
    double ms = startOnce();
    if (ms < 0) return {};
    runs.push_back(ms);
  }
  std::sort(runs.begin(), runs.end());
  f.median = runs[runs.size() / 2];
  std::error_code ec;
  fs::remove_all(home, ec);
  return f;
}

}  // namespace

int main(int, char** argv) {
  benchsupport::underXvfb(argv, "bench_start");
  // No portal: the program starts as it does before the user signs in.
  for (const char* name : {"FERNQUILL_PORTAL_ORIGIN", "FERNQUILL_PORTAL_PASSPHRASE", "FERNQUILL_PORTAL_CA",
                           "FERNQUILL_CAPTION_ASSETS"}) {
    unsetenv(name);
  }
  setenv("FERNQUILL_TRACE_FIRST_FRAME", "1", 1);
  auto empty = startFigures(0);
  auto many = startFigures(benchsupport::sized(10000, 100));
  if (empty.median < 0 || many.median < 0) return 1;
  fmt::print("start_to_window_first_ms: {:.0f}\n", empty.first);
  fmt::print("start_to_window_ms: {:.0f}\n", empty.median);
  fmt::print("start_to_window_10k_ms: {:.0f}\n", many.median);
  return 0;
}
