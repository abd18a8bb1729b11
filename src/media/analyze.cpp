#include "media/analyze.hpp"

#include <cmath>
#include <cstdlib>

#include "media/jsonform.hpp"

namespace media {

// ---- verdicts ----

namespace {

// barsOn is true when the crop leaves centred bars on both sides of one
// axis: offset and size of the crop along a side of length full.
bool barsOn(int64_t offset, int64_t size, int64_t full) {
  double w = static_cast<double>(full);
  return offset > 0 && full - offset - size > 0 &&
         std::abs(static_cast<double>(2 * offset + size - full)) <= 0.01 * w + 4;
}

}  // namespace

bool Analysis::DarkEdges(int64_t w, int64_t h) const {
  if (CropW == 0 || CropH == 0) return false;
  return static_cast<double>(w) * 0.98 > static_cast<double>(CropW) ||
         static_cast<double>(h) * 0.98 > static_cast<double>(CropH);
}

bool Analysis::Letterboxed(int64_t w, int64_t h) const {
  if (CropW == 0 || CropH == 0) return false;
  bool sides = static_cast<double>(w) * 0.98 > static_cast<double>(CropW) && barsOn(CropX, CropW, w);
  bool topBottom = static_cast<double>(h) * 0.98 > static_cast<double>(CropH) && barsOn(CropY, CropH, h);
  return sides != topBottom;
}

bool Analysis::Flat() const { return LumaHigh > 0 && LumaHigh - LumaLow < 150 && LumaLow > 30; }

std::vector<double> SpreadTimes(int n, double d) {
  std::vector<double> times;
  for (int i = 0; i < n; ++i) times.push_back((i + 0.5) * d / n);
  return times;
}

// ---- JSON form ----

namespace {

template <class J>
void writeAnalysis(J& j, const Analysis& a) {
  using jsonform::put;
  j = J::object();
  put(j, "interlaced", a.Interlaced, true);
  put(j, "cropW", a.CropW, true);
  put(j, "cropH", a.CropH, true);
  put(j, "cropX", a.CropX, true);
  put(j, "cropY", a.CropY, true);
  put(j, "blackHead", a.BlackHead, true);
  put(j, "blackTail", a.BlackTail, true);
  put(j, "frozen", a.Frozen, true);
  put(j, "lumaLow", a.LumaLow, true);
  put(j, "lumaHigh", a.LumaHigh, true);
}

template <class J>
void readAnalysis(const J& j, Analysis& a) {
  using jsonform::get;
  a = Analysis{};
  get(j, "interlaced", a.Interlaced);
  get(j, "cropW", a.CropW);
  get(j, "cropH", a.CropH);
  get(j, "cropX", a.CropX);
  get(j, "cropY", a.CropY);
  get(j, "blackHead", a.BlackHead);
  get(j, "blackTail", a.BlackTail);
  get(j, "frozen", a.Frozen);
  get(j, "lumaLow", a.LumaLow);
  get(j, "lumaHigh", a.LumaHigh);
}

}  // namespace

void to_json(base::ojson& j, const Analysis& a) { writeAnalysis(j, a); }
void to_json(base::json& j, const Analysis& a) { writeAnalysis(j, a); }
void from_json(const base::json& j, Analysis& a) { readAnalysis(j, a); }
void from_json(const base::ojson& j, Analysis& a) { readAnalysis(j, a); }

}  // namespace media
