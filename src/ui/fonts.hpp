// Fonts: Inter for text, DejaVu Sans digits for tabular figures, and the
// Lucide icon font, all baked into one atlas shared by every window.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

struct ImFont;
struct ImFontAtlas;

namespace ui {

// Weights the text faces come in.
enum Weight { Regular = 400, Medium = 500, SemiBold = 600, Bold = 700 };

// BuildFonts fills atlas with every face and size the views use and builds
// it. Missing font files fall back to Dear ImGui's built-in face. With a
// cache folder, an atlas kept there from the same fonts and sizes is loaded
// instead of rasterised, and a newly built one is kept there.
void BuildFonts(ImFontAtlas& atlas, const std::filesystem::path& cacheFolder = {});

// Font returns the baked face nearest to size at that weight; tabular gives
// digits of one width. Null before BuildFonts.
ImFont* Font(float size, int weight = Regular, bool tabular = false);
// IconFont returns the icon face baked nearest above size.
ImFont* IconFont(float size);

// Icon returns the UTF-8 text of a Lucide icon by name ("clapperboard"),
// or an empty text for an unknown name.
std::string Icon(std::string_view name);
// IconCodepoint is the icon's code point, 0 for an unknown name.
char32_t IconCodepoint(std::string_view name);

}  // namespace ui
