// A portal session signed in through the stand-in, for benchmarks.
#pragma once

#include <memory>

#include "base/time.hpp"
#include "portal/session.hpp"
#include "tools/portal-standin/standin.hpp"

namespace benchsupport {

// sessionFor turns a stand-in sign-in into the session the application
// would hold; nullptr when the client can't be made.
inline std::shared_ptr<portal::Session> sessionFor(const standin::Login& login) {
  portal::Credentials creds;
  creds.Token = login.token;
  creds.MemberID = login.memberID;
  creds.SavedAt = base::Time::Now();
  for (const auto& k : login.cookies) {
    portal::StoredCookie c;
    c.Name = k.name;
    c.Value = k.value;
    c.Domain = "127.0.0.1";
    c.Path = k.path;
    c.Secure = k.secure;
    c.HTTPOnly = k.httpOnly;
    creds.Cookies.push_back(c);
  }
  auto client = portal::newAccountClient(creds);
  if (!client) return nullptr;
  auto s = std::make_shared<portal::Session>();
  s->account = *client;
  return s;
}

}  // namespace benchsupport
