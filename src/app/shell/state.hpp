// The shell's part of the application state: the page shown, the main
// window and its shell, toasts, the kit's layout state, the quit dialog,
// the clock, the sign-in and the settings.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/settings.hpp"
#include "app/shell/signin.hpp"
#include "base/task.hpp"
#include "base/window.hpp"
#include "ui/shell.hpp"
#include "ui/widgets.hpp"

namespace fernquill {

// toast is one queued notification, handed to the toolkit on the next frame.
using toast = ui::Toast;

// shellState is the shell's part of app.
struct shellState {
  std::string page = "Library";
  bool updater = false;       // the updater module was registered
  bool light = false;         // the light theme, for this run only
  std::shared_ptr<ui::SidebarShell> shell;  // the main window's shell, made in the ready step
  std::shared_ptr<base::uiWindow> window;  // empty until the ready step, then never changed
  std::vector<toast> toasts;  // queued since the last frame
  float inspectorWidth = 0;
  bool inspectorResized = false;
  float listWidth = 0;
  std::map<std::string, bool> sections;  // open state of collapsible sections
  bool confirmQuit = false;
  bool quitConfirmed = false;  // from then on every close request passes; never cleared
  // The clock the autosave timer runs on; tests use a fake one.
  base::Clock* clock = &base::SystemClock();
  signInState signIn;
  bool confirmSignOut = false;  // the sign-out dialog is open
  fernquill::settings settings;
};

}  // namespace fernquill
