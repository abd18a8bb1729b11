// Camera profiles and tone mapping.
//
// The grade works on scene-linear light with Rec.709 primaries. Each camera
// profile says how a clip's code values become that light (a transfer curve,
// a gamut matrix and a gamut compression) and which display curve brings the
// profile's highlight range back into 0…1 at the end. Everything here is pure
// arithmetic on doubles and safe to call from any number of threads.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace media {

// One entry of the camera profile table.
struct CameraProfile {
  std::string_view ID;           // stored in the edit's Profile
  std::string_view Label;        // shown in the picker
  std::string_view Description;  // one sentence under the picker
};

// CameraProfiles is the profile table in picker order. The first entry has
// the empty ID and means no conversion.
inline constexpr std::array<CameraProfile, 16> CameraProfiles{{
    {"", "Rec.709 (no conversion)", "Footage shot in a standard or Rec.709 profile."},
    {"hlg", "HLG (HDR)", "iPhone and other HDR video (Rec.2100 HLG)."},
    {"pq", "PQ / HDR10", "HDR10 or Dolby Vision video (Rec.2100 PQ)."},
    {"applelog", "Apple Log", "iPhone 15 Pro and later, shot in Apple Log."},
    {"slog3", "Sony S-Log3", "S-Log3 / S-Gamut3.Cine."},
    {"slog2", "Sony S-Log2", "S-Log2 / S-Gamut (older Alpha and RX cameras)."},
    {"vlog", "Panasonic V-Log", "V-Log / V-Gamut."},
    {"clog3", "Canon C-Log3", "C-Log3 / Cinema Gamut."},
    {"clog", "Canon C-Log", "The original Canon Log, with BT.709 color."},
    {"flog2", "Fujifilm F-Log2", "F-Log2 / F-Gamut."},
    {"flog", "Fujifilm F-Log", "F-Log / F-Gamut."},
    {"dlog", "DJI D-Log", "D-Log / D-Gamut (Zenmuse and Inspire cameras)."},
    {"omlog", "OM System OM-Log400", "OM-Log400 / P3-D65 (OM System and Olympus cameras)."},
    {"goproflat", "GoPro Flat", "GoPro footage shot with Color set to Flat (Protune)."},
    {"logc3", "ARRI LogC3", "LogC3 / ARRI Wide Gamut 3 (Alexa and Amira)."},
    {"redlogfilm", "RED REDLogFilm", "REDLogFilm with REDcolor or Rec.709 color."},
}};

// ProfileByID finds a profile; the bool is false when the ID is not in the table.
std::pair<CameraProfile, bool> ProfileByID(std::string_view id);

// SuggestProfile proposes the profile a file's transfer characteristic is
// tagged with: "pq" for "smpte2084", "hlg" for "arib-std-b67", else empty.
std::string_view SuggestProfile(std::string_view transfer);

// codeValued is true for the profiles whose curve takes 10-bit code values,
// which a limited-range source must be remapped to first.
bool codeValued(std::string_view id);

// Colour values and matrices.
using RGB = std::array<double, 3>;
using mat3 = std::array<std::array<double, 3>, 3>;  // row-major
// Chromaticities of a gamut's primaries: red x, y, green x, y, blue x, y.
using Chromaticities = std::array<double, 6>;

// A transfer or display curve of one channel value.
using ChannelFunc = std::function<double(double)>;
// A decoding function: code-value RGB → scene-linear RGB with Rec.709 primaries.
using DecodeFunc = std::function<RGB(const RGB&)>;

inline constexpr Chromaticities kRec709{0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
inline constexpr Chromaticities kBT2020{0.708, 0.292, 0.170, 0.797, 0.131, 0.046};

struct SceneLight {
  DecodeFunc decode;
  ChannelFunc display;
};

// sceneLight builds the decoding and display functions of a profile. The
// legal flag says the LUT is built for a limited-range source, so code-value
// profiles remap their input first. An unknown ID decodes as the empty one.
SceneLight sceneLight(std::string_view id, bool legal);

// sceneToDisplay turns scene-linear light into display-encoded values 0…1.
RGB sceneToDisplay(const ChannelFunc& display, const RGB& v);

// lutCurve is a profile's transfer curve and its source chromaticities.
struct LUTCurve {
  ChannelFunc curve;
  Chromaticities primaries;
};
LUTCurve lutCurve(std::string_view id);

mat3 gamutMatrix(const Chromaticities& source, const Chromaticities& target);
mat3 rgbToXYZ(const Chromaticities& primaries);
mat3 inverse(const mat3& m);
mat3 mulMat(const mat3& a, const mat3& b);
RGB mul(const mat3& m, const RGB& v);

// gamutCompress pulls colours that lie far outside the target gamut (a
// channel far below the largest) back towards it.
RGB gamutCompress(const RGB& v);

// filmicTo is a display curve mapping scene white to 1 and scene grey 0.18 to
// the display value 0.42, with an optional toe that deepens the shadows.
ChannelFunc filmicTo(double white, double toe);

// lumaOf is Rec.709 luma.
double lumaOf(const RGB& v);
// saturate moves every channel away from (f > 1) or towards (f < 1) luma.
RGB saturate(const RGB& v, double f);

// encode709 clamps to 0…1 and applies the display power 1/2.4.
double encode709(double v);

// The transfer curves the profiles are built from.
double hlgInverse(double x);
double pqEOTF(double x);
double protuneInverse(double x);
// ire normalises a 10-bit video-range value to 0…1 (64 → 0, 940 → 1).
double ire(double x);

}  // namespace media
