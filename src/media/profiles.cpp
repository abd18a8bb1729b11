/*
 * Converts camera code values to scene-linear Rec.709 light and that light to display values.
 * sceneLight ties it together: it takes a curve and gamut from lutCurve, adds a matrix from
 * gamutMatrix and the compression of gamutCompress to form decode, and pairs that with a display
 * curve, for most profiles from filmicTo. Matrices and exposure are solved while the functions are
 * built and then captured, so each colour costs only arithmetic. Callers run decode first and pass
 * its result with display to sceneToDisplay.
 */
#include "media/profiles.hpp"

#include <algorithm>
#include <cmath>

namespace media {

namespace {

// Gamut primaries, all with the D65 white point.
constexpr Chromaticities kSGamut{0.73, 0.28, 0.14, 0.855, 0.10, -0.05};
constexpr Chromaticities kSGamut3Cine{0.766, 0.275, 0.225, 0.800, 0.089, -0.087};
constexpr Chromaticities kVGamut{0.730, 0.280, 0.165, 0.840, 0.100, -0.030};
constexpr Chromaticities kCinemaGamut{0.74, 0.27, 0.17, 1.14, 0.08, -0.10};
constexpr Chromaticities kARRIWideGamut3{0.6840, 0.3130, 0.2210, 0.8480, 0.0861, -0.1020};
constexpr Chromaticities kDGamut{0.71, 0.31, 0.21, 0.88, 0.09, -0.08};
constexpr Chromaticities kP3{0.68, 0.32, 0.265, 0.69, 0.15, 0.06};
// rgbToXYZ scales every gamut to this one white, which is why gamutMatrix keeps greys neutral
// without a separate white adaptation.
constexpr double kWhiteX = 0.3127, kWhiteY = 0.329;

// The display white of log profiles is capped here: brighter highlights are
// compressed as if the camera had clipped at 16 × scene white.
constexpr double kMaxWhite = 16;

// Scene grey lands on this display value (after encoding).
constexpr double kDisplayGrey = 0.42;

// ---- Transfer curves: code value (0…1) → linear light -------------------

double sLog3(double x) {
  // The break is a 10-bit code, so x is scaled by 1023 before each piece. Code 95 decodes to 0 and
  // code 420 to 0.19 - 0.01 = 0.18, scene grey.
  constexpr double brk = 171.2102946929;
  if (x < brk / 1023) return (1023 * x - 95) * 0.01125 / (brk - 95);
  return std::pow(10, (1023 * x - 420) / 261.5) * 0.19 - 0.01;
}

double sLog2(double x) {
  // The curve is defined on the video-range scale, so x goes through ire first. The linear and the
  // log piece meet at 0.
  double t = ire(x);
  double y = t < 0.030001222851889303 ? (t - 0.030001222851889303) / 5
                                      : std::pow(10, (t - 0.646596) / 0.432699) - 0.037584;
  return y * 0.9 * 219 / 155;
}

double cLog3(double x) {
  double t = ire(x);
  double y;
  // Below the linear middle piece the log curve is mirrored, so codes under black decode to small
  // negative light instead of being cut off.
  if (t < 0.097465473) {
    y = -(std::pow(10, (0.12783901 - t) / 0.36726845) - 1) / 14.98325;
  } else if (t <= 0.15277891) {
    y = (t - 0.12512219) / 1.9754798;
  } else {
    y = (std::pow(10, (t - 0.12240537) / 0.36726845) - 1) / 14.98325;
  }
  return y * 0.9;
}

double cLog(double x) {
  double t = ire(x);
  // The two halves mirror each other around t = 0.0730597, which decodes to 0; lower values come
  // out negative.
  double y = t < 0.0730597 ? -(std::pow(10, (0.0730597 - t) / 0.529136) - 1) / 10.1596
                           : (std::pow(10, (t - 0.0730597) / 0.529136) - 1) / 10.1596;
  return y * 0.9;
}

double vLog(double x) {
  if (x < 0.181) return (x - 0.125) / 5.6;
  // For example 0.423 decodes to about 0.179, close to scene grey.
  return std::pow(10, (x - 0.598206) / 0.241514) - 0.00873;
}

double fLog(double x) {
  if (x < 0.100537775223865) return (x - 0.092864) / 8.735631;
  return (std::pow(10, (x - 0.790453) / 0.344676) - 0.009468) / 0.555556;
}

double fLog2(double x) {
  if (x < 0.100686685370811) return (x - 0.092864) / 8.799461;
  return (std::pow(10, (x - 0.384316) / 0.245281) - 0.064829) / 5.555556;
}

double logC3(double x) {
  if (x <= 0.149657834105) return (x - 0.092809) / 5.367655;
  // For example 0.391 decodes to about 0.18.
  return (std::pow(10, (x - 0.385537) / 0.247190) - 0.052272) / 5.555556;
}

double appleLog(double x) {
  constexpr double r0 = -0.05641088, c = 47.28711236, beta = 0.00964052, gamma = 0.08550479,
                   delta = 0.69336945;
  constexpr double pt = 0.20855531595464208;
  // The log piece and the square-root piece meet at pt with a value of about 0.01. Negative input
  // is held at r0, which also keeps it away from the square root.
  if (x >= pt) return std::exp2((x - delta) / gamma) - beta;
  if (x >= 0) return std::sqrt(x / c) + r0;
  return r0;
}

double dLog(double x) {
  if (x <= 0.14) return (x - 0.0929) / 6.025;
  return (std::pow(10, 3.89616 * x - 2.27752) - 0.0108) / 0.9892;
}

double omLog400(double x) { return std::pow(10, (x - 0.733316) / 0.546039) - 0.045397; }

// Cineon printing density with black at code 95 and white at code 685.
double cineon(double x) {
  // b is the density value at code 95; subtracting it and dividing by 1 - b puts black on 0 and
  // white on 1. Codes above white go on rising, to about 13.5 at 1023.
  const double b = std::pow(10, -1.9666666666666666);
  return (std::pow(10, (1023 * x - 685) / 300) - b) / (1 - b);
}

// Undoes encode709 within 0…1. The clamp also keeps negative input out of pow, which would return
// NaN.
double rec709Display(double x) { return std::pow(std::clamp(x, 0.0, 1.0), 2.4); }

// The exposure scale of the HDR profiles: HLG signal 0.38 becomes grey 0.18.
double hdrScale() { return 0.18 / hlgInverse(0.38); }

// The subtracted 1/30 equals 0.002 / 0.06, the fraction's value at x = 0, so black stays at 0.
double hableH(double x) {
  return (0.22 * x * x + 0.03 * x + 0.002) / (0.22 * x * x + 0.3 * x + 0.06) - 1.0 / 30;
}

}  // namespace

// ---- Profile table -----------------------------------------------------

std::pair<CameraProfile, bool> ProfileByID(std::string_view id) {
  // The empty ID is in the table and is found like the others, so a caller that treats "no
  // conversion" specially must test for it.
  for (const CameraProfile& p : CameraProfiles) {
    if (p.ID == id) return {p, true};
  }
  return {CameraProfile{}, false};
}

std::string_view SuggestProfile(std::string_view transfer) {
  if (transfer == "smpte2084") return "pq";
  if (transfer == "arib-std-b67") return "hlg";
  return "";
}

bool codeValued(std::string_view id) {
  return id == "clog" || id == "flog" || id == "vlog" || id == "slog2" || id == "slog3" ||
         id == "clog3" || id == "flog2";
}

double lumaOf(const RGB& v) { return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2]; }

RGB saturate(const RGB& v, double f) {
  double y = lumaOf(v);
  // The luma weights add up to 1, so the luma of the result equals that of the input.
  return {y + (v[0] - y) * f, y + (v[1] - y) * f, y + (v[2] - y) * f};
}

double ire(double x) { return (1023 * x - 64) / 876; }

double hlgInverse(double x) {
  constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
  // Both pieces give 1/12 at 0.5, and a signal of 1 gives 1.
  if (x <= 0.5) return x * x / 3;
  return (std::exp((x - c) / a) + b) / 12;
}

double pqEOTF(double x) {
  constexpr double invM2 = 0.012683313515655966, invM1 = 6.277394636015326;
  constexpr double c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
  double e = std::pow(std::max(x, 0.0), invM2);
  // Input too small to exceed c1 becomes black here instead of a negative base for pow. At x = 1
  // numerator and denominator are equal, which gives the full 10000.
  double num = std::max(e - c1, 0.0);
  return 10000 * std::pow(num / (c2 - c3 * e), invM1);
}

double protuneInverse(double x) { return (std::pow(113, std::clamp(x, 0.0, 1.0)) - 1) / 112; }

double encode709(double v) { return std::pow(std::clamp(v, 0.0, 1.0), 1 / 2.4); }

LUTCurve lutCurve(std::string_view id) {
  if (id == "hlg") return {hlgInverse, kBT2020};
  // Divided by 1000 so that 1000 cd/m² lands on 1, the value at which hlgInverse ends.
  if (id == "pq") return {[](double x) { return pqEOTF(x) / 1000; }, kBT2020};
  if (id == "applelog") return {appleLog, kBT2020};
  if (id == "slog3") return {sLog3, kSGamut3Cine};
  if (id == "slog2") return {sLog2, kSGamut};
  if (id == "vlog") return {vLog, kVGamut};
  if (id == "clog3") return {cLog3, kCinemaGamut};
  if (id == "clog") return {cLog, kRec709};
  if (id == "flog2") return {fLog2, kBT2020};
  if (id == "flog") return {fLog, kBT2020};
  if (id == "dlog") return {dLog, kDGamut};
  if (id == "omlog") return {omLog400, kP3};
  if (id == "goproflat") return {protuneInverse, kRec709};
  if (id == "logc3") return {logC3, kARRIWideGamut3};
  if (id == "redlogfilm") return {cineon, kRec709};
  return {rec709Display, kRec709};
}

SceneLight sceneLight(std::string_view id, bool legal) {
  // Returns before any gamut or tone step: decode followed by encode709 gives back the input,
  // clamped to 0…1.
  if (id.empty() || !ProfileByID(id).second) {
    return {[](const RGB& v) { return RGB{rec709Display(v[0]), rec709Display(v[1]), rec709Display(v[2])}; },
            [](double x) { return x; }};
  }

  if (id == "hlg" || id == "pq") {
    const double k = hdrScale();
    const bool pq = id == "pq";
    const mat3 toRec709 = gamutMatrix(kBT2020, kRec709);
    auto decode = [k, pq, toRec709](const RGB& in) {
      RGB v;
      for (int i = 0; i < 3; i++) v[i] = pq ? pqEOTF(in[i]) / 1000 : hlgInverse(in[i]);
      if (pq) {
        // Undo the system gamma of 1.2 a PQ master was graded through.
        double y = 0.2627 * v[0] + 0.678 * v[1] + 0.0593 * v[2];
        // Black has to skip this step, as a negative power of 0 is infinite. The exponent is (1 -
        // 1.2) / 1.2 = -1/6, so a grey of 0.1 becomes about 0.147.
        if (y > 0) {
          double g = std::pow(y, -1.0 / 6);
          for (double& c : v) c *= g;
        }
      }
      for (double& c : v) c *= k;
      return gamutCompress(mul(toRec709, v));
    };
    // White is k, about 3.74, for both HDR profiles. PQ light above it passes 1 and is clipped by
    // encode709.
    return {decode, filmicTo(k * hlgInverse(1), 0)};
  }

  LUTCurve lc = lutCurve(id);
  ChannelFunc curve = lc.curve;
  // The remap takes 0 to 64/1023 and 1 to 940/1023. Profiles outside codeValued get their input
  // unchanged even when legal is set.
  if (legal && codeValued(id)) {
    // ffmpeg expanded video range to full range; put the value back where
    // the camera wrote it.
    curve = [inner = lc.curve](double x) { return inner((876 * x + 64) / 1023); };
  }
  const mat3 m = gamutMatrix(lc.primaries, kRec709);
  const bool gopro = id == "goproflat";
  auto decode = [curve, m, gopro](const RGB& in) {
    // The curve must run before the matrix, since mixing primaries is valid only on linear light.
    // Compression comes last because the matrix and the added saturation can both push channels
    // below zero.
    RGB v = mul(m, RGB{curve(in[0]), curve(in[1]), curve(in[2])});
    if (gopro) v = saturate(v, 1.2);
    return gamutCompress(v);
  };
  if (gopro) return {decode, [](double x) { return x; }};
  // The profile's white is what its brightest input decodes to, remap included. Full-range slog3
  // reaches about 38.4 and is capped at 16, while redlogfilm keeps its 13.5.
  return {decode, filmicTo(std::min(curve(1.0), kMaxWhite), 0.55)};
}

RGB sceneToDisplay(const ChannelFunc& display, const RGB& v) {
  // Negative light is cut to 0 first, because hableH's denominator can reach zero for negative
  // input.
  return {encode709(display(std::max(v[0], 0.0))), encode709(display(std::max(v[1], 0.0))),
          encode709(display(std::max(v[2], 0.0)))};
}

// ---- Colour science ----------------------------------------------------

mat3 rgbToXYZ(const Chromaticities& p) {
  // Gives the XYZ of a chromaticity at Y = 1. y may be negative, as for several blue primaries
  // above, but must not be zero.
  auto column = [](double x, double y) { return RGB{x / y, 1, (1 - x - y) / y}; };
  mat3 primaries{};
  for (int j = 0; j < 3; j++) {
    RGB c = column(p[2 * j], p[2 * j + 1]);
    for (int i = 0; i < 3; i++) primaries[i][j] = c[i];
  }
  // Solves for the amount of each primary that makes RGB 1, 1, 1 add up to the white point; the
  // loops below scale the columns by it.
  RGB s = mul(inverse(primaries), column(kWhiteX, kWhiteY));
  mat3 m{};
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) m[i][j] = primaries[i][j] * s[j];
  }
  return m;
}

mat3 gamutMatrix(const Chromaticities& source, const Chromaticities& target) {
  // Read from right to left: source RGB to XYZ, then XYZ to target RGB.
  return mulMat(inverse(rgbToXYZ(target)), rgbToXYZ(source));
}

mat3 inverse(const mat3& m) {
  const double a = m[0][0], b = m[0][1], c = m[0][2];
  const double d = m[1][0], e = m[1][1], f = m[1][2];
  const double g = m[2][0], h = m[2][1], i = m[2][2];
  // Cofactors of the first row, used for the determinant and again as the first column of the
  // result. The determinant is not tested, so m must be invertible.
  const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const double det = a * A + b * B + c * C;
  return {{{A / det, -(b * i - c * h) / det, (b * f - c * e) / det},
           {B / det, (a * i - c * g) / det, -(a * f - c * d) / det},
           {C / det, -(a * h - b * g) / det, (a * e - b * d) / det}}};
}

mat3 mulMat(const mat3& a, const mat3& b) {
  mat3 r{};
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  }
  return r;
}

RGB mul(const mat3& m, const RGB& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

RGB gamutCompress(const RGB& v) {
  constexpr double threshold = 0.9, limit = 1.5, power = 1.2;
  // The scale that puts a distance of exactly `limit` on 1.
  static const double s =
      (limit - threshold) /
      std::pow(std::pow((1 - threshold) / (limit - threshold), -power) - 1, 1 / power);
  double ac = std::max({v[0], v[1], v[2]});
  // With no positive channel there is nothing to measure distances against, and dividing by ac
  // would fail at zero.
  if (ac <= 0) return {0, 0, 0};
  RGB out = v;
  for (double& c : out) {
    // The distance is 0 for the largest channel and above 1 for a negative one. In {1, 0.5, -0.5}
    // the middle channel, at 0.5, is left alone and the last, at 1.5, lands on 0. Distances beyond
    // the limit stay slightly negative.
    double d = (ac - c) / ac;
    if (d <= threshold) continue;
    double t = (d - threshold) / s;
    double nd = threshold + s * t / std::pow(1 + std::pow(t, power), 1 / power);
    c = ac * (1 - nd);
  }
  return out;
}

ChannelFunc filmicTo(double white, double toe) {
  // Find the exposure that puts scene grey on the display grey.
  double lo = 0.1, hi = 50, k = lo;
  // Bisection on the exposure k: grey that comes out too dark raises the lower bound, otherwise
  // the upper one drops. Sixty halvings narrow the range to about the precision of a double.
  for (int n = 0; n < 60; n++) {
    k = (lo + hi) / 2;
    if (encode709(hableH(0.18 * k) / hableH(k * white)) < kDisplayGrey) {
      lo = k;
    } else {
      hi = k;
    }
  }
  // Dividing by the curve's value at white makes white land on 1; brighter light goes above 1.
  const double norm = hableH(k * white);
  auto f = [k, norm](double x) { return hableH(k * x) / norm; };
  if (toe == 0) return f;
  return [f, toe](double x) {
    double y = f(x);
    double p = encode709(y);
    if (p >= kDisplayGrey) return y;
    // d runs from 0 at display grey to 1 at black, so the darkening fades in without a step. With
    // toe 0.55, p = 0.21 gives d = 0.5 and a factor of 0.8625, so about 0.181. The power 2.4
    // returns to linear light because sceneToDisplay encodes the result again.
    double d = 1 - p / kDisplayGrey;
    return std::pow(p * (1 - toe * d * d), 2.4);
  };
}

}  // namespace media
