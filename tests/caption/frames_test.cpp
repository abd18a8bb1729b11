/*
 * Checks how a clip's duration becomes a list of frame times, from one to sixteen.
 */
#include <gtest/gtest.h>

#include "caption/frames.hpp"

namespace {

TEST(FrameTimes, OnePerStartedSecondUpToSixteen) {
  struct row {
    double d;
    size_t n;
  };
  for (auto [d, n] : {row{0.4, 1}, row{1, 1}, row{1.01, 2}, row{7.2, 8}, row{16, 16}, row{30, 16}, row{0, 1}}) {
    auto times = caption::FrameTimes(d);
    ASSERT_EQ(times.size(), n) << "duration " << d;
    // Each time is the middle of its slice: 7.2 seconds over 8 frames give 0.45, 1.35 and so on.
    for (size_t i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(times[i], (i + 0.5) * d / n) << "duration " << d;
  }
}

}  // namespace
