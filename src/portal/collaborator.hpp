// A portal member in the role of revenue sharer or curator, read from the
// portal's varying JSON shapes and echoed back with its id in the JSON kind
// the portal used for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace portal {

struct Collaborator {
  std::string ID;      // member id as text: a JSON text trimmed, or a number as written
  std::string Name;    // display name
  int64_t Share = 0;   // revenue share in percent
  double Rating = 0;   // 0 when the portal gives none
  base::ojson raw;     // the member object as received (or rebuilt); null when empty

  Collaborator WithShare(int64_t n) const;

  // object is the JSON object that requests send for this member: raw with
  // "id" and "fullName" added when missing and "collabShare" always set.
  base::ojson object() const;
  // memberID is the id as the portal gave it: "id" of object (a number
  // stays a number), else ID as a text.
  base::ojson memberID() const;

  // MarshalJSON writes the stored form {"id", "name", "share" (left out
  // when 0)}; UnmarshalJSON reads it back, rebuilding raw from the stored
  // id and name. Only the stored form's members are kept: a sharer's rating
  // is not stored.
  base::ojson MarshalJSON() const;
  base::Status UnmarshalJSON(const base::json& stored);
  base::Status UnmarshalJSON(const base::ojson& stored);

  bool operator==(const Collaborator&) const = default;
};

// parseCollaborator reads one member object of the portal; the ID is empty
// when the value yields no member (not an object, or no id under any name).
Collaborator parseCollaborator(const base::ojson& value);
// parseCollaborators reads an array of member objects in order, leaving out
// those without an id; anything but an array gives an empty list.
std::vector<Collaborator> parseCollaborators(const base::ojson& value);

}  // namespace portal
