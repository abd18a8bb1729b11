// Background tasks, one-shot timers and clocks.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace base {

// Go runs fn on a new background thread. The thread is detached: fn must
// copy what it needs and hand results back through a uiWindow.
void Go(std::function<void()> fn);

// WaitForTasks waits up to timeout for every task started with Go to end
// and reports whether they all did. Tests use it before the process ends,
// so that no task still runs while the program's statics are torn down.
bool WaitForTasks(std::chrono::nanoseconds timeout);

// SerialQueue runs functions on a background thread, one at a time, in the
// order they were queued: writes of one file that must land in order.
// Copies share one queue.
class SerialQueue {
 public:
  SerialQueue();
  void Go(std::function<void()> fn);
  // Wait blocks until every function queued so far has run.
  void Wait();

 private:
  struct state;
  std::shared_ptr<state> s_;
};

// Timer is the handle of one pending function. Stop cancels it and reports
// whether it was still pending. Dropping the handle does not stop it.
class Timer {
 public:
  Timer() = default;
  explicit Timer(std::function<bool()> stop) : stop_(std::move(stop)) {}
  bool Stop() {
    auto stop = std::move(stop_);
    stop_ = nullptr;
    return stop ? stop() : false;
  }
  bool Active() const { return static_cast<bool>(stop_); }

 private:
  std::function<bool()> stop_;
};

// AfterFunc runs fn once on the timer thread after d. Keep fn short: it
// should only hand work back (to a uiWindow) or cancel something.
Timer AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn);

// Clock lets code that waits be tested without sleeping.
class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point Now() = 0;
  virtual Timer AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn) = 0;
};

// SystemClock is the real steady clock and timer thread.
Clock& SystemClock();

// FakeClock stands still until Advance, which runs the timers that fall due,
// in time order, on the calling thread.
class FakeClock : public Clock {
 public:
  FakeClock();
  ~FakeClock() override;
  time_point Now() override;
  Timer AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn) override;
  void Advance(std::chrono::nanoseconds d);
  // Pending is the number of timers not yet fired or stopped.
  int Pending();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace base
