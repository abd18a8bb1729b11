/*
 * Measures how fast an upload moves, words its progress, and looks clips up in the portal's
 * Workspace listing. observe() feeds each progress report to the meter, and pace() turns the
 * meter's rate and idle time into a short note using the text helpers. The lookups take a
 * workspaceLister instead of a session, so nameFree, waitForListing and the scans share one paging
 * interface. goneFootage runs scanFootage up to twice before it reports an ID as gone.
 */
#include "app/uploading.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "portal/errors.hpp"
#include "portal/session.hpp"

namespace fernquill {

namespace {

using namespace std::chrono_literals;

double secondsOf(uploadClock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

// ---- the rate window and the job ----

void uploadMeter::add(uploadClock::time_point t, int64_t sent) {
  // Only a first or higher count moves the idle timer. A repeated count still adds a mark, so the
  // rate sinks while nothing gets through.
  if (marks.empty() || sent > marks.back().sent) {
    moved = t;
  } else if (sent < marks.back().sent) {
    // A count below the last one would make the rate negative, so measuring starts over from this
    // mark.
    marks.clear();
  }
  // The trimming after this drops the oldest mark only once the second is 10 s old, so the window
  // still spans at least 10 s. With marks at 0, 4 and 15 s, the one at 0 goes because 15 - 4 is
  // 11.
  marks.push_back({t, sent});
  while (marks.size() > 2 && t - marks[1].at >= 10s) marks.erase(marks.begin());
}

double uploadMeter::rate() const {
  if (marks.size() < 2) return 0;
  double span = secondsOf(marks.back().at - marks.front().at);
  // Under two seconds of marks counts as no rate yet, which pace() shows as "starting". This also
  // keeps a zero span out of the division.
  if (span < 2) return 0;
  return static_cast<double>(marks.back().sent - marks.front().sent) / span;
}

uploadClock::duration uploadMeter::idle(uploadClock::time_point now) const {
  // Without any mark yet, moved is still the clock's epoch, and subtracting it would give a huge
  // idle time.
  if (moved == uploadClock::time_point{}) return uploadClock::duration::zero();
  return now - moved;
}

void uploadJob::observe(uploadClock::time_point t, int64_t s, int64_t tot, int r) {
  sent = s;
  total = tot;
  meter.add(t, s);
  // r is a running count, so only a rise is a new retry; repeating the same number must not renew
  // retriedAt.
  if (r > retries) {
    retries = r;
    retriedAt = t;
  }
}

// The first case that fits wins: finishing, stalled, resending, starting, then the rate. The flag
// is true for the two notes that report trouble. No note is given outside the "Uploading" phase or
// before the first mark.
std::optional<std::pair<std::string, bool>> uploadJob::pace(uploadClock::time_point now) const {
  if (phase != "Uploading" || meter.marks.empty()) return std::nullopt;
  if (total > 0 && sent >= total) return std::pair<std::string, bool>{"finishing", false};
  auto idle = meter.idle(now);
  if (idle >= 10s) return std::pair<std::string, bool>{"stalled for " + roughly(idle) + ", still trying", true};
  if (retriedAt != uploadClock::time_point{} && now - retriedAt < 15s) {
    return std::pair<std::string, bool>{"a part didn't get through, sending it again", true};
  }
  double r = meter.rate();
  if (r == 0) return std::pair<std::string, bool>{"starting", false};
  std::string note = formatRate(r);
  // While total is 0 the difference is zero or negative, timeLeft returns an empty text, and the
  // note shows the rate alone.
  std::string left = timeLeft(static_cast<double>(total - sent), r);
  if (!left.empty()) note += " \u00b7 " + left;
  return std::pair<std::string, bool>{note, false};
}

// ---- texts ----

std::string formatRate(double r) {
  if (std::isnan(r) || r < 1000) return "under 1 KB/s";
  // The limit is 9.95 MB/s because one decimal would round from there to "10.0"; 9,960,000 gives
  // "10 MB/s" and 9,940,000 gives "9.9 MB/s".
  if (r >= 9'950'000) return fmt::format("{:.0f} MB/s", r / 1e6);
  if (r >= 1'000'000) return fmt::format("{:.1f} MB/s", r / 1e6);
  return fmt::format("{:.0f} KB/s", r / 1e3);
}

std::string timeLeft(double left, double r) {
  // Written as negated comparisons so that NaN is turned away too, along with zero and negative
  // values.
  if (!(left > 0) || !(r > 0)) return "";
  double d = left / r;
  if (d < 60) return "less than a minute left";
  if (d < 3600) return fmt::format("about {} min left", static_cast<int64_t>(std::round(d / 60)));
  if (d >= 86400) return "more than a day left";
  // From an hour on, the time is rounded to five minutes: 5,500 s is 18.3 steps, so 18 * 5 = 90
  // minutes, "about 1 h 30 min left".
  int64_t minutes = static_cast<int64_t>(std::round(d / 300)) * 5;
  return fmt::format("about {} h {} min left", minutes / 60, minutes % 60);
}

std::string roughly(std::chrono::nanoseconds d) {
  // Whole units are cut off, not rounded: 119 s reads "1 min".
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (s < 60) return fmt::format("{} s", s);
  return fmt::format("{} min", s / 60);
}

std::string sentOf(int64_t sent, int64_t total) {
  if (total < 1'000'000'000) {
    return fmt::format("{:.0f} of {:.0f} MB", static_cast<double>(sent) / 1e6, static_cast<double>(total) / 1e6);
  }
  return fmt::format("{:.1f} of {:.1f} GB", static_cast<double>(sent) / 1e9, static_cast<double>(total) / 1e9);
}

// ---- the Workspace around a transfer ----

std::optional<portal::Footage> listedAs(const std::vector<portal::Footage>& list, std::string_view name,
                                        const std::set<std::string>& linked) {
  for (const auto& f : list) {
    // IDs in linked are passed over, so a clip of the same name that is already linked is not
    // taken for the one sought.
    if (base::EqualFold(f.FileName, name) && !linked.contains(f.ID)) return f;
  }
  return std::nullopt;
}

// The lister keeps a reference to session, so the session must outlive it.
workspaceLister workspaceOf(const portal::Session& session) {
  return [&session](const base::Context& ctx, int64_t offset, int64_t limit) {
    return session.Workspace(ctx, offset, limit);
  };
}

base::Status nameFree(const base::Context& ctx, const workspaceLister& workspace, std::string_view name,
                      const uploadTimes& times) {
  auto [checkCtx, cancel] = base::WithTimeout(ctx, times.check);
  auto page = workspace(checkCtx, 0, 100);
  cancel();
  if (!page) {
    // A sign-in error goes back unwrapped, and an ended caller context is reported as itself. What
    // remains, the check's own time limit included, gets the "couldn't check" text.
    if (page.error().Is(portal::ErrSignIn)) return base::Fail(page.error());
    if (auto err = ctx.Err()) return base::Fail(*err);
    return base::Fail(base::Error::Wrap("couldn't check the Workspace first", page.error())
                          .WithText(fmt::format("couldn't check the Workspace first ({})", page.error().Text())));
  }
  if (listedAs(page->Items, name)) return base::Failf("a clip with this file name is already in your Workspace");
  return {};
}

base::Result<portal::Footage> waitForListing(const base::Context& ctx, const workspaceLister& workspace,
                                             std::string_view name, const std::set<std::string>& linked,
                                             const uploadTimes& times) {
  auto [waitCtx, cancel] = base::WithTimeout(ctx, times.listing);
  for (;;) {
    auto page = workspace(waitCtx, 0, 100);
    // Only a sign-in error ends the wait early. After other errors the listing is asked again
    // until times.listing runs out or ctx ends.
    if (!page && page.error().Is(portal::ErrSignIn)) {
      cancel();
      return base::Fail(page.error());
    }
    if (page) {
      if (auto found = listedAs(page->Items, name, linked)) {
        cancel();
        return *found;
      }
    }
    if (waitCtx.WaitFor(times.poll)) {
      auto err = waitCtx.Err();
      cancel();
      return base::Fail(*err);
    }
  }
}

// ---- the link check's scans ----

base::Result<scanResult> scanFootage(const base::Context& ctx, const std::set<std::string>& wanted,
                                     const std::vector<workspaceLister>& listers) {
  scanResult out;
  for (size_t l = 0; l < listers.size(); l++) {
    bool last = l + 1 == listers.size();
    int64_t offset = 0;
    for (int pages = 0;; pages++) {
      // Scanning stops once each wanted ID is found, so a later lister may not be asked at all;
      // foundByLast then holds only what the last lister was seen to return.
      if (out.found.size() >= wanted.size()) break;
      // The cap is 100 pages of up to 100 entries for each lister. Going past it is an error, as a
      // partial scan would make unseen IDs look missing.
      if (pages == 100) return base::Failf("list too long to scan");
      auto page = listers[l](ctx, offset, 100);
      if (!page) return base::Fail(page.error());
      for (const auto& f : page->Items) {
        if (!wanted.contains(f.ID)) continue;
        out.found.insert(f.ID);
        if (last) out.foundByLast.insert(f.ID);
      }
      if (page->Items.empty()) break;
      // Advances by what was received, not by the 100 asked for, so a short page skips nothing.
      offset += static_cast<int64_t>(page->Items.size());
      if (offset >= page->Total) break;
    }
  }
  return out;
}

base::Result<goneResult> goneFootage(const base::Context& ctx, const std::set<std::string>& wanted,
                                     const std::vector<workspaceLister>& listers) {
  goneResult out;
  auto first = scanFootage(ctx, wanted, listers);
  if (!first) return base::Fail(first.error());
  out.submitted = first->foundByLast;
  std::set<std::string> missing;
  for (const auto& id : wanted) {
    if (!first->found.contains(id)) missing.insert(id);
  }
  if (missing.empty()) return out;
  // Only the IDs missed the first time are looked for again. An entry that shifts between pages
  // during a scan can be missed once; it takes two misses to count as gone, and a failed scan
  // reports nothing gone.
  auto second = scanFootage(ctx, missing, listers);
  if (!second) return base::Fail(second.error());
  out.submitted.insert(second->foundByLast.begin(), second->foundByLast.end());
  for (const auto& id : missing) {
    if (!second->found.contains(id)) out.gone.insert(id);
  }
  return out;
}

}  // namespace fernquill
