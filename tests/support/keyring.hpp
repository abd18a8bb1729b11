// Tests that need a Secret Service: tests/support/with-keyring runs the test
// program with one of its own and sets FQ_KEYRING=1; elsewhere they skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace testing_support {

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* there = ::getenv("FQ_KEYRING");
    if (!there || std::string_view(there) != "1") GTEST_SKIP() << "needs tests/support/with-keyring";
  }
};

}  // namespace testing_support
