/*
 * Turns a clip's suggestion into a line of advice and into JSON, and reads it back from that JSON.
 * ToJSON and SuggestionFromJSON mirror each other key by key, so a key renamed or added in one
 * needs the same change in the other. Reading starts from a default Suggestion and fills in what
 * the object holds.
 */
#include "caption/suggestion.hpp"

namespace caption {

// With both flags set the text is "Editorial use: shows logos or brand names and a public event."
std::string Suggestion::EditorialNote() const {
  std::vector<std::string> items;
  if (VisibleBrands) items.push_back("logos or brand names");
  if (PublicEvent) items.push_back("a public event");
  if (!items.empty()) {
    std::string note = "Editorial use: shows " + items[0];
    for (size_t i = 1; i < items.size(); ++i) note += " and " + items[i];
    return note + ".";
  }
  // Reached only without brands or an event, so an editorial note never mentions the faces as
  // well.
  if (RecognizableFaces) return "Recognizable faces: needs a model release, or mark as editorial.";
  return "";
}

base::ojson ToJSON(const Suggestion& s) {
  base::ojson out = base::ojson::object();
  out["title"] = s.Title;
  out["description"] = s.Description;
  if (!s.FileName.empty()) out["fileName"] = s.FileName;
  out["keywords"] = s.Keywords;
  if (s.CategoryID != 0) out["categoryId"] = s.CategoryID;
  if (s.RecognizableFaces) out["recognizableFaces"] = true;
  if (s.VisibleBrands) out["visibleBrands"] = true;
  if (s.PublicEvent) out["publicEvent"] = true;
  if (s.Editorial) out["editorial"] = true;
  if (!s.Device.empty()) out["device"] = s.Device;
  if (!s.ShootingDate.IsZero()) out["shootingDate"] = base::FormatRFC3339(s.ShootingDate);
  if (!s.ShootingCountry.empty()) out["shootingCountry"] = s.ShootingCountry;
  return out;
}

base::Result<Suggestion> SuggestionFromJSON(const base::json& value) {
  if (!value.is_object()) return base::Failf("could not read the suggestion: not a JSON object");
  Suggestion s;
  base::Read(value, "title", s.Title);
  base::Read(value, "description", s.Description);
  base::Read(value, "fileName", s.FileName);
  // A value that is not an array leaves the list empty, and elements that are not strings are
  // dropped; neither fails the reading.
  if (const base::json* kw = base::Find(value, "keywords"); kw != nullptr && kw->is_array()) {
    for (const auto& k : *kw) {
      if (k.is_string()) s.Keywords.push_back(k.get<std::string>());
    }
  }
  base::Read(value, "categoryId", s.CategoryID);
  base::Read(value, "recognizableFaces", s.RecognizableFaces);
  base::Read(value, "visibleBrands", s.VisibleBrands);
  base::Read(value, "publicEvent", s.PublicEvent);
  base::Read(value, "editorial", s.Editorial);
  base::Read(value, "device", s.Device);
  std::string date;
  // An empty date keeps the zero time, while a date that can't be parsed fails the whole
  // suggestion.
  if (base::Read(value, "shootingDate", date) && !date.empty()) {
    auto t = base::ParseRFC3339(date);
    if (!t) return base::Fail(base::Error::Wrap("could not read the suggestion's shooting date", t.error()));
    s.ShootingDate = *t;
  }
  base::Read(value, "shootingCountry", s.ShootingCountry);
  return s;
}

}  // namespace caption
