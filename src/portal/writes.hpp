// Changes to clips on the portal: metadata saves, batches, submission,
// deletion and the curator's saves and refusals (operations of Session,
// writes.cpp). The metadata and curation saves build their bodies from the
// clip's raw item, so that every member the client does not edit goes back
// as the portal listed it.
#pragma once

#include <string>

#include "base/error.hpp"
#include "portal/details.hpp"
#include "portal/footage.hpp"

namespace portal {

// CurationEdit is a curator's edit of one clip and the note to its owner.
struct CurationEdit : MetadataEdit {
  std::string NoteToOwner;
};

// updatePayload is the JSON text of a metadata save: the raw item with the
// edit written in, "noteToOwner" and null members left out.
base::Result<std::string> updatePayload(const Footage& footage, const MetadataEdit& edit);
// curationPayload is the JSON text of a curator's save: a new object of the
// edit, the note and the few members the portal wants back.
base::Result<std::string> curationPayload(const Footage& footage, const CurationEdit& edit);

}  // namespace portal
