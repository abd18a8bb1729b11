/*
 * Pins how loosely typed JSON members become text and numbers. jsonText gives trimmed text for
 * strings and numbers and an empty string for the other kinds, firstNumber tries several names in
 * order, and parseFloat is the strict reader that must consume the whole text.
 */
#include "portal/jsontext.hpp"

#include <gtest/gtest.h>

namespace {

using base::json;

TEST(JsonText, KindsOfValue) {
  struct Case {
    const char* raw;
    std::string want;
  } cases[] = {
      {R"("  abc \t")", "abc"},
      {R"("")", ""},
      {"1234", "1234"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"2.5", "2.5"},
      {"null", ""},
      {"true", ""},
      {"false", ""},
      {"{}", ""},
      {"[1]", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(portal::jsonText(json::parse(c.raw)), c.want) << c.raw;
  }
  // The cast picks the pointer overload, whose null reads as empty text just as a JSON null does.
  EXPECT_EQ(portal::jsonText(static_cast<const json*>(nullptr)), "");
}

TEST(JsonText, FirstNumberTakesTheFirstKeyThatReads) {
  auto obj = json::parse(R"({"collabShare": "", "Share": " 25 ", "rating": "x", "avgRating": 4.5, "n": null})");
  // collabShare is present but empty, so the search moves on to Share, whose " 25 " reads as 25
  // despite the spaces; parseFloat itself refuses " 1".
  EXPECT_EQ(portal::firstNumber(obj, {"collabShare", "share"}), 25.0);  // names match without case
  EXPECT_EQ(portal::firstNumber(obj, {"rating", "avgRating"}), 4.5);
  EXPECT_EQ(portal::firstNumber(obj, {"n", "missing"}), 0.0);
  EXPECT_EQ(portal::firstNumber(json::parse(R"({"a": "33.9"})"), {"a"}), 33.9);
  EXPECT_EQ(portal::firstNumber(json::parse("[1]"), {"a"}), 0.0);
}

TEST(JsonText, ParseFloatReadsWholeDecimalNumbers) {
  struct Case {
    const char* text;
    bool ok;
    double want;
  } cases[] = {
      {"12", true, 12},    {"-3.5", true, -3.5}, {"+4", true, 4},   {"1e3", true, 1000},
      {".5", true, 0.5},   {"", false, 0},       {"12a", false, 0}, {" 1", false, 0},
      {"inf", false, 0},   {"NaN", false, 0},    {"1e999", false, 0}, {"+-1", false, 0},
  };
  for (const auto& c : cases) {
    double got = 0;
    EXPECT_EQ(portal::parseFloat(c.text, got), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(got, c.want) << c.text;
    }
  }
}

}  // namespace
