// The Drafts page's multi-selection and batch state (uploading and the portal workspace).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fernquill {

struct batchState {
  std::map<std::string, bool> checked;  // drafts ticked for bulk actions, by draft id
  std::vector<std::string> uploadNext;  // paths of the drafts a batch upload still has to send
  int total = 0;                        // drafts in the running batch upload
  std::string renderFor;                // path of the draft rendered for an upload, or empty
};

}  // namespace fernquill
