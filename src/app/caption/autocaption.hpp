// Auto-captioning state of app (auto-captioning).
#pragma once

#include <map>
#include <set>
#include <vector>
#include <memory>
#include <string>

#include "base/context.hpp"
#include "caption/assets.hpp"

#include "caption/suggestion.hpp"
#include "portal/details.hpp"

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

// suggestionUse says which parts of a suggestion to apply.
struct suggestionUse {
  bool Title = true, Description = true, FileName = true, Keywords = true, Details = true;
  std::set<std::string> Skip;        // keyword keys left out, current and suggested alike
  std::vector<std::string> Order;    // keyword keys in the order the user dragged them to
};

// suggestionReview is the review dialog's state.
struct suggestionReview {
  std::string key;
  bool open = false;
  suggestionUse use;
  std::string newKeyword;
};

// keywordDiff compares the merged keyword list with the clip's keywords.
struct keywordDiff {
  std::vector<std::string> result, kept, added, dropped, removed, notAdded, declined;
};

// place is one text searched for a country name, with what kind of text it is.
struct place {
  std::string text, what;
};

// Clip hints (suggestdetails.cpp).
void fileDetails(const base::Context& ctx, const std::string& video, caption::Suggestion& s);
bool isRemotePreview(const std::string& path);
std::vector<std::string> topKeywords(const std::vector<std::vector<std::string>>& lists, size_t perList, size_t count);
void applyDetails(portal::Details& d, const caption::Suggestion& s);

// Suggestion flow (autocaption.cpp).
std::string shortDevice(std::string_view device);
// downloadText is a download's size: "39 MB" below a gigabyte, else "3.4 GB".
std::string downloadText(int64_t bytes);
void applyTo(std::string& title, std::string& description, std::vector<std::string>& keywords, portal::Details& details,
             const caption::Suggestion& s, const suggestionUse& use);
// captionFramesFor picks a draft's caption frames inside its trim window.
std::vector<std::string> captionFramesFor(std::vector<std::string> files, double duration, double in, double out);

// Suggestion review (review.cpp).
std::vector<std::string> skipKeywords(const std::vector<std::string>& list, const std::set<std::string>& skip);
std::vector<std::string> orderKeywords(const std::vector<std::string>& list, const std::vector<std::string>& order);
std::vector<std::string> appliedKeywords(const std::vector<std::string>& current, const std::vector<std::string>& suggested,
                                         const std::set<std::string>& skip, const std::vector<std::string>& order);
keywordDiff diffKeywords(const std::vector<std::string>& current, const std::vector<std::string>& suggested,
                         const std::set<std::string>& skip, const std::vector<std::string>& order);

}  // namespace fernquill
