/*
 * Checks how contexts end: by cancel, by deadline or through their parent, with the first reason
 * kept. An end travels from parent to child and never upwards, and it can be seen by polling Done,
 * by blocking in Wait or WaitFor, or through an OnDone callback. Tests that wait use generous
 * limits, so a slow machine does not fail them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/context.hpp"

using namespace std::chrono_literals;

namespace {

TEST(Context, BackgroundNeverEnds) {
  base::Context ctx;
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Err().has_value());
  EXPECT_FALSE(ctx.WaitFor(5ms));
  EXPECT_TRUE(ctx.Check().has_value());
}

TEST(Context, CancelEndsContextAndChildren) {
  auto [parent, cancel] = base::WithCancel(base::Context());
  auto [child, childCancel] = base::WithCancel(parent);
  // An hour is far beyond the test's run, so the grandchild can only end through the cancel two
  // levels up.
  auto [grandchild, gcCancel] = base::WithTimeout(child, 1h);
  std::atomic<int> ran = 0;
  auto reg = grandchild.OnDone([&] { ++ran; });
  cancel();
  EXPECT_TRUE(parent.Done());
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  ASSERT_TRUE(grandchild.Err().has_value());
  EXPECT_TRUE(grandchild.Err()->Is(base::kCanceled));
  // Read with no wait in between: callbacks have run by the time cancel returns.
  EXPECT_EQ(ran, 1);
  cancel();  // a second cancel changes nothing
  EXPECT_EQ(ran, 1);
}

TEST(Context, ChildCancelLeavesParentRunning) {
  auto [parent, cancel] = base::WithCancel(base::Context());
  auto [child, childCancel] = base::WithCancel(parent);
  childCancel();
  EXPECT_TRUE(child.Done());
  EXPECT_FALSE(parent.Done());
  cancel();
}

TEST(Context, DeadlineFiresWithDeadlineError) {
  auto [ctx, cancel] = base::WithTimeout(base::Context(), 30ms);
  ASSERT_TRUE(ctx.Deadline().has_value());
  // Returns as soon as the 30 ms are over; the 5 s only bound a failing run.
  EXPECT_TRUE(ctx.WaitFor(5s)) << "the deadline never fired";
  ASSERT_TRUE(ctx.Err().has_value());
  EXPECT_TRUE(ctx.Err()->Is(base::kDeadline));
  EXPECT_FALSE(ctx.Err()->Is(base::kCanceled));
  EXPECT_EQ(ctx.Err()->Text(), "context deadline exceeded");
  cancel();
  EXPECT_TRUE(ctx.Err()->Is(base::kDeadline)) << "cancel after the deadline must keep the first reason";
}

TEST(Context, ChildTakesParentDeadlineReason) {
  auto [parent, cancel] = base::WithTimeout(base::Context(), 20ms);
  auto [child, childCancel] = base::WithCancel(parent);
  EXPECT_TRUE(child.WaitFor(5s));
  EXPECT_TRUE(child.Err()->Is(base::kDeadline));
  // The child set no deadline of its own and reports the one it inherits.
  EXPECT_EQ(child.Deadline(), parent.Deadline());
}

TEST(Context, LaterDeadlineThanParentKeepsParents) {
  auto [parent, cancel] = base::WithTimeout(base::Context(), 1h);
  // A child cannot outlast its parent, so 2 h is cut to the parent's 1 h, while the 1 min below is
  // earlier and stands.
  auto [child, childCancel] = base::WithTimeout(parent, 2h);
  EXPECT_EQ(child.Deadline(), parent.Deadline());
  auto [sooner, soonerCancel] = base::WithTimeout(parent, 1min);
  EXPECT_LT(*sooner.Deadline(), *parent.Deadline());
  cancel();
}

TEST(Context, PastDeadlineIsDoneAtOnce) {
  auto [ctx, cancel] = base::WithDeadline(base::Context(), std::chrono::steady_clock::now() - 1s);
  EXPECT_TRUE(ctx.Done());
  EXPECT_TRUE(ctx.Err()->Is(base::kDeadline));
}

TEST(Context, OnDoneAfterEndRunsAtOnceAndStopPreventsRun) {
  auto [ctx, cancel] = base::WithCancel(base::Context());
  int stopped = 0;
  {
    auto reg = ctx.OnDone([&] { ++stopped; });
    // True means the callback was taken out before it ran.
    EXPECT_TRUE(reg.Stop());
  }
  cancel();
  EXPECT_EQ(stopped, 0);
  int late = 0;
  // On a context that has already ended the callback runs inside OnDone, before it returns.
  auto reg = ctx.OnDone([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST(Context, CancelFromAnotherThreadWakesWaiter) {
  auto [ctx, cancel] = base::WithCancel(base::Context());
  std::thread t([c = cancel] {
    // Gives the main thread time to block in Wait. If the cancel comes first, Wait returns at once
    // and the test still holds.
    std::this_thread::sleep_for(10ms);
    c();
  });
  ctx.Wait();
  EXPECT_TRUE(ctx.Done());
  t.join();
}

}  // namespace
