/*
 * Runs Find over a table of keys to show that names match by Unicode case folding and only as a
 * whole.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"

namespace {

TEST(JSONFind, CaseInsensitiveMatchTable) {
  // In the raw string the escape reaches the JSON parser, which turns it into the Kelvin sign.
  base::json obj = base::json::parse(R"({"sourcePath":"a","\u212Aelvin":"k","ÉTÉ":"e","TITLE":"t"})");
  struct c {
    const char* key;
    const char* want;  // null: no match
  };
  // One letter too few or too many gives no match, so a shared prefix is not enough.
  for (const c& t : std::vector<c>{{"sourcepath", "a"},
                                   {"SOURCEPATH", "a"},
                                   {"sourcePat", nullptr},
                                   {"sourcePaths", nullptr},
                                   {"kelvin", "k"},  // the Kelvin sign folds to k
                                   {"été", "e"},
                                   {"title", "t"},
                                   {"tit1e", nullptr}}) {
    const base::json* v = base::Find(obj, t.key);
    if (t.want) {
      ASSERT_NE(v, nullptr) << t.key;
      EXPECT_EQ(v->get<std::string>(), t.want) << t.key;
    } else {
      EXPECT_EQ(v, nullptr) << t.key;
    }
  }
}

}  // namespace
