// The Drafts page with 10,000 drafts in the headless toolkit: CPU time to
// build one frame with one draft selected (drafts_page_frame_ms), and the
// same with a filter text set (drafts_page_filtered_frame_ms) and with every
// draft ticked (drafts_batch_frame_ms, goal at most 2). The table builds only
// the rows in view, and nothing is done per draft while neither the filter,
// the ticks nor the drafts change.
#include <fmt/format.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "bench_library.hpp"
#include "bench_support.hpp"

namespace {

using benchsupport::cpuSeconds;
using benchsupport::tempHome;

double frameMs(const std::string& filter, bool tickAll = false) {
  ui::Application application({.headless = true});
  fernquill::app a;
  a.library = benchsupport::manyDrafts(benchsupport::sized(10000, 500));
  a.selected = 0;
  a.newShell();
  a.window = a.shell->window();
  a.signIn.session = std::make_shared<portal::Session>();
  a.signIn.authed = true;
  a.syncShell();
  a.search = filter;
  if (tickAll) {
    for (const auto& d : a.library.Clips) a.batch.checked[d.ID] = true;
  }
  auto w = a.shell->window();
  for (int i = 0; i < 20; ++i) w->Frame();  // settle layouts, the atlas and the caches
  // The figure means something only when the page is really there.
  const auto& shown = a.shownDrafts();
  if (shown.empty() || !ui::Find(*w, a.library.Clips[size_t(shown.front())].Title) ||
      !ui::Find(*w, "Remove " + a.library.Clips[size_t(a.selected)].Keywords.back())) {
    fmt::print(stderr, "bench_drafts_page: the page did not show the drafts\n");
    std::exit(1);
  }
  if (tickAll && (!ui::Find(*w, "Clear") || a.tickedFigures().checked != a.library.Clips.size())) {
    fmt::print(stderr, "bench_drafts_page: the selection toolbar did not show the ticked drafts\n");
    std::exit(1);
  }
  const int frames = benchsupport::sized(300, 10);
  double start = cpuSeconds();
  for (int i = 0; i < frames; ++i) w->Frame();
  return (cpuSeconds() - start) * 1000 / frames;
}

}  // namespace

int main() {
  std::string home = tempHome();
  fmt::print("drafts_page_frame_ms: {:.3f}\n", frameMs(""));
  fmt::print("drafts_page_filtered_frame_ms: {:.3f}\n", frameMs("harbour sea"));
  fmt::print("drafts_batch_frame_ms: {:.3f}\n", frameMs("", true));
  std::error_code ec;
  if (!home.empty()) std::filesystem::remove_all(home, ec);
  return 0;
}
