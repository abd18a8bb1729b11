// The JSON forms of Details and Analysis, as drafts.json keeps them.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "media/analyze.hpp"
#include "media/probe.hpp"

namespace {

// Every member gets a non-zero value, because the writer drops empty optional members and the key
// order test needs all 26 keys to appear.
media::Details fullDetails() {
  media::Details d;
  d.Container = "mov,mp4,m4a,3gp,3g2,mj2";
  d.Codec = "hevc";
  d.Profile = "Main 10";
  d.PixFmt = "yuv420p10le";
  d.BitDepth = 10;
  d.Width = 2160;
  d.Height = 3840;
  d.FPS = 29.97002997002997;
  d.FrameRate = "30000/1001";
  d.FieldOrder = "progressive";
  d.Transfer = "arib-std-b67";
  d.Primaries = "bt2020";
  d.Matrix = "bt2020nc";
  d.Range = "tv";
  d.BitRate = 50'000'000;
  d.RetimedFrom = 29.94;
  d.Duration = 12.5;
  d.Size = 78'125'000;
  d.Audio = 1;
  d.Rotation = -90;
  d.Make = "Apple";
  d.Model = "iPhone 15 Pro";
  // Two hours of offset are the 7200 seconds the round trip test expects back; the half second
  // checks that fractions survive too.
  d.Recorded = *base::ParseRFC3339("2024-05-01T10:20:30.5+02:00");
  d.Lat = 48.8577;
  d.Lon = 2.295;
  d.HasLocation = true;
  return d;
}

TEST(DetailsJSON, WritesEveryKeyInFieldOrder) {
  base::ojson j = fullDetails();
  std::vector<std::string> keys;
  // Iteration follows the order in which the keys were written, so comparing the vectors checks
  // the order as well as the names.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"container", "codec", "profile", "pixFmt", "bitDepth", "width", "height",
                                            "fps", "frameRate", "fieldOrder", "transfer", "primaries", "matrix",
                                            "range", "bitRate", "retimedFrom", "duration", "size", "audioStreams",
                                            "rotation", "make", "model", "recorded", "lat", "lon", "hasLocation"}));
  // The time is written with its own offset and the shortest fraction, not converted to UTC or
  // padded to milliseconds.
  EXPECT_EQ(j["recorded"], "2024-05-01T10:20:30.5+02:00");
}

// Seven keys stay even when zero: container, codec, width, height, fps, duration and size. The
// other keys vanish. The doubles print as 0.0 and the integers as 0, so a change of member type
// would show up here.
TEST(DetailsJSON, LeavesOutEmptyOptionalMembers) {
  media::Details d;
  d.Container = "matroska,webm";
  d.Codec = "vp9";
  base::ojson j = d;
  EXPECT_EQ(base::Compact(j),
            R"({"container":"matroska,webm","codec":"vp9","width":0,"height":0,"fps":0.0,"duration":0.0,"size":0})");
}

TEST(DetailsJSON, RoundTripsKeepingTheZoneOffset) {
  auto d = fullDetails();
  base::ojson j = d;
  auto back = base::Parse(base::Dump(j))->get<media::Details>();
  EXPECT_EQ(back, d);
  EXPECT_EQ(back.Recorded.offsetSeconds, 7200);
}

// A value of the wrong type leaves its member at the default and doesn't stop the reading: the bad
// time stays zero and "ten" gives a bit depth of 0, while the keys after them are still read.
TEST(DetailsJSON, ReadsKeysWithoutRegardToCaseAndIgnoresTheRest) {
  auto j = *base::Parse(R"({"CODEC":"h264","Width":1920,"HEIGHT":1080,"FPS":25,"audiostreams":2,
      "recorded":"not a time","bitDepth":"ten","unknown":{"x":1},"hasLocation":true,"lat":1.5})");
  auto d = j.get<media::Details>();
  EXPECT_EQ(d.Codec, "h264");
  EXPECT_EQ(d.Width, 1920);
  EXPECT_EQ(d.Height, 1080);
  EXPECT_EQ(d.FPS, 25);
  EXPECT_EQ(d.Audio, 2);
  EXPECT_TRUE(d.Recorded.IsZero());
  EXPECT_EQ(d.BitDepth, 0);
  EXPECT_TRUE(d.HasLocation);
  EXPECT_EQ(d.Lat, 1.5);
}

// The names are matched exactly, so "TT" isn't interlaced. Empty means unknown and yields false in
// both verdicts.
TEST(DetailsVerdicts, FieldOrderTransferAndShape) {
  media::Details d;
  for (auto [order, interlaced] : std::vector<std::pair<std::string, bool>>{
           {"tt", true}, {"bb", true}, {"tb", true}, {"bt", true}, {"progressive", false}, {"", false}, {"TT", false}}) {
    d.FieldOrder = order;
    EXPECT_EQ(d.Interlaced(), interlaced) << order;
  }
  for (auto [transfer, hdr] : std::vector<std::pair<std::string, bool>>{
           {"arib-std-b67", true}, {"smpte2084", true}, {"bt709", false}, {"", false}}) {
    d.Transfer = transfer;
    EXPECT_EQ(d.HDR(), hdr) << transfer;
  }
  d.Width = 1080;
  d.Height = 1920;
  EXPECT_TRUE(d.Vertical());
  // The picture is now 1920×1920: a square isn't vertical, since the height has to exceed the
  // width. Info then takes over the size, rate and duration as they stand.
  d.Width = 1920;
  EXPECT_FALSE(d.Vertical());
  d.FPS = 25;
  d.Duration = 3;
  EXPECT_EQ(d.Info(), (media::Info{1920, 1920, 25, 3}));
}

// Unlike Details, Analysis has no key that is written at zero, so a default one becomes an empty
// object. Readers must therefore take a missing key as zero or false.
TEST(AnalysisJSON, LeavesOutEveryZeroMember) {
  base::ojson empty = media::Analysis{};
  EXPECT_EQ(base::Compact(empty), "{}");
  media::Analysis a;
  a.Interlaced = true;
  a.CropW = 1920;
  a.CropH = 810;
  a.CropY = 138;
  a.LumaHigh = 180.5;
  base::ojson j = a;
  EXPECT_EQ(base::Compact(j), R"({"interlaced":true,"cropW":1920,"cropH":810,"cropY":138,"lumaHigh":180.5})");
  auto back = base::Parse(R"({"Interlaced":true,"CROPW":1920,"cropH":810,"cropy":138,"lumaHigh":180.5,"x":1})")
                  ->get<media::Analysis>();
  EXPECT_EQ(back, a);
  // A crop the pass drew inside the bars says so after its position.
  a.CropInside = true;
  // The assignment replaces the whole object; cropInside has to come between cropY and lumaHigh in
  // the text.
  j = a;
  EXPECT_EQ(base::Compact(j),
            R"({"interlaced":true,"cropW":1920,"cropH":810,"cropY":138,"cropInside":true,"lumaHigh":180.5})");
  EXPECT_EQ(base::Parse(base::Compact(j))->get<media::Analysis>(), a);
}

// DarkEdges asks whether bars were cut at all, Letterboxed whether they are a centred pair on one
// axis. Centring has some tolerance: 810 rows at 138 leave 138 above and 132 below and still pass,
// while 1620 columns at 200 leave 200 and 100 and don't. Removing 20 of 1920 columns is about 1 %
// and counts as nothing.
TEST(AnalysisVerdicts, DarkEdgesAndLetterboxed) {
  struct Case {
    const char* name;
    int64_t cropW, cropH, cropX, cropY;
    bool darkEdges, letterboxed;
  };
  for (const auto& c : std::vector<Case>{
           {"nothing detected", 0, 0, 0, 0, false, false},
           {"letterbox 2.39", 1920, 810, 0, 138, true, true},
           {"under 2 % removed", 1900, 1080, 10, 0, false, false},
           {"pillarbox", 1440, 1080, 240, 0, true, true},
           {"pillarbox off centre", 1620, 1080, 200, 0, true, false},
           {"bars on both axes", 1440, 810, 240, 138, true, false},
           {"bars on both axes, only top and bottom centred", 1620, 810, 200, 138, true, false},
           {"bars on both axes, only the sides centred", 1440, 810, 240, 200, true, false},
           {"bars on one side only", 1800, 1080, 120, 0, true, false},
       }) {
    media::Analysis a;
    a.CropW = c.cropW;
    a.CropH = c.cropH;
    a.CropX = c.cropX;
    a.CropY = c.cropY;
    EXPECT_EQ(a.DarkEdges(1920, 1080), c.darkEdges) << c.name;
    EXPECT_EQ(a.Letterboxed(1920, 1080), c.letterboxed) << c.name;
  }
}

TEST(AnalysisVerdicts, Flat) {
  struct Case {
    double low, high;
    bool flat;
  };
  // The range 40 to 180 is flat, but lowering both ends by 10 or raising only the high end by 10
  // ends that. A high of zero is never flat here, even with a low of 31, so a picture without
  // measured luma gets no verdict.
  for (const auto& c : std::vector<Case>{{40, 180, true}, {30, 170, false}, {40, 190, false}, {0, 0, false},
                                         {31, 0, false}, {100, 120, true}}) {
    media::Analysis a;
    a.LumaLow = c.low;
    a.LumaHigh = c.high;
    EXPECT_EQ(a.Flat(), c.flat) << c.low << " " << c.high;
  }
}

// Each time is the middle of an equal share: 8 seconds in 4 shares of 2 give 1, 3, 5 and 7. A
// count of zero gives an empty list.
TEST(SpreadTimes, CentresEachShare) {
  EXPECT_EQ(media::SpreadTimes(4, 8), (std::vector<double>{1, 3, 5, 7}));
  EXPECT_EQ(media::SpreadTimes(1, 3), (std::vector<double>{1.5}));
  EXPECT_TRUE(media::SpreadTimes(0, 3).empty());
}

}  // namespace
