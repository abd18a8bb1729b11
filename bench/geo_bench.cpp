// geo_load_ms: the first load of the embedded borders.
// geo_lookup_us: one lookup afterwards, averaged over positions worldwide.
#include <chrono>
#include <cstdio>
#include <random>

#include "bench_support.hpp"
#include "geo/geo.hpp"

// Times one load of the border data, then a run of lookups at random positions against the loaded
// result. A failed load ends the program before any figure is printed.
int main() {
  using clock = std::chrono::steady_clock;
  auto start = clock::now();
  auto borders = geo::load(geo::BordersData());
  double loadMs = std::chrono::duration<double, std::milli>(clock::now() - start).count();
  if (!borders) {
    std::fprintf(stderr, "geo: %s\n", borders.error().Text().c_str());
    return 1;
  }
  // The fixed seed repeats the same sequence of draws on each run.
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> lat(-60, 75), lon(-180, 180);
  const int n = benchsupport::sized(20000, 200);
  int found = 0;
  start = clock::now();
  // Counting hits also keeps each result in use; the time includes drawing the two coordinates.
  for (int i = 0; i < n; ++i) found += geo::lookup(borders, lat(rng), lon(rng)).has_value();
  double lookupUs = std::chrono::duration<double, std::micro>(clock::now() - start).count() / n;
  std::printf("geo_load_ms: %.1f\n", loadMs);
  std::printf("geo_lookup_us: %.2f\n", lookupUs);
  std::fflush(stdout);
  std::fprintf(stderr, "geo: %d of %d random positions found\n", found, n);
  return 0;
}
