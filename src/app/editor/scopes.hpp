// Scopes of the editor's preview picture: a luma waveform, an RGB parade,
// a vectorscope and a histogram, measured from the frame the clip preview
// shows, with the share of clipped highlights and crushed shadows. The
// drawing of the scope images is pure and runs on the UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/player/player.hpp"
#include "media/image.hpp"
#include "ui/widgets.hpp"

namespace ui {
class Bitmap;
class Painter;
}  // namespace ui

namespace fernquill {

class viewerWindow;

// scopeKind is a scope's kind, in the order of the kind selector.
enum class scopeKind { waveform = 0, parade = 1, vector = 2, histogram = 3 };
inline constexpr std::array<scopeKind, 4> scopeKinds{scopeKind::waveform, scopeKind::parade, scopeKind::vector,
                                                     scopeKind::histogram};
// scopeName is the kind's display name ("Waveform", "Parade", "Vector",
// "Histogram").
std::string_view scopeName(scopeKind k);

// scopeStats are the shares (0 to 1) of sampled pixels with luma 253 or
// more (clipped) and 2 or less (crushed).
struct scopeStats {
  double clipped = 0;
  double crushed = 0;
  bool operator==(const scopeStats&) const = default;
};

// scopeView is one cached scope: its bitmap, updated in place, and the
// frame, kind, time and measure it was drawn from. The frame is held by
// shared ownership, so a later frame can never be mistaken for it.
struct scopeView {
  std::shared_ptr<ui::Bitmap> bitmap;
  frameImage frame;
  scopeKind kind = scopeKind::waveform;
  double at = 0;  // the frame time stamp of the last drawing, seconds
  scopeStats stats;

  // update redraws the scope for frame and kind when needed: at once for a
  // new kind, at most every 100 ms for new frames of the same kind.
  void update(ui::Ctx& c, const frameImage& frame, scopeKind kind);
};

// scopesWindow is the open scopes window with its four views.
struct scopesWindow {
  std::shared_ptr<viewerWindow> win;
  std::array<scopeView, 4> views;
  frameImage frame;  // the frame the window was last asked to redraw for

  scopesWindow() {
    for (size_t i = 0; i < views.size(); ++i) views[i].kind = scopeKinds[i];
  }
};

// The sizes of the scope images.
inline constexpr int kWaveW = 384, kWaveH = 192;
inline constexpr int kVectorSize = 192;
inline constexpr int kHistW = 256, kHistH = 128;

// luma8 is the integer luma of an 8-bit sample.
inline int luma8(int r, int g, int b) { return (54 * r + 183 * g + 19 * b) / 256; }

// eachSample calls fn(x, width, r, g, b) for the sparse grid of pixels every
// scope looks at: every step-th row and column, step = width / 720 (at
// least 1), starting at step / 2.
template <typename F>
void eachSample(const media::Image& f, F&& fn) {
  if (f.Width <= 0 || f.Height <= 0 || f.Pix.size() < size_t(f.Width) * size_t(f.Height) * 4) return;
  int step = std::max(f.Width / 720, 1);
  int offset = step / 2;
  for (int y = offset; y < f.Height; y += step) {
    const uint8_t* row = f.Pix.data() + size_t(y) * size_t(f.Width) * 4;
    for (int x = offset; x < f.Width; x += step) {
      const uint8_t* p = row + size_t(x) * 4;
      fn(x, f.Width, p[0], p[1], p[2]);
    }
  }
}

// glow is the brightness of a cell hit n times, for a count norm.
double glow(double n, double norm);
// measure is the clip measure of a frame (both 0 without samples).
scopeStats measure(const media::Image& f);
// scopeImage is a new opaque black RGBA image.
media::Image scopeImage(int width, int height);
media::Image drawWaveform(const media::Image& f, bool parade);
// vectorPoint places a chroma (u, v) in a vectorscope of the given side.
std::pair<double, double> vectorPoint(double u, double v, double size);
media::Image drawVector(const media::Image& f);
media::Image drawHistogram(const media::Image& f);
// drawScope draws the scope of a kind.
media::Image drawScope(const media::Image& f, scopeKind kind);
// paintScope paints a scope image into r with its graticule.
void paintScope(ui::Painter& p, const ui::Bitmap& bitmap, scopeKind kind, ui::Rect r);
// share writes a fraction as a percentage: one decimal below 10 %.
std::string share(double fraction);
// clipNoteText is the clipping note's text and whether it warns.
std::pair<std::string, bool> clipNoteText(double clipped, double crushed);
// clipNote draws the clipping note; nothing when not shown.
void clipNote(ui::Ctx& c, bool shown, double clipped, double crushed);
// scopeBox shows a view in a black box of the given size.
ui::Rect scopeBox(ui::Ctx& c, const scopeView& view, const frameImage& frame, float width, float height);

}  // namespace fernquill
