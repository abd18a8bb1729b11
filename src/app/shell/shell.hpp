// What the rest of the program calls of the shell: the brand mark and
// external links, the loss rows of the quit and sign-out dialogs, the
// diagnostic report and the whole program's run.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app.hpp"
#include "ui/widgets.hpp"

namespace fernquill {

struct app;

// brandMark draws the brand image as a square of that edge.
void brandMark(ui::Ctx& c, float edge);
// externalLink is a button that opens address through openURL.
bool externalLink(ui::Ctx& c, std::string_view label, std::string_view address);
// lossRows draws each text as a warning row (the quit and sign-out dialogs).
void lossRows(ui::Ctx& c, const std::vector<std::string>& losses);
// doctor writes the diagnostic report and gives the exit code: 0 when the
// video tool ran.
int doctor(std::FILE* out, const std::string& resourcesDir);
// buildPlatform is "linux/amd64" for this build.
std::string buildPlatform();
// startOptions adjust start-up for tests: a headless toolkit, and a hook
// run on the UI thread right after the ready step.
struct startOptions {
  bool headless = false;
  std::function<void(app&, ui::Application&)> afterReady;
};
// run is the whole program: the command-line switches, start-up, the main
// loop and shut-down. It gives the process exit code.
int run(const std::vector<std::string>& args, const startOptions& opts = {});

}  // namespace fernquill
