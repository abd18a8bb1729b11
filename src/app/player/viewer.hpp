// The viewer window: a second window that continues the clip preview large
// or full screen, with its own player, and the small window interface the
// viewer and the scopes window use.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/player/player.hpp"

namespace ui {
struct Ctx;
}

namespace fernquill {

// viewerWindow is a secondary window as the application uses it.
class viewerWindow {
 public:
  virtual ~viewerWindow() = default;
  virtual void Close() = 0;
  virtual void Focus() = 0;
  virtual void Invalidate() = 0;  // any thread
  virtual bool IsFullScreen() const = 0;
  // OnClosed registers fn to run once the window has closed; the result
  // removes it again.
  virtual std::function<void()> OnClosed(std::function<void()> fn) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void ToggleFullScreen() = 0;
};

// windowOptions describe a secondary window; stateKey names its kept
// placement.
struct windowOptions {
  std::string title;
  int width = 0, height = 0;
  int minWidth = 0, minHeight = 0;
  std::string stateKey;
  std::function<void(ui::Ctx&)> content;
};

// openWindow opens a secondary window (a toolkit window, always dark);
// tests replace it.
extern std::function<std::shared_ptr<viewerWindow>(const windowOptions&)> openWindow;

// viewer is the open viewer window with its own preview.
struct viewer {
  std::shared_ptr<viewerWindow> win;
  videoPreview pv;
  double badge = 1;  // the play badge's opacity, fading over 180 ms
};

}  // namespace fernquill
