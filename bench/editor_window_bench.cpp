// The editor in a real window (under Xvfb) on a graded 10 s 1080p 30 fps draft:
//   editor_idle_cpu_percent: 10 s open and paused, stripes on, CPU of the
//     process and its ffmpeg children;
//   editor_graded_dropped_percent: the draft played through, the share of
//     frames never shown.
#include <fmt/format.h>

#include <chrono>
#include <filesystem>

#include "app/app.hpp"
#include "bench_support.hpp"
#include "children.hpp"
#include "library/folders.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

double wallNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
double processCPU() { return benchsupport::cpuSeconds() + benchsupport::childrenCPU(); }

// addDraft adds a managed, checked and graded draft of the clip.
void addDraft(fernquill::app& a, const fs::path& clip, const media::Details& details) {
  std::string id = library::NewID();
  fs::path master = *library::WorkDir(id) / "master.mp4";
  fs::create_directories(master.parent_path());
  fs::copy_file(clip, master);
  auto c = library::NewClip(id, clip.string(), master.string(), "fp", false, details, base::Time::Now());
  c.Unchecked = false;
  c.Edit.Exposure = 0.3;
  c.Edit.Contrast = 0.2;
  c.Edit.Warmth = 0.2;
  c.Edit.Saturation = 0.1;
  a.library.Clips.push_back(c);
}

// tally counts the frames shown and skipped by the players that play in
// turn (playing restarts the decoder with the grade in its filters), each
// from the moment it is followed.
struct tally {
  std::shared_ptr<fernquill::framePlayer> p;
  uint64_t shown0 = 0, skipped0 = 0;
  double shown = 0, skipped = 0;
  void follow(const std::shared_ptr<fernquill::framePlayer>& next) {
    if (next == p) return;
    if (p) {
      shown += double(p->shownFrames - shown0);
      skipped += double(p->skippedFrames - skipped0);
    }
    p = next;
    if (p) {
      shown0 = p->shownFrames;
      skipped0 = p->skippedFrames;
    }
  }
};

struct bench {
  ui::Application application;
  fernquill::app a;
  double idle = -1, dropped = -1;
  std::string failure;
  double limit = 0;

  void fail(const std::string& why) {
    failure = why;
    application.Quit();
  }

  void start(const fs::path& clip, const media::Details& details) {
    if (!a.newShell()) return fail("no window");
    a.window = a.shell->window();
    a.shell->window()->Resize(1240, 820);
    a.signIn.session = std::make_shared<portal::Session>();
    a.signIn.authed = true;
    addDraft(a, clip, details);
    a.syncShell();
    a.showClipping = true;
    a.loopTrim = false;
    a.openEditor(a.library.Clips[0]);
    if (!a.editor) return fail("the editor did not open");
    limit = wallNow() + 120;
    (void)application.AfterFunc(50ms, [this] { settle(); });
  }

  // settle waits for the paused picture graded through its still.
  void settle() {
    bool settled = a.editor && a.clipPlayer.player && a.clipPlayer.probed && a.editor->still.ready &&
                   !a.editor->still.busy && a.editor->stripLoaded;
    if (!settled) {
      if (wallNow() > limit) return fail("the editor's picture did not settle");
      (void)application.AfterFunc(50ms, [this] { settle(); });
      return;
    }
    (void)application.AfterFunc(benchsupport::sized<std::chrono::milliseconds>(1s, 50ms), [this] { measureIdle(); });
  }

  void measureIdle() {
    double cpu0 = processCPU(), wall0 = wallNow();
    (void)application.AfterFunc(benchsupport::sized<std::chrono::milliseconds>(10s, 200ms), [this, cpu0, wall0] {
      idle = (processCPU() - cpu0) / (wallNow() - wall0) * 100;
      play();
    });
  }

  void play() {
    a.showClipping = false;
    a.clipPlayer.togglePlay();  // as Space does; the key's event would redraw
    a.window->Invalidate();
    auto t = std::make_shared<tally>();
    t->follow(a.clipPlayer.player);
    limit = wallNow() + 120;
    (void)application.AfterFunc(100ms, [this, t] { watch(t); });
  }

  void watch(const std::shared_ptr<tally>& t) {
    if (a.clipPlayer.starting && wallNow() < limit) {  // a restart's first frame is on its way
      (void)application.AfterFunc(100ms, [this, t] { watch(t); });
      return;
    }
    t->follow(a.clipPlayer.player);
    if (!t->p) return fail("the player went away while playing");
    if (!t->p->ended) {
      if (wallNow() > limit) return fail("the draft did not play to its end");
      (void)application.AfterFunc(100ms, [this, t] { watch(t); });
      return;
    }
    t->follow(nullptr);
    fmt::print(stderr, "bench_editor_window: shown {} frames, skipped {}\n", t->shown, t->skipped);
    if (t->shown + t->skipped > 0) dropped = t->skipped / (t->shown + t->skipped) * 100;
    application.Quit();
  }
};

}  // namespace

int main(int argc, char** argv) try {
  (void)argc;
  benchsupport::underXvfb(argv, "bench_editor_window");
  std::string home = benchsupport::tempHome();
  testing_support::TempDir dir;
  auto clip =
      testing_support::MakeClip(dir.Path() / "hd.mp4", {.width = 1920, .height = 1080, .rate = "30", .duration = benchsupport::sized(10.0, 1.0)});
  auto details = media::ProbeDetails(base::Context(), clip.string());
  if (!details) throw std::runtime_error(details.error().Text());

  bench b;
  b.application.OnReady([&] { b.start(clip, *details); });
  if (auto st = b.application.Run(); !st) throw std::runtime_error(st.error().Text());
  b.a.closePreview();
  base::WaitForTasks(10s);
  if (!b.failure.empty()) throw std::runtime_error(b.failure);
  fmt::print("editor_idle_cpu_percent: {:.2f}\n", b.idle);
  fmt::print("editor_graded_dropped_percent: {:.2f}\n", b.dropped);
  std::error_code ec;
  if (!home.empty()) fs::remove_all(home, ec);
  return 0;
} catch (const std::exception& e) {
  fmt::print(stderr, "bench_editor_window: {}\n", e.what());
  return 1;
}
