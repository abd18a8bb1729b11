// Session: one RuvirIve account session. Every account operation is a
// method of it and begins with client().
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "portal/transport.hpp"

namespace portal {

class Session {
 public:
  // A session's lifetime is a cancellable child of parent.
  explicit Session(const base::Context& parent = base::Context());
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // client is the account client, or ErrNotSignedIn when there is none.
  base::Result<std::shared_ptr<const accountClient>> client() const;
  // MemberID is the signed-in member id; empty without an account client.
  std::string MemberID() const;
  // Close ends the lifetime and drops the account client. It may be called
  // more than once, from any task; requests under way finish by themselves.
  void Close();
  // Closed: Close has run, or the context the session was made from ended.
  bool Closed() const { return lifetime.Done(); }

  // mu guards account (and the sign-in window's login fields); it is held
  // only to copy or set them, never during a request.
  mutable std::mutex mu;
  // account is present from the completed sign-in or restore until Close.
  std::shared_ptr<const accountClient> account;
  // lifetime ends with Close or with the context the session was made from.
  base::Context lifetime;
  base::CancelFunc cancelLifetime;
};

}  // namespace portal
