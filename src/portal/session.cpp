/*
 * Ties an account session's lifetime to a cancellable child context and hands out its account
 * client under mu.
 */
#include "portal/session.hpp"

#include "portal/errors.hpp"

namespace portal {

Session::Session(const base::Context& parent) {
  auto [ctx, cancel] = base::WithCancel(parent);
  lifetime = std::move(ctx);
  cancelLifetime = std::move(cancel);
}

Session::~Session() { cancelLifetime(); }

base::Result<std::shared_ptr<const accountClient>> Session::client() const {
  std::shared_ptr<const accountClient> c;
  {
    std::lock_guard lock(mu);
    // The copied pointer keeps the client alive for its caller after Close resets account.
    c = account;
  }
  if (!c) return base::Fail(fixedError(ErrNotSignedIn));
  return c;
}

std::string Session::MemberID() const {
  std::lock_guard lock(mu);
  return account ? account->memberID() : std::string();
}

}  // namespace portal
