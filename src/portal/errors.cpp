/*
 * Builds the errors that portal calls return from fixed kinds, HTTP statuses, Retry-After texts
 * and portal messages. The three date parsers share one shape: a dateReader consumes the text from
 * the front and notes any mismatch, and a date counts only when nothing failed, no text is left
 * over and unixOf accepts the day. rateLimited tries plain seconds first and the date forms after
 * that, so at most one reading sets the wait.
 */
#include "portal/errors.hpp"

#include <re2/re2.h>

#include <array>
#include <cctype>

#include "base/unicode.hpp"
#include "portal/patterns.hpp"

namespace portal {

namespace {

constexpr size_t kMessageLimit = 300;

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};

// dateReader reads a text piece by piece; any mismatch sets failed.
struct dateReader {
  std::string_view s;
  // Once set it stays set. The parsers can therefore run through all their steps unchecked and
  // test it once at the end.
  bool failed = false;

  void literal(std::string_view want) {
    if (!s.starts_with(want)) failed = true;
    else s.remove_prefix(want.size());
  }
  // Reads exactly n digits. The size test comes first so the loop stays inside the text, and on
  // failure nothing is consumed.
  int digits(size_t n) {
    if (s.size() < n) {
      failed = true;
      return 0;
    }
    int v = 0;
    for (size_t i = 0; i < n; i++) {
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) {
        failed = true;
        return 0;
      }
      v = v * 10 + (s[i] - '0');
    }
    s.remove_prefix(n);
    return v;
  }
  // Returns the zero-based index of the word. A failure also returns 0, which is a valid index, so
  // only failed tells the two apart. No word in these tables is a prefix of another, so their
  // order can't change the match.
  template <size_t N>
  int word(const std::array<std::string_view, N>& words) {
    for (size_t i = 0; i < N; i++) {
      if (s.starts_with(words[i])) {
        s.remove_prefix(words[i].size());
        return static_cast<int>(i);
      }
    }
    failed = true;
    return 0;
  }
  // clock reads "15:04:05".
  int64_t clock() {
    int h = digits(2);
    literal(":");
    int m = digits(2);
    literal(":");
    int sec = digits(2);
    // A leap second (60) is refused too. "08:49:37" gives 8 * 3600 + 49 * 60 + 37 = 31777.
    if (h > 23 || m > 59 || sec > 59) failed = true;
    return h * 3600 + m * 60 + sec;
  }
};

// unixOf turns a civil date and seconds of the day into Unix seconds; false
// when the day does not exist.
bool unixOf(int year, int month, int day, int64_t secondsOfDay, int64_t& out) {
  static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int length = lengths[month] + (month == 1 && leap ? 1 : 0);
  if (day < 1 || day > length) return false;
  // DaysFromCivil gets a one-based month. For 06 Nov 1994 08:49:37 the month 10 becomes 11, and
  // 9075 days * 86400 + 31777 gives 784111777.
  out = base::DaysFromCivil(year, static_cast<unsigned>(month + 1), static_cast<unsigned>(day)) * 86400 + secondsOfDay;
  return true;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
bool parseIMF(std::string_view text, int64_t& out) {
  dateReader r{text};
  // The index is dropped: the weekday must be a known name but is not compared with the date.
  r.word(kDays);
  r.literal(", ");
  int day = r.digits(2);
  r.literal(" ");
  int month = r.word(kMonths);
  r.literal(" ");
  int year = r.digits(4);
  r.literal(" ");
  int64_t t = r.clock();
  r.literal(" GMT");
  return !r.failed && r.s.empty() && unixOf(year, month, day, t, out);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
bool parseRFC850(std::string_view text, int64_t& out) {
  dateReader r{text};
  r.word(kLongDays);
  r.literal(", ");
  int day = r.digits(2);
  r.literal("-");
  int month = r.word(kMonths);
  r.literal("-");
  int year = r.digits(2);
  r.literal(" ");
  int64_t t = r.clock();
  r.literal(" GMT");
  // Two-digit years 69 to 99 fall in the 1900s and 00 to 68 in the 2000s, so 94 becomes 1994 and
  // 68 becomes 2068.
  year += year >= 69 ? 1900 : 2000;
  return !r.failed && r.s.empty() && unixOf(year, month, day, t, out);
}

// "Sun Nov  6 08:49:37 1994"
bool parseAsctime(std::string_view text, int64_t& out) {
  dateReader r{text};
  r.word(kDays);
  r.literal(" ");
  int month = r.word(kMonths);
  r.literal(" ");
  int day = 0;
  // This form pads a one-digit day with a space. The separator is already consumed, so a second
  // space means that one digit follows.
  if (r.s.starts_with(' ')) {
    r.s.remove_prefix(1);
    day = r.digits(1);
  } else {
    day = r.digits(2);
  }
  r.literal(" ");
  int64_t t = r.clock();
  r.literal(" ");
  int year = r.digits(4);
  return !r.failed && r.s.empty() && unixOf(year, month, day, t, out);
}

// wholeSeconds reads a whole decimal number; false when it is not one or
// too large to be a wait.
bool wholeSeconds(std::string_view s, int64_t& out) {
  // Without the empty test the loop would accept an empty text as 0.
  if (s.empty() || s.size() > 12) return false;
  int64_t v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

base::Error fixedError(const base::ErrorKind& kind) { return base::Error(std::string(kind.name), &kind); }

base::Error deniedError(int status) {
  return base::Errorf("RuvirIve refused this for your account (HTTP {})", status).WithDetail(DeniedError{status});
}

base::Error rateLimited(std::string_view retryAfter, base::Time now) {
  std::string value = base::TrimSpace(retryAfter);
  RateLimitError detail;
  int64_t seconds = 0;
  int64_t when = 0;
  if (wholeSeconds(value, seconds)) {
    if (seconds > 0) detail.RetryAfter = std::chrono::seconds(seconds);
  } else if (parseIMF(value, when) || parseRFC850(value, when) || parseAsctime(value, when)) {
    detail.RetryAfter = base::Time::FromUnix(when).Sub(now);
  }
  return base::Error("RuvirIve is busy (too many requests); try again shortly").WithDetail(detail);
}

base::Error portalError(std::string_view message, std::string_view fallback) {
  std::string text(message);
  // A space keeps the words on either side of a tag apart. Trimming has to follow, so that a
  // message made only of tags ends up empty and gets the fallback.
  RE2::GlobalReplace(&text, htmlTags(), " ");
  text = base::TrimSpace(text);
  if (text.empty()) text = fallback;
  // This runs after the fallback is chosen, so a long fallback is cut as well.
  if (base::CodePointCount(text) > kMessageLimit) text = base::Truncate(text, kMessageLimit) + "…";
  return base::Error(text);
}

}  // namespace portal
