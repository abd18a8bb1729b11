// The Account page: who is signed in, with refresh and sign-out; earnings,
// portfolio, collaboration and updates; and the upload limits with their
// meters. The card frame every card of the page uses is the kit's card.
#include <algorithm>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/account/stats.hpp"
#include "ui/motion.hpp"

namespace fernquill {

using ui::Color;
using ui::Pad;

// The danger test compares the integers, so no rounding can delay it; the fraction decides only
// the warning. With a limit of 100, 79 is normal, 80 warns and 100 is danger. Raising the limit to
// at least 1 only guards the division: a limit of 0 is danger even at a count of 0.
meterTone limitTone(int64_t count, int64_t limit) {
  float fraction = float(count) / float(std::max<int64_t>(limit, 1));
  if (count >= limit) return meterTone::danger;
  if (fraction >= 0.8f) return meterTone::warning;
  return meterTone::normal;
}

// Only the top is capped here. A count of 150 against 100 gives 1, while a negative count would
// stay negative until limitMeter clamps the width it draws.
float meterFraction(int64_t count, int64_t limit) {
  return std::min(float(count) / float(std::max<int64_t>(limit, 1)), 1.0f);
}

void app::accountView(ui::Ctx& c) {
  refreshUploadCount(false);
  loadStats(false);
  // loadStats(false) is called on each drawn frame and returns early until its interval is over,
  // so the due times are passed on for a frame to come when a load may start.
  redrawWhenDue(c, {uploadCountDue(), statsDue()});
  // A failed refresh leaves CapturedAt zero and busy false again. Without summaryTried, set before
  // the call, each later frame would start another refresh.
  if (signIn.snapshot.CapturedAt.IsZero() && !signIn.busy && signIn.session && window && !summaryTried) {
    summaryTried = true;
    refresh();
  }

  ui::BeginScroll(c, "##account");
  float room = ImGui::GetContentRegionAvail().x;
  // The column keeps 28 free on both sides and is centred once it reaches 640. A room of 1000
  // gives a column of 640 indented by 180; a room of 500 gives 444 indented by 28.
  float column = std::min(640.0f, std::max(0.0f, room - 56));
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(28.0f, (room - column) / 2));
  ui::BeginBox(c, {.padding = {28, 0, 28, 0}, .width = column, .gap = 16}, "account-column");
  // A card that drew nothing takes no gap either.
  auto place = [&](void (app::*draw)(ui::Ctx&)) {
    float before = ImGui::GetCursorPosY();
    (this->*draw)(c);
    // portfolioCard, for one, returns without drawing until there are counts, which leaves the
    // cursor where it was. The last card is called outside place, so no gap trails the column.
    if (ImGui::GetCursorPosY() > before) ui::Gap(c);
  };
  place(&app::accountCard);
  place(&app::earningsCard);
  place(&app::portfolioCard);
  place(&app::collaborationCard);
  place(&app::updatesCard);
  uploadLimitsCard(c);
  ui::EndBox(c);
  ui::EndScroll(c);

  // Drawn after the cards and outside the scroll area, so a click in accountCard that raises
  // confirmSignOut is seen in the same frame.
  signOutDialog(c);
}

void app::accountCard(ui::Ctx& c) {
  card(c, [&](ui::Ctx& c) {
    ui::BeginRow(c, "account-row", 14);
    // The account's badge: a user icon on a tinted circle.
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(ImVec2(pos.x + 20, pos.y + 20), 20, c.theme.accent.Alpha(0.14).U32(), 32);
    ui::IconGlyph(dl, "circle-user-round", ImVec2(pos.x + 10, pos.y + 10), 20, c.theme.accent);
    // Draw list shapes take no room in the layout. This reserves the 40 by 40 square the circle
    // covers, and without it the text would start on top of the badge.
    ImGui::Dummy(ImVec2(40, 40));
    ui::NextInRow(c);
    ImGui::BeginGroup();
    ui::Text(c, "RuvirIve", {.size = 15, .weight = ui::Bold, .oneLine = true});
    ui::VSpace(4);
    ui::Text(c, "Signed in", {.size = 12.5, .color = c.theme.mutedText, .oneLine = true});
    ImGui::EndGroup();
    ui::RowSpacer(c);
    // refresh does not test signIn.busy itself, so its callers do: the button is handed the flag,
    // and accountView checks it first.
    if (ui::IconButton(c, "refresh-cw", "Refresh", 30, 16, signIn.busy)) refresh();
    ui::NextInRow(c);
    // Only raises the flag; signing out itself waits for the button in signOutDialog.
    if (outlineButton(c, "Sign out\u2026", signIn.busy)) confirmSignOut = true;
    ui::EndRow(c);
    ui::Gap(c);
    rememberLoginSwitch(c);
  });
}

void app::uploadLimitsCard(ui::Ctx& c) {
  card(c, [&](ui::Ctx& c) {
    ui::Text(c, "Upload limits", {.size = 15, .weight = ui::Bold});
    // Until a count has arrived the card shows only its title and the limit setting, not meters at
    // zero.
    if (uploadCount) {
      ui::Gap(c);
      constexpr float gap = 12;
      // Two meters share the room less the one gap between them: 600 gives 294 each.
      float each = (ui::RoomLeft(c) - gap) / 2;
      ui::BeginRow(c, "meters", gap);
      limitMeter(c, "This week", uploadCount->Week, weeklyLimit(), each);
      ui::NextInRow(c);
      limitMeter(c, "This month", uploadCount->Month, monthlyLimit(), each);
      ui::EndRow(c);
    }
    ui::Gap(c);
    if (settings.LegacyDetected) {
      ui::BeginRow(c, "legacy", 8);
      ui::IconView(c, "badge-check", 14, c.theme.success);
      ui::NextInRow(c);
      constexpr std::string_view text = "Higher limits: your account predates Apr 15, 2025.";
      ui::Rect r = ui::Text(c, text, {.size = 12.5, .wrap = true});
      ui::EndRow(c);
      ui::Name(c, text, r);
    } else {
      bool legacy = settings.LegacyLimits;
      ui::Checkbox(c, "Account registered before Apr 15, 2025 (higher limits)", legacy);
      // This runs on each frame, so the settings are saved only when the box has changed the local
      // copy.
      if (legacy != settings.LegacyLimits) {
        settings.LegacyLimits = legacy;
        saveSettings();
      }
    }
    ui::Gap(c);
    ui::Text(c, "Weeks reset Monday 00:00 UTC.", {.size = 12, .color = c.theme.mutedText});
  });
}

void app::limitMeter(ui::Ctx& c, std::string_view label, int64_t count, int64_t limit, float width) {
  meterTone tone = limitTone(count, limit);
  Color color = tone == meterTone::danger    ? c.theme.danger
                : tone == meterTone::warning ? c.theme.warning
                                             : c.theme.accent;
  // Both meters use the same inner names, such as "meter" and "fill". The label in the ID stack
  // keeps them apart, so the labels on one card must differ.
  ImGui::PushID(label.data(), label.data() + label.size());
  ui::BeginBox(c, {.padding = Pad::VH(12, 14), .width = width, .fill = c.theme.background, .radius = c.theme.radius,
                   .gap = 6},
               "meter");
  ui::BeginRow(c, "figures", 4);
  ui::Rect figure = ui::Figure(c, "count", fmt::format("{}", count), {.size = 22, .weight = ui::Bold, .tabular = true});
  ui::NextInRow(c);
  // The limit sits on the count's baseline.
  ImVec2 at = ImGui::GetCursorScreenPos();
  // The 13 is the size of the limit's text drawn next; change the two together or the baselines
  // part.
  ImGui::SetCursorScreenPos(ImVec2(at.x, figure.y + figure.h - 13 * 1.3f - 3));
  ui::Text(c, fmt::format("/ {}", limit), {.size = 13, .color = c.theme.mutedText});
  ui::EndRow(c);
  ui::Gap(c);
  // The bar: the track, then the fill springing to the new share.
  float shown = ui::Spring(c, "fill", meterFraction(count, limit), 0.5);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  float w = ui::RoomLeft(c);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + 4), c.theme.border.U32(), 2);
  // A spring can run past its target, so the share is clamped to keep the fill inside the track.
  // At zero nothing is drawn, not even the rounded ends.
  if (shown > 0) dl->AddRectFilled(pos, ImVec2(pos.x + w * std::clamp(shown, 0.0f, 1.0f), pos.y + 4), color.U32(), 2);
  ImGui::Dummy(ImVec2(w, 4));
  ui::Gap(c);
  ui::Text(c, label, {.size = 12, .color = c.theme.mutedText});
  ui::Rect box = ui::EndBox(c);
  ImGui::PopID();
  static constexpr std::string_view toneNames[] = {"normal", "warning", "danger"};
  // toneNames is indexed by the enum's value and must keep the order of meterTone. A meter at 80
  // of 100 is named "This week: 80 / 100 (warning)".
  ui::Name(c, fmt::format("{}: {} / {} ({})", label, count, limit, toneNames[int(tone)]), box);
}

void app::signOutDialog(ui::Ctx& c) {
  if (!confirmSignOut) return;
  modalDialog(c, confirmSignOut, "Sign out of RuvirIve?", [&](ui::Ctx& c) {
    // The dialog fits its body; this holds the body at its width.
    ImGui::Dummy(ImVec2(420, 0));
    ui::BeginBox(c, {.width = 420, .gap = 14}, "sign-out");
    ui::Text(c, "Sign out of RuvirIve?", {.size = 16, .weight = ui::Bold});
    auto losses = signOutLosses();
    if (!losses.empty()) {
      ui::Gap(c);
      lossRows(c, losses);
    }
    ui::Gap(c);
    ui::Text(c, "Your drafts stay on this computer.", {.size = 13, .color = c.theme.mutedText, .wrap = true});
    ui::Gap(c);
    ui::BeginRow(c, "sign-out-buttons", 10);
    ui::RowSpacer(c);
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Plain})) confirmSignOut = false;
    ui::NextInRow(c);
    // The click is kept in a variable so that signOut runs only after the row and the box are
    // closed.
    bool signOutNow = ui::Button(c, "Sign out", {.kind = ui::ButtonKind::Primary});
    ui::EndRow(c);
    ui::EndBox(c);
    if (signOutNow) signOut(kSignedOut);
  });
}

void app::refresh() {
  signIn.busy = true;
  signIn.status = "Refreshing\u2026";
  // The read fills this shared holder, not the application's state. Only the last callback moves
  // it into signIn.snapshot, so a failed refresh leaves the earlier summary in place.
  auto holder = std::make_shared<portal::Snapshot>();
  remoteCall(
      kRefreshLimit,
      [holder](const base::Context&, portal::Session& session) -> base::Status {
        auto read = session.Read();
        if (!read) return base::Fail(read.error());
        *holder = std::move(*read);
        return {};
      },
      nullptr,
      [this, holder](const base::Status& result) {
        signIn.busy = false;
        if (!result) {
          notify("error", result.error().Text());
          return;
        }
        signIn.snapshot = std::move(*holder);
        // Forced, so the statistics follow the new summary without waiting for their interval. If
        // a load is already running, loadStats still returns at once.
        loadStats(true);
      });
}

}  // namespace fernquill
