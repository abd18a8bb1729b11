/*
 * Closes the preview's player and drops it, if there is one.
 */
#include "app/app.hpp"

namespace fernquill {

void app::closePreview() {
  if (!clipPlayer.player) return;
  clipPlayer.player->Close();
  clipPlayer.player.reset();
}

}  // namespace fernquill
