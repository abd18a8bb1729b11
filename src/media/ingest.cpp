/*
 * Makes a working copy of a clip's video without its audio, changing as little as possible. Ingest
 * first tries a stream copy with evenly spaced frame times when the frame rate is not an accepted
 * one, then a plain stream copy, then a ProRes transcode, and it probes the result before renaming
 * it into place. The retime is planned from packet times read by ffprobe: planFromPackets finds
 * the nearest standard rate and an expression giving each frame its index, and verifyPackets
 * checks the written file against that plan.
 */
#include "media/ingest.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <numeric>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/unicode.hpp"
#include "media/partfile.hpp"
#include "media/plan.hpp"
#include "media/render.hpp"

namespace media {

namespace fs = std::filesystem;

namespace {

// The retimed copy must keep every frame: a plan allows at most this many
// gaps in the presentation times.
constexpr size_t kMaxHoles = 64;

}  // namespace

std::string IngestExt(const std::string& src, const Details& details) {
  std::string ext = base::ToLower(extensionOf(src));
  const std::string& c = details.Codec;
  // The extension alone does not decide: an .mp4 holding any other codec becomes .mov, as does
  // every other container.
  if ((ext == ".mp4" || ext == ".m4v") && (c == "av1" || c == "mpeg4" || c == "h264" || c == "hevc")) return ".mp4";
  return ".mov";
}

std::vector<std::string> ingestArgs(const std::string& src, const std::string& out,
                                    const std::vector<std::string>& codecArgs) {
  std::vector<std::string> args = {"-i", mediaPath(src), "-map", "0:v:0", "-an", "-sn", "-dn", "-map_metadata", "0"};
  args.insert(args.end(), codecArgs.begin(), codecArgs.end());
  std::string ext = base::ToLower(extensionOf(out));
  // Without this flag ffmpeg's mov and mp4 muxers drop metadata keys they do not know, and the
  // copied global metadata would lose them.
  if (ext == ".mov" || ext == ".mp4") args.insert(args.end(), {"-movflags", "+use_metadata_tags"});
  args.push_back(mediaPath(out));
  return args;
}

base::Result<Ingested> Ingest(const base::Context& ctx, const std::string& src, const std::string& dst,
                              const Progress& progress, const Details& details) {
  if (!Available()) return base::Fail(errNoFFmpeg);
  // All attempts write to this one part path, and dst is touched only by the rename at the end,
  // after the checks have passed.
  tempFile part(partPath(dst));
  const double d = details.Duration;

  bool retimed = false;
  auto plan = planRetime(ctx, src, details);
  // planRetime answers a failed probe with no plan, so a cancellation during it shows up only
  // here.
  if (auto err = ctx.Err()) return base::Fail(*err);
  if (plan) {
    std::vector<std::string> codec = {"-c:v", "copy"};
    codec.insert(codec.end(), plan->args.begin(), plan->args.end());
    auto st = runFFmpeg(ctx, ingestArgs(src, part.path(), codec), progress, d);
    if (st) {
      auto copied = probePackets(ctx, part.path());
      // A successful ffmpeg run is not enough: the times are read back from the written file, and
      // a mismatch counts as a failed retime.
      st = copied ? verifyPackets(*copied, *plan) : base::Status(base::Fail(copied.error()));
    }
    if (auto err = ctx.Err()) return base::Fail(*err);
    retimed = st.has_value();  // a failed retime is replaced by the plain copy
  }

  bool transcoded = false;
  if (!retimed) {
    auto st = runFFmpeg(ctx, ingestArgs(src, part.path(), {"-c:v", "copy"}), progress, d);
    if (!st) {
      // Without this check a cancelled copy would be taken for a codec that cannot be copied and
      // lead on to the transcode.
      if (auto err = ctx.Err()) return base::Fail(*err);
      transcoded = true;
      st = runFFmpeg(ctx, ingestArgs(src, part.path(), proresArgs()), progress, d);
      if (!st) return base::Fail(st.error());
    }
  }

  auto copy = ProbeDetails(ctx, part.path());
  if (auto err = ctx.Err()) return base::Fail(*err);
  if (!copy) return base::Fail(base::Error::Wrap("the working copy is unreadable", copy.error()));
  if (retimed) copy->RetimedFrom = details.FPS;
  if (copy->Audio > 0) return base::Failf("the working copy still has audio");
  // A retime closes gaps and may alter the rate slightly, so it gets 2 % more slack: for 100 s the
  // limit is 97 s, against 99 s for a plain copy or transcode.
  double shortest = retimed ? d - 1 - 0.02 * d : d - 1;
  if (copy->Duration < shortest) {
    return base::Failf("the working copy is incomplete ({:.1f} of {:.1f} s)", copy->Duration, d);
  }
  if (auto moved = renameFile(part.path(), dst); !moved) return base::Fail(moved.error());
  return Ingested{*copy, transcoded};
}

// ---- reading packet times ----

base::Result<packets> probePackets(const base::Context& ctx, const std::string& path) {
  auto r = command(ctx, "ffprobe",
                   {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=time_base:packet=pts,dts", "-of",
                    "json", "--", mediaPath(path)})
               .Run(collectOutput());
  if (!r) return base::Fail(base::Error::Wrap("could not read the video's frame times", r.error()));
  if (!r->status.Success()) {
    return base::Fail(base::Error::Wrap("could not read the video's frame times", exitError(r->status, r->err)));
  }
  return parsePackets(r->out);
}

base::Result<packets> parsePackets(std::string_view json) {
  auto parsed = base::Parse(json);
  auto bad = [] { return base::Fail(base::Error("could not read the video's frame times")); };
  if (!parsed || !parsed->is_object()) return bad();
  auto streams = base::Find(*parsed, "streams");
  if (!streams || !streams->is_array() || streams->empty() || !(*streams)[0].is_object()) return bad();

  packets p;
  std::string tb;
  base::Read((*streams)[0], "time_base", tb);
  auto slash = tb.find('/');
  // Expects a fraction such as 1/90000. Both parts must be at least 1 because planFromPackets
  // divides by their values.
  if (slash == std::string::npos || !parseInt(tb.substr(0, slash), p.tbNum) ||
      !parseInt(tb.substr(slash + 1), p.tbDen) || p.tbNum < 1 || p.tbDen < 1) {
    return base::Failf("could not read the video's time base");
  }
  // A missing list is not an error and leaves both vectors empty; planFromPackets then declines,
  // as it needs two packets.
  if (auto list = base::Find(*parsed, "packets")) {
    if (!list->is_array()) return bad();
    for (const auto& pkt : *list) {
      int64_t pts = 0, dts = 0;
      if (!pkt.is_object() || !base::Read(pkt, "pts", pts) || !base::Read(pkt, "dts", dts)) {
        return base::Failf("the video has frames without a time");
      }
      p.pts.push_back(pts);
      p.dts.push_back(dts);
    }
  }
  return p;
}

// Gives each packet, in file order, its place in presentation order: times 0, 120, 40, 80 give 0,
// 3, 1, 2. Two equal times leave the order undecided, so there is no result.
std::optional<std::vector<int64_t>> ranks(const packets& p) {
  std::vector<size_t> order(p.pts.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return p.pts[a] < p.pts[b]; });
  std::vector<int64_t> rank(p.pts.size());
  for (size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && p.pts[order[i]] == p.pts[order[i - 1]]) return std::nullopt;
    rank[order[i]] = static_cast<int64_t>(i);
  }
  return rank;
}

// ---- planning a retime ----

namespace {

// nearInteger rounds v (halves away from zero) and reports whether v lies
// within 0.25 of the result.
bool nearInteger(double v, int64_t& rounded) {
  double r = std::round(v);
  rounded = static_cast<int64_t>(r);
  return std::abs(v - r) <= 0.25;
}

std::vector<int64_t> sortedPTS(const packets& p) {
  std::vector<int64_t> pts = p.pts;
  std::sort(pts.begin(), pts.end());
  return pts;
}

}  // namespace

std::optional<retime> planRetime(const base::Context& ctx, const std::string& src, const Details& details) {
  if (AcceptedFrameRate(details.FPS)) return std::nullopt;
  auto p = probePackets(ctx, src);
  // A failed probe only means no retime; Ingest carries on with the plain copy.
  if (!p) return std::nullopt;
  return planFromPackets(*p, details, settsRescales());
}

std::optional<retime> planFromPackets(const packets& p, const Details& details, bool settsRescales) {
  if (AcceptedFrameRate(details.FPS) || p.pts.size() < 2) return std::nullopt;
  auto rank = ranks(p);
  if (!rank) return std::nullopt;

  auto pts = sortedPTS(p);
  std::vector<int64_t> steps;
  for (size_t i = 1; i < pts.size(); ++i) steps.push_back(pts[i] - pts[i - 1]);
  std::sort(steps.begin(), steps.end());
  // The median step ignores a few gaps that would distort an average. With a time base of 1/90000
  // and a median of 3000 ticks the rate is 90000 / 3000 = 30.
  int64_t m = steps[steps.size() / 2];
  if (m <= 0) return std::nullopt;

  double rate = static_cast<double>(p.tbDen) / (static_cast<double>(m) * static_cast<double>(p.tbNum));
  std::optional<std::pair<int64_t, int64_t>> best;
  double bestDiff = 0;
  for (const auto& f : standardFractions) {
    double diff = std::abs(rate - static_cast<double>(f.first) / static_cast<double>(f.second)) / rate;
    if (!best || diff < bestDiff) {
      best = f;
      bestDiff = diff;
    }
  }
  if (bestDiff > 0.01) return std::nullopt;
  auto [num, den] = *best;
  double target = static_cast<double>(num) / static_cast<double>(den);
  // The probed rate has to agree as well. If the median step says 30 but details.FPS is 25, the
  // difference is about 17 % and the clip is left alone.
  if (std::abs(details.FPS - target) / target > 0.01) return std::nullopt;

  // The placement from file order is tried first because it needs no list of gaps; placement by
  // time is the fallback.
  auto expr = placeByFileOrder(p, *rank, m);
  if (!expr) expr = placeByTime(p, *rank, m);
  if (!expr) return std::nullopt;

  int64_t delay = 0;
  // The largest amount by which a packet's file index exceeds its rank. Decode times are N −
  // delay, so none comes after its presentation time: ranks 0, 3, 1, 2 give delay 1 and decode
  // times −1, 0, 1, 2.
  for (size_t i = 0; i < rank->size(); ++i) delay = std::max(delay, static_cast<int64_t>(i) - (*rank)[i]);

  retime plan{num, den, *rank, num, den, {}};
  // A whole rate gets a finer time base, so 25 uses 1/25000 with 1000 ticks per frame. A
  // fractional one such as 30000/1001 is exact as it stands: 1/30000 with 1001 ticks.
  if (den == 1) {
    plan.timescale = num * 1000;
    plan.step = 1000;
  }
  // One frame in the units the expressions produce: input ticks that setts
  // converts itself, or output ticks directly.
  std::string frame = settsRescales ? fmt::format("{}*TB_OUT/TB", plan.step) : std::to_string(plan.step);
  // pts, dts and duration are all multiples of the same frame length. The track timescale is set
  // to match, so that the muxer can store these times without rounding.
  plan.args = {"-bsf:v",
               fmt::format("setts=time_base=1/{0}:pts=({1})*{2}:dts=(N-{3})*{2}:duration={2}", plan.timescale, *expr,
                           frame, delay),
               "-video_track_timescale", std::to_string(plan.timescale)};
  return plan;
}

// Finds each frame's index as its file position plus PTS − DTS in frames, less a constant k. With
// m = 40, PTS 0, 120, 40, 80 and DTS −40, 0, 40, 80, the differences are 1, 3, 0, 0 and k is 1 for
// each packet. Only the difference enters, so a gap that shifts both times alike does no harm.
std::optional<std::string> placeByFileOrder(const packets& p, const std::vector<int64_t>& ranks, int64_t m) {
  std::optional<int64_t> k;
  for (size_t i = 0; i < p.pts.size(); ++i) {
    int64_t x = 0;
    if (!nearInteger(static_cast<double>(p.pts[i] - p.dts[i]) / static_cast<double>(m), x)) return std::nullopt;
    int64_t ki = x + static_cast<int64_t>(i) - ranks[i];
    // The expression has room for one constant, so a single packet that needs another value rules
    // this method out.
    if (k && *k != ki) return std::nullopt;
    k = ki;
  }
  return fmt::format("N+round((PTS-DTS)/{})-{}", m, k.value_or(0));
}

// Finds each frame's index from its distance to the first frame, less the frames missing before
// it. With m = 40, times 0, 40, 160, 200 have a hole of two frames at 160, so 160 gets 4 − 2 = 2
// and 200 gets 5 − 2 = 3. Needs at least one packet, which planFromPackets ensures.
std::optional<std::string> placeByTime(const packets& p, const std::vector<int64_t>& ranks, int64_t m) {
  auto pts = sortedPTS(p);
  std::vector<hole> holes;
  for (size_t i = 1; i < pts.size(); ++i) {
    int64_t g = static_cast<int64_t>(std::round(static_cast<double>(pts[i] - pts[i - 1]) / static_cast<double>(m)));
    if (g >= 2) holes.push_back({pts[i], g - 1});
  }
  if (holes.size() > kMaxHoles) return std::nullopt;
  int64_t p0 = pts.front();
  for (size_t i = 0; i < p.pts.size(); ++i) {
    int64_t index = 0;
    // Measured from the first frame, so an error in m adds up: a true spacing of 33.37 ticks with
    // m = 33 drifts past a quarter of a frame at about frame 23, and the clip is turned down.
    if (!nearInteger(static_cast<double>(p.pts[i] - p0) / static_cast<double>(m), index)) return std::nullopt;
    for (const auto& h : holes) {
      if (h.after <= p.pts[i]) index -= h.n;
    }
    if (index != ranks[i]) return std::nullopt;
  }
  std::string expr = fmt::format("round((PTS-({}))/{})", p0, m);
  // Each term is a switch: 0 before the hole's end and n from there on. The added 0.5 keeps sgn
  // from returning 0 when PTS equals h.after, which would subtract only half of n.
  for (const auto& h : holes) expr += fmt::format("-{}*(sgn(PTS-({})+0.5)+1)/2", h.n, h.after);
  return expr;
}

base::Status verifyPackets(const packets& copy, const retime& plan) {
  auto rank = ranks(copy);
  // Comparing whole vectors also catches a lost or added packet, because their lengths then
  // differ.
  if (!rank || *rank != plan.ranks) return base::Failf("retiming changed the frames' order");
  auto pts = sortedPTS(copy);
  for (size_t i = 1; i < pts.size(); ++i) {
    // Tests step × tbNum / tbDen = den / num by cross-multiplying, so no rounding hides an uneven
    // step: 1001 ticks of 1/30000 at 30000/1001 give 30030000 on both sides. The 128-bit type
    // keeps the products from overflowing.
    __int128 lhs = static_cast<__int128>(pts[i] - pts[i - 1]) * copy.tbNum * plan.num;
    __int128 rhs = static_cast<__int128>(plan.den) * copy.tbDen;
    if (lhs != rhs) return base::Failf("retiming left the frames unevenly spaced");
  }
  return {};
}

// ---- how the chosen ffmpeg's setts filter works ----

bool settsRescales() {
  // A 25 fps source retimed to a time base of 1/5 with pts = N*TB_OUT/TB:
  // a filter that converts gives 0, 1, 2; one that does not gives 0, 5, 10.
  static std::mutex mu;
  static std::map<std::string, bool> known;
  // Held during the test run too, so callers arriving together wait for one answer instead of each
  // starting ffmpeg. Answers are kept per tool path.
  std::lock_guard lock(mu);
  std::string tool = ToolPath("ffmpeg");
  if (auto it = known.find(tool); it != known.end()) return it->second;
  auto [ctx, cancel] = base::WithTimeout(base::Context(), std::chrono::seconds(20));
  auto r = command(ctx, "ffmpeg",
                   {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "color=s=16x16:r=25:d=0.12", "-c:v", "rawvideo",
                    "-bsf:v", "setts=time_base=1/5:pts=N*TB_OUT/TB:dts=N*TB_OUT/TB", "-f", "framecrc", "-"})
               .Run(collectOutput());
  cancel();
  // Stands when the test run fails or prints too little, and is remembered like a measured answer.
  bool rescales = true;
  if (r && r->status.Success()) {
    int line = 0;
    for (size_t pos = 0, nl; (nl = r->out.find('\n', pos)) != std::string::npos; pos = nl + 1) {
      std::string_view l(r->out.data() + pos, nl - pos);
      if (l.empty() || l.front() == '#') continue;
      // The first frame has time 0 either way; only the second tells the two behaviours apart, 1
      // against 5.
      if (++line < 2) continue;
      // stream, dts, pts, duration, size, checksum
      std::vector<std::string> cols;
      for (size_t start = 0;;) {
        auto comma = l.find(',', start);
        // At the last column comma is npos, and the oversized count makes substr run to the end of
        // the line.
        cols.push_back(base::TrimSpace(l.substr(start, comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
      if (cols.size() >= 3) rescales = cols[2] != "5";
      break;
    }
  }
  known[tool] = rescales;
  return rescales;
}

}  // namespace media
