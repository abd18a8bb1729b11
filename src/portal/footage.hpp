// One portal clip as listed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

#include "base/json.hpp"
#include "base/time.hpp"
#include "portal/collaborator.hpp"
#include "portal/details.hpp"

namespace portal {

// Footage is plain data, copied freely. The listing reader fills it from
// the portal's raw items; the metadata block maps to and from Details.
struct Footage {
  std::string ID;                  // "footageId"
  std::string Title;               // "footageTitle"
  std::string FileName;            // "originalFileName": the name it was uploaded under
  std::string Description;         // "description"
  std::vector<std::string> Keywords;  // empty when the listing did not carry them
  std::string BatchName;           // "batchName"
  std::string Status;              // "transitionStatus"
  std::string ApprovalStatus;      // "approvalStatus"
  base::Time SubmittedAt;          // "submissionDate", else "createdAt"
  base::Time UploadedAt;           // "createdAt"
  base::Time ShotAt;               // "shootingDate"
  std::string Location;            // "shootingLocation": the shooting country
  std::string Owner;               // "ownerFullName"
  int64_t Ownership = 0;           // "ownership"
  bool Editorial = false;          // "editorial"
  std::string EditorialText;       // "editorialText"
  std::string EditorialCity;       // "editorialCity"
  std::string EditorialState;      // "editorialState"
  std::string EditorialCountry;    // "editorialCountry"
  base::Time EditorialDate;        // "editorialDate"
  bool CanDelete = false;          // "canDelete"
  int64_t CategoryID = 0;          // "categoryId"
  int64_t SecondaryCategoryID = 0; // "secondaryCategoryId"
  std::vector<Collaborator> Sharers;
  std::vector<Collaborator> Curators;
  std::string ProjectID;           // "projectId"
  std::string CurationStatus;      // "curationStatus"
  std::string NoteToOwner;         // "noteToOwner"
  std::string thumbnail;           // sent back when the image is fetched
  int64_t folder = 0;              // sent back with the thumbnail reference
  base::ojson raw;                 // the whole item as received

  // SetDetails writes the normalised details into the metadata fields;
  // every other field is untouched.
  void SetDetails(const portal::Details& d);
  // Details is the metadata block as the footage holds it, not normalised.
  portal::Details Details() const;
  // Edit is the title, description, a copy of the keywords and Details.
  MetadataEdit Edit() const;

  // DaysLeft is how many days, rounded up, are left of the 30 the portal
  // keeps an unsubmitted clip after its upload; ok is false without an
  // upload time. Past the end the count goes to 0 and below.
  std::pair<int, bool> DaysLeft(base::Time now) const;
  // DatedBefore: the upload time or the submission time is set and before t.
  bool DatedBefore(base::Time t) const {
    return (!UploadedAt.IsZero() && UploadedAt.Before(t)) || (!SubmittedAt.IsZero() && SubmittedAt.Before(t));
  }
  // CanShare: the clip has an id and belongs to no project.
  bool CanShare() const { return !ID.empty() && ProjectID.empty(); }
  bool HasThumbnail() const { return !thumbnail.empty(); }
};

// rawFootage is one listed item as the portal sends it, decoded as a whole
// (keys matched without regard to case). Footage is made from it.
struct rawFootage {
  std::string footageId, footageTitle, originalFileName, description, keywords, batchName;
  std::string transitionStatus, approvalStatus;
  base::Time submissionDate, createdAt, shootingDate, editorialDate;
  std::string shootingLocation, ownerFullName;
  double ownership = 0;
  bool editorial = false;
  std::string editorialText, editorialCity, editorialState, editorialCountry;
  bool canDelete = false;
  int64_t categoryId = 0, secondaryCategoryId = 0;
  std::vector<Collaborator> sharers, curators;
  std::string projectId, curationStatus, noteToOwner;
  std::string thumbnail;
  int64_t folder = 0;
  bool unavailableContent = false;
};

// decodeRawFootage reads one item; it fails when the item is not an object
// or a member the reader types has another JSON kind.
base::Result<rawFootage> decodeRawFootage(const base::ojson& item);
// footageOf builds the Footage of a decoded item, raw being the item.
Footage footageOf(const rawFootage& r, const base::ojson& raw);

// portalTime reads a portal time: an RFC 3339 text (fractional seconds
// optional, any offset) or a year-month-day day (midnight UTC). Anything
// else is the zero time, never an error.
base::Time portalTime(const base::ojson* value);

// FootagePage is one page of a listing: the items in the reply's order and
// the larger of the portal's total and the number of items it sent.
struct FootagePage {
  std::vector<Footage> Items;
  int64_t Total = 0;
};

// parseFootage reads a listing reply, which must be an envelope. Items that
// don't decode or have no "footageId" are skipped; the total is kept.
base::Result<FootagePage> parseFootage(std::string_view reply);

// UploadCount is the account's uploads this week and this month.
struct UploadCount {
  int64_t Week = 0;
  int64_t Month = 0;
};

// EarningMonth is one period of earnings as the portal names it.
struct EarningMonth {
  std::string Period;
  double Earned = 0;
};

// parseEarnings reads {"items": [{"period", "earned"}]}, inside the
// envelope when there is one.
base::Result<std::vector<EarningMonth>> parseEarnings(std::string_view reply);

// StatusFilter is one status value of the portal with its label.
struct StatusFilter {
  std::string_view value;
  std::string_view label;
};
// StatusFilters are the portal's status values in the order the Submitted
// page offers them; the first (no filter) is not a status.
inline constexpr StatusFilter StatusFilters[] = {
    {"", "All statuses"},
    {"pending", "Pending"},
    {"pending review", "Pending review"},
    {"ready", "Ready"},
    {"online", "Online"},
    {"rejected by BB reviewers", "Rejected by RuvirIve"},
    {"rejected by agencies", "Rejected by agencies"},
    {"offline", "Offline"},
    {"exception", "Exception"},
};

}  // namespace portal
