/*
 * Turns the portal's member objects and the stored form into Collaborator values, and those back
 * into request JSON. parseCollaborator tries several key names per field and keeps the object it
 * read in raw; object and memberID later draw on raw, so a numeric id goes back as a number. The
 * stored form lacks that object, so readStored builds a small raw from the id and name to keep
 * this working. An empty ID stands for no member.
 */
#include "portal/collaborator.hpp"

#include <climits>
#include <cmath>

#include "base/unicode.hpp"
#include "portal/jsontext.hpp"

namespace portal {

namespace {

// firstText is the first non-empty jsonText of the keys.
std::string firstText(const base::ojson& obj, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    auto text = jsonText(base::Find(obj, key));
    if (!text.empty()) return text;
  }
  return {};
}

// toInteger cuts toward zero, saturating where a 64-bit integer ends.
int64_t toInteger(double d) {
  // The negated test also catches NaN, which gives 0. The bounds lie just inside the 64-bit range
  // of about ±9.223e18, because casting a double outside that range is undefined.
  if (!(d > -9.2e18)) return d < 0 ? INT64_MIN : 0;
  if (d > 9.2e18) return INT64_MAX;
  return static_cast<int64_t>(std::trunc(d));
}

template <class J>
base::Status readStored(Collaborator& c, const J& stored) {
  if (!stored.is_object()) {
    return base::Failf("could not read a collaborator: expected an object, got {}", stored.type_name());
  }
  // A value that is not an object leaves c as it was; a failure after this point leaves it partly
  // filled.
  c = Collaborator{};
  auto id = base::Find(stored, "id");
  c.ID = jsonText(id);
  if (auto name = base::Find(stored, "name"); name && !name->is_null()) {
    if (!name->is_string()) return base::Failf("could not read a collaborator: \"name\" is {}, not a text", name->type_name());
    c.Name = name->template get<std::string>();
  }
  if (auto share = base::Find(stored, "share"); share && !share->is_null()) {
    if (!share->is_number_integer()) {
      return base::Failf("could not read a collaborator: \"share\" is {}, not a whole number", share->type_name());
    }
    c.Share = share->template get<int64_t>();
  }
  if (!c.ID.empty()) {
    c.raw = base::ojson::object();
    // Dumping and parsing carries the id from either JSON type into ojson and keeps its kind: 42
    // stays a number.
    c.raw["id"] = base::ojson::parse(id->dump());
    c.raw["fullName"] = c.Name;
  }
  return {};
}

}  // namespace

Collaborator Collaborator::WithShare(int64_t n) const {
  Collaborator c = *this;
  c.Share = n;
  return c;
}

base::ojson Collaborator::object() const {
  base::ojson obj = raw.is_object() ? raw : base::ojson::object();
  if (!obj.contains("id")) obj["id"] = ID;
  if (!obj.contains("fullName") && !Name.empty()) obj["fullName"] = Name;
  obj["collabShare"] = Share;
  return obj;
}

base::ojson Collaborator::memberID() const {
  auto obj = object();
  auto it = obj.find("id");
  // object adds an id when the key is missing but leaves a null one, so {"id": null, "memberId":
  // 7} ends as the text “7”.
  if (it != obj.end() && !it->is_null()) return *it;
  return ID;
}

base::ojson Collaborator::MarshalJSON() const {
  base::ojson out = base::ojson::object();
  out["id"] = memberID();
  out["name"] = Name;
  if (Share != 0) out["share"] = Share;
  return out;
}

base::Status Collaborator::UnmarshalJSON(const base::json& stored) { return readStored(*this, stored); }
base::Status Collaborator::UnmarshalJSON(const base::ojson& stored) { return readStored(*this, stored); }

Collaborator parseCollaborator(const base::ojson& value) {
  Collaborator c;
  if (!value.is_object()) return c;
  c.ID = firstText(value, {"id", "collabMemberId", "memberId"});
  c.Name = firstText(value, {"fullName", "collaboratorName", "name"});
  if (c.Name.empty()) {
    c.Name = base::TrimSpace(jsonText(base::Find(value, "firstName")) + " " + jsonText(base::Find(value, "lastName")));
  }
  c.Share = toInteger(firstNumber(value, {"collabShare", "share"}));
  c.Rating = firstNumber(value, {"rating", "avgRating"});
  c.raw = value;
  // A member without an id is dropped whole, name included, so callers need to test only ID.
  if (c.ID.empty()) return Collaborator{};
  return c;
}

std::vector<Collaborator> parseCollaborators(const base::ojson& value) {
  std::vector<Collaborator> out;
  if (!value.is_array()) return out;
  for (const auto& item : value) {
    auto c = parseCollaborator(item);
    if (!c.ID.empty()) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace portal
