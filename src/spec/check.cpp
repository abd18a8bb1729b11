/*
 * Holds a clip's properties, its edit and the planned render against the delivery limits and
 * reports the findings as issues with a level. Check calls one helper per topic in a fixed order,
 * and most helpers return a line even when nothing is wrong. Whether bars get cropped is worked
 * out once and handed to both resolution and blackBars, so the two agree. The analysis is
 * optional: the helpers cope without it, and the tests that can't do so come last. Blocking then
 * scans the finished list.
 */
#include "spec/check.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace spec {

namespace {

// Both limits are inclusive: exactly 5 s or 59 s doesn't block.
constexpr double kMinDuration = 5;
constexpr double kMaxDuration = 59;
constexpr double kBestShortest = 10;
constexpr double kBestLongest = 20;
constexpr int64_t k4KSide = 3840;
constexpr int64_t kHDSide = 1920;
constexpr int64_t kGoodH264Rate = 40'000'000;
constexpr double kBlackEnds = 0.05;   // seconds of black worth mentioning
constexpr double kBlackSlack = 0.02;  // seconds the trim may leave
constexpr double kStatic = 0.8;       // share of the clip frozen

// Size classes go by the longer side, so a portrait 2160×3840 clip counts as 4K just like
// 3840×2160.
int64_t longSide(int64_t w, int64_t h) { return std::max(w, h); }
int64_t longSide(media::Size s) { return std::max(s.W, s.H); }

std::string sourceSize(const media::Details& d) { return media::Size{d.Width, d.Height}.String(); }

std::string codecName(const std::string& codec) {
  if (codec == "h264") return "H.264";
  if (codec == "hevc") return "H.265";
  if (codec == "prores") return "ProRes 422";
  return codec;
}

// Any other codec gives an empty name. The codec check deals with ProRes before calling this, so a
// further render codec needs a case here, or its message has a gap.
std::string renderedCodecName(const std::string& codec) {
  if (codec == "h264") return "H.264";
  if (codec == "hevc") return "10-bit H.265";
  return {};
}

// Every other transfer is called PQ, so this suits only clips for which HDR() holds, as at its
// call in Check.
std::string hdrName(const std::string& transfer) { return transfer == "arib-std-b67" ? "HLG" : "PQ"; }

Issue duration(const media::Output& plan) {
  // The length after trimming, not the source's. The blocking limits are tested first, so the
  // 10–20 s hint only meets lengths that are allowed; 10 and 20 themselves get no warning.
  double d = plan.Out - plan.In;
  if (d < kMinDuration) return {LevelBlocking, "duration", fmt::format("{:.1f} s long: clips must be at least 5 seconds.", d)};
  if (d > kMaxDuration) return {LevelBlocking, "duration", fmt::format("{:.1f} s long: trim it to 59 seconds or less.", d)};
  if (d < kBestShortest || d > kBestLongest) {
    return {LevelWarning, "duration", fmt::format("{:.1f} s long. Clips of 10–20 s (about 15) sell best.", d)};
  }
  return {LevelInfo, "duration", fmt::format("{:.1f} s long.", d)};
}

Issue frameRate(const media::Details& details) {
  double f = details.FPS;
  // Has to precede the plain accepted case, which would otherwise take these clips too. A retimed
  // clip whose new rate isn't accepted falls through to the blocking issue.
  if (media::AcceptedFrameRate(f) && details.RetimedFrom > 0) {
    return {LevelInfo, "fps",
            fmt::format("{} fps. The original's uneven {} fps was evened out on import: every frame kept, nothing "
                        "re-encoded.",
                        fpsLabel(f), fpsLabel(details.RetimedFrom))};
  }
  if (media::AcceptedFrameRate(f)) return {LevelInfo, "fps", fmt::format("{} fps.", fpsLabel(f))};
  return {LevelBlocking, "fps",
          fmt::format("{} fps isn't accepted. Use 23.98, 24, 25, 29.97, 30, 50, 59.94 or 60.", fpsLabel(f))};
}

Issue interlace(const std::optional<media::Analysis>& analysis, const media::Output& plan) {
  // The plan outranks the analysis: once deinterlacing is planned, the combing warning isn't
  // given.
  if (plan.Deinterlace) return {LevelOnRender, "interlace", "Interlaced: deinterlaced to progressive when rendered."};
  if (analysis && analysis->Interlaced) return {LevelWarning, "interlace", "Looks interlaced. Check for combing at full size."};
  return {LevelInfo, "interlace", "Progressive."};
}

Issue resolution(const media::Details& details, const media::Edit& edit, const media::Output& plan, bool bars) {
  if (!plan.Problem.empty()) return {LevelBlocking, "resolution", plan.Problem};
  // Warns when cropping bars costs the 4K class: 3840×2160 cut at the sides to 2880×2160 has a
  // long side of 2880. Cutting only above and below keeps 3840 and gives no warning here. With a
  // zoom above 1 the loss isn't put down to the bars.
  if (bars && edit.Zoom <= 1 && longSide(details.Width, details.Height) >= k4KSide && longSide(plan.Size) < k4KSide) {
    return {LevelWarning, "resolution", fmt::format("Cropping bars drops it to {}.", plan.Size.String())};
  }
  if (longSide(plan.Size) >= kHDSide) {
    if (plan.Size == media::Size{details.Width, details.Height}) {
      return {LevelInfo, "resolution", fmt::format("{}.", plan.Size.String())};
    }
    return {LevelOnRender, "resolution", fmt::format("{}: rendered as {}.", sourceSize(details), plan.Size.String())};
  }
  return {LevelWarning, "resolution", fmt::format("{} is below HD; some agencies may decline it.", plan.Size.String())};
}

std::optional<Issue> blackBars(const std::optional<media::Analysis>& analysis, const media::Details& details,
                               const media::Output& plan, bool bars) {
  // An all-default Crop means the plan cuts nothing away, so bars that were due to be cropped
  // would stay in the picture.
  if (bars && plan.Crop == media::Rect{}) {
    return Issue{LevelBlocking, "bars", "Black bars (letterboxing or pillarboxing) aren't allowed."};
  }
  if (bars) return Issue{LevelOnRender, "bars", "Black bars found: cropped out when rendered."};
  // Reached only when the bars are not being cropped, so a letterboxed result here means they are
  // kept.
  if (analysis && analysis->Letterboxed(details.Width, details.Height)) {
    return Issue{LevelWarning, "bars", "Black bars kept. Reviewers may reject them."};
  }
  return std::nullopt;
}

Issue codec(const media::Details& details, const media::Output& plan) {
  if (plan.Render && plan.Codec == "prores") return {LevelOnRender, "codec", "Rendered as ProRes 422."};
  if (plan.Render) {
    return {LevelOnRender, "codec",
            fmt::format("Rendered as {} at {} Mbps.", renderedCodecName(plan.Codec), plan.BitRate / 1'000'000)};
  }
  // Without a render the source's own codec and rate count. A bit rate of 0 gives no warning.
  if (details.Codec == "h264" && details.BitRate > 0 && details.BitRate < kGoodH264Rate) {
    // Rates are rounded to the nearest Mbps, so 12'600'000 reads 13. Below 950'000 a text takes
    // over, as 700'000 would round up to 1 and 400'000 down to 0.
    auto rate = details.BitRate < 950'000 ? std::string("Under 1 Mbps")
                                          : fmt::format("{} Mbps", (details.BitRate + 500'000) / 1'000'000);
    return {LevelWarning, "codec", fmt::format("{} H.264; 40 Mbps or more is recommended.", rate)};
  }
  return {LevelInfo, "codec", fmt::format("{}, accepted as is.", codecName(details.Codec))};
}

Issue fileSize(const media::Output& plan) {
  // The limit follows the planned size, so a clip scaled down is held to the limit of its new
  // size. An estimate equal to the limit passes.
  int64_t limit = media::MaxSizeFor(plan.Size);
  const char* sizeClass = longSide(plan.Size) < k4KSide ? "HD" : "4K";
  if (plan.Estimated > limit) {
    return {LevelBlocking, "size",
            fmt::format("About {:.2f} GB: over the {:.1f} GB limit for {} clips.", static_cast<double>(plan.Estimated) / 1e9,
                        static_cast<double>(limit) / 1e9, sizeClass)};
  }
  return {LevelInfo, "size",
          fmt::format("About {} (limit {:.1f} GB).", HumanSize(plan.Estimated), static_cast<double>(limit) / 1e9)};
}

}  // namespace

std::vector<Issue> Check(const std::optional<media::Analysis>& analysis, const media::Details& details,
                         const media::Edit& edit, const media::Output& plan) {
  const bool bars = media::CropsBars(analysis, details, edit);
  std::vector<Issue> issues;
  issues.push_back(duration(plan));
  issues.push_back(frameRate(details));
  issues.push_back(interlace(analysis, plan));
  issues.push_back(resolution(details, edit, plan, bars));
  if (auto issue = blackBars(analysis, details, plan, bars)) issues.push_back(*issue);
  issues.push_back({LevelInfo, "audio", "No audio track."});
  issues.push_back(codec(details, plan));
  issues.push_back(fileSize(plan));
  if (plan.Stabilize > 0) {
    // The softening warning is for renders at source size or larger with no crop; a smaller or
    // cropped render gets the plain note instead.
    if (longSide(plan.Size) >= longSide(details.Width, details.Height) && plan.Crop == media::Rect{}) {
      issues.push_back({LevelWarning, "stabilize", "Stabilizing at full resolution softens the picture. Check the render."});
    } else {
      issues.push_back({LevelOnRender, "stabilize", "Stabilized when rendered."});
    }
  }
  // Choosing any profile in the edit silences this warning.
  if (details.HDR() && edit.Profile.empty()) {
    issues.push_back({LevelWarning, "hdr",
                      fmt::format("HDR ({}): convert to Rec.709 in Edit, or it looks washed out.", hdrName(details.Transfer))});
  }
  // Everything below reads the measurements, so a new test that needs them belongs after this
  // return, and one that doesn't belongs before it.
  if (!analysis) return issues;
  const auto& a = *analysis;
  // With 0.50 s of black at the start, an In of 0 warns, while 0.49 passes because it is within
  // the 0.02 s slack of the black's end.
  if (a.BlackHead > kBlackEnds && plan.In < a.BlackHead - kBlackSlack) {
    issues.push_back({LevelWarning, "black", fmt::format("Starts with {:.1f} s of black: trim it.", a.BlackHead)});
  }
  // The mirror case: a 20 s clip ending in 1 s of black may run to 19.02 s, so an Out of 20 warns
  // and 19.01 doesn't.
  if (a.BlackTail > kBlackEnds && plan.Out > details.Duration - a.BlackTail + kBlackSlack) {
    issues.push_back({LevelWarning, "black-tail", fmt::format("Ends with {:.1f} s of black: trim it.", a.BlackTail)});
  }
  if (a.Frozen > kStatic) issues.push_back({LevelWarning, "static", "Barely any motion. Static clips are rejected."});
  // Grading already answers a flat picture, and HDR clips have their own warning above, so neither
  // gets this hint.
  if (a.Flat() && !edit.Graded() && !details.HDR()) {
    issues.push_back({LevelWarning, "flat", "Looks flat, like ungraded log. Try a camera profile in Edit."});
  }
  return issues;
}

// Only LevelBlocking counts: warnings and on-render notes don't block, and an empty list gives
// false.
bool Blocking(const std::vector<Issue>& issues) {
  for (const auto& issue : issues) {
    if (issue.Level == LevelBlocking) return true;
  }
  return false;
}

std::string HumanSize(int64_t bytes) {
  // Units are decimal: 1'000'000'000 gives "1.00 GB". KB are cut, so 1'999 gives "1 KB", while MB
  // are rounded, so 12'600'000 gives "13 MB".
  if (bytes > 999'999'999) return fmt::format("{:.2f} GB", static_cast<double>(bytes) / 1e9);
  if (bytes < 1'000'000) return fmt::format("{} KB", bytes / 1000);
  return fmt::format("{:.0f} MB", static_cast<double>(bytes) / 1e6);
}

std::string fpsLabel(double fps) {
  struct ntsc {
    double rate;
    const char* label;
  } rates[] = {{24000.0 / 1001, "23.98"}, {30000.0 / 1001, "29.97"}, {60000.0 / 1001, "59.94"}};
  for (const auto& r : rates) {
    // The tolerance lets rounded inputs such as 23.97 still read "23.98", yet is too narrow to
    // catch 24, which lies about 0.024 away.
    if (std::fabs(fps - r.rate) <= 0.01) return r.label;
  }
  auto text = fmt::format("{:.2f}", fps);
  // Trailing zeros go only when there is a point to stop at: "25.00" becomes "25." and then "25",
  // and "12.50" becomes "12.5". Text without a point, such as "inf", is left alone.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}


}  // namespace spec
