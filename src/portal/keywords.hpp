// Keyword rules: one vocabulary for splitting, comparing, cleaning and
// filtering keywords everywhere in the program.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace portal {

// SplitKeywords cuts a text at every comma, trims the pieces and drops the
// empty ones; no other character separates keywords.
std::vector<std::string> SplitKeywords(std::string_view text);

// KeywordKey is the key under which two keywords count as the same: the
// keyword trimmed and lower-cased.
std::string KeywordKey(std::string_view keyword);

// NormalizeKeywords trims each keyword, strips trailing periods and
// apostrophes (white space before them stays) and drops empty keywords and
// later repeats ignoring case; the first form and the order are kept.
std::vector<std::string> NormalizeKeywords(const std::vector<std::string>& keywords);

// cleanKeywords is NormalizeKeywords under the name the portal client uses.
inline std::vector<std::string> cleanKeywords(const std::vector<std::string>& keywords) {
  return NormalizeKeywords(keywords);
}

// DedupeKeywords normalises the list and moves every single word that is
// also a word of a phrase in the list to the dropped list.
struct KeywordSplit {
  std::vector<std::string> kept;
  std::vector<std::string> dropped;
};
KeywordSplit DedupeKeywords(const std::vector<std::string>& keywords);

// FilterKeywords keeps the keywords the portal accepts (no common or
// restricted entries, emoji, forbidden characters or phrases over 5 words),
// drops single words contained in a kept phrase and returns at most 49.
std::vector<std::string> FilterKeywords(const std::vector<std::string>& keywords);

// restrictedKeyword reports whether a keyword is one of the 93 common or
// restricted entries, or contains a multi-word entry (both in lower case).
bool restrictedKeyword(std::string_view keyword);

}  // namespace portal
