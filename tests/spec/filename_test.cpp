/*
 * Checks the rules for clip file names: what is reported for a bad name, how free text is turned
 * into a usable stem, and how a number is added when a name is in use. Whether a name is in use is
 * asked through a callback, which the tests build from a set of names. The 50 character limit
 * includes the extension, so the cleaning and numbering tests count with 46 characters for a stem
 * before .mp4.
 */
#include "spec/filename.hpp"

#include <set>

#include <gtest/gtest.h>

namespace {

// The returned callback owns the set, so it can outlive the call. The lookup is exact, so the
// names passed in must be lower case and include the extension.
spec::TakenTest takenOf(std::set<std::string> names) {
  return [names = std::move(names)](std::string_view lower) { return names.contains(std::string(lower)); };
}

// The first broken rule is the one reported. A blank stem counts as no name, not as stray spaces,
// and the extension may be in either case. Invalid UTF-8 is shown as the replacement character,
// which keeps the message itself valid.
TEST(FileName, Problems) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {".mp4", "Enter a file name."},
      {"   .mov", "Enter a file name."},
      {"", "Enter a file name."},
      {"beach", "The file must be .mov or .mp4."},
      {"beach.avi", "The file must be .mov or .mp4."},
      {"beach.mp4/x", "The file must be .mov or .mp4."},  // a separator after the period: no extension
      {"beach.MP4", ""},
      {"Beach (2) - take_1.v2.mov", ""},
      {std::string(47, 'a') + ".mp4", "Use at most 50 characters including “.mp4” (now 51)."},
      {std::string(44, 'a') + ".MOV", ""},
      {" beach.mp4", "Remove spaces at the start or end."},
      {"beach .mp4", "Remove spaces at the start or end."},
      {"café.mp4", "Use English letters, digits, spaces and _ - ( ) . only (not “é”)."},
      {"sea, sky.mp4", "Use English letters, digits, spaces and _ - ( ) . only (not “,”)."},
      {"sea\xff.mp4", "Use English letters, digits, spaces and _ - ( ) . only (not “\uFFFD”)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spec::FileNameProblem(c.name), c.want) << c.name;
  }
  EXPECT_EQ(spec::FileNameProblem(std::string(46, 'a') + ".mp4"), "");  // exactly 50
}

TEST(FileName, TakenTestGetsTheLowerCasedName) {
  std::string asked;
  auto problem = spec::FileNameProblem("Beach ÄB.MP4", [&](std::string_view n) {
    asked = n;
    return false;
  });
  EXPECT_EQ(problem, "Use English letters, digits, spaces and _ - ( ) . only (not “Ä”).");
  EXPECT_EQ(asked, "");  // not asked while another rule fails
  // The extension is part of the comparison, so beach.mov doesn't stand in the way of Beach.MP4.
  EXPECT_EQ(spec::FileNameProblem("Beach.MP4", takenOf({"beach.mp4"})), "Another clip already uses this name.");
  EXPECT_EQ(spec::FileNameProblem("Beach.MP4", takenOf({"beach.mov"})), "");
}

// Accented letters lose their marks, ß becomes ss, and characters with no Latin form are dropped,
// with the spaces around them merged. A period in the text becomes a space, so .MOV is kept as a
// word. The result can be empty, as for text wholly in Japanese.
TEST(FileName, Clean) {
  struct Case {
    std::string text, ext, want;
  } cases[] = {
      {"Café – Straße (night).MOV", ".mp4", "Cafe Strasse (night) MOV"},
      {std::string(60, 'x'), ".mp4", std::string(46, 'x')},
      {"  --Ñandú__  ", ".mov", "--Nandu__"},
      {"日本の海", ".mp4", ""},
      {"a 日本 b", ".mp4", "a b"},
      {"ÀÉÍÓÚÜÇ øå ß", ".mp4", "AEIOUUC oa ss"},
      {std::string(45, 'x') + " yz", ".mp4", std::string(45, 'x')},  // cut, then trimmed
      {"x", "", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(spec::CleanFileName(c.text, c.ext), c.want) << c.text;
}

TEST(FileName, Unique) {
  EXPECT_EQ(spec::UniqueFileName("Beach", ".mp4", takenOf({})), "Beach");
  // The plain name and 001 are both taken, so counting goes on to 002.
  EXPECT_EQ(spec::UniqueFileName("Beach", ".mp4", takenOf({"beach.mp4", "beach 001.mp4"})), "Beach 002");
  EXPECT_EQ(spec::UniqueFileName("Beach", ".mp4", takenOf({"beach.mov"})), "Beach");
  EXPECT_EQ(spec::UniqueFileName("Beach", ".mp4", nullptr), "Beach");

  // The suffix needs 4 characters, so 46 − 4 = 42 remain for the stem: 41 letters and a space.
  // Trimming that space avoids a double one before 001.
  std::string stem = std::string(41, 'a') + " bcde";  // 46 characters: fits with .mp4 exactly
  EXPECT_EQ(spec::UniqueFileName(stem, ".mp4", takenOf({stem + ".mp4"})),
            std::string(41, 'a') + " 001");  // first 42 characters, trimmed

  // With each candidate taken the search gives up and returns the stem unchanged, so the result
  // isn't guaranteed to be free.
  auto all = [](std::string_view) { return true; };
  EXPECT_EQ(spec::UniqueFileName("Beach", ".mp4", all), "Beach");
}

}  // namespace
