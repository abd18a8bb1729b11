// The quit dialog: what closing now would lose, and the choice to go on.
#include "app/app.hpp"
#include "app/viewkit.hpp"

namespace fernquill {

void lossRows(ui::Ctx& c, const std::vector<std::string>& losses) {
  int i = 0;
  for (const auto& text : losses) {
    ImGui::PushID(i++);
    ui::BeginRow(c, "loss", 8);
    ui::VSpace(2);
    ui::IconView(c, "triangle-alert", 14, c.theme.warning);
    ui::NextInRow(c);
    ui::Text(c, text, {.size = 13, .wrap = true});
    ui::EndRow(c);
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
