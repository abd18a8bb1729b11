/*
 * Runs ffmpeg once over a video and turns what its filters print on standard error into an
 * Analysis; the same run can also write stills and a proxy. Analyze tries hardware decoding where
 * it suits, then software. Each attempt builds its arguments, feeds the error output line by line
 * to an analyzeParser, and asks for the Result once the last line is in. The parser gathers sums
 * and last-seen values measured on a scaled-down picture, so Result needs the same analysisWidth
 * that the filter graph used to map them back to source pixels.
 */
#include "media/analyze.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/process.hpp"
#include "media/jsonform.hpp"
#include "media/proxy.hpp"

namespace media {

// ---- verdicts ----

namespace {

// barsOn is true when the crop leaves centred bars on both sides of one
// axis: offset and size of the crop along a side of length full.
bool barsOn(int64_t offset, int64_t size, int64_t full) {
  double w = static_cast<double>(full);
  // The signed sum is the leading bar minus the trailing one. With full 1080, offset 138 and size
  // 804 both bars are 138, so it is 0, well within the tolerance of 14.8.
  return offset > 0 && full - offset - size > 0 &&
         std::abs(static_cast<double>(2 * offset + size - full)) <= 0.01 * w + 4;
}

}  // namespace

bool Analysis::DarkEdges(int64_t w, int64_t h) const {
  // A zero size means no crop was measured, which must not read as a picture that is all edge.
  // Otherwise more than 2 % has to be missing: for a width of 1920 the limit is 1881.6, so a crop
  // of 1880 counts and 1882 does not.
  if (CropW == 0 || CropH == 0) return false;
  return static_cast<double>(w) * 0.98 > static_cast<double>(CropW) ||
         static_cast<double>(h) * 0.98 > static_cast<double>(CropH);
}

bool Analysis::Letterboxed(int64_t w, int64_t h) const {
  if (CropW == 0 || CropH == 0) return false;
  // The 2 % rule must find bars on exactly one axis; those bars must then be
  // centred. Bars on both axes are never a letterbox, centred or not.
  bool sides = static_cast<double>(w) * 0.98 > static_cast<double>(CropW);
  bool topBottom = static_cast<double>(h) * 0.98 > static_cast<double>(CropH);
  if (sides == topBottom) return false;
  return sides ? barsOn(CropX, CropW, w) : barsOn(CropY, CropH, h);
}

// Both means are on the 8-bit scale, to which Result brings deeper video. Low 40 and high 180 is
// flat (range 140, blacks lifted); low 20 and high 160 has the same range but real blacks, so it
// is not.
bool Analysis::Flat() const { return LumaHigh > 0 && LumaHigh - LumaLow < 150 && LumaLow > 30; }

std::vector<double> SpreadTimes(int n, double d) {
  std::vector<double> times;
  // Takes the middle of each of n equal shares, which keeps clear of the very first and last
  // frame: n = 4 and d = 10 give 1.25, 3.75, 6.25 and 8.75.
  for (int i = 0; i < n; ++i) times.push_back((i + 0.5) * d / n);
  return times;
}

// ---- the pass ----

namespace {

// A line of ffmpeg's standard error may be up to 1 MiB long.
constexpr size_t kMaxAnalyzeLine = 1 << 20;

// The flag lets Analyze tell a pass that was called off, which must not be tried again, from one
// that failed and may succeed in software.
struct passResult {
  base::Result<Analysis> analysis;
  bool ended = false;  // the context ended during the pass
};

passResult analyzePass(const base::Context& ctx, const std::string& path, const Progress& progress,
                       const Details& details, const std::string& workDir, const std::vector<StillSet>& stills,
                       const std::string& proxy, bool hw) {
  auto cmd = command(ctx, "ffmpeg", buildAnalyzeArgs(path, details, stills, proxy, hw));
  // Output names reach ffmpeg as given, so relative ones land in workDir, which is where
  // removeOutputs looks for them.
  if (!stills.empty() || !proxy.empty()) cmd.opts.dir = workDir;
  analyzeParser parser(progress, details.Duration);
  bool overflow = false;
  base::LineSplitter lines(
      [&](std::string_view line) {
        if (overflow) return;
        // The callback cannot stop the run, so it only sets a flag; that becomes an error after
        // ffmpeg has exited.
        if (line.size() > kMaxAnalyzeLine) {
          overflow = true;  // the rest is read and thrown away
          return;
        }
        parser.Line(line);
      },
      true, kMaxAnalyzeLine + 1);
  base::RunOptions run;
  run.stdoutCap = 0;
  run.stderrTail = 0;
  run.onStderr = [&](std::string_view chunk) { lines.Feed(chunk); };
  auto r = cmd.Run(std::move(run));
  if (!r) {
    if (auto err = ctx.Err()) return {base::Fail(*err), true};
    return {base::Fail(base::Error::Wrap("could not start ffmpeg", r.error())), false};
  }
  if (!r->status.Success()) {
    // Ending the context can also show up as a failed exit, so it is asked first; otherwise a
    // cancelled run would be reported as a bad video and started over in software.
    if (auto err = ctx.Err()) return {base::Fail(*err), true};
    return {base::Fail(base::Error::Wrap("could not analyze the video", base::Error(r->status.String()))), false};
  }
  // Has to come before the overflow test and Result, since both rely on every line having been
  // delivered.
  lines.Finish();
  if (overflow) {
    return {base::Fail(base::Error::Wrap("could not read analysis output",
                                         base::Errorf("a line is longer than {} bytes", kMaxAnalyzeLine))),
            false};
  }
  return {parser.Result(details, analysisWidth(details.Width)), false};
}

// stillFileName is the name ffmpeg gives frame n of an image-sequence
// pattern ("%02d", "%d", "%%"); empty when the pattern has no placeholder.
std::string stillFileName(std::string_view pattern, int n) {
  // For example "s%02d.jpg" with n = 3 gives "s03.jpg", and "%%" gives a plain "%". A second
  // placeholder, a lone "%" at the end or any letter but d gives an empty name, which
  // removeOutputs skips.
  std::string out;
  bool placed = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    int width = 0;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') width = width * 10 + (pattern[j++] - '0');
    if (j >= pattern.size() || pattern[j] != 'd' || placed) return "";
    // The width is a minimum: with "%02d", 3 becomes "03" while 123 keeps its three digits.
    out += fmt::format("{:0{}}", n, width);
    placed = true;
    i = j;
  }
  return placed ? out : "";
}

// removeOutputs removes what a failed pass may have written.
void removeOutputs(const std::string& workDir, const std::vector<StillSet>& stills, const std::string& proxy) {
  namespace fs = std::filesystem;
  // Errors are dropped on purpose: a file the pass never got to write is no problem here.
  std::error_code ec;
  for (const auto& set : stills) {
    // Frames count from 0 to match "-start_number 0" in buildAnalyzeArgs, and "-frames:v" caps
    // them at one per time.
    for (size_t i = 0; i < set.Times.size(); ++i) {
      std::string name = stillFileName(set.Name, static_cast<int>(i));
      if (!name.empty()) fs::remove(fs::path(workDir) / name, ec);
    }
  }
  if (!proxy.empty()) fs::remove(fs::path(workDir) / proxy, ec);
}

}  // namespace

base::Result<Analysis> Analyze(const base::Context& ctx, const std::string& path, const Progress& progress,
                               const Details& details, const std::string& workDir,
                               const std::vector<StillSet>& stills, const std::string& proxy) {
  if (!Available()) return base::Fail(errNoFFmpeg);
  std::optional<passResult> pass;
  if (hwDecode(details)) {
    pass = analyzePass(ctx, path, progress, details, workDir, stills, proxy, true);
    if (pass->analysis || pass->ended) {
      if (!pass->analysis) removeOutputs(workDir, stills, proxy);
      return pass->analysis;
    }
  }
  // Whatever a failed hardware pass left behind is still there; "-y" lets this pass write over it.
  // Progress starts again from the beginning, as each pass has its own parser.
  pass = analyzePass(ctx, path, progress, details, workDir, stills, proxy, false);
  if (!pass->analysis) removeOutputs(workDir, stills, proxy);
  return pass->analysis;
}

bool hwDecode(const Details& details) {
  // The pixel count is compared, not the sides, so an upright 2160x3840 video qualifies while
  // 3840x1600 does not.
  return !envSet("FERNQUILL_NO_HWDEC") && (details.Codec == "hevc" || details.Codec == "av1") &&
         details.Width * details.Height >= 3840 * 2160;
}

int64_t analysisWidth(int64_t width) {
  // Never enlarges, and rounds down to an even width: 1920 gives 640, 405 gives 404. A width below
  // 2 gives 0, for which Result leaves the crop out.
  int64_t w = std::min<int64_t>(width, 640);
  return w - w % 2;
}

std::vector<std::string> buildAnalyzeArgs(const std::string& path, const Details& details,
                                          const std::vector<StillSet>& stills, const std::string& proxy, bool hw) {
  // The filters log their findings at the info level; a quieter "-v" would leave the parser with
  // nothing to read.
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-y", "-v", "info"};
  // This is an input option, so it must stand before the "-i" it applies to.
  if (hw) args.insert(args.end(), {"-hwaccel", "auto"});
  args.insert(args.end(), {"-i", mediaPath(path)});

  // The 2 is for the branches [a] and [b]. Two still sets and a proxy make
  // "split=5[a][b][s0][s1][p]"; the count must equal the labels, or ffmpeg rejects the graph.
  size_t branches = stills.size() + (proxy.empty() ? 0 : 1) + 2;
  std::string graph = fmt::format("[0:v]split={}[a][b]", branches);
  for (size_t i = 0; i < stills.size(); ++i) graph += fmt::format("[s{}]", i);
  if (!proxy.empty()) graph += "[p]";
  // Branch [a] is cropped rather than scaled, because scaling would blend the two fields idet has
  // to tell apart. Branch [b] is small to keep the other filters cheap. With reset=0 cropdetect
  // never starts over, so its area only grows and the last one printed covers the whole video.
  graph += fmt::format(
      ";[a]crop='min(iw,1920)':'min(ih,1080)',idet[ai];[b]scale={}:-2,cropdetect=limit=24:round=2:reset=0,"
      "blackdetect=d=0.03:pix_th=0.10:pic_th=0.98,freezedetect=n=-60dB:d=1,signalstats,"
      "metadata=mode=print:key=lavfi.signalstats.YLOW,metadata=mode=print:key=lavfi.signalstats.YHIGH[bi]",
      analysisWidth(details.Width));
  for (size_t i = 0; i < stills.size(); ++i) {
    // The single quotes keep the commas inside the expressions from being taken as separators
    // between filters.
    graph += fmt::format(";[s{0}]select='{1}',scale='min({2},iw)':-2[o{0}]", i, selectExpr(stills[i].Times),
                         stills[i].Width);
  }
  if (!proxy.empty()) graph += ";[p]" + playProxyScale(details.Width, details.Height) + "[po]";
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[ai]", "-f", "null", "-", "-map", "[bi]", "-f", "null",
                           "-"});

  for (size_t i = 0; i < stills.size(); ++i) {
    // Passthrough keeps ffmpeg from repeating frames to fill the long gaps between the selected
    // ones.
    args.insert(args.end(), {"-map", fmt::format("[o{}]", i), "-fps_mode", "passthrough", "-frames:v",
                             std::to_string(stills[i].Times.size()), "-q:v", "3", "-start_number", "0",
                             stills[i].Name});
  }
  if (!proxy.empty()) {
    args.insert(args.end(), {"-map", "[po]", "-fps_mode", "passthrough"});
    auto enc = playProxyArgs(details.BitDepth);
    args.insert(args.end(), enc.begin(), enc.end());
    args.push_back(proxy);
  }
  return args;
}

std::string selectExpr(const std::vector<double>& times) {
  std::string expr;
  for (double t : times) {
    if (!expr.empty()) expr += "+";
    std::string at = fmt::format("{:.3f}", std::max(0.0, t));
    // Each term takes the first frame at or after its time, if none was taken since. For 1.250 at
    // 25 frames a second, the frame at 1.28 passes because nothing was selected yet (NaN); 1.32
    // fails because 1.28 is not below 1.250. Two times that fall on one frame yield a single
    // still.
    expr += fmt::format("gte(t,{0})*(isnan(prev_selected_t)+lt(prev_selected_t,{0}))", at);
  }
  return expr;
}

std::vector<std::string> playProxyArgs(int64_t bitDepth) {
  // A key frame at least every 12 frames keeps seeking short. Sources of 9 bits and more stay at
  // 10 bits.
  return {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-g", "12", "-pix_fmt",
          bitDepth < 9 ? "yuv420p" : "yuv420p10le"};
}

std::string playProxyScale(int64_t width, int64_t height) {
  Size s = proxySize(width, height, 1920);
  return fmt::format("scale={}:{}", s.W, s.H);
}

// ---- reading ffmpeg's standard error ----

void analyzeParser::Line(std::string_view line) {
  static const RE2 luma(R"(lavfi\.signalstats\.(YLOW|YHIGH)=([\d.]+))");
  static const RE2 crop(R"(crop=(\d+):(\d+):(\d+):(\d+))");
  static const RE2 extents(R"(x1:(\d+) x2:(\d+) y1:(\d+) y2:(\d+))");
  static const RE2 black(R"(black_start:\s*([\d.]+)\s+black_end:\s*([\d.]+))");
  static const RE2 freeze(R"(lavfi\.freezedetect\.freeze_(start|end):\s*([\d.]+))");
  static const RE2 fields(R"(Multi frame detection: TFF:\s*(\d+)\s*BFF:\s*(\d+)\s*Progressive:\s*(\d+))");
  static const RE2 time(R"(time=(\d+):(\d+):([\d.]+))");

  std::string which, a, b, c;
  re2::StringPiece input(line.data(), line.size());
  // A line belongs to the first pattern it fits. The luma test leads because signalstats prints
  // for every frame, so these lines are the most frequent.
  if (RE2::PartialMatch(input, luma, &which, &a)) {
    double v = 0;
    if (!parseNumber(a, v)) return;
    if (which == "YLOW") {
      lowSum_ += v;
      lowCount_++;
    } else {
      highSum_ += v;
      highCount_++;
    }
    return;
  }
  if (line.find("cropdetect") != std::string_view::npos) {
    int64_t w, h, x, y;
    bool found = false;
    re2::StringPiece rest = input;
    // The last crop on the last such line wins.
    while (RE2::FindAndConsume(&rest, crop, &w, &h, &x, &y)) {
      found = true;
      cropW_ = w;
      cropH_ = h;
      cropX_ = x;
      cropY_ = y;
    }
    if (found) {
      int64_t x1, x2, y1, y2;
      // Set anew with every crop, so the extents never come from an older line than the crop they
      // refine.
      extents_ = RE2::PartialMatch(input, extents, &x1, &x2, &y1, &y2);
      if (extents_) std::tie(x1_, x2_, y1_, y2_) = std::tuple(x1, x2, y1, y2);
      return;
    }
  }
  if (RE2::PartialMatch(input, black, &a, &b)) {
    double start = 0, end = 0;
    if (parseNumber(a, start) && parseNumber(b, end)) black_.emplace_back(start, end);
    return;
  }
  if (RE2::PartialMatch(input, freeze, &which, &a)) {
    double t = 0;
    if (!parseNumber(a, t)) return;
    if (which == "start") {
      // An end without a start is ignored. A freeze from 2.0 to 5.5 adds 3.5 seconds.
      openFreeze_ = t;
    } else if (openFreeze_) {
      frozen_ += t - *openFreeze_;
      openFreeze_.reset();
    }
    return;
  }
  int64_t tff = 0, bff = 0, prog = 0;
  if (RE2::PartialMatch(input, fields, &tff, &bff, &prog)) {
    // Of several summaries the one that counted the most frames is kept; on a tie, the earlier.
    if (!haveFields_ || tff + bff + prog > tff_ + bff_ + progressive_) {
      tff_ = tff;
      bff_ = bff;
      progressive_ = prog;
      haveFields_ = true;
    }
    return;
  }
  if (progress_ && duration_ > 0) {
    int64_t hours = 0, minutes = 0;
    if (RE2::PartialMatch(input, time, &hours, &minutes, &c)) {
      double seconds = 0;
      if (parseNumber(c, seconds)) {
        // For example "time=00:01:30.50" of a 181 second video reports 0.5.
        progress_(std::min(1.0, (3600.0 * static_cast<double>(hours) + 60.0 * static_cast<double>(minutes) + seconds) /
                                    duration_));
      }
    }
  }
}

void analyzeParser::insideBars(Analysis& a, const Details& details, double f) const {
  // cropdetect's edge rows and columns are the first and last ones brighter
  // than its limit; on a side with a bar, that one may be mostly bar (the
  // picture's edge falls inside it, or the scaling blurred the picture into
  // it), so the area starts one past it, on even pixels.
  auto in = [f](int64_t first) {
    // With f = 3 and a first bright row of 46, (46 + 1) * 3 = 141 is raised to the even 142. The
    // 1e-6 stops rounding noise from lifting an exact product to the next whole number.
    auto v = static_cast<int64_t>(std::ceil(static_cast<double>(first + 1) * f - 1e-6));
    return v + v % 2;
  };
  auto out = [f](int64_t last) {
    // The result is an exclusive end, which already leaves out the last bright row: 313 * 3 = 939
    // drops to 938.
    auto v = static_cast<int64_t>(std::floor(static_cast<double>(last) * f + 1e-6));
    return v - v % 2;
  };
  // A side without a bar keeps the frame's own edge and loses no pixels.
  int64_t left = a.CropX > 0 ? in(x1_) : 0;
  int64_t top = a.CropY > 0 ? in(y1_) : 0;
  int64_t right = a.CropX + a.CropW < details.Width ? out(x2_) : details.Width;
  int64_t bottom = a.CropY + a.CropH < details.Height ? out(y2_) : details.Height;
  // When hardly anything would remain, the crop stays as cropdetect gave it and is not marked as
  // inside.
  if (right - left < 2 || bottom - top < 2) return;
  a.CropX = left;
  a.CropY = top;
  a.CropW = right - left;
  a.CropH = bottom - top;
  a.CropInside = true;
}

Analysis analyzeParser::Result(const Details& details, int64_t width) const {
  Analysis a;
  double d = details.Duration;
  double frozen = frozen_;
  // A freeze that lasts to the end has no end line, so it is counted up to the duration: a start
  // at 7 in a 10 second video adds 3.
  if (openFreeze_) frozen += d - *openFreeze_;
  if (d > 0) a.Frozen = std::min(1.0, frozen / d);

  if (haveFields_) {
    int64_t hi = std::max(tff_, bff_), lo = std::min(tff_, bff_);
    // One field order must clearly outweigh both progressive frames and the other order: 900
    // against 90 and 10 is interlaced, 500 against 400 of the other order is not.
    a.Interlaced = hi > 2 * progressive_ && hi > 2 * lo;
  }

  if (cropW_ > 0 && cropH_ > 0 && width > 0) {
    // One factor serves both axes because the graph's "scale=W:-2" keeps the proportions. At 3840
    // wide it is 6, so a crop height of 268 becomes 1608.
    double f = static_cast<double>(details.Width) / static_cast<double>(width);
    auto scale = [f](int64_t v) { return static_cast<int64_t>(std::floor(static_cast<double>(v) * f + 0.5)); };
    a.CropW = scale(cropW_);
    a.CropH = scale(cropH_);
    a.CropX = scale(cropX_);
    a.CropY = scale(cropY_);
    if (extents_) insideBars(a, details, f);
  }

  for (const auto& [start, end] : black_) {
    // The head is where the opening black ends, the tail how long the closing black lasts. In a 10
    // second video, 0 to 1.2 gives a head of 1.2 and 9.5 to 9.95 a tail of 0.5; a video black
    // throughout sets both.
    if (start < 0.05) a.BlackHead = end;
    if (end > d - 0.1) a.BlackTail = d - start;
  }

  if (lowCount_ > 0) a.LumaLow = lowSum_ / static_cast<double>(lowCount_);
  if (highCount_ > 0) a.LumaHigh = highSum_ / static_cast<double>(highCount_);
  if (details.BitDepth > 8) {
    // Brings deeper samples to the 8-bit scale Flat's limits assume: at 10 bits the divisor is 4,
    // so 160 becomes 40.
    double scale = std::pow(2.0, static_cast<double>(details.BitDepth - 8));
    a.LumaLow /= scale;
    a.LumaHigh /= scale;
  }
  return a;
}

Analysis parseAnalyzeStderr(std::string_view text, const Details& details, const Progress& progress) {
  analyzeParser parser(progress, details.Duration);
  // Reads text already at hand through the same parser, but without the overlong-line error of
  // analyzePass.
  base::LineSplitter lines([&](std::string_view line) { parser.Line(line); }, true, kMaxAnalyzeLine + 1);
  lines.Feed(text);
  lines.Finish();
  return parser.Result(details, analysisWidth(details.Width));
}

// ---- JSON form ----

namespace {

template <class J>
void writeAnalysis(J& j, const Analysis& a) {
  using jsonform::put;
  j = J::object();
  put(j, "interlaced", a.Interlaced, true);
  put(j, "cropW", a.CropW, true);
  put(j, "cropH", a.CropH, true);
  put(j, "cropX", a.CropX, true);
  put(j, "cropY", a.CropY, true);
  put(j, "cropInside", a.CropInside, true);
  put(j, "blackHead", a.BlackHead, true);
  put(j, "blackTail", a.BlackTail, true);
  put(j, "frozen", a.Frozen, true);
  put(j, "lumaLow", a.LumaLow, true);
  put(j, "lumaHigh", a.LumaHigh, true);
}

template <class J>
void readAnalysis(const J& j, Analysis& a) {
  using jsonform::get;
  // Cleared first, so a member that is skipped ends up with its default and not with a value from
  // an earlier read.
  a = Analysis{};
  get(j, "interlaced", a.Interlaced);
  get(j, "cropW", a.CropW);
  get(j, "cropH", a.CropH);
  get(j, "cropX", a.CropX);
  get(j, "cropY", a.CropY);
  get(j, "cropInside", a.CropInside);
  get(j, "blackHead", a.BlackHead);
  get(j, "blackTail", a.BlackTail);
  get(j, "frozen", a.Frozen);
  get(j, "lumaLow", a.LumaLow);
  get(j, "lumaHigh", a.LumaHigh);
}

}  // namespace

// The drafts library calls these unqualified and finds them through the Analysis argument, so they
// have to stay in this namespace.
void to_json(base::ojson& j, const Analysis& a) { writeAnalysis(j, a); }
void to_json(base::json& j, const Analysis& a) { writeAnalysis(j, a); }
void from_json(const base::json& j, Analysis& a) { readAnalysis(j, a); }
void from_json(const base::ojson& j, Analysis& a) { readAnalysis(j, a); }

}  // namespace media
