// The views of the upload road on the Drafts page: the weekly quota meter
// in the toolbar, the activity banner over the drafts list, and in a local
// draft's inspector the "Upload check" card with its black-bars switch, the
// upload file-name field and the upload panel at the inspector's foot.
// They are rebuilt every frame from the drafts, the upload jobs, the queue
// and the counts, and start work only through the upload functions.
#include <fmt/format.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/errors.hpp"
#include "base/unicode.hpp"
#include "spec/filename.hpp"
#include "ui/motion.hpp"

namespace fernquill {

using ui::Pad;

namespace {

// uploadPercent is the whole percent of a job's bytes, 0 while the total
// is unknown.
int uploadPercent(const uploadJob& job) { return job.total > 0 ? wholePercent(job.percent()) : 0; }

// levelLook is the icon and tone of an issue level.
std::pair<std::string_view, ui::Color> levelLook(const ui::Theme& theme, spec::Level level) {
  switch (level) {
    case spec::LevelInfo: return {"circle-check", theme.success};
    case spec::LevelOnRender: return {"wand-sparkles", theme.accent};
    case spec::LevelWarning: return {"triangle-alert", theme.warning};
    // Blocking leaves the switch and shares the return below with any value outside the listed
    // levels, so an unknown level is drawn as the most severe one rather than as harmless.
    case spec::LevelBlocking: break;
  }
  return {"circle-x", theme.danger};
}

// twoLines draws a wrapping text cut to its first two lines, the second
// ending in an ellipsis when it does not fit; the whole text is its name.
void twoLines(ui::Ctx& c, std::string_view text, float size, ui::Color color) {
  // The floor of 1 keeps a usable width when the row has no room left, since room is also passed
  // on as the width of both lines.
  float room = std::max(1.0f, ui::RoomLeft(c));
  auto words = base::Fields(text);
  std::string first;
  size_t i = 0;
  for (; i < words.size(); ++i) {
    std::string next = first.empty() ? words[i] : first + " " + words[i];
    // The first word is taken without measuring. A word wider than the room would otherwise leave
    // the first line empty and move everything to the second; this way it stays on line one and is
    // cut there.
    if (!first.empty() && ui::MeasureText(next, size).x > room) break;
    first = std::move(next);
  }
  std::string rest;
  // i still points at the word that did not fit, so the rest starts there and no word is lost or
  // drawn twice. When all words fitted, rest stays empty and only one line is drawn.
  for (; i < words.size(); ++i) rest += (rest.empty() ? "" : " ") + words[i];
  ImVec2 start = ImGui::GetCursorScreenPos();
  ui::Text(c, first, {.size = size, .color = color, .oneLine = true, .width = room});
  if (!rest.empty()) ui::Text(c, rest, {.size = size, .color = color, .oneLine = true, .width = room});
  // The height comes from how far the cursor moved, so the named area covers one line or two as
  // drawn. The name is given the uncut text, which keeps the cut part readable there.
  ImVec2 end = ImGui::GetCursorScreenPos();
  ui::Name(c, text, {start.x, start.y, room, end.y - start.y});
}

}  // namespace

// Draws one issue as an icon and a wrapping text. Every row uses the same inner id "issue", so the
// key pushed around it is what tells rows apart; rows drawn in the same id scope need different
// keys.
void issueRow(ui::Ctx& c, spec::Level level, std::string_view key, std::string_view text) {
  auto [icon, tone] = levelLook(c.theme, level);
  // The begin and end form of PushID is needed because a string_view need not end in a null
  // character.
  ImGui::PushID(key.data(), key.data() + key.size());
  ui::BeginRow(c, "issue", 8);
  ui::IconView(c, icon, 14, tone);
  ui::NextInRow(c);
  ui::Rect r = ui::Text(c, text, {.size = 12, .wrap = true});
  ui::EndRow(c);
  ImGui::PopID();
  ui::Name(c, text, r);
}

// ---------------------------------------------------------------------------
// The quota meter

void app::quotaMeter(ui::Ctx& c) {
  // Without counts there is nothing true to show, so the meter is left out rather than drawn as
  // zero.
  if (!uploadCount) return;
  int64_t week = uploadCount->Week, month = uploadCount->Month;
  int weekly = weeklyLimit(), monthly = monthlyLimit();
  // The tone is asked for with both the week's and the month's figures, while the bar and the
  // count show the week alone. A change of colour may therefore come from the month, which only
  // the tooltip spells out.
  quotaLevel level = quotaTone(week, month, weekly, monthly);
  ui::Color tone = level == quotaLevel::danger    ? c.theme.danger
                   : level == quotaLevel::warning ? c.theme.warning
                                                  : c.theme.accent;
  ui::BeginBox(c, {.padding = Pad::VH(4, 8), .width = -1, .radius = 8}, "quota");
  ui::BeginRow(c, "quota-row", 8);
  std::string figures = fmt::format("{} / {}", week, weekly);
  ui::Figure(c, "quota-count", figures, {.size = 12, .weight = ui::SemiBold, .oneLine = true, .tabular = true});
  ui::NextInRow(c);
  // The bar: the track, and the fill springing to the week's share.
  constexpr float barW = 56, barH = 4;
  float shown = ui::Spring(c, "quota-fill", meterFraction(week, weekly), 0.5);
  ImVec2 at = ImGui::GetCursorScreenPos();
  float lineH = 12 * 1.3f;
  // Centres the bar on the text line: with a line height of 15.6 and a bar of 4 it starts 5.8
  // below the cursor.
  ImVec2 pos(at.x, at.y + (lineH - barH) / 2);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, ImVec2(pos.x + barW, pos.y + barH), c.theme.border.U32(), 2);
  if (shown > 0) {
    // The clamp keeps the fill inside the track whatever value the spring passes through. A shown
    // value of 0.5 fills 28 of the 56 pixels.
    dl->AddRectFilled(pos, ImVec2(pos.x + barW * std::clamp(shown, 0.0f, 1.0f), pos.y + barH), tone.U32(), 2);
  }
  // Drawing through the draw list does not move the layout cursor, so the Dummy claims the bar's
  // space; without it the next text would land on top of the bar.
  ImGui::Dummy(ImVec2(barW, lineH));
  ui::NextInRow(c);
  ui::Text(c, "this week", {.size = 12, .color = c.theme.mutedText, .oneLine = true});
  ui::EndRow(c);
  ui::Rect box = ui::EndBox(c);
  // The whole meter takes the pointer, for its tooltip.
  ImVec2 after = ImGui::GetCursorScreenPos();
  // The button is laid over the finished box, whose size is known only after EndBox, and the
  // cursor is then put back so that the layout below is not shifted. ImGui asserts on a zero-sized
  // InvisibleButton, hence the minimum of 1.
  ImGui::SetCursorScreenPos(ImVec2(box.x, box.y));
  ImGui::InvisibleButton("##quota", ImVec2(std::max(box.w, 1.0f), std::max(box.h, 1.0f)));
  ImGui::SetCursorScreenPos(after);
  ui::Tooltip(c, fmt::format("{} of {} uploads this month \u00b7 the week resets Monday 00:00 UTC", month, monthly));
  // The names are indexed by the numeric value of quotaLevel, so their order has to follow the
  // enum; a new or moved level needs the same change here.
  static constexpr std::string_view toneNames[] = {"normal", "warning", "danger"};
  ui::Name(c, fmt::format("Uploads this week: {} ({})", figures, toneNames[int(level)]), box);
}

// ---------------------------------------------------------------------------
// The activity banner

app::activityLine app::uploadActivityLine() {
  // Works out the banner's texts without drawing anything. A job in uploads comes first, then a
  // render the batch is waiting for, and with neither the line says that the next upload is
  // starting. The title and the cancel texts are then built the same way for all three cases.
  activityLine out;
  const uploadJob* job = nullptr;
  std::string draftPath;
  for (const auto& [path, j] : uploads) {
    // The running upload before link jobs beside it.
    if (!job || (!j->phase.empty() && job->phase.empty())) {
      job = j.get();
      draftPath = path;
    }
  }
  if (job) {
    out.job = true;
    // Link jobs, whose phase is empty, and the "Applying metadata" phase fall outside this test,
    // so the banner's button is disabled for them.
    out.cancellable = job->phase == "Uploading" || job->phase == "Processing";
    if (job->phase == "Uploading") {
      out.status = fmt::format("{}%", uploadPercent(*job));
      if (auto note = job->pace(uploadClock::now())) out.status += " \u00b7 " + note->first;
      // progress is set only while bytes are being sent or a render reports its state, and the
      // banner draws a bar only when it is set. An unknown total gives 0, which shows an empty bar
      // instead of none.
      out.progress = job->total > 0 ? float(job->percent()) : 0.0f;
    } else {
      out.status = job->phase;
    }
  } else {
    out.cancellable = true;
    draftPath = batch.renderFor;
    if (!batch.renderFor.empty()) {
      const library::Clip* d = clipByPath(batch.renderFor);
      // Renders are kept by clip ID while uploads are kept by path, so the draft has to be looked
      // up first. A missing draft, a missing entry and a null entry all end in the plain
      // "Rendering for upload" without a percent.
      auto it = d ? renders.find(d->ID) : renders.end();
      if (it != renders.end() && it->second && it->second->state == renderRendering) {
        out.status = fmt::format("Rendering for upload {}%", wholePercent(it->second->progress));
        out.progress = float(it->second->progress);
      } else if (it != renders.end() && it->second && it->second->state == renderWaiting) {
        out.status = "Waiting for another render to finish";
      } else {
        out.status = "Rendering for upload";
      }
    } else {
      out.status = "Starting the next upload";
    }
  }
  std::string name;
  // The name stays empty when no path was chosen or the draft is no longer found; the batch title
  // then leaves out its last part.
  if (const library::Clip* d = draftPath.empty() ? nullptr : clipByPath(draftPath)) name = uploadName(*d);
  if (batch.total < 2) {
    out.title = "Uploading " + name;
  } else {
    // The position is the batch size less the drafts still waiting: 5 in all with 2 waiting and
    // one running gives 3 of 5. Between two uploads nothing runs, so those 3 are behind it and the
    // one about to start is the 4th. With none waiting that step would give 6 of 5, which the min
    // holds at 5. The casts come before the subtraction so that it is signed.
    int64_t position = int64_t(batch.total) - int64_t(batch.uploadNext.size());
    if (!job && batch.renderFor.empty()) position++;
    position = std::min<int64_t>(position, batch.total);
    out.title = fmt::format("Uploading batch \u00b7 {} of {}", position, batch.total);
    if (!name.empty()) out.title += " \u00b7 " + name;
  }
  out.cancelLabel = batch.uploadNext.empty() ? "Cancel" : "Cancel all";
  if (!batch.uploadNext.empty()) {
    out.cancelTip = "Stops this upload and drops the " + plural(int64_t(batch.uploadNext.size()), "draft") +
                    " waiting behind it";
  }
  return out;
}

// Draws the banner from uploadActivityLine while uploadBusy holds, and takes no space otherwise.
// Its button goes to cancelUploads, which covers the whole batch, unlike the Cancel in
// uploadPanel, which calls the cancel function of one job.
void app::uploadActivity(ui::Ctx& c) {
  if (!uploadBusy()) return;
  activityLine line = uploadActivityLine();
  ui::BeginBox(c, {.padding = Pad::VH(10, 12), .fill = c.theme.accent.Alpha(0.08), .border = c.theme.accent.Alpha(0.30),
                   .radius = c.theme.radius, .gap = 8},
               "upload-activity");
  ui::BeginRow(c, "activity-row", 10);
  ui::Spinner(c, 14, c.theme.accent);
  ui::NextInRow(c);
  // The button's width is worked out before the text box is opened, because the box must leave
  // room for it. The box gets the remaining width less the button and the row's gap of 10, so a
  // long title is cut instead of pushing the button out.
  float buttonW = ui::MeasureText(line.cancelLabel, 13, ui::SemiBold).x + 28;
  ui::BeginBox(c, {.width = std::max(1.0f, ui::RoomLeft(c) - buttonW - 10), .gap = 2}, "activity-text");
  ui::Rect title = ui::Text(c, line.title, {.size = 13, .weight = ui::SemiBold, .oneLine = true});
  ui::Name(c, line.title, title);
  ui::Gap(c);
  ui::Rect status = ui::Text(c, line.status, {.size = 12, .color = c.theme.mutedText, .oneLine = true});
  ui::Name(c, line.status, status);
  ui::EndBox(c);
  ui::NextInRow(c);
  if (ui::Button(c, line.cancelLabel, {.kind = ui::ButtonKind::Ghost, .disabled = !line.cancellable,
                                       .tooltip = line.cancelTip})) {
    cancelUploads();
  }
  ui::EndRow(c);
  if (line.progress) {
    ui::Gap(c);
    ui::ProgressBar(c, *line.progress, 0, 4, c.theme.accent);
  }
  ui::EndBox(c);
  // The spinner turns and the percent moves while the banner shows.
  c.RedrawIn(1.0 / 30);
}

// ---------------------------------------------------------------------------
// The check card

app::checkBadge app::uploadCheckBadge(const std::vector<spec::Issue>& issues, bool checkingPicture) {
  // The order of the tests is the priority: a blocking issue wins over a running picture check,
  // and that wins over the tips. Warnings are only counted into the text and keep the success
  // tone, since they do not stop an upload; the other levels do not affect the badge.
  bool blocking = std::any_of(issues.begin(), issues.end(), [](const auto& i) { return i.Level == spec::LevelBlocking; });
  if (blocking) return {"Fix before uploading", checkBadge::danger};
  if (checkingPicture) return {"Checking", checkBadge::accent};
  auto warnings = std::count_if(issues.begin(), issues.end(), [](const auto& i) { return i.Level == spec::LevelWarning; });
  if (warnings == 0) return {"File ready", checkBadge::success};
  return {"File ready \u00b7 " + plural(warnings, "tip"), checkBadge::success};
}

void app::uploadCheckCard(ui::Ctx& c, library::Clip& d) {
  auto [plan, issues, valid] = uploadPlan(d);
  // Without a valid plan there is no card. A draft that already has a RemoteID or is still being
  // imported shows nothing, and any other shows its first upload blocker, if it has one, as a
  // plain problem text.
  if (!valid) {
    if (!d.RemoteID.empty() || importJobFor(d.ID)) return;
    auto blockers = uploadBlockers(d);
    if (!blockers.empty()) problemText(c, blockers.front(), {});
    return;
  }
  // Duplicates join the issues before the badge and the blocking flag are worked out, so a
  // blocking duplicate counts in both and also gets its own row below.
  for (auto& issue : duplicateIssues(d)) issues.push_back(std::move(issue));
  bool checkingPicture = checking(d.ID);
  bool blocking = std::any_of(issues.begin(), issues.end(), [](const auto& i) { return i.Level == spec::LevelBlocking; });
  checkBadge badge = uploadCheckBadge(issues, checkingPicture);
  ui::Color tone = badge.tone == checkBadge::danger ? c.theme.danger
                   : badge.tone == checkBadge::accent ? c.theme.accent
                                                      : c.theme.success;
  section(
      c, "check", "Upload check", blocking || checkingPicture,
      [&](ui::Ctx& c) {
        ui::Rect r = toneBadge(c, badge.text, tone);
        ui::Name(c, "Upload check: " + badge.text, r);
      },
      [&](ui::Ctx& c) {
        ui::BeginBox(c, {.gap = 10}, "check-body");
        bool first = true;
        // Each part of the body is optional, so a part calls next before drawing itself. The gap
        // is then set between parts only, with none above whichever part happens to come first.
        auto next = [&] {
          if (!first) ui::Gap(c);
          first = false;
        };
        if (checkingPicture) {
          next();
          ui::BeginRow(c, "checking", 8);
          ui::Spinner(c, 14, c.theme.accent);
          ui::NextInRow(c);
          ui::Text(c, "Checking the picture. Editing and upload open when it's done.",
                   {.size = 12, .color = c.theme.mutedText, .wrap = true});
          ui::EndRow(c);
          c.RedrawIn(1.0 / 30);
        }
        if (plan.Render) {
          next();
          std::string reasons;
          for (const auto& r : plan.Reasons) reasons += (reasons.empty() ? "" : ", ") + r;
          std::string text = "Rendered for upload: " + reasons;
          ui::Rect r = ui::Text(c, text, {.size = 12, .color = c.theme.mutedText, .wrap = true});
          ui::Name(c, text, r);
        }
        for (const auto& blocker : uploadBlockers(d)) {
          // Limit blockers are recognised by the end of their text, so this depends on the wording
          // uploadBlockers produces; rewording that message makes the row vanish from the card.
          // The other blockers are left to the upload panel.
          if (!blocker.ends_with("upload limit reached.")) continue;
          next();
          issueRow(c, spec::LevelBlocking, "limit", blocker);
        }
        // The rows point into issues, so that vector must not grow or be reordered until they are
        // drawn. Passed checks are counted even while hidden, because the toggle's label needs
        // their number.
        std::vector<const spec::Issue*> rows;
        int passed = 0;
        for (const auto& issue : issues) {
          if (issue.Level == spec::LevelInfo) passed++;
          if (issue.Level != spec::LevelInfo || showAllChecks) rows.push_back(&issue);
        }
        if (!rows.empty()) {
          next();
          ui::BeginBox(c, {.gap = 6}, "issues");
          for (size_t i = 0; i < rows.size(); ++i) {
            if (i > 0) ui::Gap(c);
            // The row's index is added to the key so that two issues with the same key still get
            // separate ids.
            issueRow(c, rows[i]->Level, rows[i]->Key + "#" + std::to_string(i), rows[i]->Text);
          }
          ui::EndBox(c);
        }
        // barsSwitch may return without drawing and reports nothing back, so a moved cursor is the
        // sign that it drew. Only then does it count as a part, which makes the toggle below it
        // get its gap.
        ImVec2 before = ImGui::GetCursorScreenPos();
        barsSwitch(c, d);
        if (ImGui::GetCursorScreenPos().y != before.y) first = false;
        next();
        std::string toggle = showAllChecks ? "Hide passed" : fmt::format("{} passed", passed);
        if (ui::Button(c, toggle, {.kind = ui::ButtonKind::Bare, .size = 12, .padding = Pad::All(0),
                                   .color = c.theme.accent})) {
          // The rows above are already drawn, so the change shows in the next frame. The flag
          // belongs to app and not to the draft, so it holds for the other drafts' cards too.
          showAllChecks = !showAllChecks;
        }
        ui::EndBox(c);
      });
}

void app::barsSwitch(ui::Ctx& c, library::Clip& d) {
  if (!d.Analysis || !d.Media || !d.RemoteID.empty()) return;
  const media::Analysis& an = *d.Analysis;
  if (an.CropW == 0 || an.CropH == 0) return;
  // The switch is offered only when the found crop takes off more than 2% of the width or of the
  // height. For a picture 1920 wide the limit is 1881.6: a crop to 1880 shows the switch, one to
  // 1900 does not unless the height qualifies.
  if (!(double(d.Media->Width) * 0.98 > double(an.CropW) || double(d.Media->Height) * 0.98 > double(an.CropH))) return;
  // The switch is locked while this draft has an upload job or an entry in renders, so the choice
  // cannot change under work already under way. The two maps have different keys, path and ID.
  bool busy = uploads.contains(d.Path) || renders.contains(d.ID);
  bool crop = media::CropsBars(d.Analysis, *d.Media, d.Edit);
  ui::BeginRow(c, "bars", 10);
  ui::Text(c, "Crop black bars", {.size = 12.5, .width = std::max(1.0f, ui::RoomLeft(c) - 32 - 10)});
  ui::NextInRow(c);
  bool value = crop;
  ImGui::PushID("crop-bars");
  bool flipped = ui::Switch(c, "", value, busy);
  ImGui::PopID();
  ui::NameLastItem(c, "Crop black bars");
  ui::EndRow(c);
  if (!flipped || value == crop) return;
  bool automatic = an.Letterboxed(d.Media->Width, d.Media->Height);
  // Bars stays empty when the choice agrees with what the analysis gives, and holds "crop" or
  // "keep" only when it departs from it. With a letterboxed picture, switching off stores "keep"
  // and switching on again stores the empty value, not "crop".
  d.Edit.Bars = value == automatic ? "" : value ? "crop" : "keep";
  saveDrafts(false);
}

// ---------------------------------------------------------------------------
// The file-name field

void app::uploadNameField(ui::Ctx& c, library::Clip& d) {
  if (!d.Managed() || !d.RemoteID.empty()) return;
  // The old name is kept before the default is filled in, so filling it in counts as a change and
  // reaches libraryEdited below, just as typing does. A field the user clears is given the default
  // stem again in the next frame.
  std::string before = d.UploadName;
  if (d.UploadName.empty()) d.UploadName = uploadStem(d);
  std::string ext = uploadExt(d);
  ui::BeginBox(c, {.gap = 6}, "upload-name");
  ui::BeginRow(c, "upload-name-label", 8);
  ui::Text(c, "File name on RuvirIve", {.size = 12, .weight = ui::SemiBold, .color = c.theme.text.Alpha(0.85)});
  ui::RowSpacer(c);
  // The length is counted in code points, not bytes, and includes the extension: a stem of 8
  // characters with a 4-character extension counts 12. The line is drawn before the text box, so
  // it follows an edit one frame later.
  std::string counter = fmt::format("{} / {}", base::CodePointCount(d.UploadName + ext), spec::kMaxFileName);
  ui::Rect counted = ui::Text(c, counter, {.size = 11.5, .color = c.theme.mutedText, .tabular = true});
  ui::EndRow(c);
  ui::Name(c, counter, counted);
  ui::Gap(c);
  ui::BeginRow(c, "upload-name-row", 8);
  float extW = ui::MeasureText(ext, 12.5f).x;
  ui::TextBox(c, "File name on RuvirIve", d.UploadName, {.width = std::max(60.0f, ui::RoomLeft(c) - extW - 8)});
  ui::NextInRow(c);
  ui::Text(c, ext, {.size = 12.5, .color = c.theme.mutedText});
  ui::EndRow(c);
  ui::Gap(c);
  // The other drafts' checks see the new name at once.
  if (d.UploadName != before) libraryEdited();
  auto taken = nameTaken(d);
  problemText(c, spec::FileNameProblem(d.UploadName + ext, taken), "Can't be changed after upload.");
  if (!base::TrimSpace(d.Title).empty()) {
    ui::Gap(c);
    if (ui::Button(c, "Name from title", {.kind = ui::ButtonKind::Bare, .size = 12, .padding = Pad::All(0),
                                          .color = c.theme.accent})) {
      // The title is first turned into a file name and then made unique against the same taken
      // names that the problem text above was checked with.
      d.UploadName = spec::UniqueFileName(spec::CleanFileName(d.Title, ext), ext, taken);
      saveDrafts(false);
    }
  }
  ui::EndBox(c);
}

// ---------------------------------------------------------------------------
// The upload panel

void app::uploadPanel(ui::Ctx& c, library::Clip& d, const builder& trailing) {
  // The panel has three forms, tested in this order: a job under the draft's path, a sent draft
  // waiting to be listed, and otherwise the upload button. The caller's trailing controls are
  // drawn once in each. The first two forms use this row of their own, pushed to the right by the
  // spacer; the last puts them beside the button.
  auto trailingRow = [&] {
    ui::BeginRow(c, "panel-extra", 6);
    ui::RowSpacer(c);
    trailing(c);
    ui::EndRow(c);
  };
  ui::BeginBox(c, {.gap = 8}, "upload-panel");
  if (auto it = uploads.find(d.Path); it != uploads.end()) {
    // The shared pointer is copied so that the job outlives its map entry for the rest of this
    // branch, even if cancelling or something in the trailing controls removes it from uploads.
    std::shared_ptr<uploadJob> job = it->second;
    bool sending = job->phase == "Uploading";
    std::string status = job->phase;
    if (sending) {
      status = fmt::format("Uploading {}%", uploadPercent(*job));
      if (job->total > 0) status += " \u00b7 " + sentOf(job->sent, job->total);
    }
    ui::BeginRow(c, "upload-status", 8);
    ui::Spinner(c, 14, c.theme.accent);
    ui::NextInRow(c);
    ui::Rect r = ui::Text(c, status, {.size = 12.5, .oneLine = true, .width = std::max(1.0f, ui::RoomLeft(c))});
    ui::Name(c, status, r);
    ui::EndRow(c);
    if (sending) {
      ui::Gap(c);
      ui::ProgressBar(c, float(job->percent()), 0, 6, c.theme.accent);
      if (auto note = job->pace(uploadClock::now())) {
        ui::Gap(c);
        std::string text = upperFirst(note->first);
        ui::Rect n = ui::Text(c, text, {.size = 11.5, .color = note->second ? c.theme.warning : c.theme.mutedText,
                                        .wrap = true});
        ui::Name(c, text, n);
      }
    }
    ui::Gap(c);
    bool cancellable = sending || job->phase == "Processing";
    // The button stands first in the condition because calling it is what draws it; with the
    // cancel test in front, a job without a cancel function would lose its button.
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Ghost, .fullWidth = true, .disabled = !cancellable}) &&
        job->cancel) {
      job->cancel();
    }
    ui::Gap(c);
    trailingRow();
    c.RedrawIn(1.0 / 30);
  } else if (awaitsListing(d)) {
    std::string text = "Sent to RuvirIve as \u201c" + d.SentName +
                       "\u201d, which is still processing it. The draft's metadata is applied when it appears in your "
                       "Workspace.";
    ui::Rect r = ui::Text(c, text, {.size = 12, .color = c.theme.mutedText, .wrap = true});
    ui::Name(c, text, r);
    ui::Gap(c);
    ui::BeginRow(c, "sent-actions", 8);
    float againW = ui::MeasureText("Upload again", 13, ui::SemiBold).x + 28;
    if (ui::Button(c, "Check now", {.kind = ui::ButtonKind::Outline, .width = std::max(1.0f, ui::RoomLeft(c) - againW - 8),
                                    .disabled = sent.running, .border = c.theme.text.Alpha(0.28),
                                    .borderWidth = 1.0f})) {
      checkSentDrafts(true);
    }
    ui::NextInRow(c);
    if (ui::Button(c, "Upload again", {.kind = ui::ButtonKind::Ghost, .disabled = uploadBusy(),
                                       .tooltip = "Only if it never appears on RuvirIve: uploading twice makes a "
                                                  "duplicate"})) {
      forgetSent(d.Path);
    }
    ui::EndRow(c);
    ui::Gap(c);
    trailingRow();
  } else {
    auto blockers = uploadBlockers(d);
    bool busy = uploadBusy();
    auto [plan, issues, valid] = uploadPlan(d);
    (void)issues;
    std::string label = valid && plan.Render && !uploadFile(d).second ? "Render and upload" : "Upload to RuvirIve";
    // Metadata problems are looked up only when nothing blocks the upload, so the blocker's
    // message and the normal button take precedence. They do not disable the button; they change
    // it to the outlined "Upload without metadata", which starts the same upload.
    size_t problems = blockers.empty() ? draftEdit(d).Problems().size() : 0;
    std::string tip = !blockers.empty() ? blockers.front() : busy ? "Wait for the upload in progress to finish" : "";
    // The inspector's own buttons follow in the same row; their width is
    // known from the last frame.
    float& extraW = ui::Local<float>(c, "upload-extra-w");
    ui::BeginRow(c, "upload-actions", 6);
    // With 300 of room and trailing controls 100 wide, the button gets 300 - 100 - 6 = 194. While
    // extraW is 0 it takes the whole row and no gap is deducted, so a change in the trailing
    // controls' width is made up for one frame later.
    float buttonW = std::max(60.0f, ui::RoomLeft(c) - extraW - (extraW > 0 ? 6 : 0));
    bool disabled = busy || !blockers.empty();
    bool clicked = problems > 0
                       ? ui::Button(c, "Upload without metadata",
                                    {.kind = ui::ButtonKind::Outline, .width = buttonW, .disabled = disabled,
                                     .tooltip = tip, .border = c.theme.text.Alpha(0.28), .borderWidth = 1.0f})
                       : ui::Button(c, label, {.kind = ui::ButtonKind::Primary, .icon = "upload", .width = buttonW,
                                               .disabled = disabled, .tooltip = tip});
    ui::NextInRow(c);
    ImVec2 start = ImGui::GetCursorScreenPos();
    // The group makes ImGui treat the trailing controls as one item, so GetItemRectMax below gives
    // their common right edge. Its distance from start is stored for the next frame's button.
    ImGui::BeginGroup();
    ui::BeginRow(c, "panel-extra", 6);
    trailing(c);
    ui::EndRow(c);
    ImGui::EndGroup();
    extraW = ImGui::GetItemRectMax().x - start.x;
    ui::EndRow(c);
    // Another upload, a queue or a render for upload may have started in
    // this frame, after the button was drawn enabled.
    if (clicked && uploads.empty() && batch.uploadNext.empty() && batch.renderFor.empty()) startUpload(d.Path);
    if (!blockers.empty()) {
      ui::Gap(c);
      std::string first = blockers.front();
      // Only the first blocker is spelled out: three of them give its text and "(+2 more)".
      // twoLines may cut that ending on screen, but keeps it in the name.
      if (blockers.size() > 1) first += fmt::format(" (+{} more)", blockers.size() - 1);
      twoLines(c, first, 11.5, c.theme.mutedText);
    } else if (problems > 0) {
      ui::Gap(c);
      ui::BeginRow(c, "metadata-problems", 6);
      ui::IconView(c, "triangle-alert", 13, c.theme.warning);
      ui::NextInRow(c);
      std::string text = plural(int64_t(problems), "metadata problem") +
                         ". The clip would wait in the Workspace until fixed there.";
      ui::Rect r = ui::Text(c, text, {.size = 11.5, .color = c.theme.mutedText, .wrap = true});
      ui::Name(c, text, r);
      ui::EndRow(c);
    }
  }
  ui::EndBox(c);
}

}  // namespace fernquill
