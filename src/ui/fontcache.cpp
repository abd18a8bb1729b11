/*
 * Turns a built ImFontAtlas into one binary file and back. Saving appends the magic, the key, the
 * texture layout, the custom rectangles, the fonts and the pixels to a buffer in memory, then
 * moves it into place through a temporary file. Loading reads the same fields in the same order
 * into locals, checks them, and fills the atlas only once the whole file has passed. Values are
 * raw copies in the machine's own byte order, so a field added, dropped or moved on one side needs
 * the same change on the other.
 */
#include "ui/fontcache.hpp"

#include <imgui.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/file.hpp"

namespace ui {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view magic = "FQATLAS1";

static_assert(std::is_trivially_copyable_v<ImFontGlyph>);
static_assert(std::is_trivially_copyable_v<ImVec2> && std::is_trivially_copyable_v<ImVec4>);

class writer {
 public:
  template <typename T>
  void put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    out_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  // Writes the length as 64 bits ahead of the data, the form reader::bytes expects; an empty run
  // is just a zero length.
  void bytes(const void* p, size_t n) {
    put(uint64_t(n));
    out_.append(static_cast<const char*>(p), n);
  }
  std::string& data() { return out_; }

 private:
  std::string out_;
};

class reader {
 public:
  explicit reader(std::string_view in) : in_(in) {}
  template <typename T>
  bool get(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (in_.size() - pos_ < sizeof v) return false;
    std::memcpy(&v, in_.data() + pos_, sizeof v);
    pos_ += sizeof v;
    return true;
  }
  // bytes returns the next counted run of bytes, at most limit long.
  bool bytes(std::string_view& out, uint64_t limit) {
    uint64_t n = 0;
    // pos_ never passes in_.size(), so the subtraction can't wrap, whereas pos_ + n could overflow
    // for a huge n.
    if (!get(n) || n > limit || n > in_.size() - pos_) return false;
    // out is a view into the input, so the file's content has to outlive it.
    out = in_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  bool done() const { return pos_ == in_.size(); }

 private:
  std::string_view in_;
  size_t pos_ = 0;
};

struct fontRecord {
  float size = 0, ascent = 0, descent = 0, scale = 1;
  ImWchar fallback = 0, ellipsis = 0, dot = 0;
  int surface = 0;
  std::string_view name;
  std::string_view glyphs;
};

// A NaN fails both comparisons and so counts as outside.
bool uvInside(float u) { return u >= 0 && u <= 1; }

}  // namespace

base::Status SaveAtlas(const ImFontAtlas& atlas, const std::string& key, const fs::path& file) {
  if (!atlas.TexReady || !atlas.TexPixelsAlpha8 || atlas.TexPixelsUseColors) {
    return base::Failf("save the font atlas: it holds no alpha pixels");
  }
  writer w;
  w.data().append(magic);
  w.bytes(key.data(), key.size());
  w.put(int32_t(atlas.TexWidth));
  w.put(int32_t(atlas.TexHeight));
  w.put(atlas.TexUvWhitePixel);
  for (const auto& line : atlas.TexUvLines) w.put(line);
  w.put(int32_t(atlas.PackIdMouseCursors));
  w.put(int32_t(atlas.PackIdLines));
  w.put(int32_t(atlas.CustomRects.Size));
  for (const auto& r : atlas.CustomRects) {
    // Font is a pointer into this run's memory and would mean nothing in a later one; LoadAtlas
    // sets it to null for each rectangle.
    if (r.Font) return base::Failf("save the font atlas: a custom glyph can't be kept");
    w.put(r.Width);
    w.put(r.Height);
    w.put(r.X);
    w.put(r.Y);
    w.put(r.GlyphID);
    w.put(r.GlyphAdvanceX);
    w.put(r.GlyphOffset);
  }
  w.put(int32_t(atlas.Fonts.Size));
  for (const ImFont* f : atlas.Fonts) {
    w.put(f->FontSize);
    w.put(f->Ascent);
    w.put(f->Descent);
    w.put(f->Scale);
    w.put(f->FallbackChar);
    w.put(f->EllipsisChar);
    w.put(f->DotChar);
    w.put(int32_t(f->MetricsTotalSurface));
    std::string_view name = f->ConfigData ? std::string_view(f->ConfigData->Name) : std::string_view();
    w.bytes(name.data(), name.size());
    w.bytes(f->Glyphs.Data, size_t(f->Glyphs.Size) * sizeof(ImFontGlyph));
  }
  w.bytes(atlas.TexPixelsAlpha8, size_t(atlas.TexWidth) * size_t(atlas.TexHeight));

  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  fs::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(w.data().data(), std::streamsize(w.data().size()));
    // Closing flushes the stream, so a full disk shows up in the test below and not after the
    // rename.
    out.close();
    if (!out) {
      fs::remove(tmp, ec);
      return base::Failf("write {}: the file could not be written", tmp.string());
    }
  }
  fs::rename(tmp, file, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return base::Failf("write {}: {}", file.string(), ec.message());
  }
  // Atlases built from other fonts or sizes are of no further use.
  for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
    const auto& p = entry.path();
    // The prefix matches the names BuildFonts makes, and a temporary file left behind under such a
    // name goes too.
    if (p != file && p.filename().string().starts_with("atlas-")) fs::remove(p, ec);
  }
  return {};
}

bool LoadAtlas(ImFontAtlas& atlas, const std::string& key, const fs::path& file) {
  auto content = base::ReadFile(file);
  if (!content || !content->starts_with(magic)) return false;
  reader r(std::string_view(*content).substr(magic.size()));

  std::string_view savedKey;
  // The file's name holds only a hash of the key, so the full key is compared here.
  if (!r.bytes(savedKey, 1 << 20) || savedKey != key) return false;
  int32_t width = 0, height = 0, mouseCursors = 0, lines = 0, rectCount = 0, fontCount = 0;
  ImVec2 white;
  ImVec4 uvLines[IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1];
  // These limits keep width * height at 2^28 or less before it is used as a byte count.
  if (!r.get(width) || !r.get(height) || width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
  if (!r.get(white)) return false;
  for (auto& line : uvLines) {
    if (!r.get(line)) return false;
  }
  if (!r.get(mouseCursors) || !r.get(lines) || !r.get(rectCount) || rectCount < 0 || rectCount > 1024) return false;
  ImVector<ImFontAtlasCustomRect> rects;
  rects.resize(rectCount);
  for (auto& rect : rects) {
    if (!r.get(rect.Width) || !r.get(rect.Height) || !r.get(rect.X) || !r.get(rect.Y) || !r.get(rect.GlyphID) ||
        !r.get(rect.GlyphAdvanceX) || !r.get(rect.GlyphOffset)) {
      return false;
    }
    // ImVector::resize leaves new elements unset, so the pointer is cleared by hand.
    rect.Font = nullptr;
  }
  // Both ids index CustomRects, with -1 for none; with rectCount 2 the accepted values are -1, 0
  // and 1.
  if (mouseCursors < -1 || mouseCursors >= rectCount || lines < -1 || lines >= rectCount) return false;
  if (!r.get(fontCount) || fontCount <= 0 || fontCount > 4096) return false;
  std::vector<fontRecord> records(static_cast<size_t>(fontCount));
  for (auto& f : records) {
    // A name of 39 bytes and the terminator added below just fill ImFontConfig::Name, and the
    // glyph bytes must make whole ImFontGlyph records.
    if (!r.get(f.size) || !r.get(f.ascent) || !r.get(f.descent) || !r.get(f.scale) || !r.get(f.fallback) ||
        !r.get(f.ellipsis) || !r.get(f.dot) || !r.get(f.surface) || !r.bytes(f.name, 39) ||
        !r.bytes(f.glyphs, uint64_t(1) << 28) || f.glyphs.size() % sizeof(ImFontGlyph) != 0) {
      return false;
    }
    for (size_t at = 0; at < f.glyphs.size(); at += sizeof(ImFontGlyph)) {
      ImFontGlyph g;
      std::memcpy(&g, f.glyphs.data() + at, sizeof g);
      if (!uvInside(g.U0) || !uvInside(g.U1) || !uvInside(g.V0) || !uvInside(g.V1)) return false;
    }
  }
  std::string_view pixels;
  // The limit alone would accept too few pixels, hence the exact size test; done() rejects
  // trailing bytes.
  if (!r.bytes(pixels, uint64_t(width) * uint64_t(height)) || pixels.size() != size_t(width) * size_t(height) ||
      !r.done()) {
    return false;
  }

  // Nothing in atlas has changed up to here, so each return above leaves it as it was passed in.
  atlas.Clear();
  atlas.TexWidth = width;
  atlas.TexHeight = height;
  atlas.TexUvScale = ImVec2(1.0f / float(width), 1.0f / float(height));
  atlas.TexUvWhitePixel = white;
  std::memcpy(atlas.TexUvLines, uvLines, sizeof uvLines);
  atlas.CustomRects = rects;
  atlas.PackIdMouseCursors = mouseCursors;
  atlas.PackIdLines = lines;
  atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(pixels.size()));
  std::memcpy(atlas.TexPixelsAlpha8, pixels.data(), pixels.size());
  // The fonts point at their configurations, so these are all in place first.
  atlas.ConfigData.resize(fontCount);
  for (int i = 0; i < fontCount; ++i) {
    auto& cfg = atlas.ConfigData[i];
    cfg = ImFontConfig();
    // There is no font file behind a loaded atlas: the glyphs are already rasterised, and the
    // atlas has no font data to free.
    cfg.FontData = nullptr;
    cfg.FontDataOwnedByAtlas = false;
    cfg.SizePixels = records[size_t(i)].size;
    std::memcpy(cfg.Name, records[size_t(i)].name.data(), records[size_t(i)].name.size());
    cfg.Name[records[size_t(i)].name.size()] = 0;
  }
  for (int i = 0; i < fontCount; ++i) {
    const auto& rec = records[size_t(i)];
    ImFont* f = IM_NEW(ImFont);
    atlas.Fonts.push_back(f);
    f->ContainerAtlas = &atlas;
    f->ConfigData = &atlas.ConfigData[i];
    f->ConfigDataCount = 1;
    atlas.ConfigData[i].DstFont = f;
    f->FontSize = rec.size;
    f->Ascent = rec.ascent;
    f->Descent = rec.descent;
    f->Scale = rec.scale;
    f->FallbackChar = rec.fallback;
    f->EllipsisChar = rec.ellipsis;
    f->DotChar = rec.dot;
    f->MetricsTotalSurface = rec.surface;
    f->Glyphs.resize(int(rec.glyphs.size() / sizeof(ImFontGlyph)));
    std::memcpy(f->Glyphs.Data, rec.glyphs.data(), rec.glyphs.size());
    // The lookup tables are not in the file; they are derived from Glyphs and the fallback
    // character, so those are set first.
    f->BuildLookupTable();
  }
  atlas.TexReady = true;
  return true;
}

}  // namespace ui
