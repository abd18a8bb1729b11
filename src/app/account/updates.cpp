// The updates card: the updater's registration and change notices, its
// enabled state, the version line, check-now and the automatic checks.
#include "app/account/updates.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <ctime>

#include "app/app.hpp"
#include "app/account/support.hpp"
#include "app/viewkit.hpp"
#include "ui/widgets.hpp"

namespace fernquill {

// Connects an optional updater module to the app and draws the card that reports on it.
// Registration stores the module in one process-wide slot and drops the kept enabled answer; from
// then on the card, the enabled test and the version line read that slot. The card asks the module
// for its state again on each draw, except for the enabled answer, which is kept. Change notices
// only queue a redraw, so new state reaches the screen through the next draw.
std::function<base::Result<std::shared_ptr<updaterModule>>()> registerUpdater = [] {
  return base::Result<std::shared_ptr<updaterModule>>(nullptr);
};

namespace detail {

namespace {
// Empty means the module hasn't been asked yet, which differs from a kept answer of false.
std::optional<bool> enabledAnswer;
}  // namespace

// Returned by reference because registration assigns the new module through it.
std::shared_ptr<updaterModule>& currentUpdater() {
  static std::shared_ptr<updaterModule> module;
  return module;
}

void forgetUpdaterAnswer() { enabledAnswer.reset(); }

}  // namespace detail

base::Status app::useUpdater(ui::Application& application) {
  auto module = registerUpdater();
  if (!module) return base::Fail(module.error());
  if (!*module) return {};  // no updater on this platform: the card says so
  detail::currentUpdater() = *module;
  // Must accompany the new module, or updaterEnabled would go on giving the previous module's
  // answer.
  detail::forgetUpdaterAnswer();
  updater = true;
  // Notices may come from any thread: each one asks the UI thread, where the
  // window may be read, to queue an empty function that redraws it.
  application.OnReady([this, &application, m = *module] {
    m->OnChange([this, &application] {
      application.Post([this] {
        if (window) window->Update([] {});
      });
    });
  });
  return {};
}

void app::updatesCard(ui::Ctx& c) {
  const bool enabled = updaterEnabled(updater);
  // Enabled implies a module in the slot, so the calls through this pointer below need no null
  // test of their own as long as they stay behind enabled.
  const std::shared_ptr<updaterModule> module = enabled ? detail::currentUpdater() : nullptr;
  card(c, [&](ui::Ctx& c) {
    constexpr std::string_view checkLabel = "Check for updates\u2026";
    // The button's width is worked out before it is drawn so the text column can leave room for
    // it: a label 130 wide gives 160, and with 400 left in the row the text gets 400 - 174 = 226.
    float button = enabled ? ui::MeasureText(checkLabel, 13, ui::SemiBold).x + 2 * 14 + 2 : 0;
    ui::BeginRow(c, "updates-head", 14);
    ui::BeginBox(c, {.width = std::max(0.0f, ui::RoomLeft(c) - (enabled ? button + 14 : 0)), .gap = 4}, "updates-text");
    ui::Text(c, "Updates", {.size = 15, .weight = ui::Bold});
    ui::Gap(c);
    statusLine status = updateStatus(enabled, c.theme);
    ui::Text(c, status.text, {.size = 12.5, .color = status.color, .wrap = true});
    ui::EndBox(c);
    if (enabled) {
      ui::NextInRow(c);
      if (outlineButton(c, checkLabel)) module->CheckNow();
    }
    ui::EndRow(c);
    ui::Gap(c);
    if (!enabled) {
      ui::Text(c,
               fmt::format("This copy doesn't update itself. Update it with your system's package manager, or "
                           "download the newest version from {}.",
                           kMakerSite),
               {.size = 12, .color = c.theme.mutedText, .wrap = true});
      // Leaves only the card's lambda; everything below uses module, which is null here.
      return;
    }
    constexpr float switchWidth = 32;
    ui::BeginRow(c, "updates-auto", 10);
    ui::BeginBox(c, {.width = std::max(0.0f, ui::RoomLeft(c) - switchWidth - 10), .gap = 2}, "updates-auto-text");
    ui::Text(c, "Check automatically", {.size = 12.5});
    ui::Gap(c);
    ui::Text(c, lastChecked(module->LastChecked()), {.size = 12, .color = c.theme.mutedText});
    ui::EndBox(c);
    ui::NextInRow(c);
    bool automatic = module->AutomaticChecks();
    ImGui::PushID("updates-auto-switch");
    bool flipped = ui::Switch(c, "", automatic);
    ImGui::PopID();
    ui::NameLastItem(c, "Check for updates automatically");
    // The switch works on a local copy, so a flip lasts only if it is handed to the module, which
    // is read again on the next draw.
    if (flipped) module->SetAutomaticChecks(automatic);
    ui::EndRow(c);
  });
}

bool updaterEnabled(bool registered) {
  const auto& module = detail::currentUpdater();
  // Tested before the kept answer, so a missing module is never remembered as a false.
  if (!registered || !module) return false;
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
  // tm_mon counts from 0 and so indexes the table directly: month 10, day 3, 14:07 gives "Last
  // checked Nov 3, 14:07".
  return fmt::format("Last checked {} {}, {:02}:{:02}", kMonths[local.tm_mon], local.tm_mday, local.tm_hour,
                     local.tm_min);
}

}  // namespace fernquill
