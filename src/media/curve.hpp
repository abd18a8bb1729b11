// Tone curves: their stored text form and the monotone interpolation the
// grade applies through them.
//
// A curve is a list of points sorted by X; an empty list is the identity. Its
// text form is "x/y" pairs separated by white space ("0/0.1 0.5/0.6 1/1"),
// each coordinate rounded to the thousandth.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace media {

// CurvePoint is one point of a curve: input X and output Y, both 0…1 once
// parsed.
struct CurvePoint {
  double X = 0;
  double Y = 0;

  bool operator==(const CurvePoint&) const = default;
};

// ParseCurve reads a curve text. An empty, invalid or identity text gives an
// empty list. Coordinates are clamped to 0…1 and rounded to the thousandth;
// points are sorted by X (stably), a point closer than 0.02 to the one kept
// before it is dropped, and at most 12 points are used.
std::vector<CurvePoint> ParseCurve(std::string_view text);

// FormatCurve writes points in the text form, in the order given, without
// clamping or sorting; an identity (or empty) curve gives the empty text.
std::string FormatCurve(const std::vector<CurvePoint>& points);

// CurveValue is the curve's value at x; without points it is x clamped to
// 0…1.
double CurveValue(const std::vector<CurvePoint>& points, double x);

// curveFunc returns the monotone cubic (PCHIP, Fritsch–Butland tangents)
// through points sorted by X, flat outside them; an empty function for no
// points. The function owns a copy of the points.
std::function<double(double)> curveFunc(const std::vector<CurvePoint>& points);

// round3 rounds to the nearest thousandth, halves away from zero.
double round3(double v);

}  // namespace media
