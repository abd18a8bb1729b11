// The render plan: whether a draft's working copy can be uploaded as it is
// or must be rendered, and if so to which size, crop, codec, bit rate and
// container; with the portal's tables of accepted frame sizes and rates and
// its file size limit.
//
// Plan is pure computation and may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/analyze.hpp"
#include "media/edit.hpp"
#include "media/framing.hpp"
#include "media/probe.hpp"

namespace media {

// Output is the plan for one draft.
struct Output {
  bool Render = false;               // true exactly when Reasons is not empty
  std::vector<std::string> Reasons;  // why, for the user
  media::Size Size;                  // output frame size
  Rect Crop;                         // crop in source pixels; all zero is none
  double Rotate = 0;                 // straightening in degrees
  bool Deinterlace = false;
  double Stabilize = 0;  // 0.05 to 1; 0 is off
  std::string Codec;     // "h264", "hevc" or "prores" when rendered, else the source's
  bool TenBit = false;
  int64_t BitRate = 0;    // bits per second
  std::string Ext;        // ".mp4" or ".mov" when rendered, else empty
  double In = 0;          // trim start, seconds
  double Out = 0;         // trim end, seconds
  int64_t Estimated = 0;  // bytes
  std::string Problem;    // set when no acceptable file can be made

  double Duration() const { return Out - In; }
  bool operator==(const Output&) const = default;
};

// NativeSizes are the frame sizes the portal takes without resizing (each
// also turned).
inline constexpr std::array<Size, 4> NativeSizes{{{4096, 2160}, {4096, 2304}, {3840, 2160}, {1920, 1080}}};

// StandardRates are the accepted frame rates; standardFractions the same as
// numerator and denominator.
inline constexpr std::array<double, 8> StandardRates{24000.0 / 1001, 24, 25, 30000.0 / 1001, 30,
                                                     50,             60000.0 / 1001, 60};
inline constexpr std::array<std::pair<int64_t, int64_t>, 8> standardFractions{
    {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1}}};

// Plan decides how a clip must be rendered. It never fails: a clip that
// can't be made acceptable comes back with Problem set.
Output Plan(const std::optional<Analysis>& analysis, const Details& details, const Edit& edit);

// Accepted is true for a size of NativeSizes in either orientation.
bool Accepted(Size size);
// AcceptedFrameRate is true within 0.01 of a standard rate.
bool AcceptedFrameRate(double fps);
// MaxSizeFor is the portal's file size limit in bytes for an output size.
int64_t MaxSizeFor(Size size);
// acceptedCodec is true when the source's codec may be kept: H.264, HEVC or
// standard ProRes.
bool acceptedCodec(const Details& details);

}  // namespace media
