/*
 * Implements contexts as shared states linked from parent to child through callbacks. A cancel
 * call, a timer or the parent's end all lead to ContextState::end, which records the first reason,
 * wakes waiters and runs the registered callbacks. Links to other states are weak, so a parent
 * does not keep its children alive. Callbacks run with the state's mutex released, since they may
 * lock that mutex themselves.
 */
#include "base/context.hpp"

#include <condition_variable>
#include <map>
#include <mutex>

#include "base/task.hpp"

namespace base {

namespace detail {

struct ContextState : std::enable_shared_from_this<ContextState> {
  // Guards the fields below; the condition variable waits on it too.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<Error> err;
  std::optional<SteadyTime> deadline;
  // Starts at 1 because id 0 means "nothing registered" in Registration.
  uint64_t nextID = 1;
  std::map<uint64_t, std::function<void()>> callbacks;
  Registration parentLink;  // removes us from the parent once we end
  Timer timer;              // fires the deadline

  // Only the first call has an effect, so a cancel after a passed deadline doesn't change the
  // error. Callbacks, parent link and timer are moved out under the lock and used after it: a
  // child's callback reads this state's error under the same mutex, and link.Stop locks the
  // parent's.
  void end(Error why) {
    std::map<uint64_t, std::function<void()>> run;
    Registration link;
    Timer t;
    {
      std::lock_guard lock(mu);
      if (done) return;
      done = true;
      err = std::move(why);
      run.swap(callbacks);
      link = std::move(parentLink);
      t = std::move(timer);
    }
    cv.notify_all();
    for (auto& [id, fn] : run) fn();
    link.Stop();
    t.Stop();
  }
};

}  // namespace detail

Error CanceledError() { return Error("context canceled", &kCanceled); }
Error DeadlineError() { return Error("context deadline exceeded", &kDeadline); }

Registration& Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // The registration held so far is undone before the new one takes its place.
    Stop();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

bool Registration::Stop() {
  auto state = state_.lock();
  state_.reset();
  if (!state || id_ == 0) return false;
  std::lock_guard lock(state->mu);
  // end empties the map before it runs the callbacks, so nothing is found here once they have
  // started. Stop doesn't wait for a running callback; what it uses must stay valid beyond this
  // call.
  bool removed = state->callbacks.erase(id_) > 0;
  id_ = 0;
  return removed;
}

Context::Context() = default;

bool Context::Done() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  return state_->done;
}

std::optional<Error> Context::Err() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->err;
}

Status Context::Check() const {
  if (auto e = Err()) return Fail(*e);
  return {};
}

std::optional<SteadyTime> Context::Deadline() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

bool Context::WaitFor(std::chrono::nanoseconds d) const {
  if (!state_) {
    std::this_thread::sleep_for(d);
    return false;
  }
  std::unique_lock lock(state_->mu);
  // The predicate is tested before waiting and after each wakeup, so an end before the call is
  // noticed and a spurious wakeup is not taken for one.
  return state_->cv.wait_for(lock, d, [&] { return state_->done; });
}

void Context::Wait() const {
  if (!state_) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->done; });
}

Registration Context::OnDone(std::function<void()> fn) const {
  if (!state_) return {};
  std::unique_lock lock(state_->mu);
  if (state_->done) {
    // Unlocked first because fn may lock this mutex again, as the callback of WithCancel does when
    // the parent has already ended.
    lock.unlock();
    fn();
    return {};
  }
  uint64_t id = state_->nextID++;
  state_->callbacks.emplace(id, std::move(fn));
  return Registration(state_, id);
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto state = std::make_shared<detail::ContextState>();
  if (parent.state_) {
    std::lock_guard lock(parent.state_->mu);
    state->deadline = parent.state_->deadline;
  }
  std::weak_ptr<detail::ContextState> weak = state;
  std::weak_ptr<detail::ContextState> weakParent = parent.state_;
  Registration link = parent.OnDone([weak, weakParent] {
    auto s = weak.lock();
    if (!s) return;
    std::optional<Error> why;
    if (auto p = weakParent.lock()) {
      std::lock_guard lock(p->mu);
      why = p->err;
    }
    // The child takes over the parent's reason, so a parent's passed deadline is seen as a
    // deadline in the child too.
    s->end(why.value_or(CanceledError()));
  });
  {
    std::lock_guard lock(state->mu);
    // If the parent had already ended, the callback has run and the unused link is just dropped.
    if (!state->done) state->parentLink = std::move(link);
  }
  // The cancel function keeps the state alive: work registered on the
  // context (a child process to kill) must still hear about the cancel
  // when every copy of the context itself is gone.
  CancelFunc cancel = [state] { state->end(CanceledError()); };
  return {Context(state), cancel};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline) {
  auto parentDeadline = parent.Deadline();
  // The earlier deadline wins: with a parent ending in 5 s, a request for 10 s needs no timer, as
  // the parent's end comes first.
  if (parentDeadline && *parentDeadline <= deadline) return WithCancel(parent);
  auto [ctx, cancel] = WithCancel(parent);
  auto& state = ctx.state_;
  std::weak_ptr<detail::ContextState> weak = state;
  {
    std::lock_guard lock(state->mu);
    if (state->done) return {ctx, cancel};
    state->deadline = deadline;
  }
  auto now = std::chrono::steady_clock::now();
  if (deadline <= now) {
    state->end(DeadlineError());
  } else {
    Timer t = AfterFunc(deadline - now, [weak] {
      if (auto s = weak.lock()) s->end(DeadlineError());
    });
    std::lock_guard lock(state->mu);
    // The context may have ended while the timer was being made. end has then already collected
    // the timer field, so the new timer must be stopped here.
    if (state->done) {
      t.Stop();
    } else {
      state->timer = std::move(t);
    }
  }
  return {ctx, cancel};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, std::chrono::nanoseconds timeout) {
  // A zero or negative timeout is already past when WithDeadline compares it with the clock, so no
  // timer is started.
  return WithDeadline(parent, std::chrono::steady_clock::now() + timeout);
}

}  // namespace base
