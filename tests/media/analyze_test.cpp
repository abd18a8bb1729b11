// The analysis pass: argument list and filter graph, the standard-error
// parser on canned and real output, and whole passes over generated clips.
#include <gtest/gtest.h>

#include <atomic>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "media/analyze.hpp"
#include "media/probe.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ClipSpec;
using testing_support::MakeClip;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Details without a file behind them, for the argument and parser tests. Width and height set the
// scale from measured to real pixels, the duration turns times into fractions, and the bit depth
// sets the scale of the luma values.
media::Details hd(int64_t w = 1920, int64_t h = 1080, double duration = 60) {
  media::Details d;
  d.Codec = "h264";
  d.Width = w;
  d.Height = h;
  d.Duration = duration;
  d.BitDepth = 8;
  return d;
}

// Throws because ASSERT macros need a function that returns void; GoogleTest reports the exception
// as a failure of the running test.
media::Details probe(const fs::path& path) {
  auto d = media::ProbeDetails(base::Context(), path.string());
  if (!d) throw std::runtime_error(d.error().Text());
  return *d;
}

// Asks ffprobe for "width,height" and splits the answer at the comma; std::stoll stops at the line
// end after the height. Output without a comma gives 0 by 0, which no expected size matches.
std::pair<int64_t, int64_t> pictureSize(const fs::path& path) {
  std::string out;
  testing_support::RunTool(
      {"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", path.string()}, &out);
  auto comma = out.find(',');
  if (comma == std::string::npos) return {0, 0};
  return {std::stoll(out.substr(0, comma)), std::stoll(out.substr(comma + 1))};
}

// ---- arguments ----

TEST(AnalyzeArgs, AnalysisWidth) {
  // The picture is measured at no more than 640 columns, never enlarged, and at an even width: 479
  // becomes 478, 641 is capped to 640, and a width of 1 ends at 0.
  for (auto [w, want] : std::vector<std::pair<int64_t, int64_t>>{{1920, 640}, {3840, 640}, {630, 630}, {479, 478},
                                                                 {641, 640}, {1, 0}}) {
    EXPECT_EQ(media::analysisWidth(w), want) << w;
  }
}

TEST(AnalyzeArgs, SelectExpression) {
  // There is one term for each wanted time, and a frame is taken when the sum is not zero. A term
  // holds for the first frame at or after its time, as long as the frame taken before it lies
  // earlier. For 1.5 a frame at 1.52 is taken, but the next at 1.56 is not, since 1.52 is no
  // longer below 1.5. Before the first frame is taken prev_selected_t is not a number, hence the
  // isnan part.
  EXPECT_EQ(media::selectExpr({1.5, 4.5}),
            "gte(t,1.500)*(isnan(prev_selected_t)+lt(prev_selected_t,1.500))+"
            "gte(t,4.500)*(isnan(prev_selected_t)+lt(prev_selected_t,4.500))");
  // A time before the start is raised to 0, and times are written with three decimals.
  EXPECT_EQ(media::selectExpr({-1, 0.12345}),
            "gte(t,0.000)*(isnan(prev_selected_t)+lt(prev_selected_t,0.000))+"
            "gte(t,0.123)*(isnan(prev_selected_t)+lt(prev_selected_t,0.123))");
  EXPECT_EQ(media::selectExpr({}), "");
}

TEST(AnalyzeArgs, PlayProxy) {
  struct Case {
    int64_t w, h;
    const char* scale;
  };
  // The longer side is limited to 1920, and both sides come out even and at least 2. For 4096 by
  // 2160 the height is 2160 * 1920 / 4096 = 1012.5, written as 1012. The clip of 1279 by 719 is
  // not enlarged, only cut to even numbers, and the 0.384 rows of the 5000 by 1 clip are raised to
  // 2.
  for (const auto& c : std::vector<Case>{{3840, 2160, "scale=1920:1080"},
                                         {2160, 3840, "scale=1080:1920"},
                                         {4096, 2160, "scale=1920:1012"},
                                         {1920, 1080, "scale=1920:1080"},
                                         {1279, 719, "scale=1278:718"},
                                         {5000, 1, "scale=1920:2"},
                                         {1, 1, "scale=2:2"}}) {
    EXPECT_EQ(media::playProxyScale(c.w, c.h), c.scale) << c.w << "x" << c.h;
  }
  EXPECT_EQ(media::playProxyArgs(8), (std::vector<std::string>{"-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
                                                                "-g", "12", "-pix_fmt", "yuv420p"}));
  // The pixel format follows the bit depth of the source; a depth of 0 takes the 8-bit format.
  EXPECT_EQ(media::playProxyArgs(10).back(), "yuv420p10le");
  EXPECT_EQ(media::playProxyArgs(0).back(), "yuv420p");
}

TEST(AnalyzeArgs, HardwareDecodingFirst) {
  struct Case {
    const char* codec;
    int64_t w, h;
    std::optional<std::string> noHWDec;
    bool want;
  };
  // Both the codec and the size decide: H.264 stays in software even at 3840 by 2160, and 2158
  // rows are too few for HEVC. An upright picture counts like a lying one. An empty variable does
  // not switch hardware decoding off.
  for (const auto& c : std::vector<Case>{
           {"hevc", 3840, 2160, std::nullopt, true},
           {"av1", 2160, 3840, std::nullopt, true},
           {"hevc", 3840, 2160, "", true},
           {"hevc", 3840, 2160, "1", false},
           {"h264", 3840, 2160, std::nullopt, false},
           {"hevc", 3840, 2158, std::nullopt, false},
           {"hevc", 4096, 2160, std::nullopt, true},
       }) {
    ScopedEnv env("FERNQUILL_NO_HWDEC", c.noHWDec);
    auto d = hd(c.w, c.h);
    d.Codec = c.codec;
    EXPECT_EQ(media::hwDecode(d), c.want) << c.codec << " " << c.w << "x" << c.h << " " << c.noHWDec.value_or("-");
  }
}

TEST(AnalyzeArgs, WholeArgumentList) {
  auto d = hd(3840, 2160);
  d.BitDepth = 10;
  // The number of times in a set becomes its -frames:v value, and its width becomes the upper
  // limit in its scale filter.
  std::vector<media::StillSet> stills = {{"strip.part/strip-%02d.jpg", {1.5, 4.5}, 192},
                                         {"frames.part/frame%02d.jpg", {30}, 1280}};
  auto args = media::buildAnalyzeArgs("/clips/a b.mov", d, stills, "play.part.mp4", true);
  // One decode feeds five branches. Field detection gets a cropped picture, because scaling would
  // mix the lines of the two fields it compares. The measuring filters get a picture 640 wide,
  // each still set has its own select, and the last branch is the play proxy. The first two go to
  // the null output, as only their messages on standard error matter. The -hwaccel option must
  // stand before -i, since it applies to the input that follows.
  std::vector<std::string> want = {
      "-hide_banner", "-nostdin", "-y", "-v", "info", "-hwaccel", "auto", "-i", "/clips/a b.mov", "-filter_complex",
      "[0:v]split=5[a][b][s0][s1][p];"
      "[a]crop='min(iw,1920)':'min(ih,1080)',idet[ai];"
      "[b]scale=640:-2,cropdetect=limit=24:round=2:reset=0,blackdetect=d=0.03:pix_th=0.10:pic_th=0.98,"
      "freezedetect=n=-60dB:d=1,signalstats,metadata=mode=print:key=lavfi.signalstats.YLOW,"
      "metadata=mode=print:key=lavfi.signalstats.YHIGH[bi];"
      "[s0]select='gte(t,1.500)*(isnan(prev_selected_t)+lt(prev_selected_t,1.500))+"
      "gte(t,4.500)*(isnan(prev_selected_t)+lt(prev_selected_t,4.500))',scale='min(192,iw)':-2[o0];"
      "[s1]select='gte(t,30.000)*(isnan(prev_selected_t)+lt(prev_selected_t,30.000))',scale='min(1280,iw)':-2[o1];"
      "[p]scale=1920:1080[po]",
      "-map", "[ai]", "-f", "null", "-", "-map", "[bi]", "-f", "null", "-",
      "-map", "[o0]", "-fps_mode", "passthrough", "-frames:v", "2", "-q:v", "3", "-start_number", "0",
      "strip.part/strip-%02d.jpg",
      "-map", "[o1]", "-fps_mode", "passthrough", "-frames:v", "1", "-q:v", "3", "-start_number", "0",
      "frames.part/frame%02d.jpg",
      "-map", "[po]", "-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-g", "12",
      "-pix_fmt", "yuv420p10le", "play.part.mp4"};
  EXPECT_EQ(args, want);

  // Without hardware decoding -i moves up to index 5, and without stills and proxy the split has
  // two branches. The 19 arguments are five general ones, two for the input, two for the graph and
  // five for each null output. A relative input is made absolute, while the names of stills and
  // proxy are relative to the work folder.
  auto bare = media::buildAnalyzeArgs("rel/clip.mp4", hd(), {}, "", false);
  EXPECT_EQ(bare[5], "-i");
  EXPECT_EQ(bare[6], (fs::current_path() / "rel/clip.mp4").string());
  EXPECT_EQ(bare[8].substr(0, 22), "[0:v]split=2[a][b];[a]");
  EXPECT_EQ(bare.size(), 19u);
}

// ---- the parser ----

TEST(AnalyzeParser, Fields) {
  struct Case {
    std::string lines;
    bool interlaced;
  };
  // Pads the counts with spaces as ffmpeg does, so the parser has to skip the spaces after each
  // colon.
  auto mfd = [](int t, int b, int p) {
    return fmt::format("[Parsed_idet_1 @ 0x1] Multi frame detection: TFF:{:6} BFF:{:6} Progressive:{:6} "
                       "Undetermined:     0\n",
                       t, b, p);
  };
  // One field order must clearly outweigh both the other order and the progressive frames: 900
  // against 10 and 300 is enough, 900 against 500 of either is not. Among several lines the one
  // with the largest sum counts, wherever it stands, so 1210 frames win over 12 and over an
  // all-zero line.
  for (const auto& c : std::vector<Case>{
           {mfd(900, 10, 300), true},
           {mfd(900, 10, 500), false},
           {mfd(900, 500, 10), false},
           {mfd(10, 900, 300), true},
           {mfd(0, 0, 0) + mfd(900, 10, 300), true},  // ffmpeg 5.1's early zero line
           {mfd(900, 10, 300) + mfd(0, 0, 0), true},
           {mfd(9, 1, 2) + mfd(900, 10, 300), true},
           {mfd(100, 0, 0) + mfd(0, 0, 100), true},  // equal sums: the earlier line stays
           {"", false},
       }) {
    EXPECT_EQ(media::parseAnalyzeStderr(c.lines, hd()).Interlaced, c.interlaced) << c.lines;
  }
}

TEST(AnalyzeParser, CropBlackFreezeAndLuma) {
  struct Case {
    const char* name;
    media::Details details;
    std::string lines;
    media::Analysis want;
  };
  // crop is a report without the edge rows and columns: the crop as measured.
  auto crop = [](int w, int h, int x, int y) {
    // A report in this short form is just scaled to the real picture. At 1920 wide the factor is
    // 1920 / 640 = 3, so 270 rows from row 46 become 810 from 138, and the later report replaces
    // the earlier one. At 1000 wide it is 1.5625, so an offset of 8 gives 12.5, which rounds up to
    // 13.
    return fmt::format("[Parsed_cropdetect_2 @ 0x2] w:{0} h:{1} x:{2} y:{3} pts:1 t:0.04 crop={0}:{1}:{2}:{3}\n", w, h, x,
                       y);
  };
  // report is cropdetect's whole report: the first and last picture column
  // and row it found, then the crop (rounded to even numbers).
  auto report = [](int x1, int x2, int y1, int y2, int w, int h, int x, int y) {
    // With the edges known, a barred side gives up its edge row. At 3840 wide the factor is 6: the
    // picture starts at (46 + 1) * 6 = 282 and ends before 313 * 6 = 1878, which leaves 1596 rows.
    // At 2560 wide the first row 45 gives (45 + 1) * 4 = 184. Columns 0 and 639 touch the frame,
    // so nothing is taken off there.
    return fmt::format("[Parsed_cropdetect_2 @ 0x2] x1:{0} x2:{1} y1:{2} y2:{3} w:{4} h:{5} x:{6} y:{7} pts:1 t:0.04 "
                       "crop={4}:{5}:{6}:{7}\n",
                       x1, x2, y1, y2, w, h, x, y);
  };
  // Black counts as head only from time 0 and as tail only when it reaches the end, so a start at
  // 0.2 gives neither, and a clip that is all black gives both. Frozen time is a share of the
  // duration: 10 to 15 is 5 seconds, the end at 20 has no start and is ignored, and the open start
  // at 50 runs to 60, giving 15 / 60. A freeze of 12 seconds in a 10 second clip is held at 1. The
  // luma values are means, as (16 + 20) / 2 = 18.
  std::vector<Case> cases = {
      {"crop scaled to the picture", hd(), crop(640, 360, 0, 0) + crop(640, 270, 0, 46),
       {.CropW = 1920, .CropH = 810, .CropX = 0, .CropY = 138}},
      {"halves round up", hd(1000, 500), crop(639, 319, 8, 3),
       {.CropW = 998, .CropH = 498, .CropX = 13, .CropY = 5}},
      // With the edge rows and columns, each barred side starts past its
      // edge row or column, which may be mostly bar: a 3840 × 1600 picture
      // in a UHD frame, measured 640 wide from row 46 (276 to 282, of which
      // 280 and 281 are picture) to row 313.
      {"UHD letterbox drawn inside its bars", hd(3840, 2160), report(0, 639, 46, 313, 640, 268, 0, 46),
       {.CropW = 3840, .CropH = 1596, .CropX = 0, .CropY = 282, .CropInside = true}},
      // cropdetect already moved the odd first row 45 to 46: nothing more is lost.
      {"rows cropdetect rounded in", hd(2560, 1440), report(0, 639, 45, 314, 640, 268, 0, 46),
       {.CropW = 2560, .CropH = 1072, .CropX = 0, .CropY = 184, .CropInside = true}},
      {"pillarbox drawn inside its bars", hd(), report(79, 560, 0, 359, 480, 360, 80, 0),
       {.CropW = 1440, .CropH = 1080, .CropX = 240, .CropY = 0, .CropInside = true}},
      {"crop= outside a cropdetect line", hd(), "[Parsed_crop_0 @ 0x3] crop=10:10:0:0\n", {}},
      {"last crop of a line", hd(640, 360), "cropdetect crop=1:1:1:1 crop=600:300:20:30\n",
       {.CropW = 600, .CropH = 300, .CropX = 20, .CropY = 30}},
      {"black head", hd(), "[blackdetect @ 0x4] black_start:0 black_end:1.2 black_duration:1.2\n", {.BlackHead = 1.2}},
      {"black tail", hd(), "[blackdetect @ 0x4] black_start:58.5 black_end:60 black_duration:1.5\n", {.BlackTail = 1.5}},
      {"black in the middle or late start", hd(),
       "black_start:0.2 black_end:1.0 black_duration:0.8\nblack_start:30 black_end:31 black_duration:1\n", {}},
      {"all black", hd(), "black_start:0 black_end:60 black_duration:60\n", {.BlackHead = 60, .BlackTail = 60}},
      {"freeze pairs and an open one", hd(),
       "[freezedetect @ 0x5] lavfi.freezedetect.freeze_start: 10\n"
       "[freezedetect @ 0x5] lavfi.freezedetect.freeze_duration: 5\n"
       "[freezedetect @ 0x5] lavfi.freezedetect.freeze_end: 15\n"
       "[freezedetect @ 0x5] lavfi.freezedetect.freeze_end: 20\n"
       "[freezedetect @ 0x5] lavfi.freezedetect.freeze_start: 50\n",
       {.Frozen = 15.0 / 60}},
      {"freeze capped at 1", hd(1920, 1080, 10), "lavfi.freezedetect.freeze_start: 0\nlavfi.freezedetect.freeze_end: 12\n",
       {.Frozen = 1}},
      {"luma means", hd(),
       "[Parsed_metadata_7 @ 0x6] lavfi.signalstats.YLOW=16\n[Parsed_metadata_8 @ 0x7] lavfi.signalstats.YHIGH=200\n"
       "lavfi.signalstats.YLOW=20\nlavfi.signalstats.YHIGH=220\n",
       {.LumaLow = 18, .LumaHigh = 210}},
  };
  // Ten-bit values are four times as large, so 256 and 768 must come out as 64 and 192.
  auto tenBit = hd();
  tenBit.BitDepth = 10;
  cases.push_back({"10-bit luma on the 8-bit scale", tenBit,
                   "lavfi.signalstats.YLOW=256\nlavfi.signalstats.YHIGH=768\n", {.LumaLow = 64, .LumaHigh = 192}});
  for (const auto& c : cases) {
    auto got = media::parseAnalyzeStderr(c.lines, c.details);
    // The whole record is compared, so a value set by mistake in a field the row does not mention
    // fails as well.
    EXPECT_EQ(got, c.want) << c.name << ": " << base::Compact(base::ojson(got));
  }
  auto letterbox = media::parseAnalyzeStderr(crop(640, 270, 0, 46), hd());
  EXPECT_TRUE(letterbox.DarkEdges(1920, 1080));
  EXPECT_TRUE(letterbox.Letterboxed(1920, 1080));
}

TEST(AnalyzeParser, ProgressFromTheStatisticsLine) {
  std::vector<double> seen;
  media::Progress progress = [&](double p) { seen.push_back(p); };
  // ffmpeg ends its statistics with a carriage return, so the parser must break lines there too,
  // or the crop report behind it would be lost. With 60 seconds, 15 gives 0.25 and 60 gives 1; the
  // full hour would give 60 and is held at 1.
  std::string text =
      "frame=   38 fps=0.0 q=-0.0 size=N/A time=00:00:15.00 bitrate=N/A speed=28.7x    \r"
      "[Parsed_cropdetect_4 @ 0x1] x1:0 w:320 h:140 x:0 y:20 pts:19968 t:1.560000 crop=320:140:0:20\n"
      "frame=   80 fps=0.0 q=-0.0 size=N/A time=00:01:00.00 bitrate=N/A speed=29x    \r"
      "frame=  100 fps=0.0 q=-0.0 size=N/A time=01:00:00.00 bitrate=N/A speed=36x    \n";
  auto a = media::parseAnalyzeStderr(text, hd(640, 360), progress);
  EXPECT_EQ(seen, (std::vector<double>{0.25, 1, 1}));
  EXPECT_EQ(a.CropW, 320);  // the crop line after a carriage return is read
  seen.clear();
  // With a duration of 0 there is nothing to divide by, so progress is not called at all.
  media::parseAnalyzeStderr(text, hd(640, 360, 0), progress);
  EXPECT_TRUE(seen.empty());
}

// A trimmed capture of ffmpeg 5.1's standard error for a pass over a 4 s
// clip with bars, a black head and tail and a frozen stretch (its sharp
// test pattern reads as combed to field detection).
const char* kCapturedStderr =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/tmp/mc/d.mp4':\n"
    "  Duration: 00:00:04.00, start: 0.000000, bitrate: 199 kb/s\n"
    "Stream mapping:\n"
    "  Stream #0:0 (h264) -> split:default\n"
    "[Parsed_idet_2 @ 0x56123eacc940] Repeated Fields: Neither:     0 Top:     0 Bottom:     0\n"
    "[Parsed_idet_2 @ 0x56123eacc940] Single frame detection: TFF:     0 BFF:     0 Progressive:     0 "
    "Undetermined:     0\n"
    "[Parsed_idet_2 @ 0x56123eacc940] Multi frame detection: TFF:     0 BFF:     0 Progressive:     0 "
    "Undetermined:     0\n"
    "[Parsed_metadata_8 @ 0x56123f931040] frame:0    pts:0       pts_time:0\n"
    "[Parsed_metadata_8 @ 0x56123f931040] lavfi.signalstats.YLOW=16\n"
    "[Parsed_metadata_9 @ 0x56123f931d80] frame:0    pts:0       pts_time:0\n"
    "[Parsed_metadata_9 @ 0x56123f931d80] lavfi.signalstats.YHIGH=16\n"
    "[Parsed_metadata_8 @ 0x56123f931040] lavfi.signalstats.YLOW=40\n"
    "[Parsed_metadata_9 @ 0x56123f931d80] lavfi.signalstats.YHIGH=200\n"
    "[blackdetect @ 0x56123f92d680] black_start:0 black_end:0.52 black_duration:0.52\n"
    "[freezedetect @ 0x56123f933ac0] lavfi.freezedetect.freeze_start: 1\n"
    "[freezedetect @ 0x56123f933ac0] lavfi.freezedetect.freeze_duration: 2\n"
    "[freezedetect @ 0x56123f933ac0] lavfi.freezedetect.freeze_end: 3\n"
    "frame=   38 fps=0.0 q=-0.0 q=-0.0 q=0.0 size=N/A time=00:00:01.56 bitrate=N/A speed=28.7x    \r"
    "[Parsed_cropdetect_4 @ 0x56123f92c7c0] x1:0 x2:319 y1:20 y2:159 w:320 h:140 x:0 y:20 pts:19968 t:1.560000 "
    "crop=320:140:0:20\n"
    "[Parsed_cropdetect_4 @ 0x56123f92c7c0] x1:0 x2:319 y1:20 y2:159 w:320 h:140 x:0 y:20 pts:50688 t:3.960000 "
    "crop=320:140:0:20\n"
    "frame=  100 fps=0.0 q=-0.0 Lq=-0.0 q=3.0 size=N/A time=00:00:04.00 bitrate=N/A speed=  36x    \n"
    "video:97kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown\n"
    "[blackdetect @ 0x56123f92d680] black_start:3.52 black_end:3.96 black_duration:0.44\n"
    "[Parsed_idet_2 @ 0x56123f924c80] Repeated Fields: Neither:    99 Top:     1 Bottom:     0\n"
    "[Parsed_idet_2 @ 0x56123f924c80] Single frame detection: TFF:    12 BFF:    14 Progressive:     9 "
    "Undetermined:    65\n"
    "[Parsed_idet_2 @ 0x56123f924c80] Multi frame detection: TFF:    61 BFF:    20 Progressive:     7 "
    "Undetermined:    12\n";

TEST(AnalyzeParser, CapturedOutput) {
  std::vector<double> seen;
  // The clip is 320 wide and is measured at that width, so the numbers need no scaling. The two
  // statistics lines give 1.56 / 4 = 0.39 and 4 / 4 = 1.
  auto a = media::parseAnalyzeStderr(kCapturedStderr, hd(320, 180, 4), [&](double p) { seen.push_back(p); });
  EXPECT_TRUE(a.Interlaced);
  // Rows 20 to 159 hold picture; the edge rows may be partly bar, so the
  // crop keeps the even rows from 22 to 157.
  EXPECT_EQ(a.CropW, 320);
  // The first whole row is 21, moved to the even 22; the end at 159 is moved back to 158, and 158
  // - 22 = 136.
  EXPECT_EQ(a.CropH, 136);
  EXPECT_EQ(a.CropY, 22);
  EXPECT_TRUE(a.CropInside);
  EXPECT_DOUBLE_EQ(a.BlackHead, 0.52);
  // The tail runs from 3.52 to the clip's end at 4, not to the reported black_end of 3.96.
  EXPECT_DOUBLE_EQ(a.BlackTail, 0.48);
  // Only start and end count, (3 - 1) / 4; adding the freeze_duration line as well would double
  // it.
  EXPECT_DOUBLE_EQ(a.Frozen, 0.5);
  // Means over the two frames in the capture: (16 + 40) / 2 here and (16 + 200) / 2 for the high
  // value.
  EXPECT_DOUBLE_EQ(a.LumaLow, 28);
  EXPECT_DOUBLE_EQ(a.LumaHigh, 108);
  EXPECT_EQ(seen, (std::vector<double>{0.39, 1}));
}

// ---- whole passes over generated clips ----

media::Analysis analyze(const fs::path& clip, const fs::path& workDir, const std::vector<media::StillSet>& stills = {},
                        const std::string& proxy = "") {
  // Analyze does not probe by itself but takes the details from its caller, so they are read from
  // the same clip first. A null progress function is allowed.
  auto details = probe(clip);
  auto a = media::Analyze(base::Context(), clip.string(), nullptr, details, workDir.string(), stills, proxy);
  if (!a) throw std::runtime_error(a.error().Text());
  return *a;
}

TEST(Analyze, MeasuresGeneratedClips) {
  TempDir dir;
  struct Case {
    const char* name;
    ClipSpec spec;
    std::function<void(const media::Analysis&, const media::Details&)> check;
  };
  // The bars, black ends and freezes put into each clip are the numbers its check looks for. Times
  // are compared with a small tolerance, since changes can fall only on whole frames.
  std::vector<Case> cases = {
      {"plain.mp4", {},
       [](const media::Analysis& a, const media::Details& d) {
         EXPECT_FALSE(a.Interlaced);
         EXPECT_FALSE(a.DarkEdges(d.Width, d.Height));
         EXPECT_EQ(a.BlackHead, 0);
         EXPECT_EQ(a.BlackTail, 0);
         EXPECT_EQ(a.Frozen, 0);
         EXPECT_FALSE(a.Flat());
         EXPECT_GT(a.LumaHigh, a.LumaLow);
       }},
      {"letterboxed.mp4", {.width = 960, .height = 540, .duration = 1, .barsTopBottom = 60},
       [](const media::Analysis& a, const media::Details& d) {
         // Inside the bars, by at most one measuring pixel (1.5 pixels) and even.
         EXPECT_TRUE(a.CropInside);
         EXPECT_EQ(a.CropW, 960);
         EXPECT_EQ(a.CropX, 0);
         // The lower bound makes sure no bar row is left in the crop, the upper one that at most
         // two rows of picture are lost.
         EXPECT_GE(a.CropY, 60);
         EXPECT_LE(a.CropY, 62);
         EXPECT_LE(a.CropY + a.CropH, 480);
         EXPECT_GE(a.CropY + a.CropH, 478);
         EXPECT_TRUE(a.DarkEdges(d.Width, d.Height));
         EXPECT_TRUE(a.Letterboxed(d.Width, d.Height));
       }},
      {"pillarboxed.mp4", {.duration = 1, .barsLeftRight = 40},
       [](const media::Analysis& a, const media::Details& d) {
         EXPECT_TRUE(a.CropInside);
         // This clip is 320 wide and measured without scaling. The first picture column 40 is
         // given up as the edge, and 41 moves to the even 42, so 42 is the most the crop may start
         // at.
         EXPECT_GE(a.CropX, 40);
         EXPECT_LE(a.CropX, 42);
         EXPECT_LE(a.CropX + a.CropW, 280);
         EXPECT_GE(a.CropX + a.CropW, 278);
         EXPECT_TRUE(a.Letterboxed(d.Width, d.Height));
       }},
      {"black-ends.mp4", {.duration = 4, .blackHead = 0.5, .blackTail = 0.6},
       [](const media::Analysis& a, const media::Details&) {
         EXPECT_NEAR(a.BlackHead, 0.5, 0.05);
         EXPECT_NEAR(a.BlackTail, 0.6, 0.05);
       }},
      {"frozen.mp4", {.duration = 4, .freezeFrom = 1, .freezeTo = 3},
       [](const media::Analysis& a, const media::Details&) { EXPECT_NEAR(a.Frozen, 0.5, 0.03); }},
      {"frozen-to-end.mp4", {.duration = 4, .freezeFrom = 2, .freezeTo = 4},
       [](const media::Analysis& a, const media::Details&) { EXPECT_NEAR(a.Frozen, 0.5, 0.03); }},
      {"flat.mp4", {.flat = true},
       [](const media::Analysis& a, const media::Details&) {
         EXPECT_TRUE(a.Flat()) << a.LumaLow << " " << a.LumaHigh;
       }},
      {"interlaced.mp4", {.interlaced = true},
       [](const media::Analysis& a, const media::Details&) { EXPECT_TRUE(a.Interlaced); }},
      {"ten-bit.mov", {.duration = 1, .codec = "prores_ks", .pixFmt = "yuv422p10le"},
       [](const media::Analysis& a, const media::Details&) {
         // Raw ten-bit luma can reach 1023, so a high value below 256 fits the 8-bit scale.
         EXPECT_GT(a.LumaLow, 0);
         EXPECT_LT(a.LumaHigh, 256);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto clip = MakeClip(dir / c.name, c.spec);
    // Each clip gets a fresh folder of its own, so the check for emptiness sees this pass alone.
    auto work = dir / (std::string(c.name) + ".work");
    fs::create_directories(work);
    auto details = probe(clip);
    auto a = analyze(clip, work);
    c.check(a, details);
    EXPECT_TRUE(fs::is_empty(work));  // nothing written without stills and proxy
  }
}

TEST(Analyze, WritesStillsFromTheSamePass) {
  TempDir dir;
  auto clip = MakeClip(dir / "clip.mp4", {.duration = 3});
  auto work = dir / "work";
  // ffmpeg does not create folders for the images it writes, so both must exist before the pass.
  fs::create_directories(work / "strip.part");
  fs::create_directories(work / "frames.part");
  std::vector<media::StillSet> stills = {
      {"strip.part/strip-%02d.jpg", media::SpreadTimes(12, 3), 100},
      {"frames.part/frame%02d.jpg", {0.5, 1.5, 2.5, 9}, 1280},  // the last time lies past the end
  };
  std::vector<double> seen;
  auto details = probe(clip);
  auto a = media::Analyze(base::Context(), clip.string(), [&](double p) { seen.push_back(p); }, details, work.string(),
                          stills, "");
  ASSERT_TRUE(a) << a.error().Text();
  for (int i = 0; i < 12; ++i) {
    auto still = work / fmt::format("strip.part/strip-{:02}.jpg", i);
    ASSERT_TRUE(fs::exists(still)) << still;
    // 180 * 100 / 320 is 56.25, which becomes the even height 56.
    EXPECT_EQ(pictureSize(still), std::make_pair(int64_t{100}, int64_t{56}));
  }
  EXPECT_FALSE(fs::exists(work / "strip.part/strip-12.jpg"));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pictureSize(work / fmt::format("frames.part/frame{:02}.jpg", i)),
              std::make_pair(int64_t{320}, int64_t{180}));  // never enlarged
  }
  // Four times were asked for, but no frame reaches second 9, so three stills are written and the
  // pass still succeeds. The caller has to expect fewer stills than times.
  EXPECT_FALSE(fs::exists(work / "frames.part/frame03.jpg"));
  ASSERT_FALSE(seen.empty());
  EXPECT_LE(seen.back(), 1);
  EXPECT_GT(seen.back(), 0.9);
}

TEST(Analyze, PlayProxyForLargeClips) {
  TempDir dir;
  // The clip is larger than the proxy limit in both directions, so the proxy is truly scaled down;
  // the fast preset only shortens the making of the clip.
  auto uhd = MakeClip(dir / "uhd.mp4", {.width = 3840, .height = 2160, .duration = 0.5,
                                        .extraArgs = {"-preset", "ultrafast"}});
  auto work = dir / "work";
  fs::create_directories(work);
  // The proxy name is relative to the work folder, where the next line looks for it.
  analyze(uhd, work, {}, "play.part.mp4");
  auto proxy = probe(work / "play.part.mp4");
  EXPECT_EQ(proxy.Width, 1920);
  EXPECT_EQ(proxy.Height, 1080);
  EXPECT_EQ(proxy.Codec, "h264");
  EXPECT_EQ(proxy.PixFmt, "yuv420p");
  EXPECT_NEAR(proxy.Duration, 0.5, 0.05);
}

TEST(Analyze, FailuresLeaveNothingBehind) {
  TempDir dir;
  auto work = dir / "work";
  fs::create_directories(work / "strip.part");
  std::vector<media::StillSet> stills = {{"strip.part/strip-%02d.jpg", {0.1, 0.2, 0.3}, 100}};

  // The details are made up, because probing a missing file would fail before Analyze is reached.
  auto missing = media::Analyze(base::Context(), (dir / "missing.mp4").string(), nullptr, hd(320, 180, 2),
                                work.string(), stills, "play.part.mp4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "could not analyze the video: exit status 1");
  // The contents go, but the folder the caller made stays.
  EXPECT_TRUE(fs::is_empty(work / "strip.part"));

  // Cancelled once the pass is under way: the partial proxy and the stills
  // already written are removed.
  auto clip = MakeClip(dir / "long.mp4", {.duration = 40, .extraArgs = {"-preset", "ultrafast"}});
  auto details = probe(clip);
  // Cancelling goes through the context given to Analyze, so it can be done from inside the
  // progress callback while Analyze is still running.
  auto [ctx, cancel] = base::WithCancel(base::Context());
  // Atomic, so that it does not matter which thread reports progress; the exchange lets just the
  // first report past the limit cancel.
  std::atomic<bool> cancelled = false;
  auto a = media::Analyze(ctx, clip.string(),
                          [&](double p) {
                            // 0.05 of 40 seconds is second 2, well past the stills at 0.1 to 0.3,
                            // so there are files to clean up by then.
                            if (p > 0.05 && !cancelled.exchange(true)) cancel();
                          },
                          details, work.string(), stills, "play.part.mp4");
  ASSERT_FALSE(a);
  // A cancelled pass must be told apart from a failed one, so the error is the cancellation and
  // not an exit status.
  EXPECT_TRUE(a.error().Is(base::kCanceled)) << a.error().Text();
  EXPECT_TRUE(fs::is_empty(work / "strip.part"));
  EXPECT_FALSE(fs::exists(work / "play.part.mp4"));
  // No process may be left with the clip among its arguments, which shows that ffmpeg was ended
  // too and not just abandoned.
  EXPECT_TRUE(testing_support::ProcessesWithArgument(clip.string()).empty());
}

// The hardware pass is tried first; its failure falls back to software,
// its cancellation does not. A fake ffmpeg stands in to fail on "-hwaccel".
class AnalyzeFallback : public ::testing::Test {
 protected:
  // The fake ffmpeg logs its arguments, one line for each run. Asked for hardware decoding, it
  // reports second 30 and fails, after a long sleep if a file named "hang" exists. Otherwise it
  // reports second 15 and one crop, and succeeds.
  void SetUp() override {
    auto log = (dir_ / "ffmpeg.log").string();
    testing_support::WriteFile(dir_ / "ffmpeg", fmt::format(R"(#!/bin/sh
echo "$*" >> '{0}'
case "$*" in
  *-hwaccel*) echo 'frame=1 time=00:00:30.00 bitrate=N/A' >&2; [ -e '{1}' ] && sleep 30; exit 1;;
esac
printf 'frame=1 time=00:00:15.00\r[Parsed_cropdetect_1 @ 0x1] crop=640:270:0:46\n' >&2
exit 0
)", log, (dir_ / "hang").string()),
                               fs::perms::owner_all);
    testing_support::WriteFile(dir_ / "ffprobe", "#!/bin/sh\nexit 0\n", fs::perms::owner_all);
    // The variable is needed only while applyToolDirEnv reads it. The choice of tools stays after
    // env is gone, which is why TearDown has to reset it; otherwise later tests in the process
    // would run the fake.
    ScopedEnv env("FERNQUILL_FFMPEG_DIR", dir_.Path().string());
    media::applyToolDirEnv();
  }
  void TearDown() override { media::resetToolChoice(); }
  // Codec and size are those for which hwDecode asks for hardware, so Analyze has a first pass
  // that can fail.
  static media::Details hevc4K() {
    auto d = hd(3840, 2160, 60);
    d.Codec = "hevc";
    return d;
  }
  // Returns the argument line of each ffmpeg run in order, so the size is the number of passes
  // started. Text after the last line end would be dropped, but echo ends each entry with one.
  std::vector<std::string> runs() {
    std::vector<std::string> lines;
    std::string log = testing_support::ReadFile(dir_ / "ffmpeg.log");
    for (size_t pos = 0, nl; (nl = log.find('\n', pos)) != std::string::npos; pos = nl + 1) {
      lines.push_back(log.substr(pos, nl - pos));
    }
    return lines;
  }
  TempDir dir_;
};

TEST_F(AnalyzeFallback, SoftwarePassAfterAFailedHardwarePass) {
  std::vector<double> seen;
  auto a = media::Analyze(base::Context(), "/clips/a.mov", [&](double p) { seen.push_back(p); }, hevc4K(),
                          dir_.Path().string(), {}, "");
  ASSERT_TRUE(a) << a.error().Text();
  // The crop line comes from the software run alone: 640 columns times 3840 / 640 = 6.
  EXPECT_EQ(a->CropW, 3840);
  auto r = runs();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_NE(r[0].find("-hwaccel auto"), std::string::npos);
  EXPECT_EQ(r[1].find("-hwaccel"), std::string::npos);
  // Second 30 of 60 from the failed pass, then second 15 from the next one, so a caller must
  // accept progress that goes backwards.
  EXPECT_EQ(seen, (std::vector<double>{0.5, 0.25}));  // progress starts again
}

TEST_F(AnalyzeFallback, OnlySoftwareWhenHardwareDecodingIsOff) {
  ScopedEnv env("FERNQUILL_NO_HWDEC", "1");
  ASSERT_TRUE(media::Analyze(base::Context(), "/clips/a.mov", nullptr, hevc4K(), dir_.Path().string(), {}, ""));
  auto r = runs();
  // With hardware decoding off there is a single pass, not a failed one followed by a second.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].find("-hwaccel"), std::string::npos);
}

TEST_F(AnalyzeFallback, CancelledHardwarePassIsNotRetried) {
  // Keeps the fake running after its progress line, so the cancellation arrives during the
  // hardware pass. Without it the script could exit with 1 first and look like an ordinary
  // failure.
  testing_support::WriteFile(dir_ / "hang", "");
  auto [ctx, cancel] = base::WithCancel(base::Context());
  auto a = media::Analyze(ctx, "/clips/a.mov", [&](double) { cancel(); }, hevc4K(), dir_.Path().string(), {}, "");
  ASSERT_FALSE(a);
  EXPECT_TRUE(base::IsCanceled(a.error()));
  // A second line in the log would mean that the software pass was started although the caller had
  // cancelled.
  EXPECT_EQ(runs().size(), 1u);
}

}  // namespace
