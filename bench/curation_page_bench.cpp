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
#include "page_frames.hpp"

namespace {

using benchsupport::tempHome;

const std::vector<std::string> subjects = {"fjord",  "ferry",  "gulls",    "pier",   "lighthouse", "fog",
                                           "rowing", "trawler", "coastline", "island", "rocks",     "tide",
                                           "dusk",   "harbour", "nets",      "mist",   "cliffs"};

// assigned is one clip assigned for curation, with metadata of a realistic size.
portal::Footage assigned(int i) {
  portal::Footage f;
  f.ID = std::to_string(700000 + i);
  f.FileName = fmt::format("CLIP-{:04}.mp4", i);
  auto word = [](int n) { return subjects[size_t(n) % subjects.size()]; };
  f.Title = fmt::format("{} over the {} at {}", word(i), word(i * 7), word(i * 3));
  f.Description = "A calm " + f.Title + " filmed on a quiet day, seen from the shore with the light changing slowly.";
  for (int k = 0; k < 49; ++k) f.Keywords.push_back(fmt::format("{} {}", word(i + k * 3), k));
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
  return benchsupport::pageFrameMs(*w, "bench_curation_page",
                                   {"Save to RuvirIve", "Note to the owner", "Refuse clip\u2026"});
}

}  // namespace

int main() {
  std::string home = tempHome();
  fmt::print("curation_page_frame_ms: {:.3f}\n", frameMs());
  std::error_code ec;
  if (!home.empty()) std::filesystem::remove_all(home, ec);
  return 0;
}
