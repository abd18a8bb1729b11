// A portal stand-in for tests: started in-process on a free loopback port,
// with the portal client's settings pointed at it.
#pragma once

#include <memory>
#include <string>

#include "base/json.hpp"
#include "portal/credentials.hpp"
#include "portal/settings.hpp"
#include "portal/transport.hpp"
#include "tools/portal-standin/standin.hpp"

namespace testing_support {

// CredentialsOf turns a stand-in sign-in into the credentials a hand-off
// would make (cookies with the portal's host).
portal::Credentials CredentialsOf(const standin::Login& login);

class PortalStandin {
 public:
  // Starts the stand-in (the built-in fixture unless opts names another)
  // and makes it the process's portal (UseSettings); the old settings come
  // back at the end.
  explicit PortalStandin(standin::Options opts = {});
  ~PortalStandin();

  standin::Server& Server() { return *server_; }
  portal::Settings Settings() const;

  // Credentials signs a fixture member in and turns the login into the
  // credentials a hand-off would make (cookies with the portal's host).
  portal::Credentials Credentials(const std::string& username = "demo");
  // Client is an account client for a fresh sign-in of username.
  std::shared_ptr<const portal::accountClient> Client(const std::string& username = "demo",
                                                      std::chrono::milliseconds limit = portal::kExchangeLimit);

  // Requests lists the requests the stand-in logged for one endpoint.
  std::vector<standin::LoggedRequest> Requests(std::string_view endpoint) const;
  // Opened is the payload of an enveloped {"data": …} body.
  base::ojson Opened(const std::string& body) const;

 private:
  std::unique_ptr<standin::Server> server_;
  portal::Settings old_;
};

}  // namespace testing_support
