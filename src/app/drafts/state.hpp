// The Drafts page's part of the application state: the selection and the
// filter, the table and its caches, the import queue and the batch tools.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/drafts/batch.hpp"
#include "app/drafts/import.hpp"
#include "app/drafts/keywords.hpp"
#include "ui/inputs.hpp"
#include "ui/table.hpp"

namespace fernquill {

// draftsState is the Drafts page's part of app.
struct draftsState {
  int selected = 0;           // position of the selected draft; outside the list means none
  std::string search;         // the Drafts page filter text
  std::string searchSeen;
  bool confirmRemove = false;
  ui::FocusHandle filterBox;       // the Drafts page's filter box, for Ctrl+F
  ui::TableState clipTableState;   // the drafts table
  // libraryRevision changes with every change of the drafts; views cache
  // what they compute from the whole library under it.
  uint64_t libraryRevision = 0;
  std::vector<std::shared_ptr<importJob>> imports;  // in order of arrival
  bool choosingFiles = false;
  batchState batch;
  // draftChecks are the slow parts of a draft's status: its upload
  // blockers and whether its metadata has problems.
  struct draftChecks {
    size_t blockers = 0;
    bool metadataProblems = false;
  };
  // The table's cache of draft checks, by draft id, valid for one state of
  // the drafts and the portal lists; a few stale rows are refreshed a frame.
  struct checksEntry {
    uint64_t epoch = 0;
    draftChecks checks;
  };
  std::map<std::string, checksEntry> checksCache;
  std::chrono::steady_clock::time_point checksUntil{};  // stale rows are refreshed until then
  // The shown-drafts cache: valid for one filter text and library revision.
  struct shownCache {
    bool valid = false;
    std::string search;
    uint64_t revision = 0;
    size_t drafts = 0;
    std::vector<int> rows;
  } shown;

  vocabularyCache vocabulary;  // keywordVocabulary, kept while the keywords stay

  // The batch names the chooser offers (knownBatchNames), kept for one
  // state of the drafts and the listed clips.
  struct batchNamesCache {
    uint64_t revision = ~uint64_t(0);
    int64_t wsGen = -1, remoteGen = -1;
    uint64_t wsRevision = 0;
    size_t wsCount = 0, remoteCount = 0, names = 0, libraryCount = 0;
    const void* wsData = nullptr;
    const void* remoteData = nullptr;
    std::vector<std::string> list;
  } batchNamesMemo;
  // The toolbar's memo, so that a frame with thousands of ticked drafts
  // runs none of their upload checks. Readiness by draft position is kept
  // for one state of all the checks read (readinessKey) and worked out only
  // for ticked drafts; the counts for one state of that, the ticks and the
  // filter. The selected draft, which the inspector edits in place before
  // the change is noticed, is counted afresh every frame.
  struct selectionCache {
    uint64_t readinessKey = 0, tickedKey = 0;
    std::vector<signed char> ready;  // by draft position: 1 ready, 0 not, -1 not worked out
    size_t checked = 0, local = 0, unticked = 0;
    int readyCount = 0;
    std::vector<std::string> batchAt;       // by position, the batch names of local ticked drafts
    std::map<std::string, size_t> batches;  // local ticked drafts by batch name
  } selectionMemo;
};

}  // namespace fernquill
