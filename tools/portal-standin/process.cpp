// Running the stand-in as its own program and driving it from a test.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/http.hpp"
#include "tools/portal-standin/standin.hpp"

namespace standin {

namespace fs = std::filesystem;

namespace {

// Returns nothing if the file cannot be opened, which Start takes as not ready yet. An empty file
// gives an empty string instead.
std::optional<std::string> readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// exited reports whether the child has closed its standard error: it ended.
bool exited(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char buf[4096];
  return ::read(fd, buf, sizeof buf) == 0;
}

}  // namespace

base::Result<std::unique_ptr<Process>> Process::Start(const Options& opts) {
  if (opts.stateDir.empty()) return base::Failf("the stand-in needs a state folder");
  fs::path ready = fs::path(opts.stateDir) / std::string(kReadyFile);
  std::error_code ec;
  // A ready file left by an earlier run would be taken for this child's, with an outdated origin
  // and token. The error is ignored because the file is often absent.
  fs::remove(ready, ec);

  base::ProcessOptions p;
  p.argv = {opts.executable, "--state-dir", opts.stateDir, "--stdin-lifeline"};
  if (opts.reset) p.argv.push_back("--reset");
  if (!opts.fixtureFile.empty()) {
    p.argv.push_back("--fixture");
    p.argv.push_back(opts.fixtureFile);
  }
  std::vector<std::string> env = base::Environ();
  // Drops an inherited passphrase, so the child gets this variable only when opts sets one.
  std::erase_if(env, [](const std::string& e) { return e.starts_with("FERNQUILL_PORTAL_PASSPHRASE="); });
  if (!opts.passphrase.empty()) env = base::SetEnv(env, "FERNQUILL_PORTAL_PASSPHRASE", opts.passphrase);
  p.env = env;
  p.stdinPipe = true;
  p.stdoutPipe = false;
  p.stderrPipe = true;

  std::unique_ptr<Process> proc(new Process);
  auto child = base::Spawn(base::Context(), p);
  if (!child) return base::Fail(base::Error::Wrap("could not start the portal stand-in", child.error()));
  // From here proc owns the child, so each early return below also stops it through the
  // destructor.
  proc->child_ = std::move(*child);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::optional<base::json> info;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto text = readWhole(ready)) {
      // A file that does not parse, for instance one still being written, is read again on the
      // next round until the deadline.
      if (auto v = base::Parse(*text)) {
        info = *v;
        break;
      }
    }
    if (exited(proc->child_->StderrFD())) return base::Failf("the portal stand-in ended before it was ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!info) return base::Failf("the portal stand-in did not get ready in time");
  base::Read(*info, "origin", proc->origin_);
  base::Read(*info, "caFile", proc->caFile_);
  base::Read(*info, "spkiPin", proc->spkiPin_);
  base::Read(*info, "controlToken", proc->controlToken_);
  proc->passphrase_ = opts.passphrase;
  // Read after the value from opts is stored, so a passphrase in the ready file replaces it.
  base::Read(*info, "passphrase", proc->passphrase_);
  return proc;
}

Process::~Process() {
  if (!child_) return;
  // Closing its standard input asks it to stop; it is killed if it lingers.
  child_->CloseStdin();
  // Waits at most about 2 seconds, 100 rounds of 20 ms. The input must be closed first, since that
  // is the child's signal to stop.
  for (int i = 0; i < 100; i++) {
    if (exited(child_->StderrFD())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  child_.reset();
}

// The common path for the calls below. A failed transfer, a status other than 200 or a body that
// is not JSON comes back as an error, even for callers that ignore the content.
base::Result<base::json> Process::control(const std::string& method, const std::string& path, const base::json& body) {
  base::HTTPRequest r;
  r.method = method;
  r.url = origin_ + path;
  r.extraCAFile = caFile_;
  r.timeout = std::chrono::seconds(10);
  r.bodyLimit = 64 << 20;
  r.headers = {{"X-Standin-Control", controlToken_}, {"Content-Type", "application/json"}};
  // Callers pass nullptr, which becomes a JSON null, to send no body.
  if (!body.is_null()) r.body = base::Compact(body);
  auto reply = base::HTTPDo(base::Context(), r);
  if (!reply) return base::Fail(base::Error::Wrap("portal stand-in control", reply.error()));
  if (reply->status != 200) return base::Failf("portal stand-in control: HTTP {}: {}", reply->status, reply->body);
  return base::Parse(reply->body);
}

base::Status Process::SetFault(const std::string& endpoint, const Fault& fault) {
  auto r = control("POST", "/__standin/faults", {{"endpoint", endpoint}, {"fault", fault.ToJSON()}});
  if (!r) return base::Fail(r.error());
  return {};
}

base::Status Process::ClearFaults() {
  auto r = control("DELETE", "/__standin/faults", nullptr);
  if (!r) return base::Fail(r.error());
  return {};
}

// Keeps the order of the entries in the reply.
base::Result<std::vector<LoggedRequest>> Process::Requests() {
  auto r = control("GET", "/__standin/requests", nullptr);
  if (!r) return base::Fail(r.error());
  std::vector<LoggedRequest> out;
  for (const auto& v : *r) out.push_back(LoggedRequest::FromJSON(v));
  return out;
}

// Sends the name without a password, unlike the login form.
base::Result<Login> Process::SignIn(std::string_view username) {
  auto r = control("POST", "/__standin/signin", {{"username", std::string(username)}});
  if (!r) return base::Fail(r.error());
  return Login::FromJSON(*r);
}

base::Result<base::json> Process::State() { return control("GET", "/__standin/state", nullptr); }

base::Status Process::SetProcessingDelay(std::chrono::milliseconds delay) {
  // The count is in milliseconds whatever unit the caller used: std::chrono::seconds(2) is sent as
  // 2000.
  auto r = control("POST", "/__standin/settings", base::json{{"processingDelayMs", delay.count()}});
  if (!r) return base::Fail(r.error());
  return {};
}

}  // namespace standin
