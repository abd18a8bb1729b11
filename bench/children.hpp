// The CPU time of a benchmark's child processes (ffmpeg decoders and the
// like), found by an argument they were started with.
#pragma once

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/clips.hpp"

namespace benchsupport {

// statCPU is the CPU seconds of a process by its /proc/<pid>/stat line,
// and its parent's id.
inline std::pair<double, int> statCPU(const std::string& statFile) {
  std::ifstream in(statFile);
  std::string line;
  std::getline(in, line);
  auto close = line.rfind(')');
  if (close == std::string::npos) return {0, 0};
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string x; rest >> x;) f.push_back(x);
  // Field 4 is the parent; fields 14 and 15 (utime, stime) are the 12th and
  // 13th after the name.
  if (f.size() <= 12) return {0, 0};
  long tick = sysconf(_SC_CLK_TCK);
  return {double(std::stoll(f[11]) + std::stoll(f[12])) / double(tick), std::stoi(f[1])};
}

// childrenCPU is the CPU seconds of this process's children: those that
// ended and were waited for, and the live ones.
inline double childrenCPU() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  double total = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  int self = getpid();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto [cpu, parent] = statCPU(e.path().string() + "/stat");
    if (parent == self) total += cpu;
  }
  return total;
}

// underXvfb starts the benchmark again under xvfb-run when there is no
// display; it returns only when the benchmark should run here.
inline void underXvfb(char** argv, const char* name) {
  if (getenv("DISPLAY") || getenv("FQ_BENCH_NO_XVFB")) return;
  setenv("FQ_BENCH_NO_XVFB", "1", 1);
  std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                             const_cast<char*>("-screen 0 1600x1000x24"), argv[0], nullptr};
  execvp("xvfb-run", args.data());
  fmt::print(stderr, "{}: could not start xvfb-run\n", name);
  _exit(1);
}

// childCPU is the CPU seconds of the live processes with arg among their
// arguments (the decoders of a file).
inline double childCPU(const std::string& arg) {
  double total = 0;
  for (int pid : testing_support::ProcessesWithArgument(arg)) total += statCPU(fmt::format("/proc/{}/stat", pid)).first;
  return total;
}

}  // namespace benchsupport
