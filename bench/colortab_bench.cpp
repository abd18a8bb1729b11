// The editor's Color tab in the headless toolkit:
//   color_tab_frame_budget: CPU time of one frame of the tab alone (eight
//     swatch pictures, four curves set, a tinted wheel, a mixer band open)
//     as a share of a 60 Hz frame (16.7 ms).
#include <fmt/format.h>

#include <filesystem>
#include <fstream>

#include "app/app.hpp"
#include "app/editor/grading.hpp"
#include "bench_support.hpp"
#include "library/folders.hpp"
#include "media/grade.hpp"
#include "ui/bitmap.hpp"

namespace {

namespace fs = std::filesystem;

}  // namespace

// Times the Color tab on its own by making its section the window's whole content, over one clip
// whose edit sets a look, curves, lift and a mixer band. The content callback holds the app, the
// clip and the plan by reference and runs on each frame, so all three must stay alive and in place
// until the last one. Untimed frames come first, then the CPU time of the timed ones is averaged.
// The share of a frame goes to stdout, the milliseconds to stderr.
int main() try {
  std::string home = benchsupport::tempHome();
  ui::Application application({.headless = true});
  fernquill::app a;
  a.newShell();
  auto w = a.shell->window();
  a.window = w;
  w->Resize(1240, 2600);

  std::string id = library::NewID();
  fs::path master = *library::WorkDir(id) / "master.mp4";
  fs::create_directories(master.parent_path());
  { std::ofstream(master) << "working copy"; }
  media::Details details;
  details.Width = 1920;
  details.Height = 1080;
  details.Duration = 10;
  details.FPS = 25;
  auto c = library::NewClip(id, master.string(), master.string(), "fp", false, details, base::Time::Now());
  c.Unchecked = false;
  c.Edit.Look = "vivid";
  c.Edit.Strength = 0.7;
  c.Edit.Exposure = 0.2;
  c.Edit.Curves = {"0/0.05 0.5/0.55 1/0.95", "0/0 0.4/0.45 1/1", "0/0 0.6/0.55 1/1", "0/0.02 1/0.98"};
  c.Edit.Lift = {0.2, -0.3, 0.1};
  c.Edit.Mixer[2] = {0.1, -0.2, 0.05};
  a.library.Clips.push_back(c);
  // This reference points into the vector, so adding another clip after this line could reallocate
  // it and leave the callback drawing freed memory.
  auto& d = a.library.Clips.back();

  auto st = std::make_shared<fernquill::editorState>();
  st->clipID = id;
  st->grading.mixerHue = 2;
  std::vector<uint8_t> px(240 * 136 * 4, 128);
  for (const auto& look : media::Looks) st->swatches[std::string(look.ID)] = ui::Bitmap::FromRGBA(240, 136, px);
  media::Output plan = media::Plan(d.Analysis, details, d.Edit);
  // The key is derived from the edit and its plan, so it has to come after the last change to
  // either.
  st->swatchKey = fernquill::swatchKeyFor(d.Edit, plan);  // nothing to render
  a.editor = st;

  w->SetContent([&](ui::Ctx& ctx) { a.colorSection(ctx, d, plan); });
  for (int i = 0; i < 30; ++i) w->Frame();
  const int frames = benchsupport::sized(300, 10);
  double start = benchsupport::cpuSeconds();
  for (int i = 0; i < frames; ++i) w->Frame();
  double perFrame = (benchsupport::cpuSeconds() - start) / frames;
  fmt::print(stderr, "bench_colortab: {:.3f} ms a frame\n", perFrame * 1000);
  // perFrame is in seconds: 0.00167 s against 1/60 s prints 0.1002.
  fmt::print("color_tab_frame_budget: {:.4f}\n", perFrame / (1.0 / 60));
  a.editor.reset();
  std::error_code ec;
  if (!home.empty()) fs::remove_all(home, ec);
  return 0;
} catch (const std::exception& e) {
  fmt::print(stderr, "bench_colortab: {}\n", e.what());
  return 1;
}
