/*
 * Turns tone curve text into cleaned points and back, and evaluates a smooth curve through them.
 * Parsing yields points sorted by X and spaced apart, the form the interpolation relies on.
 * curveFunc works out the tangents once and returns a closure that finds the segment and evaluates
 * it; for the empty identity list it has no function to give, so CurveValue answers that case
 * itself.
 */
#include "media/curve.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "base/unicode.hpp"

namespace media {

namespace {

// The smallest gap between the X of two kept points.
constexpr double kMinGap = 0.019999999;
// The most points a curve uses.
constexpr size_t kMaxPoints = 12;

std::optional<double> parseNumber(std::string_view s);
std::string formatCoordinate(double v);
bool isIdentity(const std::vector<CurvePoint>& points);

}  // namespace

double round3(double v) { return std::round(v * 1000) / 1000; }

std::vector<CurvePoint> ParseCurve(std::string_view text) {
  std::vector<CurvePoint> parsed;
  for (const std::string& field : base::Fields(text)) {
    std::string_view f = field;
    size_t slash = f.find('/');
    if (slash == std::string_view::npos) return {};
    auto x = parseNumber(f.substr(0, slash));
    auto y = parseNumber(f.substr(slash + 1));
    if (!x || !y) return {};
    parsed.push_back({round3(std::clamp(*x, 0.0, 1.0)), round3(std::clamp(*y, 0.0, 1.0))});
  }
  std::stable_sort(parsed.begin(), parsed.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.X < b.X; });

  std::vector<CurvePoint> kept;
  for (const CurvePoint& p : parsed) {
    // The gap is taken from the last kept point, not the last read: of X 0, 0.015 and 0.03 only
    // the middle one goes. The limit sits just under 0.02 because 0.3 - 0.28 comes out slightly
    // below 0.02 in binary.
    if (!kept.empty() && p.X - kept.back().X < kMinGap) continue;
    kept.push_back(p);
    if (kept.size() == kMaxPoints) break;
  }
  if (isIdentity(kept)) return {};
  return kept;
}

std::string FormatCurve(const std::vector<CurvePoint>& points) {
  std::vector<CurvePoint> rounded;
  rounded.reserve(points.size());
  for (const CurvePoint& p : points) rounded.push_back({round3(p.X), round3(p.Y)});
  if (isIdentity(rounded)) return "";
  std::string out;
  for (const CurvePoint& p : rounded) {
    if (!out.empty()) out += ' ';
    out += formatCoordinate(p.X);
    out += '/';
    out += formatCoordinate(p.Y);
  }
  return out;
}

double CurveValue(const std::vector<CurvePoint>& points, double x) {
  if (points.empty()) return std::clamp(x, 0.0, 1.0);
  return curveFunc(points)(x);
}

std::function<double(double)> curveFunc(const std::vector<CurvePoint>& points) {
  const size_t n = points.size();
  if (n == 0) return {};
  if (n == 1) {
    double y = points[0].Y;
    return [y](double) { return y; };
  }

  std::vector<double> h(n - 1), delta(n - 1), m(n);
  for (size_t k = 0; k + 1 < n; ++k) {
    h[k] = points[k + 1].X - points[k].X;
    // Two points at one X give no slope rather than an infinite one.
    delta[k] = h[k] > 0 ? (points[k + 1].Y - points[k].Y) / h[k] : 0;
  }
  m[0] = delta[0];
  m[n - 1] = delta[n - 2];
  for (size_t k = 1; k + 1 < n; ++k) {
    // A peak, a valley or a flat neighbour gets a level tangent so the curve can't overshoot; this
    // also keeps zero slopes out of the divisions below.
    if (delta[k - 1] * delta[k] <= 0) {
      m[k] = 0;
      continue;
    }
    double w1 = 2 * h[k] + h[k - 1];
    double w2 = h[k] + 2 * h[k - 1];
    // A weighted harmonic mean, pulled towards the gentler slope. For 0/0 0.5/0.25 1/1 the slopes
    // are 0.5 and 1.5, both weights are 1.5, and the tangent is 3 / (3 + 1) = 0.75.
    m[k] = (w1 + w2) / (w1 / delta[k - 1] + w2 / delta[k]);
  }

  return [pts = points, h = std::move(h), m = std::move(m)](double x) {
    const size_t last = pts.size() - 1;
    if (x <= pts[0].X) return pts[0].Y;
    if (x >= pts[last].X) return pts[last].Y;
    size_t k = 0;
    while (k + 1 < last && pts[k + 1].X < x) ++k;
    // For sorted points h[k] is above 0 here: the search passes only points left of x, so pts[k].X
    // < x, while pts[k + 1].X is at or beyond x.
    double t = (x - pts[k].X) / h[k];
    double t2 = t * t;
    double t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * pts[k].Y + (t3 - 2 * t2 + t) * h[k] * m[k] + (-2 * t3 + 3 * t2) * pts[k + 1].Y +
           (t3 - t2) * h[k] * m[k + 1];
  };
}

namespace {

// parseNumber reads a whole decimal number (sign, fraction and exponent
// allowed, also "inf"); NaN and anything else give nothing.
std::optional<double> parseNumber(std::string_view s) {
  // from_chars takes no leading plus, so one is removed; "+-1" keeps its plus and is refused.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || std::isnan(v)) return std::nullopt;
  return v;
}

// formatCoordinate writes a rounded coordinate in plain decimal form without
// trailing zeros: 0, 0.25, 1.
std::string formatCoordinate(double v) {
  std::string s = fmt::format("{:.3f}", v + 0.0);
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

// True for an empty list too. Exact comparison works because both callers pass coordinates already
// rounded by round3.
bool isIdentity(const std::vector<CurvePoint>& points) {
  return std::all_of(points.begin(), points.end(), [](const CurvePoint& p) { return p.X == p.Y; });
}

}  // namespace

}  // namespace media
