/*
 * Follows the shared details of a clip through the forms they take: normalised for comparison,
 * stored as JSON, written into a portal footage object and mapped to and from Footage. Normalized
 * is the base for Equal and for what SetDetails keeps, whereas the stored form keeps times as
 * given. Two rules recur: editorial fields count only while Editorial is set, and a date means the
 * calendar day in its own zone.
 */
#include "portal/details.hpp"

#include <gtest/gtest.h>

#include "portal/footage.hpp"

namespace {

using portal::Details;

// Dereferences the result unchecked, so it is meant for valid literals only.
base::Time at(const char* rfc3339) { return *base::ParseRFC3339(rfc3339); }

TEST(Details, NormalizedCollapsesTextsClearsEditorialAndMovesDatesToMidnight) {
  Details d;
  d.BatchName = "  Alps \t trip\n";
  d.Editorial = true;
  d.EditorialText = " a  b ";
  d.EditorialCity = "Paris ";
  d.EditorialState = " Île-de-France";
  d.EditorialCountry = " France ";
  // In UTC this is already 04:30 on 6 March, and the shooting date below is still 16:00 on 5
  // March. Converting to UTC before cutting the time off would move both to the wrong day.
  d.EditorialDate = at("2024-03-05T23:30:00-05:00");
  d.ShootingDate = at("2024-03-06T01:00:00+09:00");
  auto n = d.Normalized();
  EXPECT_EQ(n.BatchName, "Alps trip");
  EXPECT_EQ(n.EditorialText, "a b");
  EXPECT_EQ(n.EditorialCity, "Paris");
  EXPECT_EQ(n.EditorialState, "Île-de-France");
  EXPECT_EQ(n.EditorialCountry, " France ");  // countries are kept as they are
  // The calendar day in the time's own zone, at 00:00 UTC.
  EXPECT_EQ(n.EditorialDate, base::Time::Date(2024, 3, 5));
  EXPECT_EQ(n.ShootingDate, base::Time::Date(2024, 3, 6));

  // Only the flag and the text change; city, state, country and date are still filled in, so the
  // empty results below come from the flag alone.
  d.Editorial = false;
  d.EditorialText = "@@ <b> && //";
  n = d.Normalized();
  EXPECT_EQ(n.EditorialText, "");
  EXPECT_EQ(n.EditorialCity, "");
  EXPECT_EQ(n.EditorialState, "");
  EXPECT_EQ(n.EditorialCountry, "");
  EXPECT_TRUE(n.EditorialDate.IsZero());
  EXPECT_EQ(n.ShootingDate, base::Time::Date(2024, 3, 6));
  EXPECT_EQ(n.BatchName, "Alps trip");
}

TEST(Details, EqualComparesNormalisedCopies) {
  Details a;
  a.BatchName = "Alps trip";
  a.ShootingDate = base::Time::Date(2024, 5, 1);
  Details b = a;
  b.BatchName = " Alps   trip ";
  b.ShootingDate = at("2024-05-01T17:45:00Z");
  EXPECT_TRUE(a.Equal(b));
  // Text behind a cleared flag is dropped from both copies before they are compared. Once the flag
  // is set, it counts.
  b.EditorialText = "only while editorial";
  EXPECT_TRUE(a.Equal(b));
  b.Editorial = true;
  EXPECT_FALSE(a.Equal(b));
  b = a;
  b.ShootingDate = base::Time::Date(2024, 5, 2);
  EXPECT_FALSE(a.Equal(b));
  b = a;
  b.CategoryID = 3;
  EXPECT_FALSE(a.Equal(b));
}

TEST(Details, StoredFormLeavesOutEmptyFieldsAndKeepsKeyOrder) {
  base::ojson empty = base::ojson::object();
  Details{}.MarshalJSON(empty);
  EXPECT_EQ(base::Compact(empty), "{}");

  Details d;
  d.CategoryID = 11;
  d.BatchName = "Alps";
  d.Editorial = true;
  d.EditorialText = "People walk.";
  d.EditorialCity = "Bern";
  d.EditorialState = "BE";
  d.EditorialCountry = "Switzerland";
  d.EditorialDate = base::Time::Date(2024, 3, 5);
  d.ShootingCountry = "United States";
  // Half a second and a +02:00 offset are stored as they are; moving to midnight belongs to
  // Normalized, not to saving.
  d.ShootingDate = at("2024-03-04T10:00:00.5+02:00");
  base::ojson out = base::ojson::object();
  d.MarshalJSON(out);
  EXPECT_EQ(base::Compact(out),
            R"({"categoryId":11,"batchName":"Alps","editorial":true,"editorialText":"People walk.",)"
            R"("editorialCity":"Bern","editorialState":"BE","editorialCountry":"Switzerland",)"
            R"("editorialDate":"2024-03-05T00:00:00Z","shootingCountry":"United States",)"
            R"("shootingDate":"2024-03-04T10:00:00.5+02:00"})");

  Details back;
  ASSERT_TRUE(back.UnmarshalJSON(base::json::parse(base::Compact(out))));
  EXPECT_EQ(back, d);  // the zone offset survives
}

TEST(Details, ReadingMatchesKeysWithoutCaseAndRefusesWrongKinds) {
  Details d;
  // A null value and an unknown key are both accepted, and neither stops the read.
  ASSERT_TRUE(d.UnmarshalJSON(base::json::parse(R"({"CATEGORYID": 4, "batchname": "x", "editorialDate": null, "other": 1})")));
  EXPECT_EQ(d.CategoryID, 4);
  EXPECT_EQ(d.BatchName, "x");

  Details bad;
  auto st = bad.UnmarshalJSON(base::json::parse(R"({"categoryId": 2, "batchName": 5, "editorialCity": "Rome"})"));
  ASSERT_FALSE(st);
  // A failed read can leave the object partly filled, so its content should not be used after an
  // error.
  EXPECT_EQ(bad.CategoryID, 2);  // read before the failing member
  EXPECT_NE(st.error().Text().find("batchName"), std::string::npos);
  EXPECT_FALSE(Details{}.UnmarshalJSON(base::json::parse(R"({"shootingDate": "yesterday"})")));
  // A fractional number is refused, not rounded.
  EXPECT_FALSE(Details{}.UnmarshalJSON(base::json::parse(R"({"categoryId": 1.5})")));
}

TEST(Details, ApplyWritesThePortalKeysAndKeepsTheRest) {
  auto footage = base::ojson::parse(R"({"footageId": 9, "batchName": "old", "editorialCity": "x", "categoryId": 1})");
  Details d;
  d.CategoryID = 6;
  d.BatchName = "new";
  d.ShootingCountry = "Spain";
  d.ShootingDate = at("2024-05-01T22:00:00-03:00");
  d.EditorialCity = "dropped, not editorial";
  // Existing keys keep their place and new ones go to the end. The batch name is not written, so
  // "old" stays. The shooting time is 01:00 on 2 May in UTC, yet the day written is 1 May, the one
  // in its own zone.
  d.apply(footage);
  EXPECT_EQ(base::Compact(footage),
            R"({"footageId":9,"batchName":"old","editorialCity":"","categoryId":6,"editorial":false,)"
            R"("editorialText":"","editorialState":"","editorialCountry":"","editorialDate":null,)"
            R"("shootingLocation":"Spain","shootingDate":"2024-05-01"})");
  d.Editorial = true;
  d.EditorialDate = base::Time::Date(2023, 12, 31);
  // The first call left d unchanged, so the city that was blanked in the footage is still there to
  // be written once the flag is set.
  d.apply(footage);
  EXPECT_EQ(footage["editorialDate"], "2023-12-31");
  EXPECT_EQ(footage["editorialCity"], "dropped, not editorial");
}

TEST(Footage, MapsDetailsBothWays) {
  portal::Footage f;
  f.ID = "f1";
  f.Title = "Old";
  f.Keywords = {"a", "b"};
  Details d;
  d.CategoryID = 13;
  d.BatchName = " two  words ";
  d.ShootingCountry = "France";
  d.ShootingDate = at("2024-01-02T08:00:00Z");
  f.SetDetails(d);
  EXPECT_EQ(f.ID, "f1");
  EXPECT_EQ(f.Title, "Old");
  EXPECT_EQ(f.BatchName, "two words");
  EXPECT_EQ(f.Location, "France");
  EXPECT_EQ(f.ShotAt, base::Time::Date(2024, 1, 2));
  // Holds although d still has the loose spaces and the 08:00 time, because Equal normalises both
  // sides.
  EXPECT_TRUE(f.Details().Equal(d));

  f.Description = "desc";
  auto e = f.Edit();
  EXPECT_EQ(e.Title, "Old");
  EXPECT_EQ(e.Description, "desc");
  EXPECT_EQ(e.Keywords, f.Keywords);
  EXPECT_EQ(e.CategoryID, 13);
  EXPECT_EQ(e.ShootingCountry, "France");
}

}  // namespace
