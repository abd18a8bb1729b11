/*
 * Checks Base64 encoding and decoding in both directions, with the standard and the URL alphabet,
 * with and without padding, and that malformed text gives no value.
 */
#include <gtest/gtest.h>

#include "base/base64.hpp"

namespace {

using base::Base64Alphabet;

TEST(Base64, EncodesTheRFCVectors) {
  struct tc {
    std::string in, out;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base::Base64Encode(c.in), c.out);
    EXPECT_EQ(base::Base64Decode(c.out), c.in);
  }
}

TEST(Base64, AlphabetsAndPadding) {
  // The bits fall into the six-bit groups 62, 63, 62, 63, the two values for which the alphabets
  // differ.
  std::string bytes("\xfb\xff\xbf", 3);
  EXPECT_EQ(base::Base64Encode(bytes), "+/+/");
  EXPECT_EQ(base::Base64Encode(bytes, Base64Alphabet::URL), "-_-_");
  EXPECT_EQ(base::Base64Encode("fo", Base64Alphabet::URL, false), "Zm8");
  EXPECT_EQ(base::Base64Decode("Zm8", Base64Alphabet::URL, false), "fo");
  EXPECT_EQ(base::Base64Decode("-_-_", Base64Alphabet::URL), bytes);
}

TEST(Base64, RejectsMalformedText) {
  // Covers missing, surplus and misplaced padding, foreign characters, the other alphabet and data
  // after the padding.
  const char* bad[] = {"Zm8", "Zm8==", "Z===", "Zg=x", "Zm9v=", "Zm 9v", "Zm9v!", "-_-_", "Zg==Zg=="};
  for (const char* text : bad) EXPECT_FALSE(base::Base64Decode(text)) << text;
  EXPECT_FALSE(base::Base64Decode("Zm8=", Base64Alphabet::URL, false));
  // Line breaks are skipped, while the space in "Zm 9v" above is refused.
  EXPECT_EQ(base::Base64Decode("Zm9v\r\nYmFy"), "foobar");
}

}  // namespace
