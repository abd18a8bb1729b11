// The render queue's overhead: three drafts of the benchmarks' 4K clip,
// each trimmed to 3 s and graded, queued at once through startRender on a
// headless application whose hand-backs run as the real window's do, from
// the first call to the end of the third render; against the same three
// renders called back to back. Best of two interleaved rounds each.
//
// Prints:
//   render_queue_overhead: <queue wall time / direct renders wall time>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/app.hpp"
#include "bench_support.hpp"
#include "library/folders.hpp"
#include "media/lut.hpp"
#include "media/probe.hpp"
#include "media/render.hpp"
#include "support/testing.hpp"
#include "timing.hpp"

namespace {

namespace fs = std::filesystem;

// Deletes what renderFiles names for these drafts. A path that doesn't exist is no error to
// fs::remove, so this also works before the first round. It runs before each timed half, so that
// neither meets the other's output.
void removeRenders(const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    for (const auto& path : fernquill::renderFiles(id)) fs::remove(path);
  }
}

}  // namespace

int main() try {
  std::string home = benchsupport::tempHome();
  if (home.empty()) throw std::runtime_error("no temporary home");
  testing_support::TempDir dir;
  auto clip = bench::UHDClip(dir.Path());
  auto details = media::ProbeDetails(base::Context(), clip.string());
  if (!details) throw std::runtime_error(details.error().Text());

  auto window = std::make_shared<base::HeadlessWindow>();
  fernquill::app a;
  a.window = window;
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    // The number is padded to 19 digits, so an id has 24 characters: i = 1 gives
    // "bench0000000000000000001".
    std::string id = fmt::format("bench{:019d}", i);
    fs::path master = *library::WorkDir(id) / "master.mp4";
    fs::create_directories(master.parent_path());
    fs::copy_file(clip, master);
    auto c = library::NewClip(id, clip.string(), master.string(), "fp" + id, false, *details, base::Time::Now());
    // A full run keeps 2.0 to 5.0 s of the 10 s clip; a quick run keeps 0.5 to 1.5 s of its 2 s
    // clip.
    c.Edit.In = benchsupport::sized(2.0, 0.5);
    c.Edit.Out = benchsupport::sized(5.0, 1.5);
    c.Edit.Exposure = 0.2;
    c.Edit.Warmth = 0.15;
    a.library.Clips.push_back(c);
    ids.push_back(id);
  }
  const std::string luts = media::LUTDir(library::DataDir()->string());

  double bestQueue = 1e9, bestDirect = 1e9;
  for (int round = 0; round < benchsupport::sized(2, 1); ++round) {
    removeRenders(ids);
    // Planning is inside the timed part, so the direct figure covers it as well as the render.
    bestDirect = std::min(bestDirect, bench::Seconds([&] {
                            for (const auto& d : a.library.Clips) {
                              auto plan = media::Plan(d.Analysis, *d.Media, d.Edit);
                              auto st = media::Render(base::Context(), d.Path, luts, fernquill::renderFile(d, plan),
                                                      {}, *d.Media, d.Edit, plan);
                              if (!st) throw std::runtime_error("render: " + st.error().Text());
                            }
                          }));
    removeRenders(ids);
    // The wait below needs exactly three jobs; with the last round's still listed there would be
    // six, and it would run into its time limit.
    a.renderList.clear();
    bestQueue = std::min(bestQueue, bench::Seconds([&] {
                           for (const auto& d : a.library.Clips) a.startRender(d);
                           bool ended = window->PumpUntil(
                               [&] {
                                 // The size is tested too because all_of is true for an empty
                                 // list. A state above 2 also counts as ended, so a failed job
                                 // stops the wait at once and is reported after the timing.
                                 return a.renderList.size() == 3 &&
                                        std::all_of(a.renderList.begin(), a.renderList.end(),
                                                    [](const auto& job) { return job->state >= 2; });
                               },
                               std::chrono::minutes(10));
                           if (!ended) throw std::runtime_error("the queue did not finish");
                         }));
    fmt::print(stderr, "bench_render_queue: round {}: best queue {:.2f} s, best direct {:.2f} s\n", round + 1, bestQueue,
               bestDirect);
    for (const auto& job : a.renderList) {
      if (job->state != 2) throw std::runtime_error("queued render: " + job->err);
    }
  }
  // Draft writes end before the temporary home is removed below.
  a.draftWrites.Wait();
  window->Stop();
  fmt::print(stderr, "bench_render_queue: queue {:.2f} s, direct {:.2f} s\n", bestQueue, bestDirect);
  // 1.000 means that the queue costs nothing: 12.6 s queued against 12.0 s direct prints 1.050.
  fmt::print("render_queue_overhead: {:.3f}\n", bestQueue / bestDirect);
  // With an error code, a failed removal doesn't throw and turn a finished measurement into exit
  // code 1.
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
} catch (const std::exception& e) {
  fmt::print(stderr, "bench_render_queue: {}\n", e.what());
  return 1;
}
