/*
 * Turns the model's reply text into a cleaned Suggestion. Parse first repairs the UTF-8, then lets
 * decodeReply read the JSON object and falls back on scanReply's patterns when that fails; both
 * yield a rawReply. The text fields and keywords then pass through their own cleaners. The order
 * matters, since an empty title is made from the cleaned description and an empty file name from
 * the finished title. The word sets and patterns are static, built on first use and only read
 * afterwards.
 */
#include "caption/reply.hpp"

#include <algorithm>
#include <memory>
#include <set>

#include <re2/re2.h>

#include "base/json.hpp"
#include "base/unicode.hpp"
#include "portal/countryname.hpp"

namespace caption {

namespace {

using words = std::set<std::string_view, std::less<>>;

// The views point at string literals, so the set owns no text. cleanKeyword looks up the whole
// keyword: "beautiful" is dropped, "beautiful beach" stays.
const words& subjectiveWords() {
  static const words set{"beautiful", "stunning",  "magical",     "amazing",   "breathtaking",  "gorgeous",
                         "epic",      "awesome",   "incredible",  "spectacular", "majestic",    "lovely",
                         "wonderful", "pretty",    "nice",        "perfect",   "picturesque",   "dreamy",
                         "mesmerizing", "idyllic", "fantastic",   "awe-inspiring", "jaw-dropping"};
  return set;
}

// Also matched against a whole keyword, so "side" goes but "side street" stays.
const words& fillerKeywords() {
  static const words set{"view",       "views",      "scene",      "scenery",    "scenic",     "season",
                         "seasonal",   "structure",  "structures", "exterior",   "environment", "movement",
                         "motion",     "flow",       "bright",     "light",      "clear",      "texture",
                         "surface",    "ground",     "perspective", "foreground", "background", "distant",
                         "horizontal", "vertical",   "parallel",   "atmosphere", "weather",    "natural",
                         "side",       "close",      "medium",     "wide",       "body",       "pattern",
                         "routine",    "expansive",  "outside",    "day",        "visual",     "image",
                         "footage",    "video",      "clip",       "shot",       "object",     "objects"};
  return set;
}

const words& seasonWords() {
  static const words set{"spring", "summer", "autumn", "fall", "winter"};
  return set;
}

// Stored without the last period, because firstSentence looks up the word in front of it: "U.S. "
// is looked up as "u.s".
const words& sentenceAbbreviations() {
  static const words set{"st", "ste", "mt", "ft",  "pt",     "dr",  "mr",   "mrs", "ms",  "jr", "sr",
                         "prof", "gen", "vs", "no", "approx", "ave", "blvd", "rd", "u.s", "u.k"};
  return set;
}

const words& titleSmallWords() {
  static const words set{"a", "an", "the", "of", "on", "in", "at", "and", "or", "to", "with", "by", "for", "down", "into", "from"};
  return set;
}

// The patterns, compiled once.
struct patterns {
  // Greedy from the first opening brace to the last closing one, across line feeds, so text around
  // the object is ignored.
  RE2 object{R"re((?s)(\{.*\}))re"};
  // Asks for no closing bracket, so a list that was cut off can still be read.
  RE2 keywordList{R"re((?s)"keywords"\s*:\s*\[(.*))re"};
  // A backslash takes the next character with it, so an escaped quote does not end the string.
  RE2 quoted{R"re("((?:[^"\\]|\\.)*)")re"};
  RE2 notKeyword{R"re([^\p{L}\p{N} '-]+)re"};
  RE2 space{R"re(\s+)re"};
  RE2 notText{R"re([@<>/])re"};
  // Captures the shot wording, one to three qualifiers and a noun or a fixed term, and also
  // consumes the linking verb and a following "the".
  RE2 shotLead{
      R"re((?i)^(?:an?\s+|the\s+)?((?:(?:wide|high|low|slow|static|rising|sweeping|smooth|steady|handheld|top down|bird's eye|overhead|close up|closeup|wide angle|aerial|drone|tracking|panning)\s+){1,3}(?:view|shot|footage|perspective|angle|pan)|aerial|drone footage|close up|closeup)\s+(?:shows|of|captures|reveals|depicts|showing|looks down on|looking down on)\s+(?:the\s+)?)re"};
};

const patterns& pattern() {
  static const patterns p;
  return p;
}

// The search continues behind the inserted text, so a replacement is not replaced again. The text
// to find must not be empty: it would match at every position and the loop would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// collapse turns every run of white space into one space.
std::string collapse(std::string text) {
  RE2::GlobalReplace(&text, pattern().space, " ");
  return text;
}

// Works on the first code point, not the first byte, so an accented first letter is raised as a
// whole.
std::string upperFirst(std::string_view text) {
  if (text.empty()) return std::string(text);
  size_t n = 0;
  char32_t c = base::DecodeAt(text, 0, n);
  return base::Encode(base::ToUpper(c)) + std::string(text.substr(n));
}

std::string trimRight(std::string_view text, std::string_view chars) {
  size_t end = text.find_last_not_of(chars);
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// decodeString reads a captured string body as JSON; the body itself when
// that fails.
std::string decodeString(const std::string& body) {
  auto v = base::Parse("\"" + body + "\"");
  if (v && v->is_string()) return v->get<std::string>();
  return body;
}

// readText takes a text member; a member of another kind fails the decode.
bool readText(const base::json& obj, std::string_view key, std::string& out) {
  const base::json* v = base::Find(obj, key);
  // A missing or null member counts as success and leaves out unchanged.
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

}  // namespace

bool subjectiveWord(std::string_view word) { return subjectiveWords().contains(word); }
bool fillerKeyword(std::string_view word) { return fillerKeywords().contains(word); }
bool seasonWord(std::string_view word) { return seasonWords().contains(word); }
bool sentenceAbbreviation(std::string_view word) { return sentenceAbbreviations().contains(word); }
bool titleSmallWord(std::string_view word) { return titleSmallWords().contains(word); }

Suggestion Parse(std::string_view reply) {
  std::string text = base::ValidUTF8(reply);
  rawReply raw;
  if (!decodeReply(text, raw)) raw = scanReply(text);

  Suggestion s;
  s.CategoryID = categoryID(raw.Category);
  s.RecognizableFaces = raw.People == "recognizable faces";
  // Absent text counts as no brand, and so does exactly "none"; other text sets the flag. The
  // event below follows the same rule.
  s.VisibleBrands = !raw.Brands.empty() && raw.Brands != "none";
  s.PublicEvent = !raw.Event.empty() && raw.Event != "none";
  // Recognizable faces alone do not make a clip editorial.
  s.Editorial = s.VisibleBrands || s.PublicEvent;
  s.Description = cleanDescription(raw.Description);
  s.Title = cleanTitle(raw.Title);
  if (s.Title.empty()) s.Title = titleFrom(s.Description);
  s.FileName = cleanFileName(raw.FileName);
  if (s.FileName.empty()) s.FileName = cleanFileName(s.Title);

  std::vector<std::string> cleaned;
  cleaned.reserve(raw.Keywords.size());
  for (const auto& k : raw.Keywords) cleaned.push_back(cleanKeyword(k));
  // Rejected keywords are empty strings by now, and dedupe drops them together with the repeats.
  auto keywords = dedupe(cleaned);
  // Two or more different seasons contradict each other, so all of them go: spring, autumn, lake
  // becomes lake. A single season stays. Counting after dedupe keeps a repeated "winter" from
  // counting twice.
  if (std::count_if(keywords.begin(), keywords.end(), [](const std::string& k) { return seasonWord(k); }) >= 2) {
    std::erase_if(keywords, [](const std::string& k) { return seasonWord(k); });
  }
  // Cut last, so that rejected words and repeats take up none of the 49 places; the earliest
  // keywords win.
  if (keywords.size() > 49) keywords.resize(49);
  s.Keywords = std::move(keywords);
  return s;
}

// Writes out only on success. One member of the wrong kind fails the whole object, and Parse then
// starts over with scanReply.
bool decodeReply(std::string_view reply, rawReply& out) {
  re2::StringPiece object;
  if (!RE2::PartialMatch(reply, pattern().object, &object)) return false;
  auto value = base::Parse(std::string_view(object.data(), object.size()));
  if (!value || !value->is_object()) return false;
  rawReply r;
  if (!readText(*value, "title", r.Title) || !readText(*value, "description", r.Description) ||
      !readText(*value, "filename", r.FileName) || !readText(*value, "category", r.Category) ||
      !readText(*value, "people", r.People) || !readText(*value, "brands", r.Brands) ||
      !readText(*value, "event", r.Event)) {
    return false;
  }
  if (const base::json* kw = base::Find(*value, "keywords"); kw != nullptr && !kw->is_null()) {
    if (!kw->is_array()) return false;
    for (const auto& k : *kw) {
      if (k.is_null()) {
        // A null entry becomes an empty keyword, which dedupe removes later.
        r.Keywords.emplace_back();
      } else if (k.is_string()) {
        r.Keywords.push_back(k.get<std::string>());
      } else {
        return false;
      }
    }
  }
  out = std::move(r);
  return true;
}

// Each field is searched for on its own, so damage in one need not cost the others. A reply that
// ends in "keywords": ["sea", "bo still gives sea, while the unfinished bo has no closing quote
// and is left out.
rawReply scanReply(std::string_view reply) {
  rawReply r;
  r.Title = jsonField(reply, "title");
  r.Description = jsonField(reply, "description");
  r.FileName = jsonField(reply, "filename");
  r.Category = jsonField(reply, "category");
  r.People = jsonField(reply, "people");
  r.Brands = jsonField(reply, "brands");
  r.Event = jsonField(reply, "event");
  re2::StringPiece list;
  // The captured list runs to the end of the reply. This relies on keywords being the last key of
  // the grammar, as strings behind it would be taken for keywords.
  if (RE2::PartialMatch(reply, pattern().keywordList, &list)) {
    re2::StringPiece rest = list;
    std::string word;
    while (RE2::FindAndConsume(&rest, pattern().quoted, &word)) r.Keywords.push_back(word);
  }
  return r;
}

// Gives the first string value stored under the key, or empty text when the key is missing or the
// string has no closing quote. The pattern depends on the key, so it is compiled on each call.
std::string jsonField(std::string_view reply, std::string_view key) {
  RE2 field("\"" + RE2::QuoteMeta(key) + R"re("\s*:\s*"((?:[^"\\]|\\.)*)")re");
  std::string body;
  if (!RE2::PartialMatch(reply, field, &body)) return "";
  return decodeString(body);
}

// Ignores case and outer white space; 0 means that no category matched.
int64_t categoryID(std::string_view name) {
  std::string trimmed = base::TrimSpace(name);
  for (const auto& c : portal::Categories()) {
    if (base::EqualFold(trimmed, c.Name)) return c.ID;
  }
  return 0;
}

std::string cleanDescription(std::string_view input) {
  // The added spaces turn "sea&sky" into "sea and sky"; collapse below removes any doubled ones.
  std::string text = replaceAll(std::string(input), "&", " and ");
  RE2::GlobalReplace(&text, pattern().notText, " ");
  text = collapse(base::TrimSpace(text));
  // Needs the collapsed text, since it looks for a period and a space, and a line feed after the
  // period has become a space by now. Cutting first also lets subjectFirst work on a single
  // sentence.
  text = firstSentence(text);
  text = subjectFirst(text);
  // Each cut at a comma or semicolon shortens the text, so the loop repeats until 200 characters
  // are enough or no usable mark is left.
  while (base::CodePointCount(text) > 200) {
    // The last comma or semicolon before the final character.
    size_t lastStart = text.size() - 1;
    while (lastStart > 0 && (static_cast<unsigned char>(text[lastStart]) & 0xC0) == 0x80) --lastStart;
    size_t cut = std::string_view(text).substr(0, lastStart).find_last_of(",;");
    // A mark within the first 41 bytes is not used, as too little of the description would remain.
    if (cut != std::string::npos && cut > 40) {
      text = base::TrimSpace(std::string_view(text).substr(0, cut)) + ".";
      continue;
    }
    // Without a usable mark the text is cut at 197, back to the last space if there is one, which
    // leaves room for the period.
    std::string head = base::Truncate(text, 197);
    if (size_t space = head.rfind(' '); space != std::string::npos) head.resize(space);
    text = trimRight(head, ",;") + ".";
  }
  return text;
}

// Ends at the first period and space whose preceding word has two or more characters and is no
// abbreviation. In "View of Mt. Fuji at dawn. Snow falls." the period after Mt is passed over and
// the result is "View of Mt. Fuji at dawn." An initial such as "J." is passed over too. Without
// such a period the whole text comes back.
std::string firstSentence(std::string_view text) {
  for (size_t p = text.find(". "); p != std::string_view::npos; p = text.find(". ", p + 1)) {
    // At position 0 there is no word in front, and p - 1 would wrap around.
    if (p == 0) continue;
    size_t start = text.find_last_of(" (", p - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view word = text.substr(start, p - start);
    if (base::CodePointCount(word) >= 2 && !sentenceAbbreviation(base::ToLower(word))) {
      return std::string(text.substr(0, p + 1));
    }
  }
  return std::string(text);
}

// Moves a leading shot description behind the subject: "Aerial view of the rocky coast." becomes
// "Rocky coast, aerial view." Text without such a lead, or with nothing after it, is only trimmed.
std::string subjectFirst(std::string_view input) {
  std::string text = base::TrimSpace(input);
  // rest is a view into text, so text must stay unchanged while rest is in use.
  re2::StringPiece rest(text.data(), text.size());
  std::string shot;
  if (!RE2::Consume(&rest, pattern().shotLead, &shot) || rest.empty()) return text;
  std::string subject = trimRight(std::string_view(rest.data(), rest.size()), ". ");
  if (subject.empty()) return text;
  return upperFirst(subject) + ", " + base::ToLower(shot) + ".";
}

std::string cleanTitle(std::string_view input) {
  std::string text = replaceAll(std::string(input), "&", " and ");
  RE2::GlobalReplace(&text, pattern().notText, " ");
  text = collapse(base::TrimSpace(text));
  auto fields = base::Fields(text);
  if (fields.size() > 10) {
    text.clear();
    for (size_t i = 0; i < 10; ++i) text += (i ? " " : "") + fields[i];
  }
  // Trimmed after the cut to ten words, because the tenth may end in a comma.
  return trimRight(text, ".,;: ");
}

// Shortens a description to a headline: "A fisherman is casting a net, wide shot." loses the part
// from the comma on, the leading article and "is", and gives "Fisherman Casting a Net".
std::string titleFrom(std::string_view description) {
  std::string text = base::TrimSpace(description);
  if (!text.empty() && text.back() == '.') text.pop_back();
  for (std::string_view sep : {", ", " while ", " with ", " as ", "; "}) {
    size_t at = text.find(sep);
    // The separators are tried in turn on what is left. One within the first 11 bytes is ignored,
    // so the title keeps some substance.
    if (at != std::string::npos && at > 10) text.resize(at);
  }
  std::vector<std::string> kept;
  auto fields = base::Fields(text);
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string lower = base::ToLower(fields[i]);
    if (i == 0 && (lower == "a" || lower == "an" || lower == "the")) continue;
    if (lower == "is" || lower == "are") continue;
    kept.push_back(fields[i]);
  }
  // The cut to ten words can leave a dangling "of" or "the" at the end, so small words are removed
  // there afterwards, down to one word.
  if (kept.size() > 10) kept.resize(10);
  while (kept.size() > 1 && titleSmallWord(base::ToLower(kept.back()))) kept.pop_back();
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    std::string lower = base::ToLower(kept[i]);
    if (i > 0) out += ' ';
    out += i > 0 && titleSmallWord(lower) ? lower : upperFirst(kept[i]);
  }
  return out;
}

// Joins runs of a-z and 0-9 with hyphens. Other bytes separate words, so "Café Bar" gives
// "caf-bar".
std::string cleanFileName(std::string_view input) {
  std::string text = base::ToLower(input);
  std::string name;
  size_t i = 0;
  bool first = true;
  while (i < text.size()) {
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    while (i < text.size() && !alnum(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && alnum(text[i])) ++i;
    if (start == i) break;
    size_t run = i - start;
    // Stops at the first word that does not fit, without splitting it. With 35 characters so far,
    // a word of 4 makes 40 with its hyphen and fits; one of 5 does not. The hyphen is counted for
    // the first word too, which may thus have at most 39.
    if (name.size() + run + 1 > 40) break;
    if (!first) name += '-';
    name.append(text, start, run);
    first = false;
  }
  return name;
}

std::string cleanKeyword(std::string_view input) {
  std::string text(input);
  RE2::GlobalReplace(&text, pattern().notKeyword, " ");
  text = base::ToLower(collapse(base::TrimSpace(text)));
  // Articles go before the checks below, so "a beautiful" is reduced to "beautiful" and then
  // rejected.
  for (std::string_view article : {"a ", "an ", "the "}) {
    if (startsWith(text, article)) text.erase(0, article.size());
  }
  // A keyword needs two or more characters and at most three words. An empty result marks it as
  // rejected.
  if (base::CodePointCount(text) < 2 || base::Fields(text).size() >= 4 || isNumber(text) || subjectiveWord(text) ||
      fillerKeyword(text)) {
    return "";
  }
  return text;
}

// Digits and spaces only, so "24 7" is a number. Empty text is one as well, but cleanKeyword has
// ruled that out through its length check.
bool isNumber(std::string_view text) {
  for (char32_t c : base::Decode(text)) {
    if (c != U' ' && !base::IsDigit(c)) return false;
  }
  return true;
}

// Keeps the first of equal keywords and their order. The comparison is exact and relies on
// cleanKeyword having lowered the case.
std::vector<std::string> dedupe(const std::vector<std::string>& keywords) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& k : keywords) {
    std::string t = base::TrimSpace(k);
    if (t.empty() || !seen.insert(t).second) continue;
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace caption
