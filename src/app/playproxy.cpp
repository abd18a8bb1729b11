/*
 * Cancels and drops one draft's play-proxy state; an unknown id changes nothing.
 */
#include "app/app.hpp"

namespace fernquill {

void app::forgetPlayProxy(const std::string& id) {
  auto it = playProxies.find(id);
  if (it == playProxies.end()) return;
  if (it->second.cancel) it->second.cancel();
  playProxies.erase(it);
}

}  // namespace fernquill
