/*
 * Exercises the keyword steps from raw text to a final list. Splitting and key folding come first,
 * then normalizing, which drops repeats by key, then deduping, which also drops single words
 * covered by a phrase, and last the filter, which adds refusals and a cap of 49. Order matters in
 * the expected lists: among repeats, the first spelling met is the one kept.
 */
#include "portal/keywords.hpp"

#include <gtest/gtest.h>

#include "portal/validate.hpp"

namespace {

using List = std::vector<std::string>;

TEST(Keywords, Split) {
  EXPECT_EQ(portal::SplitKeywords(" sea, boat ,,  , blue sky;red\t,"), (List{"sea", "boat", "blue sky;red"}));
  EXPECT_EQ(portal::SplitKeywords(""), List{});
  EXPECT_EQ(portal::SplitKeywords(",,"), List{});
}

TEST(Keywords, Key) {
  EXPECT_EQ(portal::KeywordKey("  Blue SKY "), "blue sky");
  EXPECT_EQ(portal::KeywordKey("ÉTÉ"), "été");
}

TEST(Keywords, Normalize) {
  // Trailing periods and quotes go but inner ones stay, so "dog's'.." becomes "dog's", while "..."
  // becomes empty and is left out.
  struct Case {
    List in, want;
  } cases[] = {
      {{"Sea", "sea ", "SEA."}, {"Sea"}},
      {{"rock .", "rock"}, {"rock ", "rock"}},  // the space before the period stays
      {{"  dog's'..", "it'", "...", "  ", ""}, {"dog's", "it"}},
      {{"Été", "ÉTÉ", "été."}, {"Été"}},
      {{"b", "a", "B"}, {"b", "a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(portal::NormalizeKeywords(c.in), c.want);
  List in{"x."};
  portal::NormalizeKeywords(in);
  EXPECT_EQ(in, List{"x."});  // arguments are never changed
  EXPECT_EQ(portal::cleanKeywords({"a", "A."}), List{"a"});
}

TEST(Keywords, Dedupe) {
  // "sea." repeats "sea" and vanishes without being listed in dropped. "RED CAR" survives beside
  // "fast red car" because phrases cover single words, not other phrases.
  struct Case {
    List in, kept, dropped;
  } cases[] = {
      {{"red car", "red", "car", "blue"}, {"red car", "blue"}, {"red", "car"}},
      {{"Red", "RED CAR", "fast red car"}, {"RED CAR", "fast red car"}, {"Red"}},
      {{"sea", "sea."}, {"sea"}, {}},
      {{"rock .", "rock band"}, {"rock ", "rock band"}, {}},  // "rock " is not a single word
  };
  for (const auto& c : cases) {
    auto got = portal::DedupeKeywords(c.in);
    EXPECT_EQ(got.kept, c.kept);
    EXPECT_EQ(got.dropped, c.dropped);
  }
}

TEST(Keywords, FilterDropsRefusedKeywordsAndCutsTo49) {
  List in{"The", "sea", "sex toys", "getty", "sunset 🌅", "a@b", "one two three four five six", "Sea.",
          "Beach", "beach walk", "walk", "mixed-race couple", "Q ANON rally"};
  // "Sea." repeats "sea", and "Beach" and "walk" are covered by "beach walk"; the other missing
  // entries are refused outright.
  EXPECT_EQ(portal::FilterKeywords(in), (List{"sea", "beach walk"}));

  List many;
  for (int i = 0; i < 60; ++i) many.push_back("word" + std::to_string(i));
  auto got = portal::FilterKeywords(many);
  ASSERT_EQ(got.size(), 49u);
  EXPECT_EQ(got.front(), "word0");
  EXPECT_EQ(got.back(), "word48");
}

TEST(Keywords, Tables) {
  EXPECT_EQ(portal::restrictedList().size(), 93u);
  EXPECT_EQ(portal::restrictedWords().size(), 78u);
  EXPECT_EQ(portal::restrictedWords().front(), "despain");
  EXPECT_EQ(portal::multiWord().size(), 16u);
  EXPECT_EQ(portal::multiWord().front(), "getty images");
  EXPECT_EQ(portal::multiWord().back(), "afro-american");
  EXPECT_EQ(portal::stopWords().size(), 12u);
}

}  // namespace
