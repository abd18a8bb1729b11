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
#include "bench_library.hpp"
#include "bench_support.hpp"
#include "page_frames.hpp"

namespace {

using benchsupport::tempHome;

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
    const int clips = benchsupport::sized(2000, 200);
    for (int i = 0; i < clips; ++i) a.ws.items.push_back(benchsupport::workspaceClip(i, now));
    a.ws.total = clips;
    a.ws.loaded = true;
    a.ws.gen = 1;
    // A few clips carry unsaved edits.
    for (int i = 0; i < clips; i += 40) a.editFor(a.ws.items[size_t(i)])->title += " in spring";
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
