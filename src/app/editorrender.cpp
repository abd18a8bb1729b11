// The editor's Output tab, its upload-file half: what the file that goes to
// RuvirIve is and why, and the state of its render; and the one-sentence
// summary of a draft's edits that the Drafts page shows.
#include <fmt/format.h>

#include "app/app.hpp"
#include "base/unicode.hpp"
#include "media/grade.hpp"
#include "media/profiles.hpp"
#include "spec/check.hpp"

namespace fernquill {

namespace {

// upperFirst changes the first letter to upper case.
std::string upperFirst(std::string s) {
  // The cast keeps a byte of 0x80 or above from reaching toupper as a negative int, which is
  // undefined.
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

}  // namespace

std::string codecName(std::string_view codec) {
  if (codec == "h264") return "H.264";
  if (codec == "hevc") return "10-bit H.265";
  if (codec == "prores") return "ProRes 422";
  return {};
}

// The reasons become one sentence: "trimmed" and "zoomed" give "Trimmed, zoomed." No reasons give
// an empty string, not a lone full stop.
std::string renderReasons(const media::Output& plan) {
  if (plan.Reasons.empty()) return {};
  return upperFirst(joined(plan.Reasons)) + ".";
}

std::string renderDetails(const media::Output& plan) {
  std::string line = fmt::format("{}\u00d7{} \u00b7 {} \u00b7 {:.1f} s", plan.Size.W, plan.Size.H,
                                 codecName(plan.Codec), plan.Out - plan.In);
  // A bit rate below 1 leaves the Mbps part out of the line.
  if (plan.BitRate >= 1) line += fmt::format(" \u00b7 {} Mbps", plan.BitRate / 1'000'000);
  line += " \u00b7 about " + spec::HumanSize(plan.Estimated);
  return line;
}

// Phrases are gathered in a fixed order and joined, as in "Trimmed to 4.0 s, zoomed 1.5×,
// adjusted". The Managed check must stay ahead of the read through d.Media.
std::string editSummary(const library::Clip& d) {
  if (!d.Managed()) return {};
  const media::Edit& e = d.Edit;
  double duration = d.Media->Duration;
  std::vector<std::string> phrases;
  if (e.Trimmed(duration)) {
    auto [in, out] = e.Range(duration);
    phrases.push_back(fmt::format("trimmed to {:.1f} s", out - in));
  }
  if (e.Zoom > 1) phrases.push_back(fmt::format("zoomed {:.2g}\u00d7", e.Zoom));
  if (e.Rotate != 0) phrases.push_back("straightened");
  if (!e.Profile.empty()) {
    // An id that isn't found adds no phrase, here and for the look below.
    if (auto [profile, found] = media::ProfileByID(e.Profile); found) {
      phrases.push_back(std::string(profile.Label) + " to Rec.709");
    }
  }
  if (!e.Look.empty() && e.Look != "none") {
    if (auto [look, found] = media::LookByID(e.Look); found) {
      // Adding 0.5 before the cast rounds to the nearest percent: a strength of 0.756 gives 76.1,
      // shown as 76%.
      phrases.push_back(fmt::format("{} look {}%", look.Label, static_cast<int>(100 * e.Strength + 0.5)));
    }
  }
  // Five groups of adjustments share one word, so it appears once however many of them are in use.
  if (e.LightAdjusted() || e.ColorAdjusted() || e.WheelsAdjusted() || e.MixerAdjusted() || e.CurvesAdjusted()) {
    phrases.push_back("adjusted");
  }
  if (e.Stabilize > 0) phrases.push_back("stabilized");
  if (phrases.empty()) return "No edits";
  return upperFirst(joined(phrases));
}

}  // namespace fernquill
