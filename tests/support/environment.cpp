// Every test program waits for the background tasks its tests started
// before it ends, so that none of them still runs while the program's
// statics are torn down.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "base/task.hpp"

namespace {

class waitForTasks : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!base::WaitForTasks(std::chrono::seconds(30))) {
      std::fprintf(stderr, "background tasks were still running 30 s after the last test\n");
    }
  }
};

const auto* registered = ::testing::AddGlobalTestEnvironment(new waitForTasks);

}  // namespace
