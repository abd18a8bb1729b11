// Cancellation and deadlines for background work.
//
// A Context is a cheap handle to shared state. It ends when its cancel
// function is called, when its deadline passes or when its parent ends; from
// then on Done is true and Err says why (kCanceled or kDeadline). Work that
// must stop at once (a child process) registers with OnDone.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.hpp"

namespace base {

namespace detail {
struct ContextState;
}

using CancelFunc = std::function<void()>;
using SteadyTime = std::chrono::steady_clock::time_point;

// Registration undoes an OnDone when stopped or destroyed.
class Registration {
 public:
  Registration() = default;
  Registration(std::weak_ptr<detail::ContextState> state, uint64_t id) : state_(std::move(state)), id_(id) {}
  Registration(Registration&& other) noexcept { *this = std::move(other); }
  Registration& operator=(Registration&& other) noexcept;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { Stop(); }
  // Stop unregisters the function; it returns false when it already ran or is running.
  bool Stop();

 private:
  std::weak_ptr<detail::ContextState> state_;
  uint64_t id_ = 0;
};

class Context {
 public:
  // A default context never ends.
  Context();
  static Context Background() { return Context(); }

  bool Done() const;
  // Err is empty while the context runs, then kCanceled or kDeadline.
  std::optional<Error> Err() const;
  // Check returns Err as a failed Status, or success.
  Status Check() const;
  std::optional<SteadyTime> Deadline() const;

  // WaitFor blocks up to d and reports whether the context ended.
  bool WaitFor(std::chrono::nanoseconds d) const;
  void Wait() const;

  // OnDone runs fn once when the context ends, on the thread that ended it;
  // at once, on this thread, when it already has. Keep fn short.
  [[nodiscard]] Registration OnDone(std::function<void()> fn) const;

 private:
  friend std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  friend std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline);
  explicit Context(std::shared_ptr<detail::ContextState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ContextState> state_;
};

std::pair<Context, CancelFunc> WithCancel(const Context& parent);
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, std::chrono::nanoseconds timeout);

// The errors an ended context reports.
Error CanceledError();
Error DeadlineError();

}  // namespace base
