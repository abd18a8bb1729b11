// Small helpers of the drafts every page uses: counted nouns, filter
// matching, a draft's frame rate and its portal metadata.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/library.hpp"
#include "portal/details.hpp"

namespace fernquill {

// plural writes a counted noun: "1 draft", "3 drafts".
std::string plural(int64_t n, std::string_view noun);
// matchesAll is true when every word occurs in the texts joined by line
// breaks and lower-cased.
bool matchesAll(const std::vector<std::string>& words, const std::vector<std::string_view>& texts);
// clipFPS is the frame rate of the draft's media details, 0 without them.
double clipFPS(const library::Clip& d);
// wholePercent is 100 × a fraction from 0 to 1, cut to a whole number.
int wholePercent(double fraction);
// draftEdit is a draft's portal metadata with its keywords cleaned;
// storedEdit keeps them as stored.
portal::MetadataEdit draftEdit(const library::Clip& d);
portal::MetadataEdit storedEdit(const library::Clip& d);

}  // namespace fernquill
