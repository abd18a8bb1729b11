// The pages and sign-in steps of the subsystems that have not landed yet,
// in the form the window shell needs now: titles and subtitles from the
// state that exists, honest empty states for the pages themselves. Each
// function moves to its subsystem's own file when that subsystem is built.
#include <fmt/format.h>

#include "app/app.hpp"
#include "base/task.hpp"
#include "base/unicode.hpp"

namespace fernquill {

namespace {

std::string clips(int64_t n) {
  if (n == 0) return {};
  if (n == 1) return "1 clip";
  return fmt::format("{} clips", n);
}

void notYet(ui::Ctx& c, std::string_view icon, std::string_view title, std::string_view text) {
  emptyState(c, icon, title, text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Drafts page and editor

std::string app::librarySubtitle() {
  size_t n = library.Clips.size();
  if (n == 0) return {};
  return n == 1 ? "1 draft" : fmt::format("{} drafts", n);
}

void app::libraryView(ui::Ctx& c) {
  if (library.Clips.empty()) {
    notYet(c, "clapperboard", "No drafts yet", "Drop video files on this window to add them as drafts.");
  } else {
    notYet(c, "clapperboard", librarySubtitle(), "The drafts list and its inspector are not part of this version yet.");
  }
}

const library::Clip* app::editedClip() {
  if (!editor) return nullptr;
  for (const auto& clip : library.Clips) {
    if (clip.ID == editor->clipID && clip.Managed()) return &clip;
  }
  editor.reset();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Renders

std::string app::rendersSubtitle() {
  int rendering = 0, waiting = 0;
  for (const auto& job : renderList) {
    if (job->state == 1) ++rendering;
    if (job->state == 0) ++waiting;
  }
  std::string out;
  if (rendering > 0) out = fmt::format("{} rendering", rendering);
  if (waiting > 0) out += (out.empty() ? "" : " · ") + fmt::format("{} waiting", waiting);
  return out;
}

void app::rendersView(ui::Ctx& c) {
  notYet(c, "list-video", "No renders", "Upload files that need rendering are listed here while they render.");
}

// ---------------------------------------------------------------------------
// Portal lists

std::string app::workspaceSubtitle() {
  if (!ws.loaded) return {};
  if (!base::TrimSpace(ws.search).empty()) return fmt::format("{} of {}", ws.items.size(), clips(ws.total));
  return clips(ws.total);
}

std::string app::uploadsSubtitle() {
  if (!remote.loaded) return {};
  if (!remote.status.empty() || !base::TrimSpace(remote.search).empty()) return fmt::format("{} matching", remote.total);
  return clips(remote.total);
}

std::string app::curationSubtitle() { return cur.loaded ? clips(cur.total) : std::string(); }

void app::workspaceView(ui::Ctx& c) {
  notYet(c, "square-pen", "Workspace", "Your RuvirIve Workspace can't be shown in this version yet.");
}

void app::uploadsView(ui::Ctx& c) {
  notYet(c, "cloud-check", "Submitted", "Your submitted footage can't be shown in this version yet.");
}

void app::curationView(ui::Ctx& c) {
  notYet(c, "handshake", "Curation", "Curation can't be done in this version yet.");
}

void app::accountView(ui::Ctx& c) {
  notYet(c, "circle-user-round", "Account", "Your account and earnings can't be shown in this version yet.");
}

void app::openWorkspace() {
  page = "Workspace";
  if (!ws.loaded && !ws.loading) loadRemote(ws, fetchWorkspace);
}

void app::openUploads() {
  page = "Uploaded";
  if (!remote.loaded && !remote.loading) loadRemote(remote, fetchSubmitted);
}

void app::openCuration() { page = "Curation"; }

// ---------------------------------------------------------------------------
// Sign-in

void app::connect() { signIn.status = "Signing in to RuvirIve isn't available in this version yet."; }

void app::cancelSignIn() {
  auto abandoned = std::move(signIn.session);
  signIn.session.reset();
  signIn.watching = false;
  signIn.busy = false;
  signIn.status = "Sign-in cancelled.";
  if (abandoned) base::Go([abandoned] { abandoned->Close(); });
}

void app::rememberLoginSwitch(ui::Ctx& c) {
  if (ui::Switch(c, "Remember login", settings.RememberLogin)) saveSettings();
}

}  // namespace fernquill
