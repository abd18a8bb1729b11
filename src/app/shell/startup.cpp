// Start-up and shut-down, in their order.
#include <cstdio>
#include <future>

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

// readDrafts reads drafts.json; nothing when there is no configuration
// folder (an empty library, no message).
std::optional<library::LoadResult> readDrafts() {
  auto path = library::ConfigFile("drafts.json");
  if (!path) return std::nullopt;
  return library::Load(*path);
}

// loadDrafts takes what readDrafts read into the library. A file that cannot
// be read keeps what was read and holds the file back until the user saves.
void loadDrafts(app& a, std::optional<library::LoadResult> read) {
  if (!read) return;
  auto& [lib, err] = *read;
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
  // drafts.json is read beside the toolkit's and the window's start (a
  // library of thousands of drafts takes as long as the graphics driver);
  // the window's first frame waits for it.
  std::future<std::optional<library::LoadResult>> drafts;
  if (args.empty() || (args[0] != "__doctor" && args[0] != "__caption-worker")) {
    drafts = std::async(std::launch::async, readDrafts);
  }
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
    loadDrafts(a, drafts.get());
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
  // A toolkit that never became ready still leaves the library as saved.
  if (drafts.valid()) loadDrafts(a, drafts.get());
  a.shutdown();
  return 0;
}

}  // namespace fernquill
