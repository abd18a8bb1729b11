/*
 * Feeds reply texts to the two readers the portal client shares: parseList, which finds the items
 * and the total in several layouts, and refused, which decides whether a reply to a change is a
 * refusal and what to tell the user. Both also take an encrypted reply, which is opened with the
 * pass phrase in the current settings.
 */
#include <gtest/gtest.h>

#include "portal/envelope.hpp"
#include "portal/replies.hpp"
#include "portal/settings.hpp"

namespace {

struct listCase {
  std::string reply;
  std::string error;  // empty: success with items and total
  size_t items = 0;
  int64_t total = 0;
};

// A false success wins over a list that is present. Items come from list or data, where data may
// be an array or another object with a list, and key case is ignored. The total is never below the
// item count: two items with totalRecords 1 give 2.
TEST(Replies, ParseList) {
  listCase cases[] = {
      {R"({"success":false,"list":[1]})", "refused"},
      {R"({"success":true})", "", 0, 0},
      {R"({})", "no list"},
      {R"(null)", "no list"},
      {R"({"list":[{"a":1},{"a":2}],"pageInfo":{"totalRecords":1}})", "", 2, 2},
      {R"({"list":[{"a":1}],"pageInfo":{"totalRecords":40}})", "", 1, 40},
      {R"({"data":[1,2,3]})", "", 3, 3},
      {R"({"data":{"list":[1],"pageInfo":{"totalRecords":9}}})", "", 1, 9},
      {R"({"data":null})", "", 0, 0},
      {R"({"data":{}})", "", 0, 0},
      {R"({"data":"text"})", "no list"},
      {R"({"LIST":[1],"PageInfo":{"TotalRecords":2}})", "", 1, 2},
      {R"({"list":null,"success":true})", "", 0, 0},
  };
  for (const auto& c : cases) {
    auto p = portal::parseList(c.reply);
    if (!c.error.empty()) {
      ASSERT_FALSE(p) << c.reply;
      EXPECT_EQ(p.error().Text(), c.error) << c.reply;
      continue;
    }
    ASSERT_TRUE(p) << c.reply << ": " << p.error().Text();
    EXPECT_EQ(p->items.size(), c.items) << c.reply;
    EXPECT_EQ(p->total, c.total) << c.reply;
  }
  // Replies that don't decode give the reader's error.
  for (const char* bad : {"[1,2]", "{\"list\":{}}", "{\"success\":\"yes\"}", "not json",
                          "{\"pageInfo\":{\"totalRecords\":\"5\"},\"list\":[]}"}) {
    // "no list" is kept for replies that decode but hold no list, so these need another text.
    auto p = portal::parseList(bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_NE(p.error().Text(), "no list") << bad;
  }
}

TEST(Replies, ListsKeepItemsAsTheyCame) {
  auto p = portal::parseList(R"({"list":[{"z":1,"a":{"b":[1,2]}}],"pageInfo":{"totalRecords":1}})");
  ASSERT_TRUE(p);
  // The key order z, a must survive, so items can later be sent back as they came.
  EXPECT_EQ(base::Compact(p->items[0]), R"({"z":1,"a":{"b":[1,2]}})");
}

TEST(Replies, EnvelopedLists) {
  portal::Settings old = portal::CurrentSettings();
  // The settings are shared state, so the old ones are put back at the end. The pass phrase must
  // be the one used for encoding below.
  portal::UseSettings({"https://portal.example", "pass", ""});
  auto text = portal::encodeCryptoJS(R"({"list":[1,2,3],"pageInfo":{"totalRecords":10}})", "pass");
  // An encrypted reply is a JSON string, hence the added quotes.
  auto p = portal::parseList("\"" + *text + "\"");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->items.size(), 3u);
  EXPECT_EQ(p->total, 10);
  auto refusal = portal::encodeCryptoJS(R"({"success":false,"errMsg":"<i>Locked</i>"})", "pass");
  auto r = portal::refused("\"" + *refusal + "\"", "fallback");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Text(), "Locked");
  portal::UseSettings(old);
}

// No value means the reply isn't a refusal. An error text is looked for in errMsg, then error,
// then message, skipping blanks and objects. A message alone refuses nothing unless success is
// false.
TEST(Replies, Refused) {
  struct tc {
    std::string reply;
    std::optional<std::string> text;
  } cases[] = {
      {R"({"success":true,"errMsg":"ignored"})", std::nullopt},
      {R"({"errMsg":"Clip is locked"})", "Clip is locked"},
      {R"({"success":false})", "the portal rejected the change"},
      {R"({"success":false,"message":"<b>No</b> way"})", "No  way"},
      {R"({"error":"bad","message":"m"})", "bad"},
      {R"({"message":"only a message"})", std::nullopt},
      {R"({"errMsg":"","error":42})", "42"},
      {R"({"success":false,"errMsg":" ","error":{"x":1},"message":"last"})", "last"},
      {"not json", std::nullopt},
      {R"({"success":"false","errMsg":"x"})", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = portal::refused(c.reply, "the portal rejected the change");
    EXPECT_EQ(r.has_value(), c.text.has_value()) << c.reply;
    if (r && c.text) {
      EXPECT_EQ(r->Text(), *c.text) << c.reply;
    }
  }
}

}  // namespace
