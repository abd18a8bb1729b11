// Upload file names: the portal's rules for the name a clip is uploaded
// under, cleaning any text into a name stem, and numbering a stem until it
// is free.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace spec {

inline constexpr size_t kMaxFileName = 50;  // characters, extension included

// TakenTest reports whether a lower-cased full file name (stem and
// extension) is already used by another draft or portal clip.
using TakenTest = std::function<bool(std::string_view lowerName)>;

// FileNameProblem gives the first problem of a full file name in the user's
// words, empty when the name is fine. taken may be empty.
std::string FileNameProblem(std::string_view name, const TakenTest& taken = {});

// CleanFileName turns any text into a name stem: accents folded, only ASCII
// letters, digits and _ - ( ) kept, other runs turned into one space, cut so
// that stem and extension fit the limit.
std::string CleanFileName(std::string_view text, std::string_view ext);

// UniqueFileName gives the stem when it is free, else the first free stem
// numbered " 001" to " 999" (cut to fit), else the stem unchanged.
std::string UniqueFileName(std::string_view stem, std::string_view ext, const TakenTest& taken);

// foldAccents replaces the common accented Latin letters by ASCII.
std::string foldAccents(std::string_view text);

}  // namespace spec
