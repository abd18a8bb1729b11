/*
 * Takes a clip that passes validation, spoils one field at a time and compares the exact message
 * reported under that field's key. The problem() helper turns the map of field to message into one
 * string, "" when the field has none, so the case tables can hold plain text. A field carries a
 * single message, so rows that break two rules at once also pin which rule is checked first. Date
 * checks use a fixed local time, except for one test that goes through Problems() and the real
 * clock. The last two tests call the emoji and word-splitting rules directly.
 */
#include "portal/validate.hpp"

#include <gtest/gtest.h>

namespace {

using portal::MetadataEdit;

// A clip that passes every rule; each case spoils one field.
MetadataEdit clean() {
  MetadataEdit e;
  e.Title = "Waves at dawn";
  e.Description = "Gentle waves roll onto a sandy beach at dawn.";
  // Exactly eight, the fewest the keyword rule accepts: dropping one would break the tests that
  // expect this clip to have no problems at all.
  e.Keywords = {"sea", "waves", "beach", "dawn", "sand", "coast", "ocean", "calm"};
  e.CategoryID = 11;
  return e;
}

// Late evening is chosen so that 23:59 on the same date is still ahead of now but counts as today.
// The parse result is dereferenced unchecked, so the text must stay valid RFC 3339.
const base::Time kNow = *base::ParseRFC3339("2024-05-10T22:30:00+02:00");

// A missing key and an empty message both come back as "", so tests that must prove a field is
// absent ask the map itself with count() or empty(). The map is kept in p because the iterator
// points into it.
std::string problem(const MetadataEdit& e, const std::string& key) {
  auto p = portal::problemsAt(kNow, e);
  auto it = p.find(key);
  return it == p.end() ? "" : it->second;
}

TEST(Problems, CleanEditHasNone) { EXPECT_TRUE(portal::problemsAt(kNow, clean()).empty()); }

// An empty or blank title is no problem, unlike an empty description. The last row shows the unit
// of length: 101 letters, a space and ☀ are 103 code points but 105 bytes, and the message says
// 103.
TEST(Problems, Title) {
  struct Case {
    std::string title, want;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {std::string(100, 'a'), ""},
      {std::string(101, 'a'), "Use at most 100 characters (now 101)."},
      {"  " + std::string(98, 'e') + "é  ", ""},  // code points, trimmed
      {"Sunny day ☀", "Emoji and graphic characters aren't allowed."},
      {"Sunny day \xff", "Emoji and graphic characters aren't allowed."},  // invalid UTF-8 reads as U+FFFD
      {"Getty Images style", "Contains a restricted word."},
      {"The naked truth", "Contains a restricted word."},
      {"The sea and the sky", ""},  // common words are fine in texts
      {std::string(101, 'a') + " ☀", "Use at most 100 characters (now 103)."},  // length first
  };
  for (const auto& c : cases) {
    auto e = clean();
    e.Title = c.title;
    EXPECT_EQ(problem(e, "title"), c.want) << c.title;
  }
}

// The length edges start from "a b c d ", which is 8 characters and four of the five words needed:
// 8 + 6 is 14 and fails, 8 + 7 is 15 and passes, 8 + 192 is 200 and passes, 8 + 193 is 201 and
// fails. A hyphenated word stays whole, so "sex-toy" misses the entry that "SEX TOY" hits. Four
// uses of "rain" are fine and five are too many.
TEST(Problems, Description) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"", "Add a description."},
      {" \n\t ", "Add a description."},
      {"A cosy room at 20 °C with a fireplace.", "Emoji and graphic characters aren't allowed."},
      {"Logo © on a white wall here today.", "Emoji and graphic characters aren't allowed."},
      {"Email me at someone@example.com now please.", "Don't use @ < > / or &."},
      {"Fish & chips on a plate.", "Don't use @ < > / or &."},
      {"Four words only here.", "Use at least 5 words."},
      {"A b c d efghij", "Use 15–200 characters (now 14)."},
      {"A b c d efghijk", ""},
      {"a b c d " + std::string(192, 'x'), ""},
      {"a b c d " + std::string(193, 'x'), "Use 15–200 characters (now 201)."},
      {"Short: @ b", "Don't use @ < > / or &."},  // forbidden characters come before the word count
      {"People at a breast cancer awareness walk in town.", ""},
      {"A mother breast feeding her baby in a park.", ""},
      {"A statue with a bare breast in the museum.", "Contains a restricted word."},
      {"Shot in the style of the Getty-Images archive.", ""},
      {"A couple in a sex-toy shop window display.", ""},
      {"A SEX TOY shop window display at night.", "Contains a restricted word."},  // multi-word entry, any case
      {"Rain, rain, rain, rain and more rain here.", "“rain” is used too many times."},
      {"Rain rain rain rain falls down slowly.", ""},
      {"the the the the the sea is calm today.", ""},  // stop words never count
      {"  Waves   roll onto the   sandy beach  ", ""},
  };
  for (const auto& c : cases) {
    auto e = clean();
    e.Description = c.text;
    EXPECT_EQ(problem(e, "description"), c.want) << c.text;
  }
}

TEST(Problems, Keywords) {
  // Pads a list to eight entries so that the count rule stays quiet and the rule under test shows:
  // {"ok", "a b c d e f"} gains "one" to "six". A given keyword must not equal a filler, or only
  // seven unique ones would remain.
  auto eight = [](std::vector<std::string> first) {
    std::vector<std::string> k = std::move(first);
    for (const char* w : {"one", "two", "three", "four", "five", "six", "seven", "eight"}) {
      if (k.size() < 8) k.push_back(w);
    }
    return k;
  };
  // Uniqueness ignores case, outer spaces and a closing full stop, so "Sea", "sea " and "SEA."
  // count as 1. Common words that pass in texts are refused as keywords, and the message quotes
  // them as typed. The row with both a flame and too many words shows that phrase length is judged
  // before emoji.
  struct Case {
    std::vector<std::string> keywords;
    std::string want;
  } cases[] = {
      {{}, "Use 8–49 unique keywords (now 0)."},
      {{"Sea", "sea ", "SEA."}, "Use 8–49 unique keywords (now 1)."},
      {eight({"The"}), "“The” is a common or restricted keyword."},
      {eight({"sex toys"}), "“sex toys” is a common or restricted keyword."},
      {eight({"about"}), "“about” is a common or restricted keyword."},
      {eight({"ok", "a b c d e f"}), "Keyword phrases are limited to 5 words (“a b c d e f”)."},
      {eight({"a b c d e"}), ""},
      {eight({"fire 🔥"}), "Emoji and graphic characters aren't allowed."},
      {eight({"fire 🔥 a b c d e"}), "Keyword phrases are limited to 5 words (“fire 🔥 a b c d e”)."},
      {eight({"a b c d e f", "getty"}), "Keyword phrases are limited to 5 words (“a b c d e f”)."},  // list order
      {eight({"rock ."}), ""},
  };
  for (const auto& c : cases) {
    auto e = clean();
    e.Keywords = c.keywords;
    EXPECT_EQ(problem(e, "keywords"), c.want);
  }
  // k0 to k49 are all distinct, one more than allowed; dropping k49 leaves 49 and shows that the
  // upper limit itself is accepted.
  std::vector<std::string> fifty;
  for (int i = 0; i < 50; ++i) fifty.push_back("k" + std::to_string(i));
  auto e = clean();
  e.Keywords = fifty;
  EXPECT_EQ(problem(e, "keywords"), "Use 8–49 unique keywords (now 50).");
  fifty.pop_back();
  e.Keywords = fifty;
  EXPECT_EQ(problem(e, "keywords"), "");
}

// One edit is carried through several steps here, so each block depends on what the previous one
// left in e until clean() resets it.
TEST(Problems, Details) {
  auto e = clean();
  e.CategoryID = 0;
  EXPECT_EQ(problem(e, "category"), "Choose a category.");
  e.CategoryID = 21;
  EXPECT_EQ(problem(e, "category"), "Choose a category.");

  // Not editorial: the editorial block is ignored and cleared.
  e = clean();
  e.EditorialText = "@@@ <<< >>> &&&";
  EXPECT_TRUE(portal::problemsAt(kNow, e).empty());

  // Switching the flag on makes all four editorial fields required, and one run reports every gap
  // under its own key.
  e.Editorial = true;
  e.EditorialText = "";
  auto p = portal::problemsAt(kNow, e);
  EXPECT_EQ(p["editorialText"], "Add the editorial text.");
  EXPECT_EQ(p["editorialCity"], "Add the city.");
  EXPECT_EQ(p["editorialCountry"], "Choose the country.");
  EXPECT_EQ(p["editorialDate"], "Add the date.");

  e.EditorialText = "Runners cross the finish line of the city marathon.";
  e.EditorialCity = "  ";
  e.EditorialCountry = "United States of America (USA)";
  // Today is the local calendar day of now (10 May in +02:00, although it is
  // already 20:30 UTC).
  e.EditorialDate = *base::ParseRFC3339("2024-05-10T23:59:00+02:00");
  p = portal::problemsAt(kNow, e);
  // Uses count() because a field without a problem must be missing from the map, not just hold an
  // empty message.
  EXPECT_EQ(p.count("editorialText"), 0u);
  EXPECT_EQ(p["editorialCity"], "Add the city.");
  EXPECT_EQ(p["editorialCountry"], "Choose a country from the list.");
  EXPECT_EQ(p.count("editorialDate"), 0u);

  e.EditorialDate = base::Time::Date(2024, 5, 11);
  EXPECT_EQ(problem(e, "editorialDate"), "The date can't be in the future.");
  e.EditorialText = "Fans & players";
  EXPECT_EQ(problem(e, "editorialText"), "Don't use @ < > / or &.");

  e = clean();
  e.ShootingCountry = "United States of America (USA)";
  EXPECT_EQ(problem(e, "shootingCountry"), "Choose a country from the list.");
  e.ShootingCountry = "United States";
  EXPECT_EQ(problem(e, "shootingCountry"), "");
  e.ShootingDate = *base::ParseRFC3339("2024-05-11T00:30:00+02:00");  // 10 May in UTC, 11 May in its own zone
  EXPECT_EQ(problem(e, "shootingDate"), "The date can't be in the future.");
  e.ShootingDate = base::Time::Date(2024, 5, 10);
  EXPECT_EQ(problem(e, "shootingDate"), "");
  // An unset shooting date is accepted, whereas an unset editorial date on an editorial clip is a
  // problem.
  e.ShootingDate = {};
  EXPECT_EQ(problem(e, "shootingDate"), "");
}

// Problems() takes no time argument, so the year 2999 keeps the date in the future whenever the
// test runs. at() throws if the key is missing, which fails the test too.
TEST(Problems, ProblemsUsesTheCurrentTime) {
  auto e = clean();
  e.ShootingDate = base::Time::Date(2999, 1, 1);
  EXPECT_EQ(e.Problems().at("shootingDate"), "The date can't be in the future.");
}

TEST(Rules, HasEmoji) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"plain text, 100%", false}, {"°", true},      {"©", true},  {"😀", true}, {"\U0001F000", true},
      {"\u2600", true},            {"\u27BF", true}, {"é ñ ß", false}, {"\xc3", true}, {"€", false},
  };
  for (const auto& c : cases) EXPECT_EQ(portal::hasEmoji(c.text), c.want) << c.text;
}

// Words come back in lower case, hyphens join and apostrophes split, so "it's" gives "it" and "s".
// "BREAST CANCER" adds no "cancer" to the result, in line with the description cases that allow
// that phrase, and "breast" is listed once.
TEST(Rules, WordsOf) {
  EXPECT_EQ(portal::wordsOf("Breast-Cancer walk: BREAST CANCER, (breast) it's"),
            (std::vector<std::string>{"breast-cancer", "walk", "breast", "it", "s"}));
}

}  // namespace
