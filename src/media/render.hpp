// Rendering a draft's upload file exactly as its plan says: trimmed,
// deinterlaced, stabilised, straightened, cropped and scaled, colour graded
// and encoded at the planned codec and bit rate, trying hardware encoders
// before the software one. The result is written under a ".part" name,
// checked by probing it and only then moved into place.
//
// The filter builders serve the proxies and swatches too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "media/edit.hpp"
#include "media/partfile.hpp"
#include "media/plan.hpp"
#include "media/probe.hpp"
#include "media/runtime.hpp"

namespace media {

// Render writes the planned file to dest. On any failure dest is neither
// created nor changed, and no temporary file is left behind. Progress goes
// from 0 to 1.
base::Status Render(const base::Context& ctx, const std::string& source, const std::string& lutDir,
                    const std::string& dest, const Progress& progress, const Details& details, const Edit& edit,
                    const Output& plan);

// GeometryFilters is the deinterlace filter when the plan deinterlaces, then
// shapeFilters.
std::vector<std::string> GeometryFilters(const Details& details, const Output& plan);
// shapeFilters are rotation, crop and scale, each only when needed.
std::vector<std::string> shapeFilters(const Details& details, const Output& plan);
// rateArgs are the constant-rate arguments for the plan's bit rate.
std::vector<std::string> rateArgs(const Output& plan);
// deshakeRange is the single-pass stabiliser's search range, 16 to 64.
int64_t deshakeRange(double strength, double scale);
// deshakeFilters stabilise in one pass (two deshake runs), trim 4 % off each
// side and scale back to width × height.
std::vector<std::string> deshakeFilters(int64_t width, int64_t height, double strength, double scale);
// detectFilter is vid.stab's motion analysis writing motionFile.
std::string detectFilter(const std::string& motionFile);
// transformFilter is vid.stab's transform reading motionFile, with a
// sharpening after it.
std::string transformFilter(const std::string& motionFile, double strength);
// ftoa writes seconds with three decimals; a negative time is 0.
std::string ftoa(double seconds);
// scaleProgress maps 0…1 onto from…to of progress; empty when progress is.
Progress scaleProgress(const Progress& progress, double from, double to);

// encoder is one video encoder to try, with its arguments for a plan.
struct encoder {
  std::string name;
  std::function<std::vector<std::string>(const Output&)> args;
};

// proresArgs are the ProRes 422 encoder arguments (10-bit 4:2:2, no rate).
std::vector<std::string> proresArgs();

// encodersFor lists the encoders to try, in order: working hardware
// encoders first, then the software one.
std::vector<encoder> encodersFor(const Output& plan, const Capabilities& caps);
// checkRender probes a finished encode: readable, silent, of the planned
// size and no more than half a second short.
base::Status checkRender(const base::Context& ctx, const std::string& path, const Output& plan);
// vidstabSmoothing is the transform's smoothing for a strength.
int64_t vidstabSmoothing(double strength);

// The deinterlace filter every render and proxy uses.
inline constexpr const char* kDeinterlaceFilter = "bwdif=mode=send_frame:parity=auto:deint=all";

}  // namespace media
