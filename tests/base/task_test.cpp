/*
 * Exercises background work and its hand-back to a user interface thread: real and fake timers, a
 * window without a display, and a serial queue. The fake clock moves only when a test calls
 * Advance, so its cases need no sleeping. The window collects callbacks from other threads through
 * Update and runs them in Pump, on the thread that pumps. Tests that do use real time wait in
 * short sleeps under a long limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/task.hpp"
#include "base/window.hpp"

using namespace std::chrono_literals;

namespace {

TEST(Timer, FiresOnceAndStopPreventsIt) {
  std::atomic<int> fired = 0;
  base::Timer t = base::AfterFunc(10ms, [&] { ++fired; });
  // Adds 100 rather than 1, so a stopped timer that fired anyway would show up as 101 in the final
  // count.
  base::Timer stopped = base::AfterFunc(10ms, [&] { fired += 100; });
  EXPECT_TRUE(stopped.Stop());
  auto until = std::chrono::steady_clock::now() + 30s;
  while (fired == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  // Leaves time for a second, unwanted firing before the count is checked.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(t.Stop()) << "a fired timer cannot be stopped";
}

TEST(FakeClock, AdvanceRunsDueTimersInOrder) {
  base::FakeClock clock;
  std::vector<int> order;
  auto start = clock.Now();
  // Armed before the earlier timer, so running in order of arming would give the wrong sequence.
  base::Timer late = clock.AfterFunc(700ms, [&] { order.push_back(700); });
  base::Timer early = clock.AfterFunc(100ms, [&] {
    order.push_back(100);
    // A timer armed while firing falls due later in the same advance.
    (void)clock.AfterFunc(100ms, [&] { order.push_back(200); });
  });
  base::Timer cancelled = clock.AfterFunc(300ms, [&] { order.push_back(300); });
  cancelled.Stop();
  // One millisecond short of the last timer, which must stay pending until the next advance
  // reaches exactly 700.
  clock.Advance(699ms);
  EXPECT_EQ(order, (std::vector<int>{100, 200}));
  clock.Advance(1ms);
  EXPECT_EQ(order, (std::vector<int>{100, 200, 700}));
  EXPECT_EQ(clock.Now() - start, 700ms);
  EXPECT_EQ(clock.Pending(), 0);
}

TEST(HeadlessWindow, UpdateRunsInOrderOnPumpingThread) {
  base::HeadlessWindow win;
  std::vector<int> order;
  auto ui = std::this_thread::get_id();
  bool onUI = true;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      win.Update([&, i] {
        onUI = onUI && std::this_thread::get_id() == ui;
        order.push_back(i);
      });
    }
  });
  // Joining first means all three updates are queued before Pump, and none can run on the worker.
  worker.join();
  EXPECT_EQ(win.Pump(), 3);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(onUI);
  EXPECT_TRUE(win.TakeRedraw()) << "an update redraws";
  EXPECT_FALSE(win.TakeRedraw());
}

TEST(HeadlessWindow, InvalidateCoalesces) {
  base::HeadlessWindow win;
  for (int i = 0; i < 10; ++i) win.Invalidate();
  EXPECT_TRUE(win.TakeRedraw());
  EXPECT_FALSE(win.TakeRedraw());
}

TEST(HeadlessWindow, UpdatesAfterStopAreDropped) {
  base::HeadlessWindow win;
  int ran = 0;
  win.Update([&] { ++ran; });
  win.Stop();
  win.Update([&] { ++ran; });
  EXPECT_EQ(win.Pump(), 0);
  EXPECT_EQ(ran, 0);
}

TEST(HeadlessWindow, PumpUntilWaitsForBackgroundHandBack) {
  // The task may still be returning from Update when its hand-back has run,
  // so it shares the window rather than borrowing it.
  auto win = std::make_shared<base::HeadlessWindow>();
  auto done = std::make_shared<bool>(false);
  base::Go([win, done] {
    std::this_thread::sleep_for(5ms);
    win->Update([done] { *done = true; });
  });
  EXPECT_TRUE(win->PumpUntil([&] { return *done; }, 30s));
}

TEST(SerialQueue, RunsInOrderOneAtATimeAndWaits) {
  base::SerialQueue q;
  std::mutex mu;
  std::vector<int> order;
  std::atomic<int> inside{0}, most{0};
  for (int i = 0; i < 20; ++i) {
    q.Go([&, i] {
      // The increment counts this task too, so two overlapping tasks would record 2.
      most = std::max(most.load(), ++inside);
      std::this_thread::sleep_for(1ms);
      {
        std::lock_guard lock(mu);
        order.push_back(i);
      }
      --inside;
    });
  }
  q.Wait();
  ASSERT_EQ(order.size(), 20u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_EQ(most, 1);
  // An idle queue starts again, and Wait on an idle queue returns at once.
  q.Wait();
  bool ran = false;
  q.Go([&] { ran = true; });
  q.Wait();
  EXPECT_TRUE(ran);
}

}  // namespace
