// uiWindow: how background tasks reach the UI thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace base {

// uiWindow is the window as background tasks see it. Both operations may be
// called from any thread.
class uiWindow {
 public:
  virtual ~uiWindow() = default;
  // Invalidate asks for a redraw; calls before the redraw starts give one redraw.
  virtual void Invalidate() = 0;
  // Update queues fn to run on the UI thread after every function queued
  // before it, then redraws. Once the loop has stopped, fn is dropped.
  virtual void Update(std::function<void()> fn) = 0;
};

// uiQueue is the queue behind a real or headless window: thread-safe
// hand-backs, a coalesced redraw flag and a wake-up hook.
class uiQueue {
 public:
  // wake is called (from any thread) whenever there is something to do.
  explicit uiQueue(std::function<void()> wake = nullptr) : wake_(std::move(wake)) {}

  void Invalidate();
  void Update(std::function<void()> fn);

  // RunQueued runs the functions queued so far (and those they queue) on
  // the calling thread and returns how many ran.
  int RunQueued();
  // TakeRedraw reports a pending redraw and clears it.
  bool TakeRedraw();
  // WaitFor blocks until work is queued, a redraw is asked for, or d passes.
  bool WaitFor(std::chrono::nanoseconds d);
  // Stop drops queued functions and every later one.
  void Stop();
  bool Stopped();

 private:
  std::function<void()> wake_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopped_ = false;
  std::atomic<bool> redraw_{false};
};

// HeadlessWindow is a uiWindow without a screen: tests pump it by hand.
class HeadlessWindow : public uiWindow {
 public:
  void Invalidate() override { queue_.Invalidate(); }
  void Update(std::function<void()> fn) override { queue_.Update(std::move(fn)); }

  // Pump runs what was queued and returns how many functions ran.
  int Pump() { return queue_.RunQueued(); }
  // PumpUntil runs hand-backs as they arrive until done() holds or the
  // time-out passes; it reports whether done() held.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  bool TakeRedraw() { return queue_.TakeRedraw(); }
  void Stop() { queue_.Stop(); }

 private:
  uiQueue queue_;
};

}  // namespace base
