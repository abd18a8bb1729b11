// The portal's fixed lists of countries and categories, the lookups on them
// and the search for a country named in free text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"

namespace portal {

// Country is one row of the portal's country list: the label the user sees
// and the value that drafts store and the portal receives.
struct Country {
  std::string Label;
  std::string Value;
};

// Countries are the 213 rows in the portal's order.
const std::vector<Country>& Countries();

// CountryLabel is the label of the row whose value v is; any other text is
// returned unchanged.
std::string CountryLabel(std::string_view value);
// knownCountry reports whether the text is exactly one of the values.
bool knownCountry(std::string_view text);

// countryName is one entry of the free-text search list: a normalised name
// (a row's label without its parenthesised part, or an alias) and its value.
struct countryName {
  std::string name;
  std::string value;
};
// countryNames is the search list, longest name first.
const std::vector<countryName>& countryNames();

// normName lower-cases the text and joins its runs of letters by single
// spaces; every other character, digits included, separates.
std::string normName(std::string_view text);

// CountryIn gives the value of the first country named in the text as whole
// words, longer names winning over shorter ones.
std::optional<std::string> CountryIn(std::string_view text);

struct Category {
  int64_t ID = 0;
  std::string Name;
};

// Categories are the 20 portal categories sorted by name (byte order).
const std::vector<Category>& Categories();
// CategoryName is the category's name, empty for an unknown id.
std::string CategoryName(int64_t id);

// LegacyCutoff is 2025-04-15 00:00 UTC: accounts that uploaded before it
// keep the older, larger upload limits.
inline constexpr base::Time LegacyCutoff{1744675200, 0, 0};

}  // namespace portal
