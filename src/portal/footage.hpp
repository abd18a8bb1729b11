// One portal clip as listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
};

}  // namespace portal
