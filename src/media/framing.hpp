// Framing geometry: which rectangle of the picture survives black-bar
// cropping and straightening, how far the user may zoom or straighten, and
// how zoom and pan map to a crop window.
//
// Rectangles are in pixels of the displayed frame (the frame size of
// Details, already turned by the container's rotation). All of this is pure
// computation and may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "media/analyze.hpp"
#include "media/edit.hpp"
#include "media/probe.hpp"

namespace media {

// Size is a frame size in pixels.
struct Size {
  int64_t W = 0;
  int64_t H = 0;

  // String is "%d×%d".
  std::string String() const;
  bool operator==(const Size&) const = default;
};

// Rect is a rectangle in pixels.
struct Rect {
  int64_t X = 0;
  int64_t Y = 0;
  int64_t W = 0;
  int64_t H = 0;

  bool operator==(const Rect&) const = default;
};

// CropWindow is a crop window in fractional pixels.
struct CropWindow {
  double X = 0;
  double Y = 0;
  double W = 0;
  double H = 0;

  bool operator==(const CropWindow&) const = default;
};

// CropsBars reports whether framing removes black bars: a "crop" choice crops
// any detected bars that take more than 2 % of a side, "keep" never crops,
// and the automatic choice crops only centred letterbox or pillarbox bars.
bool CropsBars(const std::optional<Analysis>& analysis, const Details& details, const Edit& edit);

// baseRect is the largest centred 16:9 (vertical video: 9:16) rectangle, with
// even sides, in the picture or, with bars, in its bar-free area.
Rect baseRect(const std::optional<Analysis>& analysis, bool bars, const Details& details);

// straightened is the largest rectangle of r's shape, centred on the frame,
// that stays inside the picture (with bars: inside r's distance to the
// centre) when the picture is turned by angle degrees.
Rect straightened(Rect r, bool bars, double angle, const Details& details);

// ZoomArea is the framing area that zoom and pan work inside.
Rect ZoomArea(const std::optional<Analysis>& analysis, const Details& details, const Edit& edit);

// MaxZoom is the largest zoom whose crop is still HD wide (1920, vertical
// 1080), 1 to 2.
double MaxZoom(const std::optional<Analysis>& analysis, const Details& details, const Edit& edit);

// MaxStraighten is the largest angle, in tenths of a degree up to 10, whose
// framing area keeps a long side of at least 1900; 0 when even 1 degree is
// too much.
double MaxStraighten(const std::optional<Analysis>& analysis, const Details& details, const Edit& edit);

// CropBox is the crop window of the edit's zoom and pan inside r.
CropWindow CropBox(Rect r, const Edit& edit);

// PanZoomFor sets the edit's zoom and pan from a crop window drawn inside r
// (left x, top y and width w in r's coordinates); the inverse of CropBox.
void PanZoomFor(Edit& edit, Rect r, double x, double y, double w);

// clamp is max(lo, min(v, hi)).
double clamp(double v, double lo, double hi);

}  // namespace media
