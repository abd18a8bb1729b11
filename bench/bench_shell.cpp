// The main window's cost: CPU while idle in a real window (idle_cpu_percent,
// over 10 s under Xvfb; it must not redraw while nothing changes), and the
// CPU time to build one frame of the signed-in shell in the headless
// toolkit (shell_frame_ms).
#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "bench_support.hpp"

namespace {

using benchsupport::cpuSeconds;
using benchsupport::tempHome;

void signIn(fernquill::app& a) {
  a.signIn.session = std::make_shared<portal::Session>();
  a.signIn.authed = true;
  a.syncShell();
}

double shellFrameMs() {
  ui::Application application({.headless = true});
  fernquill::app a;
  a.newShell();
  a.window = a.shell->window();
  signIn(a);
  auto w = a.shell->window();
  for (int i = 0; i < 20; ++i) w->Frame();  // settle layouts and the atlas
  const int frames = benchsupport::sized(500, 10);
  double start = cpuSeconds();
  for (int i = 0; i < frames; ++i) w->Frame();
  return (cpuSeconds() - start) * 1000 / frames;
}

double idleCPUPercent() {
  ui::Application application;
  fernquill::app a;
  double cpuStart = 0, wallStart = 0, cpu = -1, wall = 1;
  auto wallNow = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
  application.OnReady([&] {
    if (!a.newShell()) {
      application.Quit();
      return;
    }
    a.window = a.shell->window();
    signIn(a);
    // Let the first frames settle, then measure 10 s of nothing happening.
    using std::chrono::milliseconds;
    application.AfterFunc(benchsupport::sized(milliseconds(1000), milliseconds(50)), [&] {
      cpuStart = cpuSeconds();
      wallStart = wallNow();
      application.AfterFunc(benchsupport::sized(milliseconds(10000), milliseconds(200)), [&] {
        cpu = cpuSeconds() - cpuStart;
        wall = wallNow() - wallStart;
        application.Quit();
      });
    });
  });
  if (auto st = application.Run(); !st) {
    fmt::print(stderr, "bench_shell: {}\n", st.error().Text());
    return -1;
  }
  return cpu < 0 ? -1 : cpu / wall * 100;
}

}  // namespace

int main(int argc, char** argv) {
  // The idle figure needs a display: run under a virtual one when there is none.
  if (!getenv("DISPLAY") && !getenv("FQ_BENCH_NO_XVFB")) {
    setenv("FQ_BENCH_NO_XVFB", "1", 1);
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                               const_cast<char*>("-screen 0 1600x1000x24"), argv[0], nullptr};
    (void)argc;
    execvp("xvfb-run", args.data());
    fmt::print(stderr, "bench_shell: could not start xvfb-run\n");
    return 1;
  }
  std::string home = tempHome();
  fmt::print("shell_frame_ms: {:.3f}\n", shellFrameMs());
  fmt::print("idle_cpu_percent: {:.2f}\n", idleCPUPercent());
  std::error_code ec;
  if (!home.empty()) std::filesystem::remove_all(home, ec);
  return 0;
}
