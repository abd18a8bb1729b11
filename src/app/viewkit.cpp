/*
 * Draws the shared pieces of the pages in immediate mode: each call lays out and paints its
 * element, and a button reports its click from that same call. Elements that hold other content
 * take a builder and run it between a Begin and End pair, which must stay balanced. Accessible
 * names are attached with ui::Name once an element's rectangle is known. The label helpers at the
 * end turn media sizes, frame rates and durations into text and draw nothing.
 */
#include "app/viewkit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace fernquill {

using ui::Align;
using ui::Color;
using ui::Pad;

// ---------------------------------------------------------------------------
// Empty states

void emptyState(ui::Ctx& c, std::string_view icon, std::string_view title, std::string_view text) {
  // The title is part of the ID, so two empty states with the same title need different enclosing
  // ID scopes.
  std::string id = "empty:" + std::string(title);
  ImGui::PushID(id.c_str());
  ui::BeginBox(c, {.padding = Pad::VH(48, 24), .gap = 10}, id);
  // A round badge holding the icon.
  ui::CenterNext(c, 56);
  // The circle and icon go straight to the draw list, which takes up no layout space; the Dummy
  // after them reserves the 56 by 56 square. The 24 px icon sits 16 px in, as 16 + 24 + 16 = 56.
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddCircleFilled(ImVec2(p.x + 28, p.y + 28), 28, c.theme.text.Alpha(0.06).U32(), 48);
  ui::IconGlyph(dl, icon, ImVec2(p.x + 16, p.y + 16), 24, c.theme.mutedText);
  ImGui::Dummy(ImVec2(56, 56));
  ui::Gap(c);
  ui::Text(c, title, {.size = 16, .weight = ui::Bold, .wrap = true, .align = Align::Center});
  if (!text.empty()) {
    ui::Gap(c);
    float w = std::min(ui::RoomLeft(c), 380.0f);
    ui::CenterNext(c, w);
    ui::Text(c, text, {.size = 13, .color = c.theme.mutedText, .wrap = true, .width = w, .align = Align::Center});
  }
  ui::Rect r = ui::EndBox(c);
  ui::Name(c, id, r);
  ImGui::PopID();
}

void noClipSelected(ui::Ctx& c) {
  emptyState(c, noClipIcon, "No clip selected", "Select a clip in the list to see it here.");
}

void noMatches(ui::Ctx& c, std::string_view title, std::string_view text, const std::function<void()>& clear) {
  emptyState(c, "search-x", title, text);
  // An empty function means there is nothing to clear, and the button is left out.
  if (!clear) return;
  // Centring needs the width before the button is drawn, so it is worked out from the label's text
  // plus 28 px. The label here must stay the same as the button's.
  float w = ui::MeasureText("Clear filter", 13, ui::SemiBold).x + 28;
  ui::CenterNext(c, w);
  if (outlineButton(c, "Clear filter")) clear();
}

// ---------------------------------------------------------------------------
// Buttons

bool outlineButton(ui::Ctx& c, std::string_view label, bool disabled, bool fullWidth) {
  return ui::Button(c, label, {.kind = ui::ButtonKind::Outline, .fullWidth = fullWidth, .disabled = disabled,
                               .border = c.theme.text.Alpha(0.28), .borderWidth = 1.0f});
}

bool exportButton(ui::Ctx& c, std::string_view tooltip, bool disabled) {
  return ui::Button(c, "Export…", {.kind = ui::ButtonKind::Ghost, .disabled = disabled, .tooltip = std::string(tooltip)});
}

// ---------------------------------------------------------------------------
// Toolbar, cells, cards

void toolbar(ui::Ctx& c, const builder& content) {
  ui::BeginBox(c, {.padding = Pad::VH(12, 20), .border = c.theme.border, .borderBottomOnly = true}, "toolbar");
  ui::BeginRow(c, "toolbar-row", 10);
  content(c);
  ui::EndRow(c);
  ui::Name(c, "toolbar", ui::EndBox(c));
}

void cell(ui::Ctx& c, const builder& content) {
  ui::BeginRow(c, "cell", 0);
  content(c);
  ui::EndRow(c);
}

void card(ui::Ctx& c, const builder& content) {
  ui::BeginBox(c, {.padding = {18, 20, 18, 20}, .fill = c.theme.surface, .border = c.theme.border, .radius = 10,
                   .gap = 14},
               "card");
  content(c);
  ui::EndBox(c);
}

// ---------------------------------------------------------------------------
// Fitted columns

std::vector<ui::TableColumn> fitColumns(const ui::Ctx& c, const std::vector<ui::TableColumn>& columns,
                                        std::vector<std::string> dropOrder, float available) {
  // A theme without spacing falls back to 4, which makes the least width of a flexible column 60.
  float s = c.theme.spacing > 0 ? c.theme.spacing : 4;
  float flexMin = 15 * s;
  std::vector<ui::TableColumn> cols = columns;
  auto need = [&] {
    float sum = 0;
    // The least total width: fixed columns count in full, flexible ones at their minimum but no
    // less than flexMin.
    for (auto& col : cols) sum += col.fixed ? col.width : std::max(col.minWidth, flexMin);
    return sum;
  };
  // Columns go one at a time, and need() is asked again after each. An ID that matches no column
  // removes nothing, and when the order runs out the rest stay even if they don't fit.
  while (!dropOrder.empty() && need() > available) {
    std::string id = dropOrder.front();
    dropOrder.erase(dropOrder.begin());
    std::erase_if(cols, [&](const ui::TableColumn& col) { return col.id == id; });
  }
  float total = 0;
  // The wanted total: a flexible column without a width of its own counts at its minimum.
  for (auto& col : cols) total += (col.fixed || col.width > 0) ? col.width : std::max(col.minWidth, flexMin);
  float excess = total - available;
  if (excess <= 0) return cols;
  float room = total - need();
  if (room <= 0) return cols;
  // Each flexible column gives up the same share of its room above the minimum. With 500
  // available, a fixed 100 and flexible 300 and 200 with minimums of 100, excess is 100 and room
  // 300, so the ratio is 1/3 and the two shrink to about 233 and 167.
  float ratio = std::min(1.0f, excess / room);
  for (auto& col : cols) {
    if (!col.fixed && col.width > col.minWidth) col.width -= (col.width - col.minWidth) * ratio;
  }
  return cols;
}

// ---------------------------------------------------------------------------
// Dialogs and sections

bool modalDialog(ui::Ctx& c, bool& open, std::string_view title, const builder& body) {
  ui::ModalStyle style;
  style.fill = c.theme.surface;
  style.border = c.theme.border;
  style.shadow = {18, 48, 0, Color::RGBA(0, 0, 0, 89)};
  style.scrim = Color::RGBA(0, 0, 0, 97);
  style.fadeSeconds = 0.18f;
  // The body and EndModal run only after BeginModal returned true. open is passed by reference, so
  // the body can close the dialog by clearing the caller's flag.
  if (!ui::BeginModal(c, open, title, style)) return false;
  body(c);
  ui::EndModal(c);
  return true;
}

builder sectionHint(ui::Ctx& c, std::string_view text) {
  (void)c;
  // Callers get an empty builder here and must test it before calling it.
  if (text.empty()) return nullptr;
  // The text is copied because the builder may run after the viewed string is gone.
  return [t = std::string(text)](ui::Ctx& ctx) {
    ui::Text(ctx, t, {.size = 11.5, .color = ctx.theme.mutedText, .oneLine = true});
  };
}

// ---------------------------------------------------------------------------
// Badges and labels

ui::Rect toneBadge(ui::Ctx& c, std::string_view text, Color tone) {
  Color label = c.theme.dark ? tone : ui::Mix(tone, c.theme.text, 0.45);
  return ui::Badge(c, text, {.size = 11.5, .fill = tone.Alpha(0.14), .color = label, .border = tone.Alpha(0.30)});
}

std::string resolutionLabel(int64_t width, int64_t height) {
  // The longer side decides, so portrait and landscape get the same class: 1080×1920 is "FHD" just
  // as 1920×1080 is. Each limit is a lower bound, so 3000 falls to "QHD".
  int64_t m = std::max(width, height);
  if (m <= 0) return {};
  if (m >= 7680) return "8K";
  if (m >= 6016) return "6K";
  if (m >= 5120) return "5K";
  if (m >= 4096) return "4K";
  if (m >= 3840) return "UHD";
  if (m >= 2560) return "QHD";
  if (m >= 2048) return "2K";
  if (m >= 1920) return "FHD";
  if (m >= 1280) return "HD";
  return "SD";
}

void resolutionBadge(ui::Ctx& c, int64_t width, int64_t height) {
  std::string label = resolutionLabel(width, height);
  if (label.empty()) return;
  // Uses the "UHD" limit of resolutionLabel, so that class and those above it get the accent
  // colour; keep the two in step.
  Color tone = std::max(width, height) >= 3840 ? c.theme.accent : c.theme.mutedText;
  std::string size = fmt::format("{}×{}", width, height);
  ui::Rect r = ui::Badge(c, label,
                         {.size = 10, .weight = ui::Bold, .padding = Pad::VH(1, 5), .fill = tone.Alpha(0.12),
                          .color = tone, .border = tone.Alpha(0.30), .tooltip = size});
  ui::Name(c, label + " " + size, r);
}

void fieldLabel(ui::Ctx& c, std::string_view label, std::string_view note) {
  // The label is also the row's ID.
  ui::BeginRow(c, label, 8);
  ui::Text(c, label, {.size = 12, .weight = ui::SemiBold, .color = c.theme.text.Alpha(0.85)});
  if (!note.empty()) {
    ui::RowSpacer(c);
    ui::Text(c, note, {.size = 11.5, .color = c.theme.mutedText});
  }
  ui::EndRow(c);
}

void inspectorHeader(ui::Ctx& c, std::string_view title, std::string_view second) {
  ui::BeginBox(c, {.padding = {18, 20, 14, 20}, .border = c.theme.border, .borderBottomOnly = true, .gap = 3},
               "inspector-header");
  ui::Text(c, title, {.size = 14.5, .weight = ui::Bold, .oneLine = true});
  if (!second.empty()) {
    ui::Gap(c);
    ui::Text(c, second, {.size = 12, .color = c.theme.mutedText, .oneLine = true, .tabular = true});
  }
  ui::EndBox(c);
}

void messageLine(ui::Ctx& c, std::string_view icon, ui::Color tone, std::string_view text) {
  ui::BeginRow(c, icon, 6);
  ui::IconView(c, icon, 13, tone);
  ui::NextInRow(c);
  ui::Rect r = ui::Text(c, text, {.size = 11.5, .color = tone, .wrap = true});
  ui::EndRow(c);
  ui::Name(c, text, r);
}

void problemText(ui::Ctx& c, std::string_view err, std::string_view hint) {
  if (!err.empty()) {
    messageLine(c, "circle-alert", c.theme.danger, err);
  } else if (!hint.empty()) {
    ui::Rect r = ui::Text(c, hint, {.size = 11.5, .color = c.theme.mutedText, .wrap = true});
    ui::Name(c, hint, r);
  }
}

// ---------------------------------------------------------------------------
// Media summary

std::string formatFPS(double fps) {
  std::string s = fmt::format("{:.3f}", fps);
  // Zeros are stripped only back to the point, so 100.000 becomes "100" and keeps its own zeros,
  // while 23.976 stays whole.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

std::string mediaLine(const media::Details* d) {
  if (!d || d->Width == 0) return {};
  // Negative and NaN durations become 0, and fractions are cut off. Minutes don't roll over into
  // hours: 3,725 s reads "62:05".
  int64_t secs = int64_t(std::max(0.0, d->Duration));
  return fmt::format("{}:{:02} · {}×{} · {} fps", secs / 60, secs % 60, d->Width, d->Height, formatFPS(d->FPS));
}

}  // namespace fernquill
