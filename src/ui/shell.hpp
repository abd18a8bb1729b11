// The sidebar window shell: a window with a resizable, collapsible sidebar
// (body and footer toolbar), a header strip over the content area, the
// content area, a toast area, and a full-window page mode that replaces the
// whole layout.
#pragma once

#include <functional>
#include <memory>

#include "ui/app.hpp"
#include "ui/widgets.hpp"

namespace ui {

struct ShellOptions {
  WindowOptions window{};
  float sidebarWidth = 232, sidebarMin = 200, sidebarMax = 320;
  bool sidebarOpen = true;
  // The regions, each called on every frame.
  std::function<void(Ctx&)> sidebar{};        // the sidebar's scrolling body
  std::function<void(Ctx&)> sidebarFooter{};  // the sidebar's footer toolbar
  std::function<void(Ctx&)> header{};         // the header strip over the content
  std::function<void(Ctx&)> content{};        // the content area
  std::function<void(Ctx&)> rightPanel{};     // none when empty
  // Toasts stand at the top right, this far below the header strip.
  float toastInset = 0;
  // theme is asked on every frame.
  std::function<Theme()> theme{};
};

class SidebarShell {
 public:
  // New opens the shell's window; null when the window cannot be opened.
  static std::shared_ptr<SidebarShell> New(Application& app, ShellOptions options);

  std::shared_ptr<Window> window() const { return window_; }

  // SetPage shows fn as the full-window page instead of the sidebar layout;
  // an empty function brings the layout back.
  void SetPage(std::function<void(Ctx&)> fn);
  bool HasPage() const { return static_cast<bool>(page_); }

  bool SidebarOpen() const { return sidebarOpen_; }
  void SetSidebarOpen(bool open);
  float SidebarWidth() const { return sidebarWidth_; }
  // HeaderInset is the height of the caption strip at the top.
  float HeaderInset() const { return 44; }

  // IconButton is the shell's small icon button (sidebar footer and header).
  static bool IconButton(Ctx& c, std::string_view icon, std::string_view label);

  // Frame draws the whole window; the shell's window calls it.
  void Frame(Ctx& c);

 private:
  ShellOptions options_;
  std::shared_ptr<Window> window_;
  std::function<void(Ctx&)> page_{};
  bool sidebarOpen_ = true;
  float sidebarWidth_ = 232;
};

}  // namespace ui

namespace ui {

// The sidebar list: items with a leading icon (or a leading function, such
// as a spinner), and section headers.
struct SidebarItemStyle {
  std::string icon{};
  std::optional<Color> iconColor{};
  std::function<void(Ctx&)> leading{};  // drawn instead of the icon
  bool selected = false;
};
bool SidebarItem(Ctx& c, std::string_view label, const SidebarItemStyle& style);
void SidebarSection(Ctx& c, std::string_view title);

}  // namespace ui
