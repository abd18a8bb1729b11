/*
 * Checks that ReadFile returns a file's bytes unchanged and that its errors tell a missing file
 * from one that cannot be read.
 */
#include <gtest/gtest.h>

#include "base/file.hpp"
#include "support/testing.hpp"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(ReadFile, ReadsWholeFilesAndTellsMissingOnesApart) {
  TempDir tmp;
  std::string big(200'000, 'x');
  // A zero byte in the middle would cut the content if it were handled as a C string.
  big[123'456] = '\0';
  WriteFile(tmp / "big", big);
  EXPECT_EQ(*base::ReadFile(tmp / "big"), big);

  auto missing = base::ReadFile(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(base::kNotExist));
  EXPECT_EQ(missing.error().Text().rfind("open ", 0), 0u);

  // Linux lets a folder be opened for reading and fails only at the read, hence the other prefix.
  auto folder = base::ReadFile(tmp.Path());
  ASSERT_FALSE(folder);
  EXPECT_FALSE(folder.error().Is(base::kNotExist));
  EXPECT_EQ(folder.error().Text().rfind("read ", 0), 0u) << folder.error().Text();
}

}  // namespace
