// Motion for changing values: a spring that carries a number to its new
// value without overshoot, and figures that cross-fade when they change.
#pragma once

#include <string_view>

#include "ui/widgets.hpp"

namespace ui {

// Spring moves the value kept under key toward target with a critically
// damped spring (no bounce, no delay) that settles in about duration
// seconds, and gives the value to draw in this frame. A key seen for the
// first time starts at its target.
float Spring(Ctx& c, std::string_view key, float target, double duration = 0.5);

// SpringStep advances a critically damped spring by dt seconds: value and
// velocity move toward target, settling in about duration seconds.
void SpringStep(float& value, float& velocity, float target, double dt, double duration);

// SpringColor moves the colour kept under key toward target with the same
// spring, channel by channel, settling in about duration seconds. A key
// seen for the first time starts at its target.
Color SpringColor(Ctx& c, std::string_view key, Color target, double duration = 0.5);

// Figure draws a text like Text, kept under key; when the text changes,
// the old one fades out where the new one fades in (a short cross-fade).
Rect Figure(Ctx& c, std::string_view key, std::string_view text, const TextStyle& style = {});

// The length of a figure's cross-fade, in seconds.
inline constexpr double kFigureFade = 0.2;

}  // namespace ui
