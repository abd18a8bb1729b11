// The scopes window's four views on fresh 1920×1080 frames decoded from the
// benchmarks' 4K clip, headless:
//   scopes_frame_budget: the CPU time to update the four views for one new
//     frame, as a share of one frame at 29.97 fps (33.37 ms).
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/editor/scopes.hpp"
#include "bench_support.hpp"
#include "media/decoder.hpp"
#include "media/probe.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"
#include "timing.hpp"
#include "ui/app.hpp"

int main() try {
  testing_support::TempDir dir;
  auto clip = bench::UHDClip(dir.Path());
  auto info = media::Probe(base::Context(), clip.string());
  if (!info) throw std::runtime_error(info.error().Text());
  auto decoder = media::NewFilteredDecoder(clip.string(), *info, 1920, 0, {}, {});
  if (!decoder) throw std::runtime_error(decoder.error().Text());
  std::vector<fernquill::frameImage> frames;
  for (int i = 0; i < benchsupport::sized(40, 12); ++i) {
    auto f = (*decoder)->Next();
    if (!f) break;
    frames.push_back(std::make_shared<const media::Image>(std::move(f->Image)));
  }
  (*decoder)->Close();
  if (frames.size() < 10) throw std::runtime_error("too few frames decoded");
  if (frames[0]->Width != 1920) throw std::runtime_error(fmt::format("frames {} wide", frames[0]->Width));

  ui::Application application({.headless = true});
  fernquill::scopesWindow sw;
  ui::Ctx c;
  // Each round a fresh frame a second later: every view redraws.
  auto round = [&](const fernquill::frameImage& f) {
    c.now += 1;
    for (auto& v : sw.views) v.update(c, f, v.kind);
  };
  for (int i = 0; i < 3; ++i) round(frames[size_t(i)]);
  std::vector<double> times;
  for (size_t i = 3; i < frames.size(); ++i) {
    // A copy, so that no frame repeats by identity.
    auto fresh = std::make_shared<const media::Image>(*frames[i]);
    double start = benchsupport::cpuSeconds();
    round(fresh);
    times.push_back(benchsupport::cpuSeconds() - start);
  }
  std::sort(times.begin(), times.end());
  double median = times[times.size() / 2];
  fmt::print("scopes_frame_budget: {:.3f}\n", median / (1001.0 / 30000.0));
  return 0;
} catch (const std::exception& e) {
  fmt::print(stderr, "bench_scopes: {}\n", e.what());
  return 1;
}
