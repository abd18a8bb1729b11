// Logging: a few lines on standard error, each with the date and time first.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace base {

// LogLine writes "2006/01/02 15:04:05 " + line.
void LogLine(std::string_view line);

// Log writes one of the program's own lines, "fernquill: " + the text.
template <class... Args>
void Log(fmt::format_string<Args...> format, Args&&... args) {
  LogLine("fernquill: " + fmt::format(format, std::forward<Args>(args)...));
}

// SetLogSink sends whole lines (without the newline) elsewhere; tests use
// it. An empty function restores standard error.
void SetLogSink(std::function<void(std::string_view)> sink);

}  // namespace base
