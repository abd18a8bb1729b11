/*
 * Holds four background tasks on a flag to check that WaitForTasks returns false when its time
 * runs out and true once all four have ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/task.hpp"

using namespace std::chrono_literals;

namespace {

TEST(Tasks, WaitForTasksSeesEveryTaskEnd) {
  std::atomic<bool> release = false;
  std::atomic<int> done = 0;
  for (int i = 0; i < 4; ++i) {
    base::Go([&] {
      while (!release) std::this_thread::sleep_for(1ms);
      ++done;
    });
  }
  EXPECT_FALSE(base::WaitForTasks(20ms)) << "the tasks are still held";
  release = true;
  EXPECT_TRUE(base::WaitForTasks(10s));
  EXPECT_EQ(done, 4);
}

}  // namespace
