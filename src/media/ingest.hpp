// The working copy: the first video stream of a source, without audio,
// subtitles or data, with the source's metadata. It is a stream copy whose
// timestamps are rewritten to an exact standard rate when the frames follow
// a standard cadence under a slightly-off nominal rate (retiming), else a
// plain stream copy, else a ProRes 422 transcode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "media/probe.hpp"
#include "media/runtime.hpp"

namespace media {

// IngestExt is the working copy's extension: ".mp4" for MP4/M4V sources in
// a codec MP4 holds, ".mov" otherwise.
std::string IngestExt(const std::string& src, const Details& details);

// Ingested describes a finished working copy.
struct Ingested {
  Details details;           // of the working copy
  bool transcoded = false;  // the ProRes transcode was used
};

// Ingest makes the working copy of src at dst, written under a ".part" name
// and moved into place once it is readable, silent and complete.
base::Result<Ingested> Ingest(const base::Context& ctx, const std::string& src, const std::string& dst,
                              const Progress& progress, const Details& details);

// ---- internals shared with the tests ----

// packets is the timing of a video stream, in file (decode) order.
struct packets {
  int64_t tbNum = 0, tbDen = 0;  // the stream's time base
  std::vector<int64_t> pts, dts;
};

// hole is a gap in the presentation times: n frame steps missing before after.
struct hole {
  int64_t after = 0;
  int64_t n = 0;
};

// retime is the plan of a retimed copy.
struct retime {
  int64_t num = 0, den = 0;    // the target rate
  std::vector<int64_t> ranks;  // presentation ranks the copy must keep
  int64_t timescale = 0;       // the output time base is 1/timescale
  int64_t step = 0;            // one frame in output ticks
  std::vector<std::string> args;
};

base::Result<packets> probePackets(const base::Context& ctx, const std::string& path);
base::Result<packets> parsePackets(std::string_view json);
// ranks is each packet's position in presentation order; none when two
// packets share a presentation time.
std::optional<std::vector<int64_t>> ranks(const packets& p);
std::optional<retime> planRetime(const base::Context& ctx, const std::string& src, const Details& details);
// planFromPackets plans from packets already read. settsRescales says
// whether ffmpeg's setts filter converts its results into the output time
// base itself (newer releases) or takes them as output ticks (5.1).
std::optional<retime> planFromPackets(const packets& p, const Details& details, bool settsRescales);
std::optional<std::string> placeByFileOrder(const packets& p, const std::vector<int64_t>& ranks, int64_t m);
std::optional<std::string> placeByTime(const packets& p, const std::vector<int64_t>& ranks, int64_t m);
// verifyPackets checks a retimed copy's timing against its plan.
base::Status verifyPackets(const packets& copy, const retime& plan);
std::vector<std::string> ingestArgs(const std::string& src, const std::string& out,
                                    const std::vector<std::string>& codecArgs);
std::vector<std::string> proresArgs();
// settsRescales asks the chosen ffmpeg once which way its setts filter works.
bool settsRescales();

}  // namespace media
