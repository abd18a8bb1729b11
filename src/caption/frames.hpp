// The caption frames: the stills of a clip the captioning model looks at.
// The import writes them into the folder "frames" of the draft's work folder
// at these times and at most this wide; captioning reads them from there.
#pragma once

#include <vector>

namespace caption {

// MaxFrames is the most frames the model is shown for one clip.
inline constexpr int MaxFrames = 16;
// FrameWidth is the largest width of a caption frame, in pixels.
inline constexpr int FrameWidth = 1280;

// FrameTimes is one time per started second of a clip of d seconds, at least
// one and at most MaxFrames, spread evenly: (i + 0.5) · d / n.
std::vector<double> FrameTimes(double d);

}  // namespace caption
