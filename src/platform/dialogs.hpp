// Native open-file and save-file dialogs (zenity). They block until the user
// answers: call them from a background task.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

namespace platform {

struct FileFilter {
  std::string name;                   // "Video files"
  std::vector<std::string> patterns;  // "*.mp4"
};

struct DialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  std::string folder;       // where the dialog opens; empty for the default
  std::string defaultName;  // save dialogs: the proposed name
  bool single = false;      // open dialogs: one file only
};

// OpenFiles lets the user choose files; an empty list when cancelled.
base::Result<std::vector<std::string>> OpenFiles(const DialogOptions& opts);
// SaveFile lets the user choose where to save; empty when cancelled.
base::Result<std::string> SaveFile(const DialogOptions& opts);

// dialogArgs is the zenity command line for a dialog.
std::vector<std::string> dialogArgs(const DialogOptions& opts, bool save);

}  // namespace platform
