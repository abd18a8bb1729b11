/*
 * Cancels and forgets one draft's renders and lists the render files in its work folder. The job
 * found in the map is cancelled first, and the list is then filtered by draft id.
 */
#include <algorithm>
#include <filesystem>

#include "app/app.hpp"
#include "library/folders.hpp"

namespace fernquill {

void app::dropRenders(const std::string& id) {
  std::shared_ptr<renderJob> rendering;
  if (auto it = renders.find(id); it != renders.end()) {
    // Kept before the map entry goes, because the list filter below spares this job by pointer.
    if (it->second->state == 1) rendering = it->second;
    if (it->second->cancel) it->second->cancel();
    renders.erase(it);
  }
  // A job being rendered leaves the list through its own cancelled completion.
  std::erase_if(renderList, [&](const std::shared_ptr<renderJob>& job) { return job->clipID == id && job != rendering; });
}

std::vector<std::string> renderFiles(const std::string& id) {
  std::vector<std::string> out;
  auto dir = library::WorkDir(id);
  if (!dir) return out;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(*dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    if (it->path().filename().string().starts_with("render-")) out.push_back(it->path().string());
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace fernquill
