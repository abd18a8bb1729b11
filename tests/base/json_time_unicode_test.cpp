/*
 * Checks the JSON, time and Unicode helpers, mostly by comparing small literal inputs with exact
 * results. The JSON tests look up and read members by name, the time tests parse text and format
 * it again, and the Unicode tests count, split, fold and classify code points. Bad input is
 * expected to give an empty result, a false return or replacement characters, depending on the
 * helper.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/time.hpp"
#include "base/unicode.hpp"

namespace {

TEST(JSON, FindPrefersExactThenCaseInsensitive) {
  // Title and title differ only in case, so each must be found by its exact spelling before
  // folding is tried.
  auto obj = base::Parse(R"({"Title":"a","title":"b","KEYWORDS":"k","Straße":1})").value();
  EXPECT_EQ(base::Find(obj, "title")->get<std::string>(), "b");
  EXPECT_EQ(base::Find(obj, "Title")->get<std::string>(), "a");
  EXPECT_EQ(base::Find(obj, "keywords")->get<std::string>(), "k");
  EXPECT_EQ(base::Find(obj, "STRASSE"), nullptr) << "simple folding does not expand ß";
  EXPECT_NE(base::Find(obj, "straße"), nullptr);
  EXPECT_EQ(base::Find(obj, "missing"), nullptr);
  // A value that is not an object has no members and gives null, not an exception.
  EXPECT_EQ(base::Find(base::json::array(), "x"), nullptr);
}

TEST(JSON, TypedReadsIgnoreWrongKinds) {
  auto obj = base::Parse(R"({"n":3,"f":2.5,"s":"x","b":true,"nul":null})").value();
  int n = 0;
  double f = 0;
  std::string s = "keep";
  bool b = false;
  // Asked for as N and stored as n: Read looks names up without regard to case, as Find does.
  EXPECT_TRUE(base::Read(obj, "N", n));
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(base::Read(obj, "f", n)) << "2.5 is not an integer";
  EXPECT_TRUE(base::Read(obj, "F", f));
  EXPECT_FALSE(base::Read(obj, "n", s));
  EXPECT_FALSE(base::Read(obj, "nul", s));
  // Neither the number nor the null touched s. A failed read leaves the variable alone, so callers
  // can preset a default.
  EXPECT_EQ(s, "keep");
  EXPECT_TRUE(base::Read(obj, "B", b));
  EXPECT_TRUE(b);
}

TEST(JSON, DumpIsTwoSpaceWithoutFinalNewline) {
  base::ojson v;
  v["z"] = 1;
  v["a"] = base::ojson::array({"x"});
  EXPECT_EQ(base::Dump(v), "{\n  \"z\": 1,\n  \"a\": [\n    \"x\"\n  ]\n}");
  EXPECT_EQ(base::Compact(v), R"({"z":1,"a":["x"]})");
  EXPECT_FALSE(base::Parse("{").has_value());
}

TEST(Time, RoundTripKeepsOffsetAndFraction) {
  // Formatting gives the shortest form: .500 becomes .5, .000 disappears and +00:00 becomes Z.
  // Other offsets stay as written, and 29 February passes because 2024 is a leap year.
  struct row {
    const char* in;
    const char* out;
  } rows[] = {
      {"2024-03-05T10:20:30Z", "2024-03-05T10:20:30Z"},
      {"2024-03-05T10:20:30.500Z", "2024-03-05T10:20:30.5Z"},
      {"2024-03-05T10:20:30.000Z", "2024-03-05T10:20:30Z"},
      {"2024-03-05T10:20:30.123456789+05:30", "2024-03-05T10:20:30.123456789+05:30"},
      {"2024-12-31T23:59:59-08:00", "2024-12-31T23:59:59-08:00"},
      {"2024-02-29T00:00:00+00:00", "2024-02-29T00:00:00Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
  };
  for (auto& r : rows) {
    auto t = base::ParseRFC3339(r.in);
    ASSERT_TRUE(t) << r.in;
    EXPECT_EQ(base::FormatRFC3339(*t), r.out) << r.in;
  }
  // 10:20:30 at two hours ahead is 08:20:30 in UTC. Equal compares the instant, while the
  // comparison operators also look at the offset, here 2 * 3600 = 7200 seconds.
  auto a = base::ParseRFC3339("2024-03-05T10:20:30+02:00").value();
  auto b = base::ParseRFC3339("2024-03-05T08:20:30Z").value();
  EXPECT_TRUE(a.Equal(b));
  EXPECT_NE(a, b) << "the offset is part of the value";
  EXPECT_EQ(a.offsetSeconds, 7200);
  EXPECT_TRUE(base::ParseRFC3339("0001-01-01T00:00:00Z")->IsZero());
  EXPECT_TRUE(base::Time().IsZero());
}

TEST(Time, RejectsMalformed) {
  // Besides missing parts there are a day and an hour out of range, a point without digits, a
  // space for the T, an offset without its colon and trailing text.
  for (const char* bad : {"", "2024-03-05", "2024-03-05T10:20:30", "2024-02-30T00:00:00Z", "2024-03-05T24:00:00Z",
                          "2024-03-05T10:20:30.Z", "2024-03-05 10:20:30Z", "2024-03-05T10:20:30+0200",
                          "2024-03-05T10:20:30Zjunk"}) {
    EXPECT_FALSE(base::ParseRFC3339(bad)) << bad;
  }
}

TEST(Time, DatesAndArithmetic) {
  auto d = base::ParseDate("2023-07-14").value();
  EXPECT_EQ(base::FormatRFC3339(d), "2023-07-14T00:00:00Z");
  EXPECT_EQ(base::FormatDate(d), "2023-07-14");
  EXPECT_FALSE(base::ParseDate("2023-13-01"));
  // 36 hours are a day and a half, so both the day and the hour change.
  auto later = d.Add(std::chrono::hours(36));
  EXPECT_EQ(base::FormatRFC3339(later), "2023-07-15T12:00:00Z");
  EXPECT_EQ(later.Sub(d), std::chrono::hours(36));
  // Nanoseconds count forward also before 1970: -1 s plus 0.5 s is half a second before the epoch.
  EXPECT_EQ(base::FormatRFC3339(base::Time::FromUnix(-1, 500000000)), "1969-12-31T23:59:59.5Z");
  // The date is read in the value's own offset; in UTC it would already be 01:30 on the 15th.
  EXPECT_EQ(base::FormatDate(base::ParseRFC3339("2023-07-14T23:30:00-02:00").value()), "2023-07-14");
}

TEST(Unicode, CountsCodePointsAndReplacesInvalidBytes) {
  EXPECT_EQ(base::CodePointCount("héllo"), 5u);
  EXPECT_EQ(base::CodePointCount("😀a"), 2u);
  // E2 announces three bytes and only two are there.
  EXPECT_EQ(base::CodePointCount("\xE2\x82"), 2u) << "a cut sequence is one replacement per byte";
  EXPECT_EQ(base::ValidUTF8("a\xFF"), "a\uFFFD");
  // An overlong form of the zero character, which UTF-8 forbids.
  EXPECT_FALSE(base::IsValidUTF8("\xC0\x80"));
  EXPECT_FALSE(base::IsValidUTF8("\xED\xA0\x80")) << "surrogates are invalid";
  EXPECT_TRUE(base::IsValidUTF8("ok ü 😀"));
  // The limit counts code points, not bytes: the result is two characters in three bytes.
  EXPECT_EQ(base::Truncate("héllo", 2), "hé");
}

TEST(Unicode, WhiteSpaceSplitAndTrim) {
  // Ideographic space, no-break space, tab and line separator all separate.
  EXPECT_EQ(base::Fields(" a\u3000b\u00A0c\td\u2028e  "),
            (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_TRUE(base::Fields(" \n ").empty());
  EXPECT_EQ(base::TrimSpace("\u00A0 x y \u3000"), "x y");
}

TEST(Unicode, CaseAndCategories) {
  // ß stays because its upper case is two letters and the mapping is one to one; the dotless ı
  // becomes a plain I.
  EXPECT_EQ(base::ToUpper("straße ǆ ı"), "STRAßE Ǆ I");
  EXPECT_EQ(base::ToLower("ÀÉÎ"), "àéî");
  EXPECT_TRUE(base::EqualFold("Kelvin", "kelvin"));
  EXPECT_TRUE(base::EqualFold("\u212A", "k")) << "Kelvin sign folds to k";
  EXPECT_FALSE(base::EqualFold("a", "ab"));
  EXPECT_TRUE(base::InCategory(U'😀', "So"));
  EXPECT_TRUE(base::InCategory(U'©', "So"));
  EXPECT_FALSE(base::InCategory(U'a', "So"));
  // A single letter names the whole group of categories, so Ж is in L as well as in Lu.
  EXPECT_TRUE(base::InCategory(U'Ж', "L"));
  EXPECT_TRUE(base::InCategory(U'Ж', "Lu"));
  EXPECT_TRUE(base::IsLetter(U'漢'));
  EXPECT_TRUE(base::IsPunct(U'«'));
  // An Arabic-Indic three: digits are not limited to ASCII.
  EXPECT_TRUE(base::IsDigit(U'٣'));
}

}  // namespace
