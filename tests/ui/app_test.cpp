// The application loop and windows, on the headless back end.
#include "ui/app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/testing.hpp"
#include "ui/widgets.hpp"

namespace {

using namespace std::chrono_literals;

// Both the second hand-back and Quit come from inside a ready callback, so the test fixes where
// the cut falls: what was posted before Quit still runs, although Quit was called before the loop
// got to it, and what was posted after is dropped.
TEST(Application, ReadyCallbacksRunInOrderThenQuitDropsLaterHandBacks) {
  ui::Application app({.headless = true});
  std::vector<std::string> ran;
  app.OnReady([&] { ran.push_back("first"); });
  app.OnReady([&] {
    ran.push_back("second");
    app.Post([&] { ran.push_back("queued before quit"); });
    app.Quit();
    app.Post([&] { ran.push_back("queued after quit"); });
  });
  ASSERT_TRUE(app.Run());
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "queued before quit"}));
  // Once the loop has stopped, hand-backs are dropped.
  app.Post([&] { ran.push_back("late"); });
  // Step reports false on a stopped loop, and the size check shows that it didn't run the late
  // hand-back either.
  EXPECT_FALSE(app.Step());
  EXPECT_EQ(ran.size(), 3u);
}

TEST(Application, UpdateFromBackgroundThreadRunsOnLoopThreadAndRedraws) {
  testing_support::ScopedHome home;
  ui::Application app({.headless = true});
  std::shared_ptr<ui::Window> w;
  std::thread::id loopThread, ranOn;
  bool handedBack = false, drewAfter = false;
  app.OnReady([&] {
    loopThread = std::this_thread::get_id();
    w = app.NewWindow({.title = "t", .width = 320, .height = 200});
    w->SetContent([&](ui::Ctx&) {
      // Quit is called only from a frame drawn after the hand-back, so that redraw is what lets
      // Run return. Earlier frames pass through here without effect.
      if (handedBack) {
        drewAfter = true;
        app.Quit();
      }
    });
    // The thread is detached and holds its own shared_ptr to the window. The sleep makes it likely
    // that the loop is already idle, so the update has to wake it.
    std::thread([&, win = w] {
      std::this_thread::sleep_for(20ms);
      win->Update([&] {
        ranOn = std::this_thread::get_id();
        handedBack = true;
      });
    }).detach();
  });
  ASSERT_TRUE(app.Run());
  EXPECT_EQ(ranOn, loopThread);
  EXPECT_TRUE(drewAfter) << "a hand-back redraws its window";
}

TEST(Application, InvalidateCoalescesRedraws) {
  testing_support::ScopedHome home;
  ui::Application app({.headless = true});
  auto w = app.NewWindow({.title = "t", .width = 320, .height = 200});
  int frames = 0;
  w->SetContent([&](ui::Ctx&) { ++frames; });
  app.Step();
  // Frames drawn on opening are taken as a baseline, since their number isn't what is tested.
  // Fifty requests then add one frame, and a further step with no request adds none.
  int before = frames;
  for (int i = 0; i < 50; ++i) w->Invalidate();
  app.Step();
  EXPECT_EQ(frames, before + 1);
  app.Step();
  EXPECT_EQ(frames, before + 1) << "nothing asked for a frame";
}

// settledFrames steps the loop until a step draws nothing and gives how
// many frames it drew.
uint64_t settledFrames(ui::Application& app, ui::Window& w) {
  uint64_t start = w.FrameCount();
  // The cap of 50 steps makes a window that never settles show up as a large count instead of a
  // hang. Counting by FrameCount includes every frame of a step that draws more than one.
  for (int i = 0; i < 50; ++i) {
    uint64_t before = w.FrameCount();
    app.Step();
    if (w.FrameCount() == before) break;
  }
  return w.FrameCount() - start;
}

// What a hand-back or a redraw changes is drawn settled: a box aligned to
// the end by the width it measured the frame before ends at the window's
// edge once the loop is idle, with no input; and once settled nothing is
// drawn again.
TEST(Window, HandBacksAndRedrawsSettleTheLayoutThenTheLoopIdles) {
  testing_support::ScopedHome home;
  // Time moves only when the test advances it, so a slow machine can't cause extra frames.
  base::FakeClock clock;
  ui::Application app({.headless = true, .clock = &clock});
  auto w = app.NewWindow({.title = "t", .width = 400, .height = 200});
  std::string label = "2";
  ui::Rect tag;
  w->SetContent([&](ui::Ctx& c) {
    ui::BeginBox(c, {.width = -1, .align = ui::Align::End}, "tag");
    ui::Text(c, label);
    tag = ui::EndBox(c);
  });
  settledFrames(app, *w);

  // A hand-back that changes nothing measured gets the frames input gets:
  // Dear ImGui settles hover and active states over two.
  w->Update([] {});
  EXPECT_EQ(settledFrames(app, *w), 2u);

  w->Update([&] { label = "2 attached"; });
  settledFrames(app, *w);
  // The width check shows that the longer label was really measured. Had the box been placed by
  // the old, narrower width, its right edge would lie beyond 400 by the difference.
  EXPECT_GT(tag.w, 30);
  EXPECT_NEAR(tag.x + tag.w, 400, 0.5) << "laid out by the new width";

  // Here the label changes outside Update and only a redraw is requested, so this covers the other
  // way a measure can change.
  label = "12 attached";
  w->Invalidate();
  settledFrames(app, *w);
  EXPECT_NEAR(tag.x + tag.w, 400, 0.5) << "a redraw that changes a measure settles too";

  // Ten minutes on the fake clock would bring out any redraw tied to elapsed time.
  clock.Advance(std::chrono::minutes(10));
  EXPECT_EQ(settledFrames(app, *w), 0u) << "nothing changes: nothing is drawn";
}

// A size that changes on every frame can't keep the loop drawing.
TEST(Window, ASizeChangingEveryFrameStopsAfterAFewFrames) {
  testing_support::ScopedHome home;
  base::FakeClock clock;
  ui::Application app({.headless = true, .clock = &clock});
  auto w = app.NewWindow({.title = "t", .width = 400, .height = 200});
  int n = 0;
  w->SetContent([&](ui::Ctx& c) {
    ui::BeginBox(c, {.width = -1, .align = ui::Align::End}, "growing");
    // The label runs through 2, 3, up to 20 characters, then 1, and starts over, so its width
    // differs from the frame before every time and the layout can't settle by itself.
    ui::Text(c, std::string(size_t(1 + ++n % 20), 'x'));
    ui::EndBox(c);
  });
  // Without a limit on settling, the helper would use all its 50 steps. The same bound is checked
  // for opening, for a redraw and for a hand-back.
  EXPECT_LE(settledFrames(app, *w), 6u);
  w->Invalidate();
  EXPECT_LE(settledFrames(app, *w), 6u);
  w->Update([] {});
  EXPECT_LE(settledFrames(app, *w), 6u);
}

TEST(Window, CloseRequestCanBeRefusedAndClosedRunsOnce) {
  testing_support::ScopedHome home;
  ui::Application app({.headless = true});
  auto w = app.NewWindow({.title = "t", .width = 320, .height = 200});
  bool allow = false;
  int closed = 0;
  w->OnCloseRequest([&] { return allow; });
  w->OnClosed([&] { ++closed; });
  // The first request is refused by the callback and leaves the window open. The second is
  // allowed. The Close after it hits a window already closed and must not run OnClosed again.
  w->RequestClose();
  EXPECT_FALSE(w->Closed());
  allow = true;
  w->RequestClose();
  EXPECT_TRUE(w->Closed());
  w->Close();
  EXPECT_EQ(closed, 1);
}

TEST(Window, CloseFromInsideItsOwnFrameWaitsForTheFrameToEnd) {
  testing_support::ScopedHome home;
  ui::Application app({.headless = true});
  auto w = app.NewWindow({.title = "t", .width = 320, .height = 200});
  bool closedDuringFrame = false;
  w->SetContent([&](ui::Ctx& c) {
    // The content goes on using its context after Close, so the window has to outlive the frame:
    // Closed still reads false here and turns true once Frame returns.
    c.window->Close();
    closedDuringFrame = c.window->Closed();
    ui::Text(c, "still drawing");
  });
  w->Frame();
  EXPECT_FALSE(closedDuringFrame);
  EXPECT_TRUE(w->Closed());
}

TEST(Window, DropHandsOverOneListPerDrop) {
  testing_support::ScopedHome home;
  ui::Application app({.headless = true});
  auto w = app.NewWindow({.title = "t", .width = 320, .height = 200});
  std::vector<std::vector<std::string>> drops;
  w->OnDrop([&](std::vector<std::string> paths) { drops.push_back(std::move(paths)); });
  w->Drop({"/a.mp4", "/b.mov"});
  // An empty drop must not reach the callback, which is why one list is expected after two calls.
  w->Drop({});
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0], (std::vector<std::string>{"/a.mp4", "/b.mov"}));
}

TEST(Window, StateKeyKeepsSizeAcrossRuns) {
  testing_support::ScopedHome home;
  {
    // The inner scope ends the first application before the second starts, as two runs would. Both
    // share one ScopedHome, so whatever the first run keeps is there for the second.
    ui::Application app({.headless = true});
    auto w = app.NewWindow({.title = "t", .width = 800, .height = 600, .minWidth = 400, .minHeight = 300, .stateKey = "main"});
    w->Resize(900, 700);
    w->Close();
  }
  ui::Application app({.headless = true});
  auto w = app.NewWindow({.title = "t", .width = 800, .height = 600, .minWidth = 400, .minHeight = 300, .stateKey = "main"});
  EXPECT_EQ(w->Width(), 900);
  EXPECT_EQ(w->Height(), 700);
  // A different key must not pick up the size kept under "main", so this window opens at the size
  // it asks for.
  auto other = app.NewWindow({.title = "t", .width = 500, .height = 400, .stateKey = "other"});
  EXPECT_EQ(other->Width(), 500);
}

// A kept window is first shrunk to its display if larger, then moved just far enough to fit. At
// 900,600 with size 1240x820 on a 1600x1000 display, the largest position that fits is
// 1600-1240=360 and 1000-820=180.
TEST(Window, KeptPlacementIsBroughtOntoTheDesktop) {
  const std::vector<ui::Placement> one{{0, 0, 1600, 1000}};
  // The second display starts at x 1600 and ends at 3520, so a window 800 wide kept at x 3000
  // moves to 3520-800=2720, and its y to 1080-700=380. It stays on the display holding most of it.
  const std::vector<ui::Placement> two{{0, 0, 1600, 1000}, {1600, 0, 1920, 1080}};
  struct {
    const char* name;
    ui::Placement kept;
    // A reference, so one and two are shared between cases. The empty list of the last case lives
    // as long as the array, and with no display known the placement must come back unchanged.
    const std::vector<ui::Placement>& displays;
    ui::Placement want;
  } cases[] = {
      {"inside stays", {100, 80, 1240, 820}, one, {100, 80, 1240, 820}},
      {"past the right and bottom edges", {900, 600, 1240, 820}, one, {360, 180, 1240, 820}},
      {"above and left of the desktop", {-300, -50, 800, 600}, one, {0, 0, 800, 600}},
      {"larger than the display (kept from full screen)", {0, 0, 1920, 1200}, one, {0, 0, 1600, 1000}},
      {"wholly off the desktop", {5000, 4000, 800, 600}, one, {800, 400, 800, 600}},
      {"mostly on the second display", {3000, 500, 800, 700}, two, {2720, 380, 800, 700}},
      {"no display known", {-300, -50, 800, 600}, {}, {-300, -50, 800, 600}},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(ui::FitPlacement(tc.kept, tc.displays), tc.want) << tc.name;
  }
}

TEST(Window, MinimumSizeHolds) {
  testing_support::ScopedHome home;
  ui::Application app({.headless = true});
  auto w = app.NewWindow({.title = "t", .width = 1240, .height = 820, .minWidth = 980, .minHeight = 640});
  // Both sides are asked for below their minimum, so each has to be held separately.
  w->Resize(100, 100);
  EXPECT_EQ(w->Width(), 980);
  EXPECT_EQ(w->Height(), 640);
}

TEST(Fonts, IconsByLucideName) {
  EXPECT_NE(ui::IconCodepoint("clapperboard"), 0u);
  EXPECT_NE(ui::IconCodepoint("circle-user-round"), 0u);
  // An unknown name gives codepoint 0 and an empty string, so a missing icon draws no text instead
  // of failing.
  EXPECT_EQ(ui::IconCodepoint("no-such-icon"), 0u);
  EXPECT_EQ(ui::Icon("no-such-icon"), "");
}

}  // namespace
