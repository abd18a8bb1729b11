// The stand-in program as scripts/run starts it, in a temporary state
// folder, with the portal client's settings pointed at it for the test.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "portal/session.hpp"
#include "portal/settings.hpp"
#include "portal/standin_helpers.hpp"
#include "support/testing.hpp"
#include "tools/portal-standin/standin.hpp"

namespace testing_support {

struct StandinProgram {
  TempDir dir;
  std::unique_ptr<standin::Process> p;
  portal::Settings old = portal::CurrentSettings();

  StandinProgram() {
    standin::Process::Options opts;
    opts.executable = FQ_STANDIN_EXE;
    opts.stateDir = (dir.Path() / "state").string();
    auto started = standin::Process::Start(opts);
    if (!started) throw std::runtime_error(started.error().Text());
    p = std::move(*started);
    portal::UseSettings({p->Origin(), p->Passphrase(), p->CAFile()});
  }
  ~StandinProgram() { portal::UseSettings(old); }

  // session signs username in through the stand-in and gives the session
  // the application would hold.
  std::shared_ptr<portal::Session> session(const std::string& user) {
    auto login = p->SignIn(user);
    if (!login) throw std::runtime_error(login.error().Text());
    auto client = portal::newAccountClient(CredentialsOf(*login));
    if (!client) throw std::runtime_error(client.error().Text());
    auto s = std::make_shared<portal::Session>();
    s->account = *client;
    return s;
  }
};

}  // namespace testing_support
