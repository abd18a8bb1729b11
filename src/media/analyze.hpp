// The analysis pass: one ffmpeg run over a working copy that measures fields,
// black bars, black head and tail, frozen stretches and the luma range, and
// from the same decoding writes still images and, optionally, a play proxy.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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
  // placeholder ("strip.part/strip-%02d.jpg"); numbering starts at 0.
  std::string Name;
  std::vector<double> Times;  // seconds, ascending
  int Width = 0;              // largest width; smaller pictures are not enlarged
};

// SpreadTimes is n times spread evenly over d seconds: (i + 0.5) · d / n.
std::vector<double> SpreadTimes(int n, double d);

}  // namespace media
