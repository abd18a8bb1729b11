// The analysis pass: one ffmpeg run over a working copy that measures fields,
// black bars, black head and tail, frozen stretches and the luma range, and
// from the same decoding writes still images and, optionally, a play proxy.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "media/probe.hpp"
#include "media/runtime.hpp"

namespace media {

// Analysis is what the pass measured; drafts.json keeps it under "analysis".
struct Analysis {
  bool Interlaced = false;
  // The picture area inside black bars, in pixels of the displayed frame;
  // all 0 when nothing was detected.
  int64_t CropW = 0;
  int64_t CropH = 0;
  int64_t CropX = 0;
  int64_t CropY = 0;
  // CropInside: the crop already lies inside the picture (the pass drew it
  // in past the measuring pixels at the bars' edges). An analysis stored
  // without it holds the crop as measured, which framing draws in itself.
  bool CropInside = false;
  double BlackHead = 0;  // seconds of black at the start
  double BlackTail = 0;  // seconds of black at the end
  double Frozen = 0;     // share of the duration spent frozen, 0 to 1
  double LumaLow = 0;    // mean 10th-percentile luma, 8-bit scale
  double LumaHigh = 0;   // mean 90th-percentile luma, 8-bit scale

  // DarkEdges: the crop removes more than 2 % of a side of a w × h picture.
  bool DarkEdges(int64_t w, int64_t h) const;
  // Letterboxed: centred bars on exactly one axis.
  bool Letterboxed(int64_t w, int64_t h) const;
  // Flat: a low-contrast picture, such as ungraded log footage.
  bool Flat() const;

  bool operator==(const Analysis&) const = default;
};

// JSON form: keys in field order, every member left out when 0 or false;
// read with case-insensitive keys.
void to_json(base::ojson& j, const Analysis& a);
void to_json(base::json& j, const Analysis& a);
void from_json(const base::json& j, Analysis& a);
void from_json(const base::ojson& j, Analysis& a);

// StillSet is one group of stills written by the pass.
struct StillSet {
  // Output name pattern relative to the work folder, with one frame-number
  // placeholder ("strip/strip-%02d.jpg"); numbering starts at 0.
  std::string Name;
  std::vector<double> Times;  // seconds, ascending
  int Width = 0;              // largest width; smaller pictures are not enlarged
};

// SpreadTimes is n times spread evenly over d seconds: (i + 0.5) · d / n.
std::vector<double> SpreadTimes(int n, double d);

// Analyze runs the analysis pass over a video described by details. Still
// sets and the proxy path are relative to workDir, in which ffmpeg then
// runs; an empty proxy path makes no proxy. Large HEVC and AV1 clips are
// decoded in hardware first, then in software when that fails.
base::Result<Analysis> Analyze(const base::Context& ctx, const std::string& path, const Progress& progress,
                               const Details& details, const std::string& workDir,
                               const std::vector<StillSet>& stills, const std::string& proxy);

// ---- internals shared with the play proxy and the tests ----

// hwDecode: hardware decoding is tried first (large HEVC or AV1, and
// FERNQUILL_NO_HWDEC not set).
bool hwDecode(const Details& details);
// analysisWidth is the width of the measuring branch: at most 640, even.
int64_t analysisWidth(int64_t width);
// buildAnalyzeArgs is ffmpeg's whole argument list for one pass.
std::vector<std::string> buildAnalyzeArgs(const std::string& path, const Details& details,
                                          const std::vector<StillSet>& stills, const std::string& proxy, bool hw);
// selectExpr selects the first frame at or after each of the times.
std::string selectExpr(const std::vector<double>& times);
// playProxyArgs are the play proxy's encoding options for a bit depth.
std::vector<std::string> playProxyArgs(int64_t bitDepth);
// playProxyScale is the play proxy's scale filter: long side at most 1920, even sides.
std::string playProxyScale(int64_t width, int64_t height);

// analyzeParser reads ffmpeg's standard error of one pass, line by line.
class analyzeParser {
 public:
  analyzeParser(Progress progress, double duration) : progress_(std::move(progress)), duration_(duration) {}
  void Line(std::string_view line);
  // Result turns what was read into an Analysis of a picture described by
  // details and measured at the analysis width.
  Analysis Result(const Details& details, int64_t width) const;

 private:
  // insideBars draws the scaled crop in past cropdetect's edge rows and
  // columns on each side with a bar; f is picture width / analysis width.
  void insideBars(Analysis& a, const Details& details, double f) const;

  Progress progress_;
  double duration_;
  double lowSum_ = 0, highSum_ = 0;
  int64_t lowCount_ = 0, highCount_ = 0;
  int64_t cropW_ = 0, cropH_ = 0, cropX_ = 0, cropY_ = 0;
  // The first and last picture column and row cropdetect found, when its
  // report names them.
  int64_t x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
  bool extents_ = false;
  std::vector<std::pair<double, double>> black_;
  double frozen_ = 0;
  std::optional<double> openFreeze_;
  int64_t tff_ = 0, bff_ = 0, progressive_ = 0;
  bool haveFields_ = false;
};

// parseAnalyzeStderr reads a whole captured standard error: lines end at
// line feeds and carriage returns.
Analysis parseAnalyzeStderr(std::string_view text, const Details& details, const Progress& progress = nullptr);

}  // namespace media
