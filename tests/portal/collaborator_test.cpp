/*
 * Tests how a collaborator is read from the portal's varied JSON, sent back to it, and stored
 * locally. parseCollaborator normalises the fields but keeps the source object in raw; object and
 * memberID draw on it so that the portal gets its own id kind and extra members back. MarshalJSON
 * writes a smaller form, which UnmarshalJSON turns into a collaborator that still knows whether
 * its id was a number.
 */
#include "portal/collaborator.hpp"

#include <gtest/gtest.h>

namespace {

using base::ojson;
using portal::Collaborator;

TEST(Collaborator, ReadsThePortalsShapes) {
  struct Case {
    const char* raw;
    std::string id, name;
    int64_t share;
    double rating;
  } cases[] = {
      {R"({"collabMemberId": 1234, "collaboratorName": "Ana Ruiz", "share": "25"})", "1234", "Ana Ruiz", 25, 0},
      {R"({"id": " m-7 ", "fullName": "Bo", "name": "ignored", "collabShare": 33.9, "share": 50, "avgRating": "4.5"})",
       "m-7", "Bo", 33, 4.5},
      {R"({"memberId": "x", "firstName": "Cleo", "lastName": ""})", "x", "Cleo", 0, 0},
      {R"({"id": "", "memberId": 5, "firstName": " Dee ", "lastName": "Fox", "collabShare": "n/a", "share": 10, "rating": 3})",
       "5", "Dee Fox", 10, 3},
  };
  for (const auto& c : cases) {
    auto got = portal::parseCollaborator(ojson::parse(c.raw));
    EXPECT_EQ(got.ID, c.id) << c.raw;
    EXPECT_EQ(got.Name, c.name) << c.raw;
    EXPECT_EQ(got.Share, c.share) << c.raw;
    EXPECT_EQ(got.Rating, c.rating) << c.raw;
    EXPECT_EQ(got.raw, ojson::parse(c.raw));
  }
}

TEST(Collaborator, ListsLeaveOutMembersWithoutId) {
  // Entries without an id are dropped, and so are entries that aren't objects, such as 7.
  auto list = portal::parseCollaborators(ojson::parse(R"([{"id": 1, "name": "a"}, {"name": "no id"}, 7, {"memberId": "b"}])"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ID, "1");
  EXPECT_EQ(list[1].ID, "b");
  EXPECT_TRUE(portal::parseCollaborators(ojson::parse(R"({"id": 1})")).empty());
  EXPECT_TRUE(portal::parseCollaborator(ojson::parse(R"("1")")).ID.empty());
}

TEST(Collaborator, ObjectEchoesTheRawMemberWithShare) {
  auto c = portal::parseCollaborator(ojson::parse(R"({"collabMemberId": 77, "collaboratorName": "Eve", "rating": 5, "collabShare": 10})"));
  // collabShare is overwritten in its old place, while the missing id and fullName go at the end.
  // Members the class doesn't model, or that it reads under other names, survive.
  EXPECT_EQ(base::Compact(c.WithShare(40).object()),
            R"({"collabMemberId":77,"collaboratorName":"Eve","rating":5,"collabShare":40,"id":"77","fullName":"Eve"})");
  Collaborator bare;
  bare.ID = "9";
  EXPECT_EQ(base::Compact(bare.object()), R"({"id":"9","collabShare":0})");
  EXPECT_EQ(bare.memberID(), "9");
}

TEST(Collaborator, StoredFormKeepsTheIdKind) {
  auto fromPortal = portal::parseCollaborator(ojson::parse(R"({"id": 77, "fullName": "Finn", "rating": 4.9, "share": 20})"));
  auto stored = fromPortal.MarshalJSON();
  // The rating isn't stored, which is why it reads 0 after loading.
  EXPECT_EQ(base::Compact(stored), R"({"id":77,"name":"Finn","share":20})");

  Collaborator back;
  ASSERT_TRUE(back.UnmarshalJSON(base::json::parse(base::Compact(stored))));
  EXPECT_EQ(back.ID, "77");
  EXPECT_EQ(back.Name, "Finn");
  EXPECT_EQ(back.Share, 20);
  EXPECT_EQ(back.Rating, 0);
  // Sent back as a curator, the id is still the number.
  EXPECT_TRUE(back.object()["id"].is_number());
  EXPECT_EQ(back.memberID(), 77);
  EXPECT_EQ(base::Compact(back.MarshalJSON()), R"({"id":77,"name":"Finn","share":20})");

  Collaborator text;
  ASSERT_TRUE(text.UnmarshalJSON(ojson::parse(R"({"id": " m1 ", "name": "G"})")));
  EXPECT_EQ(text.ID, "m1");
  // ID is trimmed, but the stored id keeps its spaces, because it is written from raw.
  EXPECT_EQ(base::Compact(text.MarshalJSON()), R"({"id":" m1 ","name":"G"})");  // share 0 left out

  Collaborator none;
  // An id that is neither text nor number is dropped without failing the load. A share of the
  // wrong type or a value that isn't an object does fail it.
  ASSERT_TRUE(none.UnmarshalJSON(ojson::parse(R"({"id": true, "name": "H"})")));
  EXPECT_EQ(none.ID, "");
  EXPECT_TRUE(none.raw.is_null());
  EXPECT_FALSE(Collaborator{}.UnmarshalJSON(ojson::parse("[1]")));
  EXPECT_FALSE(Collaborator{}.UnmarshalJSON(ojson::parse(R"({"id": 1, "share": "x"})")));
}

}  // namespace
