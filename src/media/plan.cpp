/*
 * Collects reasons to render, and returns early with the source's own codec and rate when there
 * are none. Otherwise it settles framing first, because the output size decides the file size
 * limit, and that limit then steers the codec and bit rate. ProRes and DNxHD sources stay in
 * ProRes if the estimate fits; other sources, and those that don't fit, become H.264 or HEVC at a
 * rate capped by the limit.
 */
#include "media/plan.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/unicode.hpp"

namespace media {

namespace {

// An H.264 source keeps its bit rate up to 10 % over the portal's 400 Mbps.
constexpr int64_t kMaxKeptBitRate = 440'000'000;
constexpr int64_t kMinBitRate = 40'000'000;
constexpr int64_t kMaxBitRate = 400'000'000;
// ProRes runs at 147 Mbit/s for 1920 × 1080 at 29.97 fps.
constexpr double kProResRate = 147'000'000;
constexpr double kProResPixels = 1920 * 1080;
constexpr double kProResFPS = 29.97;

// Rounds towards zero: 635 becomes 634.
int64_t even(int64_t v) { return v - v % 2; }

// frame computes the crop and output size of a framed render.
void frame(Output& out, const std::optional<Analysis>& analysis, const Details& details, const Edit& edit, double zoom);

}  // namespace

Output Plan(const std::optional<Analysis>& analysis, const Details& details, const Edit& original) {
  const Edit edit = original.normalized();
  Output out;
  // Adding a reason is the one way Render gets set, which keeps the two in step.
  auto reason = [&out](std::string text) {
    out.Reasons.push_back(std::move(text));
    out.Render = true;
  };

  out.Size = {details.Width, details.Height};
  std::tie(out.In, out.Out) = edit.Range(details.Duration);
  if (edit.Trimmed(details.Duration)) reason("trimmed");
  if (edit.Graded()) reason("color graded");
  if (edit.Stabilize > 0) {
    // A faint setting such as 0.01 is raised to 0.05, since 0 would mean off.
    out.Stabilize = clamp(edit.Stabilize, 0.05, 1);
    reason("stabilized");
  }

  bool bars = CropsBars(analysis, details, edit);
  double zoom = std::max(1.0, edit.Zoom);
  out.Rotate = edit.Rotate;
  bool untouched = zoom == 1 && !bars && out.Rotate == 0;
  // An untouched picture skips framing if its size is accepted or its longer side is under 1920.
  // An untouched 2704×1520 source is framed and comes out as 1920×1080.
  if (!untouched || !(Accepted(out.Size) || std::max(details.Width, details.Height) < 1920)) {
    frame(out, analysis, details, edit, zoom);
    if (out.Rotate != 0) reason(fmt::format("straightened {:+.1f}°", out.Rotate));
    if (zoom > 1) {
      reason(fmt::format("zoomed {:.2g}×", zoom));
    } else if (out.Rotate == 0) {
      reason(bars ? "black bars cropped" : "resized to " + out.Size.String());
    }
  }

  if (details.Interlaced() || (analysis && analysis->Interlaced && details.FieldOrder != "progressive")) {
    out.Deinterlace = true;
    reason("deinterlaced");
  }
  if (!acceptedCodec(details)) reason("re-encoded from " + details.Codec);

  const double dur = out.Duration();
  const int64_t limit = MaxSizeFor(out.Size);
  // Only a clip with no reason so far gets here. Bit rate and file size are tested last, as they
  // matter only if the file would be kept as it is.
  if (out.Reasons.empty()) {
    out.Codec = details.Codec;
    out.BitRate = details.BitRate;
    out.Estimated = details.Size;
    if (details.Codec == "h264" && details.BitRate > kMaxKeptBitRate) {
      reason("bit rate above 400 Mbps");
    } else if (details.Size > limit) {
      reason("over the size limit");
    } else {
      return out;
    }
  }

  // Without a reported bit rate the source's average rate is its size over its
  // own length; the trimmed span only decides how much of it is rendered.
  int64_t sourceRate = details.BitRate;
  if (sourceRate <= 0 && details.Duration > 0) {
    sourceRate = static_cast<int64_t>(static_cast<double>(details.Size) * 8 / details.Duration);
  }

  if (details.Codec == "prores" || details.Codec == "dnxhd") {
    out.Codec = "prores";
    out.Ext = ".mov";
    out.TenBit = true;
    // Scales the reference rate by pixels and frame rate. 60 s of 3840×2160 at 29.97 fps gives
    // 4.41 GB, over 95 % of the 3.9 GB limit, so it falls through and the H.264 or HEVC branch
    // overwrites codec, extension and depth.
    out.Estimated = static_cast<int64_t>(static_cast<double>(out.Size.W) * static_cast<double>(out.Size.H) *
                                         kProResRate / kProResPixels * details.FPS / kProResFPS * dur / 8);
    if (out.Estimated <= limit * 95 / 100) return out;
  }

  out.Codec = "h264";
  out.Ext = ".mp4";
  out.TenBit = false;
  if (details.BitDepth > 8 || details.HDR()) {
    out.Codec = "hevc";
    out.TenBit = true;
  }
  int64_t rate = std::clamp(sourceRate, kMinBitRate, kMaxBitRate);
  // Applied after the clamp so that the size limit beats the 40 Mbps floor: 1200 s at 1920×1080
  // gets 19 Mbps.
  if (dur > 0) rate = std::min(rate, static_cast<int64_t>(8 * static_cast<double>(limit) * 0.95 / dur));
  out.BitRate = rate;
  out.Estimated = static_cast<int64_t>(dur * static_cast<double>(rate) / 8);
  return out;
}

bool Accepted(Size size) {
  return std::any_of(NativeSizes.begin(), NativeSizes.end(), [size](Size native) {
    return native == size || Size{native.H, native.W} == size;
  });
}

bool AcceptedFrameRate(double fps) {
  return std::any_of(StandardRates.begin(), StandardRates.end(),
                     [fps](double rate) { return std::fabs(fps - rate) <= 0.01; });
}

int64_t MaxSizeFor(Size size) { return std::max(size.W, size.H) >= 3840 ? 3'900'000'000 : 3'000'000'000; }

// A ProRes source with no reported profile passes as standard; the comparison ignores case.
bool acceptedCodec(const Details& details) {
  if (details.Codec == "h264" || details.Codec == "hevc") return true;
  return details.Codec == "prores" && (details.Profile.empty() || base::EqualFold(details.Profile, "Standard"));
}

namespace {

// Crops the zoom area, places the crop by the pan and picks the output size from the crop's longer
// side. If the crop is too small, Problem is set and Size keeps the source's value.
void frame(Output& out, const std::optional<Analysis>& analysis, const Details& details, const Edit& edit, double zoom) {
  Rect area = ZoomArea(analysis, details, edit);
  Rect crop;
  crop.W = even(static_cast<int64_t>(static_cast<double>(area.W) / zoom));
  crop.H = even(static_cast<int64_t>(static_cast<double>(area.H) / zoom));
  double px = clamp(edit.PanX, -1, 1);
  double py = clamp(edit.PanY, -1, 1);
  // Pan runs from -1 (left edge) through 0 (centred) to 1 (right edge). A 3840 wide area at zoom
  // 1.5 leaves a 2560 crop and 1280 spare, so pan 0 starts it 640 in.
  crop.X = even(area.X + static_cast<int64_t>(static_cast<double>(area.W - crop.W) * (px + 1) * 0.5));
  crop.Y = even(area.Y + static_cast<int64_t>(static_cast<double>(area.H - crop.H) * (py + 1) * 0.5));

  int64_t cropLong = std::max(crop.W, crop.H);
  // The thresholds sit slightly below the target sizes, so a crop of 3801 or 1900 is enlarged a
  // little; 3800 goes down to 1920×1080.
  if (cropLong >= 3801) {
    out.Size = {3840, 2160};
  } else if (cropLong >= 1900) {
    out.Size = {1920, 1080};
  } else {
    out.Problem = fmt::format("The picture is too small for HD ({}×{} after cropping) and can't be upscaled.",
                              crop.W, crop.H);
  }
  // A vertical source gets the turned size; a source that stays its own size
  // is already the right way up.
  if (out.Problem.empty() && details.Vertical()) out.Size = {out.Size.H, out.Size.W};

  // A crop equal to the full frame is left as all zeros, which means no crop.
  if (crop != Rect{0, 0, details.Width, details.Height}) out.Crop = crop;
}

}  // namespace

}  // namespace media
