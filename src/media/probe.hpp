// What ffprobe says about a clip: the Details record that travels with every
// draft (the "media" member of drafts.json), its short form Info for the
// players, and the recording time and place read from the file's tags.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/time.hpp"

namespace media {

// Info is the part of Details the players need.
struct Info {
  int64_t Width = 0;
  int64_t Height = 0;
  double FPS = 0;
  double Duration = 0;

  bool operator==(const Info&) const = default;
};

// Recording is when and where a clip was recorded, from its tags.
struct Recording {
  base::Time Time;  // zero when not found
  double Lat = 0;
  double Lon = 0;
  bool HasLocation = false;

  bool operator==(const Recording&) const = default;
};

// Details describes a clip as ffprobe saw it. Width and Height are the
// displayed size, after rotation.
struct Details {
  std::string Container;   // format_name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
  std::string Codec;       // codec_name of the chosen video stream
  std::string Profile;
  std::string PixFmt;
  int64_t BitDepth = 0;    // bits per sample
  int64_t Width = 0;
  int64_t Height = 0;
  double FPS = 0;
  std::string FrameRate;   // the rate text FPS came from, e.g. "30000/1001"
  std::string FieldOrder;  // "progressive", "tt", "bb", "tb", "bt", ...
  std::string Transfer;
  std::string Primaries;
  std::string Matrix;
  std::string Range;
  int64_t BitRate = 0;       // bits per second
  double RetimedFrom = 0;    // the source's frame rate when the working copy was retimed
  double Duration = 0;       // seconds
  int64_t Size = 0;          // bytes
  int64_t Audio = 0;         // number of audio streams
  int64_t Rotation = 0;      // degrees as the file states it
  std::string Make;
  std::string Model;
  base::Time Recorded;       // zero when unknown
  double Lat = 0;
  double Lon = 0;
  bool HasLocation = false;

  media::Info Info() const { return {Width, Height, FPS, Duration}; }
  media::Recording Recording() const { return {Recorded, Lat, Lon, HasLocation}; }
  // Interlaced is true for the field orders "tt", "bb", "tb" and "bt".
  bool Interlaced() const;
  // HDR is true for the HLG and PQ transfers.
  bool HDR() const;
  bool Vertical() const { return Width < Height; }

  bool operator==(const Details&) const = default;
};

// JSON form, as drafts.json keeps it: keys in field order, optional members
// left out when empty; read with case-insensitive keys, unknown keys and
// members of the wrong kind ignored.
void to_json(base::ojson& j, const Details& d);
void to_json(base::json& j, const Details& d);
void from_json(const base::json& j, Details& d);
void from_json(const base::ojson& j, Details& d);

// ProbeDetails runs ffprobe over a video and describes it.
base::Result<Details> ProbeDetails(const base::Context& ctx, const std::string& path);
// Probe is ProbeDetails cut down to Info.
base::Result<Info> Probe(const base::Context& ctx, const std::string& path);
// ReadRecording reads only the recording time and place of a video.
base::Result<Recording> ReadRecording(const base::Context& ctx, const std::string& path);

// parseProbeJSON turns ffprobe's JSON into Details; now bounds the recording
// time. The file-system size fallback is ProbeDetails' own.
base::Result<Details> parseProbeJSON(std::string_view text, const base::Time& now);
// readRecording walks "key=value" lines (ffprobe's tag lines, "TAG:" prefix
// allowed) for the creation time and an ISO 6709 location.
Recording readRecording(std::string_view lines, const base::Time& now);
// rateValue reads "30000/1001" or "25" as a number; 0 when unreadable.
double rateValue(std::string_view rate);
// depthFromPixFmt guesses the bit depth from a pixel format name.
int64_t depthFromPixFmt(std::string_view pixFmt);

}  // namespace media
