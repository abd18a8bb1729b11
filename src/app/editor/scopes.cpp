// The scopes: the images of the four scopes and the clip measure, drawn
// from a sparse grid of the preview frame's pixels; the cached views that
// redraw at most ten times a second; the docked scope of the editor's
// panel and the scopes window with all four.
#include "app/editor/scopes.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/app.hpp"
#include "ui/bitmap.hpp"
#include "ui/painter.hpp"

namespace fernquill {

namespace {

// Turns a sparse sample of the preview frame into small RGBA pictures and paints them with their
// scales, both in the docked panel and in a separate window. A frame is binned into hit counts,
// the counts become brightness or bar height, and the picture goes into a view's bitmap with its
// clip measure. scopeView::update must run before scopeBox, since painting uses just what the view
// last stored. The app's scopes pointer says which side is active: while it is set, the panel
// shows a Dock button and scopesView fills the window. Frames are shared handles compared by
// identity, and that comparison decides whether to redraw.
struct rgb {
  double r, g, b;
};
constexpr rgb kWaveColor{215, 255, 225};
constexpr rgb kChannelColors[3] = {{255, 96, 96}, {96, 240, 120}, {110, 150, 255}};

// rowOf is the waveform row of a value: 255 on row 0, 0 on row 191.
struct rowTable {
  // The 256 values share 192 rows, so some neighbours fall together; 128 gives 127 * 191 / 255 =
  // row 95. The table spares a division per sample.
  std::array<int, 256> row{};
  rowTable() {
    for (int v = 0; v < 256; ++v) row[size_t(v)] = (255 - v) * (kWaveH - 1) / 255;
  }
};
const rowTable& rows() {
  static const rowTable t;
  return t;
}

// columns maps the sampled x positions of a frame of width W to trace
// columns of a trace C wide.
std::vector<int> columns(int W, int C) {
  std::vector<int> out(size_t(std::max(W, 0)), 0);
  // The result stays below C because x < W: in a 1920 wide frame, x 1919 goes to column 383 of
  // 384, or 127 of a 128 wide parade panel. The product is taken in 64 bits so that it cannot
  // overflow.
  for (int x = 0; x < W; ++x) out[size_t(x)] = int(int64_t(x) * C / W);
  return out;
}

// Writes colour only and leaves alpha at the 255 set by scopeImage. There is no bounds check, so
// the caller must pass a cell inside the image.
void setPixel(media::Image& img, int x, int y, rgb color, double b) {
  uint8_t* p = img.Pix.data() + (size_t(y) * size_t(img.Width) + size_t(x)) * 4;
  p[0] = uint8_t(std::min(255.0, color.r * b));
  p[1] = uint8_t(std::min(255.0, color.g * b));
  p[2] = uint8_t(std::min(255.0, color.b * b));
}

// The chroma of an 8-bit sample is linear in its channels; the tables hold
// each channel's part of Cb and Cr (BT.709).
struct chromaTable {
  // Summing three lookups gives the same chroma as chromaOf without its divisions, which matters
  // because drawVector does it for each sample.
  std::array<double, 256> cbR{}, cbG{}, cbB{}, crR{}, crG{}, crB{};
  chromaTable() {
    for (int v = 0; v < 256; ++v) {
      double x = v / 255.0;
      // Cb = (b - Y) / 1.8556, Cr = (r - Y) / 1.5748, Y = 0.2126 r + 0.7152 g + 0.0722 b.
      cbR[size_t(v)] = -0.2126 * x / 1.8556;
      cbG[size_t(v)] = -0.7152 * x / 1.8556;
      cbB[size_t(v)] = (1 - 0.0722) * x / 1.8556;
      crR[size_t(v)] = (1 - 0.2126) * x / 1.5748;
      crG[size_t(v)] = -0.7152 * x / 1.5748;
      crB[size_t(v)] = -0.0722 * x / 1.5748;
    }
  }
};
const chromaTable& chroma() {
  static const chromaTable t;
  return t;
}

// The hue each vectorscope cell stands for, at a fixed luma of 0.62.
struct hueTable {
  std::array<rgb, size_t(kVectorSize) * kVectorSize> hue{};
  hueTable() {
    for (int i = 0; i < kVectorSize; ++i) {
      for (int j = 0; j < kVectorSize; ++j) {
        // This inverts drawVector's mapping at the cell's centre: there y = 96 - cr * 380, so cr =
        // (96 - y) / 95 * 0.25. The literals 96 and 95 are half of kVectorSize and one less, so
        // they must change along with it.
        double cr = (96 - i - 0.5) / 95 * 0.25;
        double cb = (j + 0.5 - 96) / 95 * 0.25;
        double R = 0.62 + 1.5748 * cr;
        double B = 0.62 + 1.8556 * cb;
        // Green is solved from the luma equation, so the colour keeps luma 0.62 before clamping.
        double G = (0.62 - 0.2126 * R - 0.0722 * B) / 0.7152;
        // The floor of 0.15 keeps each channel lit, and the ceiling keeps it displayable; far from
        // the centre the clamping shifts the luma.
        auto c = [](double v) { return std::clamp(v, 0.15, 1.0); };
        hue[size_t(i) * kVectorSize + size_t(j)] = {c(R), c(G), c(B)};
      }
    }
  }
};
const hueTable& hues() {
  static const hueTable t;
  return t;
}

// chromaOf is the BT.709 chroma (Cb, Cr) of a colour with components 0..1.
std::pair<double, double> chromaOf(double r, double g, double b) {
  double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return {(b - y) / 1.8556, (r - y) / 1.5748};
}

// measureOnce measures a frame once for all the views that show it (the
// window's four redraw for the same frame): the last frame measured is
// remembered without being held, so a freed frame is never taken for a
// new one at the same address.
scopeStats measureOnce(const frameImage& f) {
  // One entry is enough when the views ask for the same frame in turn; a different frame replaces
  // it. The statics have no lock, so calls must stay on one thread. The frame must not be null,
  // which update checks first.
  static std::weak_ptr<const media::Image> lastFrame;
  static scopeStats lastStats;
  if (auto held = lastFrame.lock(); held && held == f) return lastStats;
  lastStats = measure(*f);
  lastFrame = f;
  return lastStats;
}

}  // namespace

std::string_view scopeName(scopeKind k) {
  switch (k) {
    case scopeKind::parade:
      return "Parade";
    case scopeKind::vector:
      return "Vector";
    case scopeKind::histogram:
      return "Histogram";
    default:
      return "Waveform";
  }
}

double glow(double n, double norm) {
  // An empty cell stays black, and leaving here also avoids 0 / 0 when norm is 0.
  if (n == 0) return 0;
  // A single hit already gets more than 0.12, so stray pixels stay visible, and dense cells level
  // off below 1. With n equal to norm the result is about 0.35, with ten times norm about 0.96.
  return 0.12 + 0.88 * (1 - std::exp(-0.3 * n / norm));
}

scopeStats measure(const media::Image& f) {
  int64_t all = 0, clipped = 0, crushed = 0;
  eachSample(f, [&](int, int, int r, int g, int b) {
    // The test is on luma, not on single channels: pure red (255, 0, 0) has luma 53 and does not
    // count as clipped. The weights add up to 256, so white gives exactly 255.
    int y = luma8(r, g, b);
    ++all;
    clipped += y >= 253;
    crushed += y <= 2;
  });
  // An empty or undersized image yields no samples, and the shares would otherwise divide by zero.
  if (all == 0) return {};
  return {double(clipped) / double(all), double(crushed) / double(all)};
}

media::Image scopeImage(int width, int height) {
  media::Image img;
  img.Width = width;
  img.Height = height;
  img.Pix.assign(size_t(width) * size_t(height) * 4, 0);
  for (size_t i = 3; i < img.Pix.size(); i += 4) img.Pix[i] = 255;
  return img;
}

media::Image drawWaveform(const media::Image& f, bool parade) {
  media::Image img = scopeImage(kWaveW, kWaveH);
  std::vector<uint32_t> cells(size_t(kWaveW) * kWaveH, 0);
  // Hits per trace column, kept apart from the cells because columns receive different numbers of
  // samples. Of a 1920 wide frame sampled at every second pixel, some columns get two sampled x
  // positions and others three.
  std::array<uint32_t, kWaveW> perColumn{};
  const auto& row = rows().row;
  std::vector<int> col = columns(f.Width, parade ? kWaveW / 3 : kWaveW);
  if (parade) {
    eachSample(f, [&](int x, int, int r, int g, int b) {
      int c = col[size_t(x)];
      int v[3] = {r, g, b};
      for (int i = 0; i < 3; ++i) {
        // The three channels stand side by side, each 128 columns wide: a sample in column 10
        // counts in columns 10, 138 and 266.
        int cc = i * (kWaveW / 3) + c;
        ++cells[size_t(row[size_t(v[i])]) * kWaveW + size_t(cc)];
        ++perColumn[size_t(cc)];
      }
    });
  } else {
    eachSample(f, [&](int x, int, int r, int g, int b) {
      int c = col[size_t(x)];
      ++cells[size_t(row[size_t(luma8(r, g, b))]) * kWaveW + size_t(c)];
      ++perColumn[size_t(c)];
    });
  }
  for (int y = 0; y < kWaveH; ++y) {
    for (int x = 0; x < kWaveW; ++x) {
      uint32_t n = cells[size_t(y) * kWaveW + size_t(x)];
      if (n == 0) continue;
      // The norm is the hits each row would get if the column were spread evenly. With 1080 hits
      // in a column it is 5.6, so an even spread glows at about 0.35 and a flat area gathered in
      // one row at almost 1.
      double b = glow(n, double(perColumn[size_t(x)]) / kWaveH);
      rgb color = parade ? kChannelColors[std::min(x / (kWaveW / 3), 2)] : kWaveColor;
      setPixel(img, x, y, color, b);
    }
  }
  return img;
}

std::pair<double, double> vectorPoint(double u, double v, double size) {
  double h = std::hypot(u, v);
  // Longer chroma is pulled back to 0.25 along its own direction, so the hue survives and the
  // point lands on the rim.
  if (h > 0.25) {
    u *= 0.25 / h;
    v *= 0.25 / h;
  }
  double half = size / 2;
  // The rim lies one pixel inside the square: for size 192, (0.25, 0) lands at (191, 96). The v
  // term is subtracted because rows count downwards.
  return {half + u * 4 * (half - 1), half - v * 4 * (half - 1)};
}

media::Image drawVector(const media::Image& f) {
  media::Image img = scopeImage(kVectorSize, kVectorSize);
  std::vector<uint32_t> cells(size_t(kVectorSize) * kVectorSize, 0);
  int64_t total = 0;
  const auto& t = chroma();
  // The same mapping as vectorPoint, written out for the fixed image size. The two must agree, or
  // the targets in paintScope would no longer match the trace.
  const double half = kVectorSize / 2.0, reach = 4 * (half - 1);
  eachSample(f, [&](int, int, int r, int g, int b) {
    double u = t.cbR[size_t(r)] + t.cbG[size_t(g)] + t.cbB[size_t(b)];
    double v = t.crR[size_t(r)] + t.crG[size_t(g)] + t.crB[size_t(b)];
    double hh = u * u + v * v;
    // Compares squares, 0.0625 being 0.25 squared, so the root is taken only for samples that need
    // shortening.
    if (hh > 0.0625) {
      double k = 0.25 / std::sqrt(hh);
      u *= k;
      v *= k;
    }
    // For a grey sample the table parts cancel only up to rounding. The small addition keeps a sum
    // just under 96 from being truncated to 95, so greys gather in one centre cell.
    int x = std::clamp(int(half + u * reach + 1e-9), 0, kVectorSize - 1);
    int y = std::clamp(int(half - v * reach + 1e-9), 0, kVectorSize - 1);
    ++cells[size_t(y) * kVectorSize + size_t(x)];
    ++total;
  });
  // 36864 is 192 * 192, so the norm is twelve times the average hits per cell. A 1920 by 1080
  // frame gives 518400 samples and a norm of 168.75.
  double norm = double(total) / 36864.0 * 12;
  const auto& hue = hues().hue;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i] == 0) continue;
    double b = glow(cells[i], norm);
    const rgb& c = hue[i];
    setPixel(img, int(i % kVectorSize), int(i / kVectorSize), {c.r * 255, c.g * 255, c.b * 255}, b);
  }
  return img;
}

media::Image drawHistogram(const media::Image& f) {
  media::Image img = scopeImage(kHistW, kHistH);
  std::array<std::array<uint32_t, 256>, 3> bins{};
  eachSample(f, [&](int, int, int r, int g, int b) {
    ++bins[0][size_t(r)];
    ++bins[1][size_t(g)];
    ++bins[2][size_t(b)];
  });
  // Starting at 1 keeps the division below valid when no sample falls between 1 and 254.
  uint32_t peak = 1;
  for (const auto& ch : bins) {
    // Bins 0 and 255 are left out of the peak, so large black or white areas do not flatten the
    // rest. Those two may exceed the peak, hence the limit to 1.0 when the height is computed.
    for (int k = 1; k <= 254; ++k) peak = std::max(peak, ch[size_t(k)]);
  }
  for (int i = 0; i < 3; ++i) {
    rgb half{kChannelColors[i].r / 2, kChannelColors[i].g / 2, kChannelColors[i].b / 2};
    for (int k = 0; k < 256; ++k) {
      uint32_t n = bins[size_t(i)][size_t(k)];
      if (n == 0) continue;
      // The square root lifts small counts: a bin at a quarter of the peak gets half the height,
      // 64 of 128 rows. Very small shares can still round to no bar.
      int H = int(std::round(kHistH * std::sqrt(std::min(1.0, double(n) / double(peak)))));
      for (int y = kHistH - H; y < kHistH; ++y) {
        // Channels are added at half strength, so overlaps mix instead of the last one covering
        // the others. Where all three overlap the pixel becomes (230, 243, 235), almost white.
        uint8_t* p = img.Pix.data() + (size_t(y) * kHistW + size_t(k)) * 4;
        p[0] = uint8_t(std::min(255.0, p[0] + half.r));
        p[1] = uint8_t(std::min(255.0, p[1] + half.g));
        p[2] = uint8_t(std::min(255.0, p[2] + half.b));
      }
    }
  }
  return img;
}

media::Image drawScope(const media::Image& f, scopeKind kind) {
  switch (kind) {
    case scopeKind::parade:
      return drawWaveform(f, true);
    case scopeKind::vector:
      return drawVector(f);
    case scopeKind::histogram:
      return drawHistogram(f);
    default:
      return drawWaveform(f, false);
  }
}

void scopeView::update(ui::Ctx& c, const frameImage& f, scopeKind k) {
  // Without a frame the old bitmap and frame stay in place; scopeBox checks the frame separately
  // and then hides the picture.
  if (!f) return;
  if (f == frame && k == kind && bitmap) return;
  // A new kind skips this wait, so a click on the selector is answered at once.
  if (bitmap && k == kind && c.now - at < 0.1) {
    // Asks for another pass when the wait is over: drawn at 5.00 and called at 5.03, it waits 0.07
    // seconds. Otherwise the last frame before a pause could stay undrawn. The stored frame is
    // left unchanged, so the next call still sees the difference.
    c.RedrawIn(0.1 - (c.now - at));
    return;
  }
  media::Image img = drawScope(*f, k);
  if (bitmap) {
    bitmap->Update(img.Width, img.Height, img.Pix);
  } else {
    bitmap = ui::Bitmap::FromRGBA(img.Width, img.Height, img.Pix);
  }
  // Stored together with the picture, so the clipping note describes the frame on display, not a
  // newer one still held back.
  stats = measureOnce(f);
  frame = f;
  kind = k;
  at = c.now;
}

// ---------------------------------------------------------------------------
// Painting

void paintScope(ui::Painter& p, const ui::Bitmap& bitmap, scopeKind kind, ui::Rect r) {
  const ui::Color line = ui::Color::RGBA(255, 255, 255).Alpha(0.14);
  if (kind == scopeKind::vector) {
    // The disc is sized by height alone and centred; in a narrow box it can reach past the sides,
    // where scopeBox's clip cuts it off.
    float d = r.h - 12;
    if (d <= 0) return;
    ui::Rect sq{r.x + (r.w - d) / 2, r.y + 6, d, d};
    p.Image(bitmap, sq);
    ImVec2 center = sq.Center();
    p.StrokeCircle(center, d / 2, line);
    p.Line({sq.x, center.y}, {sq.x + d, center.y}, line);
    p.Line({center.x, sq.y}, {center.x, sq.y + d}, line);
    // The skin-tone line, counter-clockwise from the Cb axis (screen y down).
    const double skin = 2.1467549799530254;
    ImVec2 end(center.x + float(std::cos(skin)) * d / 2, center.y - float(std::sin(skin)) * d / 2);
    p.Line(center, end, ui::Color::Hex("#f5c2a0").Alpha(0.6));
    // The targets of the six primaries and secondaries.
    static const int targets[6][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}};
    for (const auto& t : targets) {
      // Each of the six pure colours has chroma longer than 0.25, so vectorPoint puts its target
      // on the rim. Red, about (-0.115, 0.5), lands up and slightly left.
      auto [cb, cr] = chromaOf(t[0], t[1], t[2]);
      auto [vx, vy] = vectorPoint(cb, cr, d);
      // Channels become 70 or 255 instead of 0 or 255, which keeps the dots light against black.
      ui::Color fill = ui::Color::RGBA(uint8_t(t[0] * 185 + 70), uint8_t(t[1] * 185 + 70), uint8_t(t[2] * 185 + 70));
      p.FillCircle({sq.x + float(vx), sq.y + float(vy)}, 3.5f, fill);
    }
    return;
  }
  if (kind == scopeKind::histogram) {
    ui::Rect img{r.x + 8, r.y + 8, r.w - 16, r.h - 16};
    p.Image(bitmap, img);
    for (int i = 0; i <= 4; ++i) {
      float x = r.x + 8 + float(i) * (r.w - 16) / 4;
      p.Line({x, img.y}, {x, img.y + img.h}, line);
    }
    return;
  }
  // The left margin of 24 holds the level labels. The 9 above and below leaves room for the half
  // of a label that extends past the top or bottom line.
  ui::Rect img{r.x + 24, r.y + 9, r.w - 32, r.h - 18};
  p.Image(bitmap, img);
  const ui::Color label = ui::Color::RGBA(255, 255, 255).Alpha(0.45);
  for (int i = 0; i <= 4; ++i) {
    float y = r.y + 9 + float(i) * (r.h - 18) / 4;
    p.Line({img.x, y}, {img.x + img.w, y}, line);
    p.Text({r.x + 5, y - 5.5f}, fmt::format("{}", 100 - 25 * i), label, {.size = 9});
  }
  if (kind == scopeKind::parade) {
    for (int i = 1; i <= 2; ++i) {
      float x = r.x + 24 + (r.w - 32) * float(i) / 3;
      p.Line({x, img.y}, {x, img.y + img.h}, line);
    }
  }
}

std::string share(double x) {
  // The limit is tested before rounding, so 0.0996 is written as 10.0% and 0.1 as 10%.
  if (x < 0.1) return fmt::format("{:.1f}%", 100 * x);
  return fmt::format("{:.0f}%", 100 * x);
}

std::pair<std::string, bool> clipNoteText(double clipped, double crushed) {
  // Shares under half a percent count as no clipping, so a few bright or dark pixels do not raise
  // a warning.
  bool hi = clipped >= 0.005, lo = crushed >= 0.005;
  if (hi && lo) return {fmt::format("Highlights clipped {} \u00b7 shadows crushed {}", share(clipped), share(crushed)), true};
  if (hi) return {"Highlights clipped in " + share(clipped) + " of the picture", true};
  if (lo) return {"Shadows crushed in " + share(crushed) + " of the picture", true};
  return {"No clipping", false};
}

void clipNote(ui::Ctx& c, bool shown, double clipped, double crushed) {
  if (!shown) return;
  auto [text, warn] = clipNoteText(clipped, crushed);
  ui::Text(c, text, {.size = 11.5f, .color = warn ? c.theme.warning : c.theme.mutedText, .wrap = true});
  ui::NameLastItem(c, text);
}

ui::Rect scopeBox(ui::Ctx& c, const scopeView& view, const frameImage& frame, float width, float height) {
  std::string label = std::string(scopeName(view.kind)) + " scope";
  ui::Rect r = ui::Canvas(c, label, ImVec2(std::max(width, 1.0f), std::max(height, 1.0f)), [&](ui::Painter& p) {
    ui::Rect b = p.Bounds();
    p.FillRect(b, ui::Color::RGBA(0, 0, 0), 6);
    // Both are needed: the view keeps its bitmap after the preview has lost its frame, and the
    // waiting text should then replace the old picture.
    if (view.bitmap && frame) {
      p.PushClip(b);
      paintScope(p, *view.bitmap, view.kind, b);
      p.PopClip();
    } else {
      std::string_view waiting = "Scopes follow the preview once it loads.";
      ImVec2 size = ui::Painter::TextSize(waiting, {.size = 11.5f});
      p.Text({b.x + b.w / 2, b.y + (b.h - size.y) / 2}, waiting, ui::Color::RGBA(255, 255, 255).Alpha(0.5),
             {.size = 11.5f, .align = ui::Align::Center});
    }
  });
  ui::Name(c, label, r);
  return r;
}

// ---------------------------------------------------------------------------
// The docked scope and the scopes window

frameImage app::scopeFrame() {
  const framePlayer* shown = clipPlayer.shown();
  // Without an editor there is no frame even if the player still shows one, so scopes never follow
  // a picture outside editing.
  if (!editor || !shown) return nullptr;
  return shown->cur;
}

void app::scopePanel(ui::Ctx& c, library::Clip&) {
  if (!editor) return;
  if (scopes) {
    ui::BeginRow(c, "scopes-away", 8);
    ui::IconView(c, "picture-in-picture", 14, c.theme.mutedText);
    ui::NextInRow(c);
    ui::Text(c, "Scopes are in their own window.",
             {.size = 12, .color = c.theme.mutedText, .oneLine = true,
              .width = std::max(ui::RoomLeft(c) - ui::MeasureText("Dock", 12, ui::SemiBold).x - 8 - 6, 0.0f)});
    ui::NameLastItem(c, "Scopes are in their own window.");
    ui::NextInRow(c);
    bool dock = ui::Button(c, "Dock", {.kind = ui::ButtonKind::Bare, .size = 12, .padding = ui::Pad::VH(2, 2),
                                      .color = c.theme.accent});
    ui::NameLastItem(c, "Dock scopes");
    ui::EndRow(c);
    // Acts on the click after the row is ended, so the layout calls stay paired. The return below
    // skips drawing the docked scope while the window has the scopes.
    if (dock) closeScopes();
    return;
  }
  frameImage frame = scopeFrame();
  auto& view = editor->scope;
  // Runs before the selector is drawn, so a kind chosen below is drawn on the next pass. scopeBox
  // reads view.kind, which keeps label and picture in step until then.
  view.update(c, frame, scopeKind);

  ui::BeginBox(c, {.gap = 8}, "scope-panel");
  // The kind selector and the window button.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 p = ImGui::GetCursorScreenPos();
  float width = std::max(ui::RoomLeft(c), 80.0f);
  const float button = 26, gap = 6;
  float selW = std::max(width - button - gap, 40.0f);
  float nameH = ui::MeasureText("Waveform", 11, ui::SemiBold).y;
  float itemH = nameH + 8;
  float selH = itemH + 4 + 2;  // inner spacing 2 and the border
  float top = p.y + std::max(0.0f, (button - selH) / 2);
  dl->AddRectFilled(ImVec2(p.x, top), ImVec2(p.x + selW, top + selH), c.theme.background.U32(), 8);
  dl->AddRect(ImVec2(p.x, top), ImVec2(p.x + selW, top + selH), c.theme.border.U32(), 8);
  float inner = selW - 2 * 3;
  // Four cells share the width after 3 pixels of inset at each end and three gaps of 2. A panel
  // 300 wide gives selW 268, inner 262 and cells of 64.
  float each = (inner - 3 * 2) / 4;
  for (size_t i = 0; i < scopeKinds.size(); ++i) {
    // The type needs its namespace here because the app member of the same name hides it.
    fernquill::scopeKind k = scopeKinds[i];
    std::string label = "Scope: " + std::string(scopeName(k));
    ui::Rect r{p.x + 3 + float(i) * (each + 2), top + 3, each, itemH};
    ImGui::SetCursorScreenPos(r.Min());
    ImGui::PushID(int(i));
    bool clicked = ImGui::InvisibleButton("##kind", ImVec2(std::max(r.w, 1.0f), r.h));
    bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ui::Name(c, label, r);
    bool chosen = k == scopeKind;
    ui::Color text = c.theme.mutedText;
    if (chosen) {
      dl->AddRectFilled(r.Min(), r.Max(), c.theme.accent.Alpha(0.16).U32(), 6);
      text = c.theme.text;
    } else if (hovered) {
      dl->AddRectFilled(r.Min(), r.Max(), c.theme.surfaceHover.U32(), 6);
    }
    std::string_view name = scopeName(k);
    ImVec2 t = ui::MeasureText(name, 11, ui::SemiBold);
    dl->PushClipRect(r.Min(), r.Max(), true);
    dl->AddText(ui::Font(11, ui::SemiBold), 11, ImVec2(r.x + std::max(0.0f, (r.w - t.x) / 2), r.y + (r.h - t.y) / 2),
                text.U32(), name.data(), name.data() + name.size());
    dl->PopClipRect();
    if (clicked) scopeKind = k;
  }
  ui::Rect open{p.x + selW + gap, p.y, button, button};
  ImGui::SetCursorScreenPos(open.Min());
  bool openClicked = ImGui::InvisibleButton("##open-scopes", ImVec2(button, button));
  bool openHovered = ImGui::IsItemHovered();
  if (openHovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl->AddRectFilled(open.Min(), open.Max(), c.theme.surfaceHover.U32(), 6);
  }
  ui::Name(c, "Open scopes in a window", open);
  ui::Tooltip(c, "Open scopes in a window");
  ui::IconGlyph(dl, "picture-in-picture", ImVec2(open.x + 5.5f, open.y + 5.5f), 15,
                openHovered ? c.theme.text : c.theme.mutedText);
  // The selector's parts were placed at absolute positions, so the cursor goes back and one dummy
  // item claims the whole row for the layout.
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(width, std::max(button, selH)));
  ui::Gap(c);

  // The scope and the clipping note.
  float H = c.window ? float(c.window->Height()) : 820;
  // The height follows the window within limits: 820 gives 131, raised to 148, while 1200 gives
  // 192. From 1500 on it stays at 240.
  float boxH = std::clamp(0.16f * H, 148.0f, 240.0f);
  scopeBox(c, view, frame, width, boxH);
  if (frame) {
    ui::Gap(c);
    clipNote(c, true, view.stats.clipped, view.stats.crushed);
  }
  ui::EndBox(c);
  // Waits until the box is ended, so opening a window does not interrupt an unfinished layout.
  if (openClicked) openScopes();
}

void app::openScopes() {
  // At most one scopes window exists; a second request brings the open one forward.
  if (scopes) {
    if (scopes->win) scopes->win->Focus();
    return;
  }
  if (!window) return;
  // Set before the window opens because scopesView draws nothing while scopes is null.
  scopes = std::make_unique<scopesWindow>();
  scopesWindow* opened = scopes.get();
  auto win = openWindow({.title = "Scopes \u00b7 Fernquill", .width = 760, .height = 600, .minWidth = 360,
                         .minHeight = 300, .stateKey = "scopes", .content = [this](ui::Ctx& c) { scopesView(c); }});
  if (!win) {
    // A failed opening removes the state again, or the panel would keep saying that the scopes are
    // elsewhere. The comparison spares a state that replaced this one in the meantime.
    if (scopes.get() == opened) scopes.reset();
    return;
  }
  opened->win = win;
  (void)win->OnClosed([this, opened] {
    if (!window) return;
    // The report may come after another scopes window was opened, so it clears scopes only if it
    // still points to the state this window was opened with.
    if (scopes.get() == opened) scopes.reset();
  });
}

void app::closeScopes() {
  if (!scopes) return;
  // The window's close report clears scopes; the window lives until then.
  if (scopes->win) {
    scopes->win->Close();
  } else {
    scopes.reset();
  }
}

bool app::scopesOpen() const { return scopes != nullptr; }

void app::syncScopes(ui::Ctx&) {
  if (!scopes) return;
  frameImage f = scopeFrame();
  // Compares handles, not pixels, so the window is asked to redraw once per frame change. A change
  // to null counts too and lets the window show its waiting text.
  if (f == scopes->frame) return;
  scopes->frame = f;
  if (scopes->win) scopes->win->Invalidate();
}

void app::scopesView(ui::Ctx& c) {
  if (!scopes) return;
  scopesWindow* sw = scopes.get();
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    // Closing may already have destroyed the state behind sw, so nothing may use it afterwards.
    closeScopes();
    return;
  }
  frameImage frame = scopeFrame();
  ImVec2 origin = ImGui::GetCursorScreenPos();
  ImVec2 avail = ImGui::GetContentRegionAvail();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(origin, ImVec2(origin.x + avail.x, origin.y + avail.y), c.theme.background.U32());
  const float pad = 12, gap = 10, colGap = 5;
  float innerW = std::max(avail.x - 2 * pad, 1.0f), innerH = std::max(avail.y - 2 * pad, 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(origin.x + pad, origin.y + pad));
  if (!editor) {
    std::string_view text = "Edit a clip to see its scopes.";
    ImVec2 t = ui::MeasureText(text, 12.5f);
    ImGui::SetCursorScreenPos(ImVec2(origin.x + pad + std::max(0.0f, (innerW - t.x) / 2),
                                     origin.y + pad + std::max(0.0f, (innerH - t.y) / 2)));
    ui::Text(c, text, {.size = 12.5f, .color = c.theme.mutedText, .oneLine = true, .width = t.x + 1});
    ui::NameLastItem(c, text);
    return;
  }
  // The note's room below the grid, when there is a frame.
  float noteH = 0;
  if (frame) {
    // The four views have not been updated yet on this pass, so the room is measured with the
    // stats of their last drawing. View 0 can speak for the others because the clip measure does
    // not depend on the kind.
    std::string note = clipNoteText(sw->views[0].stats.clipped, sw->views[0].stats.crushed).first;
    ImVec2 t = ui::MeasureText(note, 11.5f);
    // Estimates the wrapped lines from the unwrapped width: a note 500 wide in a room of 300 takes
    // 1 + 1 = 2 lines.
    noteH = t.y * (1 + std::floor(t.x / innerW)) + gap;
  }
  // With 600 of height and a note 14 high, innerH is 576 and noteH 24, so each row gets (576 - 24
  // - 10) / 2 = 271.
  float rowH = std::max((innerH - noteH - gap) / 2, 0.0f);
  float colW = std::max((innerW - gap) / 2, 1.0f);
  float nameH = ui::MeasureText("Waveform", 11.5f, ui::SemiBold).y;
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 2; ++col) {
      size_t i = size_t(row * 2 + col);
      scopeView& view = sw->views[i];
      // Passes the view's own kind, so a view here never switches and its redraws are held to the
      // 0.1 second limit after the first.
      view.update(c, frame, view.kind);
      float x = origin.x + pad + float(col) * (colW + gap);
      float y = origin.y + pad + float(row) * (rowH + gap);
      ImGui::SetCursorScreenPos(ImVec2(x, y));
      ImGui::PushID(int(i));
      ui::Text(c, scopeName(view.kind), {.size = 11.5f, .weight = ui::SemiBold, .color = c.theme.mutedText,
                                         .oneLine = true, .width = colW});
      ImGui::SetCursorScreenPos(ImVec2(x, y + nameH + colGap));
      scopeBox(c, view, frame, colW, std::max(rowH - nameH - colGap, 1.0f));
      ImGui::PopID();
    }
  }
  if (frame) {
    // Below both rows and their gaps: with rows of 271 the note starts at 12 + 542 + 20 = 574 and
    // ends at 588, just above the bottom padding.
    ImGui::SetCursorScreenPos(ImVec2(origin.x + pad, origin.y + pad + 2 * rowH + 2 * gap));
    ui::BeginBox(c, {.width = innerW}, "scopes-note");
    clipNote(c, true, sw->views[0].stats.clipped, sw->views[0].stats.crushed);
    ui::EndBox(c);
  }
}

}  // namespace fernquill
