/*
 * Builds a colour grade as a function from one RGB value to another. grader combines the edit's
 * sliders with the parameters of its look, by adding or multiplying, and fills a gradeFunc with
 * decoding, channel gains, an optional roll-off, a display conversion and a list of colour
 * operations. Neutral operations are left out of the list. Calling the gradeFunc runs these stages
 * in that order, and the operations in the order grader pushed them, so moving a push changes the
 * picture. The operations hold their own copies of the values they need.
 */
#include "media/grade.hpp"

#include <algorithm>
#include <cmath>

namespace media {

namespace {

// Every slider and wheel value is used within −1…1.
double clamped(double v) { return std::clamp(v, -1.0, 1.0); }

// Sums may pass 1; wheelColor and wheels limit them later.
Wheel plus(const Wheel& a, const Wheel& b) { return {a.X + b.X, a.Y + b.Y, a.L + b.L}; }

ColorOp eachChannel(ChannelFunc f) {
  return [f = std::move(f)](const RGB& v) { return RGB{f(v[0]), f(v[1]), f(v[2])}; };
}

ColorOp contrastOp(double k) {
  return [k](const RGB& v) { return RGB{contrastCurve(v[0], k), contrastCurve(v[1], k), contrastCurve(v[2], k)}; };
}

ColorOp saturateOp(double f) {
  return [f](const RGB& v) { return saturate(v, f); };
}

// The boost fades with the square of the colour's spread c, so muted colours gain most: with u =
// 0.8, c = 0.5 gives a factor of 1.2 and c = 1 gives 1. Clamping both ends keeps c within 0…1 for
// values outside the range.
ColorOp vibranceOp(double u) {
  return [u](const RGB& v) {
    double hi = std::clamp(std::max({v[0], v[1], v[2]}), 0.0, 1.0);
    double lo = std::clamp(std::min({v[0], v[1], v[2]}), 0.0, 1.0);
    double c = hi - lo;
    return saturate(v, std::max(0.0, 1 + u * (1 - c) * (1 - c)));
  };
}

ColorOp channelCurvesOp(std::array<ChannelFunc, 3> curves) {
  return [curves = std::move(curves)](const RGB& v) {
    RGB out = v;
    for (int i = 0; i < 3; i++) {
      // An empty function marks a channel without a curve, which passes through unchanged.
      if (curves[i]) out[i] = curves[i](v[i]);
    }
    return out;
  };
}

// ---- Looks -------------------------------------------------------------

lookParams noLook(double) { return {}; }

lookParams natural(double x) {
  lookParams p;
  p.contrast = 1 + 0.08 * x;
  p.saturation = 1 + 0.06 * x;
  return p;
}

// x is the look's strength, 0…1, and scales each departure from neutral: 0.5 gives contrast 1.07,
// saturation 1.06 and vibrance 0.1.
lookParams vivid(double x) {
  lookParams p;
  p.contrast = 1 + 0.14 * x;
  p.saturation = 1 + 0.12 * x;
  p.vibrance = 0.2 * x;
  return p;
}

lookParams warm(double x) {
  lookParams p;
  p.contrast = 1 + 0.05 * x;
  p.saturation = 1 + 0.03 * x;
  p.warmth = 0.35 * x;
  return p;
}

lookParams cool(double x) {
  lookParams p;
  p.contrast = 1 + 0.05 * x;
  p.saturation = 1 - 0.03 * x;
  p.warmth = -0.3 * x;
  return p;
}

// Through wheelColor these offsets push the shadows towards blue-green and the highlights towards
// orange. Both have L at 0, so they add no luminance offset.
lookParams cinematic(double x) {
  lookParams p;
  p.contrast = 1 + 0.1 * x;
  p.saturation = 1 - 0.12 * x;
  p.lift = {0.22 * x, -0.25 * x, 0};
  p.gain = {-0.11 * x, 0.13 * x, 0};
  return p;
}

lookParams matte(double x) {
  lookParams p;
  p.saturation = 1 - 0.08 * x;
  // At full strength black rises to 0.06 and white falls to 0.96 around a fixed middle; at 0 the
  // points lie on the identity line.
  p.curve = {{0, 0.06 * x}, {0.5, 0.5}, {1, 1 - 0.04 * x}};
  return p;
}

lookParams blackAndWhite(double x) {
  lookParams p;
  p.contrast = 1 + 0.1 * x;
  // Full strength gives a factor of 0, which the saturation slider cannot undo because the two are
  // multiplied. The wheels run later and can still tint the grey.
  p.saturation = 1 - x;
  return p;
}

}  // namespace

// Edits refer to looks by ID, so an edit holding a renamed ID would no longer find its look and
// grader would apply none.
constexpr std::array<Look, 8> Looks{{
    {"none", "None", noLook},
    {"natural", "Natural", natural},
    {"vivid", "Vivid", vivid},
    {"warm", "Warm", warm},
    {"cool", "Cool", cool},
    {"cinematic", "Cinematic", cinematic},
    {"matte", "Soft matte", matte},
    {"bw", "Black & white", blackAndWhite},
}};

std::pair<Look, bool> LookByID(std::string_view id) {
  for (const Look& l : Looks) {
    if (l.ID == id) return {l, true};
  }
  return {Look{}, false};
}

// ---- Building the grade ------------------------------------------------

gradeFunc grader(bool legal, const Edit& edit) {
  lookParams look;
  // An unknown ID or a strength of 0 leaves the default parameters in place.
  if (auto [l, found] = LookByID(edit.Look); found && edit.Strength > 0) look = l.Params(std::min(edit.Strength, 1.0));

  gradeFunc g;
  SceneLight sl = sceneLight(edit.Profile, legal);
  g.decode = std::move(sl.decode);
  g.display = std::move(sl.display);

  // Only the slider is clamped, so the look's warmth comes on top: 1 with the full warm look makes
  // 1.35.
  g.gains = whiteBalance(clamped(edit.Warmth) + look.warmth, clamped(edit.Tint));
  // The slider spans three stops each way: 1 multiplies by 8, −1 divides by 8.
  const double exposure = std::exp2(3 * clamped(edit.Exposure));
  for (double& gain : g.gains) gain *= exposure;

  // Without a display curve of their own, Rec.709 and Protune clips would
  // clip brightened highlights hard; bend them into range instead.
  const double m = std::max({0.0, g.gains[0], g.gains[1], g.gains[2]});
  // softClip needs m above 1, since its scale would divide by zero at exactly 1.
  if ((edit.Profile.empty() || edit.Profile == "goproflat") && m > 1.0001) g.rollOff = softClip(0.5, m);

  if (std::vector<CurvePoint> tone = tonePoints(edit); !tone.empty()) g.ops.push_back(eachChannel(curveFunc(tone)));
  if (!look.curve.empty()) g.ops.push_back(eachChannel(curveFunc(look.curve)));

  const double k = contrastSlope(edit, look.contrast);
  // Besides saving a step, skipping a neutral slope matters because contrastCurve clamps to 0…1
  // when k is 1 or more, which would cut off values that later steps may bring back into range.
  if (std::abs(k - 1) >= 1e-9) g.ops.push_back(contrastOp(k));

  const double f = saturationFactor(edit, look.saturation);
  if (f != 1) g.ops.push_back(saturateOp(f));

  const double u = 0.8 * clamped(edit.Vibrance) + look.vibrance;
  if (u != 0) g.ops.push_back(vibranceOp(u));

  const Wheel lift = plus(edit.Lift, look.lift), gain = plus(edit.Gain, look.gain);
  if (!lift.IsZero() || !edit.Gamma.IsZero() || !gain.IsZero()) g.ops.push_back(wheels(lift, edit.Gamma, gain));

  if (std::any_of(edit.Mixer.begin(), edit.Mixer.end(), [](const HueAdjust& b) { return !b.IsZero(); })) {
    g.ops.push_back(mixHues(edit.Mixer));
  }

  if (std::vector<CurvePoint> master = ParseCurve(edit.Curves[0]); !master.empty()) {
    g.ops.push_back(eachChannel(curveFunc(master)));
  }
  std::array<ChannelFunc, 3> channels;
  bool anyChannel = false;
  for (int i = 0; i < 3; i++) {
    // Curves[0] is the master curve applied above, so the red, green and blue curves start at
    // index 1.
    std::vector<CurvePoint> points = ParseCurve(edit.Curves[i + 1]);
    if (points.empty()) continue;
    channels[i] = curveFunc(points);
    anyChannel = true;
  }
  if (anyChannel) g.ops.push_back(channelCurvesOp(std::move(channels)));
  return g;
}

RGB gradeFunc::operator()(const RGB& in) const {
  RGB v = decode(in);
  for (int i = 0; i < 3; i++) {
    // Negative decoded values become 0 before the gain and the roll-off.
    v[i] = std::max(v[i], 0.0) * gains[i];
    if (rollOff) v[i] = rollOff(v[i]);
  }
  v = sceneToDisplay(display, v);
  for (const ColorOp& op : ops) v = op(v);
  // Operations such as wheels can leave 0…1, so the result is limited here, after the last one.
  for (double& c : v) c = std::clamp(c, 0.0, 1.0);
  return v;
}

// ---- Steps -------------------------------------------------------------

double smoothstep(double t) { return t * t * (3 - 2 * t); }

// Warmth 1 multiplies red by about 1.41 and blue by about 0.71, and positive tint lowers green.
// Dividing by the luma of the gains keeps the balance from acting as an exposure change.
RGB whiteBalance(double warmth, double tint) {
  RGB g{std::exp2(0.5 * warmth), std::exp2(-0.6 * tint), std::exp2(-0.5 * warmth)};
  double y = lumaOf(g);
  return {g[0] / y, g[1] / y, g[2] / y};
}

// Leaves values up to a alone and bends the rest so that m lands exactly on 1; needs a < 1 < m.
// With a = 0.5 and m = 2, 0.4 stays 0.4, 1 becomes about 0.82 and 2 becomes 1.
ChannelFunc softClip(double a, double m) {
  constexpr double power = 1.2;
  const double s = (m - a) / std::pow(std::pow((1 - a) / (m - a), -power) - 1, 1 / power);
  return [a, s](double v) {
    if (v <= a) return v;
    double t = (v - a) / s;
    return a + s * t / std::pow(1 + std::pow(t, power), 1 / power);
  };
}

std::vector<CurvePoint> tonePoints(const Edit& edit) {
  const double s = clamped(edit.Shadows), h = clamped(edit.Highlights), d = clamped(edit.Dehaze),
               w = clamped(edit.Whites), k = clamped(edit.Blacks);
  if (s == 0 && h == 0 && d == 0 && w == 0 && k == 0) return {};
  std::vector<CurvePoint> points;
  const double q = 0.08 * d - 0.1 * k;
  // A positive q moves the black point along the input axis, a negative one lifts the output
  // floor: Blacks −1 gives (0.1, 0), Blacks 0.5 gives (0, 0.05). q stays at or below 0.18, left of
  // the next point at 0.25.
  points.push_back(q > 0 ? CurvePoint{q, 0} : CurvePoint{0, q < 0 ? -q : 0});
  points.push_back({0.25, 0.25 + 0.1 * s - 0.05 * d});
  points.push_back({0.5, 0.5});
  points.push_back({0.75, 0.75 + 0.1 * h});
  if (w > 0) {
    // Whites 1 makes input 0.88 full white, still right of 0.75; Whites −1 lowers white to 0.88.
    points.push_back({1 - 0.12 * w, 1});
  } else {
    points.push_back({1, 1 + 0.12 * w});
  }
  return points;
}

// Full contrast gives 1.5 and the lowest 0.6; dehaze adds up to 0.3 to c before the slope is
// taken.
double contrastSlope(const Edit& edit, double lookContrast) {
  const double c = clamped(edit.Contrast) + 0.3 * clamped(edit.Dehaze);
  const double k = c >= 0 ? 1 + 0.5 * c : 1 + 0.4 * c;
  return k * lookContrast;
}

double saturationFactor(const Edit& edit, double lookSaturation) {
  return std::max(0.0, (1 + 0.6 * clamped(edit.Saturation) + 0.2 * clamped(edit.Dehaze)) * lookSaturation);
}

double contrastCurve(double v, double k) {
  constexpr double pivot = 0.45;
  // Low contrast is a straight line through the pivot: k = 0.6 maps 0 to 0.18 and 1 to 0.78.
  if (k < 1) return (v - pivot) * k + pivot;
  // A negative base with a fractional exponent would make std::pow return NaN. The two power
  // curves below keep 0, the pivot and 1 fixed and meet at the pivot with slope k.
  v = std::clamp(v, 0.0, 1.0);
  if (v < pivot) return pivot * std::pow(v / pivot, k);
  return 1 - (1 - pivot) * std::pow((1 - v) / (1 - pivot), k);
}

RGB wheelColor(const Wheel& w) {
  double x = w.X, y = w.Y;
  double length = std::hypot(x, y);
  // A point outside the unit circle keeps its direction: (3, 4) becomes (0.6, 0.8).
  if (length > 1) {
    x /= length;
    y /= length;
  }
  double r = 1.5748 * y, b = 1.8556 * x;
  // Green balances red and blue so that the weighted sum of the three is 0, which shifts colour
  // without luma.
  return {r, -(0.2126 * r + 0.0722 * b) / 0.7152, b};
}

ColorOp wheels(const Wheel& lift, const Wheel& gamma, const Wheel& gain) {
  const RGB liftColor = wheelColor(lift), gammaColor = wheelColor(gamma), gainColor = wheelColor(gain);
  RGB lifts, gains, biases;
  for (int i = 0; i < 3; i++) {
    lifts[i] = 0.1 * liftColor[i] + 0.15 * clamped(lift.L);
    gains[i] = std::max(0.0, 1 + 0.3 * clamped(gain.L) + 0.2 * gainColor[i]);
    // mid is where an input of 0.5 should land: a gamma L of 1 gives about 0.64. Its limits keep 1
    // + a positive, which the division in the lower branch below relies on.
    double mid = std::clamp(0.5 * std::exp2(0.2 * gammaColor[i] + 0.35 * clamped(gamma.L)), 0.05, 0.95);
    biases[i] = 1 / mid - 2;
  }
  return [lifts, gains, biases](const RGB& v) {
    RGB out;
    for (int i = 0; i < 3; i++) {
      double t = v[i] * gains[i];
      // Lift acts after gain and fades from full at 0 to nothing at 1.
      double u = t + (1 - t) * lifts[i];
      double a = biases[i];
      // A bias curve through (0, 0), (0.5, mid) and (1, 1), continued linearly.
      if (u <= 0) {
        out[i] = u / (1 + a);
      } else if (u >= 1) {
        out[i] = (u - 1) * (1 + a) + 1;
      } else {
        out[i] = u / ((1 - u) * a + 1);
      }
    }
    return out;
  };
}

ColorOp mixHues(const std::array<HueAdjust, kMixerBands>& mixer) {
  return [mixer](const RGB& v) {
    const double mx = std::max({v[0], v[1], v[2]}), mn = std::min({v[0], v[1], v[2]});
    const double c = mx - mn;
    // Grey has no hue, and the divisions by c below need it above zero.
    if (c < 1e-6) return v;

    double h;
    if (mx == v[0]) {
      // Hue runs from 0 to 6 with red at 0, green at 2 and blue at 4. Adding 6 keeps it positive
      // when blue exceeds green: (1, 0, 0.5) gives 5.5.
      h = std::fmod((v[1] - v[2]) / c + 6, 6);
    } else if (mx == v[1]) {
      h = (v[2] - v[0]) / c + 2;
    } else {
      h = (v[0] - v[1]) / c + 4;
    }
    // The colour lies between bands i and j, and the last band blends back into the first.
    const int i = static_cast<int>(std::floor(h)) % 6, j = (i + 1) % 6;
    const double f = h - std::floor(h);
    const double H = mixer[i].H + (mixer[j].H - mixer[i].H) * f;
    const double S = mixer[i].S + (mixer[j].S - mixer[i].S) * f;
    const double L = mixer[i].L + (mixer[j].L - mixer[i].L) * f;
    if (H == 0 && S == 0 && L == 0) return v;

    // Fades the adjustment in up to a spread of 0.12, so near-greys with an unsteady hue barely
    // change.
    const double w = smoothstep(std::clamp(c / 0.12, 0.0, 1.0));
    RGB out = v;
    if (H != 0) {
      const double y0 = lumaOf(v);
      // A full hue shift turns by half a sector, 30 degrees.
      const double turned = std::fmod(h + 0.5 * clamped(H) * w + 6, 6);
      // Rebuilds the middle channel for the new hue with the same largest and smallest values:
      // (0.8, 0.2, 0.2) turned by 0.5 becomes (0.8, 0.5, 0.2).
      const double x = (1 - std::abs(std::fmod(turned, 2) - 1)) * c + mn;
      switch (static_cast<int>(std::floor(turned)) % 6) {
        case 0: out = {mx, x, mn}; break;
        case 1: out = {x, mx, mn}; break;
        case 2: out = {mn, mx, x}; break;
        case 3: out = {mn, x, mx}; break;
        case 4: out = {x, mn, mx}; break;
        default: out = {mx, mn, x}; break;
      }
      // The new hue has a different luma at the same extremes, so all channels move equally to
      // restore it.
      const double shift = y0 - lumaOf(out);
      for (double& ch : out) ch += shift;
    }
    if (S != 0) out = saturate(out, std::max(0.0, 1 + clamped(S) * w));
    if (L != 0) {
      const double scale = 1 + 0.5 * clamped(L) * smoothstep(std::clamp(c / 0.35, 0.0, 1.0));
      for (double& ch : out) ch *= scale;
    }
    return out;
  };
}

}  // namespace media
