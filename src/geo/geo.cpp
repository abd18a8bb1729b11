/*
 * Finds the country at a position by unpacking a compressed block of border polygons and testing
 * the position against them. Country decodes the block once through load, which inflates it and
 * walks the bytes with reader, then hands the result to lookup. That tries the special circles
 * first, then the polygons around the position, then the nearest border within 25 km. Argument
 * order differs: Country and lookup take latitude first, contains and distanceKm longitude first,
 * and swapped doubles still compile.
 */
#include "geo/geo.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

extern "C" {
// Only the addresses of these two symbols matter: the block lies between them, and their
// difference is its length.
extern const unsigned char fernquill_borders_start[];
extern const unsigned char fernquill_borders_end[];
}

namespace geo {

namespace {

constexpr double kmPerDegreeLat = 110.57;
constexpr double kmPerDegreeLon = 111.32;
constexpr double nearestBorderKm = 25;

struct specialPoint {
  const char* value;
  double lat, lon, radiusKm;
};

// Positions tested before the borders: places too small for them.
constexpr specialPoint specialPoints[] = {
    {"Vatican City (Holy See)", 41.9038, 12.4525, 0.55},
};

// Treats the surface as flat, which holds for short distances only. A degree of longitude shrinks
// with the cosine of the latitude: at 60 degrees it is 111.32 * 0.5 = 55.66 km.
double flatDistanceKm(double lat1, double lon1, double lat2, double lon2) {
  double kx = kmPerDegreeLon * std::cos(lat1 * M_PI / 180);
  return std::hypot((lon2 - lon1) * kx, (lat2 - lat1) * kmPerDegreeLat);
}

base::Result<std::string> gunzip(std::string_view gz) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib expect a gzip wrapper instead of its own header.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return base::Failf("geo: bad border data");
  gz_header header{};
  char name[64] = {};
  header.name = reinterpret_cast<Bytef*>(name);
  header.name_max = sizeof name - 1;
  inflateGetHeader(&zs, &header);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buf[1 << 16];
  int rc;
  // Each round yields up to 64 KiB. The whole input is supplied up front, so data that stops early
  // leaves inflate unable to progress; it then returns a code other than Z_OK, and the loop ends
  // with an error instead of spinning.
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      std::string msg = zs.msg ? zs.msg : "unexpected end of data";
      inflateEnd(&zs);
      return base::Failf("geo: gzip: {}", msg);
    }
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc != Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

// reader walks the decompressed block.
struct reader {
  std::string_view data;
  size_t pos = 0;
  bool failed = false;

  // Seven bits per byte, lowest group first; a set high bit means another byte follows. Bytes AC
  // 02 give 44 + (2 << 7) = 300. Running out of data, or ten bytes without a last one, sets
  // failed, which is never cleared.
  uint64_t varint() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos >= data.size()) break;
      auto b = static_cast<unsigned char>(data[pos++]);
      value |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return value;
    }
    failed = true;
    return 0;
  }

  // Maps unsigned values to signed ones so that small negative steps stay short: 0, 1, 2, 3 become
  // 0, -1, 1, -2.
  int64_t zigzag() {
    uint64_t u = varint();
    return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
  }

  // count reads a length and refuses one that can't fit in what is left.
  size_t count(size_t minBytesEach) {
    uint64_t n = varint();
    // Dividing what is left, rather than multiplying n, can't overflow. The limit also keeps a
    // corrupt count from causing a huge reserve in load.
    if (failed || n > (data.size() - pos) / std::max<size_t>(minBytesEach, 1)) {
      failed = true;
      return 0;
    }
    return static_cast<size_t>(n);
  }
};

}  // namespace

std::string_view BordersData() {
  return {reinterpret_cast<const char*>(fernquill_borders_start),
          static_cast<size_t>(fernquill_borders_end - fernquill_borders_start)};
}

base::Result<Borders> load(std::string_view gz) {
  auto content = gunzip(gz);
  if (!content) return base::Fail(content.error());
  reader r{*content};
  if (content->size() < 4 || content->compare(0, 4, "FQB1") != 0) return base::Failf("geo: bad border data");
  r.pos = 4;
  auto truncated = [] { return base::Failf("geo: border data ends early"); };
  Borders borders;
  // A country takes at least two bytes, its name length and its part count; a point likewise takes
  // two, one for each coordinate.
  size_t n = r.count(2);
  if (r.failed) return truncated();
  borders.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    country c;
    size_t len = r.count(1);
    if (r.failed) return truncated();
    c.value = std::string(content->substr(r.pos, len));
    r.pos += len;
    size_t parts = r.count(1);
    for (size_t p = 0; p < parts && !r.failed; ++p) {
      part pt;
      // Inverted bounds let the first point set all four. A part without points keeps them, so
      // both box tests in lookup skip it.
      pt.minLon = pt.minLat = std::numeric_limits<double>::infinity();
      pt.maxLon = pt.maxLat = -std::numeric_limits<double>::infinity();
      size_t rings = r.count(1);
      for (size_t k = 0; k < rings && !r.failed; ++k) {
        size_t points = r.count(2);
        std::vector<point> ring;
        ring.reserve(points);
        // Points are stored as steps from the previous one in thousandths of a degree, restarting
        // at zero for each ring. Longitude steps of 12500 and -20 give 12.5 and 12.48.
        int64_t x = 0, y = 0;
        for (size_t j = 0; j < points && !r.failed; ++j) {
          x += r.zigzag();
          y += r.zigzag();
          point q{static_cast<double>(x) / 1000, static_cast<double>(y) / 1000};
          pt.minLon = std::min(pt.minLon, q.lon);
          pt.maxLon = std::max(pt.maxLon, q.lon);
          pt.minLat = std::min(pt.minLat, q.lat);
          pt.maxLat = std::max(pt.maxLat, q.lat);
          ring.push_back(q);
        }
        pt.rings.push_back(std::move(ring));
      }
      c.parts.push_back(std::move(pt));
    }
    // After a failure the inner loops stop but the country is only half read, so it must be
    // rejected before it is stored.
    if (r.failed) return truncated();
    borders.push_back(std::move(c));
  }
  return borders;
}

bool contains(const part& p, double lon, double lat) {
  bool inside = false;
  for (const auto& ring : p.rings) {
    size_t n = ring.size();
    // j trails i and starts at the last point, so the edge closing the ring is tested too. For an
    // empty ring n - 1 wraps, but the body never runs.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
      const point& a = ring[i];
      const point& b = ring[j];
      // Counts the edges crossed by a line running east from the position. The strict comparison
      // on both ends counts a shared corner once and skips level edges, which would divide by
      // zero. Inside a hole the line crosses both the hole and the outer ring, so the result flips
      // back to outside.
      if ((lat < b.lat) != (lat < a.lat) && lon < (b.lon - a.lon) * (lat - a.lat) / (b.lat - a.lat) + a.lon) {
        inside = !inside;
      }
    }
  }
  return inside;
}

double distanceKm(const part& p, double lon, double lat) {
  double kx = kmPerDegreeLon * std::cos(lat * M_PI / 180);
  double ky = kmPerDegreeLat;
  double best = std::numeric_limits<double>::infinity();
  for (const auto& ring : p.rings) {
    for (size_t i = 0; i + 1 < ring.size(); ++i) {
      const point& pp = ring[i];
      const point& qq = ring[i + 1];
      double ax = (pp.lon - lon) * kx, ay = (pp.lat - lat) * ky;
      double vx = (qq.lon - lon) * kx - ax, vy = (qq.lat - lat) * ky - ay;
      double vv = vx * vx + vy * vy;
      // t is the closest place along the edge, clamped to its ends; an edge of zero length uses
      // its first point. With a = (-3, 4) and v = (6, 0), t is 18 / 36 = 0.5 and the distance is 4
      // km.
      double t = vv == 0 ? 0 : std::clamp(-(ax * vx + ay * vy) / vv, 0.0, 1.0);
      best = std::min(best, std::hypot(ax + t * vx, ay + t * vy));
    }
  }
  return best;
}

std::optional<std::string> lookup(const base::Result<Borders>& borders, double lat, double lon) {
  // NaN needs its own test because it would pass every range comparison.
  if (std::isnan(lat) || std::isnan(lon) || lat < -90 || lat > 90 || lon < -180 || lon > 180) return std::nullopt;
  if (lat == 0 && lon == 0) return std::nullopt;
  if (!borders) return std::nullopt;
  for (const auto& s : specialPoints) {
    if (flatDistanceKm(lat, lon, s.lat, s.lon) <= s.radiusKm) return std::string(s.value);
  }
  const country* found = nullptr;
  double foundArea = 0;
  for (const auto& c : *borders) {
    for (const auto& p : c.parts) {
      if (lon < p.minLon || lon > p.maxLon || lat < p.minLat || lat > p.maxLat) continue;
      if (!contains(p, lon, lat)) continue;
      double area = (p.maxLat - p.minLat) * (p.maxLon - p.minLon);
      // Where parts overlap, the smallest bounding box wins, so a small territory beats a larger
      // one drawn around it. On a tie the first one found stays.
      if (!found || area < foundArea) {
        found = &c;
        foundArea = area;
      }
    }
  }
  if (found) return found->value;
  // Widens each box by about 0.225 degrees to skip distant parts cheaply. At latitude 60 the
  // longitude margin doubles to about 0.45; the floor of 0.1 keeps it finite near the poles.
  const double marginLat = 25.0 / 111;
  const double marginLon = marginLat / std::max(std::cos(lat * M_PI / 180), 0.1);
  const country* nearest = nullptr;
  double nearestKm = std::numeric_limits<double>::infinity();
  for (const auto& c : *borders) {
    for (const auto& p : c.parts) {
      if (lon < p.minLon - marginLon || lon > p.maxLon + marginLon || lat < p.minLat - marginLat ||
          lat > p.maxLat + marginLat) {
        continue;
      }
      double d = distanceKm(p, lon, lat);
      if (d < nearestKm) {
        nearest = &c;
        nearestKm = d;
      }
    }
  }
  // The widened box is only a coarse filter, and a position near its corner can be farther than 25
  // km away, so the measured distance decides.
  if (nearest && nearestKm <= nearestBorderKm) return nearest->value;
  return std::nullopt;
}

std::optional<std::string> Country(double lat, double lon) {
  // Decoded once, on first use; concurrent first calls wait for that load.
  static const base::Result<Borders> borders = load(BordersData());
  // A failed load is kept as well, so later calls find nothing without decoding again.
  return lookup(borders, lat, lon);
}

}  // namespace geo
