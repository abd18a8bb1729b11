/*
 * Compares the texts given to the model with their exact wording, so a change to a prompt has to
 * be made here as well. The user prompt is put together from optional sentences about country,
 * frame rate, series and context, and ends with one fixed request. The system prompt and the
 * grammar are constant texts, checked at their start, their end and a few places between. Both
 * depend on the same category names, which therefore appear in both tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "caption/prompts.hpp"

namespace {

using caption::UserPrompt;

// Every user prompt ends with this, and it is the whole prompt when no fact is given.
const std::string kLast = "Write the JSON metadata for this clip, with 35 to 45 keywords.";

TEST(UserPrompt, Sentences) {
  struct row {
    std::string country;
    std::vector<std::string> series;
    std::string context;
    double fps;
    std::string want;
  };
  // A context changes the country sentence, dropping its warning about cities and landmarks, since
  // the filmmaker may name them. Frame rates are rounded for the text, 59.94 becoming 60, while
  // 25, 29.97, zero and not-a-number add no sentence.
  std::vector<row> rows = {
      {"", {}, "", 0, kLast},
      {" Norway ", {}, "",  25,
       "The clip was filmed in Norway; name it in the description and keywords, but no city or landmark unless clearly "
       "visible. " + kLast},
      {"Norway", {}, "Lofoten harbour", 0,
       "The clip was filmed in Norway; name it in the description and keywords. The filmmaker says about this clip: "
       "\"Lofoten harbour\". Take these facts as true and use them: name the places, subjects and activities they give "
       "in the description, title and first keywords, in your own words, and still describe what the frames show. " +
           kLast},
      {"", {}, "", 59.94,
       "It was shot at 60 frames per second; add the keyword \"60 fps\" (a keyword only, not in the description or "
       "title). " + kLast},
      {"", {}, "", 47,
       "It was shot at 47 frames per second; add the keyword \"47 fps\" (a keyword only, not in the description or "
       "title). " + kLast},
      {"", {}, "", 29.97, kLast},
      {"", {}, "", std::nan(""), kLast},
      {"", {"harbour", "fishing boats"}, "", 0,
       "Other clips in this series use these keywords: harbour, fishing boats. Reuse the ones that are true of this "
       "clip too. " + kLast},
  };
  for (const auto& r : rows) EXPECT_EQ(UserPrompt(r.country, r.series, r.context, r.fps), r.want) << r.country << r.fps;
}

TEST(UserPrompt, AllSentencesInOrder) {
  std::string p = UserPrompt("Chile", {"desert"}, "Atacama", 50);
  auto at = [&](std::string_view s) { return p.find(s); };
  EXPECT_LT(at("The clip was filmed"), at("It was shot at 50"));
  EXPECT_LT(at("It was shot at 50"), at("Other clips"));
  EXPECT_LT(at("Other clips"), at("The filmmaker says"));
  EXPECT_EQ(p.substr(p.size() - kLast.size()), kLast);
}

TEST(PromptContext, OneLineQuotesTurnedAndCut) {
  // Double quotes become single ones because the user prompt puts the context inside double quotes
  // of its own.
  EXPECT_EQ(caption::promptContext("  Shot from the \"old\" bridge,\n\n  looking   north \t "),
            "Shot from the 'old' bridge, looking north");
  std::string longer;
  for (int i = 0; i < 500; ++i) longer += "é";
  // The limit is 300 characters, not bytes: "é" takes two bytes in UTF-8, so 600 bytes remain and
  // no character is split.
  EXPECT_EQ(caption::promptContext(longer), longer.substr(0, 600));
  // The cut can leave a space at the end, which is trimmed.
  EXPECT_EQ(caption::promptContext(std::string(299, 'a') + " b"), std::string(299, 'a'));
  // An empty country adds no country sentence, whatever the context.
  EXPECT_EQ(UserPrompt("", {}, "Atacama", 0).find("filmed"), std::string::npos);
}

TEST(SystemPrompt, FourLinesWithTheCategories) {
  const std::string& p = caption::systemPrompt();
  // Three line breaks and none at the end make four lines.
  EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 3);
  EXPECT_NE(p.back(), '\n');
  EXPECT_EQ(p.find("You write metadata for a stock footage marketplace."), 0u);
  EXPECT_NE(p.find("exactly one of: \"Animals\", \"Arts & Entertainment\", \"Beauty & Health\", \"Business\", "
                   "\"Drink\", \"Food\", \"Industry\", \"Location & Buildings\", \"Medical\", \"Nature\", \"Objects & "
                   "Equipment\", \"Objects & Graphics\", \"People\", \"Religion\", \"Science\", \"Sport & Fitness\", "
                   "\"Technology\", \"Time Lapse\", \"Transportation\", \"Travel\". People: "),
            std::string::npos);
  EXPECT_NE(p.find("\n{\"description\": \"...\", \"title\": \"...\", \"filename\": \"...\", \"category\": \"...\", "
                   "\"people\": \"...\", \"brands\": \"...\", \"event\": \"...\", \"keywords\": [\"...\", \"...\"]}\n"),
            std::string::npos);
  EXPECT_TRUE(p.ends_with("Do not guess place names unless clearly visible or given with the clip."));
}

TEST(ReplyGrammar, TenRulesWithTheCategoryRule) {
  const std::string& g = caption::replyGrammar();
  // Each rule has a line of its own, so nine line breaks without a final one make ten rules.
  EXPECT_EQ(std::count(g.begin(), g.end(), '\n'), 9);
  EXPECT_NE(g.back(), '\n');
  EXPECT_EQ(g.find("root ::= \"{\" ws \"\\\"description\\\":\" ws desc"), 0u);
  EXPECT_NE(g.find("\ncategory ::= \"\\\"Animals\\\"\" | \"\\\"Arts & Entertainment\\\"\" | "), std::string::npos);
  EXPECT_NE(g.find(" | \"\\\"Travel\\\"\"\npeople ::= "), std::string::npos);
  // One character and then 1 to 30 more give a keyword 2 to 31 characters long, in lower case and
  // not starting with a space, apostrophe or hyphen.
  EXPECT_NE(g.find("\nkw ::= \"\\\"\" [a-z0-9] [a-z0-9' -]{1,30} \"\\\"\"\n"), std::string::npos);
  EXPECT_TRUE(g.ends_with("\nws ::= [ \\n]{0,8}"));
}

}  // namespace
