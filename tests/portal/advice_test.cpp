/*
 * Pins the hints shown beside a clip's title, description and keywords, and the caption built for
 * editorial clips. Advice returns at most one hint per field, so much of what is tested is which
 * rule wins when several apply. The hint helper reads one field's text out of that map. Expected
 * texts are compared whole, so rewording a hint means changing it here as well.
 */
#include "portal/advice.hpp"

#include <gtest/gtest.h>

namespace {

using portal::MetadataEdit;

// Makes n distinct keywords that set off neither the brand nor the repeat rule, leaving just the
// count and frame rate rules to act.
std::vector<std::string> cleanKeywords(int n) {
  std::vector<std::string> k;
  for (int i = 0; i < n; ++i) k.push_back("word" + std::to_string(i));
  return k;
}

// Gives an empty string when the field has no hint. With fps left at 0 the frame rate rule stays
// silent.
std::string hint(const MetadataEdit& e, const std::string& key, double fps = 0) {
  auto a = e.Advice(fps);
  auto it = a.find(key);
  return it == a.end() ? "" : it->second;
}

TEST(Advice, Description) {
  // Each text of about 40 characters becomes roughly 100 with this, inside the 50 to 160 that draw
  // no length hint.
  const std::string mid(60, 'x');  // keeps the length hints away
  struct Case {
    std::string text, want;
  } cases[] = {
      {"", ""},
      {"A DJI drone and a GoPro over the sea " + mid, "Remove the brand name “gopro”."},  // table order
      {"Shot on iPhone14 at the beach today " + mid, ""},
      {"Shot on an iPhone 14 at the beach today " + mid, "Remove the brand name “iphone”."},
      {"Sunset, Coca-Cola sign in the square " + mid, "Remove the brand name “coca-cola”."},
      {"CU of a flower in the garden at noon " + mid, "Spell out “CU”."},
      {"cu of a flower in the garden at noon " + mid, ""},
      {"Cu of a flower in the garden at noon " + mid, ""},
      {"Walking through the garden, POV, at noon " + mid, ""},
      {"POV walking through the garden at noon " + mid, "Lead with the subject, not “POV”: what, then where and when, then the shot type."},
      {"POV and ECU shots of a flower at noon " + mid, "Spell out “ECU”."},
      {"A close-up of a dog in the garden at noon " + mid, "Use only periods and commas; agencies reject other special characters."},
      {"The aerial view over the bay at sunrise " + mid, "Lead with the subject, not “aerial”: what, then where and when, then the shot type."},
      {"Time lapse of clouds over the mountains " + mid, "Lead with the subject, not “Time lapse”: what, then where and when, then the shot type."},
      {"Footage of, a city at night and its lights " + mid, "Lead with the subject, not “Footage of,”: what, then where and when, then the shot type."},
      {std::string(50, 'a'), ""},
      {std::string(49, 'a'), "80–160 characters works best: say what, who, where and when, then the shot type."},
      {std::string(160, 'a'), ""},
      {std::string(161, 'a'), "80–160 characters works best; some agencies show only the first 80, so put the subject first."},
      {"  " + std::string(24, 'a') + "   \n " + std::string(25, 'b') + "  ", ""},  // 50 after collapsing
  };
  for (const auto& c : cases) {
    MetadataEdit e;
    e.Description = c.text;
    EXPECT_EQ(hint(e, "description"), c.want) << c.text;
  }
}

TEST(Advice, Title) {
  MetadataEdit e;
  e.Title = "My Sony camera";
  EXPECT_EQ(hint(e, "title"), "Remove the brand name “sony”.");
  // A brand inside a longer word is no match.
  e.Title = "My Sonya camera";
  EXPECT_EQ(hint(e, "title"), "");
  e.Title = "Red  Komodo test";  // not collapsed
  EXPECT_EQ(hint(e, "title"), "");
}

TEST(Advice, Keywords) {
  MetadataEdit e;
  EXPECT_EQ(hint(e, "keywords"), "");
  // The repeat is found word by word: "red" is already part of the phrase "red car". This outranks
  // the count hint, which two keywords would otherwise earn.
  e.Keywords = {"red car", "red"};
  EXPECT_EQ(hint(e, "keywords"), "“red” repeats a word of “red car”. Duplicate keywords aren't allowed, even inside a phrase.");
  e.Keywords = {"sea", "nike shoes"};
  // The hint quotes the whole keyword, not just the brand within it.
  EXPECT_EQ(hint(e, "keywords"), "Remove the brand name “nike shoes”.");
  e.Keywords = {"sea"};
  EXPECT_EQ(hint(e, "keywords"), "Aim for 35–49 keywords; the first 5 count most.");
  e.Keywords = cleanKeywords(35);
  EXPECT_EQ(hint(e, "keywords"), "");
}

TEST(Advice, FrameRate) {
  MetadataEdit e;
  // Forty keywords satisfy the count rule, which would otherwise hide the frame rate hint.
  e.Keywords = cleanKeywords(40);
  const std::string want = "Add “60 fps” as a keyword, and “slow motion” if it's slowed down.";
  // The rate is rounded for the text, 59.94 to 60. A rate of 30 needs no keyword, while 47 does.
  EXPECT_EQ(hint(e, "keywords", 59.94), want);
  EXPECT_EQ(hint(e, "keywords", 30), "");
  EXPECT_EQ(hint(e, "keywords", 47), "Add “47 fps” as a keyword, and “slow motion” if it's slowed down.");
  // Any case, a missing space or the long form "frames per second" all count as having the
  // keyword.
  e.Keywords.push_back("60FPS");
  EXPECT_EQ(hint(e, "keywords", 59.94), "");
  e.Keywords.back() = "120 frames per second";
  EXPECT_EQ(hint(e, "keywords", 119.88), "");
  // An empty list draws no count hint, so the frame rate hint shows; a single keyword brings the
  // count hint back.
  e.Keywords.clear();
  EXPECT_EQ(hint(e, "keywords", 50), "Add “50 fps” as a keyword, and “slow motion” if it's slowed down.");
  e.Keywords = {"sea"};  // the count hint wins
  EXPECT_EQ(hint(e, "keywords", 50), "Aim for 35–49 keywords; the first 5 count most.");
}

TEST(Advice, FrameRateKeyword) {
  EXPECT_EQ(portal::FrameRateKeyword(59.94), "60 fps");
  EXPECT_EQ(portal::FrameRateKeyword(23.976), "24 fps");
  // A half rounds up, 24.5 to 25.
  EXPECT_EQ(portal::FrameRateKeyword(24.5), "25 fps");
  EXPECT_EQ(portal::FrameRateKeyword(25), "25 fps");
}

TEST(Advice, EditorialCaption) {
  portal::Details d;
  EXPECT_EQ(portal::EditorialCaption(d), "");
  d.EditorialText = "  Crowds  gather for the parade. ";
  // With neither place nor date there is no dash, and runs of spaces shrink to one.
  EXPECT_EQ(portal::EditorialCaption(d), "Crowds gather for the parade.");
  d.EditorialCity = " Paris ";
  d.EditorialDate = base::Time::Date(2024, 3, 5);
  EXPECT_EQ(portal::EditorialCaption(d), "Paris, 05 March 2024 – Crowds gather for the parade.");
  d.EditorialState = "Île-de-France";
  d.EditorialCountry = "France";
  // The country is set from here on and appears in neither caption.
  EXPECT_EQ(portal::EditorialCaption(d), "Paris, Île-de-France, 05 March 2024 – Crowds gather for the parade.");
  d.EditorialCity = "";
  d.EditorialState = "";
  // In UTC this moment is already 1 January 2024, 04:00. The caption must keep the day of the
  // stored offset.
  d.EditorialDate = *base::ParseRFC3339("2023-12-31T23:00:00-05:00");  // in its own zone
  EXPECT_EQ(portal::EditorialCaption(d), "31 December 2023 – Crowds gather for the parade.");
}

}  // namespace
