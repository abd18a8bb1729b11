/*
 * Each call lays the whole table out anew: styles are pushed, columns declared, the header drawn,
 * then a clipper asks the callbacks for the rows in view. A row is first a selectable across all
 * columns, and the cells are drawn over it. Cell heights measured on the way go into the caller's
 * state, which must therefore outlive the frame.
 */
#include "ui/table.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace ui {

int Table(Ctx& c, std::string_view id, TableState& state, const std::vector<TableColumn>& columns, int rows,
          const std::function<TableRow(int)>& row, const std::function<void(Ctx&, int, const TableColumn&)>& cell,
          const TableStyle& style) {
  // Leaves before any style is pushed, so nothing needs popping.
  if (columns.empty()) return -1;
  int clicked = -1;
  // Heights are kept by column position; a column added later starts at 0.
  state.cellHeights.resize(columns.size(), 0);
  std::vector<float> measured(columns.size(), 0);
  std::string tableID(id);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_TableBorderLight, Vec4(c.theme.border));
  ImGui::PushStyleColor(ImGuiCol_Header, Vec4(c.theme.selection));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, Vec4(c.theme.surfaceHover.Alpha(0.6)));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, Vec4(c.theme.surfaceHover));
  ImGuiTableFlags flags = ImGuiTableFlags_NoSavedSettings | ImGuiTableFlags_BordersInnerH |
                          ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX | ImGuiTableFlags_NoPadInnerX;
  if (ImGui::BeginTable(tableID.c_str(), int(columns.size()), flags, ImVec2(RoomLeft(c), 0))) {
    for (const auto& col : columns) {
      ImGuiTableColumnFlags cf = col.width > 0 ? ImGuiTableColumnFlags_WidthFixed : ImGuiTableColumnFlags_WidthStretch;
      ImGui::TableSetupColumn(col.id.c_str(), cf | ImGuiTableColumnFlags_NoSort, col.width);
    }
    // The header: muted titles over a bottom line.
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, style.headerHeight);
    for (size_t i = 0; i < columns.size(); ++i) {
      ImGui::TableSetColumnIndex(int(i));
      if (columns[i].title.empty()) continue;
      ImVec2 p = ImGui::GetCursorScreenPos();
      ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + (style.headerHeight - 11.5f * 1.3f) / 2));
      Text(c, columns[i].title, {.size = 11.5, .weight = SemiBold, .color = c.theme.mutedText, .oneLine = true});
    }
    // The rows in view.
    ImGuiListClipper clipper;
    // Passing the height lets the clipper place rows without measuring one, so content taller than
    // rowHeight would upset its positions.
    clipper.Begin(rows, style.rowHeight);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        TableRow info = row(i);
        // Each row's selectable has the same label, so the key alone tells them apart; two rows
        // with equal keys would share an ID.
        ImGui::PushID(info.key.data(), info.key.data() + info.key.size());
        ImGui::TableNextRow(ImGuiTableRowFlags_None, style.rowHeight);
        ImGui::TableSetColumnIndex(0);
        ImVec2 start = ImGui::GetCursorScreenPos();
        // Submitted before the cells, with overlap allowed, so that widgets inside a cell can
        // still take the mouse.
        if (ImGui::Selectable("##row", info.selected,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                              ImVec2(0, style.rowHeight))) {
          clicked = i;
        }
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        Name(c, info.label, LastItem());
        for (size_t k = 0; k < columns.size(); ++k) {
          if (k > 0) ImGui::TableSetColumnIndex(int(k));
          // The selectable has moved the cursor on, so the first column returns to the saved
          // start.
          ImVec2 p = k == 0 ? start : ImGui::GetCursorScreenPos();
          // With rowHeight 40 and a measured height of 16 the cell starts 12 down. Unmeasured, it
          // starts at 20, halfway, for one frame.
          float offset = std::max(0.0f, (style.rowHeight - state.cellHeights[k]) / 2);
          ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + offset));
          ImGui::BeginGroup();
          cell(c, i, columns[k]);
          ImGui::EndGroup();
          // The group makes the cell's content one item, whose height is read here; the tallest in
          // the column wins.
          measured[k] = std::max(measured[k], ImGui::GetItemRectSize().y);
        }
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }
  // Outside the if, since the pushes happen even when BeginTable returns false.
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar();
  // Centre by what was drawn in this frame from the next one on; a column
  // without cells in view keeps its last measure.
  for (size_t k = 0; k < columns.size(); ++k) {
    if (measured[k] > 0) state.cellHeights[k] = measured[k];
  }
  if (clicked >= 0) c.window->Invalidate();
  return clicked;
}

}  // namespace ui
