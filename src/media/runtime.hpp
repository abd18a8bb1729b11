// The ground floor of the media engine: which ffmpeg and ffprobe are run,
// how they are started (argument vectors, own process group, killed with the
// caller's context), what the chosen ffmpeg can do, and long ffmpeg jobs with
// progress and a readable error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/process.hpp"

namespace media {

// errNoFFmpeg is what every media operation returns when the tools are
// missing; callers test it with err.Is(base::kNoTools).
inline const base::Error errNoFFmpeg{"ffmpeg is needed to read video frames; install ffmpeg", &base::kNoTools};

// Progress receives a share of the job done, 0 to 1.
using Progress = std::function<void(double)>;

// Capabilities are the optional features of the chosen ffmpeg.
struct Capabilities {
  bool VidStab = false;       // vidstabdetect and vidstabtransform filters
  bool X265 = false;          // libx265 encoder
  bool NVENC = false;         // h264_nvenc, listed and working
  bool VideoToolbox = false;  // h264_videotoolbox, listed and working

  bool operator==(const Capabilities&) const = default;
};

// UseBundled chooses the tools under the resources folder ("ffmpeg", then
// "bin") unless FERNQUILL_FFMPEG_DIR is in force. True when it chose them.
bool UseBundled(const std::string& resourcesDir);
// ToolPath is the path to run for "ffmpeg" or "ffprobe": in the chosen
// folder, else found on the search path, else the bare name.
std::string ToolPath(std::string_view tool);
// ToolSource is "PATH", "bundled" or "FERNQUILL_FFMPEG_DIR".
std::string ToolSource();
// Available is true when both tools can be run.
bool Available();

// Command is a prepared child process bound to the context it was made
// with: whichever way it is run, the process dies when that context ends.
struct Command {
  base::Context ctx;
  base::ProcessOptions opts;  // argv[0] is the tool's path; dir, pipes and env may be changed

  // Start starts the process and leaves reading and waiting to the caller.
  base::Result<std::unique_ptr<base::Child>> Start() const;
  // Run waits for the end, collecting output as run says.
  base::Result<base::RunResult> Run(base::RunOptions run = {}) const;
};

// collectOutput is how short tool runs are collected: all of standard
// output, the last 8 KiB of standard error.
base::RunOptions collectOutput();

// command prepares ffmpeg or ffprobe with an argument list; nothing is started.
Command command(const base::Context& ctx, std::string_view tool, std::vector<std::string> args);

// Version is the first line of "ffmpeg -version".
base::Result<std::string> Version(const base::Context& ctx);

// Caps probes the chosen ffmpeg once and then answers from the cache.
Capabilities Caps();
// ProbedCaps answers from the cache without waiting: none before a probe
// has finished, and none while one runs.
std::optional<Capabilities> ProbedCaps();
// resetCapabilities makes the next Caps probe again.
void resetCapabilities();

// runFFmpeg runs one ffmpeg job to its end with machine-readable progress;
// duration is the length of the job's output in seconds (0: no progress).
base::Status runFFmpeg(const base::Context& ctx, std::vector<std::string> args, const Progress& progress,
                       double duration);

// Duration is the container duration of a file in seconds.
base::Result<double> Duration(const base::Context& ctx, const std::string& path);
// Frame writes the frame at time t (seconds), at most maxWidth wide, as an
// image file (JPEG by the output's extension).
base::Status Frame(const base::Context& ctx, const std::string& path, int maxWidth, const std::string& out,
                   double t);

// ---- internals shared with the other media files and the tests ----

// envSet is true when the variable holds a non-empty value.
bool envSet(const char* name);
// hasTools is true when the folder holds both tools as files.
bool hasTools(const std::string& dir);
// applyToolDirEnv reads FERNQUILL_FFMPEG_DIR as the start-up hook does.
void applyToolDirEnv();
// resetToolChoice forgets the chosen folder (source "PATH"); tests only.
void resetToolChoice();

// progressValue reads one progress line ("out_time_us=2500000"): the share
// done for a job of duration seconds, or a negative number to skip it.
double progressValue(std::string_view line, double duration);
// ffmpegErrorText is the readable end of ffmpeg's error output: trimmed,
// and only its last line when it is long.
std::string ffmpegErrorText(std::string_view stderrTail);
// exitError describes a failed tool run: "exit status 1: <end of its errors>".
base::Error exitError(const base::ExitStatus& status, std::string_view errorOutput);
// mediaPath makes a path safe to hand to the tools as a file: absolute, so
// that no name is ever taken for an option, a protocol ("pipe:") or stdin.
std::string mediaPath(const std::string& path);
// parseNumber and parseInt read a whole decimal text (a leading "+" allowed);
// false for anything else, including infinities and NaN.
bool parseNumber(std::string_view text, double& out);
bool parseInt(std::string_view text, int64_t& out);

}  // namespace media
