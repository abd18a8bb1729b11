// The Earnings and Portfolio cards of the Account page and the statistics
// behind them: loaded through remoteCall at most every five minutes (at
// once after an account refresh), kept across failed loads.
#include "app/account/stats.hpp"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/errors.hpp"
#include "base/unicode.hpp"
#include "portal/errors.hpp"
#include "ui/motion.hpp"

namespace fernquill {

// ---------------------------------------------------------------------------
// Values

void statsState::initCharts() {
  // Both cards call this before drawing their chart, and whichever comes first prepares both.
  // Without the guard each frame would wipe the hovered index.
  if (chartsReady) return;
  chartsReady = true;
  // -1 stands for no bar or slice hovered; the captions test for it before using the index.
  earnChart.hovered = -1;
  status.hovered = -1;
}

const std::vector<statusGroup>& statusGroups() {
  // A group's position here is its index in chartColors, groupTotals and the donut's slices, and
  // portfolioCaption takes position 0 as the online share. Those arrays hold four entries, so a
  // change in the number of groups must be made there too.
  static const std::vector<statusGroup> groups = {
      {"Online", {"online"}, "#4e9f49", "#40a02b"},
      {"In review", {"pending", "pending review", "ready"}, "#9a6fe0", "#8839ef"},
      {"Offline", {"offline", "exception"}, "#b98222", "#df8e1d"},
      {"Rejected", {"rejected by BB reviewers", "rejected by agencies"}, "#e04f73", "#d20f39"},
  };
  return groups;
}

std::array<ui::Color, 4> chartColors(bool dark) {
  std::array<ui::Color, 4> out;
  const auto& groups = statusGroups();
  for (size_t i = 0; i < out.size(); ++i) out[i] = ui::Color::Hex(dark ? groups[i].dark : groups[i].light);
  return out;
}

std::array<int64_t, 4> groupTotals(const std::map<std::string, int64_t>& counts) {
  std::array<int64_t, 4> out{};
  const auto& groups = statusGroups();
  // Statuses of one group are added up: 3 "pending" and 2 "ready" give 5 in review. A status
  // missing from the map adds nothing, and one that no group lists is left out of the totals and
  // so of the percentages.
  for (size_t i = 0; i < out.size(); ++i) {
    for (auto status : groups[i].statuses) {
      if (auto it = counts.find(std::string(status)); it != counts.end()) out[i] += it->second;
    }
  }
  return out;
}

std::pair<double, bool> summaryValue(const portal::Snapshot& snapshot, std::string_view label) {
  // The first line whose label matches, ignoring case and outer spaces, decides the result. If its
  // value is no number the answer is "not found", and later lines are not tried. "Total revenue to
  // date: $1,234.50" gives 1234.5.
  for (const auto& line : snapshot.Lines) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (base::ToLower(base::TrimSpace(std::string_view(line).substr(0, colon))) != base::ToLower(label)) continue;
    std::string value = base::TrimSpace(std::string_view(line).substr(colon + 1));
    if (value.starts_with('$')) value = base::TrimSpace(std::string_view(value).substr(1));
    // Commas go before the character check, which would refuse them, and before strtod, which
    // would stop at one.
    std::erase(value, ',');
    // A decimal number and nothing else.
    if (value.empty() || value.find_first_not_of("+-.0123456789eE") != std::string::npos) return {0, false};
    // The character check has already kept out "inf", "nan" and hexadecimal, which strtod accepts.
    // The end pointer catches leftovers such as "12-3", and isfinite catches overflow such as
    // "1e999".
    char* end = nullptr;
    double v = std::strtod(value.c_str(), &end);
    if (end != value.c_str() + value.size() || !std::isfinite(v)) return {0, false};
    return {v, true};
  }
  return {0, false};
}

std::string usd(double amount) {
  // Rounding comes before grouping, so 999.999 becomes "1000.00" and then "$1,000.00". The sign is
  // taken off here and put before the dollar sign at the end: -1234.5 gives "-$1,234.50".
  std::string text = fmt::format("{:.2f}", std::abs(amount));
  auto dot = text.find('.');
  std::string whole = text.substr(0, dot), decimals = text.substr(dot + 1);
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    // A comma goes before a digit when the digits left, itself included, are a multiple of three.
    // In "1234567" that is at index 1 with six left and at index 4 with three.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  return std::string(amount < 0 ? "-$" : "$") + grouped + "." + decimals;
}

std::string usdAxis(double amount) {
  std::string text = usd(amount);
  // Whole amounts lose their cents on the axis, others keep them: 1500 gives "$1,500" and 2.5
  // gives "$2.50".
  if (text.ends_with(".00")) text.resize(text.size() - 3);
  return text;
}

std::string shortMonth(std::string_view period) {
  // A period such as "Mar 2025" gives "Mar"; a blank one gives an empty label, so its bar still
  // has a category.
  auto words = base::Fields(period);
  return words.empty() ? std::string() : std::string(words.front());
}

int sharePercent(int64_t value, int64_t total) {
  if (total <= 0) return 0;
  // Halves round up: 1 of 8 is 12.5 and gives 13. Each share is rounded alone, so they need not
  // add up to 100; three equal ones give 33 each.
  return int(std::floor(100.0 * double(value) / double(total) + 0.5));
}

base::Time earningsFrom(const base::Time& now) {
  std::time_t t = std::time_t(now.seconds);
  std::tm local{};
  localtime_r(&t, &local);
  // Eleven months back plus the current one makes twelve. In March tm_mon is 2, so the month is
  // -9, which mktime turns into April of the year before.
  int month = local.tm_mon - 11;  // mktime carries it into the year
  std::tm first{};
  first.tm_year = local.tm_year;
  first.tm_mon = month;
  first.tm_mday = 1;
  // -1 lets mktime work out whether daylight saving time held on that day; a fixed value could
  // move the start off local midnight by an hour.
  first.tm_isdst = -1;
  std::time_t start = std::mktime(&first);
  // The offset is read back for the start itself, because it can differ from today's across a
  // daylight saving change.
  std::tm back{};
  localtime_r(&start, &back);
  return base::Time::FromUnix(int64_t(start), 0, int32_t(back.tm_gmtoff));
}

std::optional<base::Error> joinErrors(const std::optional<base::Error>& a, const std::optional<base::Error>& b) {
  // With one error missing the other is returned as it is, so two missing ones give none.
  if (!a) return b;
  if (!b) return a;
  // b goes on as the cause; a's kind (its own or the first along its
  // chain) stays on the joined error, so that either is found.
  const base::ErrorKind* kind = nullptr;
  for (const base::Error* e = &*a; e && !kind; e = e->Cause()) kind = e->Kind();
  return base::Error::Wrap(a->Text(), *b).WithKind(kind);
}

// ---------------------------------------------------------------------------
// Loading

std::optional<base::Clock::time_point> app::statsDue() const {
  // The same conditions under which loadStats refuses to start. The two must stay alike, or the
  // page would ask to be redrawn for a load that cannot begin.
  if (!signIn.session || !signIn.authed || !window || stats.loading) return std::nullopt;
  return stats.at + kStatsEvery;
}

void app::loadStats(bool force) {
  // force skips only the age test below, not these checks: without a session, or during a running
  // load, a forced call does nothing.
  if (!signIn.session || !signIn.authed || !window || stats.loading) return;
  auto now = clock->Now();
  if (!force && stats.at != base::Clock::time_point{} && now - stats.at < kStatsEvery) return;
  // Both are set before the call, so the frames drawn meanwhile start no second load. The interval
  // counts from the start of an attempt, and a failed one waits it out too unless forced.
  stats.loading = true;
  stats.at = now;
  struct results {
    base::Result<std::vector<portal::EarningMonth>> earnings = std::vector<portal::EarningMonth>{};
    portal::Session::statusCounts counts;
  };
  // Shared by the request and the last callback. It keeps the two answers apart, so that one can
  // be used when the other failed.
  auto kept = std::make_shared<results>();
  remoteCall(
      kStatsLimit,
      [kept](const base::Context& ctx, portal::Session& session) -> base::Status {
        // Taken once, so both ends of the range come from the same instant even if the month turns
        // during the call.
        base::Time until = base::Time::Now();
        kept->earnings = session.Earnings(ctx, earningsFrom(until), until);
        kept->counts = session.StatusCounts(ctx);
        std::optional<base::Error> earnErr;
        if (!kept->earnings) earnErr = kept->earnings.error();
        // Both requests are made even if the first fails. The joined error is what remoteCall gets
        // as the status; the last callback ignores it and looks at each answer in kept.
        if (auto err = joinErrors(earnErr, kept->counts.err)) return base::Fail(*err);
        return {};
      },
      [this] { stats.loading = false; },
      [this, kept](const base::Status&) {
        // Set after failures too: it says that a load has ended, not that there are figures. Each
        // half is then handled alone, and a failed one leaves its earlier figures standing.
        stats.loaded = true;
        stats.err.clear();
        if (!kept->earnings) {
          stats.err = plainErr(kept->earnings.error());
        } else {
          stats.earnings = std::move(*kept->earnings);
        }
        if (kept->counts.err) {
          // The earnings error comes first; the counts' error is kept only if there is none.
          if (stats.err.empty()) stats.err = plainErr(*kept->counts.err);
        } else {
          stats.counts = std::move(kept->counts.counts);
        }
      });
}

// ---------------------------------------------------------------------------
// Cards

void app::statTile(ui::Ctx& c, std::string_view label, std::string_view value, std::string_view note, float width) {
  // The tiles share the names "tile" and "value", so the label sets them apart and must be unique
  // within the row.
  ImGui::PushID(label.data(), label.data() + label.size());
  ui::BeginBox(c, {.padding = ui::Pad::VH(12, 14), .width = width, .fill = c.theme.background,
                   .radius = c.theme.radius, .gap = 4},
               "tile");
  ui::Rect r = ui::Figure(c, "value", value, {.size = 22, .weight = ui::Bold, .oneLine = true, .tabular = true});
  ui::Gap(c);
  ui::Text(c, label, {.size = 12, .color = c.theme.mutedText, .oneLine = true});
  if (!note.empty()) {
    ui::Gap(c);
    ui::Text(c, note, {.size = 11.5, .color = c.theme.mutedText, .wrap = true});
  }
  ui::EndBox(c);
  ImGui::PopID();
  ui::Name(c, fmt::format("{}: {}", label, value), r);
}

void app::earningsCard(ui::Ctx& c) {
  card(c, [&](ui::Ctx& c) {
    ui::BeginRow(c, "earnings-head", 8);
    ui::Text(c, "Earnings", {.size = 15, .weight = ui::Bold});
    if (stats.loading || signIn.busy) {
      ui::RowSpacer(c);
      ui::Spinner(c, 14);
    }
    ui::EndRow(c);

    // The tiles come from the account summary and the chart from stats, which load separately, so
    // either can show without the other.
    auto [total, totalFound] = summaryValue(signIn.snapshot, "Total revenue to date");
    auto [month, monthFound] = summaryValue(signIn.snapshot, "Revenue this month");
    bool tiles = totalFound || monthFound;
    if (tiles) {
      auto [referrals, referralsFound] = summaryValue(signIn.snapshot, "Referral revenue to date");
      std::vector<std::pair<std::string, std::string>> shown;
      if (totalFound) shown.emplace_back("Total to date", usd(total));
      if (monthFound) shown.emplace_back("This month", usd(month));
      // Referrals join the row only beside another tile and only above zero; alone they do not
      // open it.
      if (referralsFound && referrals > 0) shown.emplace_back("Referrals", usd(referrals));
      ui::Gap(c);
      constexpr float gap = 12;
      // tiles being true means at least one entry, so the divisor is not zero. Three tiles in a
      // room of 600 get (600 - 24) / 3 = 192 each.
      float each = (ui::RoomLeft(c) - gap * float(shown.size() - 1)) / float(shown.size());
      ui::BeginRow(c, "tiles", gap);
      for (size_t i = 0; i < shown.size(); ++i) {
        if (i > 0) ui::NextInRow(c);
        statTile(c, shown[i].first, shown[i].second, "", each);
      }
      ui::EndRow(c);
    }

    if (!stats.earnings.empty()) {
      stats.initCharts();
      std::vector<std::string> categories;
      ui::BarSeries earned{.id = "earned", .label = "Earned", .values = {}, .color = c.theme.accent};
      double sum = 0;
      for (const auto& m : stats.earnings) {
        categories.push_back(shortMonth(m.Period));
        earned.values.push_back(m.Earned);
        sum += m.Earned;
      }
      ui::Gap(c);
      ui::BarChart(c, "Earnings per month, last 12 months", stats.earnChart, categories, {earned},
                   {.height = 160, .legend = false, .axisFormat = usdAxis});
      // Read after the chart is drawn. The index stays in stats between frames and may outlive a
      // longer list, so it is checked against the current one before use; otherwise the caption
      // falls back to the sum.
      int hovered = stats.earnChart.hovered;
      std::string caption = hovered >= 0 && size_t(hovered) < stats.earnings.size()
                                ? stats.earnings[size_t(hovered)].Period + " \u00B7 " +
                                      usd(stats.earnings[size_t(hovered)].Earned)
                                : "Last 12 months \u00B7 " + usd(sum);
      ui::Gap(c);
      ui::Rect r = ui::Text(c, caption, {.size = 12, .color = c.theme.mutedText, .tabular = true});
      ui::Name(c, caption, r);
    } else if (!stats.err.empty()) {
      // Reached only when there are no months to draw. If a reload fails while earlier months are
      // kept, the chart stays up and no message appears here.
      ui::Gap(c);
      problemText(c, "Couldn't load earnings: " + stats.err, "");
    } else if (!tiles) {
      // Shown only when there are neither months, tiles nor an error, so it does not contradict
      // figures above it.
      std::string text = stats.loading || signIn.busy
                             ? "Loading your earnings from RuvirIve\u2026"
                             : "No earnings to show yet. They appear here once RuvirIve reports a sale.";
      ui::Gap(c);
      ui::Rect r = ui::Text(c, text, {.size = 12.5, .color = c.theme.mutedText, .wrap = true});
      ui::Name(c, text, r);
    }
  });
}

std::string portfolioCaption(const std::map<std::string, int64_t>& counts, int hovered) {
  auto totals = groupTotals(counts);
  int64_t sum = 0;
  for (auto t : totals) sum += t;
  // Returns before any share is worked out and before hovered is looked at.
  if (sum <= 0) return "Nothing submitted yet.";
  if (hovered >= 0 && size_t(hovered) < totals.size()) {
    return fmt::format("{} \u00B7 {} \u00B7 {}%", statusGroups()[size_t(hovered)].name,
                       plural(totals[size_t(hovered)], "clip"), sharePercent(totals[size_t(hovered)], sum));
  }
  // With 3 online and 1 pending this says 75%; with slice 1 hovered the caption above gives the
  // in-review group and 25%.
  return fmt::format("{}% of your submitted clips are online", sharePercent(totals[0], sum));
}

void app::portfolioCard(ui::Ctx& c) {
  // Returns before the card's frame is drawn, so accountView adds no gap for it either.
  if (!stats.counts) return;
  auto colors = chartColors(c.theme.dark);
  auto totals = groupTotals(*stats.counts);
  std::vector<ui::DonutSlice> slices;
  int64_t sum = 0;
  for (size_t i = 0; i < totals.size(); ++i) {
    std::string name(statusGroups()[i].name);
    // A group at zero still gets its slice, which keeps slice, colour and group on the same index;
    // portfolioCaption relies on that to name the hovered one.
    slices.push_back({.id = name, .label = fmt::format("{} {}", name, totals[i]), .value = double(totals[i]),
                      .color = colors[i]});
    sum += totals[i];
  }
  card(c, [&](ui::Ctx& c) {
    ui::BeginRow(c, "portfolio-head", 8);
    ui::Text(c, "Portfolio", {.size = 15, .weight = ui::Bold});
    ui::NextInRow(c);
    ui::Text(c, plural(sum, "clip") + " submitted", {.size = 12.5, .color = c.theme.mutedText, .oneLine = true});
    // The Workspace's count only once its list has loaded: before that its
    // total says nothing.
    if (ws.loaded) {
      ui::RowSpacer(c);
      ui::BeginRow(c, "workspace-count", 6);
      ui::IconView(c, "inbox", 13, c.theme.mutedText);
      ui::NextInRow(c);
      std::string text = plural(ws.total, "clip") + " in the Workspace";
      ui::Rect r = ui::Text(c, text, {.size = 12, .color = c.theme.mutedText, .oneLine = true});
      ui::Name(c, text, r);
      ui::EndRow(c);
    }
    ui::EndRow(c);
    ui::Gap(c);
    if (sum > 0) {
      stats.initCharts();
      ui::DonutChart(c, "Submitted footage by status", stats.status, slices,
                     {.size = 180, .valueFormat = [](double v) { return fmt::format("{}", int64_t(std::llround(v))); }});
      ui::Gap(c);
    }
    // Read after the donut is drawn. With a sum of zero initCharts may not have run, but
    // portfolioCaption then returns without using the index.
    std::string caption = portfolioCaption(*stats.counts, stats.status.hovered);
    ui::Rect r = ui::Text(c, caption, {.size = sum > 0 ? 12.0f : 12.5f, .color = c.theme.mutedText, .wrap = true});
    ui::Name(c, caption, r);
  });
}

}  // namespace fernquill
