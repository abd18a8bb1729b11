// The updates card: the program's version and, where the platform has an
// updater, whether an update is available, check-now and the automatic
// checks switch.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "ui/theme.hpp"

namespace fernquill {

// updaterModule is the toolkit's updater as this program uses it. The
// module keeps its own settings and check times; every method may be called
// on the UI thread, and change notifications may come from any thread.
class updaterModule {
 public:
  virtual ~updaterModule() = default;
  virtual bool Enabled() = 0;
  // AvailableVersion is the newer version the feed announced, or empty.
  virtual std::string AvailableVersion() = 0;
  // LastChecked is when the module last asked the feed, if ever.
  virtual std::optional<std::chrono::system_clock::time_point> LastChecked() = 0;
  virtual bool AutomaticChecks() = 0;
  virtual void SetAutomaticChecks(bool on) = 0;
  virtual void CheckNow() = 0;
  // OnChange subscribes fn to every change of the module's state.
  virtual void OnChange(std::function<void()> fn) = 0;
};

// registerUpdater registers the toolkit's updater module and returns it.
// This platform has none: the default returns no module and no error, and
// the card then says the copy doesn't update itself. Tests swap it.
extern std::function<base::Result<std::shared_ptr<updaterModule>>()> registerUpdater;

// updaterEnabled is whether the updater counts as enabled: registered is
// the app's updater flag, and the module is asked once per process (per
// registration) with the answer kept.
bool updaterEnabled(bool registered);

// statusLine is the card's version line and its colour.
struct statusLine {
  std::string text;
  ui::Color color;
};

// updateStatus is the version line: the available update in the accent
// colour when enabled and announced, else "Fernquill <version>" muted.
statusLine updateStatus(bool enabled, const ui::Theme& theme);

// lastChecked is "Last checked Mar 7, 09:05" in local time, or "Never
// checked".
std::string lastChecked(std::optional<std::chrono::system_clock::time_point> when);

namespace detail {
// currentUpdater is the registered module, or none.
std::shared_ptr<updaterModule>& currentUpdater();
// forgetUpdaterAnswer drops the kept enabled answer (a new registration).
void forgetUpdaterAnswer();
}  // namespace detail

}  // namespace fernquill
