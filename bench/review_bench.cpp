// The suggestion review open on a draft in the headless toolkit: the CPU
// time of one frame (review_frame_ms) with 45 current and 45 suggested
// keywords and a Details section, the dialog drawn over the Drafts page
// with the Auto-caption card that hosts it.
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "caption/assets.hpp"
#include "bench_support.hpp"

namespace {

using benchsupport::cpuSeconds;
using benchsupport::tempHome;

// listModel names model and projector files in an assets file, so that the
// card is offered (nothing is downloaded).
void listModel(const std::string& home) {
  std::string hash(64, 'a'), path = home + "/assets.json";
  std::ofstream(path) << fmt::format(
      R"({{"model": {{"url": "{0}/model.gguf", "sha256": "{1}", "size": 3000000000}},
          "projector": {{"url": "{0}/projector.gguf", "sha256": "{1}", "size": 400000000}}}})",
      home, hash);
  setenv(std::string(caption::kAssetsVariable).c_str(), path.c_str(), 1);
}

double frameMs() {
  ui::Application application({.headless = true});
  fernquill::app a;
  media::Details m;
  m.Width = 1920;
  m.Height = 1080;
  m.FPS = 25;
  m.FrameRate = "25/1";
  m.Duration = 12;
  m.Codec = "h264";
  std::string id(24, 'b');
  auto c = library::NewClip(id, "/footage/harbour.mp4", "/data/clips/" + id + "/master.mp4", "fp" + id, false, m,
                            base::Time::Now());
  c.Title = "Fishing boats in a harbour at dawn";
  c.Description = "Fishing boats rock gently at their moorings as the sun rises over a quiet harbour.";
  for (int k = 0; k < 45; ++k) c.Keywords.push_back(fmt::format("harbour{}", k));
  c.UploadName = "harbour";
  a.library.Clips.push_back(c);
  a.selected = 0;
  a.newShell();
  a.window = a.shell->window();
  a.signIn.session = std::make_shared<portal::Session>();
  a.signIn.authed = true;
  a.syncShell();
  a.initAI();
  a.ai.ready = true;

  caption::Suggestion s;
  s.Title = "Fishing boats moored in a calm harbour at sunrise";
  s.Description = "Small fishing boats float at their moorings in a calm harbour while the sun rises behind the hills.";
  for (int k = 0; k < 45; ++k) s.Keywords.push_back(fmt::format("boat{}", k));
  s.CategoryID = 16;
  s.ShootingCountry = "NO";
  s.ShootingDate = base::Time::Date(2024, 3, 5);
  s.DateSource = "Recorded 5 Mar 2024, 06:12 (file)";
  s.Editorial = true;
  a.suggest.suggestions[c.Path] = std::make_shared<caption::Suggestion>(s);
  a.reviewSuggestion(c.Path);

  auto w = a.shell->window();
  for (int i = 0; i < 20; ++i) w->Frame();  // settle layouts, the atlas and the fade
  // The figure means something only when the dialog is really there.
  if (!ui::Find(*w, "Use suggested keywords") || !ui::Find(*w, "Use suggested details") ||
      !ui::Find(*w, "harbour0")) {
    fmt::print(stderr, "bench_review: the review dialog did not show\n");
    std::exit(1);
  }
  const int frames = benchsupport::sized(300, 10);
  double start = cpuSeconds();
  for (int i = 0; i < frames; ++i) w->Frame();
  return (cpuSeconds() - start) * 1000 / frames;
}

}  // namespace

int main() {
  std::string home = tempHome();
  listModel(home);
  fmt::print("review_frame_ms: {:.3f}\n", frameMs());
  std::error_code ec;
  if (!home.empty()) std::filesystem::remove_all(home, ec);
  return 0;
}
