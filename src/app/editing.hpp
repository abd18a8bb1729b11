// Pending metadata edits of portal clips (uploading and the portal workspace).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "library/library.hpp"
#include "portal/details.hpp"
#include "portal/footage.hpp"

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

}  // namespace fernquill
