// The clip editor's state (clip import, playback and editing).
#pragma once

#include <string>

#include "base/context.hpp"

namespace fernquill {

// stabPreview is the stabilised preview proxy of the open editor.
struct stabPreview {
  std::string ready;  // the proxy the preview may play
  std::string want;   // the proxy being prepared
  double progress = 0;
  base::CancelFunc cancel;
  std::string failed;
  std::string err;

  // stop cancels the running preparation and forgets the wanted proxy.
  void stop() {
    if (cancel) cancel();
    cancel = nullptr;
    want.clear();
  }
};

// editorState is the open editor; app holds at most one.
struct editorState {
  std::string clipID;
  stabPreview stab;
};

}  // namespace fernquill
