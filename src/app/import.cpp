// The import queue. Until the copy and check pipeline is built, files are
// only sorted: nothing is queued.
#include "app/app.hpp"

namespace fernquill {

void app::importFiles(const std::vector<std::string>& paths) {
  if (library.Candidates(paths).empty()) {
    notify("warning", "No new clips imported. Supported: MP4, MOV, MXF, AVI, M4V.");
  }
}

void app::migrateDrafts() { (void)library.Migrate(); }

void app::resumeChecks() {}

std::shared_ptr<importJob> app::importJobFor(const std::string& id) const {
  for (const auto& job : imports) {
    if (job->id == id) return job;
  }
  return nullptr;
}

}  // namespace fernquill
