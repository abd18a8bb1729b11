/*
 * Bakes the text and icon fonts into one atlas and hands out the baked fonts by size and weight.
 * BuildFonts finds the font files, then either loads a kept atlas or adds the fonts, rasterises
 * them and saves the result; after that it indexes the atlas's fonts by position in one static
 * fontSet. Font and IconFont only look that set up, so they give null until BuildFonts has run.
 * The index relies on addFonts and BuildFonts walking weights, textSizes and iconSizes in the same
 * order.
 */
#include "ui/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>
#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "base/log.hpp"
#include "base/unicode.hpp"
#include "ui/fontcache.hpp"
#include "ui/app.hpp"

extern "C" const unsigned char fq_lucide_ttf[];
extern "C" const unsigned long fq_lucide_ttf_size;

namespace ui {

namespace fs = std::filesystem;

namespace {

struct iconEntry {
  const char* name;
  char32_t codepoint;
};

// IconCodepoint finds names by binary search, so the entries have to stand in ascending byte order
// of their names.
constexpr iconEntry icons[] = {
#include "ui/lucide_icons.inc"
};

// The sizes every view may ask for; a request takes the nearest.
constexpr std::array<float, 16> textSizes = {10, 11, 11.5, 12, 12.5, 13, 13.5, 14, 14.5, 15, 16, 18, 20, 22, 26, 32};
constexpr std::array<int, 3> weights = {Regular, SemiBold, Bold};
constexpr std::array<float, 2> iconSizes = {16, 24};

// Latin, Greek and Cyrillic with their punctuation, arrows and a few symbols.
const ImWchar textRanges[] = {
    0x0020, 0x024F, 0x0300, 0x036F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x1E00, 0x1EFF, 0x2000, 0x206F,
    0x20A0, 0x20CF, 0x2100, 0x214F, 0x2190, 0x21FF, 0x2212, 0x2215, 0x2260, 0x2265, 0x25A0, 0x25FF,
    0x2713, 0x2717, 0,
};

struct fontKey {
  // Whole tenths make an exact map key where floats might not compare equal: 11.5 becomes 115.
  int size10;  // size × 10
  int weight;
  bool tabular;
  auto operator<=>(const fontKey&) const = default;
};

struct fontSet {
  ImFontAtlas* atlas = nullptr;
  std::map<fontKey, ImFont*> text;
  std::vector<std::unique_ptr<ImFont>> tabular;  // copies owned here
  std::map<int, ImFont*> icon;
};

fontSet& fonts() {
  static fontSet set;
  return set;
}

std::string findFace(int weight) {
  const char* name = weight >= Bold ? "Inter-Bold.otf" : weight >= SemiBold ? "Inter-SemiBold.otf" : weight >= Medium ? "Inter-Medium.otf" : "Inter-Regular.otf";
  std::vector<fs::path> dirs;
  std::string exe = ExecutableDir();
  if (!exe.empty()) dirs.push_back(fs::path(exe) / "resources" / "fonts");
  dirs.push_back("/usr/share/fonts/opentype/inter");
  dirs.push_back("/usr/share/fonts/truetype/inter");
  std::error_code ec;
  // The first folder that has the file wins, so fonts beside the program go before the system's;
  // an empty result makes addFonts use the built-in face.
  for (auto& d : dirs) {
    if (fs::exists(d / name, ec)) return (d / name).string();
  }
  return {};
}

// makeTabular copies a face and gives its digits one width, the widest
// digit's, centring each in its cell (the "tnum" figures).
std::unique_ptr<ImFont> makeTabular(const ImFont& src) {
  auto f = std::make_unique<ImFont>();
  f->IndexAdvanceX = src.IndexAdvanceX;
  f->FallbackAdvanceX = src.FallbackAdvanceX;
  f->FontSize = src.FontSize;
  f->IndexLookup = src.IndexLookup;
  f->Glyphs = src.Glyphs;
  f->ContainerAtlas = src.ContainerAtlas;
  f->ConfigData = src.ConfigData;
  f->ConfigDataCount = src.ConfigDataCount;
  f->FallbackChar = src.FallbackChar;
  f->EllipsisChar = src.EllipsisChar;
  f->DotChar = src.DotChar;
  f->Scale = src.Scale;
  f->Ascent = src.Ascent;
  f->Descent = src.Descent;
  f->MetricsTotalSurface = src.MetricsTotalSurface;
  float widest = 0;
  for (auto& g : f->Glyphs) {
    if (g.Codepoint >= '0' && g.Codepoint <= '9') widest = std::max(widest, g.AdvanceX);
  }
  for (auto& g : f->Glyphs) {
    if (g.Codepoint >= '0' && g.Codepoint <= '9') {
      // With a widest advance of 8, a digit 5 wide moves right by 1.5 and then advances 8. Its
      // texture coordinates stay, so the copy needs no pixels of its own.
      float shift = (widest - g.AdvanceX) / 2;
      g.X0 += shift;
      g.X1 += shift;
      g.AdvanceX = widest;
    }
  }
  // The copied index tables still hold the old digit advances; rebuilding sets them, and the
  // fallback glyph, from this copy's own Glyphs.
  f->FallbackGlyph = nullptr;
  f->BuildLookupTable();
  return f;
}

// atlasKey describes everything an atlas is built from: the toolkit and
// rasteriser, the faces (path, size and time of change), the embedded icon
// font, the sizes, weights and ranges. A kept atlas is used only under the
// same key.
std::string atlasKey(const ImFontAtlas& atlas, const std::vector<std::string>& faces) {
  std::string key = fmt::format("imgui {} glyph {} freetype {}.{}.{} flags {} {} width {} pad {}|", IMGUI_VERSION_NUM,
                                sizeof(ImFontGlyph), FREETYPE_MAJOR, FREETYPE_MINOR, FREETYPE_PATCH,
                                atlas.FontBuilderFlags, atlas.Flags, atlas.TexDesiredWidth, atlas.TexGlyphPadding);
  for (auto& face : faces) {
    std::error_code ec;
    auto size = fs::file_size(face, ec);
    auto changed = fs::last_write_time(face, ec).time_since_epoch().count();
    // A face that wasn't found has an empty path and zeros here, so installing it later changes
    // the key.
    key += fmt::format("face {} {} {}|", face, ec ? 0 : size, ec ? 0 : changed);
  }
  // FNV-1a over the icon font, which the program carries in itself.
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned long i = 0; i < fq_lucide_ttf_size; ++i) h = (h ^ fq_lucide_ttf[i]) * 0x100000001b3ull;
  key += fmt::format("icons {} {:016x}|", fq_lucide_ttf_size, h);
  for (float s : textSizes) key += fmt::format("{} ", s);
  for (int w : weights) key += fmt::format("w{} ", w);
  for (float s : iconSizes) key += fmt::format("i{} ", s);
  for (const ImWchar* r = textRanges; *r; ++r) key += fmt::format("{:x},", unsigned(*r));
  return key;
}

// addFonts adds every face and size to atlas, text first (weight by weight,
// size by size), then the icon sizes.
void addFonts(ImFontAtlas& atlas, const std::vector<std::string>& faces) {
  for (size_t wi = 0; wi < weights.size(); ++wi) {
    const std::string& face = faces[wi];
    for (float size : textSizes) {
      ImFont* f = nullptr;
      if (!face.empty()) {
        ImFontConfig cfg;
        cfg.OversampleH = cfg.OversampleV = 1;
        cfg.PixelSnapH = false;
        f = atlas.AddFontFromFileTTF(face.c_str(), size, &cfg, textRanges);
      }
      // Reached without a font file or when the file gives no font. Each size must still add
      // exactly one font, as BuildFonts counts them and reads them by position.
      if (!f) {
        ImFontConfig cfg;
        cfg.SizePixels = size;
        atlas.AddFontDefault(&cfg);
      }
    }
  }
  for (float size : iconSizes) {
    ImFontConfig cfg;
    // The bytes are part of the program, so the atlas must not free them.
    cfg.FontDataOwnedByAtlas = false;
    cfg.OversampleH = cfg.OversampleV = 1;
    cfg.GlyphMinAdvanceX = size;
    // The atlas keeps only a pointer to the ranges until it is built, so the array has to outlive
    // this call.
    static const ImWchar iconRange[] = {0xE000, 0xF8FF, 0};
    atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(fq_lucide_ttf), int(fq_lucide_ttf_size), size, &cfg,
                               iconRange);
  }
}

}  // namespace

void BuildFonts(ImFontAtlas& atlas, const fs::path& cacheFolder) {
  auto& set = fonts();
  // The old pointers and tabular copies go before Clear deletes the fonts they came from.
  set = fontSet{};
  set.atlas = &atlas;
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  // atlasKey reads the flags and the texture width, so they are set before it is called.
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  atlas.TexDesiredWidth = 4096;

  std::vector<std::string> faces;
  for (int weight : weights) faces.push_back(findFace(weight));
  // 3 weights of 16 sizes and 2 icon sizes make 50 fonts.
  size_t count = weights.size() * textSizes.size() + iconSizes.size();
  std::string key;
  fs::path kept;
  if (!cacheFolder.empty()) {
    key = atlasKey(atlas, faces);
    uint64_t h = 0xcbf29ce484222325ull;
    // The hash only names the file; the whole key is stored inside and compared on loading, so two
    // keys with one hash lead to a rebuild and not to wrong glyphs.
    for (unsigned char c : key) h = (h ^ c) * 0x100000001b3ull;
    kept = cacheFolder / fmt::format("atlas-{:016x}.bin", h);
  }
  bool loaded = !kept.empty() && LoadAtlas(atlas, key, kept) && size_t(atlas.Fonts.Size) == count;
  if (!loaded) {
    atlas.Clear();
    addFonts(atlas, faces);
    atlas.Build();
    if (!kept.empty()) {
      // A failed save is only logged, since the atlas in memory is complete without it.
      if (auto st = SaveAtlas(atlas, key, kept); !st) base::Log("{}", st.error().Text());
    }
  }

  int at = 0;
  for (int weight : weights) {
    for (float size : textSizes) set.text[{int(size * 10 + 0.5f), weight, false}] = atlas.Fonts[at++];
  }
  for (float size : iconSizes) set.icon[int(size)] = atlas.Fonts[at++];
  // Walks a copy of the map, as the loop adds the tabular entries to set.text itself.
  for (auto [key10, f] : std::map(set.text)) {
    if (!f) continue;
    auto copy = makeTabular(*f);
    set.text[{key10.size10, key10.weight, true}] = copy.get();
    set.tabular.push_back(std::move(copy));
  }
}

ImFont* Font(float size, int weight, bool tabular) {
  auto& set = fonts();
  if (set.text.empty()) return nullptr;
  // Medium (500) lies below 550 and so gets the Regular face.
  int w = weight >= 650 ? Bold : weight >= 550 ? SemiBold : Regular;
  float best = textSizes[0];
  for (float s : textSizes) {
    // Only a strictly nearer size replaces the best, so a tie keeps the smaller: 17 gives 16. A
    // size of 40 gives 32.
    if (std::abs(s - size) < std::abs(best - size)) best = s;
  }
  auto it = set.text.find({int(best * 10 + 0.5f), w, tabular});
  return it == set.text.end() ? nullptr : it->second;
}

ImFont* IconFont(float size) {
  auto& set = fonts();
  if (set.icon.empty()) return nullptr;
  for (auto [s, f] : set.icon) {
    // The map is in ascending order, so this is the smallest size that is large enough: 14 gives
    // 16, 17 gives 24, and 30 falls through to the largest, 24.
    if (float(s) >= size) return f;
  }
  return set.icon.rbegin()->second;
}

char32_t IconCodepoint(std::string_view name) {
  auto it = std::lower_bound(std::begin(icons), std::end(icons), name,
                             [](const iconEntry& e, std::string_view n) { return std::string_view(e.name) < n; });
  if (it == std::end(icons) || std::string_view(it->name) != name) return 0;
  return it->codepoint;
}

std::string Icon(std::string_view name) {
  char32_t cp = IconCodepoint(name);
  return cp ? base::Encode(cp) : std::string();
}

}  // namespace ui
