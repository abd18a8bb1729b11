// The remembered portal login, kept in the system credential store as the
// JSON object {"username", "password"} under one key.
#include "app/shell/signin.hpp"
#include "base/json.hpp"

namespace fernquill {

std::function<platform::secretKeeper&()> secretStore = []() -> platform::secretKeeper& {
  return platform::SystemSecrets();
};

portal::Login savedLogin() {
  auto stored = secretStore().Get(kLoginKey);
  if (!stored) return {};
  auto parsed = base::Parse(*stored);
  if (!parsed) return {};
  return portal::loginFromJSON(*parsed);
}

base::Status saveLogin(std::string_view username, std::string_view password) {
  portal::Login login{std::string(username), std::string(password)};
  return secretStore().Set(kLoginKey, base::Compact(portal::loginJSON(login)));
}

void forgetLogin() { (void)secretStore().Delete(kLoginKey); }

}  // namespace fernquill
