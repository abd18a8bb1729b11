// The editor's direct controls over time and comparison: the compact tool
// button, the toolbar (Undo, Redo, Show before, Split, Show clipping), the
// page's keyboard shortcuts, frame stepping and setting the trim points at
// the playhead.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "ui/keys.hpp"
#include "ui/sliders.hpp"

namespace fernquill {

// Each frame reads clicks and keys and turns them into changes of shared editing state. The
// toolbar and the shortcuts end in the same calls, undo and toggleCompare, so a button and its key
// cannot drift apart. Trim changes are written straight into the clip's Edit and then reported
// through editChanged, while frame stepping only moves the player. The compare mode lives in the
// editor and is put back to 0 whenever the toolbar runs on an ungraded clip.
bool app::toolButtonText(ui::Ctx& c, std::string_view icon, std::string_view label, std::string_view text,
                         std::string_view tooltip, bool active, bool enabled) {
  const float h = 30, iconSize = 16, gap = 6;
  float textW = text.empty() ? 0 : ui::MeasureText(text, 12.5f).x;
  // With text the width is 8 + 16 + 6 + text + 9, so text 40 wide gives 79; without text the
  // button is a 30 square.
  float w = text.empty() ? 30 : std::max(30.0f, 8 + iconSize + gap + textW + 9);
  ImVec2 p = ImGui::GetCursorScreenPos();
  // The id comes from the label, not the visible text, so a button keeps its identity when a
  // narrow editor drops the text.
  ImGui::PushID(label.data(), label.data() + label.size());
  if (!enabled) ImGui::BeginDisabled();
  bool clicked = ImGui::InvisibleButton("##tool", ImVec2(w, h));
  bool hover = enabled && ImGui::IsItemHovered();
  if (!enabled) ImGui::EndDisabled();
  ImGui::PopID();
  if (hover) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ui::Name(c, label, {p.x, p.y, w, h});
  // The flag lets a disabled button still show its tooltip, which a plain hover test would
  // suppress.
  if (!tooltip.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::Tooltip(c, tooltip);
  ui::Color tone = c.theme.mutedText;
  std::optional<ui::Color> fill;
  if (!enabled) {
    // Scaling by the colour's own alpha keeps a translucent tone translucent: an alpha of 128
    // passes about 0.2, not 0.4.
    tone = c.theme.mutedText.Alpha(0.4 * c.theme.mutedText.a / 255.0);
  } else if (active) {
    tone = c.theme.accent;
    fill = c.theme.accent.Alpha(0.2 * c.theme.accent.a / 255.0);
  } else if (hover) {
    tone = c.theme.text;
    fill = c.theme.surfaceHover;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (fill) dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), fill->U32(), 7);
  float x = text.empty() ? p.x + (w - iconSize) / 2 : p.x + 8;
  ui::IconGlyph(dl, icon, ImVec2(x, p.y + (h - iconSize) / 2), iconSize, tone);
  if (!text.empty()) {
    ImVec2 t = ui::MeasureText(text, 12.5f);
    dl->AddText(ui::Font(12.5f), 12.5f, ImVec2(x + iconSize + gap, p.y + (h - t.y) / 2), tone.U32(), text.data(),
                text.data() + text.size());
  }
  return clicked && enabled;
}

void app::editorTools(ui::Ctx& c, library::Clip& d) {
  if (!editor) return;
  bool graded = d.Edit.Graded();
  if (!graded) editor->compare = 0;
  bool texts = editorVideoW(c) >= 560;
  ui::BeginRow(c, "editor-tools", 2);
  if (toolButtonText(c, "undo-2", "Undo", "", "Undo (Ctrl+Z)", false, !editor->history.empty())) undo(false);
  ui::NextInRow(c);
  if (toolButtonText(c, "redo-2", "Redo", "", "Redo (Ctrl+Shift+Z)", false, !editor->future.empty())) undo(true);
  ui::NextInRow(c);
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(p.x + 6, p.y), ImVec2(p.x + 7, p.y + 18), c.theme.border.U32());
  // The gap is 6 + 1 + 6 wide, which centres the one-pixel line drawn above.
  ImGui::Dummy(ImVec2(13, 18));
  ui::NextInRow(c);
  if (toolButtonText(c, "eye", "Show before", texts ? "Before" : "", "Show the picture before the grade (B)",
                     editor && editor->compare == 1, graded)) {
    toggleCompare(1);
  }
  ui::NextInRow(c);
  if (toolButtonText(c, "square-split-horizontal", "Split before and after", texts ? "Split" : "",
                     "Before at the left, after at the right (Shift+B)", editor && editor->compare == 2, graded)) {
    toggleCompare(2);
  }
  ui::NextInRow(c);
  if (toolButtonText(c, "contrast", "Show clipping", texts ? "Clipping" : "",
                     "Stripe clipped highlights (red) and crushed shadows (blue)", showClipping, true)) {
    showClipping = !showClipping;
  }
  ui::EndRow(c);
}

void app::editorShortcuts(ui::Ctx& c, library::Clip& d) {
  (void)c;
  const ImGuiIO& io = ImGui::GetIO();
  // While a text field takes the keys nothing below runs, so typing an "i" or "o" cannot move the
  // trim.
  if (io.WantTextInput) return;
  int left = ImGui::GetKeyIndex(ImGuiKey_LeftArrow), right = ImGui::GetKeyIndex(ImGuiKey_RightArrow);
  double fps = clipPlayer.info.FPS;
  if (ui::KeyPress(ImGui::GetKeyIndex(ImGuiKey_Space))) clipPlayer.togglePlay();
  if (ui::KeyPress(ui::LetterKey('I'))) setTrim(d, false);
  if (ui::KeyPress(ui::LetterKey('O'))) setTrim(d, true);
  if (ui::KeyPress(ui::PunctuationKey(',')) || ui::KeyPress(left)) stepFrame(-1);
  if (ui::KeyPress(ui::PunctuationKey('.')) || ui::KeyPress(right)) stepFrame(1);
  // A step of fps frames is one second, since stepFrame divides by the same rate.
  if (ui::KeyPress(left, true)) stepFrame(-fps);
  if (ui::KeyPress(right, true)) stepFrame(fps);
  if (ui::KeyPress(ui::LetterKey('L'))) loopTrim = !loopTrim;
  if (ui::KeyPress(ui::LetterKey('B'))) toggleCompare(1);
  if (ui::KeyPress(ui::LetterKey('B'), true)) toggleCompare(2);
  // Ctrl shortcuts: Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo.
  bool ctrl = io.KeyCtrl && !io.KeyAlt && !io.KeySuper;
  if (ctrl && ui::KeyPressed(ui::LetterKey('Z'))) undo(io.KeyShift);
  if (ctrl && !io.KeyShift && ui::KeyPressed(ui::LetterKey('Y'))) undo(true);
}

void app::stepFrame(double n) {
  auto& pv = clipPlayer;
  if (!pv.probed || pv.info.FPS <= 0) return;
  // At 25 frames per second a step of -1 asks for 0.04 s earlier.
  pv.startAt(true, pv.position() + n / pv.info.FPS);
}

double snapToFrame(double t, double fps) {
  // Without a frame rate there is no grid, so the time passes unchanged; at 25, 1.23 s is frame
  // 30.75 and becomes 1.24 s.
  if (fps <= 0) return t;
  return std::round(t * fps) / fps;
}

void app::setTrim(library::Clip& d, bool out) {
  // While the render plays, the player's position counts from the trim's start, so it cannot serve
  // as a clip time here.
  if (!editor || editor->playRender) return;
  double fps = clipFPS(d);
  double at = snapToFrame(clipPlayer.position(), fps);
  if (out) {
    // The snapped playhead must lie after the in point: an out point equal
    // to it would make the trim the whole clip.
    if (at <= d.Edit.In) return;
    d.Edit.Out = at;
  } else {
    d.Edit.In = at;
    // An Out of 0 stands for the clip's end. Moving In to 12 with Out at 10 therefore drops Out
    // instead of leaving an empty range.
    if (d.Edit.Out > 0 && d.Edit.In >= d.Edit.Out) d.Edit.Out = 0;
  }
  editChanged();
}

void app::toggleCompare(int mode) {
  if (!editor) return;
  // Asking for the current mode turns it off; asking for the other switches directly, from 1 to 2
  // without passing 0.
  editor->compare = editor->compare == mode ? 0 : mode;
}

}  // namespace fernquill
