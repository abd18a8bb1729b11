// The editor on a 1080p draft in the headless toolkit:
//   editor_frame_ms: CPU time of one page frame, paused, graded, stripes on;
//   regrade_vs_bare: a paused Light change until the graded picture is in
//     the player, against the bare GradeStill run on the same still.
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.hpp"
#include "bench_support.hpp"
#include "library/folders.hpp"
#include "media/decoder.hpp"
#include "media/lut.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"
#include "timing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool pump(ui::Application& application, ui::Window& w, const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    application.Step();
    w.Frame();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

int main() try {
  std::string home = benchsupport::tempHome();
  testing_support::TempDir dir;
  auto clip = testing_support::MakeClip(dir.Path() / "hd.mp4", {.width = 1920, .height = 1080, .duration = benchsupport::sized(4.0, 1.0)});
  auto details = media::ProbeDetails(base::Context(), clip.string());
  if (!details) throw std::runtime_error(details.error().Text());

  ui::Application application({.headless = true});
  fernquill::app a;
  a.newShell();
  auto w = a.shell->window();
  a.window = w;
  a.signIn.session = std::make_shared<portal::Session>();
  a.signIn.authed = true;
  a.syncShell();
  w->Resize(1240, 820);
  std::string id = library::NewID();
  fs::path master = *library::WorkDir(id) / "master.mp4";
  fs::create_directories(master.parent_path());
  fs::copy_file(clip, master);
  auto c = library::NewClip(id, clip.string(), master.string(), "fp", false, *details, base::Time::Now());
  c.Unchecked = false;
  c.Edit.Exposure = 0.3;
  a.library.Clips.push_back(c);
  a.showClipping = true;
  a.openEditor(a.library.Clips[0]);
  if (!pump(application, *w, [&] {
        return a.editor && a.editor->still.ready && !a.editor->still.busy && a.clipPlayer.player &&
               !a.clipPlayer.stale;
      })) {
    throw std::runtime_error("the editor's picture did not settle");
  }
  for (int i = 0; i < 20; ++i) w->Frame();
  const int frames = benchsupport::sized(200, 10);
  double start = benchsupport::cpuSeconds();
  for (int i = 0; i < frames; ++i) w->Frame();
  fmt::print("editor_frame_ms: {:.3f}\n", (benchsupport::cpuSeconds() - start) * 1000 / frames);

  // Regrading: best of a few changes against the bare tool on the same still.
  double best = 1e9, bestBare = 1e9;
  for (int round = 0; round < benchsupport::sized(3, 1); ++round) {
    auto player = a.clipPlayer.player;
    auto before = player->cur;
    double took = bench::Seconds([&] {
      a.library.Clips[0].Edit.Exposure = 0.35 + 0.1 * round;
      a.editChanged();
      // The graded picture is in the player's bitmap once it is the player's
      // current image (showImage uploads it).
      pump(application, *w, [&] { return a.clipPlayer.player->cur != before && !a.editor->still.busy; });
    });
    // The regrade must have come through the still, not a restarted decoder.
    if (a.clipPlayer.player != player) throw std::runtime_error("the Light change restarted the decoder");
    best = std::min(best, took);
    auto post = media::ColorFilters(fernquill::lutDir(), *details, a.library.Clips[0].Edit);
    if (!post) throw std::runtime_error(post.error().Text());
    media::Info info = a.clipPlayer.info;
    bestBare = std::min(bestBare, bench::Seconds([&] {
                          auto img = media::GradeStill(base::Context(), fernquill::stillFile(id), info,
                                                       a.clipPlayer.width, *post);
                          if (!img) throw std::runtime_error(img.error().Text());
                        }));
  }
  fmt::print(stderr, "bench_editor: regrade {:.3f} s, bare {:.3f} s\n", best, bestBare);
  fmt::print("regrade_vs_bare: {:.3f}\n", best / bestBare);
  a.closePreview();
  base::WaitForTasks(10s);
  std::error_code ec;
  if (!home.empty()) fs::remove_all(home, ec);
  return 0;
} catch (const std::exception& e) {
  fmt::print(stderr, "bench_editor: {}\n", e.what());
  return 1;
}
