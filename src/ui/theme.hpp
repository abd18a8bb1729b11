// Colours and the toolkit's theme record.
#pragma once

#include <cstdint>
#include <string_view>

namespace ui {

// Color is 8-bit RGBA, not premultiplied.
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 255;

  // Hex reads "#rrggbb" or "#rrggbbaa" (the "#" is optional); anything else
  // gives opaque black.
  static Color Hex(std::string_view hex);
  static constexpr Color RGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return {r, g, b, a}; }

  // Alpha scales the opacity by fraction, rounded to the nearest step and
  // clamped to 0–255 ("accent at 22 %" is accent.Alpha(0.22)).
  Color Alpha(double fraction) const;
  // WithAlpha sets the opacity outright.
  Color WithAlpha(uint8_t alpha) const { return {r, g, b, alpha}; }
  // U32 is the colour packed for Dear ImGui's draw lists.
  uint32_t U32() const { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24; }
  bool operator==(const Color&) const = default;
};

// Mix moves a toward b by t (clamped to 0–1), channel by channel, rounding
// to the nearest integer; opacity included.
Color Mix(Color a, Color b, double t);

// Theme is the colour roles and measures every widget draws with.
struct Theme {
  Color background{}, surface{}, surfaceHover{}, surfacePressed{}, border{};
  Color text{}, mutedText{};
  Color accent{}, accentHover{}, accentPressed{}, onAccent{};
  Color success{}, warning{}, danger{};
  Color selection{}, focus{}, inverse{}, onInverse{};
  Color scrollbar = Color::RGBA(255, 255, 255, 89);
  bool dark = true;
  float radius = 10;
  float spacing = 4;
  float fontSize = 14;
  float focusRingWidth = 2;
  float focusRingOffset = 1;
};

// DefaultTheme is the toolkit's own dark theme.
Theme DefaultTheme();

}  // namespace ui
