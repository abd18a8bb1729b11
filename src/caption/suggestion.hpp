// The model's proposal for one clip, and its JSON form as the caption worker
// sends it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/time.hpp"

namespace caption {

struct Suggestion {
  std::string Title;                  // "title", always written
  std::string Description;            // "description", always written
  std::string FileName;               // "fileName"
  std::vector<std::string> Keywords;  // "keywords", always written
  int64_t CategoryID = 0;             // "categoryId"; 0 = no category
  bool RecognizableFaces = false;     // "recognizableFaces"
  bool VisibleBrands = false;         // "visibleBrands"
  bool PublicEvent = false;           // "publicEvent"
  bool Editorial = false;             // "editorial": brands or an event
  std::string Device;                 // "device": the device that ran the job
  base::Time ShootingDate;            // "shootingDate"; zero = none
  std::string ShootingCountry;        // "shootingCountry": a portal country value
  std::string DateSource;             // where the date came from; never in JSON
  std::string CountrySource;          // where the country came from; never in JSON

  // EditorialNote is the advice the flags call for: the editorial-use note
  // for brands or an event, else the model-release note for recognizable
  // faces, else empty.
  std::string EditorialNote() const;
};

// ToJSON writes the suggestion's keys in field order, empty ones left out
// except title, description and keywords.
base::ojson ToJSON(const Suggestion& s);
// SuggestionFromJSON reads the same form, keys matched without regard to
// case; it fails when the value is not an object.
base::Result<Suggestion> SuggestionFromJSON(const base::json& value);

}  // namespace caption
