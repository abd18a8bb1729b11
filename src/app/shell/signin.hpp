// The sign-in state (portal client, sign-in and account), the remembered
// login and the operations tests replace.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "platform/browser.hpp"
#include "platform/secrets.hpp"
#include "portal/session.hpp"
#include "portal/signin.hpp"

namespace fernquill {

// signInState is the sign-in record of app; changed only on the UI thread.
struct signInState {
  std::shared_ptr<portal::Session> session{};  // being signed in, or signed in
  bool busy = false;      // the sign-in window is opening, or an account refresh runs
  std::string status{};     // the sign-in screen's status line
  portal::Snapshot snapshot{};  // the account as the sign-in, restore or last refresh saw it
  bool watching = false;  // the sign-in window is open and watched
  bool restoring = false; // a saved session is being verified
  bool authed = false;    // signed in; only together with session
  std::shared_ptr<portal::Credentials> saved{};  // kept for "Try again"
  std::string credsPath{};  // session.json
};

// The status texts of the sign-in screen that other parts also show.
inline constexpr std::string_view kSessionExpired = "Your RuvirIve session has expired. Please sign in again.";
inline constexpr std::string_view kSignedOut = "Signed out. Your saved session was removed from this computer.";

// portalCall is one background portal operation: it runs under ctx with the
// signed-in session and must not touch app.
using portalCall = std::function<base::Status(const base::Context& ctx, portal::Session& session)>;

// The remembered login: one entry of the system credential store holding
// the JSON object of a portal Login. It is never written anywhere else.
inline constexpr std::string_view kLoginKey = "ruvirive-login";

// savedLogin is the remembered login; empty parts when there is none or it
// can't be read.
portal::Login savedLogin();
// saveLogin remembers a login.
base::Status saveLogin(std::string_view username, std::string_view password);
// forgetLogin deletes the remembered login; the outcome is ignored.
void forgetLogin();

// ---- Replaceable operations: tests swap them ----

// secretStore is the process's credential store (the Secret Service).
extern std::function<platform::secretKeeper&()> secretStore;

// launchLoginBrowser starts the sign-in window for these options (the real
// one is openLoginBrowser, on the caller's background task).
extern std::function<base::Result<std::shared_ptr<portal::LoginBrowser>>(const base::Context&,
                                                                          const platform::BrowserOptions&)>
    launchLoginBrowser;

}  // namespace fernquill
