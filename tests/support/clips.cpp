/*
 * Turns a ClipSpec into ffmpeg command lines and runs them, and looks up running processes through
 * /proc. MakeClip builds the arguments in the order ffmpeg needs: inputs, filter graph, encoder
 * and tag options, then extraArgs and the output path, because ffmpeg applies options to the next
 * file named. FFmpegArgs runs the result and turns a failure into an exception, so MakeClip has no
 * error checks of its own. A rotated clip takes a second run over an intermediate file.
 * ProcessesWithArgument filters on the command line first and then asks ProcessState whether the
 * match is still alive.
 */
#include "support/clips.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/process.hpp"
#include "support/testing.hpp"

namespace testing_support {

namespace {

// Gives the rate as a number for frame arithmetic: "25" is 25 and "30000/1001" is about 29.97.
// std::stod throws when either part doesn't start with a number.
double rateValue(const std::string& rate) {
  auto slash = rate.find('/');
  if (slash == std::string::npos) return std::stod(rate);
  return std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
}

std::string lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold for non-ASCII bytes.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void FFmpegArgs(const std::vector<std::string>& args) {
  base::ProcessOptions opts;
  // -nostdin keeps ffmpeg from reading the terminal, and -y overwrites an existing output where
  // ffmpeg would otherwise ask.
  opts.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  auto r = base::Run(base::Context(), opts);
  // No result means the process could not be run; a result with a failed status means ffmpeg ran
  // and its own message is in err.
  if (!r) throw std::runtime_error("could not run ffmpeg: " + r.error().Text());
  if (!r->status.Success()) {
    throw std::runtime_error(fmt::format("ffmpeg {} failed: {} {}", fmt::join(args, " "), r->status.String(), r->err));
  }
}

std::filesystem::path MakeClip(const std::filesystem::path& path, const ClipSpec& spec) {
  double fps = rateValue(spec.rate);
  // An interlaced clip is woven from a source at twice the rate.
  std::string sourceRate = spec.interlaced ? fmt::format("({})*2", spec.rate) : spec.rate;
  std::string source = fmt::format("{}=s={}x{}:r={}:d={}", spec.source, spec.width, spec.height, sourceRate,
                                   spec.duration);
  if (spec.source == "testsrc2") {
    // testsrc2's sharp, fast pattern reads as combed to field detection;
    // real footage is softer. Large clips are softened by upscaling, which
    // is much cheaper than blurring them.
    if (spec.width * spec.height > 1920 * 1080 && spec.width % 4 == 0 && spec.height % 4 == 0) {
      // For 3840x2160 the pattern is drawn at 1920x1080 and scaled up. The divisible-by-4 test
      // keeps the halved sides even. A clip of exactly 1920x1080 is not over the limit and takes
      // the blur.
      source = fmt::format("{}=s={}x{}:r={}:d={},scale={}:{}", spec.source, spec.width / 2, spec.height / 2,
                           sourceRate, spec.duration, spec.width, spec.height);
    } else {
      source += ",avgblur=sizeX=1:sizeY=2";
    }
  }
  // The picture must stay input 0 and the tone input 1: the graph reads "[0:v]" and the audio map
  // below names "1:a".
  std::vector<std::string> args = {"-f", "lavfi", "-i", source};
  if (spec.audio) {
    args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("sine=frequency=440:duration={}", spec.duration)});
  }

  // The picture filters, in order; a frozen stretch needs a second copy of
  // the source to take the held frame from.
  std::string head = "[0:v]";
  std::vector<std::string> chain;
  if (spec.freezeTo > spec.freezeFrom) {
    // Both frame numbers are inclusive, hence the -1: at 25 fps, 1 to 2 seconds gives first 25 and
    // last 49, which is 25 held frames.
    long first = std::lround(spec.freezeFrom * fps), last = std::lround(spec.freezeTo * fps) - 1;
    // The head ends in two open pads, so freezeframes has to be the first filter of the chain: it
    // is the one that takes two inputs.
    head = "[0:v]split[fa][fb];[fa][fb]";
    chain.push_back(fmt::format("freezeframes=first={}:last={}:replace={}", first, last, first));
  }
  // Maps luma 0 to 60 and 255 to 160. It comes before the bars and black stretches so that they
  // stay fully black.
  if (spec.flat) chain.push_back("lutyuv=y=60+val*100/255");
  if (spec.barsTopBottom > 0) {
    chain.push_back(fmt::format("drawbox=x=0:y=0:w=iw:h={0}:color=black:t=fill,"
                                "drawbox=x=0:y=ih-{0}:w=iw:h={0}:color=black:t=fill",
                                spec.barsTopBottom));
  }
  if (spec.barsLeftRight > 0) {
    chain.push_back(fmt::format("drawbox=x=0:y=0:w={0}:h=ih:color=black:t=fill,"
                                "drawbox=x=iw-{0}:y=0:w={0}:h=ih:color=black:t=fill",
                                spec.barsLeftRight));
  }
  if (spec.blackHead > 0 || spec.blackTail > 0) {
    std::string when;
    // The two conditions are joined with "+", which acts as an "or" because any nonzero value
    // enables the box. With a duration of 2 and half a second at each end this gives
    // lt(t,0.5)+gte(t,1.5). The quotes in the filter keep these commas from splitting the chain.
    if (spec.blackHead > 0) when = fmt::format("lt(t,{})", spec.blackHead);
    if (spec.blackTail > 0) {
      when += (when.empty() ? "" : "+") + fmt::format("gte(t,{})", spec.duration - spec.blackTail);
    }
    chain.push_back(fmt::format("drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='{}'", when));
  }
  // Weaving comes last, so the filters above work on whole progressive frames. It joins two frames
  // into one, which brings the doubled source rate back to spec.rate.
  if (spec.interlaced) chain.push_back("tinterlace=mode=interleave_top,setfield=tff");
  // The graph needs at least one filter between its input and output labels; null passes frames
  // through unchanged.
  if (chain.empty()) chain.push_back("null");
  std::string graph = head + fmt::format("{}", fmt::join(chain, ","));
  graph += "[v]";
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]"});
  // Once one -map is given ffmpeg no longer picks streams itself, so the tone must be mapped too.
  if (spec.audio) args.insert(args.end(), {"-map", "1:a", "-c:a", "aac"});

  args.insert(args.end(), {"-c:v", spec.codec, "-pix_fmt", spec.pixFmt});
  if (spec.codec == "libx264") {
    args.insert(args.end(), {"-preset", "veryfast"});
    if (spec.interlaced) args.insert(args.end(), {"-flags", "+ildct+ilme", "-top", "1"});
  }
  // x265 writes its own log, which ffmpeg's -v doesn't quiet.
  if (spec.codec == "libx265") args.insert(args.end(), {"-preset", "ultrafast", "-x265-params", "log-level=error"});
  for (const auto& [k, v] : spec.tags) args.insert(args.end(), {"-metadata", k + "=" + v});
  for (const auto& [k, v] : spec.videoTags) args.insert(args.end(), {"-metadata:s:v:0", k + "=" + v});
  std::string ext = lower(path.extension().string());
  bool isoFamily = ext == ".mp4" || ext == ".mov" || ext == ".m4v";
  if (isoFamily && (!spec.tags.empty() || !spec.videoTags.empty())) {
    // Without this flag the MP4 and MOV muxer drops tag names it doesn't know.
    args.insert(args.end(), {"-movflags", "+use_metadata_tags"});
  }
  args.insert(args.end(), spec.extraArgs.begin(), spec.extraArgs.end());

  std::filesystem::create_directories(path.parent_path());
  if (spec.rotate == 0) {
    args.push_back(path.string());
    FFmpegArgs(args);
    return path;
  }
  // The display matrix survives only a stream copy in this ffmpeg.
  auto encoded = path;
  // Repeating the extension, as in "a.mp4.unrotated.mp4", lets ffmpeg choose the same container
  // for the intermediate file.
  encoded += ".unrotated" + path.extension().string();
  args.push_back(encoded.string());
  FFmpegArgs(args);
  FFmpegArgs({"-i", encoded.string(), "-map", "0", "-c", "copy", "-metadata:s:v:0",
              fmt::format("rotate={}", spec.rotate), path.string()});
  std::filesystem::remove(encoded);
  return path;
}

namespace {

// readProc reads a file of /proc; a process that ends meanwhile gives what
// was read so far (a stream would throw on its read error).
std::string readProc(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  // Reads until end or error, since /proc files don't report a useful size. Appending by count
  // keeps the NUL bytes that separate arguments in cmdline.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  ::close(fd);
  return out;
}

}  // namespace

char ProcessState(int pid) {
  std::string stat = readProc("/proc/" + std::to_string(pid) + "/stat");
  // The line looks like "1234 (name) S 1 ...". The name may itself hold spaces and parentheses, so
  // the last ")" is the one that ends it, and the state is two characters on. An empty read has no
  // ")" and gives 0.
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

std::vector<int> ProcessesWithArgument(const std::string& text) {
  std::vector<int> pids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    // Only all-digit names are processes; the test also ensures std::stoi gets digits.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    int pid = std::stoi(name);
    std::string cmdline = readProc((entry.path() / "cmdline").string());
    // Arguments are separated by NUL bytes, so text that spans two of them with a space doesn't
    // match. The calling process is listed too if its own arguments contain text.
    if (cmdline.find(text) == std::string::npos) continue;
    char state = ProcessState(pid);
    if (state != 0 && state != 'Z') pids.push_back(pid);
  }
  return pids;
}

}  // namespace testing_support
