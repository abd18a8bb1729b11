// The drafts store's state (drafts.cpp): the library, what was last saved,
// the autosave timer and the background writes of drafts.json; and the plan
// that syncs linked drafts with a loaded list off the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "library/library.hpp"
#include "portal/details.hpp"

namespace fernquill {

// draftSnapshot is the comparable copy of the metadata the inspector edits.
struct draftSnapshot {
  std::string id;  // the draft's ID immediately followed by its Path
  std::string title;
  std::string description;
  std::string keywords;  // joined with a zero byte between neighbours
  std::string uploadName;
  portal::Details details;

  bool operator==(const draftSnapshot&) const = default;
};

// draftSave is the drafts store's state (drafts.cpp), embedded in app first:
// the library it keeps in step with drafts.json outlives every other part.
struct draftSave {
  library::Library library;  // the drafts
  draftSnapshot draftSeen;       // baseline for change detection
  bool draftsDirty = false;      // the library holds changes not in drafts.json
  base::Clock::time_point draftsEditedAt{};  // when the last change was noticed
  bool draftSaveWaiting = false; // an autosave timer is armed
  bool draftsKept = false;       // kept-file state: drafts.json is written only by "Save draft"
  base::SerialQueue draftWrites;  // background writes of drafts.json, in order
  // The drafts as last handed to a background write, and the drafts'
  // revision then: a write after changes to known drafts only copies those.
  std::shared_ptr<const std::vector<std::shared_ptr<const library::Clip>>> savedClips;
  uint64_t savedRevision = ~uint64_t(0);
};

// linkedPlan is what a list load works out off the UI thread for the sync
// of linked drafts, from the drafts as last handed to a write: which of
// them the loaded list changes, and which it can't settle alone.
struct linkedPlan {
  bool valid = false;
  bool workspace = false;  // the plan is the Workspace's, else Submitted's
  uint64_t revision = 0;   // the drafts' revision the plan was made from
  // Each draft's clip in the loaded list, by index, or kNotListed.
  std::vector<uint32_t> listedAt;
  static constexpr uint32_t kNotListed = ~uint32_t(0);
  std::vector<size_t> check;  // to sync on the UI thread
  // Settled by the loaded Submitted list unless the Workspace lists them
  // too, which then decides.
  std::vector<size_t> unlessInWorkspace;
};

// linkedDrafts is the drafts as last handed to a write, while they are
// still the library's (the selected draft's unnoticed edits aside).
struct linkedDrafts {
  std::shared_ptr<const std::vector<std::shared_ptr<const library::Clip>>> clips;
  uint64_t revision = 0;
};

// planLinkedSync works out, on any thread, what items (the Workspace when
// workspace is set, else the Submitted list) change among the drafts.
linkedPlan planLinkedSync(const linkedDrafts& drafts, const std::vector<portal::Footage>& items, bool workspace);

// The autosave delay after the last noticed change.
inline constexpr std::chrono::milliseconds kAutosaveDelay{700};

}  // namespace fernquill
