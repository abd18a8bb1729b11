#include "ui/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "base/unicode.hpp"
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
      float shift = (widest - g.AdvanceX) / 2;
      g.X0 += shift;
      g.X1 += shift;
      g.AdvanceX = widest;
    }
  }
  f->FallbackGlyph = nullptr;
  f->BuildLookupTable();
  return f;
}

}  // namespace

void BuildFonts(ImFontAtlas& atlas) {
  auto& set = fonts();
  set = fontSet{};
  set.atlas = &atlas;
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  atlas.TexDesiredWidth = 4096;

  std::map<fontKey, ImFont*> text;
  for (int weight : weights) {
    std::string face = findFace(weight);
    for (float size : textSizes) {
      ImFont* f = nullptr;
      if (!face.empty()) {
        ImFontConfig cfg;
        cfg.OversampleH = cfg.OversampleV = 1;
        cfg.PixelSnapH = false;
        f = atlas.AddFontFromFileTTF(face.c_str(), size, &cfg, textRanges);
      }
      if (!f) {
        ImFontConfig cfg;
        cfg.SizePixels = size;
        f = atlas.AddFontDefault(&cfg);
      }
      text[{int(size * 10 + 0.5f), weight, false}] = f;
    }
  }
  for (float size : iconSizes) {
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    cfg.OversampleH = cfg.OversampleV = 1;
    cfg.GlyphMinAdvanceX = size;
    static const ImWchar iconRange[] = {0xE000, 0xF8FF, 0};
    ImFont* f = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(fq_lucide_ttf), int(fq_lucide_ttf_size), size,
                                           &cfg, iconRange);
    set.icon[int(size)] = f;
  }
  atlas.Build();
  set.text = std::move(text);
  for (auto [key, f] : std::map(set.text)) {
    if (!f) continue;
    auto copy = makeTabular(*f);
    set.text[{key.size10, key.weight, true}] = copy.get();
    set.tabular.push_back(std::move(copy));
  }
}

ImFont* Font(float size, int weight, bool tabular) {
  auto& set = fonts();
  if (set.text.empty()) return nullptr;
  int w = weight >= 650 ? Bold : weight >= 550 ? SemiBold : Regular;
  float best = textSizes[0];
  for (float s : textSizes) {
    if (std::abs(s - size) < std::abs(best - size)) best = s;
  }
  auto it = set.text.find({int(best * 10 + 0.5f), w, tabular});
  return it == set.text.end() ? nullptr : it->second;
}

ImFont* IconFont(float size) {
  auto& set = fonts();
  if (set.icon.empty()) return nullptr;
  for (auto [s, f] : set.icon) {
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
