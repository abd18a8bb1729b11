// The account's figures on the Account page: earnings per month and the
// submitted footage by status, loaded in the background at most every five
// minutes, and the amounts read from the account summary.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "portal/footage.hpp"
#include "portal/signin.hpp"
#include "ui/charts.hpp"

namespace fernquill {

// statsState is the statistics record of app (UI thread only).
struct statsState {
  std::vector<portal::EarningMonth> earnings;  // from the last successful load
  std::optional<std::map<std::string, int64_t>> counts;  // clips by portal status; none before the first load
  bool loading = false;
  bool loaded = false;   // a load has answered at least once
  std::string err;       // the last load's failure in plain words; empty when it succeeded
  std::chrono::steady_clock::time_point at{};  // when the last load started
  ui::ChartState earnChart;  // the bar chart's kept state
  ui::ChartState status;     // the donut's kept state
  bool chartsReady = false;

  // initCharts gives both chart states their start values, once.
  void initCharts();
};

// The figures are loaded at most this often unless forced, under one limit.
inline constexpr std::chrono::seconds kStatsEvery{300};
inline constexpr std::chrono::seconds kStatsLimit{30};

// statusGroup is one group of the portfolio with the portal statuses it
// counts and its chart colours on the dark and on the light theme.
struct statusGroup {
  std::string_view name;
  std::vector<std::string_view> statuses;
  std::string_view dark, light;
};
const std::vector<statusGroup>& statusGroups();
// chartColors are the groups' colours in group order.
std::array<ui::Color, 4> chartColors(bool dark);

// summaryValue reads a labelled amount from the account summary's lines:
// the first line whose label matches (ignoring case) decides.
std::pair<double, bool> summaryValue(const portal::Snapshot& snapshot, std::string_view label);
// usd writes an amount as "$1,234.50" ("-$5.00" below zero); usdAxis drops
// a trailing ".00".
std::string usd(double amount);
std::string usdAxis(double amount);
// shortMonth is the first word of a period label.
std::string shortMonth(std::string_view period);
// sharePercent is value as a whole percent of total, rounded half up.
int sharePercent(int64_t value, int64_t total);
// groupTotals adds up the counts of each group's statuses, in group order.
std::array<int64_t, 4> groupTotals(const std::map<std::string, int64_t>& counts);
// portfolioCaption is the line under the donut: the online share, or the
// hovered group's count and share; "Nothing submitted yet." without clips.
std::string portfolioCaption(const std::map<std::string, int64_t>& counts, int hovered);
// earningsFrom is the first day of the month eleven months before now's, at
// local midnight.
base::Time earningsFrom(const base::Time& now);
// joinErrors makes one error of two, found by either one's kind.
std::optional<base::Error> joinErrors(const std::optional<base::Error>& a, const std::optional<base::Error>& b);

}  // namespace fernquill
