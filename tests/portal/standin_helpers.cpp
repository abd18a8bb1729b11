#include "portal/standin_helpers.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "portal/envelope.hpp"

namespace testing_support {

PortalStandin::PortalStandin(standin::Options opts) : old_(portal::CurrentSettings()) {
  auto s = standin::Server::Start(std::move(opts));
  if (!s) throw std::runtime_error("portal stand-in: " + s.error().Text());
  server_ = std::move(*s);
  portal::UseSettings(Settings());
}

PortalStandin::~PortalStandin() {
  portal::UseSettings(old_);
  server_.reset();
}

portal::Settings PortalStandin::Settings() const {
  return portal::Settings{server_->Origin(), server_->Passphrase(), server_->CAFile()};
}

std::vector<standin::LoggedRequest> PortalStandin::Requests(std::string_view endpoint) const {
  std::vector<standin::LoggedRequest> out;
  for (auto& r : server_->Requests()) {
    if (r.endpoint == endpoint) out.push_back(r);
  }
  return out;
}

base::ojson PortalStandin::Opened(const std::string& body) const {
  auto outer = base::ParseOrdered(body);
  EXPECT_TRUE(outer) << body;
  if (!outer) return {};
  auto plain = portal::decodeCryptoJS((*outer)["data"].get<std::string>(), server_->Passphrase());
  EXPECT_TRUE(plain);
  if (!plain) return {};
  auto payload = base::ParseOrdered(*plain);
  EXPECT_TRUE(payload);
  return payload ? *payload : base::ojson();
}

portal::Credentials CredentialsOf(const standin::Login& login) {
  portal::Credentials c;
  c.Token = login.token;
  c.MemberID = login.memberID;
  c.SavedAt = base::Time::Now();
  for (const auto& k : login.cookies) {
    portal::StoredCookie s;
    s.Name = k.name;
    s.Value = k.value;
    s.Domain = "127.0.0.1";
    s.Path = k.path;
    s.Secure = k.secure;
    s.HTTPOnly = k.httpOnly;
    c.Cookies.push_back(s);
  }
  return c;
}

portal::Credentials PortalStandin::Credentials(const std::string& username) {
  auto login = server_->SignIn(username);
  if (!login) throw std::runtime_error("portal stand-in: " + login.error().Text());
  return CredentialsOf(*login);
}

std::shared_ptr<const portal::accountClient> PortalStandin::Client(const std::string& username,
                                                                   std::chrono::milliseconds limit) {
  auto client = portal::newAccountClient(Credentials(username), limit);
  if (!client) throw std::runtime_error("account client: " + client.error().Text());
  return *client;
}

}  // namespace testing_support
