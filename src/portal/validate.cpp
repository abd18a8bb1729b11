/*
 * Checks a clip's title, description, keywords and editorial details, and collects at most one
 * message per field. problemsAt runs the checks on one edit; a check that returns an empty string
 * leaves no entry, so an empty map means no problem was found. Titles and longer texts share
 * hasEmoji and containsRestricted, which work from the constant word tables at the top. Those
 * tables depend on their order and their lower-case spelling.
 */
#include "portal/validate.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/unicode.hpp"
#include "portal/countryname.hpp"
#include "portal/keywords.hpp"
#include "portal/patterns.hpp"

namespace portal {

namespace {

// Number of entries at the head of restrictedTable that restrictedWords skips. It must grow with
// them: a sixteenth common word with the count left at 15 would have the last of them refused in
// titles and texts too.
constexpr size_t kCommonWords = 15;

// Entries are compared exactly with lower-cased text. A single word matches whole words only, so
// "audi" refuses "Audi" but not "audience"; entries with a space or hyphen are also sought as
// substrings.
constexpr std::string_view restrictedTable[] = {
    // common words: refused as keywords, allowed in texts
    "the", "are", "is", "was", "were", "and", "or", "at", "on", "in", "for", "a", "an", "to", "about",
    // restricted entries proper
    "despain", "rekindle", "sexting", "shutterstock", "pond5", "istock", "getty", "getty images", "adobestock",
    "adobe stock", "depositphotos", "envato", "envato elements", "videohive", "storyblocks", "artlist", "artgrid",
    "motion array", "videvo", "freepik", "bigstock", "123rf", "alamy", "dissolve", "filmsupply", "rocketstock",
    "artbeats", "videezy", "terrorism", "stripper", "prostitute", "nudist", "sex and human sexual activity",
    "sexual issues", "naked", "breast", "nipple", "human groin", "buttocks", "reproductive organ", "sex toy", "fuck",
    "erotic", "penis", "bitch", "foreplay", "fetish", "crotch", "slut", "bondage", "kinky", "confederate flag",
    "qanon", "q anon", "bomb", "bombing", "wound", "injury", "ruvirive", "ruviriveguild", "honky", "audi", "svg",
    "mixed race", "mixed-race", "sexy", "paki", "wop", "homo", "oral sex", "sex symbol", "eroticism", "munt", "kike",
    "mulato", "squaw", "afro-american", "folgefonna",
};

constexpr std::string_view stopWordTable[] = {"to", "of", "with", "a", "an", "the", "at", "in", "on", "this", "that", "those"};

constexpr std::string_view exemptTable[] = {"breast cancer", "breast feeding"};

std::vector<std::string_view> buildMultiWord() {
  std::vector<std::string_view> out;
  for (auto entry : restrictedTable) {
    if (entry.find_first_of(" -") != std::string_view::npos) out.push_back(entry);
  }
  return out;
}

bool isStopWord(std::string_view word) {
  return std::find(std::begin(stopWordTable), std::end(stopWordTable), word) != std::end(stopWordTable);
}

// Copies the stretches between matches and resumes after each match, so text put in is never
// scanned again. from must not be empty: find would then match at start forever.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  for (size_t at = s.find(from); at != std::string_view::npos; at = s.find(from, start)) {
    out.append(s.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  return out.append(s.substr(start));
}

// Length counts code points, not bytes, so 100 Cyrillic letters fit although they take 200 bytes
// in UTF-8. An empty title passes, as there is no lower bound.
std::string titleProblem(std::string_view title) {
  auto t = base::TrimSpace(title);
  size_t n = base::CodePointCount(t);
  if (n > kMaxTitle) return fmt::format("Use at most {} characters (now {}).", kMaxTitle, n);
  if (hasEmoji(t)) return "Emoji and graphic characters aren't allowed.";
  if (containsRestricted(t)) return "Contains a restricted word.";
  return {};
}

std::string keywordsProblem(const std::vector<std::string>& keywords) {
  // The count is taken after normalizing, so 8 entries that normalize to 7 are refused and the
  // message says 7.
  auto list = NormalizeKeywords(keywords);
  if (list.size() < kMinKeywords || list.size() > kMaxKeywords) {
    return fmt::format("Use {}–{} unique keywords (now {}).", kMinKeywords, kMaxKeywords, list.size());
  }
  for (const auto& k : list) {
    if (restrictedKeyword(k)) return fmt::format("“{}” is a common or restricted keyword.", k);
    if (base::Fields(k).size() > kMaxKeywordWords) {
      return fmt::format("Keyword phrases are limited to {} words (“{}”).", kMaxKeywordWords, k);
    }
    if (hasEmoji(k)) return "Emoji and graphic characters aren't allowed.";
  }
  return {};
}

}  // namespace

std::span<const std::string_view> restrictedList() { return restrictedTable; }
std::span<const std::string_view> restrictedWords() { return std::span(restrictedTable).subspan(kCommonWords); }
std::span<const std::string_view> multiWord() {
  // Built on the first call and kept for the program's life, so the returned span stays valid.
  static const std::vector<std::string_view> list = buildMultiWord();
  return list;
}
std::span<const std::string_view> stopWords() { return stopWordTable; }
std::span<const std::string_view> exemptPhrases() { return exemptTable; }

FieldMessages MetadataEdit::Problems() const { return problemsAt(base::Time::Now(), *this); }

FieldMessages problemsAt(const base::Time& now, const MetadataEdit& edit) {
  FieldMessages problems;
  // Drops empty messages, so results can be passed straight in and a passing field never gets a
  // key.
  auto set = [&](const char* key, std::string message) {
    if (!message.empty()) problems[key] = std::move(message);
  };
  set("title", titleProblem(edit.Title));
  set("description", textProblem(edit.Description, "Add a description."));
  set("keywords", keywordsProblem(edit.Keywords));

  Details d = edit.Normalized();
  // Dates are compared with the day of now, so a clip dated today passes.
  const base::Time today = day(now);
  const char* future = "The date can't be in the future.";
  if (CategoryName(d.CategoryID).empty()) set("category", "Choose a category.");
  if (d.Editorial) {
    set("editorialText", textProblem(d.EditorialText, "Add the editorial text."));
    if (d.EditorialCity.empty()) set("editorialCity", "Add the city.");
    if (d.EditorialCountry.empty()) {
      set("editorialCountry", "Choose the country.");
    } else if (!knownCountry(d.EditorialCountry)) {
      set("editorialCountry", "Choose a country from the list.");
    }
    if (d.EditorialDate.IsZero()) {
      set("editorialDate", "Add the date.");
    } else if (d.EditorialDate.After(today)) {
      set("editorialDate", future);
    }
  }
  if (!d.ShootingCountry.empty() && !knownCountry(d.ShootingCountry)) {
    set("shootingCountry", "Choose a country from the list.");
  }
  if (d.ShootingDate.After(today)) set("shootingDate", future);
  return problems;
}

std::string textProblem(std::string_view text, std::string_view missing) {
  auto t = collapseSpace(text);
  size_t n = base::CodePointCount(t);
  if (t.empty()) return std::string(missing);
  if (hasEmoji(t)) return "Emoji and graphic characters aren't allowed.";
  if (RE2::PartialMatch(t, forbiddenCharacters())) return "Don't use @ < > / or &.";
  // The 5 is spelled out in the message and must follow kMinTextWords.
  if (base::Fields(t).size() < kMinTextWords) return "Use at least 5 words.";
  if (n < kMinTextChars || n > kMaxTextChars) {
    return fmt::format("Use {}–{} characters (now {}).", kMinTextChars, kMaxTextChars, n);
  }
  if (containsRestricted(t)) return "Contains a restricted word.";
  // Words are counted as wordsOf gives them, so "Sea" and "sea" share one count. The fifth use of
  // a word exceeds kMaxWordRepeats (4) and ends the check.
  std::map<std::string, int> counts;
  for (const auto& word : wordsOf(t)) {
    if (isStopWord(word)) continue;
    if (++counts[word] > kMaxWordRepeats) return fmt::format("“{}” is used too many times.", word);
  }
  return {};
}

bool hasEmoji(std::string_view text) {
  for (char32_t c : base::Decode(text)) {
    // The ranges add code points outside So, such as the skin-tone modifiers U+1F3FB–U+1F3FF. So
    // itself also takes in signs like © and °, which are refused too.
    if ((c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || base::InCategory(c, "So")) return true;
  }
  return false;
}

std::vector<std::string> wordsOf(std::string_view text) {
  auto t = base::ToLower(punctuationToSpaces(text));
  // Runs after lower-casing and before splitting, so "Breast cancer ward" yields only "ward". The
  // space put in keeps the neighbouring words apart.
  for (auto phrase : exemptTable) t = replaceAll(t, phrase, " ");
  return base::Fields(t);
}

bool containsRestricted(std::string_view text) {
  for (const auto& word : wordsOf(text)) {
    for (auto entry : restrictedWords()) {
      if (word == entry) return true;
    }
  }
  // An entry with a space can't equal a single word, so these are sought in the lower-cased text
  // itself. As substrings they also match inside longer words: "motion array" is found in "motion
  // arrays".
  auto lower = base::ToLower(text);
  for (auto entry : multiWord()) {
    if (lower.find(entry) != std::string::npos) return true;
  }
  return false;
}

}  // namespace portal
