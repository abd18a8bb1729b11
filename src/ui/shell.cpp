#include "ui/shell.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace ui {

namespace {

constexpr float footerHeight = 48;

}  // namespace

std::shared_ptr<SidebarShell> SidebarShell::New(Application& app, ShellOptions options) {
  auto shell = std::make_shared<SidebarShell>();
  shell->sidebarWidth_ = std::clamp(options.sidebarWidth, options.sidebarMin, options.sidebarMax);
  shell->sidebarOpen_ = options.sidebarOpen;
  shell->options_ = std::move(options);
  shell->window_ = app.NewWindow(shell->options_.window);
  if (!shell->window_) return nullptr;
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
      BeginBox(c, {.width = side - 20});
      options_.sidebarFooter(c);
      EndBox(c);
    }
    ImGui::EndChild();
    // The separator, which is also the grip that resizes the sidebar.
    dl->AddRectFilled(ImVec2(side, 0), ImVec2(side + 1, H), c.theme.border.U32());
    ImGui::SetCursorScreenPos(ImVec2(side - 3, 0));
    ImGui::InvisibleButton("##sidebar-grip", ImVec2(7, H));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive() && io.MouseDelta.x != 0) {
      sidebarWidth_ = std::clamp(io.MousePos.x, options_.sidebarMin, options_.sidebarMax);
    }
    Name(c, "Resize sidebar", LastItem());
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
  ImGui::SetCursorScreenPos(ImVec2(side + 8, (HeaderInset() - 30) / 2));
  BeginRow(c, "##header-row", 4);
  if (IconButton(c, sidebarOpen_ ? "panel-left-close" : "panel-left-open", sidebarOpen_ ? "Hide sidebar" : "Show sidebar")) {
    SetSidebarOpen(!sidebarOpen_);
  }
  NextInRow(c);
  if (options_.header) {
    BeginBox(c, {.width = contentW - 8 - 30 - 4, .height = HeaderInset()});
    options_.header(c);
    EndBox(c);
  }
  EndRow(c);
  ImGui::EndChild();
  DrawToasts(c, HeaderInset() + options_.toastInset);
}

}  // namespace ui
