/*
 * Builds the three texts that steer a caption: a fixed system prompt, a grammar for the reply, and
 * a user prompt for the single clip. The first two take their category names from
 * portal::Categories, so the names the model is told and the names it may write come from one
 * list. The limits are stated in the prompts and again in the grammar, and a change to one needs
 * the same change in the other. UserPrompt adds a sentence for each fact known about the clip and
 * leaves out the rest.
 */
#include "caption/prompts.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "portal/countryname.hpp"

namespace caption {

namespace {

// The system prompt around the category names.
const char* kPromptIntro =
    "You write metadata for a stock footage marketplace. Buyers search with short, literal phrases for what they wa"
    "nt to see, so say plainly what the clip shows; don't turn a simple scene into a concept. You are shown frames "
    "sampled about once per second from one video clip, in order. Describe the clip as a whole: who or what the mai"
    "n subjects are and specifically what they are doing (their activity, not just that they are present), the sett"
    "ing, and how it is shot.\nReply with JSON only, no other text:\n{\"description\": \"...\", \"title\": \"...\", \"filename"
    "\": \"...\", \"category\": \"...\", \"people\": \"...\", \"brands\": \"...\", \"event\": \"...\", \"keywords\": [\"...\", \"...\"]}\n";
// Ends in the middle of a sentence: systemPrompt puts the quoted category names right after
// "exactly one of: ".
const char* kPromptRulesHead =
    "Rules: description first: one factual English sentence of 80 to 160 characters (never more than 200), most imp"
    "ortant first: the main subject and specifically what it is doing, then where if known, then time of day or sea"
    "son, and last how it is shot (angle and camera movement), for example \"State capitol building in Salt Lake Cit"
    "y at dawn, wide angle rising aerial reveal\". Start with the subject itself, never with the shot or view (\"An a"
    "erial view shows\", \"A wide shot of\", \"Close up of\"). Describe what is visible, not how it feels: no words like"
    " beautiful, stunning, magical, amazing or peaceful. No brand, product or camera names, no abbreviations such a"
    "s CU, and no characters other than letters, digits, spaces, periods and commas. Title: at most 8 words summari"
    "zing the description, the subject and its activity first, no shot type at the start, no trailing period. Filen"
    "ame: a file name for the clip without extension, 2 to 6 lowercase English words joined by hyphens naming the m"
    "ain subject, activity and setting (for example \"sled-dogs-running-snowy-road\"), at most 40 characters. Categor"
    "y: the one that fits the clip best, exactly one of: ";
// Opens with the period that closes the category sentence, so it has to follow the list directly.
const char* kPromptRulesTail =
    ". People: \"none\" if the clip shows no humans (animals are not people); \"recognizable faces\" if a person's face"
    " is large and sharp enough to identify them; \"faces not identifiable\" if people appear but are small, blurred "
    "or turned away. Brands: \"visible logo or brand name\" if any readable logo, brand name or trademark appears, ot"
    "herwise \"none\". Event: \"news, sports, political or public event\" if the clip shows one, otherwise \"none\". Keyw"
    "ords: 35 to 45 different lowercase keywords, each used once, the most important first. The first 5 are what a "
    "buyer would type to find exactly this clip: the main subject together with its color or kind as one phrase (su"
    "ch as \"white dog\" or \"apartment buildings\"), what it is doing, and the place or setting. Next, the other thing"
    "s that can be seen: objects, animals, people, actions, the setting, the weather, the one time of day and the o"
    "ne season if they are clear; then the one camera angle and the camera movement this clip actually has (such as"
    " aerial, wide angle or close up, and static, panning or tracking); last, at most 5 broader topics a buyer migh"
    "t search that are true of what is shown. A color is a keyword only inside a phrase with the thing that has it "
    "(\"white dog\", \"green grass\"), never on its own. Every keyword must name something specific that is seen in thi"
    "s clip: no animals, people, objects or actions that aren't in it, and no filler that would fit almost any clip"
    ", such as view, scene, scenery, season, structure, exterior, environment, movement, bright, light, clear, text"
    "ure, surface or perspective. No opposites together, such as urban with rural or summer with winter. Otherwise "
    "use single words, and a phrase of at most 3 words only when buyers search that exact combination. No subjectiv"
    "e words such as beautiful, stunning, magical, amazing, breathtaking or epic. No duplicates, and don't repeat a"
    " word of a phrase as its own keyword. No brand or camera names. Do not guess place names unless clearly visibl"
    "e or given with the clip.";

// The reply grammar around the category rule.
const char* kGrammarHead = R"gbnf(root ::= "{" ws "\"description\":" ws desc "," ws "\"title\":" ws title "," ws "\"filename\":" ws filename "," ws "\"category\":" ws category "," ws "\"people\":" ws people "," ws "\"brands\":" ws brands "," ws "\"event\":" ws event "," ws "\"keywords\":" ws "[" ws kw ("," ws kw){34,44} ws "]" ws "}"
title ::= "\"" [^"\\\n@<>/&]{3,80} "\""
filename ::= "\"" [a-z0-9]{2,12} ("-" [a-z0-9]{1,12}){1,5} "\""
desc ::= "\"" [^"\\\n@<>/&]{15,200} "\""
)gbnf";
// The leading line break ends the category rule that replyGrammar writes before it. The values for
// people, brands and event repeat the wording of the system prompt and have to change with it. A
// keyword is 2 to 31 characters long and can't contain a double quote, which lets keywordsOf split
// the list at quotes. It may end in a space, which normKeyword trims before keywords are compared.
// The bound on ws keeps the model from writing white space without end.
const char* kGrammarTail = R"gbnf(
people ::= "\"none\"" | "\"faces not identifiable\"" | "\"recognizable faces\""
brands ::= "\"none\"" | "\"visible logo or brand name\""
event ::= "\"none\"" | "\"news, sports, political or public event\""
kw ::= "\"" [a-z0-9] [a-z0-9' -]{1,30} "\""
ws ::= [ \n]{0,8})gbnf";

}  // namespace

const std::string& systemPrompt() {
  // Put together on the first call and kept until the process ends, so callers may hold on to the
  // reference. Initialising a local static is thread-safe in C++. A category list that changed
  // after the first call would not show up here.
  static const std::string text = std::string(kPromptIntro) + kPromptRulesHead + categoryList() + kPromptRulesTail;
  return text;
}

const std::string& replyGrammar() {
  // The head ends with a line break, so the category rule starts on its own line. In the head, one
  // keyword followed by 34 to 44 more gives the 35 to 45 that both prompts ask for.
  static const std::string text = std::string(kGrammarHead) + "category ::= " + categoryRule() + kGrammarTail;
  return text;
}

std::string categoryList() {
  std::string out;
  for (const auto& c : portal::Categories()) {
    if (!out.empty()) out += ", ";
    // Two names A and B give "A", "B", quoted as they have to appear in the reply.
    out += "\"" + c.Name + "\"";
  }
  return out;
}

std::string categoryRule() {
  std::string out;
  for (const auto& c : portal::Categories()) {
    if (!out.empty()) out += " | ";
    // The outer quotes delimit a grammar literal, and the escaped inner ones are the JSON quotes
    // of the reply. A name A gives "\"A\"", and further names follow as alternatives after a bar.
    // Names go in as they are, so a quote or backslash in one would break the literal.
    out += "\"\\\"" + c.Name + "\\\"\"";
  }
  return out;
}

std::string promptContext(std::string_view context) {
  std::string joined;
  for (const auto& field : base::Fields(context)) {
    if (!joined.empty()) joined += ' ';
    joined += field;
  }
  for (char& c : joined) {
    // UserPrompt sets this text between double quotes, so one inside it would seem to end the
    // quotation early.
    if (c == '"') c = '\'';
  }
  // The cut can fall just behind a word and leave a space at the end, so the trim comes last.
  return base::TrimSpace(base::Truncate(joined, 300));
}

std::string UserPrompt(std::string_view country, const std::vector<std::string>& seriesKeywords,
                       std::string_view context, double frameRate) {
  std::string ctx = promptContext(context);
  std::string place = base::TrimSpace(country);
  std::string out;
  // With a context, the ban on cities and landmarks is left out, because the context sentence
  // below asks the model to name the places it gives. A context without a country adds no sentence
  // here.
  if (!place.empty() && !ctx.empty()) {
    out += fmt::format("The clip was filmed in {}; name it in the description and keywords. ", place);
  } else if (!place.empty()) {
    out += fmt::format(
        "The clip was filmed in {}; name it in the description and keywords, but no city or landmark unless "
        "clearly visible. ",
        place);
  }
  // A rate that is not a finite number adds nothing.
  if (std::isfinite(frameRate) && frameRate >= 47) {
    // The limit applies to the rate before rounding: 59.94 gives "60 fps", while 46.9 adds nothing
    // although it would round to 47.
    long long fps = std::llround(frameRate);
    out += fmt::format(
        "It was shot at {} frames per second; add the keyword \"{} fps\" (a keyword only, not in the description "
        "or title). ",
        fps, fps);
  }
  if (!seriesKeywords.empty()) {
    std::string list;
    for (const auto& k : seriesKeywords) {
      if (!list.empty()) list += ", ";
      list += k;
    }
    out += fmt::format(
        "Other clips in this series use these keywords: {}. Reuse the ones that are true of this clip too. ", list);
  }
  if (!ctx.empty()) {
    out += fmt::format(
        "The filmmaker says about this clip: \"{}\". Take these facts as true and use them: name the places, "
        "subjects and activities they give in the description, title and first keywords, in your own words, and "
        "still describe what the frames show. ",
        ctx);
  }
  // The one sentence that is always there, and the whole prompt when nothing is known about the
  // clip. The sentences before it each end in a space, so they join without a separator.
  out += "Write the JSON metadata for this clip, with 35 to 45 keywords.";
  return out;
}

}  // namespace caption
