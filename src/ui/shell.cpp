/*
 * Lays out and draws the shell's window afresh on each frame. New opens the window and hands it a
 * callback that leads to Frame, which either shows the page alone or goes through sidebar, content
 * and header in turn, calling the functions from the options. Frame reads the open state and width
 * at its start, so a toggle or drag during a frame shows in the next one. SidebarItem and
 * SidebarSection are separate helpers that draw rows at the current cursor and keep no state.
 */
#include "ui/shell.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace ui {

namespace {

// Taken off the sidebar body's height and used as the footer's own, so the two meet without a gap.
constexpr float footerHeight = 48;

}  // namespace

std::shared_ptr<SidebarShell> SidebarShell::New(Application& app, ShellOptions options) {
  auto shell = std::make_shared<SidebarShell>();
  // Must come before options is moved from below. std::clamp needs sidebarMin to be no greater
  // than sidebarMax.
  shell->sidebarWidth_ = std::clamp(options.sidebarWidth, options.sidebarMin, options.sidebarMax);
  shell->sidebarOpen_ = options.sidebarOpen;
  shell->options_ = std::move(options);
  shell->window_ = app.NewWindow(shell->options_.window);
  if (!shell->window_) return nullptr;
  // The shell owns the window and the window keeps this callback; a shared pointer in it would
  // form a cycle and neither would be freed.
  std::weak_ptr<SidebarShell> weak = shell;
  shell->window_->SetContent([weak](Ctx& c) {
    if (auto s = weak.lock()) s->Frame(c);
  });
  if (shell->options_.theme) shell->window_->SetTheme(shell->options_.theme);
  return shell;
}

void SidebarShell::SetPage(std::function<void(Ctx&)> fn) {
  page_ = std::move(fn);
  if (window_) window_->Invalidate();
}

void SidebarShell::SetSidebarOpen(bool open) {
  sidebarOpen_ = open;
  if (window_) window_->Invalidate();
}

bool SidebarShell::IconButton(Ctx& c, std::string_view icon, std::string_view label) {
  return ui::IconButton(c, icon, label, 30, 16);
}

void SidebarShell::Frame(Ctx& c) {
  ImGuiIO& io = ImGui::GetIO();
  float W = io.DisplaySize.x, H = io.DisplaySize.y;
  constexpr ImGuiWindowFlags pane = ImGuiWindowFlags_NoSavedSettings;
  // A page takes the whole window and returns early, so none of the region functions run while it
  // is set.
  if (page_) {
    ImGui::BeginChild("##page", ImVec2(W, H), false, pane);
    page_(c);
    ImGui::EndChild();
    DrawToasts(c, HeaderInset() + options_.toastInset);
    return;
  }
  float side = sidebarOpen_ ? sidebarWidth_ : 0;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (sidebarOpen_) {
    // The sidebar: body, then the footer toolbar at the bottom.
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(side, H), c.theme.surface.U32());
    ImGui::SetCursorScreenPos(ImVec2(0, 0));
    ImGui::BeginChild("##sidebar", ImVec2(side, H - footerHeight), false, pane);
    if (options_.sidebar) options_.sidebar(c);
    ImGui::EndChild();
    ImGui::SetCursorScreenPos(ImVec2(0, H - footerHeight));
    ImGui::BeginChild("##sidebar-footer", ImVec2(side, footerHeight), false, pane | ImGuiWindowFlags_NoScrollbar);
    ImGui::SetCursorScreenPos(ImVec2(10, H - footerHeight + 9));
    if (options_.sidebarFooter) {
      // Leaves 10 pixels on both sides: a sidebar of 232 gives the footer a box of 212.
      BeginBox(c, {.width = side - 20});
      options_.sidebarFooter(c);
      EndBox(c);
    }
    ImGui::EndChild();
    // The separator, which is also the grip that resizes the sidebar.
    dl->AddRectFilled(ImVec2(side, 0), ImVec2(side + 1, H), c.theme.border.U32());
    // The grip is 7 pixels wide, 3 on either side of the one-pixel line, so that it is easier to
    // hit.
    ImGui::SetCursorScreenPos(ImVec2(side - 3, 0));
    ImGui::InvisibleButton("##sidebar-grip", ImVec2(7, H));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // Follows the pointer's position instead of adding up deltas, so the edge meets the pointer
    // again after a drag past a limit. A press without movement changes nothing.
    if (ImGui::IsItemActive() && io.MouseDelta.x != 0) {
      sidebarWidth_ = std::clamp(io.MousePos.x, options_.sidebarMin, options_.sidebarMax);
    }
    Name(c, "Resize sidebar", LastItem());
    // Makes room for the separator line, so the content starts just right of it.
    side += 1;
  }
  float rightW = 0;
  float contentW = W - side - rightW;
  // The content area first, then the header strip drawn over its top.
  ImGui::SetCursorScreenPos(ImVec2(side, 0));
  ImGui::BeginChild("##content", ImVec2(contentW, H), false, pane);
  if (options_.content) options_.content(c);
  ImGui::EndChild();
  ImGui::SetCursorScreenPos(ImVec2(side, 0));
  ImGui::BeginChild("##header", ImVec2(contentW, HeaderInset()), false, pane | ImGuiWindowFlags_NoScrollbar);
  // Centres the 30-pixel button in the strip: (44 - 30) / 2 leaves 7 above it.
  ImGui::SetCursorScreenPos(ImVec2(side + 8, (HeaderInset() - 30) / 2));
  BeginRow(c, "##header-row", 4);
  if (IconButton(c, sidebarOpen_ ? "panel-left-close" : "panel-left-open", sidebarOpen_ ? "Hide sidebar" : "Show sidebar")) {
    SetSidebarOpen(!sidebarOpen_);
  }
  NextInRow(c);
  if (options_.header) {
    // What is left after the 8-pixel margin, the 30-pixel button and the row's gap of 4.
    BeginBox(c, {.width = contentW - 8 - 30 - 4, .height = HeaderInset()});
    options_.header(c);
    EndBox(c);
  }
  EndRow(c);
  ImGui::EndChild();
  DrawToasts(c, HeaderInset() + options_.toastInset);
}

}  // namespace ui

namespace ui {

bool SidebarItem(Ctx& c, std::string_view label, const SidebarItemStyle& s) {
  const float h = 32, iconSize = 16;
  ImVec2 pos = ImGui::GetCursorScreenPos();
  pos.x += 8;
  // The row is inset by 8 pixels on both sides.
  float w = ImGui::GetContentRegionAvail().x - 16;
  ImGui::SetCursorScreenPos(pos);
  // The label is the item's ID, so two items with the same label in one ID scope would clash.
  ImGui::PushID(label.data(), label.data() + label.size());
  // The width is kept at 1 or more because Dear ImGui asserts on a button of zero size.
  bool clicked = ImGui::InvisibleButton("##item", ImVec2(std::max(w, 1.0f), h));
  bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (s.selected) {
    dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + h), c.theme.selection.U32(), 8);
  } else if (hovered) {
    dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + h), c.theme.surfaceHover.Alpha(0.6).U32(), 8);
  }
  ImVec2 iconPos(pos.x + 10, pos.y + (h - iconSize) / 2);
  Color text = s.selected ? c.theme.text : c.theme.text.Alpha(0.85);
  if (s.leading) {
    // The leading function may place items and move the cursor; putting it back keeps the next row
    // in its place.
    ImVec2 back = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(iconPos);
    s.leading(c);
    ImGui::SetCursorScreenPos(back);
  } else if (!s.icon.empty()) {
    IconGlyph(dl, s.icon, iconPos, iconSize, s.iconColor.value_or(s.selected ? c.theme.accent : c.theme.mutedText));
  }
  // The text starts 36 pixels in: 10 of padding, the 16-pixel icon and a gap of 10.
  dl->AddText(Font(13.5, s.selected ? SemiBold : Regular), 13.5f, ImVec2(pos.x + 10 + iconSize + 10, pos.y + (h - 13.5f) / 2 - 1),
              text.U32(), label.data(), label.data() + label.size());
  Name(c, label, Rect{pos.x, pos.y, w, h});
  VSpace(2);
  return clicked;
}

void SidebarSection(Ctx& c, std::string_view title) {
  VSpace(14);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  // 18 pixels matches the items' icons, which sit at 8 + 10.
  ImGui::GetWindowDrawList()->AddText(Font(11.5, SemiBold), 11.5f, ImVec2(pos.x + 18, pos.y), c.theme.mutedText.U32(),
                                      title.data(), title.data() + title.size());
  // Text put straight on the draw list takes no room in the layout, so this reserves its line and
  // 6 pixels below.
  ImGui::Dummy(ImVec2(0, 11.5f * 1.3f + 6));
}

}  // namespace ui
