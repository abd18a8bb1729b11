// The non-destructive edit of a draft: trim window, framing, stabilisation
// and the whole colour grade, with its stored JSON form, canonical form and
// cache key.
//
// Everything here is pure computation on values and may run on any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"

namespace media {

// Wheel is one colour wheel: an offset on two colour axes and a luminance
// offset, each −1…1; all zero is neutral.
struct Wheel {
  double X = 0;
  double Y = 0;
  double L = 0;

  bool IsZero() const { return X == 0 && Y == 0 && L == 0; }
  bool operator==(const Wheel&) const = default;
};

// HueAdjust is one band of the hue mixer: hue shift, saturation change and
// lightness change; all zero is neutral.
struct HueAdjust {
  double H = 0;
  double S = 0;
  double L = 0;

  bool IsZero() const { return H == 0 && S == 0 && L == 0; }
  bool operator==(const HueAdjust&) const = default;
};

// The number of hue bands of the mixer and of curves (master, red, green,
// blue).
inline constexpr size_t kMixerBands = 6;
inline constexpr size_t kCurveCount = 4;

// Edit is the whole edit of one clip. All numbers are 0 when neutral.
struct Edit {
  double In = 0;        // trim start, seconds from the clip start
  double Out = 0;       // trim end; 0 (or anything outside the clip) is the end
  double Zoom = 0;      // zoom factor; up to 1.001 means no zoom
  double PanX = 0;      // −1 left edge, 0 centre, 1 right edge
  double PanY = 0;      // −1 top, 0 centre, 1 bottom
  double Rotate = 0;    // straightening in degrees, positive turns clockwise
  std::string Profile;  // camera profile id; empty is none
  std::string Look;     // look id; empty or "none" is no look
  double Strength = 0;  // strength of the look, 0…1
  double Stabilize = 0; // stabilisation strength, 0…1; 0 is off
  std::string Bars;     // "" automatic, "crop" or "keep"
  double Exposure = 0;
  double Contrast = 0;
  double Saturation = 0;
  double Warmth = 0;
  double Tint = 0;
  double Vibrance = 0;
  double Shadows = 0;
  double Highlights = 0;
  double Dehaze = 0;
  double Whites = 0;
  double Blacks = 0;
  Wheel Lift;   // shadows wheel
  Wheel Gamma;  // mid-tones wheel
  Wheel Gain;   // highlights wheel
  std::array<HueAdjust, kMixerBands> Mixer{};
  std::array<std::string, kCurveCount> Curves{};  // master, red, green, blue; empty is identity

  bool operator==(const Edit&) const = default;

  // normalized is the canonical form: no zoom up to 1.001, the angle rounded
  // to 0.1° within ±10, "none" look cleared, curves in canonical text.
  Edit normalized() const;
  // IsZero is true when the normalised edit, ignoring the bars choice, is
  // the empty edit.
  bool IsZero() const;
  // Range is the trim window (start, end) in seconds for a clip duration.
  std::pair<double, double> Range(double duration) const;
  // Trimmed is true when the window starts after 0.001 s or ends more than
  // 0.001 s before the end.
  bool Trimmed(double duration) const;
  // Graded is true when the normalised edit changes colour.
  bool Graded() const;
  bool LightAdjusted() const;
  bool ColorAdjusted() const;
  bool WheelsAdjusted() const;
  bool MixerAdjusted() const;
  bool CurvesAdjusted() const;
  // Grade is the grade alone: trim, framing, stabilisation and bars cleared.
  Edit Grade() const;
  // WithGrade is other's grade with this edit's trim, framing,
  // stabilisation and bars.
  Edit WithGrade(const Edit& other) const;
  // Key is the cache key: 16 lower-case hex digits of the SHA-256 of the
  // compact stored form of the normalised edit.
  std::string Key() const;
};

// digestHex is the first bytes of the SHA-256 of text, as lower-case hex
// digits: the naming hash of keys and cache files.
std::string digestHex(std::string_view text, size_t bytes);

// The stored form (the "edit" object of a draft): keys in field order, zero
// numbers, empty texts, neutral wheels, an all-neutral mixer and all-empty
// curves left out. The edit is written as held, not normalised. A draft
// leaves out its "edit" key when normalized() equals Edit{} (the bars choice
// included).
//
// Integral numbers are written without a fraction (2, not 2.0) and the rest
// in their shortest round-trip form (0.25, 1e-07), so the text, and with it
// Key, is stable.
void to_json(base::ojson& j, const Edit& e);
void to_json(base::json& j, const Edit& e);
// Reading matches keys without regard to case and ignores unknown keys and
// values of the wrong kind.
void from_json(const base::json& j, Edit& e);
void from_json(const base::ojson& j, Edit& e);

}  // namespace media
