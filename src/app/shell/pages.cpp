// The pages and sign-in steps of the subsystems that have not landed yet,
// in the form the window shell needs now: titles and subtitles from the
// state that exists, honest empty states for the pages themselves. Each
// function moves to its subsystem's own file when that subsystem is built.
#include <fmt/format.h>

#include "app/app.hpp"
#include "base/task.hpp"
#include "base/unicode.hpp"

namespace fernquill {

}  // namespace fernquill
