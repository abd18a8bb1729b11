// Auto-captioning state of app (auto-captioning).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/context.hpp"
#include "caption/assets.hpp"

namespace caption {
struct Suggestion;
}

namespace fernquill {

// aiState is the captioning installation state shared by all cards.
struct aiState {
  caption::Paths paths;
  bool ready = false;
  bool libsOnly = false;
  bool installing = false;
  int64_t done = 0, total = 0;
  base::CancelFunc cancel;
  std::string device;
  std::string err;
};

// suggestJob is one running caption job.
struct suggestJob {
  std::string phase = "Starting";
  int done = 0, total = 0;
  base::CancelFunc cancel;
};

// suggestState holds the caption jobs and suggestions, by suggestion key (a
// draft's working-copy path, or "ws:" and a footage id).
struct suggestState {
  std::map<std::string, std::shared_ptr<suggestJob>> suggestJobs;
  std::map<std::string, std::shared_ptr<caption::Suggestion>> suggestions;
  std::map<std::string, int> suggestRuns;
  std::map<std::string, std::shared_ptr<std::string>> suggestContext;
  std::map<std::string, std::string> batchContext;
};

}  // namespace fernquill
