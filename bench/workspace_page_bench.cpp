// The Workspace page in the headless toolkit: CPU time to build one frame
// with 2,000 listed clips, each drawn row taking its pending edit and its
// problems, one clip in the inspector (workspace_page_frame_ms); then the
// same with a two-word filter typed (workspace_page_filtered_frame_ms).
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "bench_support.hpp"
#include "page_frames.hpp"

namespace {

using benchsupport::tempHome;

const std::vector<std::string> subjects = {"fjord",  "ferry",   "gulls",     "pier",   "lighthouse", "fog",
                                           "rowing", "trawler", "coastline", "island", "rocks",      "tide",
                                           "dusk",   "harbour", "nets",      "mist",   "cliffs"};

// uploaded is one Workspace clip with metadata of a realistic size.
portal::Footage uploaded(int i, base::Time now) {
  portal::Footage f;
  f.ID = std::to_string(7400000 + i);
  f.FileName = fmt::format("C{:04}.MP4", i);
  auto word = [](int n) { return subjects[size_t(n) % subjects.size()]; };
  f.Title = fmt::format("{} over the {} at {}", word(i), word(i * 7), word(i * 3));
  f.Description = "A calm " + f.Title + " filmed on a quiet day, seen from the shore with the light changing slowly.";
  for (int k = 0; k < 30; ++k) f.Keywords.push_back(fmt::format("{} {}", word(i + k * 3), k));
  f.BatchName = fmt::format("Batch {}", i / 100);
  f.CategoryID = i % 5 == 0 ? 0 : 1 + i % 20;  // every fifth clip lacks its category
  f.Location = "NO";
  f.ShotAt = base::Time::Date(2026, 3, 1 + i % 28);
  f.UploadedAt = now.Add(-std::chrono::hours(24 * (i % 32)));
  f.Status = i % 2 ? "pending" : "ready";
  return f;
}

}  // namespace

int main() {
  std::string home = tempHome();
  {
    ui::Application application({.headless = true});
    fernquill::app a;
    a.newShell();
    a.window = a.shell->window();
    a.signIn.session = std::make_shared<portal::Session>();
    a.signIn.authed = true;
    a.syncShell();
    base::Time now = base::Time::Now();
    for (int i = 0; i < 2000; ++i) a.ws.items.push_back(uploaded(i, now));
    a.ws.total = 2000;
    a.ws.loaded = true;
    a.ws.gen = 1;
    // A few clips carry unsaved edits.
    for (int i = 0; i < 2000; i += 40) a.editFor(a.ws.items[size_t(i)])->title += " in spring";
    a.ws.selected = a.ws.items[3].ID;
    a.page = "Workspace";
    auto w = a.shell->window();
    w->Resize(1240, 820);
    fmt::print("workspace_page_frame_ms: {:.3f}\n",
               benchsupport::pageFrameMs(*w, "bench_workspace_page", {"Save to RuvirIve", "Submit for review\u2026"}));
    a.wsSearch = "harbour fjord";
    fmt::print("workspace_page_filtered_frame_ms: {:.3f}\n",
               benchsupport::pageFrameMs(*w, "bench_workspace_page", {"Save to RuvirIve", "Submit for review\u2026"}));
  }
  std::error_code ec;
  if (!home.empty()) std::filesystem::remove_all(home, ec);
  return 0;
}
