/*
 * Feeds raw model replies to caption::Parse and compares the fields of the suggestion that comes
 * out, from whole objects wrapped in prose to JSON cut off in mid-word. The text helpers are then
 * called directly with small tables of input and expected output, which pins down their limits
 * apart from the parsing. The last tests take a Suggestion alone, through its editorial note and
 * its JSON form and back. No state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "caption/reply.hpp"
#include "portal/countryname.hpp"

namespace {

using caption::Parse;
using strings = std::vector<std::string>;

// Looks the name up by exact match, so tests don't hard-code portal ids. A name that isn't there
// gives -1 rather than 0, because Parse reports 0 for an unknown category and the two would
// otherwise compare equal by accident.
int64_t idOf(std::string_view name) {
  for (const auto& c : portal::Categories()) {
    if (c.Name == name) return c.ID;
  }
  return -1;
}

TEST(Parse, ReadsTheObjectBetweenProseAndCleansEveryField) {
  // The closing prose has braces of its own, so the span from the first "{" to the last "}" is not
  // valid JSON here. The empty title and filename make Parse derive both.
  auto s = Parse(
      "Sure! Here it is:\n{\"description\": \"An aerial view shows the sled dogs running on a snowy road in winter.\","
      " \"title\": \"\", \"filename\": \"\", \"category\": \"animals\", \"people\": \"none\", \"brands\": \"none\","
      " \"event\": \"none\", \"keywords\": [\"sled dogs\", \"snow\"]}\nHope that helps {:}");
  // The opening "An aerial view shows the" moves to the end as ", aerial view", and the text that
  // is left gets a capital. The derived title below leaves that tail out again.
  EXPECT_EQ(s.Description, "Sled dogs running on a snowy road in winter, aerial view.");
  EXPECT_EQ(s.Title, "Sled Dogs Running on a Snowy Road in Winter");
  // With "-winter" the name would have 43 characters, over the limit of 39, so it is cut back at a
  // hyphen to 36.
  EXPECT_EQ(s.FileName, "sled-dogs-running-on-a-snowy-road-in");
  EXPECT_EQ(s.CategoryID, idOf("Animals"));
  EXPECT_EQ(s.Keywords, (strings{"sled dogs", "snow"}));
  EXPECT_FALSE(s.Editorial);
}

TEST(Parse, BrokenJSONFallsBackToThePatterns) {
  // Cut off inside the keyword list: every complete quoted keyword counts.
  auto s = Parse(
      "{\"description\": \"Red car \\\"driving\\\" on a coast road at dusk\", \"title\": \"Red car on coast road\","
      " \"filename\": \"red-car-coast\", \"category\": \"Transportation\", \"people\": \"recognizable faces\","
      " \"brands\": \"visible logo or brand name\", \"event\": \"none\", \"keywords\": [\"red car\", \"coast\","
      " \"road\", \"dus");
  EXPECT_EQ(s.Description, "Red car \"driving\" on a coast road at dusk");
  // A title that the reply supplies keeps its own capitals; title case is applied to derived
  // titles, as in the test above.
  EXPECT_EQ(s.Title, "Red car on coast road");
  EXPECT_EQ(s.FileName, "red-car-coast");
  EXPECT_EQ(s.CategoryID, idOf("Transportation"));
  EXPECT_TRUE(s.RecognizableFaces);
  EXPECT_TRUE(s.VisibleBrands);
  EXPECT_TRUE(s.Editorial);
  // "dus" has no closing quote, so it isn't taken as a keyword.
  EXPECT_EQ(s.Keywords, (strings{"red car", "coast", "road"}));
}

TEST(Parse, AValueOfTheWrongTypeFallsBackAndKeywordsAfterTheListCount) {
  // One value of the wrong type sends the whole object to the patterns, not just that field. The
  // keywords show it: a plain JSON read of the list would have given "boats" alone.
  auto s = Parse("{\"description\": 5, \"title\": \"Boats in a harbour\", \"keywords\": [\"boats\"], \"x\": \"harbor\"}");
  EXPECT_EQ(s.Description, "");
  EXPECT_EQ(s.Title, "Boats in a harbour");
  // The fallback takes every quoted string after the list's "[".
  EXPECT_EQ(s.Keywords, (strings{"boats", "harbor"}));
}

TEST(Parse, FlagsAndCategories) {
  struct row {
    std::string json;
    int64_t category;
    bool faces, brands, event, editorial;
  };
  // Categories match whatever their case and outer spaces, and an unknown one gives 0. The people
  // text must match exactly, so a capital R leaves the flag off. For brands, "yes" counts while an
  // empty text and "none" don't. Faces alone don't make a clip editorial; brands or an event do.
  std::vector<row> rows = {
      {R"({"category": "animals"})", idOf("Animals"), false, false, false, false},
      {R"({"category": "  Sport & fitness "})", idOf("Sport & Fitness"), false, false, false, false},
      {R"({"category": "Cats"})", 0, false, false, false, false},
      {R"({"people": "Recognizable faces"})", 0, false, false, false, false},
      {R"({"people": "recognizable faces"})", 0, true, false, false, false},
      {R"({"brands": "yes"})", 0, false, true, false, true},
      {R"({"brands": ""})", 0, false, false, false, false},
      {R"({"brands": "none", "event": "news, sports, political or public event"})", 0, false, false, true, true},
  };
  for (const auto& r : rows) {
    auto s = Parse(r.json);
    EXPECT_EQ(s.CategoryID, r.category) << r.json;
    EXPECT_EQ(s.RecognizableFaces, r.faces) << r.json;
    EXPECT_EQ(s.VisibleBrands, r.brands) << r.json;
    EXPECT_EQ(s.PublicEvent, r.event) << r.json;
    EXPECT_EQ(s.Editorial, r.editorial) << r.json;
  }
}

TEST(Parse, KeywordCleanUp) {
  auto s = Parse(R"({"keywords": ["A red car", "The Eiffel Tower", "2024", "4k", "x", "Stunning", "view", "summer",
      "winter", "a b c d", "red car", "60 fps"]})");
  // Leading articles go and letters become lower case, which turns "A red car" into a "red car"
  // that the later duplicate then meets. Bare numbers, single letters and words such as "stunning"
  // and "view" are dropped, but "4k" and "60 fps" stay. Summer and winter together cancel each
  // other out.
  EXPECT_EQ(s.Keywords, (strings{"red car", "eiffel tower", "4k", "b c d", "60 fps"}));
  // A single season contradicts nothing and is kept.
  EXPECT_EQ(Parse(R"({"keywords": ["snow", "winter", "dogs"]})").Keywords, (strings{"snow", "winter", "dogs"}));
  std::string many = "{\"keywords\": [";
  for (int i = 0; i < 60; ++i) many += (i ? ", \"" : "\"") + std::string("word") + std::to_string(i) + "\"";
  many += "]}";
  auto cut = Parse(many).Keywords;
  // 60 distinct keywords go in and the first 49 stay in their order. ASSERT stops the test here on
  // a wrong size, before front() and back() could touch an empty list.
  ASSERT_EQ(cut.size(), 49u);
  EXPECT_EQ(cut.front(), "word0");
  EXPECT_EQ(cut.back(), "word48");
}

TEST(Parse, NothingReadableStaysEmpty) {
  // "}{" has both braces but in the wrong order, and "[1, 2]" is valid JSON without being an
  // object.
  for (std::string reply : {"", "no json here", "{", "}{", "[1, 2]"}) {
    auto s = Parse(reply);
    EXPECT_EQ(s.Title, "") << reply;
    EXPECT_EQ(s.Description, "") << reply;
    EXPECT_EQ(s.FileName, "") << reply;
    EXPECT_TRUE(s.Keywords.empty()) << reply;
    EXPECT_EQ(s.CategoryID, 0) << reply;
    EXPECT_FALSE(s.Editorial) << reply;
  }
}

TEST(Parse, BrokenUTF8ComesOutValidAndWritesAsJSON) {
  // A reply cut inside a character, as a token limit can leave it.
  std::string reply = "{\"description\": \"Caf\xC3 terrace in the old town at night\", \"keywords\": [\"cafe\", \"caf\xE2\x82";
  auto s = Parse(reply);
  // The lone C3 byte opens a two-byte letter that the space doesn't complete, so it alone becomes
  // U+FFFD (EF BF BD) and the space survives.
  EXPECT_EQ(s.Description, "Caf\xEF\xBF\xBD terrace in the old town at night");
  EXPECT_EQ(s.Keywords, (strings{"cafe"}));
  EXPECT_NO_THROW(base::Dump(caption::ToJSON(s)));
  // A broken byte in the middle of a value of a whole object.
  auto t = Parse("{\"title\": \"Snow \xFF field\", \"keywords\": [\"sn\xC3w\"]}");
  EXPECT_EQ(t.Title, "Snow \xEF\xBF\xBD field");
  EXPECT_NO_THROW(base::Dump(caption::ToJSON(t)));
}

TEST(CleanDescription, Cases) {
  struct row {
    std::string in, out;
  };
  // 250 characters with no space to cut at: the text ends at the comma after 119 letters, and a
  // full stop takes the comma's place.
  std::string longComma = std::string(119, 'a') + "," + std::string(130, 'b');
  // With neither space nor comma the word itself is cut at 197 characters, plus the full stop.
  std::string longWord(250, 'x');
  // Only the first sentence is kept, and the dots in "Mt.", "U.S." and "J." don't end one. Shot
  // words move to the end only if something follows them, so "Aerial view of the ." stays as it
  // is. Moving them adds a full stop, while a short text without one is otherwise left without.
  std::vector<row> rows = {
      {"Hikers on Mt. Hood at dawn. Wide shot.", "Hikers on Mt. Hood at dawn."},
      {"Flags in the U.S. capital at noon. Slow pan.", "Flags in the U.S. capital at noon."},
      {"J. Smith walks a dog (J. for short). Next.", "J. Smith walks a dog (J. for short)."},
      {"Aerial view of the .", "Aerial view of the ."},
      {"A close up of the hands kneading dough", "Hands kneading dough, close up."},
      {"Wide angle rising aerial view shows a city at dawn", "A city at dawn, wide angle rising aerial view."},
      {"Fish & chips @ the pier <b>/ harbour", "Fish and chips the pier b harbour"},
      {"  spaced \t  out\ntext  ", "spaced out text"},
      {longComma, std::string(119, 'a') + "."},
      {longWord, std::string(197, 'x') + "."},
  };
  for (const auto& r : rows) EXPECT_EQ(caption::cleanDescription(r.in), r.out) << r.in;
  // Cut at the last space among the first 197 characters, trailing commas gone.
  std::string words;
  while (words.size() < 230) words += "word, ";
  // The loop stops at 234 bytes, so the input has 235 characters with spaces at 6, 12, 18 and so
  // on. The last one within 197 is at 192; dropping the comma before it leaves 191 characters and
  // the full stop.
  std::string cut = caption::cleanDescription("x" + words);
  EXPECT_LE(cut.size(), 200u);
  EXPECT_EQ(cut.back(), '.');
  EXPECT_NE(cut[cut.size() - 2], ',');
}

TEST(CleanDescription, CountsCharactersNotBytes) {
  // 150 two-byte letters are 150 characters: no cut.
  std::string s;
  for (int i = 0; i < 150; ++i) s += "\xC3\xA9";
  EXPECT_EQ(caption::cleanDescription(s), s);
  // 250 two-byte letters without a space are cut to 197 whole letters.
  std::string t;
  for (int i = 0; i < 250; ++i) t += "\xC3\xA9";
  // 197 letters of two bytes are 394 bytes, so the cut never splits a letter.
  EXPECT_EQ(caption::cleanDescription(t), t.substr(0, 394) + ".");
}

TEST(CleanTitle, Cases) {
  EXPECT_EQ(caption::cleanTitle("Dogs & sled on snow road / winter..."), "Dogs and sled on snow road winter");
  // Titles stop after ten words.
  EXPECT_EQ(caption::cleanTitle("one two three four five six seven eight nine ten eleven twelve"),
            "one two three four five six seven eight nine ten");
  EXPECT_EQ(caption::cleanTitle("Harbour at dusk;: "), "Harbour at dusk");
}

TEST(TitleFrom, Cases) {
  struct row {
    std::string in, out;
  };
  // A leading article is dropped before the ten words are counted, so "ten" still fits. The second
  // row also loses "are" and the closing "with nets", and the last one its dangling "at". A comma
  // inside a list stays, unlike the one before a shot description.
  std::vector<row> rows = {
      {"Sled dogs running on a snowy road in winter, aerial view.", "Sled Dogs Running on a Snowy Road in Winter"},
      {"The boats are moored in the harbour with nets", "Boats Moored in the Harbour"},
      {"Cat, dog and bird playing in the garden.", "Cat, Dog and Bird Playing in the Garden"},
      {"a one two three four five six seven eight nine ten eleven", "One Two Three Four Five Six Seven Eight Nine Ten"},
      {"Waves rolling onto the beach at", "Waves Rolling Onto the Beach"},
  };
  for (const auto& r : rows) EXPECT_EQ(caption::titleFrom(r.in), r.out) << r.in;
}

TEST(CleanFileName, Cases) {
  EXPECT_EQ(caption::cleanFileName("Sled Dogs Running on a Snowy Road in Winter"), "sled-dogs-running-on-a-snowy-road-in");
  // A run of characters other than ASCII letters and digits becomes one hyphen, so "é " gives a
  // single one, and hyphens at the ends are trimmed.
  EXPECT_EQ(caption::cleanFileName("Café crème (Paris) 2024"), "caf-cr-me-paris-2024");
  // A word of 40 letters is over the limit and has no hyphen to cut back to, so nothing is left;
  // the 39 letters below just fit.
  EXPECT_EQ(caption::cleanFileName(std::string(40, 'a')), "");
  EXPECT_EQ(caption::cleanFileName(std::string(39, 'a') + " b"), std::string(39, 'a'));
  EXPECT_EQ(caption::cleanFileName("--"), "");
}

TEST(Parse, DerivesTitleAndFileNameWhenEmpty) {
  // "..." and "__" are not empty but clean down to nothing, which counts as missing. The file name
  // follows the derived title, since one made from the description would have room for "wide-shot"
  // as well.
  auto s = Parse(R"({"description": "Hikers climbing a ridge, wide shot.", "title": "...", "filename": "__"})");
  EXPECT_EQ(s.Title, "Hikers Climbing a Ridge");
  EXPECT_EQ(s.FileName, "hikers-climbing-a-ridge");
}

TEST(EditorialNote, Cases) {
  // One object is changed step by step, so the order of the checks matters. The note for faces
  // gives way as soon as a brand or an event is set.
  caption::Suggestion s;
  EXPECT_EQ(s.EditorialNote(), "");
  s.RecognizableFaces = true;
  EXPECT_EQ(s.EditorialNote(), "Recognizable faces: needs a model release, or mark as editorial.");
  s.VisibleBrands = true;
  EXPECT_EQ(s.EditorialNote(), "Editorial use: shows logos or brand names.");
  s.PublicEvent = true;
  EXPECT_EQ(s.EditorialNote(), "Editorial use: shows logos or brand names and a public event.");
  s.VisibleBrands = false;
  EXPECT_EQ(s.EditorialNote(), "Editorial use: shows a public event.");
}

TEST(Suggestion, JSONFormLeavesEmptyFieldsOutAndReadsBack) {
  caption::Suggestion s;
  // Title, description and keywords are written even when empty; the other fields appear only once
  // they are set.
  EXPECT_EQ(base::Compact(caption::ToJSON(s)), R"({"title":"","description":"","keywords":[]})");
  s.Title = "T";
  s.FileName = "t-t";
  s.Keywords = {"a b"};
  s.CategoryID = 3;
  s.VisibleBrands = s.Editorial = true;
  s.Device = "CPU";
  s.ShootingDate = base::Time::Date(2024, 5, 6);
  s.ShootingCountry = "Norway";
  // DateSource isn't part of the JSON form, so it is missing from the text below and comes back
  // empty.
  s.DateSource = "file";
  EXPECT_EQ(base::Compact(caption::ToJSON(s)),
            R"({"title":"T","description":"","fileName":"t-t","keywords":["a b"],"categoryId":3,"visibleBrands":true,)"
            R"("editorial":true,"device":"CPU","shootingDate":"2024-05-06T00:00:00Z","shootingCountry":"Norway"})");
  auto back = caption::SuggestionFromJSON(base::json::parse(base::Compact(caption::ToJSON(s))));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Keywords, s.Keywords);
  EXPECT_EQ(back->CategoryID, 3);
  EXPECT_TRUE(back->ShootingDate.Equal(s.ShootingDate));
  EXPECT_EQ(back->DateSource, "");
  EXPECT_FALSE(caption::SuggestionFromJSON(base::json::array()));
}

}  // namespace
