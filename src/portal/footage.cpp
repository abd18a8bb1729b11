/*
 * Turns listing and earnings replies into plain records and maps a clip's metadata to and from
 * Details. A listing runs from parseFootage through decodeRawFootage, where an itemReader collects
 * type mismatches in one flag, to footageOf, which copies most fields and derives a few. The two
 * replies treat bad entries differently: a listed item that doesn't decode is skipped, while a
 * malformed earnings entry fails the whole reply.
 */
#include "portal/footage.hpp"

#include <algorithm>
#include <cmath>

#include "portal/envelope.hpp"
#include "portal/jsontext.hpp"
#include "portal/keywords.hpp"
#include "portal/replies.hpp"

namespace portal {

// Location and ShotAt hold the shooting country and date under other names. The field list mirrors
// Details() below; a field added to only one of them would be lost on the way through Edit or
// back.
void Footage::SetDetails(const portal::Details& details) {
  portal::Details d = details.Normalized();
  CategoryID = d.CategoryID;
  BatchName = d.BatchName;
  Editorial = d.Editorial;
  EditorialText = d.EditorialText;
  EditorialCity = d.EditorialCity;
  EditorialState = d.EditorialState;
  EditorialCountry = d.EditorialCountry;
  EditorialDate = d.EditorialDate;
  Location = d.ShootingCountry;
  ShotAt = d.ShootingDate;
}

// The return type is qualified because inside Footage the plain name Details means this method.
portal::Details Footage::Details() const {
  portal::Details d;
  d.CategoryID = CategoryID;
  d.BatchName = BatchName;
  d.Editorial = Editorial;
  d.EditorialText = EditorialText;
  d.EditorialCity = EditorialCity;
  d.EditorialState = EditorialState;
  d.EditorialCountry = EditorialCountry;
  d.EditorialDate = EditorialDate;
  d.ShootingCountry = Location;
  d.ShootingDate = ShotAt;
  return d;
}

MetadataEdit Footage::Edit() const {
  MetadataEdit e;
  // The cast assigns only the Details part of the edit; its own members are filled in below.
  static_cast<portal::Details&>(e) = Details();
  e.Title = Title;
  e.Description = Description;
  e.Keywords = Keywords;
  return e;
}

// ---- reading listed items ----

namespace {

// The typed reads of an item: a member that is missing or null leaves the
// field alone; one of another JSON kind fails the whole item.
struct itemReader {
  const base::ojson& item;
  // Only ever goes from true to false. decodeRawFootage checks it once after all the reads, so
  // their order doesn't matter.
  bool ok = true;

  const base::ojson* member(std::string_view key) const {
    const base::ojson* v = base::Find(item, key);
    return v && !v->is_null() ? v : nullptr;
  }
  void text(std::string_view key, std::string& out) {
    if (const auto* v = member(key)) {
      if (v->is_string()) out = v->get<std::string>();
      else ok = false;
    }
  }
  void flag(std::string_view key, bool& out) {
    if (const auto* v = member(key)) {
      if (v->is_boolean()) out = v->get<bool>();
      else ok = false;
    }
  }
  void number(std::string_view key, double& out) {
    if (const auto* v = member(key)) {
      if (v->is_number()) out = v->get<double>();
      else ok = false;
    }
  }
  // A float is accepted when it is whole: 12.0 gives 12, while 12.5 fails the item. The 9e18 bound
  // lies just under the int64_t maximum of about 9.22e18, which keeps the cast from a double
  // defined.
  void integer(std::string_view key, int64_t& out) {
    if (const auto* v = member(key)) {
      if (v->is_number_integer()) {
        out = v->get<int64_t>();
      } else if (v->is_number_float() && std::trunc(v->get<double>()) == v->get<double>() &&
                 std::abs(v->get<double>()) < 9e18) {
        out = static_cast<int64_t>(v->get<double>());
      } else {
        ok = false;
      }
    }
  }
  // Unlike the typed reads, time and loose never clear ok and always assign: an unreadable date
  // becomes the zero time, and an unexpected kind becomes an empty text.
  void time(std::string_view key, base::Time& out) { out = portalTime(base::Find(item, key)); }
  void loose(std::string_view key, std::string& out) { out = jsonText(base::Find(item, key)); }
  // Only the array itself is checked here; its elements are left to parseCollaborators.
  void members(std::string_view key, std::vector<Collaborator>& out) {
    if (const auto* v = member(key)) {
      if (v->is_array()) out = parseCollaborators(*v);
      else ok = false;
    }
  }
};

}  // namespace

base::Time portalTime(const base::ojson* value) {
  if (!value || !value->is_string()) return {};
  const std::string& text = value->get_ref<const std::string&>();
  if (auto t = base::ParseRFC3339(text)) return *t;
  if (auto t = base::ParseDate(text)) return *t;
  return {};
}

base::Result<rawFootage> decodeRawFootage(const base::ojson& item) {
  if (!item.is_object()) return base::Failf("json: a footage item is {}, not an object", item.type_name());
  rawFootage r;
  itemReader in{item};
  in.text("footageId", r.footageId);
  in.text("footageTitle", r.footageTitle);
  in.text("originalFileName", r.originalFileName);
  in.text("description", r.description);
  in.text("keywords", r.keywords);
  in.text("batchName", r.batchName);
  in.text("transitionStatus", r.transitionStatus);
  in.text("approvalStatus", r.approvalStatus);
  in.time("submissionDate", r.submissionDate);
  in.time("createdAt", r.createdAt);
  in.time("shootingDate", r.shootingDate);
  in.time("editorialDate", r.editorialDate);
  in.text("shootingLocation", r.shootingLocation);
  in.text("ownerFullName", r.ownerFullName);
  in.number("ownership", r.ownership);
  in.flag("editorial", r.editorial);
  in.text("editorialText", r.editorialText);
  in.text("editorialCity", r.editorialCity);
  in.text("editorialState", r.editorialState);
  in.text("editorialCountry", r.editorialCountry);
  in.flag("canDelete", r.canDelete);
  in.integer("categoryId", r.categoryId);
  in.integer("secondaryCategoryId", r.secondaryCategoryId);
  in.members("sharers", r.sharers);
  in.members("curators", r.curators);
  in.loose("projectId", r.projectId);
  in.loose("curationStatus", r.curationStatus);
  in.loose("noteToOwner", r.noteToOwner);
  in.text("thumbnail", r.thumbnail);
  in.integer("folder", r.folder);
  in.flag("unavailableContent", r.unavailableContent);
  if (!in.ok) return base::Failf("json: a footage item has a member of the wrong kind");
  return r;
}

Footage footageOf(const rawFootage& r, const base::ojson& raw) {
  Footage f;
  f.ID = r.footageId;
  f.Title = r.footageTitle;
  f.FileName = r.originalFileName;
  f.Description = r.description;
  f.Keywords = SplitKeywords(r.keywords);
  f.BatchName = r.batchName;
  f.Status = r.transitionStatus;
  f.ApprovalStatus = r.approvalStatus;
  // Without a submission date this equals UploadedAt, so a set SubmittedAt alone doesn't show that
  // the clip was submitted.
  f.SubmittedAt = r.submissionDate.IsZero() ? r.createdAt : r.submissionDate;
  f.UploadedAt = r.createdAt;
  f.ShotAt = r.shootingDate;
  f.Location = r.shootingLocation;
  f.Owner = r.ownerFullName;
  double own = std::trunc(r.ownership);
  // The fraction is cut towards zero, so 33.9 becomes 33. The range is tested before the cast
  // because converting a double that doesn't fit an int64_t is undefined; such values give 0.
  f.Ownership = std::isfinite(own) && std::abs(own) < 9e18 ? static_cast<int64_t>(own) : 0;
  f.Editorial = r.editorial;
  f.EditorialText = r.editorialText;
  f.EditorialCity = r.editorialCity;
  f.EditorialState = r.editorialState;
  f.EditorialCountry = r.editorialCountry;
  f.EditorialDate = r.editorialDate;
  f.CanDelete = r.canDelete;
  f.CategoryID = r.categoryId;
  f.SecondaryCategoryID = r.secondaryCategoryId;
  f.Sharers = r.sharers;
  f.Curators = r.curators;
  f.ProjectID = r.projectId;
  f.CurationStatus = r.curationStatus;
  f.NoteToOwner = r.noteToOwner;
  f.thumbnail = r.thumbnail;
  f.folder = r.folder;
  // Keeps the whole item, so members that have no field of their own can still be looked up.
  f.raw = raw;
  return f;
}

std::pair<int, bool> Footage::DaysLeft(base::Time now) const {
  if (UploadedAt.IsZero()) return {0, false};
  base::Time end = UploadedAt.Add(std::chrono::hours(24 * 30));
  auto left = end.Sub(now);
  // Hours are kept as a fraction so that a part of a day survives until the rounding. With 12
  // hours left, 0.5 rounds up to 1; 12 hours past the end, -0.5 gives 0; 36 hours past it, -1.5
  // gives -1.
  double hours = std::chrono::duration<double, std::ratio<3600>>(left).count();
  return {static_cast<int>(std::ceil(hours / 24)), true};
}

base::Result<FootagePage> parseFootage(std::string_view reply) {
  constexpr std::string_view kUnrecognized = "portal returned an unrecognized footage list";
  // The opened text is not used further. This call only turns away replies that are not envelopes,
  // as parseList is given the original reply.
  auto plain = decodeEnvelope(reply);
  if (!plain) return base::Fail(base::Error(std::string(kUnrecognized)));
  auto list = parseList(reply);
  if (!list) return base::Fail(base::Error(std::string(kUnrecognized)));
  FootagePage out;
  // Counted before any item is skipped, so Total can be larger than the number of Items. A portal
  // total of 0 with 20 items sent gives 20.
  out.Total = std::max<int64_t>(list->total, static_cast<int64_t>(list->items.size()));
  for (const auto& item : list->items) {
    auto r = decodeRawFootage(item);
    // The decode result is tested first, because r may be dereferenced only on success.
    if (!r || r->footageId.empty()) continue;
    out.Items.push_back(footageOf(*r, item));
  }
  return out;
}

base::Result<std::vector<EarningMonth>> parseEarnings(std::string_view reply) {
  // Every fault in the reply's shape gives this same error, and the months read before it are
  // discarded.
  auto fail = [] { return base::Fail(base::Error("portal returned unrecognized earnings")); };
  auto value = base::ParseOrdered(openedReply(reply));
  if (!value || !value->is_object()) return fail();
  const base::ojson* items = base::Find(*value, "items");
  if (!items || !items->is_array()) return fail();
  std::vector<EarningMonth> out;
  for (const auto& item : *items) {
    if (!item.is_object()) return fail();
    EarningMonth m;
    // A missing or null member keeps its default, so {"earned": 12.5} gives an empty Period and
    // still counts as a month.
    if (const auto* p = base::Find(item, "period"); p && !p->is_null()) {
      if (!p->is_string()) return fail();
      m.Period = p->get<std::string>();
    }
    if (const auto* e = base::Find(item, "earned"); e && !e->is_null()) {
      if (!e->is_number()) return fail();
      m.Earned = e->get<double>();
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace portal
