// Signing in. Without the portal client's sign-in a saved session cannot be
// verified, so a restore ends as one that could not reach the portal and
// keeps the credentials for "Try again".
#include "app/app.hpp"

namespace fernquill {

void app::restore(const portal::Credentials& creds) {
  auto kept = std::make_shared<portal::Credentials>(creds);
  signIn.restoring = true;
  signIn.saved.reset();
  signIn.status = "Restoring your RuvirIve session\u2026";
  if (!window) return;
  app* self = this;
  window->Update([self, kept] {
    self->signIn.restoring = false;
    self->signIn.saved = kept;
    self->signIn.status =
        "Couldn't reach RuvirIve to verify your saved session. Check your connection and try again.";
  });
}

}  // namespace fernquill
