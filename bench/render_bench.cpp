// Two renders against the encode they run:
//
//   render_short_vs_encode: a 5 s trim of a 1080p clip through Render
//   against the same encode command run bare in a fresh process (no
//   progress reading, no checks): what a short render costs on top of its
//   encode, as the median of five. The first render of this fresh process
//   is printed as well: it waits for the capability probe, which runs once
//   a process. The steps of the overhead are printed on standard error.
//
//   render_vs_encode: a graded render of a 10 s 4K clip against a plain
//   encode of the same clip with the same encoder arguments and no filters:
//   what the grade chain (the conversion to 16-bit RGB, the 3D LUT and the
//   conversion back) costs on top of the encode itself.
//
// Prints:
//   render_short_vs_encode: <Render wall time / bare encode wall time>
//   render_short_first_vs_encode: <the process's first Render / bare encode>
//   render_vs_encode: <Render wall time / plain encode wall time>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "media/grade.hpp"
#include "media/lut.hpp"
#include "media/plan.hpp"
#include "media/probe.hpp"
#include "media/render.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"
#include "timing.hpp"

namespace {

namespace fs = std::filesystem;

void check(const base::Status& st, const char* what) {
  if (!st) throw std::runtime_error(fmt::format("{}: {}", what, st.error().Text()));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// encodeArgs are the arguments of Render's encode of an unfiltered plan.
std::vector<std::string> encodeArgs(const media::encoder& enc, const media::Output& plan, const std::string& clip,
                                    const std::string& out) {
  std::vector<std::string> args{"-ss", media::ftoa(plan.In), "-i", clip, "-t", media::ftoa(plan.Duration()),
                                "-map", "0:v:0", "-an", "-sn", "-dn", "-map_metadata", "0"};
  for (auto& a : enc.args(plan)) args.push_back(a);
  args.insert(args.end(), {"-movflags", "+faststart+use_metadata_tags+write_colr", out});
  return args;
}

// shortRender times a 5 s trim of a 1080p clip: Render against its encode
// run bare, in alternating rounds; the median of each counts. The first
// render is this process's first media work, as a render started soon
// after the program opens.
void shortRender(const fs::path& dir) {
  auto clip = testing_support::MakeClip(
      dir / "hd.mp4", {.width = 1920, .height = 1080, .duration = 7, .extraArgs = {"-preset", "ultrafast"}});
  auto details = media::ProbeDetails(base::Context(), clip.string());
  if (!details) throw std::runtime_error(details.error().Text());
  media::Edit edit;
  edit.In = 1;
  edit.Out = 6;
  media::Output plan = media::Plan(std::nullopt, *details, edit);
  const std::string luts = (dir / "luts").string();
  const std::string dest = (dir / "render-short.mp4").string();

  std::vector<double> renders, bares;
  std::vector<std::string> bare;
  for (int round = 0; round < 5; ++round) {
    fs::remove(dest);
    renders.push_back(bench::Seconds([&] {
      check(media::Render(base::Context(), clip.string(), luts, dest, {}, *details, edit, plan), "short render");
    }));
    if (bare.empty()) {
      bare = {"-v", "error", "-nostdin", "-y"};
      for (auto& a : encodeArgs(media::encodersFor(plan, media::Caps()).front(), plan, clip.string(),
                                (dir / "bare.mp4").string())) {
        bare.push_back(a);
      }
    }
    bares.push_back(bench::Seconds([&] { bench::RunBare(media::ToolPath("ffmpeg"), bare); }));
  }

  // Where the rest goes: each step of Render on its own.
  double available = bench::Seconds([] { (void)media::Available(); });
  double luts_ = bench::Seconds([&] {
    auto color = media::ColorFilters(luts, *details, edit);
    if (color) (void)media::prepareLUTs(*color);
  });
  double probe = bench::Seconds([&] { check(media::checkRender(base::Context(), dest, plan), "probe"); });
  media::resetCapabilities();
  double caps = bench::Seconds([] { (void)media::Caps(); });
  fmt::print(stderr,
             "bench_render: short render {:.3f} s (the process's first {:.3f} s), bare encode {:.3f} s; steps: "
             "tools {:.4f} s, colour chain {:.4f} s, capability probe (once a process) {:.3f} s, probe of the "
             "result {:.3f} s\n",
             median(renders), renders.front(), median(bares), available, luts_, caps, probe);
  fmt::print("render_short_vs_encode: {:.3f}\n", median(renders) / median(bares));
  // The first render of a process also waits for the capability probe.
  fmt::print("render_short_first_vs_encode: {:.3f}\n", renders.front() / median(bares));
  std::fflush(stdout);
}

}  // namespace

int main() try {
  testing_support::TempDir dir;
  shortRender(dir.Path());

  auto clip = bench::UHDClip(dir.Path(), "30000/1001");
  auto details = media::ProbeDetails(base::Context(), clip.string());
  if (!details) throw std::runtime_error(details.error().Text());

  media::Edit edit;
  edit.Look = std::string(media::Looks[1].ID);
  edit.Strength = 0.7;
  edit.Exposure = 0.2;
  edit.Warmth = 0.2;
  edit.Curves[0] = "0/0.05 0.5/0.55 1/0.95";
  media::Output plan = media::Plan(std::nullopt, *details, edit);
  const media::encoder enc = media::encodersFor(plan, media::Caps()).front();
  fmt::print(stderr, "bench_render: {} at {} b/s, reasons: {}\n", enc.name, plan.BitRate, fmt::join(plan.Reasons, ", "));

  std::vector<std::string> plain{"-ss", media::ftoa(plan.In), "-i", clip.string(), "-t", media::ftoa(plan.Duration()),
                                 "-map", "0:v:0", "-an", "-sn", "-dn", "-map_metadata", "0"};
  for (auto& a : enc.args(plan)) plain.push_back(a);
  plain.insert(plain.end(), {"-movflags", "+faststart+use_metadata_tags+write_colr", (dir / "plain.mp4").string()});

  const std::string luts = (dir / "luts").string();
  const std::string dest = (dir / "render.mp4").string();
  // Interleaved runs; the best of each counts, so that other work on the
  // machine disturbs the figure as little as possible.
  double bestRender = 1e9, bestPlain = 1e9;
  for (int round = 0; round < benchsupport::sized(2, 1); ++round) {
    bestPlain = std::min(bestPlain, bench::Seconds([&] {
                           check(media::runFFmpeg(base::Context(), plain, {}, plan.Duration()), "plain encode");
                         }));
    fs::remove(dest);
    bestRender = std::min(bestRender, bench::Seconds([&] {
                            check(media::Render(base::Context(), clip.string(), luts, dest, {}, *details, edit, plan),
                                  "render");
                          }));
  }
  fmt::print(stderr, "bench_render: render {:.2f} s, plain encode {:.2f} s\n", bestRender, bestPlain);
  fmt::print("render_vs_encode: {:.3f}\n", bestRender / bestPlain);
  return 0;
} catch (const std::exception& e) {
  fmt::print(stderr, "bench_render: {}\n", e.what());
  return 1;
}
