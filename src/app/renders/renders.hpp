// The render queue (clip import, playback and editing).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "media/edit.hpp"
#include "media/plan.hpp"
#include "media/probe.hpp"
#include "media/runtime.hpp"

namespace fernquill {

// renderDone hears how a render ended: the render file's path and the
// error (a cancellation included); empty path and no error when the plan
// needs no render.
using renderDone = std::function<void(const std::string& path, const base::Status& err)>;

// renderJob is one render of a draft's upload file.
struct renderJob {
  std::string clipID;
  int state = 0;  // 0 waiting, 1 rendering, 2 rendered, 3 failed
  double progress = 0;
  std::string err;
  bool forUpload = false;   // queued with a callback: a render for an upload
  base::CancelFunc cancel;  // set only while rendering
  renderDone done;          // set from queueing until the job ends
};

// The render states.
inline constexpr int renderWaiting = 0;
inline constexpr int renderRendering = 1;
inline constexpr int renderRendered = 2;
inline constexpr int renderFailed = 3;

// renderOperation renders one upload file: context, working copy, LUT
// folder, destination, progress, media details, edit and plan.
using renderOperation =
    std::function<base::Status(const base::Context&, const std::string&, const std::string&, const std::string&,
                               const media::Progress&, const media::Details&, const media::Edit&,
                               const media::Output&)>;

// renderVideo is the render operation the queue calls (media::Render);
// tests swap it.
extern renderOperation renderVideo;

// renderFiles lists the files of a draft's work folder whose names begin
// "render-"; empty when the id names no work folder.
std::vector<std::string> renderFiles(const std::string& id);

}  // namespace fernquill
