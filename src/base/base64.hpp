// Base64 in the standard and URL-safe alphabets (RFC 4648).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

enum class Base64Alphabet { Standard, URL };

// Base64Encode writes data with "=" padding unless padded is false.
std::string Base64Encode(std::string_view data, Base64Alphabet alphabet = Base64Alphabet::Standard,
                         bool padded = true);

// Base64Decode reads text written that way. Line breaks ("\r", "\n") are
// skipped; any other byte outside the alphabet, a wrong or missing padding
// (when padded) or a padding character without padded gives nullopt.
std::optional<std::string> Base64Decode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::Standard,
                                        bool padded = true);

}  // namespace base
