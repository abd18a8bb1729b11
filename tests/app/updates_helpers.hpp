// A scripted updater module for the updates card's tests.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/account/updates.hpp"

namespace fernquill::testing {

class fakeUpdater : public updaterModule {
 public:
  bool enabled = true;
  std::string available;
  std::optional<std::chrono::system_clock::time_point> checkedAt;
  bool automatic = true;
  int enabledAsked = 0;
  int checks = 0;

  bool Enabled() override {
    ++enabledAsked;
    return enabled;
  }
  std::string AvailableVersion() override { return available; }
  std::optional<std::chrono::system_clock::time_point> LastChecked() override { return checkedAt; }
  bool AutomaticChecks() override { return automatic; }
  void SetAutomaticChecks(bool on) override { automatic = on; }
  void CheckNow() override { ++checks; }
  void OnChange(std::function<void()> fn) override {
    std::lock_guard lock(mu);
    subscribers.push_back(std::move(fn));
  }
  // Change notifies every subscriber, as the module would from its thread.
  void Change() {
    std::vector<std::function<void()>> fns;
    {
      std::lock_guard lock(mu);
      fns = subscribers;
    }
    for (auto& fn : fns) fn();
  }
  int Subscribers() {
    std::lock_guard lock(mu);
    return static_cast<int>(subscribers.size());
  }

 private:
  std::mutex mu;
  std::vector<std::function<void()>> subscribers;
};

// ScopedUpdater makes module the registered one and restores none after.
class ScopedUpdater {
 public:
  explicit ScopedUpdater(std::shared_ptr<updaterModule> module) {
    detail::currentUpdater() = std::move(module);
    detail::forgetUpdaterAnswer();
  }
  ~ScopedUpdater() {
    detail::currentUpdater().reset();
    detail::forgetUpdaterAnswer();
  }
  ScopedUpdater(const ScopedUpdater&) = delete;
  ScopedUpdater& operator=(const ScopedUpdater&) = delete;
};

// ScopedRegistration makes registerUpdater give result until the end; the
// module a registration made is forgotten then too.
class ScopedRegistration {
 public:
  explicit ScopedRegistration(base::Result<std::shared_ptr<updaterModule>> result) : saved_(registerUpdater) {
    registerUpdater = [result] { return result; };
  }
  ~ScopedRegistration() { registerUpdater = saved_; }
  ScopedRegistration(const ScopedRegistration&) = delete;
  ScopedRegistration& operator=(const ScopedRegistration&) = delete;

 private:
  std::function<base::Result<std::shared_ptr<updaterModule>>()> saved_;
  ScopedUpdater scoped_{nullptr};
};

}  // namespace fernquill::testing
