// The player's part of the application state: play proxies, the shared
// clip preview and the viewer window.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/player/player.hpp"
#include "app/player/playproxy.hpp"
#include "app/player/viewer.hpp"

namespace fernquill {

// playerState is the player's part of app.
struct playerState {
  std::map<std::string, playProxy> playProxies;                // by draft id
  videoPreview clipPlayer;
  std::unique_ptr<fernquill::viewer> viewer;  // the viewer window, or none
};

}  // namespace fernquill
