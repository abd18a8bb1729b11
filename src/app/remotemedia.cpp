// Portal lists. Lists load only with a portal session, which the sign-in
// provides; without one nothing is fetched.
#include "app/app.hpp"

namespace fernquill {

void app::loadRemote(fernquill::remote&, const fetchPage&) {
  if (!window || !signIn.session) return;
}

base::Status fetchWorkspace(const base::Context&, portal::Session&, remote&) {
  return base::Fail(base::Error("not signed in to RuvirIve"));
}

base::Status fetchSubmitted(const base::Context&, portal::Session&, remote&) {
  return base::Fail(base::Error("not signed in to RuvirIve"));
}

}  // namespace fernquill
