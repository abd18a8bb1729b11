/*
 * Runs ffprobe over a clip and turns its output into Details, Info or Recording. ProbeDetails
 * feeds ffprobe's JSON to parseProbeJSON, which walks the container first and the streams second,
 * then applies fallbacks and verdicts. Along the way probeReader notes members of the wrong kind,
 * and tagReader collects tags whose lines go to readRecording for time and place. ReadRecording
 * skips the JSON and hands ffprobe's plain tag lines straight to readRecording. The JSON
 * converters at the top store and reload a finished Details.
 */
#include "media/probe.hpp"

#include <cmath>
#include <filesystem>
#include <vector>

#include <re2/re2.h>

#include "base/unicode.hpp"
#include "media/jsonform.hpp"
#include "media/runtime.hpp"

namespace media {

namespace {

base::Error shapeError() { return base::Error("could not read the video's details"); }

// probeReader reads ffprobe's JSON strictly: a member of the wrong kind makes
// the whole output unreadable, a missing or null member leaves the default.
struct probeReader {
  // Cleared by the readers below instead of returning an error from each call. It is not set
  // again, so parseProbeJSON can read everything and test it once before it trusts any value.
  bool ok = true;

  // The pointer is borrowed from obj, so it is good only while the parsed document lives.
  const base::json* member(const base::json& obj, std::string_view key) {
    auto v = base::Find(obj, key);
    return v && !v->is_null() ? v : nullptr;
  }
  std::string text(const base::json& obj, std::string_view key) {
    auto v = member(obj, key);
    if (!v) return "";
    if (!v->is_string()) {
      ok = false;
      return "";
    }
    return v->get<std::string>();
  }
  int64_t integer(const base::json& obj, std::string_view key) {
    auto v = member(obj, key);
    if (!v) return 0;
    // A float such as 1920.0 or a string such as "1920" counts as the wrong kind here, not as
    // something to convert.
    if (!v->is_number_integer()) {
      ok = false;
      return 0;
    }
    return v->get<int64_t>();
  }
  // tags: text to text, in the order the JSON object keeps them.
  std::vector<std::pair<std::string, std::string>> tags(const base::json& obj) {
    std::vector<std::pair<std::string, std::string>> out;
    auto v = member(obj, "tags");
    if (!v) return out;
    if (!v->is_object()) {
      ok = false;
      return out;
    }
    for (auto it = v->begin(); it != v->end(); ++it) {
      if (!it.value().is_string()) {
        ok = false;
        // The bad tag is skipped so that the loop can go on, but the cleared ok still fails the
        // whole parse later.
        continue;
      }
      out.emplace_back(it.key(), it.value().get<std::string>());
    }
    return out;
  }
};

// tagReader gathers the maker, the model and the GoPro flag from tag sets,
// and keeps every tag as a "key=value" line for the recording reader.
struct tagReader {
  // The first non-empty value wins across calls to read. Since parseProbeJSON reads the
  // container's tags before the stream's, the container's maker and model take precedence.
  std::string make, model;
  bool gopro = false;
  std::string lines;

  void read(const std::vector<std::pair<std::string, std::string>>& tags) {
    for (const auto& [key, value] : tags) {
      // The separator goes before each line but the first, so lines has no trailing newline and
      // can be joined to another block with a single one.
      if (!lines.empty()) lines += '\n';
      lines += key + "=" + value;
      std::string k = base::ToLower(key);
      std::string v = base::TrimSpace(value);
      if (k == "make" || k == "com.android.manufacturer" || k == "com.apple.quicktime.make") {
        if (make.empty()) make = v;
      } else if (k == "model" || k == "com.android.model" || k == "com.apple.quicktime.model") {
        if (model.empty()) model = v;
      } else if (k == "encoder" || k == "handler_name") {
        if (v.starts_with("GoPro")) gopro = true;
      }
    }
  }
};

// Unreadable text and a real zero look the same to the caller. parseProbeJSON builds on that: a
// zero duration or bit rate means "try the next source".
double numberOr0(const std::string& text) {
  double v = 0;
  return parseNumber(text, v) ? v : 0;
}

int64_t integerOr0(const std::string& text) {
  int64_t v = 0;
  return parseInt(text, v) ? v : 0;
}

// parseCreationTime reads an RFC 3339 time, else "2006-01-02 15:04:05"
// (with an optional fraction of a second) as UTC.
std::optional<base::Time> parseCreationTime(std::string_view text) {
  if (auto t = base::ParseRFC3339(text)) return *t;
  // The plain form is 19 characters long with the space at index 10; testing the length first also
  // keeps text[10] within bounds.
  if (text.size() < 19 || text[10] != ' ') return std::nullopt;
  std::string utc(text);
  // Rewrites the text into RFC 3339 so one parser serves both forms: "2024-05-01 10:20:30.5"
  // becomes "2024-05-01T10:20:30.5Z".
  utc[10] = 'T';
  utc += 'Z';
  if (auto t = base::ParseRFC3339(utc)) return *t;
  return std::nullopt;
}

}  // namespace

// ---- verdicts ----

bool Details::Interlaced() const {
  return FieldOrder == "tt" || FieldOrder == "bb" || FieldOrder == "tb" || FieldOrder == "bt";
}

bool Details::HDR() const { return Transfer == "arib-std-b67" || Transfer == "smpte2084"; }

// ---- JSON form ----

namespace {

// One body serves both JSON types. The order of the calls is the key order in the ordered type,
// and the last argument marks the members that may be left out. A key renamed here must be renamed
// in readDetails too, or stored values are no longer found.
template <class J>
void writeDetails(J& j, const Details& d) {
  using jsonform::put;
  j = J::object();
  put(j, "container", d.Container, false);
  put(j, "codec", d.Codec, false);
  put(j, "profile", d.Profile, true);
  put(j, "pixFmt", d.PixFmt, true);
  put(j, "bitDepth", d.BitDepth, true);
  put(j, "width", d.Width, false);
  put(j, "height", d.Height, false);
  put(j, "fps", d.FPS, false);
  put(j, "frameRate", d.FrameRate, true);
  put(j, "fieldOrder", d.FieldOrder, true);
  put(j, "transfer", d.Transfer, true);
  put(j, "primaries", d.Primaries, true);
  put(j, "matrix", d.Matrix, true);
  put(j, "range", d.Range, true);
  put(j, "bitRate", d.BitRate, true);
  put(j, "retimedFrom", d.RetimedFrom, true);
  put(j, "duration", d.Duration, false);
  put(j, "size", d.Size, false);
  put(j, "audioStreams", d.Audio, true);
  put(j, "rotation", d.Rotation, true);
  put(j, "make", d.Make, true);
  put(j, "model", d.Model, true);
  put(j, "recorded", d.Recorded, true);
  put(j, "lat", d.Lat, true);
  put(j, "lon", d.Lon, true);
  put(j, "hasLocation", d.HasLocation, true);
}

template <class J>
void readDetails(const J& j, Details& d) {
  using jsonform::get;
  // Starts from the defaults so that a member absent from j does not keep what d held before.
  d = Details{};
  get(j, "container", d.Container);
  get(j, "codec", d.Codec);
  get(j, "profile", d.Profile);
  get(j, "pixFmt", d.PixFmt);
  get(j, "bitDepth", d.BitDepth);
  get(j, "width", d.Width);
  get(j, "height", d.Height);
  get(j, "fps", d.FPS);
  get(j, "frameRate", d.FrameRate);
  get(j, "fieldOrder", d.FieldOrder);
  get(j, "transfer", d.Transfer);
  get(j, "primaries", d.Primaries);
  get(j, "matrix", d.Matrix);
  get(j, "range", d.Range);
  get(j, "bitRate", d.BitRate);
  get(j, "retimedFrom", d.RetimedFrom);
  get(j, "duration", d.Duration);
  get(j, "size", d.Size);
  get(j, "audioStreams", d.Audio);
  get(j, "rotation", d.Rotation);
  get(j, "make", d.Make);
  get(j, "model", d.Model);
  get(j, "recorded", d.Recorded);
  get(j, "lat", d.Lat);
  get(j, "lon", d.Lon);
  get(j, "hasLocation", d.HasLocation);
}

}  // namespace

void to_json(base::ojson& j, const Details& d) { writeDetails(j, d); }
void to_json(base::json& j, const Details& d) { writeDetails(j, d); }
void from_json(const base::json& j, Details& d) { readDetails(j, d); }
void from_json(const base::ojson& j, Details& d) { readDetails(j, d); }

// ---- parsing ffprobe's output ----

double rateValue(std::string_view rate) {
  // Without a slash the text is a plain number. With one, "30000/1001" gives about 29.97, while
  // "0/0" gives 0 because a zero or unreadable denominator is caught before the division.
  auto slash = rate.find('/');
  if (slash == std::string_view::npos) {
    double v = 0;
    return parseNumber(rate, v) ? v : 0;
  }
  double num = 0, den = 0;
  if (!parseNumber(rate.substr(0, slash), num)) num = 0;
  if (!parseNumber(rate.substr(slash + 1), den)) den = 0;
  if (den == 0) return 0;
  return num / den;
}

// Searches the name for 16, then 12, then 10, and the first hit wins: "yuv420p10le" gives 10, and
// "yuv420p", with none of them, gives 8. An empty name gives 0, so the depth stays unset.
int64_t depthFromPixFmt(std::string_view pixFmt) {
  if (pixFmt.empty()) return 0;
  if (pixFmt.find("16") != std::string_view::npos) return 16;
  if (pixFmt.find("12") != std::string_view::npos) return 12;
  if (pixFmt.find("10") != std::string_view::npos) return 10;
  return 8;
}

// A container, list or entry of the wrong shape fails at once, while wrong scalar members only
// clear rd.ok. The verdicts at the end come after all sources have been read, since the duration
// may come from either the container or the stream.
base::Result<Details> parseProbeJSON(std::string_view text, const base::Time& now) {
  auto parsed = base::Parse(text);
  if (!parsed || !parsed->is_object()) return base::Fail(shapeError());
  const base::json& root = *parsed;
  probeReader rd;
  Details d;
  tagReader tags;
  std::string containerBitRate;

  if (auto format = rd.member(root, "format")) {
    if (!format->is_object()) return base::Fail(shapeError());
    d.Container = rd.text(*format, "format_name");
    // ffprobe writes duration, size and bit_rate as JSON strings, so they are read as text and
    // converted afterwards.
    d.Duration = numberOr0(rd.text(*format, "duration"));
    d.Size = integerOr0(rd.text(*format, "size"));
    containerBitRate = rd.text(*format, "bit_rate");
    tags.read(rd.tags(*format));
  }
  std::string containerLines = tags.lines;
  tags.lines.clear();

  bool haveVideo = false;
  if (auto streams = rd.member(root, "streams")) {
    if (!streams->is_array()) return base::Fail(shapeError());
    // The loop runs on after the video stream is found, because audio streams listed later still
    // have to be counted.
    for (const auto& s : *streams) {
      if (!s.is_object()) return base::Fail(shapeError());
      std::string type = rd.text(s, "codec_type");
      if (type == "audio") {
        d.Audio++;
        continue;
      }
      if (type != "video" || haveVideo) continue;
      if (auto disp = rd.member(s, "disposition")) {
        if (!disp->is_object()) return base::Fail(shapeError());
        // Tested before haveVideo is set, so a cover picture listed first does not take the place
        // of the real video. A stream without a disposition is accepted as video.
        if (auto pic = rd.member(*disp, "attached_pic")) {
          if (!pic->is_number_integer()) return base::Fail(shapeError());
          if (pic->get<int64_t>() == 1) continue;  // a cover picture
        }
      }
      haveVideo = true;
      d.Codec = rd.text(s, "codec_name");
      d.Profile = rd.text(s, "profile");
      d.PixFmt = rd.text(s, "pix_fmt");
      d.Width = rd.integer(s, "width");
      d.Height = rd.integer(s, "height");
      d.FieldOrder = rd.text(s, "field_order");
      d.Transfer = rd.text(s, "color_transfer");
      d.Primaries = rd.text(s, "color_primaries");
      d.Matrix = rd.text(s, "color_space");
      d.Range = rd.text(s, "color_range");
      d.FrameRate = rd.text(s, "avg_frame_rate");
      d.FPS = rateValue(d.FrameRate);
      // An average rate of "0/0" or one above 1000 is not usable, so the stream's other rate is
      // tried. FrameRate is replaced along with FPS to keep the text and the number in step.
      if (d.FPS <= 0 || d.FPS > 1000) {
        d.FrameRate = rd.text(s, "r_frame_rate");
        d.FPS = rateValue(d.FrameRate);
      }
      d.BitRate = integerOr0(rd.text(s, "bit_rate"));
      d.BitDepth = integerOr0(rd.text(s, "bits_per_raw_sample"));
      if (d.BitDepth <= 0) d.BitDepth = depthFromPixFmt(d.PixFmt);
      // The container's duration has priority; the stream's fills in only when the container gave
      // none.
      if (d.Duration == 0) {
        double sd = numberOr0(rd.text(s, "duration"));
        if (sd > 0) d.Duration = sd;
      }
      if (auto side = rd.member(s, "side_data_list")) {
        if (!side->is_array()) return base::Fail(shapeError());
        for (const auto& entry : *side) {
          if (!entry.is_object()) return base::Fail(shapeError());
          // Uses base::Find instead of rd.member, so a rotation that is not a number is passed
          // over without failing the parse. If several entries carry one, the last is kept.
          if (auto rot = base::Find(entry, "rotation"); rot && rot->is_number()) {
            d.Rotation = static_cast<int64_t>(std::trunc(rot->get<double>()));
          }
        }
      }
      auto streamTags = rd.tags(s);
      // The "rotate" tag is only a fallback for files whose side data gave no rotation or gave
      // zero.
      if (d.Rotation == 0) {
        for (const auto& [key, value] : streamTags) {
          int64_t rot = 0;
          if (base::EqualFold(key, "rotate") && parseInt(value, rot)) d.Rotation = rot;
        }
      }
      // Reached only for the chosen video stream, so tags of audio streams and cover pictures play
      // no part in the maker, time or place.
      tags.read(streamTags);
    }
  }
  // Comes before the verdicts below; otherwise a width of the wrong kind, read as 0, would be
  // reported as a missing video stream.
  if (!rd.ok) return base::Fail(shapeError());

  d.Make = tags.make;
  d.Model = tags.model;
  if (d.Make.empty() && tags.gopro) d.Make = "GoPro";
  if (!haveVideo || d.Width <= 0 || d.Height <= 0) return base::Failf("the file has no readable video stream");
  // Written as a negated comparison so that NaN is refused along with zero and negative durations.
  if (!(d.Duration > 0)) return base::Failf("could not determine the video's duration");
  // A quarter turn swaps the stored size into the displayed one: 3840×2160 with rotation -90
  // becomes 2160×3840, while 180 leaves it alone. Details::Vertical depends on this.
  if (d.Rotation % 180 != 0) std::swap(d.Width, d.Height);
  if (d.BitRate == 0) d.BitRate = integerOr0(containerBitRate);
  // Neither rate was usable, so 30 is assumed. The rate text is emptied because FPS no longer
  // comes from it.
  if (d.FPS <= 0 || d.FPS > 1000) {
    d.FPS = 30;
    d.FrameRate.clear();
  }
  // Container lines go first because readRecording keeps the first usable time and place, and the
  // stream's tags should only fill gaps.
  std::string lines = containerLines;
  if (!tags.lines.empty()) lines += (lines.empty() ? "" : "\n") + tags.lines;
  Recording rec = readRecording(lines, now);
  d.Recorded = rec.Time;
  d.Lat = rec.Lat;
  d.Lon = rec.Lon;
  d.HasLocation = rec.HasLocation;
  return d;
}

Recording readRecording(std::string_view lines, const base::Time& now) {
  // Anchored at the start only, so "+48.8577+002.2950/" yields "+48.8577" and "+002.2950", and an
  // altitude or slash after them is ignored. The pattern is compiled once, on the first call.
  static const RE2 iso6709(R"(^([+-]\d{1,2}(?:\.\d+)?)([+-]\d{1,3}(?:\.\d+)?))");
  Recording rec;
  bool haveTime = false;
  size_t pos = 0;
  while (pos <= lines.size()) {
    size_t nl = lines.find('\n', pos);
    if (nl == std::string_view::npos) nl = lines.size();
    std::string line = base::TrimSpace(lines.substr(pos, nl - pos));
    // Moved on before any continue below, so a skipped line cannot stall the loop. On the last
    // line it becomes size + 1, which ends the walk.
    pos = nl + 1;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string_view key = std::string_view(line).substr(0, eq);
    std::string_view value = std::string_view(line).substr(eq + 1);
    if (key.starts_with("TAG:")) key.remove_prefix(4);
    std::string k = base::ToLower(key);
    if (k == "creation_time" && !haveTime) {
      // Only the part before a semicolon is parsed; without one, find returns npos and substr
      // keeps the whole value.
      std::string text = base::TrimSpace(value.substr(0, value.find(';')));
      auto t = parseCreationTime(text);
      if (!t) continue;
      // Refuses implausible clocks, such as a 1904 date or a time more than a day ahead of now.
      // haveTime stays false, so a later line can still supply the time.
      if (t->Fields().year < 1990 || t->After(now.Add(std::chrono::hours(24)))) continue;
      rec.Time = *t;
      haveTime = true;
    } else if ((k == "location" || k == "location-eng" || k == "com.apple.quicktime.location.iso6709") &&
               !rec.HasLocation) {
      std::string v = base::TrimSpace(value);
      std::string lat, lon;
      if (!RE2::PartialMatch(v, iso6709, &lat, &lon)) continue;
      double la = 0, lo = 0;
      if (!parseNumber(lat, la) || !parseNumber(lon, lo)) continue;
      // Exactly 0, 0 is taken as no position; a single zero, as on the equator, is kept.
      if (la == 0 && lo == 0) continue;
      rec.Lat = la;
      rec.Lon = lo;
      rec.HasLocation = true;
    }
  }
  return rec;
}

// ---- probing ----

base::Result<Details> ProbeDetails(const base::Context& ctx, const std::string& path) {
  if (!Available()) return base::Fail(errNoFFmpeg);
  // "-v error" limits ffprobe's log to errors, and "--" ends the options so the path is not read
  // as one.
  auto r = command(ctx, "ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", "--", mediaPath(path)})
               .Run(collectOutput());
  if (!r) return base::Fail(base::Error::Wrap("could not read the video", r.error()));
  // The command ran but ffprobe reported failure; the branch above covers a run that gave no
  // result at all.
  if (!r->status.Success()) {
    return base::Fail(base::Error::Wrap("could not read the video", exitError(r->status, r->err)));
  }
  auto d = parseProbeJSON(r->out, base::Time::Now());
  if (!d) return d;
  // Fills in a size ffprobe did not state. The error_code overload does not throw on a file-system
  // error, and a failure here leaves 0 without failing the probe.
  if (d->Size == 0) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (!ec) d->Size = static_cast<int64_t>(size);
  }
  return d;
}

base::Result<Info> Probe(const base::Context& ctx, const std::string& path) {
  auto d = ProbeDetails(ctx, path);
  if (!d) return base::Fail(d.error());
  return d->Info();
}

base::Result<Recording> ReadRecording(const base::Context& ctx, const std::string& path) {
  if (!Available()) return base::Fail(errNoFFmpeg);
  // Asks for all container tags but only creation_time from the streams, printed as
  // "TAG:key=value" lines without section wrappers. A clip lacking these tags still succeeds, with
  // an empty Recording.
  auto r = command(ctx, "ffprobe",
                   {"-v", "error", "-show_entries", "format_tags:stream_tags=creation_time", "-of",
                    "default=noprint_wrappers=1", "--", mediaPath(path)})
               .Run(collectOutput());
  if (!r) return base::Fail(base::Error::Wrap("could not read the video", r.error()));
  if (!r->status.Success()) {
    return base::Fail(base::Error::Wrap("could not read the video", exitError(r->status, r->err)));
  }
  return readRecording(r->out, base::Time::Now());
}

}  // namespace media
