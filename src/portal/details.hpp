// The portal metadata block of a clip and the editable bundle around it.
//
// Details is stored inline in every draft of drafts.json, compared to find
// unsaved edits, mapped onto portal footage records and written to the
// portal through apply. MetadataEdit adds the title, description and
// keywords that the forms, upload checks and captioning work on.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/time.hpp"

namespace portal {

// Details; the zero value means nothing is filled in. Dates are held as
// 00:00 UTC of the chosen day.
struct Details {
  int64_t CategoryID = 0;         // "categoryId": 1 to 20; 0 = none
  std::string BatchName;          // "batchName"
  bool Editorial = false;         // "editorial"
  std::string EditorialText;      // "editorialText"
  std::string EditorialCity;      // "editorialCity"
  std::string EditorialState;     // "editorialState"
  std::string EditorialCountry;   // "editorialCountry": a country value
  base::Time EditorialDate;       // "editorialDate"
  std::string ShootingCountry;    // "shootingCountry": a country value
  base::Time ShootingDate;        // "shootingDate"

  // Normalized is the canonical copy: white space of the free texts
  // collapsed, the editorial block cleared when not editorial, dates moved
  // to midnight UTC of their calendar day.
  Details Normalized() const;
  // Equal compares the normalised copies, dates as instants.
  bool Equal(const Details& other) const;

  // apply writes the normalised details under the portal's write keys into
  // a footage object; other members keep their values. The batch name is
  // not written here.
  void apply(base::ojson& footage) const;

  // MarshalJSON appends the stored keys in order, leaving out empty texts,
  // false, 0 and zero times. UnmarshalJSON reads them from a record
  // (names matched without regard to case, missing or null members left
  // alone); a member of the wrong kind fails, after the members before it
  // have been read.
  void MarshalJSON(base::ojson& into) const;
  base::Status UnmarshalJSON(const base::json& from);
  base::Status UnmarshalJSON(const base::ojson& from);

  bool operator==(const Details&) const = default;
};

// Field-problem and advice maps: field key ("title", "description",
// "keywords", "category", "editorialText", …) to one message.
using FieldMessages = std::map<std::string, std::string>;

// MetadataEdit is the editable metadata of one clip: built from a draft, a
// footage record or a form; it has no stored form.
struct MetadataEdit : Details {
  std::string Title;
  std::string Description;
  std::vector<std::string> Keywords;  // in the user's order

  // Problems is the field-problem map as of now (validate.hpp).
  FieldMessages Problems() const;
  // Advice gives the writing hints for a clip of the frame rate (0 when
  // unknown; advice.hpp).
  FieldMessages Advice(double frameRate) const;

  bool operator==(const MetadataEdit&) const = default;
};

// day is the calendar day of t, as seen in t's own zone, at 00:00 UTC; the
// zero time stays zero.
base::Time day(const base::Time& t);

// collapseSpace replaces every run of white space by one space and trims.
std::string collapseSpace(std::string_view s);

}  // namespace portal
