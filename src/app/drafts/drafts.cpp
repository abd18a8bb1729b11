// The drafts store: keeps drafts.json in step with the library in app. It
// saves on request and 700 ms after the last inspector edit, flushes at
// exit, holds the file back after a failed load until the user saves,
// mirrors linked drafts from the portal lists and removes drafts with
// everything attached to them.
#include <algorithm>
#include <filesystem>
#include <optional>

#include <unordered_map>

#include "app/app.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "library/folders.hpp"
#include "portal/keywords.hpp"

namespace fernquill {

namespace {

// baseName is the last element of a slash-separated path.
std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Saving

namespace {

// saveTarget is the file a save writes, or none when it must not write:
// after a failed start-up load only the user's own save may replace the
// file, and without a configuration folder there is nowhere to write.
std::optional<std::filesystem::path> saveTarget(app& a, bool announce) {
  if (a.draftsKept && !announce) {
    a.draftsDirty = true;
    return std::nullopt;
  }
  auto path = library::ConfigFile("drafts.json");
  if (!path) {
    a.notify("error", "Can't find the local configuration directory.");
    return std::nullopt;
  }
  return *path;
}

// sharedCopies copies every draft into an immutable, shareable copy.
std::shared_ptr<const std::vector<std::shared_ptr<const library::Clip>>> sharedCopies(const library::Library& lib) {
  auto out = std::make_shared<std::vector<std::shared_ptr<const library::Clip>>>();
  out->reserve(lib.Clips.size());
  for (const auto& c : lib.Clips) out->push_back(std::make_shared<const library::Clip>(c));
  return out;
}

}  // namespace

void app::saveDrafts(bool announce) {
  libraryEdited();
  // A write still queued would otherwise land after this newer one.
  draftWrites.Wait();
  auto path = saveTarget(*this, announce);
  if (!path) return;
  if (auto st = library.Save(*path); !st) {
    base::Log("could not save drafts: {}", st.error().Text());
    notify("error", "Couldn't save local drafts.");
    return;
  }
  draftsDirty = false;
  draftsKept = false;
  draftSeen = selectedSnapshot();
  if (announce) notify("success", "Draft saved locally. Source media unchanged.");
}

void app::saveDraftsInBackground(const std::vector<size_t>* changed, std::function<void()> written) {
  // Nothing changed since the last background write but the listed drafts:
  // the others are shared with that write rather than copied (thousands of
  // drafts take milliseconds to copy on the UI thread).
  bool reuse = changed && !draftsDirty && libraryRevision == savedRevision && savedClips &&
               savedClips->size() == library.Clips.size();
  libraryEdited();
  if (!window) {
    saveDrafts(false);
    if (written) written();
    return;
  }
  auto path = saveTarget(*this, false);
  if (!path) {
    if (written) written();
    return;
  }
  // What is handed over is what the file will hold: later changes mark the
  // drafts changed again.
  draftsDirty = false;
  draftSeen = selectedSnapshot();
  if (reuse) {
    auto next = std::make_shared<std::vector<std::shared_ptr<const library::Clip>>>(*savedClips);
    auto copy = [&](size_t i) {
      if (i < next->size()) (*next)[i] = std::make_shared<const library::Clip>(library.Clips[i]);
    };
    for (size_t i : *changed) copy(i);
    if (selected >= 0) copy(size_t(selected));
    savedClips = std::move(next);
  } else {
    savedClips = sharedCopies(library);
  }
  savedRevision = libraryRevision;
  auto held = savedClips;
  auto removed = std::make_shared<const std::vector<std::string>>(library.Removed);
  std::shared_ptr<base::uiWindow> w = window;
  app* self = this;
  draftWrites.Go([w, self, held, removed, path = *path, written = std::move(written)] {
    library::Library snapshot;
    snapshot.Clips.reserve(held->size());
    for (const auto& c : *held) snapshot.Clips.push_back(*c);
    snapshot.Removed = *removed;
    auto st = snapshot.Save(path);
    if (!st) {
      base::Log("could not save drafts: {}", st.error().Text());
      w->Update([self] {
        self->draftsDirty = true;
        self->notify("error", "Couldn't save local drafts.");
      });
    }
    if (written) w->Update(written);
  });
}

void app::draftsLoaded() {
  savedClips = sharedCopies(library);
  savedRevision = libraryRevision;
}

void app::flushDrafts() {
  draftWrites.Wait();
  if (!draftsDirty || draftsKept) return;
  auto path = library::ConfigFile("drafts.json");
  if (!path) return;
  if (library.Save(*path)) draftsDirty = false;
}

// ---------------------------------------------------------------------------
// Change detection and autosave

draftSnapshot app::snapshotOf(const library::Clip& c) const {
  draftSnapshot s;
  s.id = c.ID + c.Path;
  s.title = c.Title;
  s.description = c.Description;
  for (size_t i = 0; i < c.Keywords.size(); ++i) {
    if (i > 0) s.keywords.push_back('\0');
    s.keywords += c.Keywords[i];
  }
  s.uploadName = c.UploadName;
  s.details = c.Details;
  return s;
}

draftSnapshot app::selectedSnapshot() const {
  if (selected < 0 || static_cast<size_t>(selected) >= library.Clips.size()) return {};
  return snapshotOf(library.Clips[static_cast<size_t>(selected)]);
}

void app::watchDraft(const library::Clip& c) {
  draftSnapshot now = snapshotOf(c);
  // Showing another draft only moves the baseline.
  if (now.id == draftSeen.id && !(now == draftSeen)) draftsChanged();
  draftSeen = std::move(now);
}

namespace {

// armAutosave starts the one-shot timer; when it fires, on the timer's own
// thread, it only hands the autosave step to the UI thread.
void armAutosave(app& a, std::chrono::nanoseconds d) {
  std::shared_ptr<base::uiWindow> w = a.window;
  app* self = &a;
  (void)a.clock->AfterFunc(d, [w, self] { w->Update([self] { self->saveDraftsWhenIdle(); }); });
}

}  // namespace

void app::draftsChanged() {
  libraryEdited();
  draftsDirty = true;
  draftsEditedAt = clock->Now();
  if (draftSaveWaiting || !window) return;
  draftSaveWaiting = true;
  armAutosave(*this, kAutosaveDelay);
}

void app::saveDraftsWhenIdle() {
  auto quiet = clock->Now() - draftsEditedAt;
  if (draftsDirty && quiet < kAutosaveDelay) {
    armAutosave(*this, kAutosaveDelay - quiet);
    return;
  }
  draftSaveWaiting = false;
  if (draftsDirty) saveDrafts(false);
}

// ---------------------------------------------------------------------------
// Linked drafts

namespace {

// sameDetails tells, without copying, that a listed clip's details are
// exactly the draft's: then they are also equal once normalised.
bool sameDetails(const portal::Footage& f, const portal::Details& d) {
  return f.CategoryID == d.CategoryID && f.BatchName == d.BatchName && f.Editorial == d.Editorial &&
         f.EditorialText == d.EditorialText && f.EditorialCity == d.EditorialCity &&
         f.EditorialState == d.EditorialState && f.EditorialCountry == d.EditorialCountry &&
         f.EditorialDate == d.EditorialDate && f.Location == d.ShootingCountry && f.ShotAt == d.ShootingDate;
}

// syncDraft mirrors one listed clip into its linked draft d and tells
// whether that changes the draft; into is d, or none to only tell.
bool syncDraft(const library::Clip& d, const portal::Footage& f, bool fromWorkspace, library::Clip* into) {
  if (fromWorkspace && (d.MetadataUnsaved || metadataPending(f))) {
    // The draft's own metadata wins while the footage still lacks it.
    if (carryOver(d, f).second) return false;
    if (!d.MetadataUnsaved) return false;
  }

  bool was = false;
  if (d.MetadataUnsaved) {
    if (!into) return true;
    into->MetadataUnsaved = false;
    was = true;
  }
  if (!f.Title.empty() && f.Title != d.Title) {
    if (!into) return true;
    into->Title = f.Title;
    was = true;
  }
  if (!f.Description.empty() && f.Description != d.Description) {
    if (!into) return true;
    into->Description = f.Description;
    was = true;
  }
  if (f.Keywords == d.Keywords) {
    // Already the listed keywords.
  } else if (auto kw = portal::NormalizeKeywords(f.Keywords); !kw.empty() && kw != d.Keywords) {
    if (!into) return true;
    into->Keywords = std::move(kw);
    was = true;
  }
  if (!sameDetails(f, d.Details)) {
    if (portal::Details fd = f.Details(); !fd.Equal(d.Details)) {
      if (!into) return true;
      into->Details = fd.Normalized();
      was = true;
    }
  }
  return was;
}

// listedByID indexes listed clips by id; the first of an id counts.
std::unordered_map<std::string_view, size_t> listedByID(const std::vector<portal::Footage>& items) {
  std::unordered_map<std::string_view, size_t> out;
  out.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) out.try_emplace(items[i].ID, i);
  return out;
}

}  // namespace

linkedPlan planLinkedSync(const linkedDrafts& drafts, const std::vector<portal::Footage>& items, bool workspace) {
  linkedPlan plan;
  if (!drafts.clips) return plan;
  plan.valid = true;
  plan.workspace = workspace;
  plan.revision = drafts.revision;
  plan.listedAt.assign(drafts.clips->size(), linkedPlan::kNotListed);
  auto listed = listedByID(items);
  for (size_t i = 0; i < drafts.clips->size(); ++i) {
    const library::Clip& d = *(*drafts.clips)[i];
    if (d.RemoteID.empty()) continue;
    auto it = listed.find(d.RemoteID);
    // Not in this list: the other list decides.
    if (it == listed.end()) {
      plan.check.push_back(i);
      continue;
    }
    plan.listedAt[i] = static_cast<uint32_t>(it->second);
    if (syncDraft(d, items[it->second], workspace, nullptr)) {
      plan.check.push_back(i);
    } else if (!workspace) {
      plan.unlessInWorkspace.push_back(i);
    }
  }
  return plan;
}

linkedDrafts app::linkedSnapshot() const {
  if (!savedClips || savedRevision != libraryRevision || savedClips->size() != library.Clips.size()) return {};
  return {savedClips, libraryRevision};
}

void app::syncLinkedDrafts(const linkedPlan* plan) {
  // The listed clips by id, the Workspace's first (lists hold thousands),
  // indexed when first needed.
  std::optional<std::unordered_map<std::string_view, size_t>> wsByID, remoteByID;
  auto find = [](const std::vector<portal::Footage>& items, auto& byID,
                 const std::string& id) -> const portal::Footage* {
    if (!byID) byID = listedByID(items);
    auto it = byID->find(id);
    return it == byID->end() ? nullptr : &items[it->second];
  };
  // The plan holds while the drafts are those it was made from; the
  // selected draft may hold edits no frame has noticed yet.
  bool planned = plan && plan->valid && plan->revision == libraryRevision &&
                 plan->listedAt.size() == library.Clips.size();
  // listedAs is the clip a draft mirrors, the Workspace's first.
  auto listedAs = [&](size_t i) -> std::pair<const portal::Footage*, bool> {
    const std::string& id = library.Clips[i].RemoteID;
    uint32_t at = planned ? plan->listedAt[i] : linkedPlan::kNotListed;
    if (planned && plan->workspace) {
      if (at != linkedPlan::kNotListed) return {&ws.items[at], true};
      return {find(remote.items, remoteByID, id), false};
    }
    if (auto* f = find(ws.items, wsByID, id)) return {f, true};
    if (at != linkedPlan::kNotListed) return {&remote.items[at], false};
    return {planned ? nullptr : find(remote.items, remoteByID, id), false};
  };
  std::vector<size_t> changed;
  auto sync = [&](size_t i) {
    if (library.Clips[i].RemoteID.empty()) return;
    auto [f, fromWorkspace] = listedAs(i);
    if (f && syncDraft(library.Clips[i], *f, fromWorkspace, &library.Clips[i])) changed.push_back(i);
  };
  if (planned) {
    std::vector<size_t> only = plan->check;
    for (size_t i : plan->unlessInWorkspace) {
      if (!ws.items.empty() && find(ws.items, wsByID, library.Clips[i].RemoteID)) only.push_back(i);
    }
    if (selected >= 0 && size_t(selected) < library.Clips.size()) only.push_back(size_t(selected));
    std::sort(only.begin(), only.end());
    only.erase(std::unique(only.begin(), only.end()), only.end());
    for (size_t i : only) sync(i);
  } else {
    for (size_t i = 0; i < library.Clips.size(); ++i) sync(i);
  }
  // Written in the background: a list load hands back on the UI thread.
  if (!changed.empty()) saveDraftsInBackground(&changed);
}

void app::openInWorkspace(const library::Clip& c) {
  page = "Workspace";
  if (!ws.loaded && !ws.loading) loadRemote(ws, fetchWorkspace);
  ws.selected = c.RemoteID;
}

// ---------------------------------------------------------------------------
// Removing drafts

void app::removeDraft(const std::string& path) {
  confirmRemove = false;
  auto [name, ok] = dropDraft(path);
  if (!ok) return;
  saveDrafts(false);
  notifyAsIs("success", "Removed \u201c" + name + "\u201d from drafts. The original file is unchanged.");
}

std::pair<std::string, bool> app::dropDraft(const std::string& path) {
  auto it = std::find_if(library.Clips.begin(), library.Clips.end(),
                         [&](const library::Clip& c) { return c.Path == path; });
  if (it == library.Clips.end() || uploads.contains(path)) return {"", false};
  const library::Clip c = *it;
  const bool managed = c.Managed();

  // Captioning work for the draft.
  if (auto job = suggest.suggestJobs.find(path); job != suggest.suggestJobs.end()) {
    if (job->second && job->second->cancel) job->second->cancel();
    suggest.suggestJobs.erase(job);
  }
  suggest.suggestions.erase(path);
  suggest.suggestContext.erase(path);

  // Players showing the draft or a file of its work folder.
  std::string workPrefix;
  if (auto dir = library::WorkDir(c.ID); dir && managed) workPrefix = dir->string() + "/";
  auto shows = [&](const std::string& p) {
    return p == c.Path || (!workPrefix.empty() && p.size() > workPrefix.size() && p.starts_with(workPrefix));
  };
  if (shows(clipPlayer.path)) {
    if (clipPlayer.player) clipPlayer.player->Close();
    clipPlayer = videoPreview{};
  }
  if (viewer && shows(viewer->pv.path)) {
    if (viewer->pv.player) viewer->pv.player->Close();
    viewer->pv = videoPreview{};
  }

  forgetThumbs({c.Path});
  if (managed) forgetThumbs(renderFiles(c.ID));

  if (editor && editor->clipID == c.ID) {
    editor->stab.stop();
    closeScopes();
    editor.reset();
  }
  dropRenders(c.ID);
  std::erase_if(imports, [&](const std::shared_ptr<importJob>& job) {
    if (job->id != c.ID) return false;
    if (job->running && job->cancel) job->cancel();
    return true;
  });
  frameHashes.erase(c.ID);
  forgetPlayProxy(c.ID);
  if (managed) removeWorkDir(c.ID);
  batch.checked.erase(c.ID);

  std::string name = baseName(c.Source());
  libraryEdited();
  auto at = std::find_if(library.Clips.begin(), library.Clips.end(),
                         [&](const library::Clip& d) { return d.Path == path; });
  library.Clips.erase(at);
  // A selection before the list (none) stays as it is.
  if (selected >= 0 && static_cast<size_t>(selected) >= library.Clips.size()) {
    selected = library.Clips.empty() ? 0 : static_cast<int>(library.Clips.size()) - 1;
  }
  return {name, true};
}

void app::removeWorkDir(const std::string& id) {
  retryRemovals();
  // While drafts.json is held back it still lists the draft, so its folder
  // stays until the file no longer does.
  if (!draftsKept && removeWorkFolder(id)) return;
  if (std::find(library.Removed.begin(), library.Removed.end(), id) == library.Removed.end()) {
    library.Removed.push_back(id);
  }
}

void app::retryRemovals() {
  if (library.Removed.empty()) return;
  std::vector<std::string> still;
  for (const auto& id : library.Removed) {
    if (library.ByID(id)) continue;  // the draft is back: keep its folder
    if (draftsKept || !removeWorkFolder(id)) still.push_back(id);
  }
  library.Removed = std::move(still);
  saveDrafts(false);
}

}  // namespace fernquill
