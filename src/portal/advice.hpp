// Writing hints for a clip's metadata (things reviewers and buyers dislike
// but that do not stop an upload) and the editorial caption line.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "portal/details.hpp"

namespace portal {

// The hint tables, lower case, in the order they are searched.
std::span<const std::string_view> Brands();
std::span<const std::string_view> Abbreviations();
std::span<const std::string_view> ShotTypeLeads();

// EditorialCaption: "City, State, 05 March 2024 – text"; empty when the
// editorial text is empty. The country is not part of it.
std::string EditorialCaption(const Details& d);

// FrameRateKeyword: "60 fps" for 59.94 (halves round away from zero).
std::string FrameRateKeyword(double frameRate);

// The searches behind the hints; each gives an empty text when nothing is
// found.
std::string brandIn(std::string_view text);
std::string abbreviationIn(std::string_view text);
std::string shotTypeLead(std::string_view text);
std::string redundantKeyword(const std::vector<std::string>& keywords);
bool hasFrameRateKeyword(const std::vector<std::string>& keywords);

}  // namespace portal
