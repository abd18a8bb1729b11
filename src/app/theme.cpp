#include "app/theme.hpp"

namespace fernquill {

using ui::Color;

ui::Theme catppuccin(bool light) {
  ui::Theme t = ui::DefaultTheme();  // measures and the scrollbar stay the toolkit's
  if (!light) {
    t.background = Color::Hex("#181825");      // Mocha Mantle
    t.surface = Color::Hex("#1e1e2e");         // Mocha Base
    t.surfaceHover = Color::Hex("#313244");    // Mocha Surface0
    t.surfacePressed = Color::Hex("#45475a");  // Mocha Surface1
    t.border = Color::Hex("#2a2b3c");          // between Base and Surface0
    t.text = Color::Hex("#cdd6f4");            // Mocha Text
    t.mutedText = Color::Hex("#9399b2");       // Mocha Overlay2
    t.accent = Color::Hex("#cba6f7");          // Mocha Mauve
    t.onAccent = Color::Hex("#11111b");        // Mocha Crust
    t.success = Color::Hex("#a6e3a1");         // Mocha Green
    t.warning = Color::Hex("#f9e2af");         // Mocha Yellow
    t.danger = Color::Hex("#f38ba8");          // Mocha Red
    t.onInverse = Color::Hex("#11111b");
  } else {
    t.background = Color::Hex("#e6e9ef");      // Latte Mantle
    t.surface = Color::Hex("#eff1f5");         // Latte Base
    t.surfaceHover = Color::Hex("#dce0e8");    // Latte Crust
    t.surfacePressed = Color::Hex("#ccd0da");  // Latte Surface0
    t.border = Color::Hex("#ccd0da");
    t.text = Color::Hex("#4c4f69");            // Latte Text
    t.mutedText = Color::Hex("#6c6f85");       // Latte Subtext0
    t.accent = Color::Hex("#8839ef");          // Latte Mauve
    t.onAccent = Color::Hex("#eff1f5");
    t.success = ui::Mix(Color::Hex("#40a02b"), t.text, 0.20);  // Latte Green
    t.warning = ui::Mix(Color::Hex("#df8e1d"), t.text, 0.35);  // Latte Yellow
    t.danger = Color::Hex("#d20f39");          // Latte Red
    t.onInverse = Color::Hex("#eff1f5");
  }
  t.accentHover = ui::Mix(t.accent, t.text, 0.12);
  t.accentPressed = ui::Mix(t.accent, t.text, 0.24);
  t.selection = t.accent.Alpha(0.22);
  t.focus = t.accent.Alpha(0.70);
  t.inverse = t.text;
  t.dark = !light;
  t.radius = 10;
  return t;
}

}  // namespace fernquill
