// The updates card's logic: the updater registration, its enabled state,
// the version line and the time of the last check.
#include "app/updates.hpp"

#include <ctime>

#include <fmt/format.h>

#include "app/support.hpp"

namespace fernquill {

// Turns a shared updater module, which may be null, into the enabled state and texts of the
// updates card. The default registration succeeds with a null module; updaterEnabled then answers
// false and updateStatus gives just the installed version. The module's Enabled answer is kept
// after the first question, so forgetUpdaterAnswer has to run before a changed one is seen.
std::function<base::Result<std::shared_ptr<updaterModule>>()> registerUpdater = [] {
  return base::Result<std::shared_ptr<updaterModule>>(nullptr);
};

namespace detail {

namespace {
std::optional<bool> enabledAnswer;
}  // namespace

std::shared_ptr<updaterModule>& currentUpdater() {
  static std::shared_ptr<updaterModule> module;
  return module;
}

void forgetUpdaterAnswer() { enabledAnswer.reset(); }

}  // namespace detail

bool updaterEnabled(bool registered) {
  const auto& module = detail::currentUpdater();
  if (!registered || !module) return false;
  // An answer of false is kept too, since only an empty optional leads to the question.
  if (!detail::enabledAnswer) detail::enabledAnswer = module->Enabled();
  return *detail::enabledAnswer;
}

statusLine updateStatus(bool enabled, const ui::Theme& theme) {
  if (const auto& module = detail::currentUpdater(); enabled && module) {
    if (std::string available = module->AvailableVersion(); !available.empty()) {
      return {fmt::format("Version {} is available. You have {}.", available, appVersion()), theme.accent};
    }
  }
  return {"Fernquill " + appVersion(), theme.mutedText};
}

std::string lastChecked(std::optional<std::chrono::system_clock::time_point> when) {
  if (!when) return "Never checked";
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = std::chrono::system_clock::to_time_t(*when);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_mon counts from 0 and indexes the names directly: 5 March, 09:07 local time, gives "Last
  // checked Mar 5, 09:07".
  return fmt::format("Last checked {} {}, {:02}:{:02}", kMonths[local.tm_mon], local.tm_mday, local.tm_hour,
                     local.tm_min);
}

}  // namespace fernquill
