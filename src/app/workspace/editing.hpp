// Pending metadata edits of portal clips (uploading and the portal workspace).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/library.hpp"
#include "portal/details.hpp"
#include "portal/footage.hpp"
#include "ui/widgets.hpp"

namespace fernquill {

// wsEdit is a pending metadata edit of one portal clip.
struct wsEdit {
  std::string title;
  std::string description;
  std::vector<std::string> keywords;
  portal::Details details;
  portal::MetadataEdit base;  // the footage's metadata when the edit was made
  bool saving = false;
  bool submitting = false;
  bool deleting = false;
  bool reverted = false;
  std::string note;      // curator's note (curation edits only)
  std::string baseNote;

  bool busy() const { return saving || submitting || deleting; }
  // metadata is what is compared, validated and sent.
  portal::MetadataEdit metadata() const;
  // touched is true when the edit changed since it was made.
  bool touched() const;
};

// sameMetadata compares two metadata edits as the portal would store them.
bool sameMetadata(const portal::MetadataEdit& a, const portal::MetadataEdit& b);

// metadataPending is true when the footage's metadata was never written:
// a blank description and no keywords.
bool metadataPending(const portal::Footage& f);

// carryOver fills the parts of the footage's metadata that it lacks from the
// draft and reports whether it filled anything.
std::pair<portal::MetadataEdit, bool> carryOver(const library::Clip& draft, const portal::Footage& f);

// carries: the footage's metadata was never written, or the draft still
// holds metadata the footage lacks.
bool carries(const library::Clip& draft, const portal::Footage& f);

// newEdit is an edit of the footage as listed, without carry-over.
std::shared_ptr<wsEdit> newEdit(const portal::Footage& f);

// problemSummary is one line for a field-problem map; empty for none.
std::string problemSummary(const portal::FieldMessages& problems);
// lowerFirst lowers the first letter of a text opening with a capital and
// a small letter.
std::string lowerFirst(std::string_view text);

// daysLeftText is the days-left badge's text and whether it is a danger,
// or nothing when no badge shows.
std::optional<std::pair<std::string, bool>> daysLeftText(const portal::Footage& f, base::Time now);
// daysLeftBadge draws that badge, or nothing.
void daysLeftBadge(ui::Ctx& c, const portal::Footage& f);

// wsFooter is what the Workspace inspector's footer shows for a clip: the
// labels, which controls are off, and the hint line with the Submit
// button's tooltip.
struct wsFooter {
  std::string saveLabel, deleteLabel;
  bool saveOff = false, revertOff = false, deleteOff = false, submitOff = false;
  std::string hint, tip;
};
wsFooter footerGate(const wsEdit& e, bool dirty, bool sharingDirty, const portal::FieldMessages& problems);

// wsColumns is the Workspace table's columns, the status column as wide as
// the shown clips' badges need.
std::vector<ui::TableColumn> wsColumns(const std::vector<const portal::Footage*>& shown);

}  // namespace fernquill
