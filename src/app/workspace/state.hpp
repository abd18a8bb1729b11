// The portal pages' part of the application state: the Workspace, Submitted
// and Curation lists, their pending edits, filters, tables and row badges,
// the portal thumbnails and preview videos, and the keywords of listed clips.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/workspace/editing.hpp"
#include "app/workspace/keywordfetch.hpp"
#include "app/workspace/remotemedia.hpp"
#include "media/hash.hpp"
#include "portal/details.hpp"
#include "ui/inputs.hpp"
#include "ui/table.hpp"

namespace fernquill {

// curationUI is the Curation page's refuse dialog.
struct curationUI {
  bool refuseOpen = false;
  std::string refuseNote;  // kept when the dialog is cancelled
  bool refusing = false;   // a refusal is in flight
};

// workspaceState is the portal pages' part of app.
struct workspaceState {
  fernquill::remote ws, remote, cur;  // the Workspace, Submitted and Curation lists
  std::map<std::string, std::shared_ptr<wsEdit>> wsEdits, curEdits;  // by footage id
  // The unsaved edits of sessions that expired, by member id, until that
  // member signs in again; they live no longer than the process.
  struct keptEdits {
    std::map<std::string, std::shared_ptr<wsEdit>> ws, cur;
  };
  std::map<std::string, keptEdits> expiredEdits;
  // The Workspace page (editing.cpp): the filter as typed and as of the
  // last frame, its box, the table, the two dialogs and the submit ticks.
  std::string wsSearch, wsSearchSeen;
  ui::FocusHandle wsFilterBox;
  ui::TableState wsTableState;
  bool confirmDelete = false;
  bool confirmSubmit = false;
  std::array<bool, 4> submitChecks{};
  // The shown items under the filter, kept while neither changes.
  struct wsShownCache {
    std::string filter;
    int64_t gen = -1;
    size_t count = 0;
    uint64_t revision = 0;
    bool loading = false;
    const portal::Footage* data = nullptr;
    std::vector<const portal::Footage*> items;
    std::vector<ui::TableColumn> columns;  // wsColumns of the items; empty until asked
  } wsShownMemo;
  uint64_t wsRevision = 0;  // bumped whenever ws.items changes here
  // Portal thumbnails by footage id, requested once per session; the
  // perceptual hashes of those that are not flat.
  std::map<std::string, remoteThumb> thumbs;
  std::unordered_set<std::string> thumbsRequested;
  std::map<std::string, media::Hash> thumbHashes;
  remoteVideoCache remoteVideo;       // preview videos of portal clips
  ui::TableState remoteTableState;    // the Submitted table
  ui::TableState curTableState;       // the Curation table
  curationUI curation;                // the refuse dialog of the Curation page
  // The Curation table's row badges by footage id: the edit and the listed
  // clip they were worked out for, and their result.
  struct curationRowEntry {
    std::weak_ptr<wsEdit> edit;
    std::string title, description, note, listedTitle, listedDescription, listedNote;
    std::vector<std::string> keywords, listedKeywords;
    portal::Details details, listedDetails;
    bool dirty = false;
    int problems = 0;
  };
  std::map<std::string, curationRowEntry> curationRows;
  // The Workspace table's row badges by footage id, kept like the Curation
  // table's; wsRowState gives a row's dirty flag and number of problems.
  std::map<std::string, curationRowEntry> wsRows;
  // The keywords of listed clips, fetched on demand (keywordfetch.cpp).
  keywordState kw;
};

}  // namespace fernquill
