/*
 * Checks Plan, which decides from Details, an Edit and an optional Analysis whether a file is kept
 * or rendered, and with which codec, crop, size and bit rate. Most tests start from source(),
 * change a few fields and compare the Output. Reasons is the thread through them: where it is
 * empty, no render is planned, and each cause of a render adds its own wording.
 */
#include "media/plan.hpp"

#include <gtest/gtest.h>

#include "media/model_helpers.hpp"

namespace media {
namespace {

using Reasons = std::vector<std::string>;

// source is a 20-second 3840 × 2160, 25 fps H.264 file at 100 Mbit/s.
Details source(int64_t w = 3840, int64_t h = 2160) {
  // The figures agree: 100 Mbit/s × 20 s / 8 = 250 MB. Tests that change one of them alone break
  // that balance on purpose.
  Details d = testing_model::VideoDetails(w, h);
  d.Container = "mov,mp4,m4a,3gp,3g2,mj2";
  d.BitRate = 100'000'000;
  d.Duration = 20;
  d.Size = 250'000'000;
  return d;
}

TEST(Plan, UntouchedNativeSourceIsKept) {
  Output out = Plan(std::nullopt, source(), Edit{});
  EXPECT_FALSE(out.Render);
  EXPECT_EQ(out.Reasons, Reasons{});
  EXPECT_EQ(out.Codec, "h264");
  EXPECT_EQ(out.Ext, "");
  EXPECT_EQ(out.BitRate, 100'000'000);
  EXPECT_EQ(out.Estimated, 250'000'000);
  EXPECT_EQ(out.Size, (Size{3840, 2160}));
  EXPECT_EQ(out.Crop, Rect{});
  EXPECT_EQ(out.In, 0);
  EXPECT_EQ(out.Out, 20);
}

TEST(Plan, Trimmed) {
  Edit e;
  e.In = 5;
  e.Out = 15;
  Output out = Plan(std::nullopt, source(), e);
  EXPECT_TRUE(out.Render);
  EXPECT_EQ(out.Reasons, Reasons{"trimmed"});
  EXPECT_EQ(out.Codec, "h264");
  EXPECT_EQ(out.Ext, ".mp4");
  EXPECT_FALSE(out.TenBit);
  EXPECT_EQ(out.BitRate, 100'000'000);
  // 100 Mbit/s over the 10 s kept, divided by 8.
  EXPECT_EQ(out.Estimated, 125'000'000);
  EXPECT_EQ(out.Size, (Size{3840, 2160}));
  EXPECT_EQ(out.Crop, Rect{});
  EXPECT_EQ(out.Duration(), 10);
}

TEST(Plan, Framing) {
  struct Case {
    const char* name;
    int64_t w, h;
    double zoom, rotate;
    Reasons reasons;
    Rect crop;
    Size size;
    std::string problem;
  } cases[] = {
      {"1440p resized", 2560, 1440, 0, 0, {"resized to 1920×1080"}, {}, {1920, 1080}, ""},
      {"wide cropped and resized", 3840, 1600, 0, 0, {"resized to 1920×1080"}, {498, 0, 2844, 1600}, {1920, 1080}, ""},
      {"720p untouched", 1280, 720, 0, 0, {}, {}, {1280, 720}, ""},
      {"720p zoomed",
       1280,
       720,
       1.5,
       0,
       {"zoomed 1.5×"},
       {214, 120, 852, 480},
       {1280, 720},
       "The picture is too small for HD (852×480 after cropping) and can't be upscaled."},
      {"vertical 4K zoomed", 2160, 3840, 1.2, 0, {"zoomed 1.2×"}, {180, 320, 1800, 3200}, {1080, 1920}, ""},
      {"vertical HD zoomed",
       1080,
       1920,
       1.2,
       0,
       {"zoomed 1.2×"},
       {90, 160, 900, 1600},
       {1080, 1920},
       "The picture is too small for HD (900×1600 after cropping) and can't be upscaled."},
      {"straightened", 3840, 2160, 0, 2.5, {"straightened +2.5°"}, {136, 76, 3566, 2006}, {1920, 1080}, ""},
      {"straightened left and zoomed",
       3840,
       2160,
       2,
       -1,
       {"straightened -1.0°", "zoomed 2×"},
       {988, 556, 1862, 1046},
       {3840, 2160},
       "The picture is too small for HD (1862×1046 after cropping) and can't be upscaled."},
      {"4K zoomed to HD", 3840, 2160, 2, 0, {"zoomed 2×"}, {960, 540, 1920, 1080}, {1920, 1080}, ""},
      {"DCI 4K kept", 4096, 2160, 0, 0, {}, {}, {4096, 2160}, ""},
      {"5K resized to 4K", 5120, 2880, 0, 0, {"resized to 3840×2160"}, {}, {3840, 2160}, ""},
  };
  // Crops are centred, with sizes and offsets rounded down to even numbers. At 1.5× a 1280 × 720
  // picture leaves 853.3 × 480, so 852 × 480 at x = (1280 − 852) / 2 = 214. Turning by 2.5°
  // divides both sides by cos + sin × 16/9 = 1.0766: 3840 gives 3566, and the offset 137 becomes
  // 136. Where Problem is set, Size stays at the source's.
  for (const auto& c : cases) {
    Details d = source(c.w, c.h);
    Edit e;
    e.Zoom = c.zoom;
    e.Rotate = c.rotate;
    Output out = Plan(std::nullopt, d, e);
    EXPECT_EQ(out.Reasons, c.reasons) << c.name;
    EXPECT_EQ(out.Render, !c.reasons.empty()) << c.name;
    EXPECT_EQ(out.Crop, c.crop) << c.name;
    EXPECT_EQ(out.Size, c.size) << c.name;
    EXPECT_EQ(out.Problem, c.problem) << c.name;
  }
}

TEST(Plan, BlackBarsCropped) {
  Details d = source(1920, 1080);
  Analysis a;
  a.CropX = 0;
  a.CropY = 138;
  a.CropW = 1920;
  a.CropH = 804;
  // One measuring pixel is 4 source pixels here, so the crop starts at 138 + 4 = 142 and is 804 −
  // 8 = 796 high. At 16:9 that allows a width of 1415.1, cut to 1414, and the offset 253 becomes
  // 252.
  Output out = Plan(a, d, Edit{});
  EXPECT_EQ(out.Reasons, Reasons{"black bars cropped"});
  // Inside the bars, less one measuring pixel of the analysis on each side.
  EXPECT_EQ(out.Crop, (Rect{252, 142, 1414, 796}));
  EXPECT_EQ(out.Problem, "The picture is too small for HD (1414×796 after cropping) and can't be upscaled.");

  Edit keep;
  keep.Bars = "keep";
  EXPECT_FALSE(Plan(a, d, keep).Render);
}

TEST(Plan, ZoomWording) {
  struct Case {
    double zoom;
    std::string want;
  } cases[] = {{1.5, "zoomed 1.5×"}, {2, "zoomed 2×"}, {1.2, "zoomed 1.2×"}, {1.37, "zoomed 1.4×"}, {1.25, "zoomed 1.2×"}};
  // One decimal, dropped when it is zero. 1.25 is exact in binary, so it is a true tie and goes to
  // the even digit: 1.2, not 1.3.
  for (const auto& c : cases) {
    Edit e;
    e.Zoom = c.zoom;
    EXPECT_EQ(Plan(std::nullopt, source(), e).Reasons, Reasons{c.want}) << c.zoom;
  }
}

TEST(Plan, Deinterlace) {
  Details d = source(1920, 1080);
  d.FieldOrder = "tt";
  Output out = Plan(std::nullopt, d, Edit{});
  EXPECT_TRUE(out.Deinterlace);
  EXPECT_EQ(out.Reasons, Reasons{"deinterlaced"});

  // The analysis counts only when the file states no field order; a stated "progressive" overrides
  // it.
  Analysis a;
  a.Interlaced = true;
  d.FieldOrder = "progressive";
  EXPECT_FALSE(Plan(a, d, Edit{}).Deinterlace);
  d.FieldOrder = "";
  EXPECT_TRUE(Plan(a, d, Edit{}).Deinterlace);
}

TEST(Plan, Codecs) {
  struct Case {
    std::string codec, profile;
    bool accepted;
  } cases[] = {
      {"h264", "High", true},   {"hevc", "Main 10", true}, {"prores", "", true},   {"prores", "standard", true},
      {"prores", "HQ", false},  {"dnxhd", "", false},      {"mpeg2video", "", false}, {"vp9", "", false},
  };
  for (const auto& c : cases) {
    Details d = source(1920, 1080);
    d.Codec = c.codec;
    d.Profile = c.profile;
    EXPECT_EQ(acceptedCodec(d), c.accepted) << c.codec << " " << c.profile;
    // An accepted codec needs no reason. ProRes depends on its profile too: an empty or standard
    // one passes, HQ doesn't.
    Reasons want = c.accepted ? Reasons{} : Reasons{"re-encoded from " + c.codec};
    EXPECT_EQ(Plan(std::nullopt, d, Edit{}).Reasons, want) << c.codec;
  }
}

TEST(Plan, BitRateAndSizeLimits) {
  Details d = source();
  // 420 Mbit/s is still tolerated although the wording speaks of 400; at 450 the file is rendered
  // at 400, and 400 Mbit/s × 20 s / 8 = 1 GB.
  d.BitRate = 420'000'000;
  EXPECT_FALSE(Plan(std::nullopt, d, Edit{}).Render);
  d.BitRate = 450'000'000;
  Output out = Plan(std::nullopt, d, Edit{});
  EXPECT_EQ(out.Reasons, Reasons{"bit rate above 400 Mbps"});
  EXPECT_EQ(out.BitRate, 400'000'000);
  EXPECT_EQ(out.Estimated, 1'000'000'000);

  // A big HD file: over the 3.0e9 limit, so the rate is capped for 95 % of it.
  Details big = source(1920, 1080);
  big.BitRate = 300'000'000;
  big.Duration = 100;
  big.Size = 3'100'000'000;
  out = Plan(std::nullopt, big, Edit{});
  EXPECT_EQ(out.Reasons, Reasons{"over the size limit"});
  // 3.0e9 bytes × 0.95 × 8 / 100 s = 228 Mbit/s. A file of exactly 3.0e9 bytes is still kept, as
  // the last check shows.
  EXPECT_EQ(out.BitRate, 228'000'000);
  EXPECT_EQ(out.Estimated, 2'850'000'000);
  big.Size = 3'000'000'000;
  EXPECT_FALSE(Plan(std::nullopt, big, Edit{}).Render);
}

TEST(Plan, RateFromFileSizeAndClamp) {
  Details d = source();
  d.BitRate = 0;
  d.Size = 50'000'000;  // 20 Mbit/s over 20 s, raised to the 40 Mbit/s floor
  Edit e;
  e.Exposure = 0.1;
  Output out = Plan(std::nullopt, d, e);
  EXPECT_EQ(out.Reasons, Reasons{"color graded"});
  EXPECT_EQ(out.BitRate, 40'000'000);
  EXPECT_EQ(out.Estimated, 100'000'000);
}

TEST(Plan, RateFromFileSizeUsesTheSourceLength) {
  // A 60 s source at 100 Mbit/s that reports no bit rate, trimmed to 10 s:
  // the rate comes from the whole file over the whole source, not over the span.
  Details d = source();
  // 750 MB × 8 / 60 s = 100 Mbit/s; dividing by the 10 s span would give 600.
  d.BitRate = 0;
  d.Duration = 60;
  d.Size = 750'000'000;
  Edit e;
  e.In = 20;
  e.Out = 30;
  Output out = Plan(std::nullopt, d, e);
  EXPECT_EQ(out.Reasons, Reasons{"trimmed"});
  EXPECT_EQ(out.BitRate, 100'000'000);
  EXPECT_EQ(out.Estimated, 125'000'000);
}

TEST(Plan, TenBitAndHDRGoToHEVC) {
  Edit e;
  // The trim forces a render; otherwise the source's own codec would be reported.
  e.In = 1;
  Details d = source();
  d.BitDepth = 10;
  Output out = Plan(std::nullopt, d, e);
  EXPECT_EQ(out.Codec, "hevc");
  EXPECT_TRUE(out.TenBit);
  d.BitDepth = 8;
  d.Transfer = "arib-std-b67";
  EXPECT_EQ(Plan(std::nullopt, d, e).Codec, "hevc");
  d.Transfer = "bt709";
  EXPECT_EQ(Plan(std::nullopt, d, e).Codec, "h264");
}

TEST(Plan, ProRes) {
  Details d = source(1920, 1080);
  d.Codec = "dnxhd";
  d.Duration = 20;
  d.BitRate = 120'000'000;
  Edit e;
  e.In = 5;
  e.Out = 15;
  Output out = Plan(std::nullopt, d, e);
  EXPECT_EQ(out.Reasons, (Reasons{"trimmed", "re-encoded from dnxhd"}));
  EXPECT_EQ(out.Codec, "prores");
  EXPECT_EQ(out.Ext, ".mov");
  EXPECT_TRUE(out.TenBit);
  // The source's 120 Mbit/s would give 150,000,000 bytes; this estimate is for ProRes at its own
  // rate, and BitRate stays 0 for it.
  EXPECT_EQ(out.Estimated, 153'278'278);
  EXPECT_EQ(out.BitRate, 0);

  // Too big for ProRes under the limit: H.264 instead.
  d.Duration = 400;
  // Out = 0 means the end of the source, so the span is 399 s. At about 122.6 Mbit/s, the rate
  // behind the estimate above, ProRes would need some 6.1e9 bytes against a limit of 3e9. H.264
  // gets 95 % of the limit instead: about 57.1 Mbit/s.
  e.Out = 0;
  e.In = 1;
  out = Plan(std::nullopt, d, e);
  EXPECT_EQ(out.Codec, "h264");
  EXPECT_EQ(out.Ext, ".mp4");
  EXPECT_FALSE(out.TenBit);
  EXPECT_EQ(out.BitRate, static_cast<int64_t>(8 * 3e9 * 0.95 / 399));

  // A standard ProRes file over the limit keeps its bit rate in the plan.
  Details p = source(1920, 1080);
  p.Codec = "prores";
  p.Profile = "Standard";
  p.BitRate = 147'000'000;
  p.Duration = 10;
  p.Size = 3'100'000'000;
  out = Plan(std::nullopt, p, Edit{});
  EXPECT_EQ(out.Reasons, Reasons{"over the size limit"});
  EXPECT_EQ(out.Codec, "prores");
  EXPECT_EQ(out.BitRate, 147'000'000);
}

TEST(Plan, Stabilize) {
  struct Case {
    double in, want;
  } cases[] = {{0.01, 0.05}, {1.7, 1}, {0.5, 0.5}};
  // Any amount other than zero is brought into the range 0.05 to 1, so a tiny value still
  // stabilizes.
  for (auto c : cases) {
    Edit e;
    e.Stabilize = c.in;
    Output out = Plan(std::nullopt, source(), e);
    EXPECT_EQ(out.Stabilize, c.want);
    EXPECT_EQ(out.Reasons, Reasons{"stabilized"});
  }
}

TEST(Plan, ReasonOrder) {
  Details d = source();
  d.Codec = "mpeg2video";
  d.FieldOrder = "bb";
  Edit e;
  e.In = 2;
  e.Look = "warm";
  e.Stabilize = 0.3;
  // 1.04° shows as +1.0°. The comparison below is of whole vectors, so the order of the reasons
  // counts as well as their wording.
  e.Rotate = 1.04;
  EXPECT_EQ(Plan(std::nullopt, d, e).Reasons,
            (Reasons{"trimmed", "color graded", "stabilized", "straightened +1.0°", "deinterlaced",
                     "re-encoded from mpeg2video"}));
}

TEST(Plan, Tables) {
  EXPECT_TRUE(Accepted({3840, 2160}));
  EXPECT_TRUE(Accepted({2304, 4096}));
  EXPECT_TRUE(Accepted({1080, 1920}));
  EXPECT_FALSE(Accepted({1280, 720}));
  EXPECT_FALSE(Accepted({2560, 1440}));

  // Rates need only be near a standard one: 25.009 passes, 25.02 doesn't.
  for (double fps : {23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0, 25.009}) EXPECT_TRUE(AcceptedFrameRate(fps)) << fps;
  for (double fps : {12.0, 48.0, 25.02, 100.0, 0.0}) EXPECT_FALSE(AcceptedFrameRate(fps)) << fps;

  EXPECT_EQ(MaxSizeFor({3840, 2160}), 3'900'000'000);
  EXPECT_EQ(MaxSizeFor({2160, 3840}), 3'900'000'000);
  EXPECT_EQ(MaxSizeFor({1920, 1080}), 3'000'000'000);
  // One pixel short of 4K already means the lower limit.
  EXPECT_EQ(MaxSizeFor({3839, 2160}), 3'000'000'000);

  // The two tables are paired by index, so an entry added to one needs its fraction in the other.
  // The ASSERT stops the loop from reading past the shorter one.
  ASSERT_EQ(standardFractions.size(), StandardRates.size());
  for (size_t i = 0; i < StandardRates.size(); ++i) {
    EXPECT_DOUBLE_EQ(StandardRates[i], double(standardFractions[i].first) / double(standardFractions[i].second));
  }
}

}  // namespace
}  // namespace media
