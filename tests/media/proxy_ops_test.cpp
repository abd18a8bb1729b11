/*
 * Runs the real ffmpeg work behind playback proxies, stabilized proxies and look previews on small
 * generated clips. A clip is made and probed, and its details, mostly with a plan built from an
 * Edit, go to the function under test, which writes into a temporary folder. Besides the results,
 * the tests compare the full list of files left behind, since success must leave no partial files
 * and failure nothing new. For stabilization the file name is the cache: a key for the source plus
 * filter and strength decide whether an existing proxy is used again.
 */
#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "media/grade.hpp"
#include "media/image.hpp"
#include "media/model_helpers.hpp"
#include "media/proxy.hpp"
#include "media/render.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"

namespace media {
namespace {

namespace fs = std::filesystem;
using testing_support::MakeClip;
using testing_support::TempDir;

using testing_model::FileNames;
Details probe(const fs::path& path) { return testing_model::ProbeOrFail(path); }

TEST(PlayProxy, ScalesLargeClipsDown) {
  TempDir dir;
  fs::path clip = MakeClip(dir / "master.mp4", {.width = 2560, .height = 1440, .duration = 1, .extraArgs = {"-preset", "ultrafast"}});
  Details details = probe(clip);
  std::vector<double> progress;
  fs::path dest = dir / "play.mp4";
  auto st = PlayProxy(base::Context(), clip.string(), dest.string(), [&](double x) { progress.push_back(x); }, details);
  ASSERT_TRUE(st.has_value()) << st.error().Text();
  Details got = probe(dest);
  // The height follows from the aspect ratio: 2560x1440 fitted to a width of 1920 gives 1080.
  EXPECT_EQ(got.Width, 1920);
  EXPECT_EQ(got.Height, 1080);
  EXPECT_EQ(got.Codec, "h264");
  ASSERT_FALSE(progress.empty());
  // A progress display waits for exactly 1, so the last report must not stop just short of it.
  EXPECT_EQ(progress.back(), 1);
  // The exact list also proves that no partial output remains beside the finished proxy.
  EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"master.mp4", "play.mp4"}));
}

TEST(PlayProxy, FailureLeavesNothing) {
  TempDir dir;
  testing_support::WriteFile(dir / "master.mp4", "not a video");
  // The details are written by hand because the junk file can't be probed. They describe a large
  // HEVC video, so the work gets as far as running the tool and fails there.
  Details details;
  details.Width = 3840;
  details.Height = 2160;
  details.Codec = "hevc";
  details.Duration = 1;
  auto st = PlayProxy(base::Context(), (dir / "master.mp4").string(), (dir / "play.mp4").string(), {}, details);
  ASSERT_FALSE(st.has_value());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // tool's own reason follows.
  EXPECT_EQ(st.error().Text().rfind("could not make the playback proxy: ", 0), 0u) << st.error().Text();
  EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"master.mp4"}));

  auto [ctx, cancel] = base::WithCancel(base::Context());
  cancel();
  // Cancellation has to be recognisable in the error even though this file would have failed
  // anyway.
  st = PlayProxy(ctx, (dir / "master.mp4").string(), (dir / "play.mp4").string(), {}, details);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(base::IsCanceled(st.error()));
}

// Builds the plan from the strength alone; the rest of the edit keeps its defaults, so proxies in
// these tests differ by strength and source.
Output stabilized(const Details& details, double strength) {
  Edit edit;
  edit.Stabilize = strength;
  return Plan(std::nullopt, details, edit);
}

TEST(StabilizeProxy, MakesReusesAndReplaces) {
  TempDir dir;
  fs::path clip = MakeClip(dir / "master.mp4", {.duration = 1.5});
  fs::path proxies = dir / "proxies";
  Details details = probe(clip);
  // Not every ffmpeg build has the vidstab filter. Without it the deshake filter is used, which
  // has another number in the file name and leaves no motion file to check, so the expectations
  // follow this flag.
  const bool vidstab = Caps().VidStab;
  const std::string key = sourceKey(clip.string(), details, stabilized(details, 0.5));
  ASSERT_EQ(key.size(), 12u);

  // The name ends in the filter's setting derived from the strength: with vidstab, 0.5 gives 17
  // and 0.6 gives 20. Strengths that lead to the same number therefore share a file.
  Output half = stabilized(details, 0.5);
  std::string expected =
      (proxies / ("stab-" + key + (vidstab ? "-vidstab17.mp4" : "-deshake16.mp4"))).string();
  EXPECT_EQ(StabilizeProxyFile(clip.string(), proxies.string(), details, half), expected);

  std::vector<double> progress;
  auto made = StabilizeProxy(base::Context(), clip.string(), proxies.string(),
                             [&](double x) { progress.push_back(x); }, details, half);
  ASSERT_TRUE(made.has_value()) << made.error().Text();
  EXPECT_EQ(*made, expected);
  Details got = probe(*made);
  EXPECT_EQ(got.Width, 320);
  EXPECT_EQ(got.Height, 180);
  EXPECT_EQ(progress.back(), 1);
  // The motion file carries the key but no strength, because the movement found in a source is the
  // same however strongly it is smoothed.
  const fs::path motion = proxies / ("stab-" + key + ".trf");
  if (vidstab) {
    EXPECT_TRUE(fs::exists(motion));
  }

  // A second request returns the file without running anything.
  progress.clear();
  made = StabilizeProxy(base::Context(), clip.string(), proxies.string(), [&](double x) { progress.push_back(x); },
                        details, half);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(*made, expected);
  // No progress at all is the sign that the existing file was returned without starting any work.
  EXPECT_TRUE(progress.empty());

  // Another strength reuses the motion file and replaces the proxy.
  if (vidstab) {
    // An unchanged time shows that the slow analysis wasn't repeated for the new strength. The
    // file list then shows that the proxy for 0.5 was deleted, so one source doesn't pile up
    // proxies.
    auto motionTime = fs::last_write_time(motion);
    Output more = stabilized(details, 0.6);
    made = StabilizeProxy(base::Context(), clip.string(), proxies.string(), {}, details, more);
    ASSERT_TRUE(made.has_value()) << made.error().Text();
    EXPECT_EQ(*made, (proxies / ("stab-" + key + "-vidstab20.mp4")).string());
    EXPECT_EQ(fs::last_write_time(motion), motionTime);
    EXPECT_EQ(FileNames(proxies), (std::vector<std::string>{"stab-" + key + "-vidstab20.mp4", "stab-" + key + ".trf"}));
  }

  // Touching the source gives it another key.
  fs::last_write_time(clip, fs::last_write_time(clip) + std::chrono::seconds(5));
  // The key takes in the source's modification time, so a proxy made from older content is no
  // longer found under the new name.
  EXPECT_NE(sourceKey(clip.string(), details, half), key);
  EXPECT_NE(StabilizeProxyFile(clip.string(), proxies.string(), details, half), expected);
}

// Changes one input at a time and expects another key for each, then asks again with the first
// inputs to show that the key is stable.
TEST(StabilizeProxy, KeyDependsOnWhatShapesTheProxy) {
  TempDir dir;
  fs::path clip = MakeClip(dir / "master.mp4", {.duration = 1});
  Details details = probe(clip);
  Output plan = stabilized(details, 0.5);
  std::string key = sourceKey(clip.string(), details, plan);
  Output deinterlaced = plan;
  deinterlaced.Deinterlace = true;
  EXPECT_NE(sourceKey(clip.string(), details, deinterlaced), key);
  Details bigger = details;
  bigger.Width = 640;
  bigger.Height = 360;
  EXPECT_NE(sourceKey(clip.string(), bigger, plan), key);
  // A source that doesn't exist must still give a key instead of failing.
  EXPECT_NE(sourceKey((dir / "missing.mp4").string(), details, plan), key);
  EXPECT_EQ(sourceKey(clip.string(), details, plan), key);
}

TEST(StabilizeProxy, RefusesUnstabilisedAndCleansUpWhenCancelled) {
  TempDir dir;
  fs::path clip = MakeClip(dir / "master.mp4", {.duration = 3});
  fs::path proxies = dir / "proxies";
  Details details = probe(clip);
  // Strength 0 is refused with an error; the function doesn't quietly return a plain copy.
  auto made = StabilizeProxy(base::Context(), clip.string(), proxies.string(), {}, details, stabilized(details, 0));
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().Text(), "the edit isn't stabilized");

  auto [ctx, cancel] = base::WithCancel(base::Context());
  made = StabilizeProxy(ctx, clip.string(), proxies.string(),
                        [cancel = cancel](double x) {
                          // Cancelling between 0 and 1 hits the work while it is under way, when
                          // temporary files may exist. Cancelling at 0 or 1 would test the moment
                          // before or after.
                          if (x > 0 && x < 1) cancel();
                        },
                        details, stabilized(details, 0.5));
  ASSERT_FALSE(made.has_value());
  EXPECT_TRUE(base::IsCanceled(made.error())) << made.error().Text();
  // An unfinished motion file has to go as well, or a later request could take it for a complete
  // one.
  EXPECT_TRUE(FileNames(proxies).empty());
}

TEST(RemoveOtherProxies, KeepsTheOneMotionFilesAndPartialFiles) {
  TempDir dir;
  // Of these names just "stab-a-vidstab17.mp4" may be removed. The ".part.mp4" file may belong to
  // a proxy still being written, although it too starts with "stab-" and ends in ".mp4".
  for (const char* name : {"stab-a-vidstab17.mp4", "stab-b-vidstab20.mp4", "stab-c-vidstab6.mp4.part.mp4",
                           "stab-a.trf", "play.mp4", "stab-d.mov"}) {
    testing_support::WriteFile(dir / name, "x");
  }
  removeOtherProxies(dir.Path().string(), (dir / "stab-b-vidstab20.mp4").string());
  EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"play.mp4", "stab-a.trf", "stab-b-vidstab20.mp4",
                                                         "stab-c-vidstab6.mp4.part.mp4", "stab-d.mov"}));
  // A folder that doesn't exist yet is no error, so the call must return without throwing.
  removeOtherProxies((dir / "missing").string(), "");
}

TEST(Swatches, OneStillPerLookInOrder) {
  TempDir dir;
  fs::path clip = MakeClip(dir / "master.mp4", {.width = 640, .height = 360, .duration = 1});
  Details details = probe(clip);
  Edit edit;
  edit.Exposure = 0.1;
  Output plan = Plan(std::nullopt, details, edit);
  std::vector<std::string> ids;
  for (const Look& look : Looks) ids.emplace_back(look.ID);
  // A look added to the table changes this count, and the checks below then cover it through the
  // same list.
  ASSERT_EQ(ids.size(), 8u);

  fs::path swatches = dir / "swatches";
  auto got = Swatches(base::Context(), clip.string(), ids, 240, 0.4, 0, details, edit, plan,
                      (dir / "luts").string(), swatches.string());
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  ASSERT_EQ(got->size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    // Callers match pictures to looks by position, so the paths must come back in the order of the
    // IDs.
    EXPECT_EQ((*got)[i], (swatches / ("swatch-" + ids[i] + ".jpg")).string());
    auto image = DecodeImage(testing_support::ReadFile((*got)[i]));
    ASSERT_TRUE(image.has_value()) << (*got)[i];
    EXPECT_EQ(image->Width, 240);
    EXPECT_EQ(image->Height, 136);  // ffmpeg rounds 135 to an even height
  }
  std::vector<std::string> names;
  for (const auto& id : ids) names.push_back("swatch-" + id + ".jpg");
  std::sort(names.begin(), names.end());
  // The expected names are sorted first, as the table's order needn't be alphabetical.
  EXPECT_EQ(FileNames(swatches), names);  // no temporary file is left

  // A strength of 0 renders at 0.7.
  fs::path explicitStrength = dir / "explicit";
  auto again = Swatches(base::Context(), clip.string(), ids, 240, 0.4, 0.7, details, edit, plan,
                        (dir / "luts").string(), explicitStrength.string());
  ASSERT_TRUE(again.has_value()) << again.error().Text();
  for (size_t i = 0; i < ids.size(); ++i) {
    // Comparing the bytes works because both runs have the same input and settings; a different
    // strength would change the pixels.
    EXPECT_EQ(testing_support::ReadFile((*got)[i]), testing_support::ReadFile((*again)[i])) << ids[i];
  }
}

TEST(Swatches, FailuresAreReported) {
  TempDir dir;
  testing_support::WriteFile(dir / "master.mp4", "junk");
  Details details;
  details.Width = 320;
  details.Height = 180;
  details.Duration = 1;
  Output plan;
  auto got = Swatches(base::Context(), (dir / "master.mp4").string(), {"none"}, 240, 0, 0, details, Edit{}, plan,
                      (dir / "luts").string(), (dir / "swatches").string());
  ASSERT_FALSE(got.has_value());
  // The text after this prefix depends on the tool, so it is left open.
  EXPECT_EQ(got.error().Text().rfind("could not render the looks: exit status", 0), 0u) << got.error().Text();

  // The video is still junk, yet the profile is what gets reported: an unknown profile has to be
  // refused before a rendering failure can hide it.
  Edit unknown;
  unknown.Profile = "no-such-camera";
  got = Swatches(base::Context(), (dir / "master.mp4").string(), {"none"}, 240, 0, 0, details, unknown, plan,
                 (dir / "luts").string(), (dir / "swatches").string());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Text(), "unknown camera profile \"no-such-camera\"");
}

}  // namespace
}  // namespace media
