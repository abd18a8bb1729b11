/*
 * Runs functions on detached threads and at due times. Go counts its tasks in one process-wide
 * counter that WaitForTasks watches, and SerialQueue uses one such task at a time to drain its
 * queue. Both clocks keep pending functions in a time-ordered queue: the system clock's thread
 * sleeps until the earliest is due, while the fake clock's queue is drained inside Advance.
 * Functions are called with no lock of this code held, so they may start tasks or timers
 * themselves.
 */
#include "base/task.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

namespace base {

namespace {

struct taskCount {
  std::mutex mu;
  std::condition_variable idle;
  int running = 0;
};

// Never destroyed: tasks may still end while the process exits.
taskCount& tasks() {
  static taskCount* t = new taskCount();
  return *t;
}

}  // namespace

void Go(std::function<void()> fn) {
  auto& t = tasks();
  {
    // Counted before the thread exists, so a WaitForTasks right after Go cannot see zero while the
    // task has yet to begin.
    std::lock_guard lock(t.mu);
    ++t.running;
  }
  std::thread([fn = std::move(fn), &t]() mutable {
    // fn must not throw: an exception leaving a thread's function terminates the process.
    fn();
    fn = nullptr;  // what the task held goes before it counts as ended
    std::lock_guard lock(t.mu);
    if (--t.running == 0) t.idle.notify_all();
  }).detach();
}

bool WaitForTasks(std::chrono::nanoseconds timeout) {
  auto& t = tasks();
  std::unique_lock lock(t.mu);
  // With nothing running this returns true at once, even for a zero timeout. A timeout returns
  // false and leaves the tasks running.
  return t.idle.wait_for(lock, timeout, [&] { return t.running == 0; });
}

struct SerialQueue::state {
  std::mutex mu;
  std::condition_variable idle;
  std::deque<std::function<void()>> queued;
  bool running = false;  // a thread works through the queue
};

SerialQueue::SerialQueue() : s_(std::make_shared<state>()) {}

void SerialQueue::Go(std::function<void()> fn) {
  std::lock_guard lock(s_->mu);
  s_->queued.push_back(std::move(fn));
  // The running task will pick up the new entry, since it tests for an empty queue and clears
  // running under this same lock. A second task here would break the order.
  if (s_->running) return;
  s_->running = true;
  // The task holds its own reference to the state, so queued functions still run after the last
  // SerialQueue copy is gone.
  base::Go([s = s_] {
    std::unique_lock lock(s->mu);
    while (!s->queued.empty()) {
      auto next = std::move(s->queued.front());
      s->queued.pop_front();
      // Unlocked during the call, so a function may queue more work here. It must not call Wait on
      // its own queue: running stays true until it returns.
      lock.unlock();
      next();
      lock.lock();
    }
    s->running = false;
    s->idle.notify_all();
  });
}

void SerialQueue::Wait() {
  std::unique_lock lock(s_->mu);
  s_->idle.wait(lock, [&] { return !s_->running; });
}

namespace {

using steady = std::chrono::steady_clock;

// timerQueue keeps pending functions ordered by due time. The real clock
// runs one thread over it; the fake clock drains it by hand.
struct timerQueue {
  std::mutex mu;
  std::condition_variable cv;
  uint64_t nextID = 1;
  // Entries with equal due times keep the order they were added in; the id tells them apart for
  // removal.
  std::multimap<steady::time_point, std::pair<uint64_t, std::function<void()>>> due;

  uint64_t add(steady::time_point when, std::function<void()> fn) {
    std::lock_guard lock(mu);
    uint64_t id = nextID++;
    due.emplace(when, std::make_pair(id, std::move(fn)));
    // The new entry may be due before the one the clock's thread is sleeping for.
    cv.notify_all();
    return id;
  }

  // Returns false once the function has been taken out to run, even if it has not finished.
  bool remove(uint64_t id) {
    std::lock_guard lock(mu);
    for (auto it = due.begin(); it != due.end(); ++it) {
      if (it->second.first == id) {
        due.erase(it);
        return true;
      }
    }
    return false;
  }

  // popDue takes the earliest function due at or before now.
  std::function<void()> popDue(steady::time_point now) {
    std::lock_guard lock(mu);
    if (due.empty() || due.begin()->first > now) return nullptr;
    auto fn = std::move(due.begin()->second.second);
    due.erase(due.begin());
    return fn;
  }
};

class systemClock : public Clock {
 public:
  systemClock() : queue_(std::make_shared<timerQueue>()) {
    std::thread([q = queue_] { run(*q); }).detach();
  }

  time_point Now() override { return steady::now(); }

  Timer AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn) override {
    auto when = steady::now() + d;
    uint64_t id = queue_->add(when, std::move(fn));
    std::weak_ptr<timerQueue> weak = queue_;
    return Timer([weak, id] {
      auto q = weak.lock();
      return q ? q->remove(id) : false;
    });
  }

 private:
  static void run(timerQueue& q) {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(q.mu);
        if (q.due.empty()) {
          q.cv.wait(lock);
          continue;
        }
        auto when = q.due.begin()->first;
        if (when > steady::now()) {
          // Every wake starts over from the top, because an earlier timer may have come in, the
          // awaited one may have been stopped, or the wake may be spurious.
          q.cv.wait_until(lock, when);
          continue;
        }
        fn = std::move(q.due.begin()->second.second);
        q.due.erase(q.due.begin());
      }
      fn();
    }
  }

  std::shared_ptr<timerQueue> queue_;
};

}  // namespace

Clock& SystemClock() {
  // Never destroyed: its thread runs for the whole process.
  static systemClock* clock = new systemClock();
  return *clock;
}

Timer AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn) {
  return SystemClock().AfterFunc(d, std::move(fn));
}

struct FakeClock::State {
  std::mutex mu;
  steady::time_point now{std::chrono::hours(1)};
  timerQueue queue;
};

FakeClock::FakeClock() : state_(std::make_shared<State>()) {}
FakeClock::~FakeClock() = default;

FakeClock::time_point FakeClock::Now() {
  std::lock_guard lock(state_->mu);
  return state_->now;
}

Timer FakeClock::AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn) {
  uint64_t id = state_->queue.add(Now() + d, std::move(fn));
  // A Timer may outlive its clock; Stop then finds no state and reports false.
  std::weak_ptr<State> weak = state_;
  return Timer([weak, id] {
    auto s = weak.lock();
    return s ? s->queue.remove(id) : false;
  });
}

// Moves time from timer to timer. With timers at +1s and +3s, Advance(5s) runs them with Now() at
// +1s and +3s, then ends at +5s. A timer added by one of them runs in the same call if it is due
// by the target.
void FakeClock::Advance(std::chrono::nanoseconds d) {
  steady::time_point target;
  {
    std::lock_guard lock(state_->mu);
    target = state_->now + d;
  }
  for (;;) {
    steady::time_point when;
    {
      std::lock_guard lock(state_->queue.mu);
      if (state_->queue.due.empty() || state_->queue.due.begin()->first > target) break;
      when = state_->queue.due.begin()->first;
    }
    {
      std::lock_guard lock(state_->mu);
      // A timer added with a negative delay is due in the past; it still runs, but must not turn
      // the clock back.
      if (when > state_->now) state_->now = when;
    }
    // The lock was released since the look above, so another thread may have stopped the timer;
    // popDue then returns null and the loop looks again.
    if (auto fn = state_->queue.popDue(when)) fn();
  }
  std::lock_guard lock(state_->mu);
  state_->now = target;
}

int FakeClock::Pending() {
  std::lock_guard lock(state_->queue.mu);
  return static_cast<int>(state_->queue.due.size());
}

}  // namespace base
