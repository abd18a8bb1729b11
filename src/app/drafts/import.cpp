// What the Drafts page shows of the import: the import dialog, one row per
// queued import with its state and buttons, and a draft's "Original" block
// with the source file and the wording of codec, bit rate, re-encoding and
// retiming.
#include <fmt/format.h>

#include <filesystem>

#include "app/app.hpp"
#include "base/task.hpp"

namespace fernquill {

namespace fs = std::filesystem;

using ui::Pad;

namespace {

// trimNumber drops trailing zeros and then a trailing point of a decimal text.
std::string trimNumber(std::string s) {
  // A text without a point is returned untouched, or the zeros of a whole number such as "30"
  // would be cut.
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // "25.00" has become "25." by now and ends as "25"; "23.50" ends as "23.5".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// buttonWidth is the width ui::Button gives a label with its default padding.
float buttonWidth(std::string_view label) { return ui::MeasureText(label, 13, ui::SemiBold).x + 28; }

}  // namespace

// ---------------------------------------------------------------------------
// Import dialog

platform::FileFilter footageFilter() {
  platform::FileFilter f;
  f.name = "Video files (MP4, MOV, MXF, AVI, M4V)";
  for (std::string_view ext : {"mp4", "MP4", "mov", "MOV", "mxf", "MXF", "avi", "AVI", "m4v", "M4V"}) {
    f.patterns.push_back("*." + std::string(ext));
  }
  return f;
}

// The dialog runs on a background task and its answer returns through the window's Update.
// choosingFiles spans that whole trip, so a second call while a dialog is open does nothing.
void app::chooseFootage() {
  if (choosingFiles || !window) return;
  choosingFiles = true;
  fileDialog d;
  d.title = "Import footage";
  d.filters = {footageFilter()};
  std::shared_ptr<base::uiWindow> w = window;
  app* self = this;
  base::Go([w, self, d] {
    auto chosen = std::make_shared<base::Result<std::vector<std::string>>>(openFilesDialog(d));
    w->Update([self, chosen] {
      // Cleared ahead of the branches, so that an error or an empty answer also lets the dialog
      // open again.
      self->choosingFiles = false;
      if (!*chosen) {
        // The toast names the step already; the dialog layer's error may too.
        std::string why = chosen->error().Text();
        if (std::string_view step = "could not open the file dialog: "; why.starts_with(step)) why.erase(0, step.size());
        self->notify("error", "Couldn't open the file dialog: " + why);
      } else if (!(*chosen)->empty()) {
        // Reached only with at least one path; an empty list ends without a message.
        self->importFiles(**chosen);
      }
    });
  });
}

// ---------------------------------------------------------------------------
// Import rows

std::pair<std::string, std::string> importRowText(const importJob& job) {
  std::string name = fs::path(job.source).filename().string();
  if (job.migrate) name += " \u00b7 moving into Fernquill";
  std::string state;
  // The order of the tests matters: a job in its check phase is both running and copied, so
  // running must be asked before copied, or its progress would never show.
  if (!job.err.empty()) {
    state = "Import failed: " + job.err;
  } else if (job.running) {
    // At progress 0 the phase stands alone, without a percentage.
    state = job.progress > 0 ? fmt::format("{} \u00b7 {}%", job.phase, wholePercent(job.progress)) : job.phase;
  } else if (job.copied) {
    state = "Waiting to check the picture";
  } else {
    state = "Waiting to import";
  }
  return {name, state};
}

void app::importRows(ui::Ctx& c) {
  if (imports.empty()) return;
  // Buttons change the queue: walk a copy.
  const std::vector<std::shared_ptr<importJob>> jobs = imports;
  ui::BeginBox(c, {.gap = 8}, "imports");
  bool first = true;
  // The copied pointers also keep a job alive once cancelImport has taken it out of imports; its
  // id is still read afterwards to name the button.
  for (const auto& job : jobs) {
    if (!first) ui::Gap(c);
    first = false;
    // The rows reuse the same box names and button labels, so the job's id scopes them to keep
    // their ImGui ids apart.
    ImGui::PushID(job->id.c_str());
    // Read once, so that the row keeps one layout for the whole pass even when Try again clears
    // job->err midway.
    bool failed = !job->err.empty();
    // Only the copy phase of a new import offers Cancel. Migrations and jobs past their copy get
    // no button unless they fail.
    bool cancellable = !failed && !job->migrate && !job->copied;
    auto [name, state] = importRowText(*job);

    ui::BeginBox(c, {.padding = Pad::VH(10, 12), .fill = c.theme.surface, .border = c.theme.border,
                     .radius = c.theme.radius}, "row");
    ui::BeginRow(c, "row", 12);
    if (failed) {
      ui::IconView(c, "alert-circle", 16, c.theme.danger);
    } else if (job->running) {
      ui::Spinner(c, 16);
    } else {
      ui::IconView(c, "clock", 16, c.theme.mutedText);
    }
    ui::NextInRow(c);

    // The text column is laid out before the buttons, so their width is worked out ahead. The 6
    // must match the gap of the "buttons" row below.
    float buttons = failed ? buttonWidth("Try again") + 6 + buttonWidth("Dismiss")
                    : cancellable ? buttonWidth("Cancel")
                                  : 0;
    // The extra 12 is this row's own gap: with 400 left and buttons of 150, the text gets 238.
    float textWidth = std::max(0.0f, ui::RoomLeft(c) - (buttons > 0 ? buttons + 12 : 0));
    ui::BeginBox(c, {.width = std::max(textWidth, 1.0f), .gap = 4}, "text");
    ui::Text(c, name, {.size = 13, .weight = ui::SemiBold, .oneLine = true});
    ui::Gap(c);
    if (failed) {
      ui::Text(c, state, {.size = 12, .color = c.theme.danger, .wrap = true});
    } else {
      ui::Text(c, state, {.size = 12, .color = c.theme.mutedText, .oneLine = true});
      if (job->running) {
        ui::Gap(c);
        ui::ProgressBar(c, static_cast<float>(job->progress));
      }
    }
    ui::EndBox(c);

    if (failed) {
      ui::NextInRow(c);
      ui::BeginRow(c, "buttons", 6);
      if (outlineButton(c, "Try again")) retryImport(job);
      ui::NameLastItem(c, "Try again:" + job->id);
      ui::NextInRow(c);
      // A failed job is not running, so cancelImport drops it from the queue at once.
      if (ui::Button(c, "Dismiss", {.kind = ui::ButtonKind::Ghost})) cancelImport(job);
      ui::NameLastItem(c, "Dismiss:" + job->id);
      ui::EndRow(c);
    } else if (cancellable) {
      ui::NextInRow(c);
      // A waiting job goes at once. A running one only has its context cancelled, and its row
      // stays until copyDone drops it.
      if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Ghost})) cancelImport(job);
      ui::NameLastItem(c, "Cancel:" + job->id);
    }
    ui::EndRow(c);
    ui::Rect row = ui::EndBox(c);
    ui::Name(c, "import:" + job->id, row);
    ImGui::PopID();
  }
  ui::EndBox(c);
}

// ---------------------------------------------------------------------------
// The "Original" block

std::string formatCodec(const media::Details& details) {
  const std::string& codec = details.Codec;
  std::string out;
  if (codec == "h264") {
    out = "H.264";
  } else if (codec == "hevc") {
    out = "H.265";
  } else if (codec == "prores") {
    out = "ProRes";
    if (!details.Profile.empty() && details.Profile != "unknown") out += " " + details.Profile;
  } else if (codec == "dnxhd") {
    out = "DNxHD";
  } else if (codec == "mpeg2video") {
    out = "MPEG-2";
  } else if (codec == "mjpeg") {
    out = "Motion JPEG";
  } else if (codec == "av1") {
    out = "AV1";
  } else {
    // An unlisted codec shows under its raw name.
    out = codec;
  }
  // A 10-bit "h264" reads "H.264 10-bit"; a depth of 8 or an unset 0 adds nothing.
  if (details.BitDepth >= 9) out += fmt::format(" {}-bit", details.BitDepth);
  return out;
}

std::string formatBitRate(int64_t b) {
  // Adding half the divisor rounds the integer division to the nearest: 849,600 becomes 850,100
  // and gives "850 kbps".
  if (b < 1'000'000) return fmt::format("{} kbps", (b + 500) / 1000);
  if (b >= 10'000'000) return fmt::format("{} Mbps", (b + 500'000) / 1'000'000);
  std::string s = fmt::format("{:.1f}", static_cast<double>(b) / 1e6);
  // 2,040,000 is written "2.0" and shortened to "2 Mbps"; 9,960,000 rounds up to "10.0" and reads
  // "10 Mbps", in line with the branch above.
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s + " Mbps";
}

std::string originalLine(const library::Clip& draft, bool importing) {
  // An unmanaged draft has a job only while it is being migrated, since a new import adds its
  // draft after the copy is done.
  if (!draft.Managed()) return importing ? "Copying into Fernquill\u2026" : "Uses the original file directly.";
  // Counts on Media being set for a managed draft, so the Managed test has to come first.
  const media::Details& m = *draft.Media;
  std::string line = formatCodec(m);
  if (m.BitRate >= 1) line += " \u00b7 " + formatBitRate(m.BitRate);
  if (draft.Transcoded) line += " \u00b7 re-encoded as ProRes 422";
  if (m.RetimedFrom > 0) {
    // A RetimedFrom of 29.5 is written "29.50" and trimmed to "29.5".
    line += fmt::format(" \u00b7 {} fps, evened out from {}", formatFPS(m.FPS),
                        trimNumber(fmt::format("{:.2f}", m.RetimedFrom)));
  }
  return line;
}

void app::fileInfo(ui::Ctx& c, const library::Clip& draft) {
  const std::string& source = draft.Source();
  ui::BeginBox(c, {.gap = 6}, "original");
  fieldLabel(c, "Original", "");
  ui::Gap(c);

  // Measured with the button's own size and weight, so that the file name can leave room for it;
  // the 8 subtracted below is the row's gap.
  float show = ui::MeasureText("Show", 12.5, ui::SemiBold).x;
  ui::BeginRow(c, "source", 8);
  ui::IconView(c, "hard-drive", 14, c.theme.mutedText);
  ui::NextInRow(c);
  ui::Text(c, fs::path(source).filename().string(),
           {.size = 12.5, .oneLine = true, .width = std::max(1.0f, ui::RoomLeft(c) - show - 8)});
  ui::NextInRow(c);
  if (ui::Button(c, "Show", {.kind = ui::ButtonKind::Bare, .size = 12.5, .padding = Pad::All(0),
                             .color = c.theme.accent})) {
    openURL("file://" + fs::path(source).parent_path().string());
  }
  ui::EndRow(c);
  ui::Tooltip(c, source);

  ui::Gap(c);
  // importJobFor also finds jobs waiting for or running their check, but originalLine heeds the
  // flag only for unmanaged drafts.
  ui::Text(c, originalLine(draft, importJobFor(draft.ID) != nullptr),
           {.size = 11.5, .color = c.theme.mutedText, .wrap = true});
  ui::EndBox(c);
}

}  // namespace fernquill
