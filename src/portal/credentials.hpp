// The saved sign-in: the portal token, the member id and the browser
// cookies taken from the sign-in window, and session.json, where they are
// kept between runs with the token and cookies protected for the user.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/time.hpp"

namespace portal {

// ValidMemberID tests an id against memberIDPattern (portal/patterns.hpp).
bool ValidMemberID(std::string_view id);

// StoredCookie is one browser cookie as saved. Its JSON object has "name",
// "value", then "domain", "path", "expires", "secure" and "httpOnly", each
// left out when empty, unset or false.
struct StoredCookie {
  std::string Name;
  std::string Value;
  std::string Domain;
  std::string Path;
  base::Time Expires;  // zero: a session cookie
  bool Secure = false;
  bool HTTPOnly = false;

  bool operator==(const StoredCookie&) const = default;
};

// Credentials is one saved sign-in.
struct Credentials {
  std::string Token;
  std::string MemberID;
  std::vector<StoredCookie> Cookies;
  base::Time SavedAt;  // the hand-off, or the saved time of a restore

  // Valid: a token and a member id of the member-id pattern.
  bool Valid() const;
  // ExpiresAt reads the "exp" of a three-part token; the zero time when the
  // token has no readable expiry.
  base::Time ExpiresAt() const;
  // NeedsRefresh is true when the expiry is unknown or less than 48 hours
  // after now.
  bool NeedsRefresh(const base::Time& now) const;

  bool operator==(const Credentials&) const = default;
};

// The messages of the saved-session file.
inline constexpr std::string_view kUnreadableSession = "saved session is unreadable";
inline constexpr std::string_view kNoConfigDir = "no configuration directory";
inline constexpr std::string_view kIncompleteCredentials = "incomplete credentials";

// CredentialsPath is session.json in the program's configuration folder;
// empty when the system names no configuration folder for the user.
std::filesystem::path CredentialsPath();

// LoadCredentials reads the saved session. A missing file (or an empty
// path) gives the file-does-not-exist error (kind base::kNotExist); other
// read errors come back as they are; content that does not decode, whose
// protected values do not open or whose credentials are not valid gives
// "saved session is unreadable".
base::Result<Credentials> LoadCredentials(const std::filesystem::path& path);
// SaveCredentials writes the file, the token and cookies protected for the
// user. Without a Secret Service to keep the protection key it fails and
// writes nothing: the user signs in again at the next start.
base::Status SaveCredentials(const std::filesystem::path& path, const Credentials& creds);
// DeleteCredentials removes the file; an empty path or a missing file is no error.
base::Status DeleteCredentials(const std::filesystem::path& path);

}  // namespace portal
