// The colour grade: an edit's camera profile, look, light and colour
// sliders, colour wheels, hue mixer and curves turned into one function from
// an input RGB colour (0…1) to an output RGB colour (0…1). The LUT builder
// samples it on a grid; ffmpeg applies the table to every frame.
//
// Order of work for one colour: decode to scene light (camera profile),
// white balance and exposure gains, highlight roll-off, display curve, then
// the display-domain operations (tone curve, look curve, contrast,
// saturation, vibrance, wheels, hue mixer, master curve, channel curves),
// then a final clamp.
#pragma once

#include <array>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "media/curve.hpp"
#include "media/edit.hpp"
#include "media/profiles.hpp"

namespace media {

// lookParams is what a look contributes at a given strength.
struct lookParams {
  double contrast = 1;    // factor
  double saturation = 1;  // factor
  double vibrance = 0;    // added
  double warmth = 0;      // added
  Wheel lift;             // added to the edit's lift
  Wheel gain;             // added to the edit's gain
  std::vector<CurvePoint> curve;
};

// Look is one look preset.
struct Look {
  std::string_view ID;     // stored in the edit's Look
  std::string_view Label;  // shown in the look picker
  lookParams (*Params)(double strength);
};

// Looks holds the presets in picker order.
extern const std::array<Look, 8> Looks;

// LookByID finds a look; the bool is false when the ID is not in Looks.
std::pair<Look, bool> LookByID(std::string_view id);

// One display-domain step of the grade.
using ColorOp = std::function<RGB(const RGB&)>;

// gradeFunc is a built grade. It only reads what it holds, so any number of
// threads may call it at once.
struct gradeFunc {
  DecodeFunc decode;      // camera profile: code values → scene light
  ChannelFunc display;    // scene light → display light
  RGB gains{1, 1, 1};     // white balance and exposure
  ChannelFunc rollOff;    // highlight roll-off; empty is the identity
  std::vector<ColorOp> ops;

  RGB operator()(const RGB& in) const;
};

// grader builds the grade of an edit. legal says the LUT is for a
// limited-range source (see sceneLight).
gradeFunc grader(bool legal, const Edit& edit);

// ---- The steps, exposed for the editor's summaries and for tests -------

double smoothstep(double t);

// whiteBalance gives the channel gains of a warmth and tint (already the
// values to use), scaled so neutral grey keeps its luma.
RGB whiteBalance(double warmth, double tint);
// softClip leaves values up to a alone and bends the rest so m lands on 1.
ChannelFunc softClip(double a, double m);
// tonePoints are the tone curve of the light sliders; empty when neutral.
std::vector<CurvePoint> tonePoints(const Edit& edit);
// contrastSlope is the contrast exponent of an edit and a look's factor.
double contrastSlope(const Edit& edit, double lookContrast);
// saturationFactor is the saturation of an edit and a look's factor.
double saturationFactor(const Edit& edit, double lookSaturation);
// contrastCurve is the contrast operation of slope k on one value.
double contrastCurve(double v, double k);
// wheelColor is a wheel's zero-luma colour offset.
RGB wheelColor(const Wheel& w);
// wheels is the lift, gamma and gain operation.
ColorOp wheels(const Wheel& lift, const Wheel& gamma, const Wheel& gain);
// mixHues is the six-band hue mixer operation.
ColorOp mixHues(const std::array<HueAdjust, kMixerBands>& mixer);

}  // namespace media
