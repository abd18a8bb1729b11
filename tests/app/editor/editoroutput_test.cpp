// The editor's Output tab on the headless toolkit: the stabilisation switch
// and its undo step, the stabilised preview's preparation on a fake clock
// (with a fake stabiliser, and with real ffmpeg for the proxy the preview
// plays and for closing the editor mid-way), and the Upload file group
// following a render through the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "app/app.hpp"
#include "base/process.hpp"
#include "base/task.hpp"
#include "media/proxy.hpp"
#include "media/runtime.hpp"
#include "app/page_fixture.hpp"
#include "app/player_helpers.hpp"
#include "support/clips.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// fakeStabilizer stands in for the stabilised proxy's preparation: it
// reports 30 %, then waits until the test releases or fails that proxy, or
// its context ends. A released proxy is written as a small file.
struct fakeStabilizer {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> started;  // wanted paths, in start order
  std::set<std::string> released;
  std::map<std::string, std::string> failures;
  bool releaseAll = false;
  // holdFirst: the first preparation ignores its cancellation, waits for
  // firstGo and then reports a proxy of its own.
  bool holdFirst = false;
  bool firstGo = false;
  std::atomic<bool> firstReturned{false};

  auto op() {
    return [this](const base::Context& ctx, const std::string& source, const std::string& folder,
                  const media::Progress& progress, const media::Details& details,
                  const media::Output& plan) -> base::Result<std::string> {
      std::string path = media::StabilizeProxyFile(source, folder, details, plan);
      bool first = false;
      {
        std::lock_guard lock(mu);
        first = started.empty();
        started.push_back(path);
      }
      cv.notify_all();
      if (first && holdFirst) {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return firstGo; });
        firstReturned = true;
        return (fs::path(folder) / "stab-late.mp4").string();
      }
      progress(0.3);
      auto wake = ctx.OnDone([this] {
        std::lock_guard lock(mu);
        cv.notify_all();
      });
      std::unique_lock lock(mu);
      cv.wait(lock, [&] {
        return releaseAll || released.contains(path) || failures.contains(path) || ctx.Done();
      });
      if (auto it = failures.find(path); it != failures.end()) return base::Fail(base::Error(it->second));
      if (ctx.Done() && !releaseAll && !released.contains(path)) return base::Fail(*ctx.Err());
      testing_support::WriteFile(path, "stabilized");
      return path;
    };
  }
  void release(const std::string& path) {
    std::lock_guard lock(mu);
    released.insert(path);
    cv.notify_all();
  }
  void fail(const std::string& path, const std::string& why) {
    std::lock_guard lock(mu);
    failures[path] = why;
    cv.notify_all();
  }
  std::vector<std::string> startedPaths() {
    std::lock_guard lock(mu);
    return started;
  }
};

// outputTab is the Drafts page with the editor open on a draft whose working
// copy is a real small clip, on its Output tab, with the fake stabiliser and
// a render operation that waits for the test.
struct outputTab : pagetest::page {
  std::string clip;
  fakeStabilizer fake;
  decltype(fernquill::stabilizeVideo) savedStab = fernquill::stabilizeVideo;
  fernquill::renderOperation savedRender = fernquill::renderVideo;
  std::mutex renderMu;
  std::condition_variable renderCv;
  std::set<std::string> renderReleased;  // draft ids whose render may end
  bool renderAll = false;
  std::string renderLUTs;  // the LUT folder the last render was given

  explicit outputTab(double seconds = 3) {
    clip = playertest::greyClip(home.Path() / "grey.mp4", seconds).string();
    w->Resize(1240, 900);
    fernquill::stabilizeVideo = fake.op();
    fernquill::renderVideo = [this](const base::Context& ctx, const std::string&, const std::string& luts,
                                    const std::string& dest, const media::Progress& progress, const media::Details&,
                                    const media::Edit&, const media::Output&) -> base::Status {
      std::string id = fs::path(dest).parent_path().filename().string();
      progress(0.25);
      auto wake = ctx.OnDone([this] {
        std::lock_guard lock(renderMu);
        renderCv.notify_all();
      });
      std::unique_lock lock(renderMu);
      renderLUTs = luts;
      renderCv.wait(lock, [&] { return renderAll || renderReleased.contains(id) || ctx.Done(); });
      if (ctx.Done() && !renderAll && !renderReleased.contains(id)) return base::Fail(*ctx.Err());
      testing_support::WriteFile(dest, "rendered");
      return {};
    };
  }
  ~outputTab() {
    {
      std::lock_guard lock(fake.mu);
      fake.releaseAll = true;
      fake.firstGo = true;
    }
    fake.cv.notify_all();
    {
      std::lock_guard lock(renderMu);
      renderAll = true;
    }
    renderCv.notify_all();
    if (a.editor) a.editor->stab.stop();
    a.closePreview();
    base::WaitForTasks(30s);
    application.Step();
    a.draftWrites.Wait();
    fernquill::stabilizeVideo = savedStab;
    fernquill::renderVideo = savedRender;
  }

  // realDraft adds a managed draft whose working copy is the grey clip; its
  // details say 1920 × 1080 so that every edit can be rendered.
  library::Clip& realDraft(const std::string& id = "d1") {
    auto& d = draft(id, "Harbour");
    fs::copy_file(clip, d.Path, fs::copy_options::overwrite_existing);
    d.Media->Duration = 3;
    d.Media->Codec = "h264";
    d.Media->Size = 2'000'000;
    d.Unchecked = false;
    return d;
  }
  library::Clip& edited() { return *a.library.ByID(a.editor->clipID); }
  // open opens the editor on the draft at its Output tab.
  bool open(library::Clip& d) {
    a.selected = static_cast<int>(&d - a.library.Clips.data());
    a.openEditor(d);
    if (!a.editor) return false;
    a.editor->tab = 2;
    // Open as a user finds it: the picture there and the ffmpeg probed.
    return pumpUntil([&] {
      frames(1);
      return a.clipPlayer.player != nullptr && media::ProbedCaps().has_value();
    });
  }
  // strength sets the smoothing as the slider does and draws a frame.
  void strength(double s) {
    edited().Edit.Stabilize = s;
    a.editChanged();
    frames(1);
  }
  // wanted is the proxy path for a smoothing strength of the open draft.
  std::string wanted(double s) {
    auto& d = edited();
    media::Edit e = d.Edit;
    e.Stabilize = s;
    auto plan = media::Plan(d.Analysis, *d.Media, e);
    return media::StabilizeProxyFile(d.Path, library::WorkDir(d.ID)->string(), *d.Media, plan);
  }
  // settleFrames lets the edit stand still past the preparation's wait.
  void settleFrames() {
    clock.Advance(300ms);
    frames(2);
  }
  void releaseRender(const std::string& id) {
    std::lock_guard lock(renderMu);
    renderReleased.insert(id);
    renderCv.notify_all();
  }
  std::shared_ptr<fernquill::renderJob> job(const std::string& id) {
    auto it = a.renders.find(id);
    return it == a.renders.end() ? nullptr : it->second;
  }
};

TEST(OutputTab, TheSwitchSetsHalfStrengthInOneUndoStepAndOffSetsZero) {
  outputTab p;
  auto& d = p.realDraft();
  ASSERT_TRUE(p.open(d));
  p.clock.Advance(1s);
  ASSERT_TRUE(p.click("Smooth camera shake"));
  p.frames(1);
  EXPECT_TRUE(p.a.editor->stabilize);
  EXPECT_EQ(p.edited().Edit.Stabilize, 0.5);
  EXPECT_EQ(p.a.editor->history.size(), 1u);
  EXPECT_TRUE(p.shows("Smoothing"));

  p.clock.Advance(1s);
  ASSERT_TRUE(p.click("Smooth camera shake"));
  p.frames(1);
  EXPECT_FALSE(p.a.editor->stabilize);
  EXPECT_EQ(p.edited().Edit.Stabilize, 0);
  EXPECT_EQ(p.a.editor->history.size(), 2u);
  EXPECT_FALSE(p.shows("Smoothing"));

  // Undo brings the switch back with the strength; once more, both go.
  p.a.undo(false);
  p.frames(1);
  EXPECT_TRUE(p.a.editor->stabilize);
  EXPECT_EQ(p.edited().Edit.Stabilize, 0.5);
  p.a.undo(false);
  p.frames(1);
  EXPECT_FALSE(p.a.editor->stabilize);
  EXPECT_EQ(p.edited().Edit.Stabilize, 0);
  EXPECT_EQ(fernquill::editSummary(p.edited()), "No edits");
}

TEST(OutputTab, ThePreparationWaitsForTheEditToSettleAndKeepsTheEarlierProxy) {
  outputTab p;
  auto& d = p.realDraft();
  ASSERT_TRUE(p.open(d));
  p.clock.Advance(1s);
  ASSERT_TRUE(p.click("Smooth camera shake"));
  p.frames(2);
  // Just changed: nothing starts yet.
  EXPECT_TRUE(p.fake.startedPaths().empty());
  EXPECT_TRUE(p.a.editor->stab.want.empty());
  p.settleFrames();
  std::string at50 = p.wanted(0.5);
  EXPECT_EQ(p.a.editor->stab.want, at50);
  ASSERT_TRUE(p.pumpUntil([&] { return p.fake.startedPaths().size() == 1; }));
  EXPECT_EQ(p.fake.startedPaths()[0], at50);
  EXPECT_TRUE(fernquill::isStabProxy(at50));
  ASSERT_TRUE(p.pumpUntil([&] { return p.a.editor->stab.progress > 0.2; }));
  p.fake.release(at50);
  ASSERT_TRUE(p.pumpUntil([&] { return p.a.editor->stab.ready == at50; }));
  EXPECT_TRUE(p.a.editor->stab.want.empty());
  EXPECT_FALSE(p.a.editor->stab.cancel);

  // 50 % → 60 % → 50 % inside 250 ms: no preparation, the 50 % proxy stays.
  p.strength(0.6);
  p.clock.Advance(100ms);
  p.frames(1);
  p.strength(0.5);
  p.settleFrames();
  p.frames(3);
  EXPECT_EQ(p.fake.startedPaths().size(), 1u);
  EXPECT_EQ(p.a.editor->stab.ready, at50);
  EXPECT_TRUE(p.a.editor->stab.want.empty());

  // A strength whose proxy exists already is used at once.
  std::string at80 = p.wanted(0.8);
  testing_support::WriteFile(at80, "made before");
  p.strength(0.8);
  p.settleFrames();
  EXPECT_EQ(p.a.editor->stab.ready, at80);
  EXPECT_EQ(p.fake.startedPaths().size(), 1u);

  // Off: nothing is prepared and the preview is not stabilised.
  p.clock.Advance(1s);
  ASSERT_TRUE(p.click("Smooth camera shake"));
  p.settleFrames();
  EXPECT_EQ(p.a.stabilizePreview(p.edited(), media::Plan(d.Analysis, *d.Media, p.edited().Edit)), "");
}

TEST(OutputTab, AFailedProxyIsNotRetriedAndANewStrengthClearsTheFailureLine) {
  outputTab p;
  auto& d = p.realDraft();
  ASSERT_TRUE(p.open(d));
  p.clock.Advance(1s);
  ASSERT_TRUE(p.click("Smooth camera shake"));
  p.settleFrames();
  std::string at50 = p.wanted(0.5), at60 = p.wanted(0.6), at70 = p.wanted(0.7);
  p.fake.release(at50);
  ASSERT_TRUE(p.pumpUntil([&] { return p.a.editor->stab.ready == at50; }));

  const std::string line = "Stabilized preview unavailable: motion analysis failed: no motion";
  p.strength(0.6);
  p.settleFrames();
  ASSERT_EQ(p.a.editor->stab.want, at60);
  p.fake.fail(at60, "motion analysis failed: no motion");
  ASSERT_TRUE(p.pumpUntil([&] { return p.a.editor->stab.failed == at60; }));
  p.frames(2);
  EXPECT_TRUE(p.shows(line));
  // The preview keeps the last ready proxy.
  EXPECT_EQ(p.a.editor->stab.ready, at50);

  p.strength(0.7);
  p.settleFrames();
  EXPECT_EQ(p.a.editor->stab.want, at70);
  EXPECT_EQ(p.a.editor->stab.err, "");
  EXPECT_FALSE(p.shows(line));
  p.fake.release(at70);
  ASSERT_TRUE(p.pumpUntil([&] { return p.a.editor->stab.ready == at70; }));

  // Back to 60 %: not tried again, and no failure line.
  p.strength(0.6);
  p.settleFrames();
  p.frames(2);
  EXPECT_TRUE(p.a.editor->stab.want.empty());
  EXPECT_EQ(p.fake.startedPaths(), (std::vector<std::string>{at50, at60, at70}));
  EXPECT_FALSE(p.shows(line));
  EXPECT_EQ(p.a.editor->stab.ready, at70);
}

TEST(OutputTab, AReportForAClosedEditorChangesNothing) {
  outputTab p;
  auto& d = p.realDraft();
  p.fake.holdFirst = true;
  ASSERT_TRUE(p.open(d));
  p.clock.Advance(1s);
  ASSERT_TRUE(p.click("Smooth camera shake"));
  p.settleFrames();
  std::string at50 = p.wanted(0.5);
  ASSERT_TRUE(p.pumpUntil([&] { return p.fake.startedPaths().size() == 1; }));
  p.a.closeEditor();
  EXPECT_EQ(p.a.editor, nullptr);
  // Reopened: a new editor, which prepares the same proxy again.
  ASSERT_TRUE(p.open(p.a.library.Clips[0]));
  p.settleFrames();
  ASSERT_TRUE(p.pumpUntil([&] { return p.fake.startedPaths().size() == 2; }));
  EXPECT_EQ(p.a.editor->stab.want, at50);
  // The first task, cancelled with its editor, reports first anyway; then
  // the reopened editor's own task ends.
  {
    std::lock_guard lock(p.fake.mu);
    p.fake.firstGo = true;
  }
  p.fake.cv.notify_all();
  ASSERT_TRUE(p.pumpUntil([&] { return p.fake.firstReturned.load(); }));
  p.fake.release(at50);
  base::WaitForTasks(30s);
  ASSERT_TRUE(p.pumpUntil([&] {
    p.frames(1);
    return p.a.editor->stab.want.empty();
  }));
  EXPECT_EQ(p.a.editor->stab.ready, at50);
  EXPECT_EQ(p.a.editor->stab.err, "");
}

TEST(OutputTab, RealFFmpegTheStabilisedProxyPlaysOnceReady) {
  outputTab p;
  fernquill::stabilizeVideo = media::StabilizeProxy;
  auto& d = p.realDraft();
  d.Media->Width = 320;
  d.Media->Height = 180;
  ASSERT_TRUE(p.open(d));
  p.clock.Advance(1s);
  ASSERT_TRUE(p.click("Smooth camera shake"));
  p.settleFrames();
  ASSERT_FALSE(p.a.editor->stab.want.empty());
  ASSERT_TRUE(p.pumpUntil([&] {
    p.frames(1);
    return p.a.editor->stab.want.empty();
  }));
  ASSERT_EQ(p.a.editor->stab.err, "");
  std::string proxy = p.a.editor->stab.ready;
  ASSERT_TRUE(fs::exists(proxy));
  EXPECT_TRUE(fernquill::isStabProxy(proxy));
  EXPECT_EQ(fs::path(proxy).parent_path(), *library::WorkDir(d.ID));
  ASSERT_TRUE(p.pumpUntil([&] {
    p.frames(1);
    return p.a.clipPlayer.path == proxy && p.a.clipPlayer.player != nullptr;
  }));
}

TEST(OutputTab, RealFFmpegClosingTheEditorCancelsThePreparation) {
  outputTab p(20);
  fernquill::stabilizeVideo = media::StabilizeProxy;
  auto& d = p.realDraft();
  d.Media->Width = 320;
  d.Media->Height = 180;
  d.Media->Duration = 20;
  std::string work = library::WorkDir(d.ID)->string();
  // The stabiliser's ffmpeg runs name "stab-" files of the work folder
  // (the working copy there is read by the preview's decoder as well).
  std::string stabFiles = (fs::path(work) / "stab-").string();
  ASSERT_TRUE(p.open(d));
  p.clock.Advance(1s);
  ASSERT_TRUE(p.click("Smooth camera shake"));
  p.settleFrames();
  ASSERT_FALSE(p.a.editor->stab.want.empty());
  // Wait for the stabiliser's ffmpeg, then close the editor under it.
  bool running = p.pumpUntil([&] {
    return !testing_support::ProcessesWithArgument(stabFiles).empty() || p.a.editor->stab.want.empty();
  });
  ASSERT_TRUE(running);
  ASSERT_FALSE(p.a.editor->stab.want.empty()) << "the preparation ended before the editor closed";
  p.a.closeEditor();
  EXPECT_TRUE(p.pumpUntil([&] { return testing_support::ProcessesWithArgument(stabFiles).empty(); }));
  base::WaitForTasks(30s);
  p.application.Step();
  EXPECT_EQ(p.a.editor, nullptr);
  EXPECT_TRUE(testing_support::ProcessesWithArgument(stabFiles).empty());
  // No proxy was left half made under a stab- name.
  for (const auto& e : fs::directory_iterator(work)) {
    EXPECT_FALSE(fernquill::isStabProxy(e.path().string())) << e.path();
  }
}

TEST(OutputTab, RealFFmpegADraftLeavingTheLibraryStopsThePreparationAndClosesTheScopes) {
  outputTab p(20);
  fernquill::stabilizeVideo = media::StabilizeProxy;
  auto& d = p.realDraft();
  d.Media->Width = 320;
  d.Media->Height = 180;
  d.Media->Duration = 20;
  const std::string id = d.ID;
  std::string work = library::WorkDir(id)->string();
  std::string stabFiles = (fs::path(work) / "stab-").string();
  ASSERT_TRUE(p.open(d));
  p.clock.Advance(1s);
  ASSERT_TRUE(p.click("Smooth camera shake"));
  p.settleFrames();
  ASSERT_FALSE(p.a.editor->stab.want.empty());
  p.a.openScopes();
  ASSERT_TRUE(p.a.scopes);
  bool running = p.pumpUntil([&] {
    return !testing_support::ProcessesWithArgument(stabFiles).empty() || p.a.editor->stab.want.empty();
  });
  ASSERT_TRUE(running);
  ASSERT_FALSE(p.a.editor->stab.want.empty()) << "the preparation ended before the draft left";

  // The draft leaves the library without being removed through the app.
  std::erase_if(p.a.library.Clips, [&](const library::Clip& c) { return c.ID == id; });
  EXPECT_EQ(p.a.editedClip(), nullptr);
  EXPECT_EQ(p.a.editor, nullptr);
  EXPECT_FALSE(p.a.scopes) << "the scopes window stayed open";
  EXPECT_TRUE(p.pumpUntil([&] { return testing_support::ProcessesWithArgument(stabFiles).empty(); }));
  base::WaitForTasks(30s);
  p.application.Step();
  // The stabiliser was stopped, not left to finish its proxy.
  for (const auto& e : fs::directory_iterator(work)) {
    EXPECT_FALSE(fernquill::isStabProxy(e.path().string())) << e.path();
  }
}

TEST(OutputTab, TheUploadFileGroupFollowsTheRenderThroughTheQueue) {
  outputTab p;
  p.realDraft("d1");
  for (std::string id : {"b", "c"}) p.draft(id, "Other " + id).Edit.In = 1;
  ASSERT_TRUE(p.open(p.a.library.Clips[0]));
  EXPECT_TRUE(p.shows("No render needed."));
  EXPECT_FALSE(p.shows("Render the upload file"));

  // Trimmed: it must be rendered.
  p.clock.Advance(1s);
  p.edited().Edit.In = 0.5;
  p.a.editChanged();
  p.frames(2);
  EXPECT_FALSE(p.shows("No render needed."));
  EXPECT_TRUE(p.shows("Trimmed."));
  ASSERT_TRUE(p.shows("Render the upload file"));

  // Two renders are ahead of it: b renders, c waits.
  ASSERT_TRUE(p.a.startRender(*p.a.library.ByID("b")));
  ASSERT_TRUE(p.a.startRender(*p.a.library.ByID("c")));
  ASSERT_TRUE(p.click("Render the upload file"));
  p.frames(2);
  ASSERT_NE(p.job("d1"), nullptr);
  EXPECT_EQ(p.job("d1")->state, fernquill::renderWaiting);
  EXPECT_TRUE(p.shows("Waiting for 2 other renders"));
  EXPECT_FALSE(p.shows("Render the upload file"));
  EXPECT_TRUE(p.shows("Cancel"));

  p.releaseRender("b");
  ASSERT_TRUE(p.pumpUntil([&] {
    p.frames(1);
    return p.shows("Waiting for 1 other render");
  }));
  p.releaseRender("c");
  ASSERT_TRUE(p.pumpUntil([&] {
    p.frames(1);
    return p.shows("Rendering \u00b7 25%");
  }));
  p.releaseRender("d1");
  ASSERT_TRUE(p.pumpUntil([&] {
    p.frames(1);
    return p.shows("Rendered.");
  }));
  ASSERT_TRUE(p.shows("Play the render"));
  {
    // The render wrote its grade tables to the editor's LUT folder.
    std::lock_guard lock(p.renderMu);
    EXPECT_EQ(p.renderLUTs, (*library::DataDir() / "luts").string());
    EXPECT_EQ(p.renderLUTs, fernquill::lutDir());
  }
  ASSERT_TRUE(p.click("Play the render"));
  p.frames(2);
  EXPECT_TRUE(p.a.editor->playRender);
  EXPECT_FALSE(p.shows("Play the render"));
  EXPECT_TRUE(p.shows("Rendered."));

  // An edit makes the render stale: the Render button again.
  p.clock.Advance(1s);
  p.edited().Edit.In = 0.7;
  p.a.editChanged();
  p.frames(3);
  EXPECT_FALSE(p.shows("Rendered."));
  EXPECT_TRUE(p.shows("Render the upload file"));
  EXPECT_FALSE(p.a.editor->playRender);
}

TEST(OutputTab, CancellingAWaitingRenderShowsTheRenderButtonAgain) {
  outputTab p;
  p.realDraft("d1");
  p.draft("b", "Other b").Edit.In = 1;
  ASSERT_TRUE(p.open(p.a.library.Clips[0]));
  p.clock.Advance(1s);
  p.edited().Edit.In = 0.5;
  p.a.editChanged();
  p.frames(2);
  ASSERT_TRUE(p.a.startRender(*p.a.library.ByID("b")));
  ASSERT_TRUE(p.click("Render the upload file"));
  p.frames(2);
  EXPECT_TRUE(p.shows("Waiting for 1 other render"));
  ASSERT_TRUE(p.click("Cancel"));
  p.frames(2);
  EXPECT_EQ(p.job("d1"), nullptr);
  EXPECT_TRUE(p.shows("Render the upload file"));
  EXPECT_EQ(p.lastToast(), "Render cancelled.");
}

TEST(OutputTab, AZoomPastTheSourceShowsThePlansProblemInsteadOfRender) {
  outputTab p;
  auto& d = p.realDraft("d1");
  ASSERT_TRUE(p.open(d));
  p.edited().Edit.Zoom = 1.5;  // past what a 1920 × 1080 source allows
  p.a.editChanged();
  p.frames(2);
  auto plan = media::Plan(p.edited().Analysis, *p.edited().Media, p.edited().Edit);
  ASSERT_FALSE(plan.Problem.empty());
  EXPECT_TRUE(p.shows(plan.Problem));
  EXPECT_FALSE(p.shows("Render the upload file"));
}

TEST(OutputTab, WithoutVidStabTheBasicStabilizerIsNotedAndPrepared) {
  // The tools are put back only once the page is gone: with vid.stab found
  // again, its last frames would want a proxy of another name and start a
  // preparation after the fake stabiliser had been destroyed.
  struct restore {
    ~restore() {
      media::resetToolChoice();
      media::resetCapabilities();
    }
  } restoreTools;
  outputTab p;
  // An ffmpeg that lists no vid.stab filters, in front of the real one.
  auto ffmpeg = base::LookPath("ffmpeg");
  auto ffprobe = base::LookPath("ffprobe");
  ASSERT_TRUE(ffmpeg && ffprobe);
  fs::path tools = p.home.Path() / "tools";
  fs::create_directories(tools);
  testing_support::WriteFile(tools / "ffmpeg", fmt::format(R"sh(#!/bin/sh
case "$*" in
  "-hide_banner -filters") '{0}' "$@" | grep -v vidstab; exit 0;;
esac
exec '{0}' "$@"
)sh", *ffmpeg), fs::perms::owner_all);
  fs::create_symlink(*ffprobe, tools / "ffprobe");
  {
    testing_support::ScopedEnv env("FERNQUILL_FFMPEG_DIR", tools.string());
    media::applyToolDirEnv();
    media::resetCapabilities();
    ASSERT_FALSE(media::Caps().VidStab);
  }
  const std::string basic = "Using the basic stabilizer (this ffmpeg lacks vid.stab).";
  const std::string crops = "Crops in slightly. Best on 4K delivered as HD.";

  auto& d = p.realDraft();
  ASSERT_TRUE(p.open(d));
  p.frames(2);
  // The note shows with the switch off as well.
  EXPECT_TRUE(p.shows(basic));
  EXPECT_FALSE(p.shows(crops));
  p.clock.Advance(1s);
  ASSERT_TRUE(p.click("Smooth camera shake"));
  p.frames(2);
  EXPECT_TRUE(p.shows(basic));
  EXPECT_TRUE(p.shows(crops));
  p.settleFrames();
  ASSERT_TRUE(p.pumpUntil([&] { return p.fake.startedPaths().size() == 1; }));
  EXPECT_NE(p.fake.startedPaths()[0].find("-deshake"), std::string::npos) << p.fake.startedPaths()[0];
}

// The ffmpeg's capabilities are probed off the UI thread: the editor draws
// while the probe waits, and the stabiliser's note comes with the answer.
TEST(OutputTab, TheEditorDrawsWhileTheCapabilitiesAreProbed) {
  struct restore {
    ~restore() {
      media::resetToolChoice();
      media::resetCapabilities();
    }
  } restoreTools;
  testing_support::TempDir gateDir;
  const fs::path gate = gateDir.Path() / "open";
  struct opener {
    fs::path gate;
    ~opener() { testing_support::WriteFile(gate, ""); }
  } openAtEnd{gate};
  outputTab p;
  // An ffmpeg whose filter listing waits for the gate and lacks vid.stab.
  auto ffmpeg = base::LookPath("ffmpeg");
  auto ffprobe = base::LookPath("ffprobe");
  ASSERT_TRUE(ffmpeg && ffprobe);
  fs::path tools = p.home.Path() / "tools";
  fs::create_directories(tools);
  testing_support::WriteFile(tools / "ffmpeg", fmt::format(R"sh(#!/bin/sh
case "$*" in
  "-hide_banner -filters")
    while [ ! -e '{1}' ]; do sleep 0.02; done
    '{0}' "$@" | grep -v vidstab; exit 0;;
esac
exec '{0}' "$@"
)sh", *ffmpeg, gate.string()), fs::perms::owner_all);
  fs::create_symlink(*ffprobe, tools / "ffprobe");
  {
    testing_support::ScopedEnv env("FERNQUILL_FFMPEG_DIR", tools.string());
    media::applyToolDirEnv();
    media::resetCapabilities();
  }
  const std::string basic = "Using the basic stabilizer (this ffmpeg lacks vid.stab).";
  auto& d = p.realDraft();
  p.a.openEditor(d);
  ASSERT_TRUE(p.a.editor);
  p.a.editor->tab = 2;
  ASSERT_TRUE(p.pumpUntil([&] {
    p.frames(1);
    return p.a.clipPlayer.player != nullptr;
  }));
  EXPECT_TRUE(p.shows("Smooth camera shake"));
  EXPECT_FALSE(p.shows(basic)) << "not known yet";
  EXPECT_FALSE(media::ProbedCaps()) << "the probe still waits";
  testing_support::WriteFile(gate, "");
  EXPECT_TRUE(p.pumpUntil([&] { return p.shows(basic); }));
}

TEST(OutputTab, WithVidStabThereIsNoBasicStabilizerNote) {
  outputTab p;
  media::resetCapabilities();
  ASSERT_TRUE(media::Caps().VidStab) << "Debian's ffmpeg has the vid.stab filters";
  auto& d = p.realDraft();
  ASSERT_TRUE(p.open(d));
  p.frames(2);
  EXPECT_FALSE(p.shows("Using the basic stabilizer (this ffmpeg lacks vid.stab)."));
  p.clock.Advance(1s);
  ASSERT_TRUE(p.click("Smooth camera shake"));
  p.settleFrames();
  ASSERT_TRUE(p.pumpUntil([&] { return p.fake.startedPaths().size() == 1; }));
  EXPECT_NE(p.fake.startedPaths()[0].find("-vidstab17.mp4"), std::string::npos) << p.fake.startedPaths()[0];
}

}  // namespace
