// The Drafts page with 10,000 drafts in the headless toolkit: CPU time to
// build one frame with one draft selected (drafts_page_frame_ms), and the
// same with a filter text set (drafts_page_filtered_frame_ms). The table
// builds only the rows in view, and nothing is done per draft while neither
// the filter nor the drafts change.
#include <fmt/format.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "bench_support.hpp"

namespace {

using benchsupport::cpuSeconds;
using benchsupport::tempHome;

const std::vector<std::string> words = {"harbour", "boats",  "sunset", "sea",    "evening", "water",  "reflection",
                                        "sky",     "clouds", "forest", "snow",   "winter",  "city",   "street",
                                        "people",  "beach",  "waves",  "sand",   "mountain", "lake",  "aerial",
                                        "drone",   "night",  "lights", "traffic", "river",  "bridge", "autumn"};

// library makes n managed drafts with metadata of a realistic size.
library::Library drafts(int n) {
  library::Library lib;
  lib.Clips.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    media::Details m;
    m.Width = i % 3 == 0 ? 3840 : 1920;
    m.Height = i % 3 == 0 ? 2160 : 1080;
    m.FPS = 25;
    m.FrameRate = "25/1";
    m.Duration = 8 + i % 30;
    m.Codec = "h264";
    std::string id = fmt::format("{:024x}", i + 1);
    auto c = library::NewClip(id, fmt::format("/footage/clip-{:05}.mp4", i),
                              fmt::format("/data/clips/{}/master.mp4", id), "fp" + id, false, m, base::Time::Now());
    c.Title = fmt::format("{} {} at {} number {}", words[size_t(i) % words.size()], words[size_t(i * 7) % words.size()],
                          words[size_t(i * 3) % words.size()], i);
    c.Description = "A calm " + c.Title + " filmed on a quiet day, seen from the shore with the light changing slowly.";
    for (int k = 0; k < 25; ++k) c.Keywords.push_back(words[size_t(i + k * 5) % words.size()] + std::to_string(k));
    c.UploadName = fmt::format("clip-{:05}", i);
    c.Details.CategoryID = 1 + i % 20;
    c.Details.BatchName = fmt::format("Batch {}", i / 100);
    lib.Clips.push_back(std::move(c));
  }
  return lib;
}

double frameMs(const std::string& filter) {
  ui::Application application({.headless = true});
  fernquill::app a;
  a.library = drafts(10000);
  a.selected = 0;
  a.newShell();
  a.window = a.shell->window();
  a.signIn.session = std::make_shared<portal::Session>();
  a.signIn.authed = true;
  a.syncShell();
  a.search = filter;
  auto w = a.shell->window();
  for (int i = 0; i < 20; ++i) w->Frame();  // settle layouts, the atlas and the caches
  // The figure means something only when the page is really there.
  const auto& shown = a.shownDrafts();
  if (shown.empty() || !ui::Find(*w, a.library.Clips[size_t(shown.front())].Title) ||
      !ui::Find(*w, "Remove " + a.library.Clips[size_t(a.selected)].Keywords.back())) {
    fmt::print(stderr, "bench_drafts_page: the page did not show the drafts\n");
    std::exit(1);
  }
  const int frames = 300;
  double start = cpuSeconds();
  for (int i = 0; i < frames; ++i) w->Frame();
  return (cpuSeconds() - start) * 1000 / frames;
}

}  // namespace

int main() {
  std::string home = tempHome();
  fmt::print("drafts_page_frame_ms: {:.3f}\n", frameMs(""));
  fmt::print("drafts_page_filtered_frame_ms: {:.3f}\n", frameMs("harbour sea"));
  std::error_code ec;
  if (!home.empty()) std::filesystem::remove_all(home, ec);
  return 0;
}
