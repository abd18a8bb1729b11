/*
 * Checks log lines by catching them in a sink: Log formats and adds a prefix after the time,
 * LogLine adds the time alone.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "base/log.hpp"

namespace {

TEST(Log, LinesCarryDateTimeAndPrefix) {
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  base::Log("imported {} clips", 2);
  base::LogLine("plain");
  // The sink refers to the local vector, so it is removed before that goes away.
  base::SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(RE2::FullMatch(lines[0], R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d fernquill: imported 2 clips)")) << lines[0];
  EXPECT_TRUE(RE2::FullMatch(lines[1], R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d plain)")) << lines[1];
}

}  // namespace
