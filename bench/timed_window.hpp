// A headless window for benchmarks that runs hand-backs like the real
// window and keeps the longest one.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

#include "base/window.hpp"

namespace benchsupport {

class timedWindow : public base::uiWindow {
 public:
  using clock = std::chrono::steady_clock;

  void Invalidate() override { inner_.Invalidate(); }
  void Update(std::function<void()> fn) override {
    inner_.Update([this, fn = std::move(fn)] {
      auto start = clock::now();
      fn();
      longest_ = std::max(longest_, clock::now() - start);
    });
  }
  bool PumpUntil(const std::function<bool()>& done) { return inner_.PumpUntil(done, std::chrono::minutes(5)); }
  void Stop() { inner_.Stop(); }
  void Reset() { longest_ = {}; }
  double LongestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }

 private:
  base::HeadlessWindow inner_;
  clock::duration longest_{};
};

}  // namespace benchsupport
