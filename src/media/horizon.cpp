/*
 * Proposes a straightening angle by measuring the strongest near-level line in a few frames and
 * trusting it only when they agree. DetectHorizon has ffmpeg write small grey frames and hands
 * each to horizonTilt, which picks strong edges, votes for a line and refines it by least squares.
 * The tilts that come back go to horizonFromTilts, which takes their median and flips its sign. A
 * frame that fails or has no line just drops out of the vote.
 */
#include "media/horizon.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include <fmt/format.h>

#include "media/decoder.hpp"
#include "media/framing.hpp"
#include "media/runtime.hpp"

namespace media {

namespace {

constexpr int kFrames = 5;
constexpr int kSampleWidth = 640;
constexpr int kMinTilts = 3;
constexpr double kAgreement = 1;      // degrees around the median
constexpr double kMaxTilt = 10;       // degrees
constexpr double kLevel = 0.15;       // a smaller tilt is level
constexpr double kMinMagnitude = 40;  // weakest gradient that counts as an edge
constexpr double kEdgeCone = 20;      // degrees from vertical a gradient may point
constexpr double kSlopeRange = 12;    // degrees either way the line vote covers
constexpr double kSlopeStep = 0.2;    // degrees between voted slopes
// Slopes from −12° to 12° in steps of 0.2°, both ends included: 24 / 0.2 + 1 = 121. It has to
// change together with the range and the step.
constexpr int kSlopes = 121;
constexpr double kInlierDistance = 2;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

}  // namespace

base::Result<Horizon> DetectHorizon(const base::Context& ctx, const std::string& path,
                                    const std::optional<Analysis>& analysis, const Details& details,
                                    const Edit& edit) {
  if (!Available()) return base::Fail(errNoFFmpeg);
  Rect region = baseRect(analysis, CropsBars(analysis, details, edit), details);
  if (region.W <= 0 || region.H <= 0) return Horizon{};
  // Adding 1 and clearing the lowest bit keeps the height even: 1920 × 800 gives 266, and an odd
  // 267 would become 268.
  const int height = static_cast<int>(1 + kSampleWidth * region.H / region.W) & ~1;
  const std::string filter = fmt::format("crop={}:{}:{}:{},scale={}:{}:flags=area,format=gray", region.W, region.H,
                                         region.X, region.Y, kSampleWidth, height);
  auto [start, end] = edit.Range(details.Duration);

  std::vector<double> tilts;
  for (int i = 0; i < kFrames; ++i) {
    // The middles of five equal parts, which keeps clear of both ends of the window: 0 to 10 s
    // gives 1, 3, 5, 7 and 9 s.
    double t = start + (end - start) * (i + 0.5) / kFrames;
    auto run = command(ctx, "ffmpeg",
                       {"-v", "error", "-nostdin", "-ss", seekTo(t, details.FPS), "-i", mediaPath(path), "-an", "-sn",
                        "-frames:v", "1", "-vf", filter, "-f", "rawvideo", "-"})
                   .Run(collectOutput());
    // Checked before the run's own result, since a cancelled run would otherwise pass for a frame
    // without a line.
    if (ctx.Err()) return base::Fail(*ctx.Err());
    if (!run || !run->status.Success()) continue;
    if (run->out.size() != static_cast<size_t>(kSampleWidth) * height) continue;
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(run->out.data()), run->out.size());
    if (auto tilt = horizonTilt(bytes, kSampleWidth, height)) tilts.push_back(*tilt);
  }
  return horizonFromTilts(std::move(tilts));
}

Horizon horizonFromTilts(std::vector<double> tilts) {
  if (tilts.size() < kMinTilts) return {};
  std::sort(tilts.begin(), tilts.end());
  // With an even count this is the upper of the two middle values. Tilts of 1.8, 2.0, 2.1, 2.4 and
  // 7 have median 2.1 and four agreeing values, so the result is −2.1.
  const double median = tilts[tilts.size() / 2];
  auto agreeing = std::count_if(tilts.begin(), tilts.end(),
                                [median](double t) { return std::fabs(t - median) <= kAgreement; });
  if (agreeing < kMinTilts || std::fabs(median) > kMaxTilt) return {};
  if (std::fabs(median) < kLevel) return {true, 0};
  return {true, -std::round(median * 10) / 10 + 0.0};
}

std::optional<double> horizonTilt(std::span<const uint8_t> gray, int w, int h) {
  // An image without interior pixels has no edges to measure.
  if (w < 3 || h < 3 || gray.size() < static_cast<size_t>(w) * h) return std::nullopt;
  auto p = [&](int x, int y) { return static_cast<double>(gray[static_cast<size_t>(y) * w + x]); };

  // Sobel gradients of every interior pixel.
  const size_t interior = static_cast<size_t>(w - 2) * (h - 2);
  std::vector<double> gxs(interior), gys(interior), magnitudes(interior);
  for (int y = 1; y <= h - 2; ++y) {
    for (int x = 1; x <= w - 2; ++x) {
      double gx = p(x + 1, y - 1) + 2 * p(x + 1, y) + p(x + 1, y + 1) - p(x - 1, y - 1) - 2 * p(x - 1, y) -
                  p(x - 1, y + 1);
      double gy = p(x - 1, y + 1) + 2 * p(x, y + 1) + p(x + 1, y + 1) - p(x - 1, y - 1) - 2 * p(x, y - 1) -
                  p(x + 1, y - 1);
      // The arrays hold interior pixels only, in rows of w − 2, so both coordinates shift by one.
      size_t i = static_cast<size_t>(y - 1) * (w - 2) + (x - 1);
      gxs[i] = gx;
      gys[i] = gy;
      magnitudes[i] = std::sqrt(gx * gx + gy * gy);
    }
  }
  std::vector<double> sorted = magnitudes;
  const size_t nth = sorted.size() * 9 / 10;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(nth), sorted.end());
  // Keeps roughly the strongest tenth of the pixels. The fixed minimum matters in a plain image,
  // where the 90th percentile can be 0 and would let everything through.
  const double threshold = std::max(kMinMagnitude, sorted[nth]);

  // Edge points of near-horizontal edges, x measured from the centre column.
  struct Point {
    double x, y;
  };
  std::vector<Point> points;
  const double cone = std::tan(radians(kEdgeCone));
  const int centre = w / 2;
  for (int y = 1; y <= h - 2; ++y) {
    for (int x = 1; x <= w - 2; ++x) {
      size_t i = static_cast<size_t>(y - 1) * (w - 2) + (x - 1);
      // A gradient stands at right angles to its edge, so a near-vertical gradient means a
      // near-level edge. With tan 20° ≈ 0.364, a vertical part of 100 allows a horizontal part up
      // to 36.
      if (magnitudes[i] >= threshold && std::fabs(gys[i]) * cone >= std::fabs(gxs[i])) {
        points.push_back({static_cast<double>(x - centre), static_cast<double>(y)});
      }
    }
  }
  if (points.size() < static_cast<size_t>(w / 2)) return std::nullopt;

  // Vote for lines over the slopes of ±12°, in 16-bit counters.
  std::array<double, kSlopes> slopes;
  for (int j = 0; j < kSlopes; ++j) slopes[j] = std::tan(radians(-kSlopeRange + kSlopeStep * j));
  // How far a line of the steepest slope moves vertically between the centre and the side: 68 rows
  // at width 640. Intercepts can lie that far above or below the image, so a height of 360 needs
  // 360 + 136 + 4 = 500 counters per slope.
  const int margin = static_cast<int>(std::tan(radians(kSlopeRange)) * w / 2);
  const int rows = h + 2 * margin + 4;
  std::vector<uint16_t> votes(static_cast<size_t>(kSlopes) * rows);
  for (const Point& pt : points) {
    for (int j = 0; j < kSlopes; ++j) {
      // The intercept at the centre column, shifted by margin + 2 so that it is never a negative
      // index; the shift is taken off again once the winner is known.
      int offset = static_cast<int>(std::trunc(pt.y - slopes[j] * pt.x + 0.5)) + margin + 2;
      ++votes[static_cast<size_t>(j) * rows + offset];
    }
  }
  int bestJ = 0, bestK = 0, bestSum = -1;
  for (int j = 0; j < kSlopes; ++j) {
    const uint16_t* row = votes.data() + static_cast<size_t>(j) * rows;
    for (int k = 1; k < h + 2 * margin + 3; ++k) {
      // Three neighbouring counters are summed because an edge spreads over a few rows. The loop
      // bounds keep k − 1 and k + 1 inside this slope's counters.
      int sum = row[k - 1] + row[k] + row[k + 1];
      if (sum > bestSum) {
        bestSum = sum;
        bestJ = j;
        bestK = k;
      }
    }
  }
  const double slope = slopes[bestJ];
  const double intercept = bestK - margin - 2;

  // The line must span at least half the width.
  std::vector<Point> inliers;
  std::set<int> covered;
  for (const Point& pt : points) {
    if (std::fabs(pt.y - pt.x * slope - intercept) <= kInlierDistance) {
      inliers.push_back(pt);
      // Counts distinct columns, so a thick but short edge with many points cannot pass for a long
      // line.
      covered.insert(static_cast<int>(pt.x + centre));
    }
  }
  if (covered.size() < static_cast<size_t>(w / 2)) return std::nullopt;

  // Least-squares line through the inliers.
  double n = static_cast<double>(inliers.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const Point& pt : inliers) {
    sx += pt.x;
    sy += pt.y;
    sxx += pt.x * pt.x;
    sxy += pt.x * pt.y;
  }
  double denominator = n * sxx - sx * sx;
  if (denominator <= 0) return std::nullopt;
  // Rows grow downwards, so a positive slope falls to the right; 0.035 gives about 2°.
  return std::atan((n * sxy - sx * sy) / denominator) * 180 / std::numbers::pi;
}

}  // namespace media
