// Helpers shared by the benchmarks that time whole tool runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "bench_support.hpp"
#include "support/clips.hpp"

namespace bench {

// Seconds is the wall time of one call of fn.
inline double Seconds(const std::function<void()>& fn) {
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// RunBare runs a program with its output thrown away, in dir when given:
// the tool alone, without any reading or bookkeeping of ours.
inline void RunBare(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& dir = {}) {
  base::ProcessOptions opts;
  opts.argv = {program};
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  opts.dir = dir.string();
  opts.stdoutPipe = false;
  opts.stderrPipe = false;
  auto child = base::Spawn(base::Context(), opts);
  if (!child || !(*child)->Wait().Success()) throw std::runtime_error(program + " failed");
}

// UHDClip makes the benchmarks' clip: 10 s of 3840×2160 H.264 in dir; in a
// quick run 2 s just above 1920 wide, still large enough for a play proxy.
inline std::filesystem::path UHDClip(const std::filesystem::path& dir, std::string rate = {}) {
  testing_support::ClipSpec spec{.width = benchsupport::sized(3840, 2048),
                                 .height = benchsupport::sized(2160, 1152),
                                 .duration = benchsupport::sized(10.0, 2.0),
                                 .extraArgs = {"-preset", "ultrafast"}};
  if (!rate.empty()) spec.rate = std::move(rate);
  return testing_support::MakeClip(dir / "uhd.mp4", spec);
}

}  // namespace bench
