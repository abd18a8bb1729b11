// Pending metadata edits of portal clips and what a draft carries over to
// its footage.
#include "app/editing.hpp"

#include "base/unicode.hpp"
#include "portal/keywords.hpp"

namespace fernquill {

namespace {

// Serves sameMetadata, which compares keyword lists as single strings; order counts, so "a,b"
// differs from "b,a". An empty list gives an empty string.
std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ",";
    out += list[i];
  }
  return out;
}

}  // namespace

// The cast assigns just the Details part of the edit, so title, description and keywords are set
// one by one after it. Keywords leave here normalised, while the keywords field keeps its own
// form.
portal::MetadataEdit wsEdit::metadata() const {
  portal::MetadataEdit m;
  static_cast<portal::Details&>(m) = details;
  m.Title = title;
  m.Description = description;
  m.Keywords = portal::NormalizeKeywords(keywords);
  return m;
}

// Whitespace around the note is ignored, so adding a trailing space doesn't count as a change.
bool wsEdit::touched() const {
  return !sameMetadata(metadata(), base) || base::TrimSpace(note) != base::TrimSpace(baseNote);
}

bool sameMetadata(const portal::MetadataEdit& a, const portal::MetadataEdit& b) {
  return base::TrimSpace(a.Title) == base::TrimSpace(b.Title) &&
         portal::collapseSpace(a.Description) == portal::collapseSpace(b.Description) &&
         joined(portal::NormalizeKeywords(a.Keywords)) == joined(portal::NormalizeKeywords(b.Keywords)) &&
         static_cast<const portal::Details&>(a).Equal(b);
}

bool metadataPending(const portal::Footage& f) {
  return base::TrimSpace(f.Description).empty() && f.Keywords.empty();
}

// Starts from the footage's own metadata and fills gaps from the draft, so values already on the
// footage stay. The title is the one exception.
std::pair<portal::MetadataEdit, bool> carryOver(const library::Clip& draft, const portal::Footage& f) {
  portal::MetadataEdit m = f.Edit();
  const portal::Details d = draft.Details.Normalized();
  bool filled = false;
  std::string title = base::TrimSpace(draft.Title);
  if (!title.empty()) {
    std::string has = base::TrimSpace(m.Title);
    // While the footage's metadata is pending, its title may be replaced too: with no description
    // or keywords, "clip_01" gives way to the draft's "Harbour at dawn". An equal title is left
    // alone, so filled stays false.
    if (has.empty() || (metadataPending(f) && has != title)) {
      m.Title = draft.Title;
      filled = true;
    }
  }
  if (base::TrimSpace(m.Description).empty() && !base::TrimSpace(draft.Description).empty()) {
    m.Description = draft.Description;
    filled = true;
  }
  if (m.Keywords.empty() && !portal::NormalizeKeywords(draft.Keywords).empty()) {
    m.Keywords = draft.Keywords;
    filled = true;
  }
  if (m.CategoryID == 0 && d.CategoryID != 0) {
    m.CategoryID = d.CategoryID;
    filled = true;
  }
  if (base::TrimSpace(m.BatchName).empty() && !d.BatchName.empty()) {
    m.BatchName = d.BatchName;
    filled = true;
  }
  // The editorial fields travel as one group, so a caption is not mixed with another source's
  // place or date.
  if (!m.Editorial && d.Editorial) {
    m.Editorial = true;
    m.EditorialText = d.EditorialText;
    m.EditorialCity = d.EditorialCity;
    m.EditorialState = d.EditorialState;
    m.EditorialCountry = d.EditorialCountry;
    m.EditorialDate = d.EditorialDate;
    filled = true;
  }
  if (m.ShootingCountry.empty() && !d.ShootingCountry.empty()) {
    m.ShootingCountry = d.ShootingCountry;
    filled = true;
  }
  if (m.ShootingDate.IsZero() && !d.ShootingDate.IsZero()) {
    m.ShootingDate = d.ShootingDate;
    filled = true;
  }
  return {m, filled};
}

}  // namespace fernquill
