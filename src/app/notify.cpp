/*
 * Queues a toast and asks the window, when there is one, to redraw.
 */
#include "app/app.hpp"

namespace fernquill {

void app::notify(std::string_view kind, std::string_view message) {
  toast t;
  t.title = std::string(message);
  t.type = std::string(kind);
  toasts.push_back(std::move(t));
  if (window) window->Invalidate();
}

}  // namespace fernquill
