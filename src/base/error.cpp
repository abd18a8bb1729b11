/*
 * Builds and searches chains of errors. Each Wrap puts a new outer error in front of a shared,
 * immutable cause, and the With functions change a copy of the outer error only.
 */
#include "base/error.hpp"

#include <cctype>
#include <cstring>

namespace base {

// Is compares addresses, not names, so a kind must be a single object for the whole program.
const ErrorKind kCanceled{"canceled"};
const ErrorKind kDeadline{"deadline"};
const ErrorKind kNoTools{"noTools"};

Error Error::Wrap(std::string_view step, Error cause) {
  Error e;
  // The text is built before the next line moves cause away.
  e.text_ = fmt::format("{}: {}", step, cause.text_);
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

Error Error::WithKind(const ErrorKind* kind) const {
  Error e = *this;
  e.kind_ = kind;
  return e;
}

Error Error::WithDetail(std::any detail) const {
  Error e = *this;
  e.detail_ = std::move(detail);
  return e;
}

Error Error::WithText(std::string text) const {
  Error e = *this;
  e.text_ = std::move(text);
  return e;
}

bool Error::Is(const ErrorKind& kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->kind_ == &kind) return true;
  }
  return false;
}

Error ErrnoError(std::string_view step, int errnum) {
  char buf[256];
  // This form of strerror_r may return a fixed string and leave buf untouched, so only the
  // returned pointer is used.
  const char* msg = strerror_r(errnum, buf, sizeof buf);
  std::string text(msg);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return Error(fmt::format("{}: {}", step, text));
}

}  // namespace base
