/*
 * Checks that ResourcesDir yields a directory named resources, sitting next to the test_platform
 * executable.
 */
#include <gtest/gtest.h>

#include "platform/resources.hpp"

namespace {

TEST(ResourcesDir, IsBesideTheExecutable) {
  auto dir = platform::ResourcesDir();
  ASSERT_TRUE(dir) << dir.error().Text();
  EXPECT_EQ(dir->filename(), "resources");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir->parent_path() / "test_platform"));
}

}  // namespace
