// The errors every portal operation shares.
//
// ErrNotSignedIn, ErrSignIn and ErrDecode are fixed errors: each kind's name
// is its text, and callers test for them with Is (ErrSignIn also when
// wrapped). DeniedError and RateLimitError are records that callers find
// with As<DeniedError>() and As<RateLimitError>().
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/time.hpp"

namespace portal {

// The session has no account client (before sign-in completes, after Close).
inline const base::ErrorKind ErrNotSignedIn{"not signed in to RuvirIve"};
// The portal no longer accepts the session; the user is signed out.
inline const base::ErrorKind ErrSignIn{"sign in in the browser first (or your session has expired)"};
// A reply was not a valid envelope.
inline const base::ErrorKind ErrDecode{"could not decode portal response"};

// fixedError is the error of one of the fixed kinds above, with its text.
base::Error fixedError(const base::ErrorKind& kind);

// DeniedError: a gated request was refused (HTTP 401 or 403).
struct DeniedError {
  int Status = 0;
};
base::Error deniedError(int status);

// RateLimitError: a read was answered 429. RetryAfter is zero when the
// header gave no usable value and negative when its date is past.
struct RateLimitError {
  std::chrono::nanoseconds RetryAfter{0};
};

// rateLimited makes the RateLimitError of a Retry-After value: whole
// seconds, or an HTTP date (IMF-fixdate, RFC 850 or asctime form) less now.
base::Error rateLimited(std::string_view retryAfter, base::Time now = base::Time::Now());

// portalError carries a portal message with its tags replaced by spaces,
// trimmed, cut to 300 code points (and "…"); fallback when nothing is left.
base::Error portalError(std::string_view message, std::string_view fallback);

}  // namespace portal
