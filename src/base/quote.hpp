// Quote writes a text in double quotes with escapes, the way error messages
// show a value the user or a file supplied ("unknown camera profile \"x\"").
#pragma once

#include <string>
#include <string_view>

namespace base {

// Quote encloses s in double quotes. A quote and a backslash get a
// backslash; \a \b \f \n \r \t \v are written as such; other characters
// that are not printable (controls, format characters, separators other than
// the space, unassigned code points) become \xXX (below U+0080), \uXXXX or
// \UXXXXXXXX; an invalid UTF-8 byte becomes \xXX. Printable characters stay.
std::string Quote(std::string_view s);

}  // namespace base
