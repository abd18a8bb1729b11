/*
 * Converts clip details between three forms: the struct, the stored draft JSON and the portal's
 * footage record. Normalized defines the canonical form, and both Equal and apply work on it, so
 * differences it removes neither count as edits nor reach the portal. MarshalJSON and
 * UnmarshalJSON handle the stored form and keep the fields as they stand. Reading goes through a
 * small reader class that remembers the first error and turns the remaining reads into no-ops.
 */
#include "portal/details.hpp"

#include "base/unicode.hpp"

namespace portal {

// Works on a copy, so the caller's text keeps its spacing. The country values and the category are
// not collapsed.
Details Details::Normalized() const {
  Details d = *this;
  d.BatchName = collapseSpace(d.BatchName);
  d.EditorialText = collapseSpace(d.EditorialText);
  d.EditorialCity = collapseSpace(d.EditorialCity);
  d.EditorialState = collapseSpace(d.EditorialState);
  // Editorial fields left over from before the flag was switched off are dropped here, so two
  // clips that differ only in those are Equal.
  if (!d.Editorial) {
    d.EditorialText.clear();
    d.EditorialCity.clear();
    d.EditorialState.clear();
    d.EditorialCountry.clear();
    d.EditorialDate = {};
  }
  // Runs after the clearing above; day keeps a zero time zero, so a cleared or unset date stays
  // unset.
  d.EditorialDate = day(d.EditorialDate);
  d.ShootingDate = day(d.ShootingDate);
  return d;
}

// Looser than the defaulted operator==, which compares the raw fields: "a  b" and "a b" as batch
// names are Equal but not ==.
bool Details::Equal(const Details& other) const {
  Details a = Normalized(), b = other.Normalized();
  return a.CategoryID == b.CategoryID && a.BatchName == b.BatchName && a.Editorial == b.Editorial &&
         a.EditorialText == b.EditorialText && a.EditorialCity == b.EditorialCity &&
         a.EditorialState == b.EditorialState && a.EditorialCountry == b.EditorialCountry &&
         a.EditorialDate.Equal(b.EditorialDate) && a.ShootingCountry == b.ShootingCountry &&
         a.ShootingDate.Equal(b.ShootingDate);
}

// Unlike MarshalJSON, empty values are written too, as "" or null, so a value cleared in the form
// overwrites the one already in the footage object. Note the key change: ShootingCountry goes out
// as "shootingLocation".
void Details::apply(base::ojson& footage) const {
  Details d = Normalized();
  auto date = [](const base::Time& t) -> base::ojson {
    if (t.IsZero()) return nullptr;
    return base::FormatDate(t);
  };
  footage["categoryId"] = d.CategoryID;
  footage["editorial"] = d.Editorial;
  footage["editorialText"] = d.EditorialText;
  footage["editorialCity"] = d.EditorialCity;
  footage["editorialState"] = d.EditorialState;
  footage["editorialCountry"] = d.EditorialCountry;
  footage["editorialDate"] = date(d.EditorialDate);
  footage["shootingLocation"] = d.ShootingCountry;
  footage["shootingDate"] = date(d.ShootingDate);
}

// Stores the fields without normalising them, so editorial texts survive in a draft whose
// editorial flag is off. Keys that are left out are not erased from into, so an older value
// already there would remain.
void Details::MarshalJSON(base::ojson& into) const {
  auto text = [&](const char* key, const std::string& v) {
    if (!v.empty()) into[key] = v;
  };
  auto time = [&](const char* key, const base::Time& t) {
    if (!t.IsZero()) into[key] = base::FormatRFC3339(t);
  };
  if (CategoryID != 0) into["categoryId"] = CategoryID;
  text("batchName", BatchName);
  if (Editorial) into["editorial"] = true;
  text("editorialText", EditorialText);
  text("editorialCity", EditorialCity);
  text("editorialState", EditorialState);
  text("editorialCountry", EditorialCountry);
  time("editorialDate", EditorialDate);
  text("shootingCountry", ShootingCountry);
  time("shootingDate", ShootingDate);
}

namespace {

// The readers fail on a member of the wrong kind, the way a typed JSON
// decoder does; absent and null members leave the field alone.
template <class J>
class reader {
 public:
  // Keeps a reference to the object, which must outlive the reader.
  explicit reader(const J& obj) : obj_(obj) {}

  void text(const char* key, std::string& out) {
    if (auto v = member(key)) {
      if (v->is_string()) {
        out = v->template get<std::string>();
      } else {
        wrongKind(key, "a text");
      }
    }
  }
  void flag(const char* key, bool& out) {
    if (auto v = member(key)) {
      if (v->is_boolean()) {
        out = v->template get<bool>();
      } else {
        wrongKind(key, "true or false");
      }
    }
  }
  // A number with a fraction part, even 5.0, is a floating-point value in the JSON library and is
  // refused.
  void integer(const char* key, int64_t& out) {
    if (auto v = member(key)) {
      if (v->is_number_integer()) {
        out = v->template get<int64_t>();
      } else {
        wrongKind(key, "a whole number");
      }
    }
  }
  // Can fail in two ways, a member that is no string and a string that does not parse; in both
  // cases out keeps its earlier value.
  void time(const char* key, base::Time& out) {
    if (auto v = member(key)) {
      if (!v->is_string()) {
        wrongKind(key, "a time text");
        return;
      }
      auto t = base::ParseRFC3339(v->template get_ref<const std::string&>());
      if (!t) {
        fail(base::Error::Wrap(std::string("could not read \"") + key + "\"", t.error()));
        return;
      }
      out = *t;
    }
  }
  base::Status status() const {
    if (err_) return base::Fail(*err_);
    return {};
  }

 private:
  // Returns null for an absent member, a null member, or once an error is recorded. That last case
  // is what stops later reads, so callers need not check between fields.
  const J* member(const char* key) {
    if (err_) return nullptr;
    auto v = base::Find(obj_, key);
    if (v == nullptr || v->is_null()) return nullptr;
    return v;
  }
  // Looks the member up again to name its actual type. This relies on err_ still being unset,
  // since member would otherwise return null; it must therefore be called before fail, and only
  // for a member that was found.
  void wrongKind(const char* key, const char* want) {
    fail(base::Errorf("could not read \"{}\": expected {}, got {}", key, want, member(key)->type_name()));
  }
  void fail(base::Error e) {
    if (!err_) err_ = std::move(e);
  }
  const J& obj_;
  std::optional<base::Error> err_;
};

// One body serves both JSON types. The order of the reads decides which of several bad members is
// reported. Absent members leave d alone, so reading into a used Details mixes old and new values.
template <class J>
base::Status readDetails(Details& d, const J& obj) {
  if (!obj.is_object()) return base::Failf("could not read the clip details: expected an object, got {}", obj.type_name());
  reader<J> r(obj);
  r.integer("categoryId", d.CategoryID);
  r.text("batchName", d.BatchName);
  r.flag("editorial", d.Editorial);
  r.text("editorialText", d.EditorialText);
  r.text("editorialCity", d.EditorialCity);
  r.text("editorialState", d.EditorialState);
  r.text("editorialCountry", d.EditorialCountry);
  r.time("editorialDate", d.EditorialDate);
  r.text("shootingCountry", d.ShootingCountry);
  r.time("shootingDate", d.ShootingDate);
  return r.status();
}

}  // namespace

base::Status Details::UnmarshalJSON(const base::json& from) { return readDetails(*this, from); }
base::Status Details::UnmarshalJSON(const base::ojson& from) { return readDetails(*this, from); }

// The date fields are taken first and then rebuilt as UTC, so the day does not shift: 00:30 on 2
// March at +02:00 is still 1 March in UTC, yet gives 2 March 00:00 UTC.
base::Time day(const base::Time& t) {
  if (t.IsZero()) return t;
  auto f = t.Fields();
  return base::Time::Date(f.year, f.month, f.day);
}

// A space is added only before a word that follows another, so "  a   b " becomes "a b" and a text
// of white space alone becomes empty.
std::string collapseSpace(std::string_view s) {
  std::string out;
  for (const auto& word : base::Fields(s)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace portal
