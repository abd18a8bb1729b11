// The portal reads against the stand-in running as its own program.
//
//   status_counts_vs_single: StatusCounts (eight listings at once) against
//     one listing request, every reply delayed 200 ms; goal at most 1.5
//   preview_peak_mib: growth of the peak resident memory while
//     DownloadPreview takes a 400 MiB preview; goal at most 32
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "portal/session.hpp"
#include "portal/settings.hpp"
#include "standin_session.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

namespace fs = std::filesystem;
using clock_ = std::chrono::steady_clock;

// peakKiB is the process's peak resident memory so far (VmHWM).
long peakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// resetPeak starts the peak over from the current resident memory.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double seconds(clock_::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  std::string home = benchsupport::tempHome();
  if (home.empty()) return 1;
  standin::Process::Options opts;
  opts.executable = FQ_STANDIN_EXE;
  opts.stateDir = home + "/standin";
  auto started = standin::Process::Start(opts);
  if (!started) {
    std::fprintf(stderr, "portal_reads: %s\n", started.error().Text().c_str());
    return 1;
  }
  auto& p = **started;
  portal::UseSettings({p.Origin(), p.Passphrase(), p.CAFile()});
  auto login = p.SignIn("demo");
  if (!login) return 1;
  auto sessionPtr = benchsupport::sessionFor(*login);
  if (!sessionPtr) return 1;
  portal::Session& session = *sessionPtr;
  base::Context ctx;

  // The preview first, while little else has been allocated.
  auto ws = session.Workspace(ctx, 0, 1);
  if (!ws || ws->Items.empty()) return 1;
  (void)p.SetFault("preview", standin::Fault::Oversized(benchsupport::sized<size_t>(400u << 20, 1u << 20)));
  std::string dest = home + "/previews/clip.mp4";
  resetPeak();
  long before = peakKiB();
  auto got = session.DownloadPreview(ctx, dest, ws->Items[0]);
  long after = peakKiB();
  if (!got) {
    std::fprintf(stderr, "portal_reads: %s\n", got.error().Text().c_str());
    return 1;
  }
  fs::remove(dest);
  std::printf("preview_peak_mib: %.1f\n", double(after - before) / 1024.0);
  (void)p.ClearFaults();

  // Every listing answered 200 ms late.
  (void)p.SetFault("content", standin::Fault::Slow(std::chrono::milliseconds(benchsupport::sized(200, 10))));
  std::vector<double> single, counts;
  for (int i = 0; i < benchsupport::sized(5, 1); ++i) {
    auto t0 = clock_::now();
    auto one = session.Footage(ctx, 0, 1, "online", "", "");
    auto t1 = clock_::now();
    auto all = session.StatusCounts(ctx);
    auto t2 = clock_::now();
    if (!one || all.err) return 1;
    single.push_back(seconds(t1 - t0));
    counts.push_back(seconds(t2 - t1));
  }
  std::printf("status_counts_vs_single: %.2f\n", median(counts) / median(single));
  std::fflush(stdout);
  fs::remove_all(home);
  return 0;
}
