// Start-up and shut-down, in their order.
#include <cstdio>

#include "app/app.hpp"
#include "base/file.hpp"
#include "base/log.hpp"
#include "caption/engine/worker.hpp"
#include "library/folders.hpp"
#include "media/runtime.hpp"
#include "portal/session.hpp"
#include "ui/app.hpp"

#ifndef FERNQUILL_VERSION
#define FERNQUILL_VERSION "dev"
#endif

namespace fernquill {

namespace {

// loadDrafts reads drafts.json into the library. A file that cannot be read
// keeps what was read and holds the file back until the user saves.
void loadDrafts(app& a) {
  auto path = library::ConfigFile("drafts.json");
  if (!path) return;  // no configuration folder: an empty library, no message
  auto [lib, err] = library::Load(*path);
  a.library = std::move(lib);
  if (!err) a.draftsLoaded();
  if (err) {
    base::Log("could not read drafts: {}", err->Text());
    a.draftsKept = true;
    a.notify("error", "Couldn't read saved drafts; the existing file will not be changed until you save.");
  }
}

// loadSession reads the saved session; an unreadable one is deleted.
std::optional<portal::Credentials> loadSession(app& a) {
  auto creds = portal::LoadCredentials(a.signIn.credsPath);
  if (creds) {
    a.signIn.restoring = true;
    a.signIn.status = "Restoring your RuvirIve session\u2026";
    return *creds;
  }
  if (!creds.error().Is(base::kNotExist)) {
    (void)portal::DeleteCredentials(a.signIn.credsPath);
    a.signIn.status = "Your saved session couldn't be read. Please sign in again.";
  }
  return std::nullopt;
}

}  // namespace

int run(const std::vector<std::string>& args, const startOptions& opts) {
  ui::Application application({.name = "fernquill", .version = FERNQUILL_VERSION, .headless = opts.headless});
  std::string resources = application.ResourcesDir();
  if (!resources.empty()) media::UseBundled(resources);

  std::string first = args.empty() ? "" : args[0];
  if (first == "__doctor") return doctor(stdout, resources);
  if (first == "__caption-worker") {
    return engine::RunWorker(std::vector<std::string>(args.begin() + 1, args.end()), stdin, stdout);
  }

  std::string credsPath = portal::CredentialsPath();
  fernquill::settings settings = loadSettings();

  app a;
  a.page = "Library";
  a.signIn.credsPath = credsPath;
  a.settings = std::move(settings);
  a.initAI();
  loadDrafts(a);
  std::optional<portal::Credentials> saved = loadSession(a);

  application.SetThemeSource("dark");
  // This platform has no updater module: nothing is registered and the
  // updates card says so. A module that fails to register stops the program.
  if (auto registered = a.useUpdater(application); !registered) {
    base::LogLine(registered.error().Text());
    return 1;
  }

  application.OnReady([&] {
    auto shell = a.newShell();
    if (!shell) {
      application.Quit();
      return;
    }
    auto w = shell->window();
    a.syncShell();
    a.ready(w);
    w->OnDrop([&a](std::vector<std::string> paths) { a.dropFiles(paths); });
    w->OnCloseRequest([&a] { return a.closeRequest(); });
    w->OnClosed([&a, &application] { a.windowClosed([&application] { application.Quit(); }); });
    if (saved) a.restore(*saved);
    if (opts.afterReady) opts.afterReady(a, application);
  });

  if (auto st = application.Run(); !st) base::LogLine(st.error().Text());
  a.shutdown();
  return 0;
}

}  // namespace fernquill
