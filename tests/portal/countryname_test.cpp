/*
 * Pins the fixed country and category tables and the text rules that read them. The table tests
 * fix exact values, order and sizes, since a value must match to the character while a label is
 * only for display. The free-text tests then follow a caption or file name through normName, which
 * reduces it to lower-case words, and CountryIn, which looks for a country among those words. The
 * search-list test guards the ordering that makes this lookup pick the right country when one name
 * contains another.
 */
#include "portal/countryname.hpp"

#include <gtest/gtest.h>

#include "portal/patterns.hpp"

namespace {

TEST(Countries, TableShapeAndSpecialValues) {
  const auto& rows = portal::Countries();
  ASSERT_EQ(rows.size(), 213u);
  EXPECT_EQ(rows.front().Label, "Afghanistan");
  EXPECT_EQ(rows.back().Label, "Zimbabwe");
  int differing = 0;
  // Each comparison adds 0 or 1. United States and Guadeloupe, whose labels appear in
  // LabelOfValue, are among the rows that count.
  for (const auto& r : rows) differing += r.Label != r.Value;
  EXPECT_EQ(differing, 3);
  EXPECT_TRUE(portal::knownCountry("Guadeloupe\u00A0(France)"));
  EXPECT_TRUE(portal::knownCountry("Martinique\u00A0(France)"));
  // The value holds a no-break space, U+00A0, so the same text with an ordinary space is refused.
  // Values must be passed on unchanged, never retyped or trimmed.
  EXPECT_FALSE(portal::knownCountry("Guadeloupe (France)"));
  EXPECT_FALSE(portal::knownCountry("United States of America (USA)"));
  EXPECT_TRUE(portal::knownCountry("United States"));
  EXPECT_FALSE(portal::knownCountry("united states"));
  EXPECT_FALSE(portal::knownCountry(""));
}

TEST(Countries, LabelOfValue) {
  EXPECT_EQ(portal::CountryLabel("United States"), "United States of America (USA)");
  EXPECT_EQ(portal::CountryLabel("Guadeloupe\u00A0(France)"), "Guadeloupe (France)");
  EXPECT_EQ(portal::CountryLabel("France"), "France");
  // A text that is no known value comes back as it went in, so a caller cannot tell from the
  // result whether the country exists.
  EXPECT_EQ(portal::CountryLabel("Atlantis"), "Atlantis");
  EXPECT_EQ(portal::CountryLabel(""), "");
}

TEST(Countries, NormName) {
  EXPECT_EQ(portal::normName("Cote d'Ivoire"), "cote d ivoire");
  // Digits and punctuation both turn into spaces and runs of spaces collapse to one, so
  // "-2024.mp4" leaves only " mp".
  EXPECT_EQ(portal::normName("trip_to_the_UK-2024.mp4"), "trip to the uk mp");
  // Lower-casing reaches beyond ASCII, while the accents themselves stay.
  EXPECT_EQ(portal::normName("  ÉTÉ à Curaçao "), "été à curaçao");
  EXPECT_EQ(portal::normName("12345"), "");
}

TEST(Countries, CountryInFreeText) {
  struct Case {
    const char* text;
    const char* want;  // null: not found
  } cases[] = {
      {"Sunset over Lake Geneva in Switzerland", "Switzerland"},
      {"trip_to_the_UK", "United Kingdom (UK)"},
      {"Holland", "Netherlands"},
      {"usa", "United States"},
      {"Road trip across the USA!", "United States"},
      {"Market in Chad", nullptr},
      {"jordan river", nullptr},
      {"Georgia peaches", nullptr},
      {"New Jersey shore", nullptr},
      {"Abidjan, Cote d'Ivoire", "Cote d'Ivoire"},
      {"20240501", nullptr},
      {"", nullptr},
      {"Juba, South Sudan", "South Sudan"},
      {"Khartoum, Sudan", "Sudan"},
      {"St Thomas, United States Virgin Islands", "United States Virgin Islands (US)"},
      {"Guadeloupe beach", "Guadeloupe\u00A0(France)"},
      {"Istanbul, Türkiye", "Turkey"},
      {"Papua New Guinea highlands", "Papua New Guinea"},
      {"Bissau, Guinea-Bissau", "Guinea-Bissau"},
      {"Sudanese", nullptr},  // whole words only
  };
  // Longer names must win: "South Sudan" also contains "sudan", and "United States Virgin Islands"
  // also contains "united states". Chad, jordan and Georgia give nothing because they are just as
  // often a person, a river or a state.
  for (const auto& c : cases) {
    auto got = portal::CountryIn(c.text);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.text << " gave " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("(none)"), c.want) << c.text;
    }
  }
}

TEST(Countries, SearchListIsLongestFirstWithRowsBeforeAliases) {
  const auto& names = portal::countryNames();
  for (size_t i = 1; i < names.size(); ++i) {
    EXPECT_GE(names[i - 1].name.size(), names[i].name.size()) << names[i].name;
  }
  // 213 rows less the three excluded names, plus 15 aliases.
  EXPECT_EQ(names.size(), 213u - 3 + 15);
  // "united kingdom" is both a row name (the label cut before " (UK)") and
  // an alias; among equal lengths the row comes first.
  size_t rowAt = names.size(), aliasAt = names.size();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].name == "united kingdom" && rowAt == names.size()) rowAt = i;
    if (names[i].name == "united kingdom" && i != rowAt) aliasAt = i;
  }
  EXPECT_LT(rowAt, aliasAt);
}

TEST(Categories, OrderAndNames) {
  const auto& list = portal::Categories();
  ASSERT_EQ(list.size(), 20u);
  std::vector<int64_t> ids;
  for (const auto& c : list) ids.push_back(c.ID);
  // The list order is not the ID order: 7 stands before 6, and 2 comes after 12. Index 11
  // therefore holds ID 2, and CategoryName has to look up by ID instead of using it as an index.
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 3, 4, 5, 7, 6, 8, 9, 10, 11, 12, 2, 13, 14, 15, 16, 17, 18, 19, 20}));
  EXPECT_EQ(list[11].Name, "Objects & Graphics");
  EXPECT_EQ(portal::CategoryName(18), "Time Lapse");
  EXPECT_EQ(portal::CategoryName(0), "");
  EXPECT_EQ(portal::CategoryName(21), "");
  EXPECT_EQ(portal::CategoryName(-1), "");
}

TEST(Categories, LegacyCutoff) { EXPECT_EQ(portal::LegacyCutoff, base::Time::Date(2025, 4, 15)); }

TEST(Patterns, MatchWhatTheRulesNeed) {
  EXPECT_TRUE(RE2::FullMatch("m_12-ab", portal::memberIDPattern()));
  EXPECT_FALSE(RE2::FullMatch("m 12", portal::memberIDPattern()));
  EXPECT_FALSE(RE2::FullMatch(std::string(129, 'a'), portal::memberIDPattern()));
  EXPECT_FALSE(RE2::FullMatch("", portal::memberIDPattern()));
  std::string html = "<p>Too <b>big</b></p>";
  RE2::GlobalReplace(&html, portal::htmlTags(), " ");
  // Each tag becomes one space of its own, so "</b></p>" leaves two and the text still needs
  // collapsing afterwards.
  EXPECT_EQ(html, " Too  big  ");
  for (const char* s : {"a@b", "a/b", "a&b", "<", ">"}) EXPECT_TRUE(RE2::PartialMatch(s, portal::forbiddenCharacters())) << s;
  EXPECT_FALSE(RE2::PartialMatch("a-b_c\\d", portal::forbiddenCharacters()));
  for (const char* s : {"-", "_", "?", "!", "$", "%", "#", "[", "]"}) EXPECT_TRUE(RE2::PartialMatch(s, portal::specialCharacters())) << s;
  EXPECT_FALSE(RE2::PartialMatch("a, b. c", portal::specialCharacters()));
  // The punctuation set as listed holds 31 characters, the hyphen not among them.
  int count = 0;
  for (char32_t c = 0; c < 0x80; ++c) count += portal::isPunctuation(c);
  EXPECT_EQ(count, 31);
  // Unlike normName, this keeps hyphens, case and runs of spaces: ")," becomes two spaces.
  EXPECT_EQ(portal::punctuationToSpaces("a-b's (c),é"), "a-b s  c  é");
}

}  // namespace
