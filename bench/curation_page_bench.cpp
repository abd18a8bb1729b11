// The Curation page in the headless toolkit: CPU time to build one frame
// with 100 listed clips of 49 keywords, each with an edit the curator
// touched, one selected (curation_page_frame_ms). The rows' badges are
// worked out again only when an edit or a listed clip changes.
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "bench_support.hpp"

namespace {

using benchsupport::cpuSeconds;
using benchsupport::tempHome;

const std::vector<std::string> words = {"harbour", "boats",  "sunset", "sea",    "evening", "water",  "reflection",
                                        "sky",     "clouds", "forest", "snow",   "winter",  "city",   "street",
                                        "people",  "beach",  "waves",  "sand",   "mountain", "lake",  "aerial",
                                        "drone",   "night",  "lights", "traffic", "river",  "bridge", "autumn"};

// assigned is one clip assigned for curation, with metadata of a realistic size.
portal::Footage assigned(int i) {
  portal::Footage f;
  f.ID = std::to_string(700000 + i);
  f.FileName = fmt::format("CLIP-{:04}.mp4", i);
  f.Title = fmt::format("{} over the {} at {}", words[size_t(i) % words.size()], words[size_t(i * 7) % words.size()],
                        words[size_t(i * 3) % words.size()]);
  f.Description = "A calm " + f.Title + " filmed on a quiet day, seen from the shore with the light changing slowly.";
  for (int k = 0; k < 49; ++k) f.Keywords.push_back(words[size_t(i + k * 5) % words.size()] + std::to_string(k));
  f.BatchName = fmt::format("Batch {}", i / 10);
  f.Owner = i % 2 ? "Mara Lindqvist" : "Tomas Ferreira";
  f.CategoryID = 1 + i % 20;
  f.Location = "Norway";
  f.ShotAt = base::Time::Date(2026, 3, 1 + i % 28);
  f.UploadedAt = base::Time::Now();
  f.CurationStatus = i % 3 == 0 ? "completed" : i % 3 == 1 ? "partial completed" : "incomplete";
  return f;
}

double frameMs() {
  ui::Application application({.headless = true});
  fernquill::app a;
  a.newShell();
  a.window = a.shell->window();
  a.signIn.session = std::make_shared<portal::Session>();
  a.signIn.authed = true;
  a.syncShell();
  for (int i = 0; i < 100; ++i) a.cur.items.push_back(assigned(i));
  a.cur.total = 100;
  a.cur.loaded = true;
  a.cur.gen = 1;
  for (const auto& f : a.cur.items) {
    auto& e = a.curEditFor(f);
    e.title += " in spring";
    e.note = "Added the season to the title.";
  }
  a.cur.selected = a.cur.items[3].ID;
  a.page = "Curation";
  auto w = a.shell->window();
  w->Resize(1240, 820);
  for (int i = 0; i < 20; ++i) w->Frame();  // settle layouts, the atlas and fades
  for (const char* name : {"Save to RuvirIve", "Note to the owner", "Refuse clip\u2026"}) {
    if (!ui::Find(*w, name)) {
      fmt::print(stderr, "bench_curation_page: the page does not show \"{}\"\n", name);
      std::exit(1);
    }
  }
  const int frames = 300;
  double start = cpuSeconds();
  for (int i = 0; i < frames; ++i) w->Frame();
  return (cpuSeconds() - start) * 1000 / frames;
}

}  // namespace

int main() {
  std::string home = tempHome();
  fmt::print("curation_page_frame_ms: {:.3f}\n", frameMs());
  std::error_code ec;
  if (!home.empty()) std::filesystem::remove_all(home, ec);
  return 0;
}
