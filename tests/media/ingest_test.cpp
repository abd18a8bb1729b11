// The working copy: extension choice, retime planning on canned packet
// times, and whole ingests of generated clips (retimed, plain, ProRes,
// failures and cancellation).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "media/ingest.hpp"
#include "media/plan.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ClipSpec;
using testing_support::MakeClip;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Takes the place of a probe, so a test can state a nominal rate that differs from the one its
// packets show.
media::Details withFPS(double fps, double duration = 10) {
  media::Details d;
  d.Codec = "h264";
  d.Width = 320;
  d.Height = 180;
  d.FPS = fps;
  d.Duration = duration;
  return d;
}

// steady makes n packets without reordering, one step apart, after a shift
// of their presentation times where asked.
media::packets steady(int64_t tbNum, int64_t tbDen, int64_t step, int n) {
  // Times are in ticks of tbNum/tbDen seconds. With pts equal to dts, file order is presentation
  // order. A step of 3003 at 1/90000 gives 90000/3003, or about 29.97 frames a second.
  media::packets p{tbNum, tbDen, {}, {}};
  for (int i = 0; i < n; ++i) {
    p.pts.push_back(i * step);
    p.dts.push_back(i * step);
  }
  return p;
}

TEST(IngestExt, ByExtensionAndCodec) {
  struct Case {
    const char* src;
    const char* codec;
    const char* ext;
  };
  // The extension is compared without regard to case, and .mp4 or .m4v gives .mp4 unless the codec
  // is prores. Everything else here gives .mov. A dot counts in the last path component alone,
  // after either kind of slash, so a folder named a.mp4 doesn't make its clip an mp4.
  for (const auto& c : std::vector<Case>{{"/a/clip.MP4", "h264", ".mp4"},
                                         {"/a/clip.m4v", "hevc", ".mp4"},
                                         {"/a/clip.mp4", "av1", ".mp4"},
                                         {"/a/clip.mp4", "mpeg4", ".mp4"},
                                         {"/a/clip.MP4", "prores", ".mov"},
                                         {"/a/clip.mov", "h264", ".mov"},
                                         {"/a/clip", "h264", ".mov"},
                                         {"/a.mp4/clip", "h264", ".mov"},
                                         {"C:\\a.mp4\\clip", "h264", ".mov"},
                                         {"C:\\v\\clip.mp4", "h264", ".mp4"}}) {
    media::Details d;
    d.Codec = c.codec;
    EXPECT_EQ(media::IngestExt(c.src, d), c.ext) << c.src << " " << c.codec;
  }
}

TEST(PlanRetime, SpecExample) {
  auto p = steady(1, 90000, 3003, 100);
  // The nominal 29.94 is 0.03 off, but the packets' step of 3003/90000 s is exactly 1001/30000 s,
  // so the plan takes its rate from the packets.
  auto plan = media::planFromPackets(p, withFPS(29.94), true);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->num, 30000);
  EXPECT_EQ(plan->den, 1001);
  EXPECT_EQ(plan->timescale, 30000);
  EXPECT_EQ(plan->step, 1001);
  // N is the packet's index, and (PTS-DTS)/3003 is its presentation delay in frames. The last
  // argument true stands for a setts that rescales its results from input to output ticks, so
  // TB_OUT/TB cancels that: (1/30000)/(1/90000) is 3, and 1001*3 = 3003 input ticks become 1001
  // output ticks again.
  EXPECT_EQ(plan->args,
            (std::vector<std::string>{"-bsf:v",
                                      "setts=time_base=1/30000:pts=(N+round((PTS-DTS)/3003)-0)*1001*TB_OUT/TB:"
                                      "dts=(N-0)*1001*TB_OUT/TB:duration=1001*TB_OUT/TB",
                                      "-video_track_timescale", "30000"}));
  // ffmpeg 5.1's setts takes its results as output ticks.
  auto direct = media::planFromPackets(p, withFPS(29.94), false);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->args[1],
            "setts=time_base=1/30000:pts=(N+round((PTS-DTS)/3003)-0)*1001:dts=(N-0)*1001:duration=1001");
}

TEST(PlanRetime, WhenThereIsNoPlan) {
  auto p = steady(1, 90000, 3003, 100);
  auto twoSame = p;
  // Two packets with one presentation time have no definite order, so no rank can be given to
  // them.
  twoSame.pts[5] = twoSame.pts[4];
  auto rate27 = steady(1, 27, 1, 100);
  struct Case {
    const char* name;
    media::packets packets;
    double fps;
  };
  // Each row has one reason to refuse. 29.975 is about 0.005 from 29.97 and needs no retiming.
  // 27.1 agrees with its packets, but 27 is no rate to retime to. 28.5 is nearly 5 % away from
  // what the packets say, too far to trust either. A single packet has no step to measure.
  for (const auto& c : std::vector<Case>{
           {"already 25", steady(1, 25, 1, 100), 25},
           {"within 0.01 of 29.97", p, 29.975},
           {"median rate 27", rate27, 27.1},
           {"reported 28.5 while the frames say 29.97", p, 28.5},
           {"one packet", steady(1, 90000, 3003, 1), 29.94},
           {"two packets with one time", twoSame, 29.94},
       }) {
    EXPECT_FALSE(media::planFromPackets(c.packets, withFPS(c.fps), true)) << c.name;
  }
}

TEST(PlanRetime, IntegerRatesUseThousandTicks) {
  // 12800/512 is 25. With a denominator of 1 the timescale becomes 25 * 1000 and the step 1000,
  // where the 1001 rates use numerator and denominator directly.
  auto plan = media::planFromPackets(steady(1, 12800, 512, 50), withFPS(25.1), true);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->num, 25);
  EXPECT_EQ(plan->den, 1);
  EXPECT_EQ(plan->timescale, 25000);
  EXPECT_EQ(plan->step, 1000);
  EXPECT_EQ(plan->args.back(), "25000");
}

TEST(PlanRetime, DroppedFrameIsPlacedByFileOrder) {
  auto p = steady(1, 90000, 3003, 300);
  // Both times jump by one frame, so PTS-DTS stays 0 and the index alone gives the place. Packet
  // 150 carries the time of frame 151 but is placed at 150, which closes the gap.
  for (size_t i = 150; i < p.pts.size(); ++i) {
    p.pts[i] += 3003;
    p.dts[i] += 3003;
  }
  auto rank = media::ranks(p);
  ASSERT_TRUE(rank);
  EXPECT_EQ(media::placeByFileOrder(p, *rank, 3003), "N+round((PTS-DTS)/3003)-0");
  // 300 frames spread over 301 frame lengths give 29.97 * 300/301, or about 29.87, as the nominal
  // rate.
  auto plan = media::planFromPackets(p, withFPS(29.87), true);
  ASSERT_TRUE(plan);
  EXPECT_NE(plan->args[1].find("pts=(N+round((PTS-DTS)/3003)-0)"), std::string::npos);
}

TEST(PlanRetime, ReorderedFramesKeepTheirRanks) {
  // I P B B P B B in file order, presentation two frames late.
  media::packets p{1, 30000, {}, {}};
  std::vector<int64_t> order = {0, 3, 1, 2, 6, 4, 5};
  // order holds each packet's presentation rank. The delay of two frames keeps every pts after its
  // dts, as a stream with B-frames needs.
  for (size_t i = 0; i < order.size(); ++i) {
    p.pts.push_back((order[i] + 2) * 1001);
    p.dts.push_back(static_cast<int64_t>(i) * 1001);
  }
  auto rank = media::ranks(p);
  ASSERT_TRUE(rank);
  EXPECT_EQ(*rank, order);
  // The trailing 2 takes out that delay. Packet 1 has pts 5 and dts 1 in frames, so 1 + 4 - 2
  // gives its rank, 3.
  EXPECT_EQ(media::placeByFileOrder(p, *rank, 1001), "N+round((PTS-DTS)/1001)-2");
  auto plan = media::planFromPackets(p, withFPS(29.9), false);
  ASSERT_TRUE(plan);
  // With the delay gone, decode times must move one frame earlier to stay at or before
  // presentation. Packet 2 is shown at place 1, so its dts can't be 2 and becomes 2 - 1 = 1.
  EXPECT_EQ(plan->args[1],
            "setts=time_base=1/30000:pts=(N+round((PTS-DTS)/1001)-2)*1001:dts=(N-1)*1001:duration=1001");
}

TEST(PlanRetime, GapsOnlyInPresentationAreClosedByTime) {
  // Presentation times jump while decode times run on, so file order can't
  // explain the gaps: three gaps are closed by time, 65 are too many.
  auto gapped = [](int gaps) {
    auto p = steady(1, 90000, 3003, 4 * (gaps + 1));
    // Groups of four packets each start one more frame late. In frames, the presentation times run
    // 0 to 3, 5 to 8, 10 to 13, while decode times have no gap.
    for (size_t i = 0; i < p.pts.size(); ++i) p.pts[i] += static_cast<int64_t>(i / 4) * 3003;
    return p;
  };
  auto three = gapped(3);
  auto rank = media::ranks(three);
  ASSERT_TRUE(rank);
  // Packet 4 has pts 5 and dts 4, so the index formula would give 4 + 1 = 5 instead of its rank 4.
  EXPECT_FALSE(media::placeByFileOrder(three, *rank, 3003));
  // Each term takes off one frame from its gap on: (sgn+1)/2 is 0 before the gap's first frame and
  // 1 from it. The 0.5 keeps sgn from being 0 on that frame itself. Packet 8, at 30030, gives 10 -
  // 1 - 1 = 8.
  EXPECT_EQ(media::placeByTime(three, *rank, 3003),
            "round((PTS-(0))/3003)-1*(sgn(PTS-(15015)+0.5)+1)/2-1*(sgn(PTS-(30030)+0.5)+1)/2"
            "-1*(sgn(PTS-(45045)+0.5)+1)/2");
  auto many = gapped(65);
  auto manyRanks = media::ranks(many);
  EXPECT_FALSE(media::placeByTime(many, *manyRanks, 3003));
  EXPECT_FALSE(media::planFromPackets(many, withFPS(29.9), true));
  // 64 gaps are the most that still get an expression.
  auto limit = gapped(64);
  EXPECT_TRUE(media::placeByTime(limit, *media::ranks(limit), 3003));
}

TEST(VerifyRetime, OrderAndSpacing) {
  // The braces fill the rate, the expected ranks, the timescale and the step. The arguments stay
  // empty, since verification looks at the packets alone.
  media::retime plan{30000, 1001, {0, 1, 2, 3}, 30000, 1001, {}};
  EXPECT_TRUE(media::verifyPackets(steady(1, 30000, 1001, 4), plan));
  auto reordered = steady(1, 30000, 1001, 4);
  std::swap(reordered.pts[1], reordered.pts[2]);
  EXPECT_EQ(media::verifyPackets(reordered, plan).error().Text(), "retiming changed the frames' order");
  // A lost packet is reported as a change of order too, because three packets can't have four
  // ranks.
  EXPECT_EQ(media::verifyPackets(steady(1, 30000, 1001, 3), plan).error().Text(),
            "retiming changed the frames' order");
  auto uneven = steady(1, 30000, 1001, 4);
  // One tick of 1/30000 s is enough to fail, so the check allows no rounding slack here.
  uneven.pts[3] += 1;
  EXPECT_EQ(media::verifyPackets(uneven, plan).error().Text(), "retiming left the frames unevenly spaced");
  // 3003 ticks of 1/90000 s last as long as 1001 of 1/30000 s. The spacing is compared as time, so
  // a copy with another time base passes.
  EXPECT_TRUE(media::verifyPackets(steady(1, 90000, 3003, 4), plan));
}

TEST(ProbePackets, Failures) {
  struct Case {
    std::string json, error;
  };
  // Invalid JSON and an empty stream list give the same message. A time base needs a slash and a
  // denominator other than zero. One packet without a dts rejects the whole list, since a gap in
  // the times would shift every later index.
  for (const auto& c : std::vector<Case>{
           {"nonsense", "could not read the video's frame times"},
           {R"({"streams":[]})", "could not read the video's frame times"},
           {R"({"streams":[{"time_base":"1/0"}]})", "could not read the video's time base"},
           {R"({"streams":[{"time_base":"90000"}]})", "could not read the video's time base"},
           {R"({"streams":[{"time_base":"1/90000"}],"packets":[{"pts":0,"dts":0},{"pts":3003}]})",
            "the video has frames without a time"},
       }) {
    auto p = media::parsePackets(c.json);
    ASSERT_FALSE(p) << c.json;
    EXPECT_EQ(p.error().Text(), c.error) << c.json;
  }
  // The packets may come before the stream that gives their time base.
  auto ok = media::parsePackets(R"({"packets":[{"pts":2,"dts":0}],"streams":[{"time_base":"1/25"}]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->tbDen, 25);
  EXPECT_EQ(ok->pts, (std::vector<int64_t>{2}));
}

TEST(IngestArgs, CopyAndTranscode) {
  // Mapping the first video stream alone leaves out other streams, and -map_metadata 0 carries the
  // tags over. The movflags option belongs to the mov and mp4 muxers, and the extension that
  // counts is the last one of the output name.
  EXPECT_EQ(media::ingestArgs("/v/src.mkv", "/w/master.mov.part.mov", {"-c:v", "copy"}),
            (std::vector<std::string>{"-i", "/v/src.mkv", "-map", "0:v:0", "-an", "-sn", "-dn", "-map_metadata", "0",
                                      "-c:v", "copy", "-movflags", "+use_metadata_tags", "/w/master.mov.part.mov"}));
  auto mkv = media::ingestArgs("/v/src.mkv", "/w/out.MKV", media::proresArgs());
  // The first nine arguments are the same for every output, from -i to the 0 of -map_metadata. For
  // a Matroska name, even in capitals, no -movflags follows.
  EXPECT_EQ(std::vector<std::string>(mkv.begin() + 9, mkv.end()),
            (std::vector<std::string>{"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le", "-vendor",
                                      "apl0", "/w/out.MKV"}));
}

TEST(SettsRescales, Debian) {
  // ffmpeg 5.1 takes setts results as output ticks.
  EXPECT_FALSE(media::settsRescales());
}

// ---- whole ingests ----

media::Details probe(const fs::path& path) {
  auto d = media::ProbeDetails(base::Context(), path.string());
  // ASSERT macros need a function that returns void, so a failed probe throws, which ends the test
  // as a failure.
  if (!d) throw std::runtime_error(d.error().Text());
  return *d;
}

// ingestInto ingests src as <dir>/master<ext> and checks that nothing but
// the working copy is left in the folder.
base::Result<media::Ingested> ingestInto(const fs::path& dir, const fs::path& src, const media::Details& details,
                                         const base::Context& ctx = base::Context(),
                                         const media::Progress& progress = nullptr) {
  // Callers pass a folder of their own for each ingest, as a file left by an earlier one would
  // fail the listing below.
  fs::create_directories(dir);
  auto dst = dir / ("master" + media::IngestExt(src.string(), details));
  auto r = media::Ingest(ctx, src.string(), dst.string(), progress, details);
  std::vector<std::string> left;
  // The folder is listed after Ingest has returned, so a partial file that it left behind would
  // show up here.
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  if (r) {
    EXPECT_EQ(left, (std::vector<std::string>{dst.filename().string()}));
  } else {
    // After a failure the destination must be gone too, not just the partial file.
    EXPECT_TRUE(left.empty()) << fmt::format("{}", fmt::join(left, " "));
  }
  return r;
}

// gappedClip is a 29.97 clip whose presentation runs late by one frame from
// frame 150 on, so its nominal rate is off while its frames keep a cadence.
fs::path gappedClip(const fs::path& dir, const std::string& name, const std::string& preset) {
  auto even = MakeClip(dir / ("even-" + name),
                       {.rate = "30000/1001", .duration = 10, .extraArgs = {"-preset", preset, "-video_track_timescale",
                                                                           "90000"}});
  auto out = dir / name;
  // setts writes to both pts and dts here. The sign is -1 up to packet 149 and +1 from 150 on, so
  // the added time is 0 and then 3003 ticks, one frame at 1/90000. The stream copy keeps the
  // frames themselves unchanged.
  testing_support::FFmpegArgs({"-i", even.string(), "-c", "copy", "-bsf:v", "setts=ts=TS+(sgn(N-149.5)+1)/2*3003",
                               "-video_track_timescale", "90000", out.string()});
  return out;
}

TEST(Ingest, PlainCopyDropsAudioAndKeepsMetadata) {
  TempDir dir;
  auto src = MakeClip(dir / "src.mp4", {.duration = 2, .audio = true,
                                        .tags = {{"creation_time", "2024-05-01T10:20:30Z"}, {"make", "Canon"}}});
  auto details = probe(src);
  std::vector<double> seen;
  auto r = ingestInto(dir / "work", src, details, base::Context(), [&](double p) { seen.push_back(p); });
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_FALSE(r->transcoded);
  EXPECT_EQ(r->details.Audio, 0);
  EXPECT_EQ(r->details.Codec, "h264");
  EXPECT_EQ(r->details.RetimedFrom, 0);
  EXPECT_EQ(r->details.Make, "Canon");
  EXPECT_EQ(r->details.Recorded, details.Recorded);
  EXPECT_NEAR(r->details.Duration, details.Duration, 0.1);
  // The returned details must describe the finished copy, not repeat what was known of the source.
  EXPECT_EQ(r->details, probe(dir / "work" / "master.mp4"));
  ASSERT_FALSE(seen.empty());
  // The last progress report must be exactly 1, or a progress bar would stop short of its end.
  EXPECT_EQ(seen.back(), 1);
}

TEST(Ingest, RetimesAnOffRateClip) {
  TempDir dir;
  for (std::string preset : {"ultrafast", "veryfast"}) {  // without and with B-frames
    SCOPED_TRACE(preset);
    auto src = gappedClip(dir.Path(), preset + ".mp4", preset);
    auto details = probe(src);
    // Without this precondition the clip would be copied as it is and the checks below would say
    // nothing about retiming.
    ASSERT_FALSE(media::AcceptedFrameRate(details.FPS)) << details.FPS;
    auto r = ingestInto(dir / ("work-" + preset), src, details);
    ASSERT_TRUE(r) << r.error().Text();
    // RetimedFrom keeps the source's nominal rate unrounded, and 0 means that the clip wasn't
    // retimed.
    EXPECT_EQ(r->details.RetimedFrom, details.FPS);
    EXPECT_EQ(r->details.FrameRate, "30000/1001");
    EXPECT_FALSE(r->transcoded);
    // The gap is closed: 300 frames at exactly 30000/1001.
    EXPECT_NEAR(r->details.Duration, 300 * 1001.0 / 30000, 0.001);
    auto copied = media::probePackets(base::Context(), (dir / ("work-" + preset) / "master.mp4").string());
    ASSERT_TRUE(copied);
    // The count shows that the gap was closed by moving frames, with none dropped or repeated.
    EXPECT_EQ(copied->pts.size(), 300u);
  }
}

TEST(Ingest, TooManyGapsGiveAPlainCopy) {
  TempDir dir;
  // Decode times jump every 110th frame and presentation times 55 frames
  // later, so file order can't explain the gaps: 65 gaps over 7,200
  // frames, and a nominal rate still within 1 %.
  auto even = MakeClip(dir / "even.mp4", {.width = 64, .height = 36, .rate = "30000/1001", .duration = 240.24,
                                          .extraArgs = {"-preset", "ultrafast", "-video_track_timescale", "90000"}});
  auto src = dir / "gaps.mp4";
  // floor((N+55)/110) first rises at packet 55 and reaches 65 by packet 7199, and floor(N/110)
  // also ends at 65. Between the two jumps PTS-DTS is one frame larger, which breaks the index
  // formula.
  testing_support::FFmpegArgs({"-i", even.string(), "-c", "copy", "-bsf:v", "setts=pts=PTS+floor((N+55)/110)*3003:dts=DTS+floor(N/110)*3003",
                               "-video_track_timescale", "90000", src.string()});
  auto details = probe(src);
  ASSERT_FALSE(media::AcceptedFrameRate(details.FPS)) << details.FPS;
  // 7,200 frames over 7,265 frame lengths give about 29.70, above the bound of about 29.67. The
  // nominal rate is therefore close enough, and the gaps are left as the reason for having no
  // plan.
  ASSERT_GT(details.FPS, 30000.0 / 1001 * 0.99);
  auto packets = media::probePackets(base::Context(), src.string());
  ASSERT_TRUE(packets);
  auto rank = media::ranks(*packets);
  ASSERT_TRUE(rank);
  EXPECT_FALSE(media::placeByFileOrder(*packets, *rank, 3003));
  int gaps = 0;
  // The ultrafast preset uses no B-frames, so neighbours in the file are neighbours in
  // presentation and a larger step is a gap.
  for (size_t i = 1; i < packets->pts.size(); ++i) gaps += packets->pts[i] - packets->pts[i - 1] > 3003;
  EXPECT_EQ(gaps, 65);
  EXPECT_FALSE(media::planRetime(base::Context(), src.string(), details));
  // Having no plan is no failure: the clip is still ingested, with its own timing.
  auto r = ingestInto(dir / "work", src, details);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->details.RetimedFrom, 0);
  EXPECT_FALSE(r->transcoded);
}

TEST(Ingest, CodecTheContainerRefusesIsTranscoded) {
  TempDir dir;
  // IngestExt turns .webm into a .mov target, and the mov muxer refuses a copied VP8 stream, which
  // forces the ProRes route.
  auto src = MakeClip(dir / "src.webm", {.duration = 1, .codec = "libvpx"});
  auto details = probe(src);
  auto r = ingestInto(dir / "work", src, details);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_TRUE(r->transcoded);
  EXPECT_EQ(r->details.Codec, "prores");
  EXPECT_EQ(r->details.PixFmt, "yuv422p10le");
  EXPECT_TRUE(fs::exists(dir / "work" / "master.mov"));
}

TEST(Ingest, UnreadableSourceLeavesNothing) {
  TempDir dir;
  testing_support::WriteFile(dir / "notes.mp4", "not a video at all");
  // The file can't be probed, so the details are made up. A rate of 25 needs no retiming, which
  // leaves the failure to the copy itself.
  auto r = ingestInto(dir / "work", dir / "notes.mp4", withFPS(25, 5));
  ASSERT_FALSE(r);
  // The space after the 1 rules out codes such as 10 and shows that more text follows the status.
  EXPECT_TRUE(r.error().Text().starts_with("ffmpeg failed: exit status 1 ")) << r.error().Text();
}

TEST(Ingest, CancelLeavesNothing) {
  TempDir dir;
  auto src = MakeClip(dir / "src.mp4", {.duration = 2});
  auto details = probe(src);
  // Phase 0 starts with a cancelled context; phase 1 cancels from the progress callback, while the
  // ingest is under way.
  for (int phase = 0; phase < 2; ++phase) {
    auto [ctx, cancel] = base::WithCancel(base::Context());
    if (phase == 0) cancel();  // before anything runs
    auto r = ingestInto(dir / fmt::format("work{}", phase), src, details, ctx, [&](double) { cancel(); });
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(base::kCanceled)) << r.error().Text();
  }
}

// Acceptance of the copy, with a stand-in ffmpeg that writes a prepared
// file as its output and the real ffprobe.
class IngestAcceptance : public ::testing::Test {
 protected:
  void useOutput(const fs::path& prepared) {
    // The shell loop runs through all arguments and leaves the last one, the output path, in last.
    // The script then copies the prepared file there and exits with success, whatever the other
    // arguments ask for.
    testing_support::WriteFile(tools_ / "ffmpeg",
                               fmt::format("#!/bin/sh\nfor last; do :; done\ncp '{}' \"$last\"\n", prepared.string()),
                               fs::perms::owner_all);
    // The chosen folder has to supply ffprobe as well, so a small script hands its arguments on to
    // the real one.
    testing_support::WriteFile(tools_ / "ffprobe", fmt::format("#!/bin/sh\nexec '{}' \"$@\"\n", *base::LookPath("ffprobe")),
                               fs::perms::owner_all);
    ScopedEnv env("FERNQUILL_FFMPEG_DIR", tools_.Path().string());
    // The variable is set for as long as env lives, so it has to be read before this function
    // returns. The choice itself lasts until TearDown.
    media::applyToolDirEnv();
  }
  void TearDown() override { media::resetToolChoice(); }
  TempDir tools_, dir_;
};

TEST_F(IngestAcceptance, IncompleteCopy) {
  auto shortClip = MakeClip(dir_ / "short.mp4", {.duration = 2});
  useOutput(shortClip);
  auto r = ingestInto(dir_ / "work", dir_ / "src.mp4", withFPS(25, 60));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "the working copy is incomplete (2.0 of 60.0 s)");
  // A second short of the source's length is still complete.
  auto ok = ingestInto(dir_ / "work2", dir_ / "src.mp4", withFPS(25, 2.9));
  // Here 2.9 s are expected and 2.0 s arrive, a shortfall of 0.9 s.
  EXPECT_TRUE(ok) << ok.error().Text();
}

TEST_F(IngestAcceptance, CopyWithAudio) {
  auto withAudio = MakeClip(dir_ / "audio.mp4", {.duration = 1, .audio = true});
  useOutput(withAudio);
  // The stated length fits the prepared clip, so the audio stream is what gets the copy refused.
  // ingestInto also checks that the refused file is removed.
  auto r = ingestInto(dir_ / "work", dir_ / "src.mp4", withFPS(25, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "the working copy still has audio");
}

TEST_F(IngestAcceptance, UnreadableCopy) {
  testing_support::WriteFile(dir_ / "junk.mp4", "junk");
  useOutput(dir_ / "junk.mp4");
  auto r = ingestInto(dir_ / "work", dir_ / "src.mp4", withFPS(25, 1));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("the working copy is unreadable: could not read the video: "))
      << r.error().Text();
}

}  // namespace
