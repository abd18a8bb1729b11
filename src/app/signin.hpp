// The sign-in state (portal client, sign-in and account).
#pragma once

#include <memory>
#include <string>

#include "portal/session.hpp"

namespace fernquill {

// signInState is the sign-in record of app; changed only on the UI thread.
struct signInState {
  std::shared_ptr<portal::Session> session;  // being signed in, or signed in
  bool busy = false;
  std::string status;     // the sign-in screen's status line
  bool watching = false;  // the sign-in window is open and watched
  bool restoring = false; // a saved session is being verified
  bool authed = false;    // signed in; only together with session
  std::shared_ptr<portal::Credentials> saved;  // kept for "Try again"
  std::string credsPath;  // session.json
};

}  // namespace fernquill
