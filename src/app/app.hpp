// app: the one application state of the process.
//
// app is created by start-up, lives until the process ends and is read and
// changed only on the UI thread. Background tasks copy what they need and
// hand their results back through window->Update. Each feature folder
// declares its part of the state (the struct in its state.hpp, a base of
// app) and its operations (its operations.inc, read into app's body below);
// the bodies live in the feature's own files.
#pragma once

#include <any>
#include <cstdio>
#include <chrono>
#include <functional>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/account/account.hpp"
#include "app/account/state.hpp"
#include "app/account/stats.hpp"
#include "app/account/support.hpp"
#include "app/caption/autocaption.hpp"
#include "app/caption/state.hpp"
#include "app/collab/releases.hpp"
#include "app/collab/sharing.hpp"
#include "app/collab/state.hpp"
#include "app/drafts/batch.hpp"
#include "app/drafts/drafts.hpp"
#include "app/drafts/forms.hpp"
#include "app/drafts/import.hpp"
#include "app/drafts/keywords.hpp"
#include "app/drafts/state.hpp"
#include "app/drafts/store.hpp"
#include "app/editor/editor.hpp"
#include "app/editor/state.hpp"
#include "app/player/player.hpp"
#include "app/player/playproxy.hpp"
#include "app/player/state.hpp"
#include "app/player/viewer.hpp"
#include "app/renders/renders.hpp"
#include "app/renders/state.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/shell.hpp"
#include "app/shell/signin.hpp"
#include "app/shell/state.hpp"
#include "app/upload/state.hpp"
#include "app/upload/uploadcheck.hpp"
#include "app/upload/uploading.hpp"
#include "app/viewkit.hpp"
#include "app/workspace/curation.hpp"
#include "app/workspace/editing.hpp"
#include "app/workspace/keywordfetch.hpp"
#include "app/workspace/remotemedia.hpp"
#include "app/workspace/state.hpp"
#include "base/error.hpp"
#include "base/task.hpp"
#include "base/window.hpp"
#include "caption/service.hpp"
#include "library/library.hpp"
#include "platform/dialogs.hpp"
#include "portal/details.hpp"
#include "portal/template.hpp"
#include "ui/app.hpp"
#include "ui/shell.hpp"
#include "ui/inputs.hpp"
#include "ui/table.hpp"
#include "ui/widgets.hpp"
#include "ui/sliders.hpp"

namespace fernquill {

// app is composed of each feature's part, in this order: a part is built
// before and destroyed after the parts that follow it, so the drafts store
// and its write queue outlive the window, and the window outlives the job
// lists, players and windows of the parts after it.
struct app : draftSave,
             thumbCache,
             editorPrefs,
             shellState,
             draftsState,
             editorSession,
             rendersState,
             playerState,
             accountState,
             uploadState,
             workspaceState,
             collabState,
             captionState {
  // The shell: life cycle, window, routing, settings, sign-in.
#include "app/shell/operations.inc"

  // The drafts: store, page, inspector, forms, import, export, batch tools.
#include "app/drafts/operations.inc"

  // The player: clip preview, play proxies, viewer.
#include "app/player/operations.inc"

  // The clip editor: page, tools, trim, preview, tabs, scopes.
#include "app/editor/operations.inc"

  // The render queue and the Renders page.
#include "app/renders/operations.inc"

  // The upload road: readiness, queue, linking, link check, views.
#include "app/upload/operations.inc"

  // The portal pages: lists, Workspace, Submitted, Curation, keywords.
#include "app/workspace/operations.inc"

  // The Account page: account, statistics, avatars, support, updates.
#include "app/account/operations.inc"

  // Collaboration: revenue sharing, member picker, releases.
#include "app/collab/operations.inc"

  // Auto-captioning: caption card, hints, review.
#include "app/caption/operations.inc"
};

// ---- Replaceable operations: tests swap them ----

// openURL hands an http, https or file URL to the system's URL handler.
extern std::function<void(const std::string& url)> openURL;
// stabilizeVideo makes a stabilised preview proxy (media::StabilizeProxy).
extern std::function<base::Result<std::string>(const base::Context&, const std::string&, const std::string&,
                                               const media::Progress&, const media::Details&, const media::Output&)>
    stabilizeVideo;
// removeWorkFolder deletes a draft's work folder (library::RemoveWorkDir).
extern std::function<base::Status(std::string_view id)> removeWorkFolder;

// fileDialog describes a native open or save dialog: title, filters, the
// folder it opens in and, for saving, the proposed name.
using fileDialog = platform::DialogOptions;
using fileFilter = platform::FileFilter;
// openFilesDialog gives the chosen files (none when cancelled).
extern std::function<base::Result<std::vector<std::string>>(const fileDialog&)> openFilesDialog;
// saveFileDialog gives the chosen path (empty when cancelled).
extern std::function<base::Result<std::string>(const fileDialog&)> saveFileDialog;

}  // namespace fernquill
