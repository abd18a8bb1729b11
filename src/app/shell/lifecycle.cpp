// The program's life cycle on the UI thread: the ready step, close requests,
// the closed window, what quitting would lose, and the steps after the main
// loop.
#include <fmt/format.h>

#include "app/app.hpp"

namespace fernquill {

namespace {

// counted writes "1 upload" or "3 uploads".
std::string counted(int n, std::string_view noun) {
  if (n == 1) return fmt::format("1 {}", noun);
  return fmt::format("{} {}s", n, noun);
}

}  // namespace

void app::ready(std::shared_ptr<base::uiWindow> mainWindow) {
  window = std::move(mainWindow);
  std::vector<std::string> paths;
  paths.reserve(library.Clips.size());
  for (const auto& c : library.Clips) paths.push_back(c.Path);
  ensureLocalThumbs(paths);
  migrateDrafts();
  resumeChecks();
  retryRemovals();
}

void app::dropFiles(const std::vector<std::string>& paths) {
  if (signedIn()) importFiles(paths);
}

bool app::closeRequest() {
  if (quitConfirmed || quitLosses().empty()) return true;
  confirmQuit = true;
  if (window) window->Invalidate();
  return false;
}

void app::windowClosed(const std::function<void()>& quit) {
  // An open editor is saved as "Done" saves it: editing marks no draft
  // changed, so the flush below would skip it.
  if (editor) closeEditor();
  flushDrafts();
  closePreview();
  if (viewer) viewer->pv.close();
  for (const auto& job : imports) {
    if (job->running && job->cancel) job->cancel();
  }
  for (auto& [id, proxy] : playProxies) {
    if (proxy.cancel) proxy.cancel();
  }
  for (auto& [id, job] : renders) {
    if (job->cancel) job->cancel();
  }
  // Uploads are not cancelled: quitting while they run was confirmed, and
  // they end with the process.
  if (quit) quit();
}

std::vector<std::string> app::quitLosses() const {
  std::vector<std::string> out = signOutLosses();
  int renderCount = 0;
  for (const auto& [id, job] : renders) {
    if (job->state == 0 || job->state == 1) ++renderCount;
  }
  if (renderCount > 0) out.push_back(counted(renderCount, "render") + " will be cancelled.");
  int importCount = 0;
  for (const auto& job : imports) {
    if (!job->migrate && !job->copied && job->err.empty()) ++importCount;
  }
  if (importCount > 0) out.push_back(counted(importCount, "import") + " will be cancelled.");
  return out;
}

std::vector<std::string> app::signOutLosses() const {
  std::vector<std::string> out;
  int uploadCount = static_cast<int>(uploads.size() + batch.uploadNext.size());
  if (uploadCount > 0) out.push_back(counted(uploadCount, "upload") + " in progress will be cancelled.");
  if (int edits = unsavedEdits(); edits > 0) {
    out.push_back("Unsaved metadata on " + counted(edits, "clip") + " will be lost: save it to RuvirIve first.");
  }
  return out;
}

int app::unsavedEdits() const {
  int n = 0;
  for (const auto* edits : {&wsEdits, &curEdits}) {
    for (const auto& [id, edit] : *edits) {
      if (edit && edit->touched()) ++n;
    }
  }
  return n;
}

void app::shutdown() {
  flushDrafts();
  if (captioner) captioner->Close();
  if (signIn.session) signIn.session->Close();
}

}  // namespace fernquill
