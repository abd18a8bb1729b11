// Probing: Details of generated clips, ffprobe's corner cases as canned JSON,
// and the recording time and place read from tags.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/time.hpp"
#include "media/probe.hpp"
#include "media/runtime.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"

namespace {

using testing_support::ClipSpec;
using testing_support::MakeClip;
using testing_support::TempDir;

// All parsing tests measure "the future" from this fixed moment instead of the real clock, so the
// 23-hour and 25-hour cases further down keep their meaning whatever day the tests run.
const base::Time kNow = *base::ParseRFC3339("2025-06-01T12:00:00Z");

// Makes real clips and compares what the probe reports with values written by hand. A case whose
// spec is empty shows the generator's defaults: 320x180 H.264 at 25 frames a second.
TEST(ProbeDetails, DescribesGeneratedClips) {
  struct Case {
    const char* name;
    // The expectations follow the order of the initialisers in the table, so a new field must go
    // in at the same place in both. An empty fieldOrder means the value isn't compared, as for the
    // HEVC clip.
    ClipSpec spec;
    // expectations
    std::string codec, pixFmt, frameRate, fieldOrder;
    // Width and height are those of the upright picture, after rotation. The portrait clip is
    // encoded as 320x180 and is expected as 180x320 with a rotation of -90.
    int64_t depth, width, height, rotation;
    double fps;
  };
  // The spec's rotate value and the reported rotation differ in sign and range: 270 is reported as
  // -90, and 180 as -180. Each spec names just the fields that differ from the defaults, and its
  // duration is used again as an expectation in the loop.
  std::vector<Case> cases = {
      {"small.mp4", {}, "h264", "yuv420p", "25/1", "progressive", 8, 320, 180, 0, 25},
      {"hd2997.mp4",
       {.width = 1920, .height = 1080, .rate = "30000/1001", .duration = 0.5, .extraArgs = {"-preset", "ultrafast"}},
       "h264", "yuv420p", "30000/1001", "progressive", 8, 1920, 1080, 0, 30000.0 / 1001},
      {"uhd.mp4",
       {.width = 3840, .height = 2160, .duration = 0.3, .extraArgs = {"-preset", "ultrafast"}},
       "h264", "yuv420p", "25/1", "progressive", 8, 3840, 2160, 0, 25},
      {"interlaced.mp4", {.interlaced = true}, "h264", "yuv420p", "25/1", "tt", 8, 320, 180, 0, 25},
      {"hevc10.mp4", {.duration = 1, .codec = "libx265", .pixFmt = "yuv420p10le"}, "hevc", "yuv420p10le", "25/1", "",
       10, 320, 180, 0, 25},
      {"portrait.mp4", {.duration = 1, .rotate = 270}, "h264", "yuv420p", "25/1", "progressive", 8, 180, 320, -90, 25},
      {"upside-down.mov", {.duration = 1, .rotate = 180}, "h264", "yuv420p", "25/1", "progressive", 8, 320, 180, -180,
       25},
      {"prores.mov", {.duration = 1, .codec = "prores_ks", .pixFmt = "yuv422p10le"}, "prores", "yuv422p10le", "25/1",
       "progressive", 10, 320, 180, 0, 25},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = MakeClip(dir / c.name, c.spec);
    auto d = media::ProbeDetails(base::Context(), path.string());
    // An assertion that ends the test is needed here, because the checks below dereference the
    // result.
    ASSERT_TRUE(d) << d.error().Text();
    EXPECT_EQ(d->Codec, c.codec);
    EXPECT_EQ(d->PixFmt, c.pixFmt);
    EXPECT_EQ(d->FrameRate, c.frameRate);
    if (!c.fieldOrder.empty()) {
      EXPECT_EQ(d->FieldOrder, c.fieldOrder);
    }
    // Checked for the HEVC clip too: its empty field order differs from "tt", so the clip must
    // count as progressive even though its field order isn't compared.
    EXPECT_EQ(d->Interlaced(), c.fieldOrder == "tt");
    EXPECT_EQ(d->BitDepth, c.depth);
    EXPECT_EQ(d->Width, c.width);
    EXPECT_EQ(d->Height, c.height);
    EXPECT_EQ(d->Rotation, c.rotation);
    // The tolerance is tight enough to tell the exact fraction from a rounded one: 30000/1001 is
    // about 29.97003, so a plain 29.97 would fail.
    EXPECT_NEAR(d->FPS, c.fps, 1e-9);
    // A clip holds whole frames, so its length can't match every request exactly. The 0.3 second
    // clip at 25 frames a second would need 7.5 frames, which is why the tolerance is wider than
    // one frame of 0.04 seconds.
    EXPECT_NEAR(d->Duration, c.spec.duration, 0.1);
    EXPECT_EQ(d->Size, static_cast<int64_t>(std::filesystem::file_size(path)));
    EXPECT_GT(d->BitRate, 0);
    EXPECT_EQ(d->Audio, 0);
    EXPECT_FALSE(d->Container.empty());
  }
}

// The make is given twice, "Apple" on the container and "Other" on the video stream, to show which
// one wins. The location carries a third number, the altitude, which must not disturb latitude and
// longitude.
TEST(ProbeDetails, ReadsAudioCountMakerTimeAndPlace) {
  TempDir dir;
  auto path = MakeClip(dir / "tagged.mov", {.audio = true,
                                            .tags = {{"creation_time", "2024-05-01T10:20:30Z"},
                                                     {"location", "+48.8577+002.2950+035.000/"},
                                                     {"com.apple.quicktime.make", "Apple"},
                                                     {"com.apple.quicktime.model", "iPhone 15 Pro"}},
                                            .videoTags = {{"make", "Other"}}});
  auto d = media::ProbeDetails(base::Context(), path.string());
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ(d->Audio, 1);
  EXPECT_EQ(d->Make, "Apple");
  EXPECT_EQ(d->Model, "iPhone 15 Pro");
  EXPECT_EQ(base::FormatRFC3339(d->Recorded), "2024-05-01T10:20:30Z");
  EXPECT_TRUE(d->HasLocation);
  EXPECT_DOUBLE_EQ(d->Lat, 48.8577);
  EXPECT_DOUBLE_EQ(d->Lon, 2.295);

  // The narrower readers must agree with the full probe on the same file. A change to how tags are
  // chosen in one of them, but not in the others, shows up here.
  auto rec = media::ReadRecording(base::Context(), path.string());
  ASSERT_TRUE(rec) << rec.error().Text();
  EXPECT_EQ(*rec, d->Recording());
  auto info = media::Probe(base::Context(), path.string());
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, d->Info());
}

// Each name means something special to a command line or to ffmpeg: a leading dash looks like an
// option, "pipe:" like a protocol, and a lone "-" like standard input. All three entry points must
// still open the file of that name.
TEST(ProbeDetails, HandlesAwkwardFileNames) {
  TempDir dir;
  auto src = MakeClip(dir / "src.mp4", {.duration = 0.5});
  for (std::string name : {"-starts-with-dash.mp4", "with \"quotes\" and 'single'.mp4", "spaces in name.mp4",
                           "Ünïcødé 日本.mp4", "pipe:not-a-protocol.mp4", "-"}) {
    SCOPED_TRACE(name);
    // Every name gets a copy of the same clip, so the expected width of 320 and length of 0.5
    // seconds hold for each of them.
    std::filesystem::copy_file(src, dir / name);
    // Relative names too: the tools must take them as files in the working folder.
    auto cwd = std::filesystem::current_path();
    // The working folder belongs to the whole process. The three calls therefore keep their
    // results in variables and the old folder is restored before the first ASSERT, since a failed
    // ASSERT leaves the test at once and would strand later tests in a folder that is about to be
    // deleted.
    std::filesystem::current_path(dir.Path());
    auto d = media::ProbeDetails(base::Context(), name);
    auto dur = media::Duration(base::Context(), name);
    auto rec = media::ReadRecording(base::Context(), name);
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(d) << d.error().Text();
    EXPECT_EQ(d->Width, 320);
    ASSERT_TRUE(dur) << dur.error().Text();
    EXPECT_NEAR(*dur, 0.5, 0.05);
    // The clip was made without tags in its spec, so this checks that the file could be read, not
    // that a time or place was found.
    EXPECT_TRUE(rec) << rec.error().Text();
  }
}

// Separates two kinds of failure: ffprobe itself exits with an error, or it succeeds but lists no
// video. The sound-only file is a valid one and so reaches the second kind.
TEST(ProbeDetails, ReportsUnreadableFiles) {
  TempDir dir;
  testing_support::WriteFile(dir / "notes.mp4", "this is not a video");
  auto audioOnly = dir / "tone.m4a";
  testing_support::FFmpegArgs({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", audioOnly.string()});
  struct Case {
    std::string path, prefix;
  };
  // Prefixes are compared because ffprobe's own message follows the exit status, and its wording
  // depends on the file and on the tool.
  for (const auto& c : std::vector<Case>{
           {(dir / "missing.mp4").string(), "could not read the video: exit status 1: "},
           {(dir / "notes.mp4").string(), "could not read the video: exit status 1: "},
           {audioOnly.string(), "the file has no readable video stream"},
       }) {
    auto d = media::ProbeDetails(base::Context(), c.path);
    ASSERT_FALSE(d) << c.path;
    EXPECT_TRUE(d.error().Text().starts_with(c.prefix)) << d.error().Text();
  }
  // The tool's reason must survive in the error text, so that a missing file can be told from a
  // damaged one although both start with the same words.
  auto missing = media::ProbeDetails(base::Context(), (dir / "missing.mp4").string());
  EXPECT_NE(missing.error().Text().find("No such file or directory"), std::string::npos) << missing.error().Text();
}

// The context is cancelled before the call, so the outcome doesn't depend on timing. The error
// must still be recognisable as a cancellation and not look like an unreadable video, although the
// clip itself is fine.
TEST(ProbeDetails, CancelledContextEndsTheProbe) {
  TempDir dir;
  auto path = MakeClip(dir / "a.mp4", {.duration = 0.5});
  auto [ctx, cancel] = base::WithCancel(base::Context());
  cancel();
  auto d = media::ProbeDetails(ctx, path.string());
  ASSERT_FALSE(d);
  EXPECT_TRUE(base::IsCanceled(d.error()));
}

// ---- canned ffprobe JSON ----

std::string stream(const std::string& extra) {
  // The extra fields come after the basic ones, and a case may repeat a key to override it. With
  // "codec_name":"hevc" as extra, the object holds that key twice and the later value is the one
  // that counts. Putting the extras first would make such cases test the defaults instead.
  return R"({"codec_type":"video","codec_name":"h264","pix_fmt":"yuv420p","width":1920,"height":1080,)"
         R"("avg_frame_rate":"25/1","r_frame_rate":"25/1")" +
         (extra.empty() ? "" : "," + extra) + "}";
}

// A caller that passes its own format text replaces the default duration and size together, so a
// case that still needs a container duration must repeat it. Leaving it out is how the cases
// without one are made.
std::string probeJSON(const std::string& streams, const std::string& format = R"("duration":"10.0","size":"1000")") {
  // Doubled braces stand for literal ones in a fmt string; the two single pairs take the streams
  // and the format fields. The streams are pasted in as they are, so callers write the commas
  // between them.
  return fmt::format(R"({{"streams":[{}],"format":{{"format_name":"mov,mp4",{}}}}})", streams, format);
}

// Feeds hand-written ffprobe output to the parser, which reaches combinations that are hard to
// produce with real clips. Each case checks the few fields it is about.
TEST(ParseProbeJSON, CornerCases) {
  struct Case {
    const char* name;
    std::string json;
    std::function<void(const media::Details&)> check;
  };
  std::vector<Case> cases = {
      {"cover picture first", probeJSON(R"({"codec_type":"video","codec_name":"mjpeg","width":600,"height":600,)"
                                        R"("disposition":{"attached_pic":1}},)" +
                                        stream(R"("codec_name":"hevc")")),
       [](const media::Details& d) {
         // The cover picture comes first in the list but is marked as attached, so it must be
         // passed over. Taking it would give "mjpeg" and 600 instead of the values of the second
         // stream.
         EXPECT_EQ(d.Codec, "hevc");
         EXPECT_EQ(d.Width, 1920);
       }},
      {"later video streams ignored", probeJSON(stream("") + "," + stream(R"("codec_name":"vp9","width":10)")),
       [](const media::Details& d) { EXPECT_EQ(d.Codec, "h264"); }},
      {"avg rate 0/0 falls back to r_frame_rate",
       probeJSON(R"({"codec_type":"video","codec_name":"h264","width":8,"height":8,"avg_frame_rate":"0/0","r_frame_rate":"25/1"})"),
       [](const media::Details& d) {
         // "0/0" is no usable rate, so both the number and the text must come from the second
         // field. Taking them from different fields would leave FPS and FrameRate contradicting
         // each other.
         EXPECT_EQ(d.FPS, 25);
         EXPECT_EQ(d.FrameRate, "25/1");
       }},
      {"both rates zero", probeJSON(R"({"codec_type":"video","codec_name":"h264","width":8,"height":8,"avg_frame_rate":"0/0","r_frame_rate":"0/0"})"),
       [](const media::Details& d) {
         // Without a usable rate FPS falls back to 30, while the text stays empty and is left out
         // of the JSON. A reader can thus tell an assumed 30 from a measured one. The next case
         // gets the same 30 for a rate of 90000.
         EXPECT_EQ(d.FPS, 30);
         EXPECT_EQ(d.FrameRate, "");
         base::ojson j = d;
         EXPECT_FALSE(j.contains("frameRate"));
       }},
      {"rate above 1000", probeJSON(R"({"codec_type":"video","width":8,"height":8,"avg_frame_rate":"90000/1","r_frame_rate":"90000/1"})"),
       [](const media::Details& d) { EXPECT_EQ(d.FPS, 30); }},
      {"depth from bits_per_raw_sample", probeJSON(stream(R"("pix_fmt":"yuv420p","bits_per_raw_sample":"10")")),
       [](const media::Details& d) { EXPECT_EQ(d.BitDepth, 10); }},
      {"depth 12 from the pixel format", probeJSON(stream(R"("pix_fmt":"yuv444p12le","bits_per_raw_sample":"N/A")")),
       [](const media::Details& d) { EXPECT_EQ(d.BitDepth, 12); }},
      {"no pixel format", probeJSON(stream(R"("pix_fmt":"")")),
       [](const media::Details& d) {
         // A depth of 0 means unknown and is left out of the JSON. It is kept apart from 8, which
         // a named format without a depth in it gets.
         EXPECT_EQ(d.BitDepth, 0);
         base::ojson j = d;
         EXPECT_FALSE(j.contains("bitDepth"));
       }},
      {"display matrix -90 swaps", probeJSON(stream(R"("width":3840,"height":2160,"side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}])")),
       [](const media::Details& d) {
         // A quarter turn exchanges the sides: a stored 3840x2160 becomes 2160x3840. The sign of
         // the angle is kept.
         EXPECT_EQ(d.Width, 2160);
         EXPECT_EQ(d.Height, 3840);
         EXPECT_EQ(d.Rotation, -90);
       }},
      {"display matrix 180 keeps", probeJSON(stream(R"("width":3840,"height":2160,"side_data_list":[{"rotation":180}])")),
       [](const media::Details& d) {
         EXPECT_EQ(d.Width, 3840);
         EXPECT_EQ(d.Rotation, 180);
       }},
      {"rotate tag when no side data", probeJSON(stream(R"("tags":{"rotate":"90"})")),
       [](const media::Details& d) {
         // The tag is the fallback for files without a display matrix, and it swaps sides in the
         // same way: the basic 1920x1080 gets a width of 1080. When both are present, as in the
         // next case, the side data wins and 180.7 loses its fraction to become 180.
         EXPECT_EQ(d.Rotation, 90);
         EXPECT_EQ(d.Width, 1080);
       }},
      {"side data wins over rotate tag", probeJSON(stream(R"("tags":{"rotate":"90"},"side_data_list":[{"rotation":180.7}])")),
       [](const media::Details& d) { EXPECT_EQ(d.Rotation, 180); }},
      {"stream duration when the container has none",
       probeJSON(stream(R"("duration":"7.5")"), R"("size":"5")"),
       [](const media::Details& d) { EXPECT_EQ(d.Duration, 7.5); }},
      {"GoPro handler without make", probeJSON(stream(R"("tags":{"handler_name":"  GoPro AVC  ","make":""})")),
       [](const media::Details& d) { EXPECT_EQ(d.Make, "GoPro"); }},
      {"make tag beats GoPro", probeJSON(stream(R"("tags":{"handler_name":"GoPro AVC","make":"Sony"})")),
       [](const media::Details& d) { EXPECT_EQ(d.Make, "Sony"); }},
      {"container make beats stream make",
       probeJSON(stream(R"("tags":{"make":"Stream","Model":" M1 "})"),
                 R"("duration":"10","tags":{"com.apple.quicktime.make":"Container"})"),
       [](const media::Details& d) {
         // Make and model are looked up separately. The container has a make but no model, so the
         // model still comes from the stream, whose key is written "Model" and whose value loses
         // the blanks around it.
         EXPECT_EQ(d.Make, "Container");
         EXPECT_EQ(d.Model, "M1");
       }},
      {"bit rate from the container", probeJSON(stream(""), R"("duration":"10","bit_rate":"123456")"),
       [](const media::Details& d) { EXPECT_EQ(d.BitRate, 123456); }},
      {"stream bit rate first", probeJSON(stream(R"("bit_rate":"999")"), R"("duration":"10","bit_rate":"123456")"),
       [](const media::Details& d) { EXPECT_EQ(d.BitRate, 999); }},
      {"audio streams counted anywhere",
       probeJSON(R"({"codec_type":"audio"},)" + stream("") + R"(,{"codec_type":"audio"},{"codec_type":"data"})"),
       [](const media::Details& d) { EXPECT_EQ(d.Audio, 2); }},
      {"keys in any case", R"({"STREAMS":[{"Codec_Type":"video","CODEC_NAME":"h264","Width":64,"HEIGHT":48}],"Format":{"DURATION":"3"}})",
       [](const media::Details& d) {
         // Keys match whatever their case, at every level: the lists, the stream fields and the
         // duration. This JSON also has no frame rate, size or pixel format, so their absence must
         // not be an error.
         EXPECT_EQ(d.Codec, "h264");
         EXPECT_EQ(d.Width, 64);
         EXPECT_EQ(d.Duration, 3);
       }},
      {"colour fields", probeJSON(stream(R"("field_order":"bb","color_transfer":"smpte2084","color_primaries":"bt2020","color_space":"bt2020nc","color_range":"tv","profile":"Main 10")")),
       [](const media::Details& d) {
         EXPECT_TRUE(d.Interlaced());
         EXPECT_TRUE(d.HDR());
         EXPECT_EQ(d.Primaries, "bt2020");
         EXPECT_EQ(d.Matrix, "bt2020nc");
         EXPECT_EQ(d.Range, "tv");
         EXPECT_EQ(d.Profile, "Main 10");
       }},
      {"recording from container then stream tags",
       probeJSON(stream(R"("tags":{"creation_time":"2023-01-02T03:04:05.000000Z","location":"-33.8688+151.2093/"})"),
                 R"("duration":"10","tags":{"creation_time":"1970-01-01T00:00:00.000000Z"})"),
       [](const media::Details& d) {
         // The container's time is the 1970 epoch, which a camera without a set clock writes. It
         // counts as no time, so the search goes on to the stream's tags instead of stopping at
         // the first one found.
         EXPECT_EQ(base::FormatRFC3339(d.Recorded), "2023-01-02T03:04:05Z");
         EXPECT_DOUBLE_EQ(d.Lat, -33.8688);
         EXPECT_DOUBLE_EQ(d.Lon, 151.2093);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = media::parseProbeJSON(c.json, kNow);
    ASSERT_TRUE(d) << d.error().Text();
    c.check(*d);
  }
}

// The messages fall into three groups: JSON that is malformed or has the wrong types, no usable
// video stream, and no positive duration.
TEST(ParseProbeJSON, Failures) {
  struct Case {
    std::string json, error;
  };
  // A width of "wide" is a type error and spoils the whole document, whereas a width of 0 is well
  // formed and merely disqualifies the stream. For the duration, "N/A", "0" and "-4" are all as
  // good as none.
  for (const auto& c : std::vector<Case>{
           {"not json", "could not read the video's details"},
           {"[1,2]", "could not read the video's details"},
           {probeJSON(stream(R"("width":"wide")")), "could not read the video's details"},
           {R"({"streams":{}})", "could not read the video's details"},
           {probeJSON(R"({"codec_type":"audio"})"), "the file has no readable video stream"},
           {probeJSON(stream(R"("width":0)")), "the file has no readable video stream"},
           {probeJSON(R"({"codec_type":"video","width":8,"height":8,"disposition":{"attached_pic":1}})"),
            "the file has no readable video stream"},
           {probeJSON(stream(""), R"("size":"5")"), "could not determine the video's duration"},
           {probeJSON(stream(R"("duration":"N/A")"), R"("duration":"0")"), "could not determine the video's duration"},
           {probeJSON(stream(""), R"("duration":"-4")"), "could not determine the video's duration"},
       }) {
    auto d = media::parseProbeJSON(c.json, kNow);
    ASSERT_FALSE(d) << c.json;
    // The whole text is compared, unlike for the real files above, because no tool output is mixed
    // into these messages.
    EXPECT_EQ(d.error().Text(), c.error) << c.json;
  }
}

TEST(RateAndDepth, Helpers) {
  EXPECT_NEAR(media::rateValue("30000/1001"), 29.97, 0.001);
  EXPECT_EQ(media::rateValue("25"), 25);
  // A zero divisor gives 0 and not infinity, and text that isn't a number gives 0 as well, so
  // callers have a single value to test for.
  EXPECT_EQ(media::rateValue("25/0"), 0);
  EXPECT_EQ(media::rateValue("x/2"), 0);
  EXPECT_EQ(media::rateValue(""), 0);
  // The depth is the number after the format's name, not the digits of the chroma layout:
  // "yuv420p10le" gives 10 and the 420 is ignored. A name with no such number means 8, and an
  // empty name 0.
  EXPECT_EQ(media::depthFromPixFmt("yuv420p10le"), 10);
  EXPECT_EQ(media::depthFromPixFmt("yuv444p12le"), 12);
  EXPECT_EQ(media::depthFromPixFmt("gray16be"), 16);
  EXPECT_EQ(media::depthFromPixFmt("yuv420p"), 8);
  EXPECT_EQ(media::depthFromPixFmt(""), 0);
}

// ---- the recording reader ----

TEST(ReadRecording, Lines) {
  // Runs the line reader on text alone, without a file. It takes both plain "key=value" lines and
  // those that ffprobe prefixes with "TAG:".
  struct Case {
    const char* name;
    std::string lines;
    std::string time;  // RFC 3339, empty for none
    bool hasLocation;
    double lat, lon;
  };
  // A time may lie somewhat ahead of now, since clocks and zones differ. With now at noon on 1
  // June, 11:00 on 2 June is 23 hours ahead and kept, while 13:00 is 25 hours ahead and dropped.
  // Unusable values don't end the search: the 1970 time yields to the 2020 one, and position 0, 0
  // yields to the next location line.
  for (const auto& c : std::vector<Case>{
           {"ffprobe tag lines", "TAG:creation_time=2024-05-01T10:20:30.250000Z\nTAG:location=+48.8577+002.2950+035.000/",
            "2024-05-01T10:20:30.25Z", true, 48.8577, 2.295},
           {"zone offset kept", "creation_time=2024-05-01T10:20:30+02:00", "2024-05-01T10:20:30+02:00", false, 0, 0},
           {"blank separator read as UTC", "creation_time=2024-05-01 10:20:30", "2024-05-01T10:20:30Z", false, 0, 0},
           {"text after a semicolon", "creation_time= 2024-05-01T10:20:30Z ; extra", "2024-05-01T10:20:30Z", false, 0, 0},
           {"camera without a clock", "creation_time=1970-01-01T00:00:00Z", "", false, 0, 0},
           {"first usable time wins", "creation_time=1970-01-01T00:00:00Z\ncreation_time=2020-02-02T02:02:02Z\ncreation_time=2021-01-01T00:00:00Z",
            "2020-02-02T02:02:02Z", false, 0, 0},
           {"23 hours ahead taken", "creation_time=2025-06-02T11:00:00Z", "2025-06-02T11:00:00Z", false, 0, 0},
           {"25 hours ahead dropped", "creation_time=2025-06-02T13:00:00Z", "", false, 0, 0},
           {"unparsable", "creation_time=yesterday\ncreation_time=2024-13-01 10:00:00", "", false, 0, 0},
           {"zero position passed over", "location=+00.0000+000.0000/\nlocation-eng=-12.5+130.25/", "", true, -12.5, 130.25},
           {"apple key, any case", "TAG:COM.APPLE.QUICKTIME.LOCATION.ISO6709=+35.6762+139.6503+040.000/", "", true, 35.6762,
            139.6503},
           {"location not at the start", "location=x+48.8+002.2", "", false, 0, 0},
           {"three-digit latitude refused", "location=+148.8+002.2", "", false, 0, 0},
           {"lines without = skipped", "garbage\n  \n[FORMAT]", "", false, 0, 0},
       }) {
    SCOPED_TRACE(c.name);
    // This returns a plain value, not a result that can fail: garbage lines give a recording with
    // no time and no place.
    auto rec = media::readRecording(c.lines, kNow);
    EXPECT_EQ(rec.Time.IsZero() ? "" : base::FormatRFC3339(rec.Time), c.time);
    EXPECT_EQ(rec.HasLocation, c.hasLocation);
    // Compared even when no place is expected, so a refused location must leave both numbers at 0
    // and not half filled.
    EXPECT_DOUBLE_EQ(rec.Lat, c.lat);
    EXPECT_DOUBLE_EQ(rec.Lon, c.lon);
  }
}

}  // namespace
