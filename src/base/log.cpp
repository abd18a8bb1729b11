/*
 * Stamps each line with the local time and hands it to the installed sink, or to standard error
 * without one.
 */
#include "base/log.hpp"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace base {

namespace {
std::mutex logMu;
std::function<void(std::string_view)> logSink;
}  // namespace

void SetLogSink(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(logMu);
  logSink = std::move(sink);
}

void LogLine(std::string_view line) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string text = stamp;
  text.append(line);
  // Held while writing, so lines from several threads don't mix; the sink must not call LogLine or
  // SetLogSink, as this mutex isn't recursive.
  std::lock_guard lock(logMu);
  if (logSink) {
    logSink(text);
    return;
  }
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace base
