// The working copy of a 10 s 4K clip, against the very same ffmpeg and
// ffprobe command lines run bare (planning, progress and checks must cost
// nothing next to the tools) and against a plain "ffmpeg -c copy" (for
// information).
//
// Prints:
//   ingest_overhead: <Ingest wall time / bare tool runs wall time>
//   ingest_vs_copy: <Ingest wall time / plain stream copy wall time>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "media/ingest.hpp"
#include "media/probe.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"
#include "timing.hpp"

namespace fs = std::filesystem;

int main() {
  testing_support::TempDir dir;
  auto clip = bench::UHDClip(dir.Path());
  auto details = media::ProbeDetails(base::Context(), clip.string());
  if (!details) {
    fmt::print(stderr, "bench_ingest: {}\n", details.error().Text());
    return 1;
  }
  auto dst = (dir / ("master" + media::IngestExt(clip.string(), *details))).string();
  auto part = dst + ".part" + fs::path(dst).extension().string();

  // The tool runs Ingest makes for a clip at a standard rate: the stream
  // copy (with runFFmpeg's progress options) and the probe of the copy.
  std::vector<std::string> copyArgs = {"-v", "error", "-nostdin", "-y", "-progress", "pipe:1", "-nostats"};
  auto ingest = media::ingestArgs(clip.string(), part, {"-c:v", "copy"});
  copyArgs.insert(copyArgs.end(), ingest.begin(), ingest.end());
  std::vector<std::string> probeArgs = {"-v", "error", "-show_streams", "-show_format", "-of", "json", "--", part};

  double best = 1e9, bestBare = 1e9, bestCopy = 1e9;
  for (int round = 0; round < benchsupport::sized(15, 1); ++round) {
    fs::remove(dst);
    bestBare = std::min(bestBare, bench::Seconds([&] {
                          bench::RunBare(media::ToolPath("ffmpeg"), copyArgs);
                          bench::RunBare(media::ToolPath("ffprobe"), probeArgs);
                        }));
    fs::remove(part);
    best = std::min(best, bench::Seconds([&] {
                      auto r = media::Ingest(
                          base::Context(), clip.string(), dst, [](double) {}, *details);
                      if (!r) throw std::runtime_error(r.error().Text());
                    }));
    fs::remove(dst);
    bestCopy = std::min(bestCopy, bench::Seconds([&] {
                          bench::RunBare(media::ToolPath("ffmpeg"),
                                         {"-v", "error", "-nostdin", "-y", "-i", clip.string(), "-c", "copy", dst});
                        }));
  }
  fmt::print("ingest_overhead: {:.3f}\n", best / bestBare);
  fmt::print("ingest_vs_copy: {:.3f}\n", best / bestCopy);
  return 0;
}
