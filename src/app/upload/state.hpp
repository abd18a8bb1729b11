// The upload road's part of the application state: the upload jobs, the
// strip-still hashes and duplicate warnings, the upload counts, the sent
// drafts' look-up and link check, and the names in use.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/upload/uploadcheck.hpp"
#include "app/upload/uploading.hpp"
#include "base/task.hpp"
#include "media/hash.hpp"
#include "portal/upload.hpp"
#include "spec/check.hpp"

namespace fernquill {

// uploadState is the upload road's part of app.
struct uploadState {
  std::map<std::string, std::shared_ptr<uploadJob>> uploads;  // by working-copy path
  std::map<std::string, std::vector<media::Hash>> frameHashes;  // strip-still hashes by draft id
  uint64_t hashesRevision = 0;  // bumped whenever an entry of frameHashes is made
  // The duplicate-shot warnings of the draft last asked about, for one
  // state of the drafts, their stills and the portal lists.
  struct duplicateMemo {
    std::string id;  // the draft's ID followed by its Path
    std::string remoteID;
    uint64_t epoch = 0;
    std::vector<spec::Issue> issues;
  } dupMemo;
  bool showAllChecks = false;  // the check card lists passed checks too
  // The account's uploads this week and this month (none until the first
  // successful read), when the last read started and whether one runs.
  std::optional<portal::UploadCount> uploadCount;
  base::Clock::time_point countAt{};
  bool countLoading = false;
  // Sent drafts looked for in the Workspace, and the link check (linkcheck.cpp).
  struct sentState {
    base::Clock::time_point at{};
    bool running = false;
  } sent;
  struct linkCheckState {
    base::Clock::time_point at{};
    bool running = false;
    std::set<std::string> submitted;  // footage ids found in Submitted: not checked again
    // The footage the inspector last asked the check to find, and the
    // Workspace load it was missing from: asked once per load.
    std::string sought;
    int64_t soughtIn = -1;
  } linkCheck;
  // The waits around a transfer (uploading.cpp); tests shrink them.
  uploadTimes uploadWaits;
  // The names in use, folded, with who holds each: kept for one state of
  // the drafts (libraryRevision) and of the two lists, so that a frame's
  // checks don't work out every other draft's upload name again. Stored
  // upload names are kept without their extension, which is worked out
  // only for the drafts a tested name could be theirs.
  struct takenNames {
    std::unordered_map<std::string, std::vector<size_t>> stems;  // draft positions by stored upload name
    std::unordered_map<std::string, std::vector<size_t>> sent;   // draft positions by sent name
    std::unordered_map<std::string, std::vector<std::string>> footage;  // footage ids by file name
    std::vector<std::string> ids;  // the drafts' ids, by position
    mutable std::unordered_map<size_t, std::string> exts;  // folded upload extensions, as asked for
  };
  struct takenNamesMemo {
    uint64_t epoch = 0;
    std::shared_ptr<const takenNames> names;
  };
  mutable takenNamesMemo takenMemo;
};

}  // namespace fernquill
