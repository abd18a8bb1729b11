/*
 * Converts between instants, calendar fields and text. Calendar work goes through a day count:
 * Fields splits seconds into days and time of day for the formatters, and the parsers join checked
 * fields back into seconds. Stored seconds are UTC, so Fields adds the offset before splitting and
 * ParseRFC3339 subtracts it after joining. Divisions that may see negative values round down,
 * which keeps nanos and the time of day non-negative before 1970.
 */
#include "base/time.hpp"

#include <ctime>

namespace base {

// Howard Hinnant's civil calendar algorithms.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, so the leap day comes last and
  // shifts no other month.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first: year -1 gives era -1 and
  // yoe 399, keeping yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from March 1, which gives 0; April 1 gives (153 + 2) / 5 = 31.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 2000-03-01 the era is 5 and doe 0, giving 730485 - 719468 = 11017.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. The last term matters on the final day of an
  // era: 146096 gives 145999 / 365 = 399, where it would otherwise give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Undoes the month formula of DaysFromCivil, with March as 0. Values 10 and 11 are January and
  // February, which belong to the next calendar year, hence the correction of y at the end.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

namespace {

// Rounds down where plain division rounds toward zero: -1 by 86400 gives -1, not 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

Time Time::Now() {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // The offset is the one in force at this instant, daylight saving included.
  localtime_r(&secs, &local);
  return FromSys(now, static_cast<int32_t>(local.tm_gmtoff));
}

Time Time::FromUnix(int64_t seconds, int32_t nanos, int32_t offsetSeconds) {
  // Carries nanos outside 0 to 999,999,999 into the seconds: -1 becomes one second less and
  // 999,999,999.
  seconds += floorDiv(nanos, 1'000'000'000);
  nanos = static_cast<int32_t>(nanos - floorDiv(nanos, 1'000'000'000) * 1'000'000'000);
  return {seconds, nanos, offsetSeconds};
}

Time Time::FromSys(std::chrono::system_clock::time_point tp, int32_t offsetSeconds) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  int64_t secs = floorDiv(ns, 1'000'000'000);
  return {secs, static_cast<int32_t>(ns - secs * 1'000'000'000), offsetSeconds};
}

Time Time::Date(int year, unsigned month, unsigned day) {
  return {DaysFromCivil(year, month, day) * 86400, 0, 0};
}

std::chrono::system_clock::time_point Time::Sys() const {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(seconds) +
                                                                      std::chrono::nanoseconds(nanos)));
}

Time Time::Add(std::chrono::nanoseconds d) const {
  int64_t total = d.count();
  // The remainder is never negative, so the nanos sum stays below two billion and fits an int32_t;
  // FromUnix carries the excess second.
  return FromUnix(seconds + floorDiv(total, 1'000'000'000),
                  static_cast<int32_t>(nanos + (total - floorDiv(total, 1'000'000'000) * 1'000'000'000)),
                  offsetSeconds);
}

std::chrono::nanoseconds Time::Sub(const Time& earlier) const {
  // The nanos difference may be negative and still adds up: 2s minus 1.999999999s is 1s -
  // 999,999,999ns = 1ns.
  return std::chrono::seconds(seconds - earlier.seconds) + std::chrono::nanoseconds(nanos - earlier.nanos);
}

Time::Civil Time::Fields() const {
  int64_t local = seconds + offsetSeconds;
  int64_t days = floorDiv(local, 86400);
  // Stays within 0 to 86399: one second before 1970 is day -1 with rest 86399, so 23:59:59.
  int64_t rest = local - days * 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  return {static_cast<int>(y), m, d, static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
          static_cast<unsigned>(rest % 60)};
}

std::string FormatRFC3339(const Time& t) {
  auto f = t.Fields();
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", f.year, f.month, f.day, f.hour, f.minute,
                                f.second);
  if (t.nanos != 0) {
    // Padding to nine digits keeps leading zeros: 5,000,000 becomes "005000000", then ".005".
    std::string frac = fmt::format("{:09d}", t.nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  if (t.offsetSeconds == 0) {
    out += "Z";
  } else {
    int32_t off = t.offsetSeconds;
    char sign = off < 0 ? '-' : '+';
    // The sign is written separately, so -5400 becomes "-01:30".
    if (off < 0) off = -off;
    out += fmt::format("{}{:02d}:{:02d}", sign, off / 3600, off / 60 % 60);
  }
  return out;
}

namespace {

bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

unsigned daysIn(int y, unsigned m) {
  static const unsigned table[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // m must be 1 to 12; both parsers test the month before they call this.
  return m == 2 && leap ? 29 : table[m - 1];
}

Result<Time> badTime(std::string_view text) { return Failf("parsing time {:?}: not an RFC 3339 time", text); }

}  // namespace

Result<Time> ParseRFC3339(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The order matters: the length test must come before the fixed positions are indexed. The
  // shortest valid form has 20 characters, 19 up to the seconds plus "Z".
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se)) {
    return badTime(s);
  }
  if (mo < 1 || mo > 12 || d < 1 || static_cast<unsigned>(d) > daysIn(y, mo) || h > 23 || mi > 59 || se > 59) {
    return badTime(s);
  }
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    int64_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // ".25" adds 200,000,000 and 50,000,000. After nine digits scale is 0, so further digits are
      // accepted but dropped, not rounded.
      nanos += static_cast<int32_t>((s[pos] - '0') * scale);
      scale /= 10;
      ++pos;
    }
    if (pos == start) return badTime(s);
  }
  int32_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
        oh > 23 || om > 59) {
      return badTime(s);
    }
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return badTime(s);
  }
  if (pos != s.size()) return badTime(s);
  int64_t local = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
                  mi * 60 + se;
  // Local time minus the offset is UTC: 12:00+02:00 is stored as 10:00 with offset 7200.
  return Time{local - offset, nanos, offset};
}

std::string FormatDate(const Time& t) {
  auto f = t.Fields();
  return fmt::format("{:04d}-{:02d}-{:02d}", f.year, f.month, f.day);
}

Result<Time> ParseDate(std::string_view s) {
  int y, m, d;
  // The exact length is tested first, which makes the fixed positions valid to read.
  if (s.size() != 10 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, m) || s[7] != '-' ||
      !digits(s, 8, 2, d) || m < 1 || m > 12 || d < 1 || static_cast<unsigned>(d) > daysIn(y, m)) {
    return Failf("parsing date {:?}: not a year-month-day date", s);
  }
  return Time::Date(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
}

}  // namespace base
