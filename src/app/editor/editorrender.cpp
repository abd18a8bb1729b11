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
  // The cast matters: std::toupper is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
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

// namedText draws a text that tests and assistive tools find by its words.
void namedText(ui::Ctx& c, const std::string& text, const ui::TextStyle& style) {
  ui::Rect r = ui::Text(c, text, style);
  ui::Name(c, text, r);
}

}  // namespace

// A codec outside these three gives an empty name.
std::string codecName(std::string_view codec) {
  if (codec == "h264") return "H.264";
  if (codec == "hevc") return "10-bit H.265";
  if (codec == "prores") return "ProRes 422";
  return {};
}

// Turns the reasons "trimmed" and "zoomed" into "Trimmed, zoomed."; no reasons give an empty
// string, which renderSection takes as nothing to draw.
std::string renderReasons(const media::Output& plan) {
  if (plan.Reasons.empty()) return {};
  return upperFirst(joined(plan.Reasons)) + ".";
}

// The length is that of the trimmed range: In 2.0 and Out 14.5 show as "12.5 s". A bit rate of
// 8'000'000 shows as "8 Mbps", and one below 1 is left out.
std::string renderDetails(const media::Output& plan) {
  std::string line = fmt::format("{}\u00d7{} \u00b7 {} \u00b7 {:.1f} s", plan.Size.W, plan.Size.H,
                                 codecName(plan.Codec), plan.Out - plan.In);
  if (plan.BitRate >= 1) line += fmt::format(" \u00b7 {} Mbps", plan.BitRate / 1'000'000);
  line += " \u00b7 about " + spec::HumanSize(plan.Estimated);
  return line;
}

std::string editSummary(const library::Clip& d) {
  // An unmanaged clip leaves here, before d.Media is read below.
  if (!d.Managed()) return {};
  const media::Edit& e = d.Edit;
  double duration = d.Media->Duration;
  std::vector<std::string> phrases;
  if (e.Trimmed(duration)) {
    auto [in, out] = e.Range(duration);
    phrases.push_back(fmt::format("trimmed to {:.1f} s", out - in));
  }
  // Two significant digits: 1.5 shows as "1.5×" and 2 as "2×".
  if (e.Zoom > 1) phrases.push_back(fmt::format("zoomed {:.2g}\u00d7", e.Zoom));
  if (e.Rotate != 0) phrases.push_back("straightened");
  if (!e.Profile.empty()) {
    // A profile or look whose ID isn't found is passed over, so the summary doesn't name something
    // unknown.
    if (auto [profile, found] = media::ProfileByID(e.Profile); found) {
      phrases.push_back(std::string(profile.Label) + " to Rec.709");
    }
  }
  if (!e.Look.empty() && e.Look != "none") {
    if (auto [look, found] = media::LookByID(e.Look); found) {
      // Adding 0.5 before the cast rounds to the nearest percent; a strength of 0.8 gives 80%.
      phrases.push_back(fmt::format("{} look {}%", look.Label, static_cast<int>(100 * e.Strength + 0.5)));
    }
  }
  // Five kinds of grading share one word, which keeps the sentence short however much was
  // adjusted.
  if (e.LightAdjusted() || e.ColorAdjusted() || e.WheelsAdjusted() || e.MixerAdjusted() || e.CurvesAdjusted()) {
    phrases.push_back("adjusted");
  }
  if (e.Stabilize > 0) phrases.push_back("stabilized");
  if (phrases.empty()) return "No edits";
  return upperFirst(joined(phrases));
}

void app::renderSection(ui::Ctx& c, library::Clip& d, const media::Output& plan) {
  group(c, "Upload file", "", nullptr, [&](ui::Ctx& c) {
    // The cases are tried in order and each ends the section: no render needed, a problem, a job
    // under way, a finished file. The Render button appears when none of them applies.
    if (!plan.Render) {
      namedText(c, "No render needed.", {.size = 12.5, .wrap = true});
      return;
    }
    if (auto reasons = renderReasons(plan); !reasons.empty()) {
      namedText(c, reasons, {.size = 12.5, .wrap = true});
      ui::Gap(c);
    }
    namedText(c, renderDetails(plan), {.size = 12, .color = c.theme.mutedText, .wrap = true});
    ui::Gap(c);
    if (!plan.Problem.empty()) {
      problemText(c, plan.Problem, "");
      // Returning here keeps the Render button away from a plan that has a problem.
      return;
    }
    if (auto it = renders.find(d.ID); it != renders.end()) {
      // This copy of the pointer keeps the job alive for the rest of the block, which still reads
      // its state after cancelRender has been called.
      std::shared_ptr<renderJob> job = it->second;
      ui::BeginRow(c, "render-state", 10);
      ui::Spinner(c, 14);
      ui::NextInRow(c);
      // Reserves the button's width, its label plus 28 for padding, so the status text can't push
      // Cancel out of the row. The 10 subtracted below is the row's gap.
      float cancelW = ui::MeasureText("Cancel", 13, ui::SemiBold).x + 28;
      namedText(c, renderQueueText(*job), {.size = 12.5, .width = std::max(1.0f, ui::RoomLeft(c) - cancelW - 10)});
      ui::NextInRow(c);
      if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Plain})) cancelRender(job);
      ui::EndRow(c);
      if (job->state == renderRendering) {
        ui::Gap(c);
        ui::ProgressBar(c, static_cast<float>(job->progress));
      }
      ui::Gap(c);
      ui::Text(c,
               "It carries on in the background: close the editor and go on with the next clip. Renders lists them "
               "all.",
               {.size = 12, .color = c.theme.mutedText, .wrap = true});
      return;
    }
    if (uploadFile(d).second) {
      ui::BeginRow(c, "rendered", 8);
      ui::IconView(c, "check", 14, c.theme.success);
      ui::NextInRow(c);
      bool playing = editor && editor->playRender;
      // Room for the button, 28 of padding and the row's gap of 8; none is needed while the render
      // already plays, as the button is then left out.
      float playW = playing ? 0 : ui::MeasureText("Play the render", 13, ui::SemiBold).x + 28 + 8;
      namedText(c, "Rendered.", {.size = 12.5, .width = std::max(1.0f, ui::RoomLeft(c) - playW)});
      if (!playing) {
        ui::NextInRow(c);
        if (outlineButton(c, "Play the render")) {
          // The old player is closed and its state reset before the switch, so the render doesn't
          // inherit the edit's position or filters. The preview picks the file up through
          // playRender on its next pass.
          if (clipPlayer.player) clipPlayer.player->Close();
          clipPlayer = videoPreview{};
          if (editor) editor->playRender = true;
        }
      }
      ui::EndRow(c);
      return;
    }
    if (ui::Button(c, "Render", {.kind = ui::ButtonKind::Primary})) startRender(d);
    ui::NameLastItem(c, "Render the upload file");
  });
}

std::string app::renderQueueText(const renderJob& job) const {
  if (job.state == renderRendering) return fmt::format("Rendering \u00b7 {}%", wholePercent(job.progress));
  // Counts the unfinished jobs listed before this clip's own. With A rendering, B finished, C
  // waiting and then this clip, the text is "Waiting for 2 other renders".
  int ahead = 0;
  for (const auto& other : renderList) {
    if (other->clipID == job.clipID) break;
    if (other->state == renderWaiting || other->state == renderRendering) ++ahead;
  }
  return "Waiting for " + (ahead == 1 ? std::string("1 other render") : fmt::format("{} other renders", ahead));
}

}  // namespace fernquill
