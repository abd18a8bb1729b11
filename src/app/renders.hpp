// The render queue (clip import, playback and editing).
#pragma once

#include <functional>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"

namespace fernquill {

// renderJob is one render of a draft's upload file.
struct renderJob {
  std::string clipID;
  int state = 0;  // 0 waiting, 1 rendering, 2 rendered, 3 failed
  double progress = 0;
  std::string err;
  bool forUpload = false;
  base::CancelFunc cancel;  // set only while rendering
  std::function<void(const std::string& path, const base::Status& err)> done;
};

}  // namespace fernquill
