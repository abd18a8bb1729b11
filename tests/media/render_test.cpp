/*
 * Checks how a plan and an edit become ffmpeg filters, encoder arguments and finished files. The
 * first tests compare argument lists as text. The later ones make a clip, probe it, let Plan
 * decide the output, run Render and probe what came out, so they need working ffmpeg tools. Each
 * works in its own TempDir, whose listing shows whether part files and motion files were removed.
 * The black bar test also runs Analyze first and measures the brightness of the edges in a decoded
 * frame.
 */
#include "media/render.hpp"

#include <atomic>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "media/analyze.hpp"
#include "media/model_helpers.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"

namespace media {
namespace {

namespace fs = std::filesystem;
using testing_support::ClipSpec;
using testing_support::MakeClip;
using testing_support::TempDir;

using testing_model::FileNames;

Details source(int64_t w, int64_t h) { return testing_model::VideoDetails(w, h); }

TEST(ShapeFilters, OnlyWhatIsNeeded) {
  Details d = source(3840, 2160);
  Output untouched;
  // The planned size equals the source and nothing else is set, so no filter may appear; a
  // needless scale would resample the picture.
  untouched.Size = {3840, 2160};
  EXPECT_TRUE(GeometryFilters(d, untouched).empty());

  Output straightened;
  // ffmpeg takes radians: 2.5 × π / 180 = 0.043633.
  straightened.Rotate = 2.5;
  // Rect holds x, y, width, height, whereas the crop filter wants width and height first. The
  // order of the filters matters too: deinterlacing needs the untouched lines, the crop is
  // measured in the rotated picture, and scaling works on what the crop leaves.
  straightened.Crop = {136, 76, 3566, 2006};
  straightened.Size = {1920, 1080};
  straightened.Deinterlace = true;
  EXPECT_EQ(GeometryFilters(d, straightened),
            (std::vector<std::string>{kDeinterlaceFilter, "rotate=0.043633:ow=iw:oh=ih:bilinear=1",
                                      "crop=3566:2006:136:76", "scale=1920:1080:flags=lanczos"}));

  Output cropOnly;
  cropOnly.Crop = {960, 540, 1920, 1080};
  // The crop already has the output size, so no scale follows it.
  cropOnly.Size = {1920, 1080};
  EXPECT_EQ(shapeFilters(d, cropOnly), (std::vector<std::string>{"crop=1920:1080:960:540"}));

  Output resized;
  resized.Size = {1920, 1080};
  EXPECT_EQ(shapeFilters(source(2560, 1440), resized), (std::vector<std::string>{"scale=1920:1080:flags=lanczos"}));
  // A zero size means that no size was planned, and so there is no scaling.
  Output noSize;
  EXPECT_TRUE(shapeFilters(d, noSize).empty());
}

TEST(RenderArgs, RateAndStabilisation) {
  Output plan;
  // Equal minimum, target and maximum make the rate constant; the buffer is twice the rate, thus
  // two seconds of video.
  plan.BitRate = 40'000'000;
  EXPECT_EQ(rateArgs(plan), (std::vector<std::string>{"-b:v", "40000000", "-minrate", "40000000", "-maxrate",
                                                      "40000000", "-bufsize", "80000000"}));

  // Every range here is a multiple of 16 between 16 and 64, and it shrinks with the scale:
  // strength 1 gives 64 at full size, 32 at half, and at a third 21.3 becomes 16. Smoothing
  // ignores the scale. Its values fit 5 + 25 × strength cut to a whole number: 0.5 gives 17.5, so
  // 17.
  struct Case {
    double strength, scale;
    int64_t range, smoothing;
  } cases[] = {{0.05, 1, 16, 6}, {0.5, 1, 48, 17}, {0.6, 1, 48, 20}, {1, 1, 64, 30}, {1, 1280.0 / 3840, 16, 30},
               {0.5, 0.5, 16, 17}, {1, 0.5, 32, 30}};
  for (auto c : cases) {
    EXPECT_EQ(deshakeRange(c.strength, c.scale), c.range) << c.strength << " " << c.scale;
    EXPECT_EQ(vidstabSmoothing(c.strength), c.smoothing) << c.strength;
  }
  // The crop removes the outer 4 % with the mirrored edges, and the scale restores the size.
  // Halving, truncating and doubling keeps the sides even: 1920 × 0.96 = 1843.2 becomes 1842, and
  // 1036.8 becomes 1036.
  EXPECT_EQ(deshakeFilters(1920, 1080, 0.05, 1),
            (std::vector<std::string>{"deshake=rx=16:ry=16:edge=mirror", "deshake=rx=16:ry=16:edge=mirror",
                                      "crop=trunc(iw*0.96/2)*2:trunc(ih*0.96/2)*2", "scale=1920:1080"}));
  // ffmpeg unescapes a path twice, first for the graph and then for the filter's options. The
  // colon only matters to the options, so its backslash is itself escaped, which makes two. The
  // comma only matters to the graph and needs one.
  EXPECT_EQ(transformFilter("/w/a:b,c.trf", 0.05),
            "vidstabtransform=input=/w/a\\\\:b\\,c.trf:smoothing=6:optzoom=1:interpol=bicubic,unsharp=5:5:0.4:3:3:0");
  // An apostrophe is special at both levels, so it needs three backslashes: an escaped backslash
  // and an escaped quote.
  EXPECT_EQ(detectFilter("/w/it's.trf"), "vidstabdetect=shakiness=6:accuracy=12:stepsize=6:result=/w/it\\\\\\'s.trf");
}

TEST(RenderArgs, TimesAndTemporaryNames) {
  // Negative times are clamped to zero; the others are rounded to milliseconds.
  EXPECT_EQ(ftoa(-1), "0.000");
  EXPECT_EQ(ftoa(1.23456), "1.235");
  EXPECT_EQ(ftoa(12), "12.000");
  // The extension is repeated at the end because ffmpeg picks the container from it. Only a dot in
  // the last path element counts, after a slash or a backslash, so the folder w.d gives no
  // extension.
  EXPECT_EQ(partPath("/w/render-x.mp4"), "/w/render-x.mp4.part.mp4");
  EXPECT_EQ(partPath("/w.d/render"), "/w.d/render.part");
  EXPECT_EQ(partPath("C:\\w.d\\render"), "C:\\w.d\\render.part");
  EXPECT_EQ(partPath("clip.mov"), "clip.mov.part.mov");

  std::vector<double> seen;
  // The span from 0 to 1 is mapped onto 0.35 to 1, so that a later pass continues where an earlier
  // one stopped.
  Progress scaled = scaleProgress([&](double x) { seen.push_back(x); }, 0.35, 1);
  scaled(0);
  scaled(1);
  EXPECT_EQ(seen, (std::vector<double>{0.35, 1}));
  // An empty callback stays empty instead of being wrapped, so a caller can still test whether
  // anybody listens.
  EXPECT_FALSE(scaleProgress({}, 0, 1));
}

TEST(RenderArgs, EncoderFallbackOrder) {
  // Reduces the list of encoders to their names, in the order in which they are to be tried.
  auto names = [](const Output& plan, Capabilities caps) {
    std::vector<std::string> out;
    for (const auto& e : encodersFor(plan, caps)) out.push_back(e.name);
    return out;
  };
  Output h264, hevc, prores;
  h264.Codec = "h264";
  hevc.Codec = "hevc";
  prores.Codec = "prores";
  // The second value switches on all four capabilities at once.
  Capabilities none, all{true, true, true, true};
  using Names = std::vector<std::string>;
  EXPECT_EQ(names(h264, none), Names{"libx264"});
  // HEVC without libx265 isn't an error: the list falls back to H.264, so it is never empty.
  EXPECT_EQ(names(hevc, none), Names{"libx264"});
  EXPECT_EQ(names(hevc, {.X265 = true}), Names{"libx265"});
  // ProRes has a single encoder whatever the hardware offers. For the other codecs the hardware
  // encoders come first and the software encoder last, as the one that needs no device.
  EXPECT_EQ(names(prores, all), Names{"prores_ks"});
  EXPECT_EQ(names(h264, all), (Names{"h264_nvenc", "h264_videotoolbox", "libx264"}));
  EXPECT_EQ(names(hevc, all), (Names{"hevc_nvenc", "hevc_videotoolbox", "libx265"}));

  // Without libx265 an HEVC plan falls back to libx264 with its constant rate.
  hevc.BitRate = 50'000'000;
  auto list = encodersFor(hevc, none);
  auto args = list.back().args(hevc);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 2), (Names{"-c:v", "libx264"}));
  EXPECT_NE(std::find(args.begin(), args.end(), "-minrate"), args.end());

  // x265 takes its limits in kilobits: 50,000,000 becomes 50000, and the buffer is again twice
  // that.
  auto x265 = encodersFor(hevc, {.X265 = true}).back().args(hevc);
  EXPECT_EQ(x265.back(), "log-level=error:strict-cbr=1:vbv-maxrate=50000:vbv-bufsize=100000");
  auto pr = encodersFor(prores, none).back().args(prores);
  EXPECT_EQ(pr, (Names{"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le", "-vendor", "apl0"}));
}

TEST(Render, ProblemRunsNothing) {
  TempDir dir;
  Output plan;
  // The text of the problem must come back word for word. Its numbers deliberately have nothing to
  // do with the source below, and the clip doesn't exist, so any attempt to open it would give a
  // different error.
  plan.Problem = "The picture is too small for HD (852×480 after cropping) and can't be upscaled.";
  auto st = Render(base::Context(), (dir / "missing.mp4").string(), (dir / "luts").string(),
                   (dir / "out.mp4").string(), {}, source(1280, 720), Edit{}, plan);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), plan.Problem);
  // Not even the LUT folder may have been created.
  EXPECT_TRUE(FileNames(dir.Path()).empty());
}

// A trimmed, cropped, straightened, graded and stabilised render of a 4K
// 29.97 clip with a sound track comes out silent, at the planned size, codec
// and duration, and leaves nothing else behind.
TEST(Render, FullEditOf4KClip) {
  TempDir dir;
  fs::path clip = MakeClip(dir / "master.mp4", {.width = 3840,
                                                .height = 2160,
                                                .rate = "30000/1001",
                                                .duration = 1,
                                                .audio = true,
                                                .extraArgs = {"-preset", "ultrafast"}});
  auto details = ProbeDetails(base::Context(), clip.string());
  ASSERT_TRUE(details.has_value()) << details.error().Text();
  Edit edit;
  // Half a second is kept, about 15 frames at 29.97. The tolerance of 0.1 s further down allows
  // for about three frames.
  edit.In = 0.1;
  edit.Out = 0.6;
  edit.Zoom = 1.25;
  edit.Rotate = 1.5;
  edit.Exposure = 0.2;
  edit.Warmth = 0.3;
  edit.Stabilize = 0.5;
  Output plan = Plan(std::nullopt, *details, edit);
  ASSERT_TRUE(plan.Problem.empty()) << plan.Problem;
  // These two checks make sure the edit really leads through the crop and the scale; otherwise the
  // render could pass without using them.
  ASSERT_NE(plan.Crop, Rect{});
  ASSERT_EQ(plan.Size, (Size{1920, 1080}));

  std::vector<double> progress;
  fs::path dest = dir / "render-a.mp4";
  auto st = Render(base::Context(), clip.string(), (dir / "luts").string(), dest.string(),
                   [&](double x) { progress.push_back(x); }, *details, edit, plan);
  ASSERT_TRUE(st.has_value()) << st.error().Text();

  auto got = ProbeDetails(base::Context(), dest.string());
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(got->Codec, "h264");
  EXPECT_EQ(got->Width, 1920);
  EXPECT_EQ(got->Height, 1080);
  EXPECT_EQ(got->Audio, 0);
  EXPECT_NEAR(got->Duration, 0.5, 0.1);
  EXPECT_NEAR(got->FPS, 30000.0 / 1001, 0.01);
  ASSERT_FALSE(progress.empty());
  // The last report has to be exactly 1, and the values may not fall back when stabilising takes
  // more than one pass.
  EXPECT_EQ(progress.back(), 1);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // The LUT folder stays for later use; part files and motion files must be gone.
  EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"luts", "master.mp4", "render-a.mp4"}));
}

TEST(Render, CancelledRenderLeavesNoFile) {
  // Both ways through Render are cancelled, with and without stabilising, since each leaves
  // different temporary files to remove.
  for (double stabilize : {0.0, 0.5}) {
    TempDir dir;
    fs::path clip = MakeClip(dir / "master.mp4", {.duration = 4});
    auto details = ProbeDetails(base::Context(), clip.string());
    ASSERT_TRUE(details.has_value());
    Edit edit;
    edit.In = 0.5;
    edit.Stabilize = stabilize;
    Output plan = Plan(std::nullopt, *details, edit);
    auto [ctx, cancel] = base::WithCancel(base::Context());
    // Atomic, so that the count holds even if the reports come from another thread.
    std::atomic<int> reports = 0;
    auto st = Render(ctx, clip.string(), (dir / "luts").string(), (dir / "render-a.mp4").string(),
                     [&, cancel = cancel](double x) {
                       // Cancels once, on the first report below 1, when ffmpeg is known to be
                       // running and not yet done. Trimming to 3.5 seconds leaves enough work for
                       // such a report to arrive.
                       if (x < 1 && ++reports == 1) cancel();
                     },
                     *details, edit, plan);
    ASSERT_FALSE(st.has_value());
    // The error has to be recognisable as a cancellation, not as an ordinary ffmpeg failure.
    EXPECT_TRUE(base::IsCanceled(st.error())) << st.error().Text();
    EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"master.mp4"})) << stabilize;
  }
}

// Motion files and LUTs in folders whose names mean something inside a filter
// graph still reach ffmpeg intact.
TEST(Render, AwkwardFolderNames) {
  TempDir dir;
  fs::path clip = MakeClip(dir / "master.mp4", {.duration = 1});
  auto details = ProbeDetails(base::Context(), clip.string());
  ASSERT_TRUE(details.has_value());
  // Quotes, brackets, colons, commas, semicolons and backslashes all have a meaning in a filter
  // graph, so one folder name covers them all.
  fs::path work = dir / "it's a [work]: folder, really; \\ yes";
  fs::create_directories(work);
  Edit edit;
  // Stabilising puts the path of the motion file into the graph, and the saturation below does the
  // same for the LUT.
  edit.Stabilize = 0.5;
  edit.Saturation = 0.3;
  Output plan = Plan(std::nullopt, *details, edit);
  fs::path dest = work / "render-a.mp4";
  auto st = Render(base::Context(), clip.string(), (work / "luts").string(), dest.string(), {}, *details, edit, plan);
  ASSERT_TRUE(st.has_value()) << st.error().Text();
  EXPECT_EQ(FileNames(work), (std::vector<std::string>{"luts", "render-a.mp4"}));
}

TEST(Render, IncompleteRenderIsRejected) {
  TempDir dir;
  fs::path clip = MakeClip(dir / "master.mp4", {.duration = 2});
  auto details = ProbeDetails(base::Context(), clip.string());
  ASSERT_TRUE(details.has_value());
  Edit trimmed;
  // The tiny trim is only there to make the plan call for a render. Render then gets an empty
  // edit, and the plan's Out alone decides the expected length.
  trimmed.In = 0.01;
  Output plan = Plan(std::nullopt, *details, trimmed);
  ASSERT_TRUE(plan.Render);

  // Planned 0.6 s longer than the clip: rejected; 0.4 s longer: accepted.
  plan.Out = details->Duration + 0.6;
  fs::path dest = dir / "render-a.mp4";
  auto st = Render(base::Context(), clip.string(), "", dest.string(), {}, *details, Edit{}, plan);
  ASSERT_FALSE(st.has_value());
  // The planned duration is 2.6 s less the trim of 0.01, so it prints as 2.6, and the missing time
  // lies over the allowance. The result is compared before it gets its final name, so dest never
  // appears.
  EXPECT_EQ(st.error().Text(), fmt::format("the render is incomplete (2.0 of {:.1f} s)", plan.Duration()));
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"master.mp4"}));

  plan.Out = details->Duration + 0.4;
  // The same destination works after the rejected attempt. The LUT folder may be empty because
  // nothing is graded.
  st = Render(base::Context(), clip.string(), "", dest.string(), {}, *details, Edit{}, plan);
  EXPECT_TRUE(st.has_value()) << st.error().Text();
  EXPECT_TRUE(fs::exists(dest));
}

// ---------------------------------------------------------------------------
// Black bars: a render of a letterboxed or pillarboxed clip keeps none of
// them, and loses no more than a few pixels of the picture.

// barsClip writes one second of a bright, textured picture of pic size in
// the middle of a black frame of the frame size.
fs::path barsClip(const fs::path& path, Size frame, Size pic) {
  // The grid is drawn before the padding, so the bars stay pure black. The padding is centred:
  // 1600 rows in 2160 start at row 280. The low crf keeps the border between bar and picture sharp
  // enough to measure.
  testing_support::FFmpegArgs(
      {"-f", "lavfi", "-i", fmt::format("color=c=gray:s={}x{}:r=5:d=1", pic.W, pic.H), "-vf",
       fmt::format("drawgrid=w=96:h=96:t=4:c=white@0.5,pad={}:{}:{}:{}:black,format=yuv420p", frame.W, frame.H,
                   (frame.W - pic.W) / 2, (frame.H - pic.H) / 2),
       "-c:v", "libx264", "-preset", "ultrafast", "-crf", "12", path.string()});
  return path;
}

// edgeLevels are the mean luma of a frame's outer rows and columns and of
// its middle.
struct edgeLevels {
  double top = 0, bottom = 0, left = 0, right = 0, middle = 0;
};

edgeLevels firstFrameEdges(const fs::path& video, const fs::path& raw) {
  auto details = testing_model::ProbeOrFail(video);
  // The gray format stores one byte a pixel without headers, so the file must be exactly width ×
  // height bytes.
  testing_support::FFmpegArgs(
      {"-i", video.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", raw.string()});
  std::string px = testing_support::ReadFile(raw);
  const int64_t w = details.Width, h = details.Height;
  EXPECT_EQ(static_cast<int64_t>(px.size()), w * h);
  // EXPECT_EQ doesn't leave the function, so this return keeps the loops from reading past the
  // end. The zero levels it gives back fail the caller's check of the middle.
  if (static_cast<int64_t>(px.size()) != w * h) return {};
  // The cast to uint8_t comes first because char may be signed: a bright 200 would otherwise count
  // as -56.
  auto at = [&](int64_t x, int64_t y) { return static_cast<double>(static_cast<uint8_t>(px[y * w + x])); };
  edgeLevels e;
  for (int64_t x = 0; x < w; ++x) {
    // Dividing each sample by the length of the row gives the mean directly, without a second
    // step.
    e.top += at(x, 0) / static_cast<double>(w);
    e.bottom += at(x, h - 1) / static_cast<double>(w);
  }
  for (int64_t y = 0; y < h; ++y) {
    e.left += at(0, y) / static_cast<double>(h);
    e.right += at(w - 1, y) / static_cast<double>(h);
  }
  int64_t n = 0;
  // Takes the middle half of both axes, in 1920×1080 columns 480 to 1439 and rows 270 to 809, well
  // away from any bar.
  for (int64_t y = h / 4; y < 3 * h / 4; ++y) {
    for (int64_t x = w / 4; x < 3 * w / 4; ++x, ++n) e.middle += at(x, y);
  }
  e.middle /= static_cast<double>(n);
  return e;
}

TEST(Render, CroppedBarsLeaveNoDarkEdges) {
  struct testCase {
    const char* name;
    Size frame, pic;
    bool renders;  // a bar-free 16:9 crop of a 4:3 picture in HD is too small to render
  };
  const testCase cases[] = {
      {"UHD 2.39:1 letterbox", {3840, 2160}, {3840, 1600}, true},
      {"UHD 1.85:1 letterbox", {3840, 2160}, {3840, 2076}, true},
      {"HD 4:3 pillarbox", {1920, 1080}, {1440, 1080}, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir dir;
    fs::path clip = barsClip(dir / "master.mp4", tc.frame, tc.pic);
    Details details = testing_model::ProbeOrFail(clip);
    auto analysis = Analyze(base::Context(), clip.string(), {}, details, dir.Path().string(), {}, "");
    ASSERT_TRUE(analysis.has_value()) << analysis.error().Text();
    Output plan = Plan(*analysis, details, Edit{});
    // With an empty edit, the crop can only come from the bars and not from a zoom or a rotation.
    ASSERT_TRUE(CropsBars(*analysis, details, Edit{}));
    ASSERT_NE(plan.Crop, Rect{});

    // The crop lies inside the picture, a few pixels from its barred edges.
    const Rect pic{(tc.frame.W - tc.pic.W) / 2, (tc.frame.H - tc.pic.H) / 2, tc.pic.W, tc.pic.H};
    const Rect& c = plan.Crop;
    EXPECT_GE(c.X, pic.X);
    EXPECT_GE(c.Y, pic.Y);
    EXPECT_LE(c.X + c.W, pic.X + pic.W);
    EXPECT_LE(c.Y + c.H, pic.Y + pic.H);
    // Each remainder is 0 or 1 since nothing is negative here, so the sum is zero only if all four
    // are even, as 4:2:0 chroma needs.
    EXPECT_EQ(c.X % 2 + c.Y % 2 + c.W % 2 + c.H % 2, 0) << "odd crop " << c.X << "," << c.Y << " " << c.W << "×" << c.H;
    // The measuring picture is 640 wide: its crop may already sit one of its
    // pixels inside the picture, and the bar-free area drops one more.
    const int64_t most = 2 * tc.frame.W / 640 + 2;
    // The bound is 14 pixels for a UHD frame and 8 for HD. It applies to the barred axis only:
    // keeping 16:9 takes far more off the other one, 270 rows from a picture 1440 wide.
    const bool letterbox = tc.pic.H < tc.frame.H;
    if (letterbox) {
      EXPECT_LE(c.Y - pic.Y, most);
      EXPECT_LE(pic.Y + pic.H - c.Y - c.H, most);
    } else {
      EXPECT_LE(c.X - pic.X, most);
      EXPECT_LE(pic.X + pic.W - c.X - c.W, most);
    }

    // The render, or (when it can't be rendered) the crop the preview shows.
    fs::path out = dir / "render-a.mp4";
    if (tc.renders) {
      ASSERT_TRUE(plan.Problem.empty()) << plan.Problem;
      EXPECT_EQ(plan.Reasons, (std::vector<std::string>{"black bars cropped"}));
      auto st = Render(base::Context(), clip.string(), (dir / "luts").string(), out.string(), {}, details, Edit{}, plan);
      ASSERT_TRUE(st.has_value()) << st.error().Text();
    } else {
      ASSERT_FALSE(plan.Problem.empty());
      Output shape;
      // Only the crop is copied. The size stays zero, so the picture isn't scaled and its edges
      // are measured as they are.
      shape.Crop = plan.Crop;
      testing_support::FFmpegArgs({"-i", clip.string(), "-vf", fmt::format("{}", fmt::join(shapeFilters(details, shape), ",")),
                                   "-c:v", "libx264", "-preset", "ultrafast", "-crf", "12", out.string()});
    }
    edgeLevels e = firstFrameEdges(out, dir / "frame.gray");
    // Makes sure that the picture itself is bright, as the edges are only judged relative to it.
    EXPECT_GT(e.middle, 100);
    // A row still inside a bar would be nearly black, and one blended with it clearly darker; the
    // grid lines alone don't lower a mean by a tenth.
    for (double edge : {e.top, e.bottom, e.left, e.right}) EXPECT_GT(edge, 0.9 * e.middle) << "a dark edge";
  }
}

TEST(CheckRender, AudioSizeAndUnreadable) {
  TempDir dir;
  fs::path withAudio = MakeClip(dir / "a.mp4", {.duration = 1, .audio = true});
  fs::path silent = MakeClip(dir / "b.mp4", {.duration = 1});
  Output plan;
  // Matches both clips in size and, with In at zero, in length, so the sound track is the only
  // reason left to refuse the first one.
  plan.Size = {320, 180};
  plan.Out = 1;
  EXPECT_EQ(checkRender(base::Context(), withAudio.string(), plan).error().Text(), "the render has audio");
  EXPECT_TRUE(checkRender(base::Context(), silent.string(), plan).has_value());
  // From here on the size is wrong, yet the junk file below is still reported as unreadable,
  // because a file that can't be probed has no size to compare.
  plan.Size = {1920, 1080};
  EXPECT_EQ(checkRender(base::Context(), silent.string(), plan).error().Text(), "the render is 320×180, not 1920×1080");
  testing_support::WriteFile(dir / "junk.mp4", "junk");
  auto st = checkRender(base::Context(), (dir / "junk.mp4").string(), plan);
  // Only the start is compared, as the rest is the probing tool's own wording.
  EXPECT_EQ(st.error().Text().rfind("the render is unreadable: ", 0), 0u) << st.error().Text();
}

}  // namespace
}  // namespace media
