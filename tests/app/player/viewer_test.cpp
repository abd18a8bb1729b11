// The viewer window on the headless toolkit: it continues the inline
// preview, steps frames with its keys, follows the clip preview, and
// Escape leaves full screen before it closes the window.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "base/task.hpp"
#include "app/page_fixture.hpp"
#include "app/player_helpers.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct viewerPage : pagetest::page {
  std::string clip;
  viewerPage() {
    clip = playertest::greyClip(home.Path() / "grey.mp4", 4).string();
    a.page = "Library";
  }
  ~viewerPage() {
    if (a.viewer) a.viewer->pv.close();
    a.closePreview();
    base::WaitForTasks(10s);
  }
  fernquill::videoPreview& probedPreview(const std::string& path) {
    auto& pv = a.previewFor(path);
    EXPECT_TRUE(pumpUntil([&] { return !a.clipPlayer.probing; }));
    return pv;
  }
  std::shared_ptr<ui::Window> viewerWindow() {
    auto all = application.Windows();
    for (auto& win : all) {
      if (win != w && !win->Closed()) return win;
    }
    return nullptr;
  }
};

TEST(Viewer, OpeningWhilePlayingContinuesAtTheSamePosition) {
  viewerPage p;
  auto& pv = p.probedPreview(p.clip);
  ASSERT_TRUE(pv.probed);
  ASSERT_TRUE(playertest::startAt(pv, false, 1.0));
  ASSERT_TRUE(pv.playing());
  p.a.openViewer();
  ASSERT_TRUE(p.a.viewer);
  auto& v = p.a.viewer->pv;
  EXPECT_TRUE(v.playing());
  ASSERT_TRUE(playertest::started(v));
  EXPECT_TRUE(v.playing());
  EXPECT_NEAR(v.start, 1.0, 1e-9);
  EXPECT_EQ(v.width, 1920);
  EXPECT_FALSE(pv.playing());
  EXPECT_TRUE(pv.paused);
  auto vw = p.viewerWindow();
  ASSERT_TRUE(vw);
  EXPECT_EQ(vw->Title(), "grey.mp4 \u00b7 Fernquill");
  // Opening again only focuses it.
  auto* same = p.a.viewer.get();
  p.a.openViewer();
  EXPECT_EQ(p.a.viewer.get(), same);

  // Paused in the inline preview, the viewer opens paused at its position.
  vw->Close();
  EXPECT_FALSE(p.a.viewer);
  ASSERT_TRUE(playertest::startAt(pv, true, 2.0));
  p.a.openViewer();
  ASSERT_TRUE(p.a.viewer);
  ASSERT_TRUE(playertest::started(p.a.viewer->pv));
  EXPECT_FALSE(p.a.viewer->pv.playing());
  EXPECT_NEAR(p.a.viewer->pv.start, 2.0, 1e-9);
}

TEST(Viewer, KeysStepFramesAndSecondsAndLeaveItPaused) {
  viewerPage p;
  auto& pv = p.probedPreview(p.clip);
  ASSERT_TRUE(playertest::startAt(pv, true, 1.0));
  p.a.openViewer();
  ASSERT_TRUE(p.a.viewer);
  auto vw = p.viewerWindow();
  ASSERT_TRUE(vw);
  auto& v = p.a.viewer->pv;
  struct testCase {
    std::string name;
    int key;
    int mods;
    double start;
  };
  std::vector<testCase> cases = {
      {"Shift+Right: one second on", ImGuiKey_RightArrow, ImGuiKeyModFlags_Shift, 2.0},
      {"Right: one frame on", ImGuiKey_RightArrow, 0, 2.04},
      {"Left: one frame back", ImGuiKey_LeftArrow, 0, 2.0},
      {"Shift+Left: one second back", ImGuiKey_LeftArrow, ImGuiKeyModFlags_Shift, 1.0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ui::drive::PressKey(*vw, tc.key, tc.mods);
    ASSERT_TRUE(playertest::started(v));
    ASSERT_TRUE(v.player);
    EXPECT_NEAR(v.start, tc.start, 1e-6);
    EXPECT_FALSE(v.playing());
    EXPECT_EQ(playertest::frameNumber(*v.player->cur), int(std::lround(tc.start * 25)));
  }
  // Beyond the end: the last frame.
  ASSERT_TRUE(playertest::startAt(v, true, 3.5));
  ui::drive::PressKey(*vw, ImGuiKey_RightArrow, ImGuiKeyModFlags_Shift);
  ASSERT_TRUE(playertest::started(v));
  EXPECT_NEAR(v.start, 3.96, 1e-6);
  // Space plays and pauses (away from the end, where playing ends at once).
  ASSERT_TRUE(playertest::startAt(v, true, 1.0));
  ui::drive::PressKey(*vw, ImGuiKey_Space);
  EXPECT_TRUE(v.playing());
  ui::drive::PressKey(*vw, ImGuiKey_Space);
  EXPECT_FALSE(v.playing());
}

TEST(Viewer, EscapeLeavesFullScreenFirstThenCloses) {
  viewerPage p;
  p.probedPreview(p.clip);
  p.a.openViewer();
  ASSERT_TRUE(p.a.viewer);
  auto vw = p.viewerWindow();
  ASSERT_TRUE(vw);
  ui::drive::PressLetter(*vw, 'F');
  EXPECT_TRUE(vw->IsFullScreen());
  ui::drive::Frames(*vw, 1);
  EXPECT_TRUE(ui::Find(*vw, "Exit full screen (Esc)"));
  ui::drive::PressKey(*vw, ImGuiKey_Escape);
  EXPECT_FALSE(vw->IsFullScreen());
  EXPECT_FALSE(vw->Closed());
  ASSERT_TRUE(p.a.viewer);
  ui::drive::Frames(*vw, 1);
  EXPECT_TRUE(ui::Find(*vw, "Full screen (F)"));
  ui::drive::PressKey(*vw, ImGuiKey_Escape);
  EXPECT_TRUE(vw->Closed());
  EXPECT_FALSE(p.a.viewer);
  // The main window still draws.
  p.frames(2);
  EXPECT_GT(p.w->FrameCount(), 0u);
}

TEST(Viewer, FollowsTheClipPreviewsVideoRangeAndFilters) {
  viewerPage p;
  auto other = playertest::greyClip(p.home.Path() / "other.mp4", 2).string();
  auto& pv = p.probedPreview(p.clip);
  p.a.openViewer();
  ASSERT_TRUE(p.a.viewer);
  auto& v = p.a.viewer->pv;
  // A range and a grade follow; the viewer restarts at its own position.
  ASSERT_TRUE(playertest::startAt(v, true, 3.0));
  pv.in = 0.5;
  pv.out = 1.5;
  pv.setFilters("negative", {}, {"negate"}, {});
  p.a.syncViewer();
  EXPECT_EQ(v.in, 0.5);
  EXPECT_EQ(v.out, 1.5);
  EXPECT_EQ(v.filterKey, "negative");
  ASSERT_TRUE(playertest::started(v));
  ASSERT_TRUE(v.player);
  EXPECT_NEAR(v.start, 3.0, 1e-9);
  EXPECT_FALSE(v.playing());
  // Another video: the viewer moves to it, paused at its in point.
  p.a.previewFor(other);
  ASSERT_TRUE(p.pumpUntil([&] { return p.a.clipPlayer.probed; }));
  p.a.clipPlayer.in = 0.4;
  p.a.clipPlayer.out = 1.0;
  p.a.syncViewer();
  EXPECT_EQ(v.path, other);
  ASSERT_TRUE(playertest::started(v));
  ASSERT_TRUE(v.player);
  EXPECT_NEAR(v.start, 0.4, 1e-9);
  EXPECT_FALSE(v.playing());
  EXPECT_EQ(p.viewerWindow()->Title(), "other.mp4 \u00b7 Fernquill");
}

TEST(Viewer, FollowsTheFiltersOnlyOfAProbedPreview) {
  // The editor sets the new source's filters on the clip preview as soon as
  // it switches to it; the viewer keeps its own video and filters until
  // that source is probed, then moves to it with them.
  viewerPage p;
  auto other = playertest::greyClip(p.home.Path() / "other.mp4", 2).string();
  p.probedPreview(p.clip);
  p.a.openViewer();
  ASSERT_TRUE(p.a.viewer);
  auto& v = p.a.viewer->pv;
  ASSERT_TRUE(p.pumpUntil([&] { return v.player != nullptr; }));
  auto before = v.player;
  auto& pv = p.a.previewFor(other);
  ASSERT_FALSE(pv.probed);
  pv.setFilters("cropped", {"crop=160:90:0:0"}, {}, {160, 90});
  p.a.syncViewer();
  EXPECT_EQ(v.path, p.clip);
  EXPECT_EQ(v.filterKey, "");
  EXPECT_TRUE(v.player == before) << "the viewer restarted its old video with the new source's filters";
  ASSERT_TRUE(p.pumpUntil([&] { return p.a.clipPlayer.probed; }));
  p.a.syncViewer();
  EXPECT_EQ(v.path, other);
  EXPECT_EQ(v.filterKey, "cropped");
  ASSERT_TRUE(p.pumpUntil([&] { return v.player != nullptr; }));
  EXPECT_EQ(v.player->cur->Width, 160);
}

TEST(Viewer, AnUnprobedPreviewOpensNothing) {
  viewerPage p;
  p.a.openViewer();
  EXPECT_FALSE(p.a.viewer);
  EXPECT_FALSE(p.viewerWindow());
}

TEST(InlinePreview, DrawsThePosterThenPlaysOnAClick) {
  viewerPage p;
  auto& d = p.draft("d1", "Harbour");
  fs::copy_file(p.clip, d.Path, fs::copy_options::overwrite_existing);
  d.Media->Duration = 4;
  d.Unchecked = false;
  p.a.selected = 0;
  p.frames(2);
  ASSERT_TRUE(p.pumpUntil([&] {
    p.frames(1);
    return p.a.clipPlayer.probed;
  }));
  p.frames(2);
  ASSERT_TRUE(p.shows("Open in viewer"));
  ASSERT_TRUE(p.click("Play or pause preview"));
  EXPECT_TRUE(p.a.clipPlayer.playing());
  EXPECT_EQ(p.a.clipPlayer.path, d.Path);
  ASSERT_TRUE(p.click("Play or pause preview"));
  EXPECT_FALSE(p.a.clipPlayer.playing());
  EXPECT_TRUE(p.a.clipPlayer.paused);
  // Another page closes the player but keeps the place.
  double at = p.a.clipPlayer.position();
  p.a.page = "Renders";
  p.frames(1);
  EXPECT_FALSE(p.a.clipPlayer.player);
  EXPECT_NEAR(p.a.clipPlayer.pos, at, 1e-9);
}

// Space right after a click on Play pauses, and right after a click on
// Pause plays: it toggles once, in the Drafts inspector and in the viewer.
TEST(Viewer, SpaceRightAfterAClickOnPlayTogglesOnce) {
  viewerPage p;
  auto& d = p.draft("d1", "Harbour");
  fs::copy_file(p.clip, d.Path, fs::copy_options::overwrite_existing);
  d.Media->Width = 320;
  d.Media->Height = 180;
  d.Media->Duration = 4;
  d.Unchecked = false;
  p.a.selected = 0;
  ASSERT_TRUE(p.pumpUntil([&] {
    p.frames(1);
    return p.a.clipPlayer.probed;
  }));
  p.frames(2);
  auto clickThenSpace = [&](ui::Window& win, fernquill::videoPreview& pv) {
    ASSERT_TRUE(ui::drive::ClickNamed(win, "Play"));
    ASSERT_TRUE(playertest::started(pv));
    ASSERT_TRUE(pv.playing());
    ui::drive::PressKey(win, ImGuiKey_Space);
    EXPECT_FALSE(pv.playing()) << "Space after Play did not pause";
    ui::drive::Frames(win, 2);
    ASSERT_TRUE(playertest::startAt(pv, false, 1.0));
    ui::drive::Frames(win, 2);
    ASSERT_TRUE(ui::drive::ClickNamed(win, "Pause"));
    ASSERT_FALSE(pv.playing());
    ui::drive::PressKey(win, ImGuiKey_Space);
    ASSERT_TRUE(playertest::started(pv));
    EXPECT_TRUE(pv.playing()) << "Space after Pause did not play";
    pv.pause();
    ui::drive::Frames(win, 2);
  };
  {
    SCOPED_TRACE("the inspector");
    clickThenSpace(*p.w, p.a.clipPlayer);
  }
  p.a.openViewer();
  ASSERT_TRUE(p.a.viewer);
  auto vw = p.viewerWindow();
  ASSERT_TRUE(vw);
  ASSERT_TRUE(playertest::started(p.a.viewer->pv));
  ui::drive::Frames(*vw, 3);
  {
    SCOPED_TRACE("the viewer");
    clickThenSpace(*vw, p.a.viewer->pv);
  }
}


}  // namespace
