// The font atlas kept in the cache folder: loaded instead of rasterised, it
// must give the very same pixels and glyphs; a damaged or stale file is
// rebuilt, never used.
#include "ui/fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;

// With the error code, a folder that does not exist gives an empty list instead of an exception.
// The order of the entries is unspecified, so the tests check that there is just one before using
// it.
std::vector<fs::path> keptFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
  return out;
}

// rasterised tells an atlas built from the font files (which keep their
// data) from one loaded from the cache.
bool rasterised(const ImFontAtlas& atlas) { return atlas.ConfigData.Size > 0 && atlas.ConfigData[0].FontData; }

// An ASSERT that fails here leaves only this helper; the calling test goes on. The size checks
// come first because the memory comparisons below read that many bytes from both sides.
void expectSameAtlas(const ImFontAtlas& want, const ImFontAtlas& got) {
  ASSERT_EQ(want.TexWidth, got.TexWidth);
  ASSERT_EQ(want.TexHeight, got.TexHeight);
  ASSERT_TRUE(got.TexPixelsAlpha8);
  EXPECT_EQ(0, std::memcmp(want.TexPixelsAlpha8, got.TexPixelsAlpha8, size_t(want.TexWidth) * want.TexHeight));
  EXPECT_EQ(want.TexUvWhitePixel.x, got.TexUvWhitePixel.x);
  EXPECT_EQ(want.TexUvWhitePixel.y, got.TexUvWhitePixel.y);
  EXPECT_EQ(0, std::memcmp(want.TexUvLines, got.TexUvLines, sizeof want.TexUvLines));
  ASSERT_EQ(want.Fonts.Size, got.Fonts.Size);
  const char* sample = "Drafts \xC2\xB7 12 ready \xE2\x80\x94 \xC3\x9C\x62\x65r \xD0\x96 \xCE\xA9 0123456789 \t tab";
  for (int i = 0; i < want.Fonts.Size; ++i) {
    const ImFont& a = *want.Fonts[i];
    const ImFont& b = *got.Fonts[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(a.FontSize, b.FontSize);
    EXPECT_EQ(a.Ascent, b.Ascent);
    EXPECT_EQ(a.Descent, b.Descent);
    EXPECT_EQ(a.FallbackChar, b.FallbackChar);
    EXPECT_EQ(a.EllipsisChar, b.EllipsisChar);
    EXPECT_EQ(a.DotChar, b.DotChar);
    EXPECT_EQ(a.FallbackAdvanceX, b.FallbackAdvanceX);
    ASSERT_EQ(a.Glyphs.Size, b.Glyphs.Size);
    EXPECT_EQ(0, std::memcmp(a.Glyphs.Data, b.Glyphs.Data, size_t(a.Glyphs.Size) * sizeof(ImFontGlyph)));
    // The huge maximum width and the zero wrap width keep the sample on one line. Measuring it
    // also exercises the lookup from character to glyph, which comparing the glyph array alone
    // does not cover.
    ImVec2 sa = a.CalcTextSizeA(a.FontSize, 1e6f, 0, sample);
    ImVec2 sb = b.CalcTextSizeA(b.FontSize, 1e6f, 0, sample);
    EXPECT_EQ(sa.x, sb.x);
    EXPECT_EQ(sa.y, sb.y);
  }
}

TEST(FontAtlas, AKeptAtlasIsTheRasterisedOneLoadedBack) {
  testing_support::TempDir dir;
  ImFontAtlas built;
  ui::BuildFonts(built, dir.Path());
  // If the first atlas came from a file, the test would compare two loaded ones and prove nothing
  // about rasterising.
  ASSERT_TRUE(rasterised(built));
  auto files = keptFiles(dir.Path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().starts_with("atlas-"));

  ImFontAtlas kept;
  ui::BuildFonts(kept, dir.Path());
  EXPECT_FALSE(rasterised(kept)) << "the kept atlas was not used";
  expectSameAtlas(built, kept);
  // The faces the views ask for come from the loaded atlas.
  ImFont* f = ui::Font(14, ui::SemiBold);
  ASSERT_NE(f, nullptr);
  // ui::Font takes no atlas, so it has to serve the one passed to BuildFonts last, which is kept
  // and not built.
  EXPECT_EQ(f->ContainerAtlas, &kept);
  EXPECT_EQ(ui::IconFont(16)->ContainerAtlas, &kept);
  ImFont* digits = ui::Font(14, ui::Regular, true);
  ASSERT_NE(digits, nullptr);
  // Digits asked for with the third argument share one advance, and that must survive the loading.
  EXPECT_EQ(digits->GetCharAdvance('1'), digits->GetCharAdvance('8'));
}

TEST(FontAtlas, ADamagedOrStaleKeptAtlasIsBuiltAgainAndReplaced) {
  struct damage {
    const char* name;
    void (*apply)(std::string&);
  };
  // Both cuts and the extra bytes change the length of the file. The flipped bit does not, so a
  // check of the size alone would miss it. The first cut needs a file of at least 1000 bytes, or
  // the subtraction would wrap.
  const damage cases[] = {
      {"cut in the pixels", [](std::string& s) { s.resize(s.size() - 1000); }},
      {"cut in the glyphs", [](std::string& s) { s.resize(s.size() / 20); }},
      {"longer", [](std::string& s) { s += "extra"; }},
      {"another key", [](std::string& s) { s[20] ^= 0x20; }},
  };
  testing_support::TempDir dir;
  ImFontAtlas built;
  ui::BuildFonts(built, dir.Path());
  auto files = keptFiles(dir.Path());
  ASSERT_EQ(files.size(), 1u);
  std::string good = testing_support::ReadFile(files[0]);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each damage starts from the good bytes, so the cases do not add up.
    std::string bad = good;
    c.apply(bad);
    // The temporary stream is closed at the end of this statement, so all the bytes are in the
    // file before BuildFonts opens it.
    std::ofstream(files[0], std::ios::binary | std::ios::trunc) << bad;
    ImFontAtlas again;
    ui::BuildFonts(again, dir.Path());
    EXPECT_TRUE(rasterised(again));
    expectSameAtlas(built, again);
    // Comparing with the first file byte for byte also requires that building twice writes the
    // same output.
    EXPECT_EQ(testing_support::ReadFile(files[0]), good) << "the damaged file was not replaced";
  }
}

TEST(FontAtlas, WithoutACacheFolderNothingIsKept) {
  testing_support::ScopedHome home;
  ImFontAtlas built;
  ui::BuildFonts(built);
  EXPECT_TRUE(rasterised(built));
  // The list is empty both when the folder was never made and when it has no entries; either will
  // do.
  EXPECT_TRUE(keptFiles(home.Path() / ".cache").empty());
}

}  // namespace
