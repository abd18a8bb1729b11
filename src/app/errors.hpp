// Error wording: turning low-level error texts into the sentences users see.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace fernquill {

// plainError removes the method-and-URL part an HTTP client puts in front of
// a failure and turns network failures into "Can't reach RuvirIve. …",
// keeping the failing step's name when one stands in front.
std::string plainError(std::string_view text);
// plainErr is plainError of the error's text.
std::string plainErr(const base::Error& err);
// upperFirst puts the first character (a code point) in upper case.
std::string upperFirst(std::string_view text);

}  // namespace fernquill
