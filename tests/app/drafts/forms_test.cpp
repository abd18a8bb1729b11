// The metadata form and the details form: counters, the feedback line,
// read-only forms, the category and country selects, the date field and
// the editorial section.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/page_fixture.hpp"
#include "portal/countryname.hpp"

namespace {

using strings = std::vector<std::string>;

TEST(Counters, CodePointsAfterTrimmingAndCollapsing) {
  // The count goes by code points, not bytes: the middle word takes five bytes in UTF-8 but counts
  // as 3.
  EXPECT_EQ(fernquill::titleCount("  \u00e9t\u00e9  "), 3u);  // three accented letters between blanks
  EXPECT_EQ(fernquill::titleCount(""), 0u);
  // A run of mixed blanks collapses to one: two spaces, a newline and a space become a single
  // space, so "a b" gives 3.
  EXPECT_EQ(fernquill::textCount("a  \n b"), 3u);
  EXPECT_EQ(fernquill::textCount(" \t "), 0u);
  // Case and surrounding blanks don't make a new keyword, and blank entries count for nothing, so
  // four strings come to 1.
  EXPECT_EQ(fernquill::keywordCount({"Sea", "sea ", "", "  "}), 1u);
  EXPECT_EQ(fernquill::keywordCount({"sea.", "sea", "sky'"}), 2u);
}

TEST(CountryChoices, FilterOnLabelsAndTheEmptyChoice) {
  auto all = fernquill::countryChoices("", "Not set");
  // The extra entry is the clearing choice at index 0, which shifts the countries by one:
  // Countries()[0] is found at all[1].
  ASSERT_EQ(all.size(), portal::Countries().size() + 1);
  EXPECT_EQ(all[0].value, "");
  EXPECT_EQ(all[0].label, "Not set");
  EXPECT_TRUE(all[0].muted);
  EXPECT_EQ(all[1].label, portal::Countries()[0].Label);

  // The search text is trimmed and matched without regard to case: " usa" still finds the label
  // that ends in "(USA)".
  auto usa = fernquill::countryChoices(" usa", "Not set");
  ASSERT_FALSE(usa.empty());
  // The clearing entry is the one with an empty value, so a first result with a value shows that
  // it was left out.
  EXPECT_NE(usa[0].value, "") << "no clearing entry while searching";
  bool found = false;
  for (auto& item : usa) found = found || item.label == "United States of America (USA)";
  EXPECT_TRUE(found);
  EXPECT_TRUE(fernquill::countryChoices("qqqq", "Not set").empty());
}

// formPage shows one local draft in the inspector.
struct formPage : pagetest::page {
  formPage() {
    // Tall enough that the whole form sits below the clip preview without scrolling.
    w->Resize(1240, 1800);
    draft("d1", "Harbour");
    frames(3);
  }
  // Hands out the live record, so a test's write takes effect in the form at the next frame. It
  // needs the draft the constructor adds.
  library::Clip& d() { return a.library.Clips[0]; }
};

// keywords gives n distinct plain keywords.
strings keywords(int n) {
  // The two letters count in base 26, so i = 27 gives "kwbb". Plain letters keep the keywords free
  // of punctuation up to n = 676.
  strings out;
  for (int i = 0; i < n; ++i) out.push_back(std::string("kw") + char('a' + i / 26) + char('a' + i % 26));
  return out;
}

TEST(MetadataForm, ReorderHintOnlyWithTwoKeywordsAndNoOtherMessage) {
  formPage p;
  const std::string hint = "Drag a keyword to reorder it; the first 5 count most.";
  const std::string fewer = "Aim for 35–49 keywords; the first 5 count most.";
  // The four sizes walk through the feedback line's cases: 1 has nothing to reorder, 36 lies
  // within 35–49 and leaves room for the hint, 20 is too few and brings advice, and 2 is a
  // problem.
  p.d().Keywords = keywords(1);
  p.frames(2);
  EXPECT_FALSE(p.shows(hint));
  p.d().Keywords = keywords(36);
  p.frames(2);
  EXPECT_TRUE(p.shows(hint));
  // Advice takes the hint's place.
  p.d().Keywords = keywords(20);
  p.frames(2);
  EXPECT_TRUE(p.shows(fewer));
  EXPECT_FALSE(p.shows(hint));
  // A problem wins over advice and hint.
  p.d().Keywords = keywords(2);
  p.frames(2);
  // The expected text comes from the same Problems() call on the same draft, so the test checks
  // which message wins and not how it is worded.
  auto problems = fernquill::draftEdit(p.d()).Problems();
  ASSERT_TRUE(problems.contains("keywords"));
  EXPECT_TRUE(p.shows(problems["keywords"]));
  EXPECT_FALSE(p.shows(fewer));
  EXPECT_FALSE(p.shows(hint));
}

TEST(MetadataForm, ReadOnlyShowsNoAdviceAndChangesNothing) {
  formPage p;
  p.d().Title = "A Canon camera on a table";  // a brand name: advice when editable
  p.d().Keywords = {"camera", "table"};
  p.frames(2);
  // An edit holding just the title yields the expected advice text. Seeing it on the editable form
  // first gives the later absence a meaning.
  portal::MetadataEdit e;
  e.Title = p.d().Title;
  auto advice = e.Advice(25);
  ASSERT_TRUE(advice.contains("title"));
  EXPECT_TRUE(p.shows(advice["title"]));

  p.d().RemoteID = "f1";  // linked: the form turns read-only
  p.a.ws.loaded = true;
  p.frames(3);
  EXPECT_FALSE(p.shows(advice["title"]));
  EXPECT_FALSE(p.shows("Drag a keyword to reorder it; the first 5 count most."));
  // The results of these clicks are ignored on purpose: what counts is that no list opens and that
  // the record keeps its zero date and its editorial flag.
  p.click("Category");
  p.frames(2);
  EXPECT_FALSE(p.shows("Choose a category")) << "the select does not open";
  p.click("Add shooting date");
  EXPECT_TRUE(p.d().Details.ShootingDate.IsZero());
  p.click("Editorial use");
  EXPECT_FALSE(p.d().Details.Editorial);
}

TEST(DetailsForm, CategoryPickAndTakeBack) {
  formPage p;
  ASSERT_TRUE(p.click("Category"));
  p.frames(2);
  const auto& first = portal::Categories()[0];
  ASSERT_TRUE(p.click(first.Name));
  EXPECT_EQ(p.d().Details.CategoryID, first.ID);
  ASSERT_TRUE(p.click("Category"));
  p.frames(2);
  // While the list is open, "Choose a category" is an entry of its own that sets the ID back to 0,
  // the value for no category.
  ASSERT_TRUE(p.click("Choose a category"));
  EXPECT_EQ(p.d().Details.CategoryID, 0);
}

TEST(DetailsForm, CountrySelectSearchesAndForgetsTheSearchAfterAPick) {
  formPage p;
  ASSERT_TRUE(p.click("Shooting country"));
  p.frames(2);
  EXPECT_TRUE(p.shows("Not set"));
  // The typed text reaches the open select's search without a click on a field first. The frames
  // after it let the list be filtered before the next look.
  p.type("norw");
  p.frames(2);
  EXPECT_FALSE(p.shows("Not set")) << "no clearing entry while searching";
  ASSERT_TRUE(p.click("Norway"));
  EXPECT_EQ(p.d().Details.ShootingCountry, "Norway");
  // The next opening lists everything again.
  ASSERT_TRUE(p.click("Shooting country"));
  p.frames(2);
  EXPECT_TRUE(p.shows("Not set"));
  EXPECT_TRUE(p.shows(portal::Countries()[0].Label));
  ASSERT_TRUE(p.click("Not set"));
  // Unset is stored as an empty string, not as the label "Not set".
  EXPECT_EQ(p.d().Details.ShootingCountry, "");

  ASSERT_TRUE(p.click("Shooting country"));
  p.frames(2);
  p.type("zzzz");
  p.frames(2);
  EXPECT_TRUE(p.shows("No matching country"));
}

TEST(DateField, AddPickAndClear) {
  formPage p;
  ASSERT_TRUE(p.click("Add shooting date"));
  auto today = base::Time::Now().Fields();
  // A reference into the record, so it shows whatever the click on the button stored.
  const base::Time& date = p.d().Details.ShootingDate;
  EXPECT_EQ(date, base::Time::Date(today.year, today.month, today.day)) << "today at 00:00 UTC";
  p.frames(2);
  ASSERT_TRUE(p.shows("Clear shooting date"));
  // Pick the 1st of the shown month in the calendar.
  ASSERT_TRUE(p.click("Shooting date"));
  p.frames(2);
  char first[16];
  // The calendar's days are found by their ISO date, for example "2024-05-01": ten characters and
  // the terminator, which fit the 16 bytes.
  std::snprintf(first, sizeof first, "%04d-%02u-01", today.year, today.month);
  ASSERT_TRUE(p.click(first));
  EXPECT_EQ(p.d().Details.ShootingDate, base::Time::Date(today.year, today.month, 1));
  p.frames(2);
  ASSERT_TRUE(p.click("Clear shooting date"));
  EXPECT_TRUE(p.d().Details.ShootingDate.IsZero());
  p.frames(2);
  EXPECT_TRUE(p.shows("Add shooting date"));
}

// Midnight at +02:00 is 22:00 UTC on 30 April. Drawing the form rewrites the stored value with
// offset 0 but must keep the instant, which is what Equal compares.
TEST(DateField, AStoredDateWithAnOffsetIsHeldInUTC) {
  formPage p;
  auto in = base::ParseRFC3339("2024-05-01T00:00:00+02:00");
  ASSERT_TRUE(in);
  p.d().Details.ShootingDate = *in;
  p.frames(2);
  EXPECT_EQ(p.d().Details.ShootingDate.offsetSeconds, 0);
  EXPECT_TRUE(p.d().Details.ShootingDate.Equal(*in));
}

TEST(EditorialSection, OffHidesWithoutErasingAndTheCaptionNeedsText) {
  formPage p;
  EXPECT_FALSE(p.shows("Editorial text"));
  ASSERT_TRUE(p.click("Editorial use"));
  EXPECT_TRUE(p.d().Details.Editorial);
  p.frames(2);
  ASSERT_TRUE(p.shows("Editorial text"));
  EXPECT_TRUE(p.shows("Editorial city"));
  EXPECT_TRUE(p.shows("Editorial country"));
  // Either label will do, since the date field shows a different one depending on whether a date
  // is set.
  EXPECT_TRUE(p.shows("Editorial date") || p.shows("Add editorial date"));
  EXPECT_FALSE(p.shows("Clear editorial date")) << "the editorial date has no cross";
  // Only a city: the caption would have no text, so it is not shown.
  p.d().Details.EditorialCity = "Oslo";
  p.frames(2);
  EXPECT_FALSE(p.shows("Caption on the agencies"));
  p.d().Details.EditorialText = "Crowds gather for the national day parade";
  p.frames(2);
  EXPECT_TRUE(p.shows("Caption on the agencies"));

  // Switching off clears just the flag. The city and text stay in the record, so switching on
  // again brings the section back with them.
  ASSERT_TRUE(p.click("Editorial use"));
  p.frames(2);
  EXPECT_FALSE(p.d().Details.Editorial);
  EXPECT_FALSE(p.shows("Editorial text"));
  EXPECT_FALSE(p.shows("Caption on the agencies"));
  EXPECT_EQ(p.d().Details.EditorialCity, "Oslo") << "kept until the record is normalised";
  ASSERT_TRUE(p.click("Editorial use"));
  p.frames(2);
  EXPECT_TRUE(p.shows("Editorial text"));
}

}  // namespace
