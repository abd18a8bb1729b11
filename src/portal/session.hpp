// The signed-in portal account and the saved session (session.json).
//
// This is the session as the application shell needs it before the portal
// client's sign-in exists: a Session that can be closed. The saved-session
// file calls are in portal/credentials.hpp.
#pragma once

#include "portal/credentials.hpp"

namespace portal {

// Session is the signed-in account; every portal operation is one of its
// methods. Close ends its lifetime; it may be called more than once.
class Session {
 public:
  void Close();
  bool Closed() const { return closed_; }

 private:
  bool closed_ = false;
};

}  // namespace portal
