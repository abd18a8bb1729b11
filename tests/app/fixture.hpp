// A fresh application state in a temporary home, with a headless main
// window and a fake clock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "base/task.hpp"
#include "library/folders.hpp"
#include "base/window.hpp"
#include "support/testing.hpp"

namespace apptest {

namespace fs = std::filesystem;

struct fixture {
  testing_support::ScopedHome home;
  base::FakeClock clock;
  std::shared_ptr<base::HeadlessWindow> win = std::make_shared<base::HeadlessWindow>();
  fernquill::app a;

  fixture() { a.clock = &clock; }
  ~fixture() {
    win->Stop();
    a.draftWrites.Wait();
  }

  fs::path draftsFile() const { return *library::ConfigFile("drafts.json"); }
  fs::path workDir(const std::string& id) const { return *library::WorkDir(id); }

  // managedDraft adds a checked draft that owns a working copy in its work folder.
  library::Clip& managedDraft(const std::string& id, const std::string& title) {
    fs::path source = home.Path() / "footage" / (title + ".mp4");
    testing_support::WriteFile(source, "source video");
    fs::path master = workDir(id) / "master.mp4";
    testing_support::WriteFile(master, "working copy");
    library::Clip c = library::NewClip(id, source.string(), master.string(), "fp-" + id, false, media::Details{},
                                       base::Time::Now());
    c.Unchecked = false;
    a.library.Clips.push_back(c);
    return a.library.Clips.back();
  }

  // lastToast is the title of the newest queued toast, or "".
  std::string lastToast() const { return a.toasts.empty() ? "" : a.toasts.back().title; }
};

}  // namespace apptest

namespace fs = std::filesystem;
