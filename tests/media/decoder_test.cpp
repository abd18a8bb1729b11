// Reading frames and keeping and grading stills, on generated clips.
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "media/decoder.hpp"
#include "media/lut.hpp"
#include "media/runtime.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::MakeClip;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// A probe failure becomes an exception carrying the probe's text, so a test stops there instead of
// dereferencing an empty result.
media::Info infoOf(const fs::path& clip) {
  auto i = media::Probe(base::Context(), clip.string());
  if (!i) throw std::runtime_error(i.error().Text());
  return *i;
}

TEST(PreviewSize, Examples) {
  struct Case {
    int64_t w, h;
    int maxWidth;
    std::pair<int, int> want;
  };
  // Both sides come out even and the picture is never enlarged. 1001 rounds down to 1000, giving
  // 1000×750; 321×181 under a limit of 1000 becomes 320×180; 1080×1920 at 960 has a height of
  // 1706.67, cut to 1706. A missing side, or a limit of 1 that rounds down to 0, gives {0, 0}.
  for (const auto& c : std::vector<Case>{{1920, 1080, 960, {960, 540}},
                                         {1440, 1080, 1001, {1000, 750}},
                                         {321, 181, 1000, {320, 180}},
                                         {1080, 1920, 960, {960, 1706}},
                                         {0, 1080, 960, {0, 0}},
                                         {1920, 0, 960, {0, 0}},
                                         {1920, 1080, 1, {0, 0}}}) {
    EXPECT_EQ(media::PreviewSize({c.w, c.h, 25, 10}, c.maxWidth), c.want) << c.w << "x" << c.h << "@" << c.maxWidth;
  }
}

TEST(SeekTo, Examples) {
  // The seek aims a quarter of a frame early. At 25 fps a frame lasts 0.04 s, so 0.1 becomes 0.1 -
  // 0.01 = 0.09. The result stops at zero, and with a rate of 0 there is no frame length to
  // subtract, so the time passes unchanged.
  EXPECT_EQ(media::seekTo(0.1, 25), "0.0900");
  EXPECT_EQ(media::seekTo(0.005, 25), "0.0000");
  EXPECT_EQ(media::seekTo(5, 0), "5.0000");
  EXPECT_EQ(media::seekTo(12.5, 30000.0 / 1001), "12.4917");
}

TEST(Decoder, ReadsEveryWholeFrameThenEndOfStream) {
  TempDir dir;
  auto clip = MakeClip(dir / "seven.mp4", {.duration = 0.28});  // 7 frames at 25 fps
  auto info = infoOf(clip);
  auto d = media::NewDecoder(clip.string(), info, 160, 0);
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ((*d)->Width(), 160);
  EXPECT_EQ((*d)->Height(), 90);
  for (int round = 0; round < 2; ++round) {  // after the end, the video starts again
    for (int i = 0; i < 7; ++i) {
      auto f = (*d)->Next();
      ASSERT_TRUE(f) << "frame " << i << ": " << f.error().Text();
      EXPECT_EQ(f->Image.Width, 160);
      EXPECT_EQ(f->Image.Height, 90);
      // Four bytes per pixel with no padding between rows: 160 × 90 × 4 = 57600.
      EXPECT_EQ(f->Image.Pix.size(), 160u * 90 * 4);
      EXPECT_EQ(f->Image.Pix[3], 255);  // alpha
      EXPECT_EQ(f->Duration, std::chrono::milliseconds(40));
    }
    // The end is reported once, as an error of its own kind; the Next after it starts the second
    // round at the first frame.
    auto end = (*d)->Next();
    ASSERT_FALSE(end);
    EXPECT_TRUE(end.error().Is(media::kEndOfStream));
  }
  // Position counts on across the restart instead of wrapping: two rounds of 7 frames make 14/25
  // s. Only Rewind takes it back to 0.
  EXPECT_DOUBLE_EQ((*d)->Position(), 14.0 / 25);
  ASSERT_TRUE((*d)->Rewind());
  EXPECT_DOUBLE_EQ((*d)->Position(), 0);
  ASSERT_TRUE((*d)->Next());
  ASSERT_TRUE((*d)->Close());
  // Closing twice must succeed. After Close, Next keeps reporting the end of the stream and does
  // not start the video again as it does after a natural end.
  ASSERT_TRUE((*d)->Close());
  EXPECT_TRUE((*d)->Next().error().Is(media::kEndOfStream));
  // The decoding process has the clip's path among its arguments, so a search for that path shows
  // whether Close left one running.
  EXPECT_TRUE(testing_support::ProcessesWithArgument(clip.string()).empty());
}

TEST(Decoder, StartIsClampedAndSeeksToTheFrame) {
  TempDir dir;
  // Red for the first second, then blue.
  auto clip = dir / "colours.mp4";
  testing_support::FFmpegArgs({"-f", "lavfi", "-i", "color=red:s=320x180:r=25:d=1", "-f", "lavfi", "-i",
                               "color=blue:s=320x180:r=25:d=1", "-filter_complex", "[0:v][1:v]concat=n=2:v=1[v]",
                               "-map", "[v]", "-c:v", "libx264", "-pix_fmt", "yuv420p", clip.string()});
  auto info = infoOf(clip);
  struct Case {
    double start, position;
    bool red;
  };
  // A start below 0 becomes 0 and one past the end becomes the duration; 0.5 lies in the red
  // second and 1.2 in the blue one.
  for (const auto& c : std::vector<Case>{{-3, 0, true}, {0.5, 0.5, true}, {1.2, 1.2, false}, {99, info.Duration, false}}) {
    SCOPED_TRACE(c.start);
    auto d = media::NewDecoder(clip.string(), info, 320, c.start);
    ASSERT_TRUE(d);
    EXPECT_DOUBLE_EQ((*d)->Position(), c.position);
    auto f = (*d)->Next();
    if (c.start > info.Duration) {
      // Seeking to the very end may leave no whole frame.
      if (!f) continue;
    }
    ASSERT_TRUE(f) << f.error().Text();
    const uint8_t* px = f->Image.At(160, 90);
    // Pixels are RGBA, so index 0 is red and index 2 is blue. The threshold of 200 leaves room for
    // what the YUV conversion and lossy encoding change.
    EXPECT_EQ(px[0] > 200, c.red) << int(px[0]) << "," << int(px[2]);
    EXPECT_EQ(px[2] > 200, !c.red) << int(px[0]) << "," << int(px[2]);
  }
}

TEST(Decoder, FiltersBeforeAndAfterTheScale) {
  TempDir dir;
  auto clip = MakeClip(dir / "a.mp4", {.width = 640, .height = 360, .duration = 0.2});
  auto info = infoOf(clip);
  // Crop the left half away, then turn the picture black after the scale.
  auto d = media::NewFilteredDecoder(clip.string(), info, 320, 0, {"crop=iw/2:ih:iw/2:0"}, {"lutrgb=r=0:g=0:b=0"});
  ASSERT_TRUE(d);
  auto f = (*d)->Next();
  ASSERT_TRUE(f) << f.error().Text();
  // The crop leaves 320×360, yet the frame is still 320×180: the output size follows from the info
  // and the width limit, not from what the first filters produce.
  EXPECT_EQ(f->Image.Pix.size(), 320u * 180 * 4);
  EXPECT_EQ(f->Image.At(100, 100)[0], 0);
  // The second filter sets only r, g and b, so alpha stays opaque.
  EXPECT_EQ(f->Image.At(100, 100)[3], 255);
}

TEST(Decoder, Refusals) {
  TempDir dir;
  // A zero picture size is refused on creation, with no frame read.
  auto none = media::NewDecoder("/x.mp4", {0, 0, 25, 10}, 960, 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "could not decode the video: the video has no picture size");

  // An unreadable file shows as an immediate end of stream.
  testing_support::WriteFile(dir / "junk.mp4", "junk");
  // The given size is usable, so creation succeeds and the bad content shows only at the first
  // Next.
  auto junk = media::NewDecoder((dir / "junk.mp4").string(), {320, 180, 0, 10}, 960, 0);
  ASSERT_TRUE(junk);
  EXPECT_TRUE((*junk)->Next().error().Is(media::kEndOfStream));
  // A rate the probe could not tell counts as 30 frames per second.
  EXPECT_DOUBLE_EQ((*junk)->Position(), 0);
  // Close must also work when no frame was ever asked for.
  auto neverStarted = media::NewDecoder((dir / "junk.mp4").string(), {320, 180, 0, 10}, 960, 0);
  EXPECT_TRUE((*neverStarted)->Close());
}

TEST(Decoder, PartialLastFrameIsDropped) {
  TempDir dir;
  // A stand-in ffmpeg writes two and a half 4×2 frames.
  testing_support::WriteFile(dir / "ffmpeg", "#!/bin/sh\nhead -c 80 /dev/zero\n", fs::perms::owner_all);
  testing_support::WriteFile(dir / "ffprobe", "#!/bin/sh\n", fs::perms::owner_all);
  {
    // The variable is needed only while the tool directory is applied; the choice made from it
    // still holds for the decoder below.
    ScopedEnv env("FERNQUILL_FFMPEG_DIR", dir.Path().string());
    media::applyToolDirEnv();
  }
  // A 4×2 RGBA frame takes 32 bytes, so 80 bytes hold two frames and 16 bytes left over. The rate
  // of 0 counts as 30, which makes each frame 1/30 s, or 33333333 ns once truncated.
  auto d = media::NewDecoder("/x.mp4", {4, 2, 0, 1}, 4, 0);
  ASSERT_TRUE(d);
  ASSERT_TRUE((*d)->Next());
  auto second = (*d)->Next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Duration, std::chrono::nanoseconds(33'333'333));
  EXPECT_TRUE((*d)->Next().error().Is(media::kEndOfStream));
  // The incomplete frame does not advance the position: two whole frames give 2/30.
  EXPECT_DOUBLE_EQ((*d)->Position(), 2.0 / 30);
  // The tool choice outlives this test's directory, so it is dropped before other tests run.
  media::resetToolChoice();
}

TEST(Decoder, CloseFromAnotherThread) {
  TempDir dir;
  auto clip = MakeClip(dir / "long.mp4", {.duration = 20, .extraArgs = {"-preset", "ultrafast"}});
  auto d = media::NewDecoder(clip.string(), infoOf(clip), 320, 0);
  ASSERT_TRUE(d);
  // Atomic because the reader thread sets it while this thread polls it.
  std::atomic<bool> reading = false;
  std::thread reader([&] {
    while ((*d)->Next()) reading = true;
  });
  // Close as soon as frames come, while most of the clip is still to read.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!reading && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE((*d)->Close());
  // The reader's loop ends only when Next fails, which Close brings about. Joining before Position
  // is read also means no frame is being counted at that moment.
  reader.join();
  // A position short of the full 20 s shows that Close cut the reading off rather than waiting for
  // the clip to finish.
  EXPECT_LT((*d)->Position(), 20);
  EXPECT_TRUE(testing_support::ProcessesWithArgument(clip.string()).empty());
}

// ---- stills ----

TEST(PreviewStill, KeepsTheFrameAndGradesIt) {
  TempDir dir;
  auto clip = MakeClip(dir / "a.mp4", {.width = 640, .height = 360, .duration = 1});
  auto info = infoOf(clip);
  auto still = (dir / "preview-still.nut").string();
  ASSERT_TRUE(media::PreviewStill(base::Context(), clip.string(), info, 320, 0.5, still, {}));
  ASSERT_TRUE(fs::exists(still));
  // ffmpeg 5.1's showinfo names no chroma location.
  EXPECT_EQ(media::stillChroma(still), "");

  // With no filters the kept frame comes back ungraded, as the baseline for the brightness
  // comparison below.
  auto plain = media::GradeStill(base::Context(), still, info, 320, {});
  ASSERT_TRUE(plain) << plain.error().Text();
  EXPECT_EQ(plain->Width, 320);
  EXPECT_EQ(plain->Height, 180);
  EXPECT_EQ(plain->Pix.size(), 320u * 180 * 4);

  // A real grade: three stops darker through the grade LUT.
  media::Details details;
  details.Width = 640;
  details.Height = 360;
  details.Matrix = "bt709";
  details.Range = "tv";
  media::Edit edit;
  edit.Exposure = -1;
  auto filters = media::ColorFilters((dir / "luts").string(), details, edit);
  ASSERT_TRUE(filters) << filters.error().Text();
  // An empty list would leave the frame ungraded, and the comparison would then say nothing about
  // the LUT.
  ASSERT_FALSE(filters->empty());
  auto graded = media::GradeStill(base::Context(), still, info, 320, *filters);
  ASSERT_TRUE(graded) << graded.error().Text();
  ASSERT_EQ(graded->Pix.size(), plain->Pix.size());
  double sumPlain = 0, sumGraded = 0;
  // Steps over alpha, whose constant value would pull the two sums closer together.
  for (size_t i = 0; i < plain->Pix.size(); i += 4) {
    sumPlain += plain->Pix[i] + plain->Pix[i + 1] + plain->Pix[i + 2];
    sumGraded += graded->Pix[i] + graded->Pix[i + 1] + graded->Pix[i + 2];
  }
  // Less than half the light but more than none: the grade darkens the picture without turning it
  // black.
  EXPECT_LT(sumGraded, sumPlain * 0.5);
  EXPECT_GT(sumGraded, 0);

  // Graded at another width than it was kept: refused, not distorted.
  auto wrong = media::GradeStill(base::Context(), still, info, 160, {});
  ASSERT_FALSE(wrong);
  // The check is on the byte count: the kept 320×180 frame gives 230400 bytes, while 160×90 needs
  // 57600.
  EXPECT_EQ(wrong.error().Text(), "graded frame is 230400 bytes, not 160×90");
}

TEST(PreviewStill, ChromaLocationMemory) {
  const std::string still = "/work/d1/preview-still.nut";
  media::rememberChroma(still,
                        "[Parsed_showinfo_1 @ 0x1] config in time_base: 1/12800, frame_rate: 25/1\n"
                        "[Parsed_showinfo_1 @ 0x1] n:   0 pts:    256 pts_time:0.02 fmt:yuv420p10le cl:left sar:1/1 "
                        "s:960x540 i:P iskey:1 type:I\n"
                        "[Parsed_showinfo_1 @ 0x1] n:   1 cl:topleft\n");
  // The value comes from the first frame line that names one; the config line has none and the
  // later topleft is ignored.
  EXPECT_EQ(media::stillChroma(still), "left");
  auto args = media::gradeStillArgs(still, {"lut3d=file=x.cube"});
  // The chroma option stands before -i because ffmpeg applies an input option to the input that
  // follows it.
  EXPECT_EQ(args, (std::vector<std::string>{"-v", "error", "-nostdin", "-chroma_sample_location", "left", "-i", still,
                                            "-vf", "lut3d=file=x.cube", "-frames:v", "1", "-pix_fmt", "rgba", "-f",
                                            "rawvideo", "-"}));
  // An unspecified location replaces the remembered left with nothing, so an old value cannot
  // carry over to a new still at the same path.
  media::rememberChroma(still, "[Parsed_showinfo_1 @ 0x1] n:   0 fmt:yuv420p cl:unspecified sar:1/1\n");
  EXPECT_EQ(media::stillChroma(still), "");
  // Neither line counts: the first has cl: but is not from showinfo, and in the second cl: is only
  // the tail of maxcl:.
  media::rememberChroma(still, "[h264 @ 0x2] cl:left\nmaxcl:left showinfo\n");
  EXPECT_EQ(media::stillChroma(still), "");
  EXPECT_EQ(media::gradeStillArgs(still, {}),
            (std::vector<std::string>{"-v", "error", "-nostdin", "-i", still, "-frames:v", "1", "-pix_fmt", "rgba",
                                      "-f", "rawvideo", "-"}));
}

TEST(PreviewStill, FailureKeepsNoChromaLocation) {
  TempDir dir;
  auto still = (dir / "still.nut").string();
  // Plants a value first, so the empty result below shows that a failed PreviewStill clears it.
  media::rememberChroma(still, "showinfo n:0 cl:left\n");
  auto st = media::PreviewStill(base::Context(), (dir / "missing.mp4").string(), {320, 180, 25, 2}, 320, 1, still, {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            fmt::format("could not keep the frame: exit status 1: {}: No such file or directory",
                        (dir / "missing.mp4").string()));
  EXPECT_EQ(media::stillChroma(still), "");

  // No still was written, so ffmpeg fails on its input. The exit status is reported, not a
  // complaint about the size of the missing output.
  auto grade = media::GradeStill(base::Context(), still, {320, 180, 25, 2}, 320, {});
  ASSERT_FALSE(grade);
  EXPECT_TRUE(grade.error().Text().starts_with("could not grade the frame: exit status 1")) << grade.error().Text();
}

}  // namespace
