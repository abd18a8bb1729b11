// Reading the model's reply: Parse turns the reply text into a Suggestion
// and cleans every field to the portal's taste.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "caption/suggestion.hpp"

namespace caption {

// Parse never fails: what cannot be read stays empty. A reply that is not
// valid UTF-8 (a cut inside a character) is read with U+FFFD in its place.
Suggestion Parse(std::string_view reply);

// rawReply is the reply as the model wrote it, before clean-up.
struct rawReply {
  std::string Title;                  // "title"
  std::string Description;            // "description"
  std::string FileName;               // "filename"
  std::string Category;               // "category"
  std::string People;                 // "people"
  std::string Brands;                 // "brands"
  std::string Event;                  // "event"
  std::vector<std::string> Keywords;  // "keywords"
};

// The steps of Parse.
bool decodeReply(std::string_view reply, rawReply& out);  // the JSON object, false when it can't be read
rawReply scanReply(std::string_view reply);               // the field patterns, for a broken reply
std::string jsonField(std::string_view reply, std::string_view key);
int64_t categoryID(std::string_view name);
std::string cleanDescription(std::string_view text);
std::string firstSentence(std::string_view text);
std::string subjectFirst(std::string_view text);
std::string cleanTitle(std::string_view text);
std::string titleFrom(std::string_view description);
std::string cleanFileName(std::string_view text);
std::string cleanKeyword(std::string_view text);
bool isNumber(std::string_view text);
std::vector<std::string> dedupe(const std::vector<std::string>& keywords);

// The word sets, all lower case.
bool subjectiveWord(std::string_view word);
bool fillerKeyword(std::string_view word);
bool seasonWord(std::string_view word);
bool sentenceAbbreviation(std::string_view word);
bool titleSmallWord(std::string_view word);

}  // namespace caption
