// Helpers the benchmarks share: the process's CPU time and a home of its own.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <string>

namespace benchsupport {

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

}  // namespace benchsupport
