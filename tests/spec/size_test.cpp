/*
 * Checks the small helpers behind the upload findings with tables of inputs and exact texts: byte
 * counts, frame rate labels, and whether a list of issues blocks the upload.
 */
#include <gtest/gtest.h>

#include "spec/check.hpp"

namespace {

TEST(Size, HumanSize) {
  struct Case {
    int64_t bytes;
    const char* want;
  } cases[] = {
      {0, "0 KB"},
      {999'999, "999 KB"},
      {1'000'000, "1 MB"},
      {1'499'999, "1 MB"},
      {999'999'999, "1000 MB"},
      {1'000'000'000, "1.00 GB"},
      {3'456'000'000, "3.46 GB"},
  };
  // The byte count is added to the failure message, since the texts alone don't tell which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(spec::HumanSize(c.bytes), c.want) << c.bytes;
}

TEST(Size, FpsLabel) {
  struct Case {
    double fps;
    const char* want;
  } cases[] = {
      {24000.0 / 1001, "23.98"}, {29.97, "29.97"}, {60000.0 / 1001, "59.94"}, {25, "25"},
      {29.5, "29.5"},            {29.83, "29.83"}, {0, "0"},                  {120.001, "120"},
  };
  for (const auto& c : cases) EXPECT_EQ(spec::fpsLabel(c.fps), c.want) << c.fps;
}

TEST(Size, Blocking) {
  EXPECT_FALSE(spec::Blocking({}));
  EXPECT_FALSE(spec::Blocking({{spec::LevelWarning, "a", "x"}, {spec::LevelOnRender, "b", "y"}}));
  // The blocking issue comes second, so a test of the first entry alone would fail here.
  EXPECT_TRUE(spec::Blocking({{spec::LevelInfo, "a", "x"}, {spec::LevelBlocking, "b", "y"}}));
}

}  // namespace
