// portal-standin: the local RuvirIve stand-in as a program.
//
//   portal-standin --state-dir DIR [--fixture FILE] [--port N] [--reset] [--stdin-lifeline]
//
// It keeps its state in DIR/state.json: what a previous run left there is
// read back at start (sessions, uploads, edits), on the port it was served
// on when that is free, unless --reset starts it afresh from the fixture.
// It listens on 127.0.0.1, writes DIR/cert.pem and then DIR/ready.json
// (origin, port, caFile, spkiPin, controlToken and, when it made the
// passphrase itself, the passphrase; owner-only),
// and serves until it is stopped (SIGINT or SIGTERM) or its standard input
// closes when started with --stdin-lifeline. The envelope passphrase comes
// from FERNQUILL_PORTAL_PASSPHRASE, else a random one is made.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "base/json.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

int usage() {
  std::fprintf(stderr, "usage: portal-standin --state-dir DIR [--fixture FILE] [--port N] [--reset] [--stdin-lifeline]\n");
  return 2;
}

// writePrivate writes a file that only its owner may read.
bool writePrivate(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  ok = ::close(fd) == 0 && ok;
  return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  standin::Options opts;
  bool lifeline = false;
  bool reset = false;
  opts.keepState = true;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--state-dir" && i + 1 < argc) opts.stateDir = argv[++i];
    else if (a == "--fixture" && i + 1 < argc) opts.fixtureFile = argv[++i];
    else if (a == "--port" && i + 1 < argc) opts.port = std::atoi(argv[++i]);
    else if (a == "--stdin-lifeline") lifeline = true;
    else if (a == "--reset") reset = true;
    else return usage();
  }
  if (opts.stateDir.empty()) return usage();
#ifdef FQ_STANDIN_CAPTION_FILES
  // The captioning files the build made ("name=path|…"), served when present.
  {
    std::string_view list = FQ_STANDIN_CAPTION_FILES;
    while (!list.empty()) {
      size_t semi = list.find('|');
      std::string_view item = list.substr(0, semi);
      list = semi == std::string_view::npos ? std::string_view() : list.substr(semi + 1);
      size_t eq = item.find('=');
      if (eq == std::string_view::npos) continue;
      std::string path(item.substr(eq + 1));
      if (std::filesystem::exists(path)) opts.captionFiles[std::string(item.substr(0, eq))] = path;
    }
  }
#endif
  if (reset) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(opts.stateDir) / "state.json", ec);
    if (ec) {
      std::fprintf(stderr, "portal-standin: could not remove the saved state: %s\n", ec.message().c_str());
      return 1;
    }
  }
  if (const char* p = std::getenv("FERNQUILL_PORTAL_PASSPHRASE"); p && *p) opts.passphrase = p;

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto server = standin::Server::Start(opts);
  if (!server) {
    std::fprintf(stderr, "portal-standin: %s\n", server.error().Text().c_str());
    return 1;
  }
  standin::Server& s = **server;
  base::json ready = {{"origin", s.Origin()},
                      {"port", s.Port()},
                      {"caFile", s.CAFile()},
                      {"spkiPin", s.SPKIPin()},
                      {"controlToken", s.ControlToken()}};
  // A passphrase of our own making is the only way the client learns it.
  if (opts.passphrase.empty()) ready["passphrase"] = s.Passphrase();
  std::string readyPath = (std::filesystem::path(opts.stateDir) / std::string(standin::kReadyFile)).string();
  if (!writePrivate(readyPath, base::Dump(ready))) {
    std::fprintf(stderr, "portal-standin: could not write %s\n", readyPath.c_str());
    return 1;
  }
  std::fprintf(stderr, "portal-standin: serving %s\n", s.Origin().c_str());

  if (lifeline) {
    // End when whoever started us goes away.
    std::thread([] {
      char buf[256];
      while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
      }
      ::kill(::getpid(), SIGTERM);
    }).detach();
  }
  int sig = 0;
  sigwait(&stop, &sig);
  std::filesystem::remove(readyPath);
  return 0;
}
