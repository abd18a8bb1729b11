// The analysis pass on a 10 s 4K clip, against the very same ffmpeg command
// line run bare (our reading and bookkeeping must cost nothing next to
// ffmpeg) and against a plain decode of the clip (for information: the pass
// decodes once but also measures, writes stills and encodes a proxy).
//
// Prints:
//   analyze_overhead: <Analyze wall time / bare ffmpeg wall time>
//   analyze_vs_decode: <Analyze wall time / plain decode wall time>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "media/analyze.hpp"
#include "media/probe.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"
#include "timing.hpp"

namespace {

namespace fs = std::filesystem;

// freshWork makes an empty work folder with the still folders the pass writes into.
void freshWork(const fs::path& work) {
  fs::remove_all(work);
  fs::create_directories(work / "strip.part");
  fs::create_directories(work / "frames.part");
}

}  // namespace

int main() {
  testing_support::TempDir dir;
  auto clip = bench::UHDClip(dir.Path());
  auto details = media::ProbeDetails(base::Context(), clip.string());
  if (!details) {
    fmt::print(stderr, "bench_analyze: {}\n", details.error().Text());
    return 1;
  }
  // What the import's check phase asks for.
  std::vector<media::StillSet> stills = {
      {"strip.part/strip-%02d.jpg", media::SpreadTimes(12, details->Duration), 192},
      {"frames.part/frame%02d.jpg", media::SpreadTimes(10, details->Duration), 1280},
  };
  const std::string proxy = "play.part.mp4";
  auto work = dir / "work";
  auto args = media::buildAnalyzeArgs(clip.string(), *details, stills, proxy, media::hwDecode(*details));

  // Interleaved runs; the best of each counts, so that other work on the
  // machine disturbs the figures as little as possible.
  double best = 1e9, bestBare = 1e9, bestDecode = 1e9;
  for (int round = 0; round < benchsupport::sized(5, 1); ++round) {
    freshWork(work);
    bestBare = std::min(bestBare, bench::Seconds([&] { bench::RunBare(media::ToolPath("ffmpeg"), args, work); }));
    freshWork(work);
    best = std::min(best, bench::Seconds([&] {
                      auto a = media::Analyze(
                          base::Context(), clip.string(), [](double) {}, *details, work.string(), stills, proxy);
                      if (!a) throw std::runtime_error(a.error().Text());
                    }));
    bestDecode = std::min(bestDecode, bench::Seconds([&] {
                            bench::RunBare(media::ToolPath("ffmpeg"),
                                           {"-hide_banner", "-nostdin", "-i", clip.string(), "-f", "null", "-"}, work);
                          }));
  }
  fmt::print("analyze_overhead: {:.3f}\n", best / bestBare);
  fmt::print("analyze_vs_decode: {:.3f}\n", best / bestDecode);
  return 0;
}
