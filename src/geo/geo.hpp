// The country at a GPS position, from country borders built into the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace geo {

// Country returns the portal's country value at a position in degrees, or
// nothing for an unknown position, the open sea, or a position that was
// never recorded (0, 0). It may run on any thread.
std::optional<std::string> Country(double lat, double lon);

// BordersData is the embedded data block: one gzip member "borders.bin".
std::string_view BordersData();

// The decoded borders, for tests and the benchmark.
struct point {
  double lon = 0, lat = 0;
};

struct part {
  std::vector<std::vector<point>> rings;
  double minLon, minLat, maxLon, maxLat;
};

struct country {
  std::string value;
  std::vector<part> parts;
};

using Borders = std::vector<country>;

// load decodes a data block.
base::Result<Borders> load(std::string_view gz);
// lookup answers Country over decoded borders; a failed load finds nothing.
std::optional<std::string> lookup(const base::Result<Borders>& borders, double lat, double lon);
// contains is the even-odd test over all rings of a part.
bool contains(const part& p, double lon, double lat);
// distanceKm is the distance from the position to the part's nearest edge.
double distanceKm(const part& p, double lon, double lat);

}  // namespace geo
