// Release documents: the signed model and property releases that clips
// showing people or private property need. The portal operations on them
// are methods of Session (session.hpp); their wire is in releases.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/time.hpp"

namespace portal {

// The largest release file the portal takes: 20 MiB.
inline constexpr int64_t kMaxReleaseBytes = 20 * 1024 * 1024;

// Release is one release document as the portal lists it.
struct Release {
  std::string ID;         // "documentId" when a JSON text
  std::string Kind;       // "M" model, "P" property
  std::string Name;       // "modelAgreementName" or "propertyAgreementName"
  std::string Status;     // the portal's review state, e.g. "needs edits"
  bool Valid = false;
  std::string Rejected;   // "rejectedReason"
  std::string Ethnicity;
  std::string Age;
  std::string Gender;
  base::Time DOB;         // "DOBOfModel"; zero when absent or unreadable
  std::vector<std::string> AttachedTo;  // footage ids of "FootageDocuments"
  bool CanDelete = false;
  base::Time CreatedAt;   // zero when absent or unreadable
  base::ojson raw;        // the whole object, echoed back when attaching

  // Attached: the footage id is in AttachedTo.
  bool Attached(std::string_view footageID) const;
  // NeedsDetails: a model release waiting for the model's details.
  bool NeedsDetails() const;
};

// parseRelease reads one release object. The kind is "M" when
// "modelAgreementName" or "modelAgreementLocation" is a non-empty text,
// else "P"; callers that asked for a kind overwrite it.
Release parseRelease(const base::ojson& object);

// ReleaseFileOK checks a local file before it is uploaded as a release:
// a .jpg, .jpeg or .pdf file (any case) that can be read, is not empty and
// holds at most 20 MiB.
base::Status ReleaseFileOK(const std::filesystem::path& path);

// readReleaseFile reads a release file for the upload through the 20 MiB
// cap: a file that has grown past it since it was checked fails with "the
// release file is over 20 MB" after at most one byte more was read.
base::Result<std::string> readReleaseFile(const std::filesystem::path& path);

}  // namespace portal
