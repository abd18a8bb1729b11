// The caption frames: the stills of a clip the captioning model looks at.
// The import writes them into the folder "frames" of the draft's work folder
// at these times and at most this wide; the caption worker takes them itself
// from a clip that has none.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

namespace caption {

// maxCaptionFrames is the most frames taken from one video.
inline constexpr int maxCaptionFrames = 16;
// captionFrameWidth is the largest width of a caption frame, in pixels.
inline constexpr int captionFrameWidth = 1280;

// FrameTimes is one time per started second of a clip of d seconds, at least
// one and at most maxCaptionFrames, spread evenly: (i + 0.5) · d / n.
std::vector<double> FrameTimes(double d);

// ExtractFrames writes the caption frames of a video into folder as
// "frame%02d.jpg" and gives their paths in time order; progress (may be
// empty) hears (done, total) after each frame.
base::Result<std::vector<std::string>> ExtractFrames(const base::Context& ctx, const std::string& video,
                                                     const std::string& folder,
                                                     const std::function<void(int, int)>& progress);

}  // namespace caption
