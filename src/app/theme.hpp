// The application theme: Catppuccin, Mocha when dark and Latte when light.
#pragma once

#include "ui/theme.hpp"

namespace fernquill {

// catppuccin builds a new theme record of the chosen variant.
ui::Theme catppuccin(bool light);

}  // namespace fernquill
