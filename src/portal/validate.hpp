// The portal's metadata rules: the field-problem map of a clip's metadata
// with every message the rules produce, and the word tables behind them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "portal/details.hpp"

namespace portal {

inline constexpr size_t kMaxTitle = 100;        // characters
inline constexpr size_t kMinKeywords = 8;
inline constexpr size_t kMaxKeywords = 49;
inline constexpr size_t kMaxKeywordWords = 5;
inline constexpr size_t kMinTextWords = 5;      // descriptions, editorial texts
inline constexpr size_t kMinTextChars = 15;
inline constexpr size_t kMaxTextChars = 200;
inline constexpr int kMaxWordRepeats = 4;

// restrictedList: the 15 common words, then the 78 restricted entries proper
// (restrictedWords), all lower case.
std::span<const std::string_view> restrictedList();
std::span<const std::string_view> restrictedWords();
// multiWord: the entries of restrictedList holding a space or a hyphen.
std::span<const std::string_view> multiWord();
// stopWords are never counted as repeated words.
std::span<const std::string_view> stopWords();
// exemptPhrases are removed from a text before its words are compared with
// the restricted entries.
std::span<const std::string_view> exemptPhrases();

// problemsAt gives the field-problem map of the edit as of now: each field
// gets the message of the first rule it fails.
FieldMessages problemsAt(const base::Time& now, const MetadataEdit& edit);

// textProblem checks a description or editorial text; missing is the
// message for an empty text. Empty when the text passes.
std::string textProblem(std::string_view text, std::string_view missing);

// hasEmoji: a code point in category So (invalid UTF-8 reads as U+FFFD,
// which is one), or in U+1F000–U+1FAFF or U+2600–U+27BF.
bool hasEmoji(std::string_view text);

// wordsOf: the lower-case words of a text with the punctuation set turned
// into spaces and the exempt phrases removed.
std::vector<std::string> wordsOf(std::string_view text);

// containsRestricted: a word is a restricted entry proper, or the
// lower-cased text holds a multi-word entry anywhere.
bool containsRestricted(std::string_view text);

}  // namespace portal
