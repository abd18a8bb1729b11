/*
 * Turns hex text into colours, scales and blends them, and builds the dark theme from these
 * operations. Alpha and Mix share one rounding helper, so a computed channel stays within a byte.
 */
#include "ui/theme.hpp"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Clamps before narrowing: 300 gives 255, where a bare cast would wrap to 44.
uint8_t clampByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

Color Color::Hex(std::string_view hex) {
  if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  // Only even lengths pass, so reading digits in pairs stays inside the text.
  if (hex.size() != 6 && hex.size() != 8) return {};
  uint8_t bytes[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return {};
    // "3b" gives 3 * 16 + 11 = 59; with six digits the fourth byte keeps its 255.
    bytes[i / 2] = uint8_t(hi * 16 + lo);
  }
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

Color Color::Alpha(double fraction) const { return {r, g, b, clampByte(a * fraction)}; }

Color Mix(Color a, Color b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto mix = [t](uint8_t x, uint8_t y) { return clampByte(x * (1 - t) + y * t); };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

Theme DefaultTheme() {
  Theme t;
  t.background = Color::Hex("#111113");
  t.surface = Color::Hex("#18181b");
  t.surfaceHover = Color::Hex("#27272a");
  t.surfacePressed = Color::Hex("#3f3f46");
  t.border = Color::Hex("#27272a");
  t.text = Color::Hex("#fafafa");
  t.mutedText = Color::Hex("#a1a1aa");
  t.accent = Color::Hex("#3b82f6");
  // Needs accent and text set first. Red goes from 59 towards 250: 59 * 0.88 + 250 * 0.12 = 81.92,
  // so 82.
  t.accentHover = Mix(t.accent, t.text, 0.12);
  t.accentPressed = Mix(t.accent, t.text, 0.24);
  t.onAccent = Color::Hex("#ffffff");
  t.success = Color::Hex("#22c55e");
  t.warning = Color::Hex("#eab308");
  t.danger = Color::Hex("#ef4444");
  // 255 * 0.22 = 56.1, an opacity of 56.
  t.selection = t.accent.Alpha(0.22);
  t.focus = t.accent.Alpha(0.7);
  t.inverse = t.text;
  t.onInverse = Color::Hex("#09090b");
  return t;
}

}  // namespace ui
