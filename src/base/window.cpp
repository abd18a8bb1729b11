/*
 * Hands functions from other threads to the thread that runs the queue, and folds repeated redraw
 * requests into one atomic flag. The mutex guards the queue and the stop flag.
 */
#include "base/window.hpp"

namespace base {

void uiQueue::Invalidate() {
  if (!redraw_.exchange(true)) {
    cv_.notify_all();
    if (wake_) wake_();
  }
}

void uiQueue::Update(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
  if (wake_) wake_();
}

int uiQueue::RunQueued() {
  int ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      if (stopped_ || queue_.empty()) break;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the lock released, so fn may itself call Update or Stop.
    fn();
    redraw_ = true;
    ++ran;
  }
  return ran;
}

bool uiQueue::TakeRedraw() { return redraw_.exchange(false); }

bool uiQueue::WaitFor(std::chrono::nanoseconds d) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, d, [&] { return !queue_.empty() || redraw_ || stopped_; });
}

void uiQueue::Stop() {
  // Declared outside the lock, so the dropped functions are destroyed after it's released.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    dropped.swap(queue_);
  }
  cv_.notify_all();
}

bool uiQueue::Stopped() {
  std::lock_guard lock(mu_);
  return stopped_;
}

bool HeadlessWindow::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    queue_.RunQueued();
    if (done()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    // RunQueued raises the flag after each function, which would make WaitFor return at once.
    queue_.TakeRedraw();
    // Slices of at most 20 ms let done() be retried even when its condition changes without a
    // wake-up.
    queue_.WaitFor(std::min<std::chrono::nanoseconds>(end - now, std::chrono::milliseconds(20)));
  }
}

}  // namespace base
