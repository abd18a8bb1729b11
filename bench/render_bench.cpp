// A graded render of a 10 s 4K clip against a plain encode of the same clip
// with the same encoder arguments and no filters: what the grade chain (the
// conversion to 16-bit RGB, the 3D LUT and the conversion back) costs on top
// of the encode itself.
//
// Prints:
//   render_vs_encode: <Render wall time / plain encode wall time>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "media/grade.hpp"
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

}  // namespace

int main() try {
  testing_support::TempDir dir;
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
  for (int round = 0; round < 2; ++round) {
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
