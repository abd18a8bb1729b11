// The technical check of a clip as it will be uploaded: one ordered list of
// findings, each with a level, from the working copy's details, its picture
// analysis, the edit and the render plan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/analyze.hpp"
#include "media/edit.hpp"
#include "media/plan.hpp"
#include "media/probe.hpp"

namespace spec {

enum Level : int {
  LevelInfo = 0,      // information only
  LevelOnRender = 1,  // a problem that rendering the upload file fixes
  LevelWarning = 2,   // the upload is allowed
  LevelBlocking = 3,  // the upload is refused
};

struct Issue {
  spec::Level Level = LevelInfo;
  std::string Key;   // "duration", "fps", "interlace", …
  std::string Text;  // the sentence shown to the user

  bool operator==(const Issue&) const = default;
};

// Check gives one finding per key, in this order: "duration", "fps",
// "interlace", "resolution", "bars", "audio", "codec", "size", "stabilize",
// "hdr", "black", "black-tail", "static", "flat". The plan is Plan of the
// same analysis, details and edit.
std::vector<Issue> Check(const std::optional<media::Analysis>& analysis, const media::Details& details,
                         const media::Edit& edit, const media::Output& plan);

// Blocking is true when any finding blocks the upload.
bool Blocking(const std::vector<Issue>& issues);

// HumanSize writes a byte count in decimal units: "1.23 GB", "456 MB", "12 KB".
std::string HumanSize(int64_t bytes);

// fpsLabel writes a frame rate: 23.98, 29.97 and 59.94 for the NTSC rates,
// otherwise two decimals without trailing zeros (25, 29.5).
std::string fpsLabel(double fps);

}  // namespace spec
