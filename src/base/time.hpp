// Wall-clock times with their zone offset, as the state files keep them.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace base {

// Time is an instant (seconds and nanoseconds since 1970 UTC) together with
// the zone offset it was written in. The default value is the zero time,
// which the state files leave out.
struct Time {
  int64_t seconds = kZeroSeconds;
  int32_t nanos = 0;          // 0 to 999,999,999
  int32_t offsetSeconds = 0;  // east of UTC

  // 0001-01-01T00:00:00Z, the zero time.
  static constexpr int64_t kZeroSeconds = -62135596800;

  bool IsZero() const { return seconds == kZeroSeconds && nanos == 0; }
  static Time Now();  // local zone offset
  static Time FromUnix(int64_t seconds, int32_t nanos = 0, int32_t offsetSeconds = 0);
  static Time FromSys(std::chrono::system_clock::time_point tp, int32_t offsetSeconds = 0);
  // Date is midnight UTC of a calendar day.
  static Time Date(int year, unsigned month, unsigned day);

  Time UTC() const { return {seconds, nanos, 0}; }
  Time In(int32_t offset) const { return {seconds, nanos, offset}; }
  int64_t UnixNanos() const { return seconds * 1'000'000'000 + nanos; }
  std::chrono::system_clock::time_point Sys() const;
  Time Add(std::chrono::nanoseconds d) const;
  std::chrono::nanoseconds Sub(const Time& earlier) const;

  // Civil fields in the time's own offset.
  struct Civil {
    int year;
    unsigned month, day, hour, minute, second;
  };
  Civil Fields() const;

  // Instants compare without regard to the offset.
  bool Equal(const Time& o) const { return seconds == o.seconds && nanos == o.nanos; }
  bool Before(const Time& o) const { return seconds < o.seconds || (seconds == o.seconds && nanos < o.nanos); }
  bool After(const Time& o) const { return o.Before(*this); }
  // operator== compares instant and offset, as a round trip must keep both.
  bool operator==(const Time&) const = default;
};

// FormatRFC3339 writes "2006-01-02T15:04:05.123Z" or "…+02:00": fractional
// seconds only when non-zero, without trailing zeros; "Z" for offset zero.
std::string FormatRFC3339(const Time& t);
// ParseRFC3339 reads the same form (any number of fractional digits, "Z",
// "z" or a ±hh:mm offset) and keeps the offset.
Result<Time> ParseRFC3339(std::string_view text);

// FormatDate writes "2006-01-02" in the time's own offset.
std::string FormatDate(const Time& t);
// ParseDate reads "2006-01-02" as midnight UTC.
Result<Time> ParseDate(std::string_view text);

// Days from 1970-01-01 for a civil date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);
void CivilFromDays(int64_t days, int64_t& y, unsigned& m, unsigned& d);

}  // namespace base
