/*
 * Decides which ffmpeg and ffprobe to use, finds out what that ffmpeg can do and runs both as
 * child processes. A usable folder from the environment is applied while the program loads and
 * wins over a bundled one; with neither, the search path decides. The choice and the probed
 * capabilities are process-wide state, each behind its own mutex. Commands resolve their tool when
 * they are built, so a changed choice applies to the next command. Long jobs go through runFFmpeg,
 * which turns progress lines into fractions, while short ones collect their output and look at it
 * after the exit.
 */
#include "media/runtime.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "base/process.hpp"
#include "base/unicode.hpp"

namespace media {

namespace fs = std::filesystem;

namespace {

// ffmpeg's error output is kept to its last 8 KiB however long the job runs.
constexpr size_t kErrorTail = 8192;
// Progress lines longer than this stop the progress reader.
constexpr size_t kMaxProgressLine = 64 * 1024;

// ---- tool choice ----

struct toolChoice {
  std::mutex mu;
  std::string dir;              // chosen folder, empty for the search path
  std::string source = "PATH";  // "PATH", "bundled" or "FERNQUILL_FFMPEG_DIR"
};

// A function-local static is built on first use, so the start-up hook can reach it during static
// initialisation whatever the order of the other globals.
toolChoice& tools() {
  static toolChoice choice;
  return choice;
}

// ---- capability cache ----

struct capabilityCache {
  std::mutex mu;  // held for a whole probe; the tool lock may be taken inside it
  bool probed = false;
  Capabilities caps;
};

capabilityCache& capCache() {
  static capabilityCache cache;
  return cache;
}

// The start-up hook: FERNQUILL_FFMPEG_DIR is applied when the program loads.
const bool startupHook = [] {
  applyToolDirEnv();
  return true;
}();

// listed is true when the listing names the tool with a blank on each side.
bool listed(const std::string& listing, std::string_view name) {
  // The blanks keep a name from matching inside a longer one: "libx264" must not be found in
  // "libx264rgb".
  return listing.find(fmt::format(" {} ", name)) != std::string::npos;
}

// A failed run gives an empty listing, in which no name is found, so the capabilities read from it
// come out as false.
std::string listing(const base::Context& ctx, const char* what) {
  auto r = command(ctx, "ffmpeg", {"-hide_banner", what}).Run(collectOutput());
  if (!r || !r->status.Success()) return "";
  return r->out;
}

// A listed encoder is merely compiled in; the hardware or driver may be absent. A tenth of a
// second of black, encoded and thrown away, shows whether it really works. Unlisted names return
// before a process is started.
bool testEncode(const base::Context& ctx, const std::string& encoders, const char* encoder) {
  if (!listed(encoders, encoder)) return false;
  auto r = command(ctx, "ffmpeg",
                   {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "color=black:s=256x256:d=0.1", "-c:v", encoder,
                    "-f", "null", "-"})
               .Run(collectOutput());
  return r && r->status.Success();
}

}  // namespace

// ---- tool choice ----

bool envSet(const char* name) {
  // A variable set to an empty string counts as unset.
  const char* v = ::getenv(name);
  return v != nullptr && *v != '\0';
}

// Both tools must be there, so a folder with just one of them can't lead to a mix of two
// installations. stat follows symbolic links, so linked tools count.
bool hasTools(const std::string& dir) {
  for (const char* tool : {"ffmpeg", "ffprobe"}) {
    struct stat st {};
    std::string path = (fs::path(dir) / tool).string();
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

// An unset, empty or incomplete folder is ignored and leaves the current choice as it was.
void applyToolDirEnv() {
  const char* dir = ::getenv("FERNQUILL_FFMPEG_DIR");
  if (dir == nullptr || *dir == '\0' || !hasTools(dir)) return;
  auto& t = tools();
  std::lock_guard lock(t.mu);
  t.dir = dir;
  t.source = "FERNQUILL_FFMPEG_DIR";
}

void resetToolChoice() {
  auto& t = tools();
  std::lock_guard lock(t.mu);
  t.dir.clear();
  t.source = "PATH";
}

// The environment's folder has priority, so the call then returns false without looking at the
// bundled one. It also returns false, changing nothing, when the bundled folder lacks a tool.
// After a switch the cached capabilities describe the previous ffmpeg and must be dropped.
bool UseBundled(const std::string& resourcesDir) {
  bool chosen = false;
  {
    auto& t = tools();
    std::lock_guard lock(t.mu);
    if (t.source == "FERNQUILL_FFMPEG_DIR") return false;
    std::string dir = (fs::path(resourcesDir) / "ffmpeg" / "bin").string();
    if (hasTools(dir)) {
      t.dir = dir;
      t.source = "bundled";
      chosen = true;
    }
  }
  // The capability lock is never taken while the tool lock is held.
  if (chosen) resetCapabilities();
  return chosen;
}

// When the search finds nothing the bare name is returned, so the failure shows up when the
// command is started or in Available, not here.
std::string ToolPath(std::string_view tool) {
  auto& t = tools();
  std::lock_guard lock(t.mu);
  if (!t.dir.empty()) return (fs::path(t.dir) / tool).string();
  if (auto found = base::LookPath(tool)) return *found;
  return std::string(tool);
}

std::string ToolSource() {
  auto& t = tools();
  std::lock_guard lock(t.mu);
  return t.source;
}

bool Available() {
  for (const char* tool : {"ffmpeg", "ffprobe"}) {
    if (!base::LookPath(ToolPath(tool))) return false;
  }
  return true;
}

// ---- child processes ----

base::Result<std::unique_ptr<base::Child>> Command::Start() const { return base::Spawn(ctx, opts); }

base::Result<base::RunResult> Command::Run(base::RunOptions run) const { return base::Run(ctx, opts, std::move(run)); }

base::RunOptions collectOutput() {
  base::RunOptions run;
  run.stderrTail = kErrorTail;
  return run;
}

Command command(const base::Context& ctx, std::string_view tool, std::vector<std::string> args) {
  Command cmd{ctx, {}};
  cmd.opts.argv.reserve(args.size() + 1);
  cmd.opts.argv.push_back(ToolPath(tool));
  for (auto& a : args) cmd.opts.argv.push_back(std::move(a));
  return cmd;
}

// An absolute path can't be mistaken for an option or a protocol: in the folder /v, "-clip.mp4"
// becomes "/v/-clip.mp4" and "a:b.mp4" becomes "/v/a:b.mp4". If the current folder can't be
// resolved, the "file:" prefix serves the same purpose.
std::string mediaPath(const std::string& path) {
  if (path.starts_with('/')) return path;
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) return "file:" + path;
  return abs.string();
}

base::Error exitError(const base::ExitStatus& status, std::string_view errorOutput) {
  std::string text = ffmpegErrorText(errorOutput);
  if (text.empty()) return base::Error(status.String());
  return base::Errorf("{}: {}", status.String(), text);
}

base::Result<std::string> Version(const base::Context& ctx) {
  auto r = command(ctx, "ffmpeg", {"-hide_banner", "-version"}).Run(collectOutput());
  if (!r) return base::Fail(r.error());
  if (!r->status.Success()) return base::Fail(exitError(r->status, r->err));
  std::string_view out = r->out;
  // Without a line break find returns npos, and substr then takes the whole output.
  return base::TrimSpace(out.substr(0, out.find('\n')));
}

// ---- capabilities ----

Capabilities Caps() {
  // The lock is held through the probe, so callers arriving meanwhile wait and share its result
  // instead of starting their own. Available takes the tool lock inside it, which fixes the order
  // of the two locks.
  auto& c = capCache();
  std::lock_guard lock(c.mu);
  if (c.probed) return c.caps;
  // Set before the outcome is known, so a missing ffmpeg is remembered too: later calls return all
  // false until resetCapabilities runs.
  c.probed = true;
  c.caps = {};
  if (!Available()) return c.caps;

  // The 20 seconds cover all the runs below together. A listing or test cut off by the limit
  // leaves its capabilities false.
  auto [ctx, cancel] = base::WithTimeout(base::Context(), std::chrono::seconds(20));
  std::string filters = listing(ctx, "-filters");
  std::string encoders = listing(ctx, "-encoders");
  c.caps.VidStab = listed(filters, "vidstabdetect") && listed(filters, "vidstabtransform");
  c.caps.X265 = listed(encoders, "libx265");
  if (!envSet("FERNQUILL_NO_HWENC")) {
    c.caps.NVENC = testEncode(ctx, encoders, "h264_nvenc");
    c.caps.VideoToolbox = testEncode(ctx, encoders, "h264_videotoolbox");
  }
  cancel();
  return c.caps;
}

// Never waits: a probe in progress in another thread gives nullopt, just as no probe at all does.
// This suits callers that can't block for the length of a probe.
std::optional<Capabilities> ProbedCaps() {
  auto& c = capCache();
  std::unique_lock lock(c.mu, std::try_to_lock);
  if (!lock.owns_lock() || !c.probed) return std::nullopt;
  return c.caps;
}

// Waits for a running probe to end. Clearing the flag is enough, since Caps resets the values
// before it probes again.
void resetCapabilities() {
  auto& c = capCache();
  std::lock_guard lock(c.mu);
  c.probed = false;
}

// ---- long ffmpeg jobs ----

double progressValue(std::string_view line, double duration) {
  auto eq = line.find('=');
  if (eq == std::string_view::npos || duration <= 0) return -1;
  std::string_view key = line.substr(0, eq);
  if (key != "out_time_us" && key != "out_time_ms") return -1;
  std::string value = base::TrimSpace(line.substr(eq + 1));
  int64_t us = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), us);
  if (ec != std::errc() || end != value.data() + value.size() || value.empty() || us < 0) return -1;
  return std::min(1.0, static_cast<double>(us) / 1e6 / duration);
}

// Long output is cut to its last line, where ffmpeg usually states the final error. Up to 300
// bytes, or with no line break, the text stays whole.
std::string ffmpegErrorText(std::string_view stderrTail) {
  std::string text = base::TrimSpace(stderrTail);
  if (text.size() > 300) {
    auto nl = text.rfind('\n');
    if (nl != std::string::npos) text = text.substr(nl + 1);
  }
  return text;
}

base::Status runFFmpeg(const base::Context& ctx, std::vector<std::string> args, const Progress& progress,
                       double duration) {
  // Progress goes to standard output as key=value lines, so a job run through here can't send its
  // media there. -nostdin keeps ffmpeg from reading the program's input, and -y lets it overwrite
  // an existing part file.
  std::vector<std::string> full = {"-v", "error", "-nostdin", "-y", "-progress", "pipe:1", "-nostats"};
  full.insert(full.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  auto cmd = command(ctx, "ffmpeg", std::move(full));

  bool reading = true;
  base::LineSplitter lines(
      [&](std::string_view line) {
        if (!reading) return;
        if (line.size() > kMaxProgressLine) {
          reading = false;  // the rest is read and thrown away
          return;
        }
        if (!progress) return;
        if (double p = progressValue(line, duration); p >= 0) progress(p);
      },
      false, kMaxProgressLine + 1);
  // Standard output is consumed chunk by chunk through the callback, so none of it needs keeping.
  // The callbacks hold references to locals, which is fine because Run returns before they go out
  // of scope.
  base::RunOptions run;
  run.stdoutCap = 0;
  run.stderrTail = kErrorTail;
  run.onStdout = [&](std::string_view chunk) { lines.Feed(chunk); };
  auto r = cmd.Run(std::move(run));
  // A clean exit is success even when the token ended just as ffmpeg did.
  if (!r) {
    // A cancelled job returns the context's own error, so callers see a cancellation and not a
    // failure of ffmpeg.
    if (auto err = ctx.Err()) return base::Fail(*err);
    return base::Fail(base::Error::Wrap("could not start ffmpeg", r.error()));
  }
  lines.Finish();
  if (!r->status.Success()) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    return base::Failf("ffmpeg failed: {} {}", r->status.String(), ffmpegErrorText(r->err));
  }
  // Reported after success even if no line gave a position, as with a duration of 0. A scaled
  // callback turns this 1 into the end of its own share.
  if (progress) progress(1);
  return {};
}

// ---- small services ----

base::Result<double> Duration(const base::Context& ctx, const std::string& path) {
  if (!Available()) return base::Fail(errNoFFmpeg);
  auto r = command(ctx, "ffprobe",
                   {"-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1",
                    "--", mediaPath(path)})
               .Run(collectOutput());
  if (!r) return base::Fail(base::Error::Wrap("could not read the video", r.error()));
  if (!r->status.Success()) return base::Fail(base::Error::Wrap("could not read the video", exitError(r->status, r->err)));
  double d = 0;
  // ffprobe prints "N/A" for a file without a known duration; parseNumber rejects that, and zero
  // or less is refused here.
  if (!parseNumber(base::TrimSpace(r->out), d) || d <= 0) return base::Failf("could not determine the video's duration");
  return d;
}

// The seek comes before the input, so ffmpeg jumps to the time instead of decoding up to it. The
// width is the smaller of maxWidth and the source's, so small videos aren't enlarged, and the
// quotes keep the comma from being read as a filter separator.
base::Status Frame(const base::Context& ctx, const std::string& path, int maxWidth, const std::string& out, double t) {
  if (!Available()) return base::Fail(errNoFFmpeg);
  auto r = command(ctx, "ffmpeg",
                   {"-v", "error", "-nostdin", "-y", "-ss", fmt::format("{:.3f}", std::max(0.0, t)), "-i",
                    mediaPath(path), "-frames:v", "1", "-vf", fmt::format("scale='min({},iw)':-2", maxWidth), "-q:v",
                    "3", mediaPath(out)})
               .Run(collectOutput());
  if (!r) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    return base::Fail(base::Error::Wrap("could not extract a frame", r.error()));
  }
  if (!r->status.Success()) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    return base::Failf("could not extract a frame: {} {}", r->status.String(), base::TrimSpace(r->out + r->err));
  }
  std::error_code ec;
  // ffmpeg can exit with success without writing a picture, for example when the time lies past
  // the end. A missing file sets ec, and file_size then doesn't return 0, so both are tested.
  if (fs::file_size(out, ec) == 0 || ec) return base::Failf("ffmpeg produced no frame");
  return {};
}

// from_chars doesn't accept a leading plus, so it is removed first; without the second test "+-5"
// would then pass as -5. The whole text has to be a number, so "12.5s" fails, and so do "inf" and
// "nan". On failure out keeps its old value.
bool parseNumber(std::string_view text, double& out) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return false;
  }
  if (text.empty()) return false;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Same rules as parseNumber, for whole numbers: "12.5" fails at the point, and a value too large
// for 64 bits is refused instead of wrapping.
bool parseInt(std::string_view text, int64_t& out) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return false;
  }
  if (text.empty()) return false;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  out = v;
  return true;
}

}  // namespace media
