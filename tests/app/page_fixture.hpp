// The main window on the headless toolkit, signed in, on a fake clock: for
// tests that drive the Drafts page and its inspector like a user.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "library/folders.hpp"
#include "support/testing.hpp"
#include "ui/harness.hpp"

namespace pagetest {

namespace fs = std::filesystem;
namespace drive = ui::drive;

struct page {
  testing_support::ScopedHome home;
  base::FakeClock clock;
  ui::Application application{{.headless = true, .clock = &clock}};
  fernquill::app a;
  std::shared_ptr<ui::Window> w;

  page() {
    a.clock = &clock;
    a.newShell();
    w = a.shell->window();
    a.window = w;
    a.signIn.session = std::make_shared<portal::Session>();  // signed in
    a.signIn.authed = true;
    a.syncShell();
  }

  // draft adds a managed draft (a working copy in its work folder) with
  // media details, titled title, whose imported file is named file.
  library::Clip& draft(const std::string& id, const std::string& title, const std::string& file = "") {
    std::string name = file.empty() ? id + ".mp4" : file;
    fs::path source = home.Path() / "footage" / name;
    testing_support::WriteFile(source, "source video");
    fs::path master = *library::WorkDir(id) / "master.mp4";
    testing_support::WriteFile(master, "working copy");
    media::Details m;
    m.Width = 1920;
    m.Height = 1080;
    m.FPS = 25;
    m.FrameRate = "25/1";
    m.Duration = 12;
    library::Clip c = library::NewClip(id, source.string(), master.string(), "fp-" + id, false, m, base::Time::Now());
    c.Title = title;
    c.UploadName = fs::path(name).stem().string();
    a.library.Clips.push_back(c);
    a.libraryEdited();
    return a.library.Clips.back();
  }

  void frames(int n = 2) { drive::Frames(*w, n); }
  // settle lets time pass for fades (a dialog that fades in takes no
  // clicks while it is still invisible).
  void settle() {
    for (int i = 0; i < 3; ++i) {
      clock.Advance(std::chrono::milliseconds(100));
      frames(1);
    }
  }
  bool shows(std::string_view name) const { return ui::Find(*w, name).has_value(); }
  std::optional<ui::Rect> find(std::string_view name) const { return ui::Find(*w, name); }
  bool click(std::string_view name) { return drive::ClickNamed(*w, name); }
  void type(std::string_view text) { drive::Type(*w, text); }
  void key(int k, int mods = 0) { drive::PressKey(*w, k, mods); }

  // focus clicks a named text input and lets it take the keyboard focus.
  bool focus(std::string_view name) {
    if (!click(name)) return false;
    frames(2);
    return true;
  }

  // pumpUntil runs hand-backs and frames until done holds (or a minute passes).
  bool pumpUntil(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      application.Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // toasts are the titles of every toast shown or queued, oldest first.
  std::vector<std::string> toasts() const {
    auto out = ui::ToastTitles(*w);
    for (const auto& t : a.toasts) out.push_back(t.title);
    return out;
  }
  std::string lastToast() const {
    auto all = toasts();
    return all.empty() ? "" : all.back();
  }
  fs::path draftsFile() const { return *library::ConfigFile("drafts.json"); }
};

}  // namespace pagetest
