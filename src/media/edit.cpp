/*
 * Reduces an edit to a canonical value, answers questions about it, and moves it to and from JSON.
 * The questions about the whole edit (IsZero, Graded, Key) start from normalized(), so edits that
 * differ only in neutral leftovers get the same answer. Key runs the normalised edit through
 * to_json and hashes the text, which ties cache keys to the key names and their order there.
 * Reading goes the other way: from_json resets the edit and readEdit fills in what the JSON holds,
 * without normalising.
 */
#include "media/edit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <openssl/sha.h>

#include <fmt/format.h>

#include "media/curve.hpp"
#include "media/jsonform.hpp"

namespace media {

namespace {

// A zoom up to this factor is no zoom.
constexpr double kNoZoom = 1.001;
// The trim window counts as trimmed beyond this margin, in seconds.
constexpr double kTrimMargin = 0.001;

base::ojson number(double v);
void putNumber(base::ojson& j, const char* key, double v);
void putText(base::ojson& j, const char* key, const std::string& v);
template <class J>
void readEdit(const J& j, Edit& e);

}  // namespace

Edit Edit::normalized() const {
  Edit n = *this;
  if (n.Zoom <= kNoZoom) {
    n.Zoom = 0;
    n.PanX = 0;
    n.PanY = 0;
  }
  // Adding 0.0 turns a negative zero into plain zero: −0.04 rounds to −0.0 and leaves here as 0.
  n.Rotate = std::clamp(std::round(n.Rotate * 10) / 10, -10.0, 10.0) + 0.0;
  if (n.Look.empty() || n.Look == "none") {
    n.Look.clear();
    // A strength left over without a look would otherwise keep the edit from comparing equal to
    // Edit{} and would change its Key.
    n.Strength = 0;
  }
  for (std::string& c : n.Curves) c = FormatCurve(ParseCurve(c));
  return n;
}

bool Edit::IsZero() const {
  Edit n = normalized();
  n.Bars.clear();
  return n == Edit{};
}

std::pair<double, double> Edit::Range(double duration) const {
  // The inner max keeps the upper bound from falling below 0, since std::clamp needs ordered
  // bounds even for a negative duration.
  double start = std::clamp(In, 0.0, std::max(duration, 0.0));
  double end = Out > 0 && Out < duration ? Out : duration;
  // An empty or reversed window falls back to the whole clip: with a duration of 10, In 8 and Out
  // 5 give {0, 10}, while In 2 and Out 12 give {2, 10}.
  if (start >= end) return {0, duration};
  return {start, end};
}

bool Edit::Trimmed(double duration) const {
  auto [start, end] = Range(duration);
  return start > kTrimMargin || end < duration - kTrimMargin;
}

bool Edit::Graded() const {
  Edit n = normalized();
  return !n.Profile.empty() || !n.Look.empty() || n.LightAdjusted() || n.ColorAdjusted() || n.WheelsAdjusted() ||
         n.MixerAdjusted() || n.CurvesAdjusted();
}

bool Edit::LightAdjusted() const {
  return Exposure != 0 || Contrast != 0 || Shadows != 0 || Highlights != 0 || Whites != 0 || Blacks != 0 ||
         Dehaze != 0;
}

bool Edit::ColorAdjusted() const { return Warmth != 0 || Tint != 0 || Saturation != 0 || Vibrance != 0; }

bool Edit::WheelsAdjusted() const { return !Lift.IsZero() || !Gamma.IsZero() || !Gain.IsZero(); }

bool Edit::MixerAdjusted() const {
  return std::any_of(Mixer.begin(), Mixer.end(), [](const HueAdjust& h) { return !h.IsZero(); });
}

// Compares canonical text, so it also works on an edit that is not normalised: a curve whose text
// formats to nothing does not count.
bool Edit::CurvesAdjusted() const {
  return std::any_of(Curves.begin(), Curves.end(),
                     [](const std::string& c) { return !FormatCurve(ParseCurve(c)).empty(); });
}

// Starts from a full copy and clears what is not grade, so a new field of Edit counts as grade
// unless it is cleared here and also carried over in WithGrade.
Edit Edit::Grade() const {
  Edit g = *this;
  g.In = g.Out = 0;
  g.Zoom = g.PanX = g.PanY = 0;
  g.Rotate = 0;
  g.Stabilize = 0;
  g.Bars.clear();
  return g;
}

Edit Edit::WithGrade(const Edit& other) const {
  Edit e = other.Grade();
  e.In = In;
  e.Out = Out;
  e.Zoom = Zoom;
  e.PanX = PanX;
  e.PanY = PanY;
  e.Rotate = Rotate;
  e.Stabilize = Stabilize;
  e.Bars = Bars;
  return e;
}

std::string Edit::Key() const {
  base::ojson j = normalized();
  return digestHex(base::Compact(j), 8);
}

std::string digestHex(std::string_view text, size_t bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string hex;
  // Asking for more than the digest's 32 bytes yields all 64 digits, and the width of 2 keeps
  // leading zeros (10 becomes "0a").
  for (size_t i = 0; i < bytes && i < sizeof digest; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// Reordering or renaming keys changes the hashed text and so the Key of edits that use them. A new
// field left out at zero leaves existing keys alone.
void to_json(base::ojson& j, const Edit& e) {
  j = base::ojson::object();
  putNumber(j, "in", e.In);
  putNumber(j, "out", e.Out);
  putNumber(j, "zoom", e.Zoom);
  putNumber(j, "panX", e.PanX);
  putNumber(j, "panY", e.PanY);
  putNumber(j, "rotate", e.Rotate);
  putText(j, "profile", e.Profile);
  putText(j, "look", e.Look);
  putNumber(j, "strength", e.Strength);
  putNumber(j, "stabilize", e.Stabilize);
  putText(j, "bars", e.Bars);
  putNumber(j, "exposure", e.Exposure);
  putNumber(j, "contrast", e.Contrast);
  putNumber(j, "saturation", e.Saturation);
  putNumber(j, "warmth", e.Warmth);
  putNumber(j, "tint", e.Tint);
  putNumber(j, "vibrance", e.Vibrance);
  putNumber(j, "shadows", e.Shadows);
  putNumber(j, "highlights", e.Highlights);
  putNumber(j, "dehaze", e.Dehaze);
  putNumber(j, "whites", e.Whites);
  putNumber(j, "blacks", e.Blacks);
  for (auto [key, w] : {std::pair{"lift", &e.Lift}, {"gamma", &e.Gamma}, {"gain", &e.Gain}}) {
    if (w->IsZero()) continue;
    base::ojson o = base::ojson::object();
    putNumber(o, "x", w->X);
    putNumber(o, "y", w->Y);
    putNumber(o, "l", w->L);
    j[key] = std::move(o);
  }
  if (e.MixerAdjusted()) {
    base::ojson bands = base::ojson::array();
    // Neutral bands are written as empty objects, because readEdit assigns bands by position.
    for (const HueAdjust& h : e.Mixer) {
      base::ojson o = base::ojson::object();
      putNumber(o, "h", h.H);
      putNumber(o, "s", h.S);
      putNumber(o, "l", h.L);
      bands.push_back(std::move(o));
    }
    j["mixer"] = std::move(bands);
  }
  // Tests the raw text, not CurvesAdjusted, because the edit is stored as held. All four texts are
  // then written to keep their positions.
  if (std::any_of(e.Curves.begin(), e.Curves.end(), [](const std::string& c) { return !c.empty(); })) {
    j["curves"] = e.Curves;
  }
}

void to_json(base::json& j, const Edit& e) {
  base::ojson ordered;
  to_json(ordered, e);
  j = base::json(ordered);
}

void from_json(const base::json& j, Edit& e) {
  // Absent keys mean neutral, so values already in e must go first.
  e = Edit();
  readEdit(j, e);
}

void from_json(const base::ojson& j, Edit& e) {
  e = Edit();
  readEdit(j, e);
}

namespace {

// number keeps integral values as JSON integers, so that they are written
// without a fraction ("2", not "2.0").
base::ojson number(double v) {
  // The bound lies just under 2^53, up to which a double holds every integer exactly, and keeps
  // the cast in range. Infinity fails the bound and NaN fails the first comparison, so both stay
  // doubles.
  if (std::trunc(v) == v && std::fabs(v) < 9.0e15) return static_cast<int64_t>(v);
  return v;
}

void putNumber(base::ojson& j, const char* key, double v) {
  if (v != 0) j[key] = number(v);
}

void putText(base::ojson& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

using jsonform::get;

template <class J>
void readWheel(const J& j, std::string_view key, Wheel& w) {
  const J* v = jsonform::object(j, key);
  if (!v) return;
  get(*v, "x", w.X);
  get(*v, "y", w.Y);
  get(*v, "l", w.L);
}

template <class J>
void readEdit(const J& j, Edit& e) {
  if (!j.is_object()) return;
  get(j, "in", e.In);
  get(j, "out", e.Out);
  get(j, "zoom", e.Zoom);
  get(j, "panX", e.PanX);
  get(j, "panY", e.PanY);
  get(j, "rotate", e.Rotate);
  get(j, "profile", e.Profile);
  get(j, "look", e.Look);
  get(j, "strength", e.Strength);
  get(j, "stabilize", e.Stabilize);
  get(j, "bars", e.Bars);
  get(j, "exposure", e.Exposure);
  get(j, "contrast", e.Contrast);
  get(j, "saturation", e.Saturation);
  get(j, "warmth", e.Warmth);
  get(j, "tint", e.Tint);
  get(j, "vibrance", e.Vibrance);
  get(j, "shadows", e.Shadows);
  get(j, "highlights", e.Highlights);
  get(j, "dehaze", e.Dehaze);
  get(j, "whites", e.Whites);
  get(j, "blacks", e.Blacks);
  readWheel(j, "lift", e.Lift);
  readWheel(j, "gamma", e.Gamma);
  readWheel(j, "gain", e.Gain);
  if (const J* mixer = jsonform::array(j, "mixer")) {
    // Extra entries are ignored and a short list leaves the remaining bands neutral. A skipped
    // entry still uses up its index.
    for (size_t i = 0; i < std::min(mixer->size(), kMixerBands); ++i) {
      const J& band = (*mixer)[i];
      if (!band.is_object()) {
        if (!band.is_null()) jsonform::Problems::Note("mixer", "a list of objects");
        continue;
      }
      get(band, "h", e.Mixer[i].H);
      get(band, "s", e.Mixer[i].S);
      get(band, "l", e.Mixer[i].L);
    }
  }
  if (const J* curves = jsonform::array(j, "curves")) {
    for (size_t i = 0; i < std::min(curves->size(), kCurveCount); ++i) {
      // The text is kept as written; normalized() brings it into canonical form later. A null
      // entry leaves its curve empty without a note.
      if ((*curves)[i].is_string()) {
        e.Curves[i] = (*curves)[i].template get<std::string>();
      } else if (!(*curves)[i].is_null()) {
        jsonform::Problems::Note("curves", "a list of texts");
      }
    }
  }
}

}  // namespace

}  // namespace media
