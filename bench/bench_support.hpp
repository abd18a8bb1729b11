// Helpers the benchmarks share: the process's CPU time, a home of its own
// and files of noise.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace benchsupport {

// quick is true for a short run (FQ_BENCH_QUICK set and not "0"), as the
// test suite makes of every benchmark: one short round on small inputs,
// only to show that the benchmark still works. Its figures mean nothing.
inline bool quick() {
  const char* q = std::getenv("FQ_BENCH_QUICK");
  return q && *q && std::string(q) != "0";
}

// sized is n in a full run and small in a quick one.
template <class T>
inline T sized(T n, T small) {
  return quick() ? small : n;
}

// cpuSeconds is the CPU time the process has used.
inline double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// tempHome points HOME and the XDG folders into a fresh temporary folder,
// so no real settings or window state are touched; it returns the folder
// (empty when none could be made).
inline std::string tempHome() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "fq-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return {};
  setenv("HOME", tmpl.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (tmpl + "/.config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (tmpl + "/.cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (tmpl + "/.local/share").c_str(), 1);
  return tmpl;
}

// writeNoise writes n bytes of a pattern that does not compress to nothing
// to out; seed picks the pattern.
inline bool writeNoise(std::ostream& out, int64_t n, uint32_t seed = 2463534242u) {
  std::vector<char> buf(1 << 20);
  uint32_t x = seed;
  for (auto& c : buf) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  while (n > 0) {
    auto chunk = std::min<int64_t>(n, static_cast<int64_t>(buf.size()));
    out.write(buf.data(), chunk);
    n -= chunk;
  }
  return static_cast<bool>(out.flush());
}

}  // namespace benchsupport
