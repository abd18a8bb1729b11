// The signed-in portal account and the saved session (session.json).
//
// This is the session as the application shell needs it before the portal
// client's sign-in exists: a Session that can be closed, and the saved-session
// file calls. A session is never opened here, so nothing is ever saved.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/time.hpp"

namespace portal {

// StoredCookie is one browser cookie as session.json keeps it.
struct StoredCookie {
  std::string Name;
  std::string Value;
  std::string Domain;
  std::string Path;
  base::Time Expires;
  bool Secure = false;
  bool HTTPOnly = false;
};

// Credentials are one saved sign-in.
struct Credentials {
  std::string Token;
  std::string MemberID;
  std::vector<StoredCookie> Cookies;
  base::Time SavedAt;
};

// Session is the signed-in account; every portal operation is one of its
// methods. Close ends its lifetime; it may be called more than once.
class Session {
 public:
  void Close();
  bool Closed() const { return closed_; }

 private:
  bool closed_ = false;
};

// CredentialsPath is session.json in the configuration folder; empty when
// the configuration folder is unknown.
std::string CredentialsPath();

// LoadCredentials reads session.json. An empty path or a missing file gives
// a not-exist error; content that cannot be opened gives "saved session is
// unreadable".
base::Result<Credentials> LoadCredentials(const std::string& path);

// DeleteCredentials removes session.json; an empty path or a missing file is
// no error.
base::Status DeleteCredentials(const std::string& path);

}  // namespace portal
