/*
 * Checks, cleans and numbers upload file names. A typed name is split at its extension and tested
 * rule by rule, and the first broken rule gives the message. Free text instead has its accents
 * folded and other characters filtered into a stem, which can then be numbered until the caller's
 * test reports it free. Names are lower-cased before that test, so two that differ only in case
 * clash.
 */
#include "spec/filename.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/unicode.hpp"

namespace spec {

namespace {

struct fold {
  char32_t from;
  // A string, since ß folds to two letters.
  const char* to;
};

constexpr fold accentFolds[] = {
    {U'á', "a"}, {U'à', "a"}, {U'â', "a"}, {U'ä', "a"}, {U'ã', "a"}, {U'å', "a"}, {U'é', "e"}, {U'è', "e"},
    {U'ê', "e"}, {U'ë', "e"}, {U'í', "i"}, {U'ì', "i"}, {U'î', "i"}, {U'ï', "i"}, {U'ó', "o"}, {U'ò', "o"},
    {U'ô', "o"}, {U'ö', "o"}, {U'õ', "o"}, {U'ø', "o"}, {U'ú', "u"}, {U'ù', "u"}, {U'û', "u"}, {U'ü', "u"},
    {U'ñ', "n"}, {U'ç', "c"}, {U'ß', "ss"}, {U'Á', "A"}, {U'À', "A"}, {U'Â', "A"}, {U'Ä', "A"}, {U'É', "E"},
    {U'È', "E"}, {U'Í', "I"}, {U'Ó', "O"}, {U'Ö', "O"}, {U'Ú', "U"}, {U'Ü', "U"}, {U'Ñ', "N"}, {U'Ç', "C"},
};

bool asciiAlnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// kept characters of a cleaned stem
bool keptInStem(char32_t c) { return asciiAlnum(c) || c == '_' || c == '-' || c == '(' || c == ')'; }

// allowed characters of a typed stem
bool allowedInStem(char32_t c) { return keptInStem(c) || c == ' ' || c == '.'; }

// splitExt cuts the name at its last period, unless a path separator
// follows it.
std::pair<std::string_view, std::string_view> splitExt(std::string_view name) {
  auto dot = name.rfind('.');
  // In "v1.2/clip" the last period belongs to the folder, so the whole name is the stem and the
  // extension is empty.
  if (dot == std::string_view::npos || name.find_first_of("/\\", dot) != std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

bool isTaken(const TakenTest& taken, std::string_view stem, std::string_view ext) {
  return taken && taken(base::ToLower(std::string(stem) + std::string(ext)));
}

}  // namespace

std::string FileNameProblem(std::string_view name, const TakenTest& taken) {
  auto [stem, ext] = splitExt(name);
  auto lowerExt = base::ToLower(ext);
  if (base::TrimSpace(stem).empty()) return "Enter a file name.";
  if (lowerExt != ".mov" && lowerExt != ".mp4") return "The file must be .mov or .mp4.";
  if (size_t n = base::CodePointCount(name); n > kMaxFileName) {
    return fmt::format("Use at most {} characters including “{}” (now {}).", kMaxFileName, lowerExt, n);
  }
  auto chars = base::Decode(stem);
  // The stem has passed the blank test above, so front and back have a character to read.
  if (base::IsSpace(chars.front()) || base::IsSpace(chars.back())) return "Remove spaces at the start or end.";
  for (char32_t c : chars) {
    if (!allowedInStem(c)) {
      return fmt::format("Use English letters, digits, spaces and _ - ( ) . only (not “{}”).", base::Encode(c));
    }
  }
  if (taken && taken(base::ToLower(name))) return "Another clip already uses this name.";
  return {};
}

std::string foldAccents(std::string_view text) {
  std::string out;
  for (char32_t c : base::Decode(text)) {
    const char* to = nullptr;
    for (const auto& f : accentFolds) {
      if (f.from == c) to = f.to;
    }
    if (to != nullptr) {
      out += to;
    } else {
      out += base::Encode(c);
    }
  }
  return out;
}

std::string CleanFileName(std::string_view text, std::string_view ext) {
  std::string stem;
  bool dropped = false;
  for (char32_t c : base::Decode(foldAccents(text))) {
    if (!keptInStem(c)) {
      dropped = true;
      continue;
    }
    // A dropped run becomes a space only once another kept character follows, so none starts or
    // ends the stem: "Été: n°1" gives "Ete n 1".
    if (dropped && !stem.empty()) stem += ' ';
    dropped = false;
    // Kept characters are all ASCII, so the cast loses nothing and the stem's byte size is its
    // character count.
    stem += static_cast<char>(c);
  }
  size_t limit = kMaxFileName - std::min(kMaxFileName, base::CodePointCount(ext));
  // With ".mov" the limit is 46; the cut can fall just after a space, hence the trim.
  if (stem.size() > limit) stem = base::TrimSpace(std::string_view(stem).substr(0, limit));
  return stem;
}

std::string UniqueFileName(std::string_view stem, std::string_view ext, const TakenTest& taken) {
  if (!isTaken(taken, stem, ext)) return std::string(stem);
  const size_t extLength = base::CodePointCount(ext);
  for (int n = 1; n <= 999; ++n) {
    auto suffix = fmt::format(" {:03}", n);
    std::string cut(stem);
    if (base::CodePointCount(cut) + suffix.size() + extLength > kMaxFileName) {
      // For " 001" and ".mov" keep is 50 - 8 = 42; the inner min stops the unsigned subtraction
      // from wrapping when the extension is very long.
      size_t keep = kMaxFileName - std::min(kMaxFileName, suffix.size() + extLength);
      cut = base::TrimSpace(base::Truncate(cut, keep));
    }
    auto candidate = cut + suffix;
    if (!isTaken(taken, candidate, ext)) return candidate;
  }
  return std::string(stem);
}

}  // namespace spec
