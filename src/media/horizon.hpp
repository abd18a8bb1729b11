// Horizon detection for the straighten tool: five greyscale frames of the
// trimmed clip, the dominant near-horizontal line of each, and a proposed
// straightening angle when the frames agree.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "media/analyze.hpp"
#include "media/edit.hpp"
#include "media/probe.hpp"

namespace media {

// Horizon is a proposed straightening. Rotate has the opposite sign of the
// measured tilt, in tenths of a degree within ±10, and is 0 for a tilt under
// 0.15°; it is ready for the edit's Rotate.
struct Horizon {
  bool Found = false;
  double Rotate = 0;

  bool operator==(const Horizon&) const = default;
};

// DetectHorizon samples five frames of the clip's trim window inside its
// base rectangle. A clip without a usable line is not found, without error;
// the errors are errNoFFmpeg and the context's own.
base::Result<Horizon> DetectHorizon(const base::Context& ctx, const std::string& path,
                                    const std::optional<Analysis>& analysis, const Details& details, const Edit& edit);

// horizonTilt measures the dominant near-horizontal line of a w × h
// greyscale image (rows top to bottom): its tilt in degrees, positive when
// it falls to the right. Nothing when no line spans half the width.
std::optional<double> horizonTilt(std::span<const uint8_t> gray, int w, int h);

// horizonFromTilts decides from the tilts of the frames that had a line:
// at least three, three of them within 1° of the median, the median within
// ±10°.
Horizon horizonFromTilts(std::vector<double> tilts);

}  // namespace media
