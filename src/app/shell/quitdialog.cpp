// The quit dialog: what closing now would lose, and the choice to go on.
#include <algorithm>

#include "app/app.hpp"
#include "app/viewkit.hpp"

namespace fernquill {

void lossRows(ui::Ctx& c, const std::vector<std::string>& losses) {
  // Each row is a child of the caller's column (its gap between them): the
  // icon at the top, 2 below the row's edge, and the text wrapping beside it.
  constexpr float icon = 14, gap = 8;
  for (size_t i = 0; i < losses.size(); ++i) {
    if (i > 0) ui::Gap(c);
    ImGui::PushID(int(i));
    ImVec2 p = ImGui::GetCursorScreenPos();
    float room = ui::RoomLeft(c);
    ImGui::BeginGroup();
    ui::IconGlyph(ImGui::GetWindowDrawList(), "triangle-alert", ImVec2(p.x, p.y + 2), icon, c.theme.warning);
    ImGui::Dummy(ImVec2(icon, icon + 2));
    ImGui::SetCursorScreenPos(ImVec2(p.x + icon + gap, p.y));
    ui::Rect text = ui::Text(c, losses[i], {.size = 13, .wrap = true, .width = std::max(1.0f, room - icon - gap)});
    ImGui::EndGroup();
    ui::Name(c, losses[i], text);
    ImGui::PopID();
  }
}

void app::quitDialog(ui::Ctx& c) {
  if (!confirmQuit) return;
  modalDialog(c, confirmQuit, "Quit Fernquill?", [this](ui::Ctx& c) {
    // The dialog fits its body; this holds the body at its width.
    ImGui::Dummy(ImVec2(420, 0));
    ui::BeginBox(c, {.width = 420, .gap = 14}, "quit-body");
    ui::Text(c, "Quit Fernquill?", {.size = 16, .weight = ui::Bold});
    ui::Gap(c);
    lossRows(c, quitLosses());
    ui::Gap(c);
    ui::Text(c, "Your drafts are saved and stay on this computer.",
             {.size = 13, .color = c.theme.mutedText, .wrap = true});
    ui::Gap(c);
    ui::BeginRow(c, "quit-buttons", 10);
    ui::RowSpacer(c);
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Ghost})) confirmQuit = false;
    ui::NextInRow(c);
    if (ui::Button(c, "Quit", {.kind = ui::ButtonKind::Primary, .fill = c.theme.danger, .border = c.theme.danger})) {
      confirmQuit = false;
      quitConfirmed = true;
      if (c.window) c.window->Close();
    }
    ui::EndRow(c);
    ui::EndBox(c);
  });
}

}  // namespace fernquill
