/*
 * Splits, normalises and filters keyword lists, keeping the order of the input. FilterKeywords
 * builds on the others: normalised keywords pass the portal's rules one by one, and the survivors
 * are then deduplicated against each other's phrases.
 */
#include "portal/keywords.hpp"

#include <map>
#include <set>

#include "base/unicode.hpp"
#include "portal/patterns.hpp"
#include "portal/validate.hpp"

namespace portal {

std::vector<std::string> SplitKeywords(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // After a trailing comma start equals the size, which yields one empty piece that is dropped.
  // The last piece sets start past the size and ends the loop.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    auto piece = base::TrimSpace(text.substr(start, comma - start));
    if (!piece.empty()) out.push_back(std::move(piece));
    start = comma + 1;
  }
  return out;
}

std::string KeywordKey(std::string_view keyword) { return base::ToLower(base::TrimSpace(keyword)); }

std::vector<std::string> NormalizeKeywords(const std::vector<std::string>& keywords) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& keyword : keywords) {
    auto k = base::TrimSpace(keyword);
    while (!k.empty() && (k.back() == '.' || k.back() == '\'')) k.pop_back();
    if (k.empty()) continue;
    // insert reports false for a known key, so "Sea" followed by "sea." keeps only "Sea".
    if (!seen.insert(base::ToLower(k)).second) continue;
    out.push_back(std::move(k));
  }
  return out;
}

KeywordSplit DedupeKeywords(const std::vector<std::string>& keywords) {
  auto list = NormalizeKeywords(keywords);
  // Each word of a phrase, mapped to the first phrase that holds it.
  std::map<std::string, std::string> inPhrase;
  for (const auto& k : list) {
    auto words = base::Fields(base::ToLower(k));
    if (words.size() < 2) continue;
    for (auto& w : words) inPhrase.emplace(std::move(w), k);
  }
  KeywordSplit split;
  // A second pass, because a phrase may come after its word: "boat" is dropped even when "fishing
  // boat" follows it.
  for (auto& k : list) {
    bool single = k.find(' ') == std::string::npos;
    if (single && inPhrase.contains(base::ToLower(k))) {
      split.dropped.push_back(std::move(k));
    } else {
      split.kept.push_back(std::move(k));
    }
  }
  return split;
}

// Nothing is trimmed here, so surrounding white space would defeat the exact match; FilterKeywords
// passes normalised keywords.
bool restrictedKeyword(std::string_view keyword) {
  auto lower = base::ToLower(keyword);
  for (auto entry : restrictedList()) {
    if (lower == entry) return true;
  }
  for (auto entry : multiWord()) {
    if (lower.find(entry) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> FilterKeywords(const std::vector<std::string>& keywords) {
  std::vector<std::string> accepted;
  for (auto& k : NormalizeKeywords(keywords)) {
    if (restrictedKeyword(k) || hasEmoji(k) || RE2::PartialMatch(k, forbiddenCharacters()) ||
        base::Fields(k).size() > kMaxKeywordWords) {
      continue;
    }
    accepted.push_back(std::move(k));
  }
  // Only accepted keywords take part, so a refused phrase can't remove its single words. The cut
  // comes last so that dropped words don't use up places.
  auto kept = DedupeKeywords(accepted).kept;
  if (kept.size() > kMaxKeywords) kept.resize(kMaxKeywords);
  return kept;
}

}  // namespace portal
