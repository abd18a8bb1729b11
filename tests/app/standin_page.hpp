// The main window on the headless toolkit, signed in as demo to the portal
// stand-in running in this process: for tests of the pages that read and
// write the portal.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "app/page_fixture.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"

namespace pagetest {

struct standinPage : page {
  std::unique_ptr<testing_support::PortalStandin> portal;
  std::shared_ptr<portal::Session> session = std::make_shared<portal::Session>();

  explicit standinPage(standin::Options opts = {}) {
    portal = std::make_unique<testing_support::PortalStandin>(std::move(opts));
    session->account = portal->Client("demo");
    a.signIn.session = session;
  }
  ~standinPage() {
    base::WaitForTasks(std::chrono::seconds(30));
    application.Step();
    a.signIn.session.reset();
    session.reset();
  }

  // pump runs hand-backs and frames until done holds, within a generous limit.
  bool pump(const std::function<bool()>& done) { return pumpUntil(done); }

  // requests counts the stand-in's requests to an endpoint.
  size_t requests(std::string_view endpoint) {
    size_t n = 0;
    for (const auto& r : portal->Server().Requests()) n += r.endpoint == endpoint;
    return n;
  }
};

}  // namespace pagetest
