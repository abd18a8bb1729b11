// Signing in through the portal's own login page, shown in a browser window
// with a private browser session: the window as the portal code drives it,
// the scripts injected into the page, and the account summary that confirms
// every sign-in and restore.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/time.hpp"
#include "portal/credentials.hpp"

namespace portal {

// LoginBrowser is the sign-in window.
class LoginBrowser {
 public:
  virtual ~LoginBrowser() = default;
  // Cookies lists the cookies the window's browser session would send to url.
  virtual base::Result<std::vector<StoredCookie>> Cookies(std::string_view url) = 0;
  // Destroy closes the window; callable from any task.
  virtual void Destroy() = 0;
  // Eval runs script in the page shown and returns its result; it gives up
  // when ctx ends.
  virtual base::Result<base::json> Eval(const base::Context& ctx, std::string_view script) = 0;
  // IsDestroyed: the window is gone (closed by the user or destroyed).
  virtual bool IsDestroyed() = 0;
  // IsLoading: the page is still loading.
  virtual bool IsLoading() = 0;
  // URL is the address of the page shown now.
  virtual std::string URL() = 0;
};

// Login is a user name and password; its JSON object has "username" and
// "password".
struct Login {
  std::string Username;
  std::string Password;
  bool Empty() const { return Username.empty() || Password.empty(); }
  bool operator==(const Login&) const = default;
};
base::ojson loginJSON(const Login& login);
// loginFromJSON reads the object with keys in any case; other members and
// members of the wrong kind are ignored.
Login loginFromJSON(const base::json& value);

// Snapshot is what is known of the signed-in account: the sign-in page's
// address, title and text lines, or the account summary's.
struct Snapshot {
  std::string URL;
  std::string Title;
  std::vector<std::string> Lines;
  base::Time CapturedAt;  // not in JSON
  bool operator==(const Snapshot&) const = default;
};

// The account summary's keys with their labels, in display order.
struct summaryField {
  std::string_view key;
  std::string_view label;
};
inline constexpr std::array<summaryField, 7> summaryFields = {{
    {"RevenueToDate", "Total revenue to date"},
    {"RevenueThisMonth", "Revenue this month"},
    {"ReferralToDate", "Referral revenue to date"},
    {"ReferralThisMonth", "Referral revenue this month"},
    {"ReferralMembers", "Referral members"},
    {"OutstandingCollaborativeInvitations", "Outstanding collaborative invitations"},
    {"AvailableOpportunities", "Available opportunities"},
}};

// summaryLines turns the summary reply into "label: value" lines.
base::Result<std::vector<std::string>> summaryLines(std::string_view body);

// formatNumber writes a number in its shortest form that reads back
// exactly, in exponent form (1.5e+06) when the decimal exponent is below -4
// or 6 and above.
std::string formatNumber(double value);

// cleanLines folds white space, drops empty lines, cuts lines at 500
// characters ("…" appended) and keeps the first 150.
std::vector<std::string> cleanLines(const std::vector<std::string>& lines);

// allowedURL: https, exactly the portal's host (port included) and no user
// information.
bool allowedURL(std::string_view url, std::string_view host);

// The scripts injected into the sign-in page. host is the portal's host
// (port included), origin its origin.
std::string pageStateScript(std::string_view host);
std::string loginWatchScript(std::string_view host);
std::string loginFillScript(std::string_view host, const Login& login);
std::string collectLoginScript();
std::string handoffScript(std::string_view origin);

// scriptJSON writes a value as JSON fit to stand inside a script: "<", ">",
// "&", U+2028 and U+2029 as \u escapes.
std::string scriptJSON(const base::ojson& value);

}  // namespace portal
