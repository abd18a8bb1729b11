// Renders and proxies on an ffmpeg without vid.stab whose NVENC encoder is
// listed and passes the capability test but fails real encodes, whose
// hardware decoding fails and whose swatch runs fail after writing their
// pictures: a logging wrapper around the real ffmpeg.
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/process.hpp"
#include "media/grade.hpp"
#include "media/model_helpers.hpp"
#include "media/proxy.hpp"
#include "media/render.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"

namespace media {
namespace {

namespace fs = std::filesystem;
using testing_support::MakeClip;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_model::FileNames;
using testing_model::ProbeOrFail;

// The wrapper is put in place for the whole process, so each test starts from a fresh tool choice
// and fresh capabilities and TearDown gives both up again. What a test then reads from the log are
// the ffmpeg runs of the operation it calls.
class WrappedFFmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ffmpeg = base::LookPath("ffmpeg");
    auto ffprobe = base::LookPath("ffprobe");
    ASSERT_TRUE(ffmpeg && ffprobe);
    fs::create_directories(tools_);
    // Each call is logged before anything else, so failed runs show up too. The shell takes the
    // first pattern that matches: the one ending in "-f null -" has to stay above the general
    // h264_nvenc pattern, or the capability test would fail as well and NVENC would never be
    // tried. Calls that match nothing go on to the real ffmpeg.
    testing_support::WriteFile(tools_ / "ffmpeg", fmt::format(R"sh(#!/bin/sh
echo "$*" >> '{0}'
case "$*" in
  "-hide_banner -filters") '{1}' "$@" | grep -v vidstab; exit 0;;
  "-hide_banner -encoders") '{1}' "$@"; echo " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)"; exit 0;;
  *"-c:v h264_nvenc -f null -") exit 0;;
  *h264_nvenc*) echo "Cannot load libcuda.so.1" >&2; exit 1;;
  *-hwaccel*) echo "hardware decoding failed" >&2; exit 1;;
  *swatch-*) '{1}' "$@"; echo "muxer failed at the end" >&2; exit 1;;
esac
exec '{1}' "$@"
)sh", log_.string(), *ffmpeg), fs::perms::owner_all);
    // ffprobe is linked unwrapped, so probing works as usual and leaves no lines in the log.
    fs::create_symlink(*ffprobe, tools_ / "ffprobe");
    // env lasts only until SetUp returns, so applyToolDirEnv has to run while it is in scope.
    ScopedEnv env("FERNQUILL_FFMPEG_DIR", tools_.string());
    applyToolDirEnv();
    // Capabilities found with another ffmpeg must be dropped before Caps probes the wrapper.
    resetCapabilities();
    Caps();  // probed now, so that the runs below are the operations' own
    clip_ = MakeClip(dir_ / "master.mp4", {.duration = 1.5});
    details_ = ProbeOrFail(clip_);
    // Making and probing the clip may have logged runs of their own. Removing the log last lets
    // the tests count from zero.
    fs::remove(log_);
  }
  void TearDown() override {
    resetToolChoice();
    resetCapabilities();
  }
  // runs lists the wrapped ffmpeg's command lines since SetUp.
  std::vector<std::string> runs() const {
    std::vector<std::string> lines;
    // The wrapper creates the log on its first call, so a missing file means no runs and is not an
    // error.
    if (!fs::exists(log_)) return lines;
    std::string log = testing_support::ReadFile(log_);
    for (size_t pos = 0, nl; (nl = log.find('\n', pos)) != std::string::npos; pos = nl + 1) {
      lines.push_back(log.substr(pos, nl - pos));
    }
    return lines;
  }
  static bool has(const std::string& line, const std::string& text) { return line.find(text) != std::string::npos; }

  // dir_ must stay declared before tools_ and log_, whose initialisers use it.
  TempDir dir_;
  fs::path tools_ = dir_ / "tools";
  fs::path log_ = dir_ / "ffmpeg.log";
  fs::path clip_;
  Details details_;
  // A member and not a local of SetUp, so that a setting in the caller's environment cannot turn
  // hardware encoding off during the test itself.
  ScopedEnv noHWEnc_{"FERNQUILL_NO_HWENC", std::nullopt};
};

TEST_F(WrappedFFmpeg, FailedHardwareEncoderFallsBackAndDeshakeStandsIn) {
  // X265 is compared with itself because it depends on the real ffmpeg. Only the two values the
  // wrapper controls are checked.
  ASSERT_EQ(Caps(), (Capabilities{.VidStab = false, .X265 = Caps().X265, .NVENC = true}));
  Edit edit;
  edit.In = 0.2;
  edit.Stabilize = 0.05;
  Output plan = Plan(std::nullopt, details_, edit);
  std::vector<double> progress;
  fs::path dest = dir_ / "render-a.mp4";
  auto st = Render(base::Context(), clip_.string(), (dir_ / "luts").string(), dest.string(),
                   [&](double x) { progress.push_back(x); }, details_, edit, plan);
  ASSERT_TRUE(st.has_value()) << st.error().Text();

  auto r = runs();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(has(r[0], "-c:v h264_nvenc"));
  EXPECT_TRUE(has(r[1], "-c:v libx264"));
  for (const auto& line : r) {
    // Both attempts must carry the same filters. Halving, truncating and doubling keeps the crop
    // even: for a 320 × 180 picture, 307.2 × 172.8 becomes 306 × 172, which is then scaled back
    // up.
    EXPECT_TRUE(has(line, "-vf deshake=rx=16:ry=16:edge=mirror,deshake=rx=16:ry=16:edge=mirror,"
                          "crop=trunc(iw*0.96/2)*2:trunc(ih*0.96/2)*2,scale=320:180"))
        << line;
    EXPECT_FALSE(has(line, "vidstab"));
  }
  EXPECT_EQ(progress.back(), 1);
  EXPECT_EQ(ProbeOrFail(dest).Width, 320);
  // The full listing also shows that no partial file is left behind and that an ungraded edit
  // creates no luts directory.
  EXPECT_EQ(FileNames(dir_.Path()), (std::vector<std::string>{"ffmpeg.log", "master.mp4", "render-a.mp4", "tools"}));
}

TEST_F(WrappedFFmpeg, EveryEncoderFailingReturnsTheLastError) {
  Edit edit;
  edit.In = 0.2;
  Output plan = Plan(std::nullopt, details_, edit);
  plan.Crop = {0, 0, 640, 360};  // larger than the picture: every encode fails
  auto st = Render(base::Context(), clip_.string(), "", (dir_ / "render-a.mp4").string(), {}, details_, edit, plan);
  ASSERT_FALSE(st.has_value());
  // rfind with position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(st.error().Text().rfind("ffmpeg failed: exit status 1 ", 0), 0u) << st.error().Text();
  // The libcuda message comes from the NVENC attempt. Its absence shows that the error returned is
  // that of the second run.
  EXPECT_EQ(st.error().Text().find("libcuda"), std::string::npos) << st.error().Text();
  EXPECT_EQ(runs().size(), 2u);
  EXPECT_FALSE(fs::exists(dir_ / "render-a.mp4"));
  EXPECT_FALSE(fs::exists(dir_ / "render-a.mp4.part.mp4"));
}

TEST_F(WrappedFFmpeg, StabilizedProxyWithDeshake) {
  Edit edit;
  edit.Stabilize = 0.5;
  Output plan = Plan(std::nullopt, details_, edit);
  fs::path proxies = dir_ / "proxies";
  std::string file = StabilizeProxyFile(clip_.string(), proxies.string(), details_, plan);
  EXPECT_TRUE(file.ends_with("-deshake48.mp4")) << file;
  auto made = StabilizeProxy(base::Context(), clip_.string(), proxies.string(), {}, details_, plan);
  ASSERT_TRUE(made.has_value()) << made.error().Text();
  EXPECT_EQ(*made, file);
  EXPECT_EQ(FileNames(proxies), (std::vector<std::string>{fs::path(file).filename().string()}));
  auto r = runs();
  ASSERT_FALSE(r.empty());
  // Only the last run is checked, since failed attempts may come before the one that made the
  // file.
  EXPECT_TRUE(has(r.back(), "deshake=rx=48:ry=48:edge=mirror"));
}

TEST_F(WrappedFFmpeg, PlayProxyTriesHardwareDecodingFirst) {
  // Only the description is changed to 4K HEVC. The clip on disk is still the small one, which
  // keeps the test quick while the choice of decoding follows the details passed in.
  Details big = details_;
  big.Codec = "hevc";
  big.Width = 3840;
  big.Height = 2160;
  fs::path dest = dir_ / "play.mp4";
  std::vector<double> progress;
  auto st = PlayProxy(base::Context(), clip_.string(), dest.string(), [&](double x) { progress.push_back(x); }, big);
  ASSERT_TRUE(st.has_value()) << st.error().Text();
  auto r = runs();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(has(r[0], "-hwaccel auto -i"));
  EXPECT_FALSE(has(r[1], "-hwaccel"));
  EXPECT_TRUE(has(r[1], "-vf scale=1920:1080 -fps_mode passthrough -c:v libx264"));
  EXPECT_TRUE(fs::exists(dest));

  // A first attempt that was cancelled is not followed by a second.
  fs::remove(log_);
  auto [ctx, cancel] = base::WithCancel(base::Context());
  cancel();
  st = PlayProxy(ctx, clip_.string(), (dir_ / "play2.mp4").string(), {}, big);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(base::IsCanceled(st.error()));
  // The context is cancelled before the call, so whether a first process still gets started is
  // left open. A second one would mean the cancellation was taken for a decoding failure.
  EXPECT_LE(runs().size(), 1u);
  EXPECT_FALSE(fs::exists(dir_ / "play2.mp4.part.mp4"));
}

TEST_F(WrappedFFmpeg, FailedSwatchRunLeavesEarlierSwatchesAndNoPartialFiles) {
  fs::path swatches = dir_ / "swatches";
  fs::create_directories(swatches);
  // Plain text in place of a picture, so that any overwriting shows in the comparison at the end.
  testing_support::WriteFile(swatches / "swatch-warm.jpg", "an earlier swatch");
  std::vector<std::string> ids;
  // All looks are asked for at once, and the single run expected below has to cover them together.
  for (const Look& look : Looks) ids.emplace_back(look.ID);
  Edit edit;
  Output plan = Plan(std::nullopt, details_, edit);
  auto got = Swatches(base::Context(), clip_.string(), ids, 160, 0.5, 0, details_, edit, plan,
                      (dir_ / "luts").string(), swatches.string());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), "could not render the looks: exit status 1 muxer failed at the end");
  // The run wrote every picture before it failed; none of them is taken.
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_TRUE(has(runs()[0], "swatch-warm.jpg.part.jpg"));
  EXPECT_EQ(FileNames(swatches), (std::vector<std::string>{"swatch-warm.jpg"}));
  EXPECT_EQ(testing_support::ReadFile(swatches / "swatch-warm.jpg"), "an earlier swatch");
}

}  // namespace
}  // namespace media
