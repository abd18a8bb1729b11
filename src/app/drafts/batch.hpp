// Multi-selection and batch state of the Drafts and Workspace pages
// (uploading and the portal workspace).
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/viewkit.hpp"
#include "library/library.hpp"

namespace fernquill {

// applyFields are the five choices of "Apply to batch": the label and
// whether the choice is ticked when the dialog opens. The title is never
// copied.
struct applyField {
  const char* label;
  bool byDefault;
};
inline constexpr std::array<applyField, 5> applyFields = {{
    {"Description", true},
    {"Keywords", true},
    {"Category", true},
    {"Editorial details", false},
    {"Shooting country and date", true},
}};

// newBatchChoice is the value of the chooser's "New batch…" entry: a zero
// byte no typed name can equal, then "new".
inline const std::string newBatchChoice = std::string(1, '\0') + "new";

// batchState holds every multi-selection and batch setting; it lives for
// the process and survives sign-out (but for the upload queue).
struct batchState {
  std::map<std::string, bool> checked;  // drafts ticked on the Drafts page, by draft id
  bool naming = false;                  // the "Set batch name" dialog is open
  std::string name;                     // the name edited in that dialog
  bool applying = false;                // the "Apply to batch" dialog is open
  std::array<bool, 5> fields{};         // its choices, in the order of applyFields
  std::vector<std::string> uploadNext;  // paths of the drafts a batch upload still has to send
  int total = 0;                        // drafts in the running batch upload
  std::string renderFor;                // path of the draft rendered for an upload, or empty
  bool removing = false;                // the "Remove drafts?" dialog is open
  std::set<std::string> wsChecked;      // Workspace clips ticked, by footage id
  bool wsDeleting = false;              // the Workspace delete dialog is open
  std::map<std::string, bool> typing;   // choosers, by form key, showing the box for a new name
  std::vector<std::string> remoteNames; // batch names last fetched from the portal
  bool namesLoading = false;            // a fetch of portal batch names runs
  std::chrono::steady_clock::time_point namesAt{};  // when it last finished (zero: never, or refresh)
};

// commonBatch is the batch name the drafts share byte for byte and whether
// they share one; no drafts share the empty name.
std::pair<std::string, bool> commonBatch(const std::vector<library::Clip*>& drafts);

// selectionBar is the look the Drafts and Workspace selection toolbars
// share: the count, "Select all" when offered, a flexible space, then the
// actions. It reports a click of "Select all".
bool selectionBar(ui::Ctx& c, std::string_view id, size_t count, bool offerSelectAll, const builder& actions);

// The interval between two fetches of the portal's batch names, and the
// time limit of one.
inline constexpr std::chrono::seconds kBatchNamesEvery{300};
inline constexpr std::chrono::seconds kBatchNamesLimit{60};

}  // namespace fernquill
