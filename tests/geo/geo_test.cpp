/*
 * Packs small made-up countries into compressed border blocks and checks how geo::load decodes
 * them and geo::lookup finds points in them. A shape goes from ring through block and gzipMember
 * into load, and the result, even a failed one, is handed to lookup. The later tests use the
 * embedded data, either loaded directly or through geo::Country. Mind the order of coordinates:
 * rings and geo::contains take longitude first, lookup and Country latitude first.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>

#include "geo/geo.hpp"
#include "portal/countryname.hpp"

namespace {

// Some portal values have a no-break space before the bracket; with an ordinary space the
// comparison would fail although both print alike.
const std::string kNBSP = "\u00a0";

// gzipMember packs content as one gzip member named "borders.bin".
std::string gzipMember(const std::string& content) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own.
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  gz_header header{};
  char name[] = "borders.bin";
  header.name = reinterpret_cast<Bytef*>(name);
  // Has to come after deflateInit2 and before the first deflate, which writes the header. zlib
  // keeps the pointer, so header and name must live until then.
  deflateSetHeader(&zs, &header);
  // Sized for the worst case, so one call with Z_FINISH can write everything; the surplus is cut
  // off below.
  std::string out(deflateBound(&zs, content.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  zs.avail_in = static_cast<uInt>(content.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Writes seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes AC
// 02. The check comes at the end of the loop so that 0 still gives one byte.
void varint(std::string& out, uint64_t v) {
  do {
    unsigned char b = v & 0x7f;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (v);
}

using ring = std::vector<std::pair<int, int>>;  // thousandths of a degree, closed

// block builds a data block of countries, each with parts made of rings.
std::string block(const std::vector<std::pair<std::string, std::vector<std::vector<ring>>>>& countries) {
  std::string out = "FQB1";
  varint(out, countries.size());
  for (const auto& [value, parts] : countries) {
    varint(out, value.size());
    out += value;
    varint(out, parts.size());
    for (const auto& rings : parts) {
      varint(out, rings.size());
      for (const auto& r : rings) {
        varint(out, r.size());
        // Points are stored as steps from the one before, starting again from 0,0 in each ring.
        int px = 0, py = 0;
        for (auto [x, y] : r) {
          // Folds the sign into the lowest bit so that small negative steps stay short: 0, -1, 1,
          // -2 become 0, 1, 2, 3.
          auto zz = [](int64_t d) { return static_cast<uint64_t>(d < 0 ? -2 * d - 1 : 2 * d); };
          varint(out, zz(x - px));
          varint(out, zz(y - py));
          px = x;
          py = y;
        }
      }
    }
  }
  return out;
}

// Repeats the first corner as the fifth point, since rings are stored closed.
ring square(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}; }

TEST(Geo, DecodesSyntheticBlockWithHolesAndSmallestBox) {
  // A big country with a hole, a small country filling the hole, and an
  // island far away; coordinates in thousandths of a degree.
  auto gz = gzipMember(block({
      {"Big", {{square(0, 0, 10000, 10000), square(4000, 4000, 6000, 6000)}, {square(-50000, -50000, -49000, -49000)}}},
      {"Enclave", {{square(4000, 4000, 6000, 6000)}}},
  }));
  auto borders = geo::load(gz);
  ASSERT_TRUE(borders) << borders.error().Text();
  ASSERT_EQ(borders->size(), 2u);
  // Stored thousandths are turned into degrees: 10000 becomes 10.
  EXPECT_EQ((*borders)[0].parts[0].maxLat, 10);
  EXPECT_EQ((*borders)[0].parts[1].minLon, -50);
  EXPECT_EQ(geo::lookup(borders, 2, 2), "Big");
  EXPECT_EQ(geo::lookup(borders, 5, 5), "Enclave") << "the hole belongs to the enclave";
  EXPECT_EQ(geo::lookup(borders, -49.5, -49.5), "Big");
  // Just outside the east edge (10° lon, at 5° lat): about 11 km away.
  EXPECT_EQ(geo::lookup(borders, 5, 10.1), "Big");
  EXPECT_EQ(geo::lookup(borders, 5, 10.3), std::nullopt) << "about 33 km off";
}

TEST(Geo, DamagedBlocksFailToLoadAndFindNothing) {
  // The last point takes three bytes, one for a step of 0 and two for -1000, so "cut short" below
  // leaves a ring that promises five points and holds four. "huge count" announces 4294967295
  // countries with nothing behind them.
  std::string good = block({{"A", {{square(0, 0, 1000, 1000)}}}});
  struct {
    const char* name;
    std::string gz;
  } rows[] = {
      {"not gzip", "FQB1 plain"},
      {"bad magic", gzipMember("FQB2" + good.substr(4))},
      {"short magic", gzipMember("FQ")},
      {"cut short", gzipMember(good.substr(0, good.size() - 3))},
      {"huge count", gzipMember("FQB1\xff\xff\xff\xff\x0f")},
      {"cut gzip", gzipMember(good).substr(0, 20)},
  };
  for (const auto& r : rows) {
    auto borders = geo::load(r.gz);
    EXPECT_FALSE(borders) << r.name;
    // The point lies inside the undamaged square, so a find would mean that part of a broken block
    // was used.
    EXPECT_EQ(geo::lookup(borders, 0.5, 0.5), std::nullopt) << r.name;
  }
  EXPECT_EQ(geo::load(gzipMember("FQB2")).error().Text(), "geo: bad border data");
}

TEST(Geo, EmbeddedDataHasOneRecordPerPortalCountryInByteOrder) {
  auto borders = geo::load(geo::BordersData());
  ASSERT_TRUE(borders) << borders.error().Text();
  const auto& countries = portal::Countries();
  // Stops on a differing size, because the loop below indexes both lists with the same i.
  ASSERT_EQ(borders->size(), countries.size());
  std::vector<std::string> values;
  for (const auto& c : countries) values.push_back(c.Value);
  // std::string compares by unsigned bytes, so accented UTF-8 letters sort after the ASCII ones,
  // with no locale involved.
  std::sort(values.begin(), values.end());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ((*borders)[i].value, values[i]);
    EXPECT_FALSE((*borders)[i].parts.empty()) << values[i];
    for (const auto& p : (*borders)[i].parts) {
      for (const auto& r : p.rings) {
        // A triangle with its first point repeated is the smallest ring, and the check also guards
        // front() and back().
        ASSERT_GE(r.size(), 4u) << values[i];
        EXPECT_EQ(r.front().lon, r.back().lon) << "rings are stored closed";
        EXPECT_EQ(r.front().lat, r.back().lat);
      }
    }
  }
}

TEST(Geo, InvalidPositionsFindNothing) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  // Both coordinates at 0 are taken as no position at all.
  EXPECT_EQ(geo::Country(0, 0), std::nullopt);
  EXPECT_EQ(geo::Country(91, 10), std::nullopt);
  EXPECT_EQ(geo::Country(10, 181), std::nullopt);
  EXPECT_EQ(geo::Country(-90.5, 0), std::nullopt);
  // NaN compares false with any limit, so a test for values out of range alone would let it
  // through.
  EXPECT_EQ(geo::Country(nan, 2), std::nullopt);
  EXPECT_EQ(geo::Country(48.85, nan), std::nullopt);
  EXPECT_EQ(geo::Country(0, 10), "Gabon") << "latitude 0 alone is a real position";
  EXPECT_EQ(geo::Country(0, -30), std::nullopt) << "mid-Atlantic";
}

TEST(Geo, WellKnownPlaces) {
  // Among ordinary capitals are points in small states enclosed by a neighbour, such as Lesotho
  // and San Marino, and territories that are listed by themselves or under their parent country.
  struct {
    double lat, lon;
    std::string want;
  } rows[] = {
      {48.8566, 2.3522, "France"},
      {35.6762, 139.6503, "Japan"},
      {40.7128, -74.0060, "United States"},
      {61.2181, -149.9003, "United States"},
      {21.3069, -157.8583, "United States"},
      {-33.8688, 151.2093, "Australia"},
      {-1.2921, 36.8219, "Kenya"},
      {-23.5505, -46.6333, "Brazil"},
      {30.0444, 31.2357, "Egypt"},
      {64.1466, -21.9426, "Iceland"},
      {-26.2041, 28.0473, "South Africa"},
      {-29.3151, 27.4869, "Lesotho"},
      {43.7384, 7.4246, "Monaco"},
      {43.9424, 12.4578, "San Marino"},
      {47.1410, 9.5209, "Liechtenstein"},
      {1.3521, 103.8198, "Singapore"},
      {-8.5211, 179.1983, "Tuvalu"},
      {42.6629, 21.1655, "Kosovo"},
      {25.0330, 121.5654, "Taiwan"},
      {22.3193, 114.1694, "China"},
      {-4.4419, 15.2663, "Congo"},
      {41.9028, 12.4964, "Italy"},
      {51.5074, -0.1278, "United Kingdom (UK)"},
      {16.2411, -61.5331, "Guadeloupe" + kNBSP + "(France)"},
      {14.6161, -61.0588, "Martinique" + kNBSP + "(France)"},
      {12.1443, -68.2655, "Caribbean Netherlands (Netherlands)"},
      {12.1091, -68.9316, "Curaçao"},
      {18.0425, -63.0548, "Sint Maarten (Netherlands)"},
      {18.0708, -63.0501, "Saint Martin (France)"},
      {-17.5516, -149.5585, "French Polynesia"},
      {-51.6977, -57.8517, "United Kingdom (UK)"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(geo::Country(r.lat, r.lon).value_or("(none)"), r.want) << r.lat << ", " << r.lon;
  }
}

TEST(Geo, VaticanWithinItsSpecialRadius) {
  EXPECT_EQ(geo::Country(41.9038, 12.4525), "Vatican City (Holy See)");
  // 500 m north of the centre: still the Vatican even if a border said Italy.
  EXPECT_EQ(geo::Country(41.9038 + 0.5 / 110.57, 12.4525), "Vatican City (Holy See)");
}

TEST(Geo, CoastMarginIsTwentyFiveKilometres) {
  // Walk west from inland Portugal at latitude 40 to find the coast.
  auto borders = geo::load(geo::BordersData());
  ASSERT_TRUE(borders);
  auto portugal = std::find_if(borders->begin(), borders->end(), [](auto& c) { return c.value == "Portugal"; });
  ASSERT_NE(portugal, borders->end());
  auto onLand = [&](double lat, double lon) {
    for (const auto& p : portugal->parts) {
      // contains takes the longitude first, the reverse of this lambda.
      if (geo::contains(p, lon, lat)) return true;
    }
    return false;
  };
  const double lat = 40.0;
  // Each step of 0.001 degrees is about 85 m at this latitude, so the coast is found closely
  // enough for the distances below.
  double lon = -8.0;
  while (onLand(lat, lon)) lon -= 0.001;
  // Degrees of longitude shrink with the cosine of the latitude: at 40 degrees one is about 85.3
  // km, so a kilometre is about 0.0117 degrees.
  double perKm = 1 / (111.32 * std::cos(lat * M_PI / 180));
  EXPECT_EQ(geo::Country(lat, lon - 10 * perKm), "Portugal");
  EXPECT_EQ(geo::Country(lat, lon - 30 * perKm), std::nullopt);
}

TEST(Geo, PolarMarginsStayFinite) {
  // Near a pole the cosine is almost 0: at 89.99 degrees, 25 km span more than 1200 degrees of
  // longitude, beyond the full circle.
  EXPECT_EQ(geo::Country(89.99, 0), std::nullopt);
  EXPECT_EQ(geo::Country(-89.99, 45), std::nullopt) << "Antarctica has no portal value";
  EXPECT_EQ(geo::Country(82.5, -62.3), "Canada");
}

}  // namespace
