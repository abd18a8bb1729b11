#include "media/framing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

namespace media {

namespace {

// Below this long side a framing area is no longer HD.
constexpr int64_t kMinLongSide = 1900;
constexpr double kMaxAngle = 10;

int64_t even(int64_t v) { return v - v % 2; }
int64_t longSide(const Rect& r) { return std::max(r.W, r.H); }

}  // namespace

std::string Size::String() const { return fmt::format("{}×{}", W, H); }

double clamp(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

bool CropsBars(const std::optional<Analysis>& analysis, const Details& details, const Edit& edit) {
  if (!analysis) return false;
  if (edit.Bars == "crop") return analysis->DarkEdges(details.Width, details.Height);
  if (edit.Bars == "keep") return false;
  return analysis->Letterboxed(details.Width, details.Height);
}

namespace {

// barFreeArea is the analysis's crop drawn inside the picture. A crop stored
// as measured (by an older pass) was measured on a small copy of the frame
// and scaled back, so on each side with a bar its edge may reach into the
// bar by part of a measuring pixel. Each such edge moves inward past that
// pixel, onto an even pixel, so that every crop made inside the area has
// even offsets and keeps no dark rows. A crop the pass already drew inside
// is used as it is.
Rect barFreeArea(const Analysis& analysis, const Details& details) {
  Rect crop{analysis.CropX, analysis.CropY, analysis.CropW, analysis.CropH};
  const int64_t aw = analysisWidth(details.Width);
  if (analysis.CropInside || crop.W <= 0 || crop.H <= 0 || aw <= 0) return crop;
  // The crop was measured on a picture aw pixels wide and scaled back to
  // the nearest pixel, so each edge is the edge of a measuring pixel f
  // source pixels wide. The measuring pixel at the picture's edge may be
  // mostly bar; the area starts past it, on even pixels.
  const double f = static_cast<double>(details.Width) / static_cast<double>(aw);
  auto inward = [f](int64_t edge) {
    double next = (std::round(static_cast<double>(edge) / f) + 1) * f;
    int64_t v = static_cast<int64_t>(std::ceil(next - 1e-6));
    return v + v % 2;
  };
  auto outward = [f](int64_t edge) {
    double prev = (std::round(static_cast<double>(edge) / f) - 1) * f;
    return even(static_cast<int64_t>(std::floor(prev + 1e-6)));
  };
  int64_t left = crop.X, top = crop.Y, right = crop.X + crop.W, bottom = crop.Y + crop.H;
  if (left > 0) left = inward(left);
  if (top > 0) top = inward(top);
  if (right < details.Width) right = outward(right);
  if (bottom < details.Height) bottom = outward(bottom);
  // A measured area too thin to lose a pixel on each side stays as measured.
  if (right - left < 2 || bottom - top < 2) return crop;
  return {left, top, right - left, bottom - top};
}

}  // namespace

Rect baseRect(const std::optional<Analysis>& analysis, bool bars, const Details& details) {
  Rect area{0, 0, details.Width, details.Height};
  if (bars && analysis && analysis->CropW > 0 && analysis->CropH > 0) area = barFreeArea(*analysis, details);
  if (area.W <= 0 || area.H <= 0) return area;
  double ratio = details.Vertical() ? 9.0 / 16.0 : 16.0 / 9.0;
  int64_t w = area.W;
  int64_t h = area.H;
  if (static_cast<double>(area.W) / static_cast<double>(area.H) > ratio) {
    w = static_cast<int64_t>(static_cast<double>(area.H) * ratio);
  } else {
    h = static_cast<int64_t>(static_cast<double>(area.W) / ratio);
  }
  w = even(w);
  h = even(h);
  return {area.X + (area.W - w) / 2, area.Y + (area.H - h) / 2, w, h};
}

Rect straightened(Rect r, bool bars, double angle, const Details& details) {
  if (angle == 0 || r.W <= 0 || r.H <= 0) return r;
  double cx = static_cast<double>(details.Width) / 2;
  double cy = static_cast<double>(details.Height) / 2;
  double availW = static_cast<double>(details.Width);
  double availH = static_cast<double>(details.Height);
  if (bars) {
    availW = 2 * std::min(cx - static_cast<double>(r.X), static_cast<double>(r.X + r.W) - cx);
    availH = 2 * std::min(cy - static_cast<double>(r.Y), static_cast<double>(r.Y + r.H) - cy);
  }
  double a = static_cast<double>(r.W) / static_cast<double>(r.H);
  double theta = std::fabs(angle) * std::numbers::pi / 180;
  double c = std::cos(theta);
  double s = std::sin(theta);
  double h = std::min({availW / (a * c + s), availH / (c + a * s), static_cast<double>(r.H)});
  // A bar-free area off the frame's centre leaves no room at all.
  h = std::max(h, 0.0);
  int64_t newW = even(static_cast<int64_t>(a * h));
  int64_t newH = even(static_cast<int64_t>(h));
  int64_t newX = even(static_cast<int64_t>(cx - static_cast<double>(newW) / 2));
  int64_t newY = even(static_cast<int64_t>(cy - static_cast<double>(newH) / 2));
  return {newX, newY, newW, newH};
}

Rect ZoomArea(const std::optional<Analysis>& analysis, const Details& details, const Edit& edit) {
  bool bars = CropsBars(analysis, details, edit);
  return straightened(baseRect(analysis, bars, details), bars, edit.normalized().Rotate, details);
}

double MaxZoom(const std::optional<Analysis>& analysis, const Details& details, const Edit& edit) {
  Rect area = ZoomArea(analysis, details, edit);
  double hd = details.Vertical() ? 1080 : 1920;
  return clamp(static_cast<double>(area.W) / hd, 1, 2);
}

double MaxStraighten(const std::optional<Analysis>& analysis, const Details& details, const Edit& edit) {
  auto longSideAt = [&](double angle) {
    Edit probe = edit;
    probe.Rotate = angle;
    return longSide(ZoomArea(analysis, details, probe));
  };
  if (longSideAt(1) < kMinLongSide) return 0;
  if (longSideAt(kMaxAngle) >= kMinLongSide) return kMaxAngle;
  double lo = 1;
  double hi = kMaxAngle;
  while (hi - lo > 0.05) {
    double mid = (lo + hi) / 2;
    if (longSideAt(mid) >= kMinLongSide) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return std::floor(lo * 10) / 10;
}

CropWindow CropBox(Rect r, const Edit& edit) {
  double z = std::max(1.0, edit.Zoom);
  double w = static_cast<double>(r.W) / z;
  double h = static_cast<double>(r.H) / z;
  double px = clamp(edit.PanX, -1, 1);
  double py = clamp(edit.PanY, -1, 1);
  return {static_cast<double>(r.X) + (static_cast<double>(r.W) - w) * (px + 1) / 2,
          static_cast<double>(r.Y) + (static_cast<double>(r.H) - h) * (py + 1) / 2, w, h};
}

void PanZoomFor(Edit& edit, Rect r, double x, double y, double w) {
  double W = static_cast<double>(r.W);
  double H = static_cast<double>(r.H);
  if (w <= 0 || W <= 0) return;
  edit.Zoom = std::round(W / w * 100) / 100;
  if (edit.Zoom <= 1.001) {
    edit.Zoom = edit.PanX = edit.PanY = 0;
    return;
  }
  edit.PanX = W - w <= 0 ? 0 : clamp((x - static_cast<double>(r.X)) / (W - w) * 2 - 1, -1, 1);
  double h = w * H / W;
  edit.PanY = H - h <= 0 ? 0 : clamp((y - static_cast<double>(r.Y)) / (H - h) * 2 - 1, -1, 1);
}

}  // namespace media
