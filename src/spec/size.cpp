/*
 * Turns byte counts and frame rates into short text labels, and scans a list of findings for one
 * at the blocking level.
 */
#include <cmath>

#include <fmt/format.h>

#include "spec/check.hpp"

namespace spec {

bool Blocking(const std::vector<Issue>& issues) {
  for (const auto& issue : issues) {
    if (issue.Level == LevelBlocking) return true;
  }
  return false;
}

std::string HumanSize(int64_t bytes) {
  if (bytes > 999'999'999) return fmt::format("{:.2f} GB", static_cast<double>(bytes) / 1e9);
  // Integer division drops the remainder: 12,999 bytes give "12 KB".
  if (bytes < 1'000'000) return fmt::format("{} KB", bytes / 1000);
  return fmt::format("{:.0f} MB", static_cast<double>(bytes) / 1e6);
}

std::string fpsLabel(double fps) {
  struct ntsc {
    double rate;
    const char* label;
  } rates[] = {{24000.0 / 1001, "23.98"}, {30000.0 / 1001, "29.97"}, {60000.0 / 1001, "59.94"}};
  for (const auto& r : rates) {
    // The tolerance takes 23.976 as 24000/1001 but leaves 24, about 0.024 away, to the general
    // format.
    if (std::fabs(fps - r.rate) <= 0.01) return r.label;
  }
  auto text = fmt::format("{:.2f}", fps);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace spec
