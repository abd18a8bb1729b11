// Play proxies on real ffmpeg: who gets one, its progress badge, one job
// at a time, and never switching away from a clip in mid-playback.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.hpp"
#include "base/task.hpp"
#include "app/fixture.hpp"
#include "app/player_helpers.hpp"
#include "support/site.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the app on the fixture's window and clears up after its jobs. Drafts added here exist only
// in the library and on disk, and no proxy job starts until a test calls playbackVideo or
// playbackSource.
struct proxies : apptest::fixture {
  proxies() { a.window = win; }
  ~proxies() {
    for (auto& [id, p] : a.playProxies) {
      // Cancelling first keeps the wait below from lasting as long as an encode. A finished job
      // has an empty cancel, hence the check.
      if (p.cancel) p.cancel();
    }
    base::WaitForTasks(20s);
    win->Pump();
  }

  // draft adds a managed draft playing clip, with details of the given size.
  library::Clip& draft(const std::string& id, const fs::path& clip, int width, int height,
                       std::string fieldOrder = "progressive") {
    fs::path master = workDir(id) / "master.mp4";
    fs::create_directories(master.parent_path());
    fs::copy_file(clip, master, fs::copy_options::overwrite_existing);
    // The details are declared, not probed: clip() is really 320 × 180, so a draft can pass for
    // 3840 × 2160 without a large file.
    media::Details m;
    m.Codec = "h264";
    m.Width = width;
    m.Height = height;
    m.FPS = 25;
    m.FrameRate = "25/1";
    m.Duration = 2;
    m.FieldOrder = fieldOrder;
    auto c = library::NewClip(id, (home.Path() / "footage" / (id + ".mov")).string(), master.string(), "fp-" + id,
                              false, m, base::Time::Now());
    c.Unchecked = false;
    a.library.Clips.push_back(c);
    // The reference points into library.Clips and another draft() may move the element, so a test
    // needing two drafts at once looks them up by ID after adding both.
    return a.library.Clips.back();
  }
  fs::path clip() {
    // Made on first use and then shared, as each draft copies it. Its 2 s at 25 fps match the
    // Duration and FPS that draft() declares.
    if (clip_.empty()) clip_ = playertest::greyClip(home.Path() / "grey.mp4", 2);
    return clip_;
  }
  fs::path clip_;
};

TEST(PlayProxy, ALargeProgressiveDraftShowsTheBadgeRisingThenPlaysTheProxy) {
  proxies f;
  auto& d = f.draft("uhd", f.clip(), 3840, 2160);
  std::string id = d.ID, master = d.Path;
  // The first request returns the master straight away and starts the job, which is why the badge
  // then stands at 0%.
  EXPECT_EQ(f.a.playbackVideo(d), master);
  EXPECT_EQ(f.a.playProxyBadge(d), "Preparing smooth playback \u00b7 0%");
  std::vector<double> seen;
  ASSERT_TRUE(f.win->PumpUntil(
      [&] {
        auto& p = f.a.playProxies[id];
        // Only changes are kept, so seen might be 0, 0.4, 1 however often the window is pumped.
        if (seen.empty() || seen.back() != p.progress) seen.push_back(p.progress);
        // Stopping on failed as well reports a broken encode at once instead of after 60 s.
        return p.ready || p.failed;
      },
      60s));
  auto& state = f.a.playProxies[id];
  EXPECT_TRUE(state.ready);
  EXPECT_FALSE(state.cancel);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(f.a.playProxyBadge(*f.a.library.ByID(id)), "");
  std::string proxy = fernquill::playProxyFile(id);
  EXPECT_EQ(f.a.playbackVideo(*f.a.library.ByID(id)), proxy);
  EXPECT_TRUE(fernquill::isPlayProxy(proxy));
  auto probed = media::ProbeDetails(base::Context::Background(), proxy);
  ASSERT_TRUE(probed);
  // The master is really 320 wide, so 1920 shows that the file was encoded and is no plain copy.
  EXPECT_EQ(probed->Width, 1920);
  // The viewer's title names the source file, not play.mp4.
  EXPECT_EQ(f.a.viewerTitle(proxy), "uhd.mov \u00b7 Fernquill");
}

TEST(PlayProxy, InterlacedAndHDDraftsNeverGetOne) {
  proxies f;
  struct testCase {
    std::string id;
    int w, h;
    std::string order;
  };
  // Each case misses one condition: "tt" is large enough but not progressive, "hd" is progressive
  // but too small.
  for (const auto& tc : std::vector<testCase>{{"tt", 3840, 2160, "tt"}, {"hd", 1920, 1080, "progressive"}}) {
    auto& d = f.draft(tc.id, f.clip(), tc.w, tc.h, tc.order);
    EXPECT_EQ(f.a.playbackVideo(d), d.Path);
    EXPECT_EQ(f.a.playProxyBadge(d), "");
    // Uses contains because operator[] would itself add the entry.
    EXPECT_FALSE(f.a.playProxies.contains(tc.id));
  }
}

TEST(PlayProxy, AnExistingProxyIsReadyAtOnceAndADraftInItsCheckStartsNone) {
  proxies f;
  auto& d = f.draft("made", f.clip(), 3840, 2160);
  // The file alone makes the proxy ready: no job ran, and this copy is only 320 wide.
  fs::copy_file(f.clip(), fernquill::playProxyFile("made"));
  EXPECT_EQ(f.a.playbackVideo(d), fernquill::playProxyFile("made"));
  EXPECT_EQ(f.a.playProxyBadge(d), "");

  auto& checking = f.draft("checking", f.clip(), 3840, 2160);
  // An import job with the draft's ID marks it as still in its check; its size alone would have
  // earned it a proxy.
  auto job = std::make_shared<fernquill::importJob>();
  job->id = "checking";
  job->copied = true;
  f.a.imports.push_back(job);
  EXPECT_EQ(f.a.playbackVideo(checking), checking.Path);
  EXPECT_FALSE(f.a.playProxies.contains("checking"));
}

TEST(PlayProxy, TheNewestRequestCancelsTheRunningJob) {
  proxies f;
  f.draft("first", f.clip(), 3840, 2160);
  f.draft("second", f.clip(), 3840, 2160);
  auto* first = f.a.library.ByID("first");
  auto* second = f.a.library.ByID("second");
  // Called for its side effect, starting the job; the path returned doesn't matter here.
  f.a.playbackVideo(*first);
  ASSERT_TRUE(f.a.playProxies["first"].cancel);
  f.a.playbackVideo(*second);
  EXPECT_FALSE(f.a.playProxies.contains("first"));
  EXPECT_TRUE(f.a.playProxies["second"].cancel);
  // Back to the first: its job starts again and the second's goes.
  f.a.playbackVideo(*first);
  EXPECT_TRUE(f.a.playProxies["first"].cancel);
  EXPECT_FALSE(f.a.playProxies.contains("second"));
  ASSERT_TRUE(f.win->PumpUntil([&] { return f.a.playProxies["first"].ready; }, 60s));
  // The cancelled tasks must have ended and their results been pumped before the files are looked
  // for, or a late write could go unseen.
  ASSERT_TRUE(base::WaitForTasks(20s));
  f.win->Pump();
  // The cancelled job left no file.
  EXPECT_FALSE(fs::exists(fernquill::playProxyFile("second")));
  EXPECT_FALSE(fs::exists(fernquill::playProxyFile("second") + ".part.mp4"));
  // Checked again after the pump: the first draft's cancelled run shares its ID with the second
  // run and must not undo its result.
  EXPECT_TRUE(f.a.playProxies["first"].ready);
}

TEST(PlayProxy, AReadyProxyDoesNotInterruptPlayback) {
  proxies f;
  auto& d = f.draft("busy", f.clip(), 3840, 2160);
  std::string master = d.Path;
  // The working copy plays; meanwhile the proxy is ready.
  auto& pv = f.a.previewFor(master);
  ASSERT_TRUE(f.win->PumpUntil([&] { return pv.probed; }));
  pv.togglePlay();
  ASSERT_TRUE(pv.playing());
  // The proxy appears in mid-playback without a job, so only the playing preview holds back the
  // switch.
  fs::copy_file(f.clip(), fernquill::playProxyFile("busy"));
  EXPECT_EQ(f.a.playbackSource(d), master);
  EXPECT_EQ(f.a.clipPlayer.path, master);
  // Paused, the next request moves to the proxy at the same position.
  pv.startAt(true, 1.2);
  pv.paused = true;
  std::string proxy = fernquill::playProxyFile("busy");
  EXPECT_EQ(f.a.playbackSource(d), proxy);
  EXPECT_EQ(f.a.clipPlayer.path, proxy);
  // The switch happens inside playbackSource and carries the position over, here 1.2 s of the 2 s
  // clip.
  EXPECT_NEAR(f.a.clipPlayer.pos, 1.2, 1e-9);
}

TEST(PlayProxy, ADraftRemovedWhileItsProxyIsMadeLosesItsFolder) {
  proxies f;
  auto& d = f.draft("gone", f.clip(), 3840, 2160);
  f.a.playbackVideo(d);
  // Makes sure that the job is under way, so the removal really meets a running encode.
  ASSERT_TRUE(f.a.playProxies["gone"].cancel);
  f.a.dropDraft(d.Path);
  EXPECT_FALSE(f.a.playProxies.contains("gone"));
  // The folder is judged only once the job has ended, since a running one may still be writing
  // there.
  ASSERT_TRUE(base::WaitForTasks(20s));
  f.win->Pump();
  EXPECT_FALSE(fs::exists(f.workDir("gone")));
}

}  // namespace
