// Errors as values.
//
// An Error carries the full text a user or log would see ("could not read the
// video: ffprobe exited with status 1: …"), an optional wrapped cause that
// callers can inspect, an optional kind (a sentinel such as "canceled" that
// callers test with Is) and an optional typed detail (like a rate-limit
// record) that callers fetch with As.
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace base {

// A kind identifies a family of errors by address, the way a sentinel error
// value does. Define one per family as a global:
//   inline const base::ErrorKind kNoFFmpeg{"noTools"};
struct ErrorKind {
  std::string_view name;
};

// The kinds the plumbing itself produces.
extern const ErrorKind kCanceled;  // the context was cancelled
extern const ErrorKind kDeadline;  // the context's deadline passed
extern const ErrorKind kNoTools;   // a required external tool is missing

class Error {
 public:
  Error() = default;
  explicit Error(std::string text, const ErrorKind* kind = nullptr) : text_(std::move(text)), kind_(kind) {}

  // Wrap prefixes step and ": " to the cause's text and keeps the cause
  // inspectable: Wrap("could not read the video", err).
  static Error Wrap(std::string_view step, Error cause);

  // WithKind and WithDetail return a copy tagged with a kind or a detail.
  Error WithKind(const ErrorKind* kind) const;
  Error WithDetail(std::any detail) const;
  // WithText keeps kind, detail and cause but changes the visible text.
  Error WithText(std::string text) const;

  const std::string& Text() const { return text_; }
  const ErrorKind* Kind() const { return kind_; }
  const Error* Cause() const { return cause_.get(); }

  // Is reports whether this error or any cause in its chain has kind.
  bool Is(const ErrorKind& kind) const;

  // As returns the first detail of type T along the chain, or null.
  template <class T>
  const T* As() const {
    for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
      if (const T* d = std::any_cast<T>(&e->detail_)) return d;
    }
    return nullptr;
  }

 private:
  std::string text_;
  const ErrorKind* kind_ = nullptr;
  std::any detail_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Errorf formats a new error text with fmt.
template <class... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

template <class... Args>
std::unexpected<Error> Failf(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected<Error>(Errorf(format, std::forward<Args>(args)...));
}

// IsCanceled is true for both a cancelled context and a passed deadline.
inline bool IsCanceled(const Error& e) { return e.Is(kCanceled) || e.Is(kDeadline); }

// ErrnoError is "step: <strerror(errnum)>".
Error ErrnoError(std::string_view step, int errnum);

}  // namespace base

template <>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
  auto format(const base::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.Text(), ctx);
  }
};
