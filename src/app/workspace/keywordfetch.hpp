// Keywords of listed portal clips: the portal's submitted list carries
// none, so they are fetched one clip at a time, spaced out and cached in
// keywords.json.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/task.hpp"

namespace fernquill {

// keywordState is the keyword fetch's state, kw of app; UI thread only.
struct keywordState {
  using time = base::Clock::time_point;

  // cache: keywords by footage id, as keywords.json holds them; an empty
  // list is a clip the portal has none for (null in the file).
  std::map<std::string, std::vector<std::string>> cache;
  bool cacheLoaded = false;
  // inFlight: the footage id being fetched; empty when none.
  std::string inFlight;
  // The per-clip maps, made together when selectedAt is missing; sign-out
  // drops the first three (wakeAt stays until they are made again).
  std::optional<std::map<std::string, time>> selectedAt;  // first asked for since sign-in
  std::map<std::string, time> retryAt;   // not fetched again before
  std::map<std::string, int> attempts;   // failed fetches since sign-in
  std::map<std::string, time> wakeAt;    // the wake-up last scheduled

  // init makes the maps when missing and reads keywords.json once per run.
  void init();
  // save writes the whole cache to keywords.json; failures are ignored.
  void save() const;
};

// keywordCacheFile is keywords.json in the cache folder; empty when the
// cache folder can't be named.
std::string keywordCacheFile();

// The waits of the keyword fetch.
inline constexpr std::chrono::milliseconds kKeywordFirstWait{600};
inline constexpr std::chrono::seconds kKeywordFetchLimit{30};

// keywordPause is the wait after the n-th failure in a row: 5 s doubling
// up to 60 s.
std::chrono::milliseconds keywordPause(int n);

}  // namespace fernquill
