/*
 * Checks a clip's description, title and keywords and gives at most one hint per field; also
 * builds the editorial caption line. MetadataEdit::Advice drives the hints: descriptionHint and
 * keywordsHint run their checks in a fixed order and stop at the first that finds something, so
 * the next hint shows only once the earlier one is settled. The text searches return the offending
 * text for the hint to quote, or an empty text. Nothing is kept between calls.
 */
#include "portal/advice.hpp"

#include <cmath>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/unicode.hpp"
#include "portal/keywords.hpp"
#include "portal/patterns.hpp"

namespace portal {

namespace {

// brandIn compares these with lower-case text, so an entry with a capital could not match. The
// earlier entry wins, whatever the order in the text: “Nikon and Canon” reports canon.
constexpr std::string_view brandTable[] = {
    "sony",     "canon",   "nikon",     "panasonic", "lumix",   "fujifilm", "fuji",      "gopro",
    "dji",      "mavic",   "osmo",      "insta360",  "iphone",  "ipad",     "apple",     "samsung",
    "galaxy",   "pixel",   "blackmagic", "arri",     "red komodo", "olympus", "leica",   "sigma",
    "zeiss",    "ronin",   "zhiyun",    "coca cola", "coca-cola", "pepsi",  "nike",      "adidas",
    "mcdonalds", "starbucks", "google", "facebook",  "instagram", "tiktok", "youtube",   "tesla",
    "bmw",      "mercedes", "toyota",   "ford",      "ferrari", "lego",     "disney",    "netflix",
};

constexpr std::string_view abbreviationTable[] = {"cu", "ecu", "mcu", "ms",  "ws",  "ews", "ls",
                                                  "els", "ots", "pov", "bts", "dof", "fpv"};

// Abbreviations that are words of the trade buyers search for; never reported.
constexpr std::string_view unreportedAbbreviations[] = {"pov", "fpv"};

constexpr std::string_view shotTypeLeadTable[] = {
    "aerial",      "drone shot",     "drone view",  "drone footage", "close up",       "closeup",
    "close-up",    "extreme close up", "wide shot", "wide angle",    "medium shot",    "establishing shot",
    "tracking shot", "time lapse",   "timelapse",   "time-lapse",    "slow motion",    "hyperlapse",
    "footage of",  "video of",       "clip of",     "shot of",       "view of",        "pov",
};

// Both lengths count code points of the space-collapsed description, and both limits are
// themselves allowed: 50 to 160 gives no length hint, 49 and 161 do.
constexpr size_t kShortDescription = 50;
constexpr size_t kLongDescription = 160;
constexpr size_t kGoodKeywordCount = 35;
// A clip at 47.952 fps is over this limit and gets the hint for “48 fps”; one at 29.97 fps does
// not.
constexpr double kSlowMotionRate = 47;

// Indexed by month - 1, so the month must be 1 to 12.
constexpr const char* monthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};

std::string join(const std::vector<std::string>& words, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += words[i];
  }
  return out;
}

std::string descriptionHint(std::string_view description) {
  auto d = collapseSpace(description);
  if (d.empty()) return {};
  size_t n = base::CodePointCount(d);
  if (auto brand = brandIn(d); !brand.empty()) return fmt::format("Remove the brand name “{}”.", brand);
  if (auto word = abbreviationIn(d); !word.empty()) return fmt::format("Spell out “{}”.", word);
  if (RE2::PartialMatch(d, specialCharacters())) {
    return "Use only periods and commas; agencies reject other special characters.";
  }
  if (auto lead = shotTypeLead(d); !lead.empty()) {
    return fmt::format("Lead with the subject, not “{}”: what, then where and when, then the shot type.", lead);
  }
  if (n > kLongDescription) {
    return "80–160 characters works best; some agencies show only the first 80, so put the subject first.";
  }
  if (n < kShortDescription) return "80–160 characters works best: say what, who, where and when, then the shot type.";
  return {};
}

std::string keywordsHint(const std::vector<std::string>& k) {
  if (k.empty()) return {};
  if (auto message = redundantKeyword(k); !message.empty()) return message;
  for (const auto& keyword : k) {
    // The whole keyword is quoted, not just the brand, so the user can find it in the list: “sony
    // camera” rather than “sony”.
    if (!brandIn(keyword).empty()) return fmt::format("Remove the brand name “{}”.", keyword);
  }
  if (k.size() < kGoodKeywordCount) return "Aim for 35–49 keywords; the first 5 count most.";
  return {};
}

}  // namespace

std::span<const std::string_view> Brands() { return brandTable; }
std::span<const std::string_view> Abbreviations() { return abbreviationTable; }
std::span<const std::string_view> ShotTypeLeads() { return shotTypeLeadTable; }

FieldMessages MetadataEdit::Advice(double frameRate) const {
  FieldMessages advice;
  if (auto hint = descriptionHint(Description); !hint.empty()) advice["description"] = hint;
  if (auto brand = brandIn(Title); !brand.empty()) advice["title"] = fmt::format("Remove the brand name “{}”.", brand);
  auto k = NormalizeKeywords(Keywords);
  if (auto hint = keywordsHint(k); !hint.empty()) {
    advice["keywords"] = hint;
  } else if (frameRate >= kSlowMotionRate && !hasFrameRateKeyword(k)) {
    // Reached only when keywordsHint found nothing, which includes an empty list: a 59.94 fps clip
    // without keywords is told to add “60 fps”.
    advice["keywords"] =
        fmt::format("Add “{}” as a keyword, and “slow motion” if it's slowed down.", FrameRateKeyword(frameRate));
  }
  return advice;
}

std::string EditorialCaption(const Details& d) {
  auto text = collapseSpace(d.EditorialText);
  if (text.empty()) return {};
  // Only parts that are filled in get a comma, so a caption with just a city reads “Lyon – text”.
  std::vector<std::string> parts;
  if (auto city = base::TrimSpace(d.EditorialCity); !city.empty()) parts.push_back(city);
  if (auto state = base::TrimSpace(d.EditorialState); !state.empty()) parts.push_back(state);
  if (!d.EditorialDate.IsZero()) {
    auto f = d.EditorialDate.Fields();
    parts.push_back(fmt::format("{:02} {} {:04}", f.day, monthNames[f.month - 1], f.year));
  }
  if (parts.empty()) return text;
  std::string caption;
  for (const auto& part : parts) {
    if (!caption.empty()) caption += ", ";
    caption += part;
  }
  return caption + " – " + text;
}

std::string FrameRateKeyword(double frameRate) { return fmt::format("{} fps", std::llround(frameRate)); }

std::string brandIn(std::string_view text) {
  // The added spaces make this a search for whole words, also at either end of the text: “Apple
  // pie” matches apple, “pineapple” does not.
  auto t = " " + base::ToLower(punctuationToSpaces(text)) + " ";
  for (auto brand : brandTable) {
    if (t.find(fmt::format(" {} ", brand)) != std::string::npos) return std::string(brand);
  }
  return {};
}

std::string abbreviationIn(std::string_view text) {
  for (const auto& word : base::Fields(punctuationToSpaces(text))) {
    auto lower = base::ToLower(word);
    for (auto abbreviation : abbreviationTable) {
      // The word must be in capitals, since the same letters in lower case may be ordinary text:
      // “BTS” is reported, “bts” and “Bts” are not.
      if (lower != abbreviation || word != base::ToUpper(word)) continue;
      bool unreported = std::find(std::begin(unreportedAbbreviations), std::end(unreportedAbbreviations),
                                  abbreviation) != std::end(unreportedAbbreviations);
      if (!unreported) return word;
    }
  }
  return {};
}

std::string shotTypeLead(std::string_view text) {
  auto words = base::Fields(text);
  if (!words.empty()) {
    // One leading article is dropped, so “A drone shot of…” is caught like “drone shot of…”; it is
    // then missing from the returned text too.
    auto first = base::ToLower(words.front());
    if (first == "a" || first == "an" || first == "the") words.erase(words.begin());
  }
  auto s = " " + base::ToLower(punctuationToSpaces(join(words, words.size()))) + " ";
  for (auto lead : shotTypeLeadTable) {
    // The closing space keeps “aerials” from matching “aerial”. The returned words keep the text's
    // own spelling, as many as the entry has: “Drone Shot of Paris” gives “Drone Shot”.
    if (s.starts_with(fmt::format(" {} ", lead))) return join(words, base::Fields(lead).size());
  }
  return {};
}

// Compares each one-word keyword with the words of each phrase, ignoring case: “beach” collides
// with “Sunny Beach”, “sun” does not. Two equal single words, or two phrases that overlap, are not
// reported.
std::string redundantKeyword(const std::vector<std::string>& keywords) {
  for (const auto& single : keywords) {
    if (single.find(' ') != std::string::npos) continue;
    auto key = base::ToLower(single);
    for (const auto& phrase : keywords) {
      if (phrase.find(' ') == std::string::npos) continue;
      for (const auto& word : base::Fields(base::ToLower(phrase))) {
        if (word == key) {
          return fmt::format("“{}” repeats a word of “{}”. Duplicate keywords aren't allowed, even inside a phrase.",
                             single, phrase);
        }
      }
    }
  }
  return {};
}

bool hasFrameRateKeyword(const std::vector<std::string>& keywords) {
  for (const auto& k : keywords) {
    auto lower = base::ToLower(k);
    // Only the unit is looked for, not the number, so “30 fps” also counts for a 60 fps clip.
    if (lower.find("fps") != std::string::npos || lower.find("frames per second") != std::string::npos) return true;
  }
  return false;
}

}  // namespace portal
