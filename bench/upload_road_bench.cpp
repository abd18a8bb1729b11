// The upload road: the queue against the portal calls it makes, and the
// Drafts page with an upload card open.
//
//   drafts_upload_frame_ms: CPU time of one Drafts page frame in the
//     headless toolkit with 10,000 drafts, a local draft selected with its
//     "Upload check" card open, and 2,000 Workspace clips loaded with their
//     thumbnail hashes; goal under 2
//   upload_queue_overhead: three checked 500 MB drafts through uploadChecked
//     until the last job ends, against the stand-in program listing each
//     upload as its completion answers, divided by UploadAs, one Workspace
//     read and UpdateMetadata per file made bare in the same run; queue and
//     bare runs alternate, the median of seven pairs; goal at most 1.05
//   upload_ui_stall_ms: the longest UI-thread hand-back of a queue run (until
//     the reloads it starts have ended) with 1,000 drafts in the library; the
//     median of the seven runs; goal under 5
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/upload/uploading.hpp"
#include "base/task.hpp"
#include "bench_library.hpp"
#include "bench_support.hpp"
#include "page_frames.hpp"
#include "portal/session.hpp"
#include "portal/settings.hpp"
#include "standin_session.hpp"
#include "timed_window.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

namespace fs = std::filesystem;
using clockType = std::chrono::steady_clock;

const int64_t kFileSize = benchsupport::sized<int64_t>(500'000'000, 1'000'000);
constexpr int kFiles = 3;
const int kPairs = benchsupport::sized(7, 1);

double since(clockType::time_point t) { return std::chrono::duration<double>(clockType::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// mixed spreads the bits of n, for hashes that look like pictures' hashes.
uint64_t mixed(uint64_t n) {
  n += 0x9e3779b97f4a7c15ull;
  n = (n ^ (n >> 30)) * 0xbf58476d1ce4e5b9ull;
  n = (n ^ (n >> 27)) * 0x94d049bb133111ebull;
  return n ^ (n >> 31);
}

// writeFile writes n bytes of a pattern that does not compress to nothing.
bool writeFile(const fs::path& path, int64_t n, uint32_t seed) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return benchsupport::writeNoise(out, n, seed);
}

// describe makes a draft ready to upload as it is: a plain 1080p working
// copy, complete metadata, no batch and no sharers.
void describe(library::Clip& d) {
  media::Details m;
  m.Width = 1920;
  m.Height = 1080;
  m.FPS = 25;
  m.FrameRate = "25/1";
  m.Duration = 12;
  m.Codec = "h264";
  m.PixFmt = "yuv420p";
  d.Media = m;
  d.Title = "Fishing boats leave the harbour at dawn";
  d.Description = "Small fishing boats motor out of a stone harbour as the sun rises over calm water.";
  d.Keywords = {"harbour", "boats", "dawn", "fishing", "sea", "morning", "water", "coast"};
  d.Details.CategoryID = 7;
  d.Details.BatchName.clear();
  d.Sharers.clear();
}

// ---- drafts_upload_frame_ms ----

double uploadCardFrameMs() {
  ui::Application application({.headless = true});
  fernquill::app a;
  a.library = benchsupport::manyDrafts(benchsupport::sized(10000, 500));
  a.selected = 1;
  library::Clip& shown = a.library.Clips[1];
  describe(shown);
  a.newShell();
  a.window = a.shell->window();
  a.signIn.session = std::make_shared<portal::Session>();
  a.signIn.authed = true;
  a.syncShell();
  // Every draft has its strip stills hashed; the shown one's first still
  // is the same shot as one Workspace clip's thumbnail.
  for (size_t i = 0; i < a.library.Clips.size(); ++i) {
    auto& hashes = a.frameHashes[a.library.Clips[i].ID];
    for (uint64_t k = 0; k < 6; ++k) hashes.push_back(media::Hash{mixed(i * 16 + k)});
  }
  base::Time now = base::Time::Now();
  const int clips = benchsupport::sized(2000, 200);
  for (int i = 0; i < clips; ++i) {
    a.ws.items.push_back(benchsupport::workspaceClip(i, now));
    a.thumbHashes[a.ws.items.back().ID] = media::Hash{mixed(1'000'000 + uint64_t(i))};
  }
  a.thumbHashes[a.ws.items[17].ID] = a.frameHashes[shown.ID].front();
  a.ws.total = clips;
  a.ws.loaded = true;
  a.ws.gen = 1;
  a.uploadCount = portal::UploadCount{12, 40};
  a.sections["check"] = true;
  auto w = a.shell->window();
  w->Resize(1400, 900);
  std::string same = "Same shot as \u201c" + a.ws.items[17].FileName + "\u201d, already on RuvirIve (" +
                     fernquill::statusLabel(a.ws.items[17].Status) + ").";
  return benchsupport::pageFrameMs(*w, "bench_upload_road",
                                   {"File name on RuvirIve", "Upload check: File ready \u00b7 1 tip", same,
                                    "Uploads this week: 12 / 50 (normal)", "Upload to RuvirIve"});
}

// ---- upload_queue_overhead and upload_ui_stall_ms ----

// portalFolder is where the stand-in keeps what it is sent: in memory when
// there is room, since the portal it stands in for stores files on its own
// machines and not on this disk; else under home.
std::string portalFolder(const std::string& home) {
  struct statvfs st {};
  if (statvfs("/dev/shm", &st) == 0 && uint64_t(st.f_bavail) * st.f_frsize > 4 * uint64_t(kFileSize) * kFiles) {
    std::string tmpl = "/dev/shm/fq-upload-road-XXXXXX";
    if (mkdtemp(tmpl.data())) return tmpl;
  }
  return home + "/standin";
}

struct road {
  std::string home;
  std::string portalDir;
  std::unique_ptr<standin::Process> standin;
  std::shared_ptr<portal::Session> session;
  benchsupport::timedWindow w;
  fernquill::app a;
  std::vector<fs::path> files;

  // settle lets the work a run started end: reloads, thumbnails and saves.
  void settle() {
    base::WaitForTasks(std::chrono::minutes(5));
    w.PumpUntil([] { return true; });
    a.draftWrites.Wait();
    base::WaitForTasks(std::chrono::minutes(5));
    w.PumpUntil([] { return true; });
  }

  // forgetUploads removes the files the stand-in keeps of finished uploads
  // and lets the disk catch up, so that no run pays for the one before.
  void forgetUploads() {
    std::error_code ec;
    fs::remove_all(fs::path(portalDir) / "uploaded", ec);
    ::sync();
  }

  // queued sends the three drafts through the queue; it gives the seconds
  // until the last job ended and the longest hand-back meanwhile.
  std::pair<double, double> queued(int run) {
    for (int i = 0; i < kFiles; ++i) {
      library::Clip& d = a.library.Clips[size_t(i)];
      d.UploadName = fmt::format("road-{}-{}", run, i);
      d.RemoteID.clear();
      d.Status = "Local draft";
      d.SentName.clear();
      d.SentBy.clear();
      d.SentAt = base::Time();
      d.UploadedAt = base::Time();
      d.MetadataUnsaved = false;
      a.batch.checked[d.ID] = true;
    }
    a.saveDrafts(false);
    settle();
    for (int i = 0; i < kFiles; ++i) {
      auto blockers = a.uploadBlockers(a.library.Clips[size_t(i)]);
      if (!blockers.empty()) {
        std::fprintf(stderr, "upload_road: a draft can't upload: %s\n", blockers.front().c_str());
        std::exit(1);
      }
    }
    w.Reset();
    auto t0 = clockType::now();
    a.uploadChecked();
    if (a.batch.total != kFiles) {
      std::fprintf(stderr, "upload_road: the queue took %d drafts\n", a.batch.total);
      std::exit(1);
    }
    if (!w.PumpUntil([&] { return !a.uploadBusy(); })) {
      std::fprintf(stderr, "upload_road: the queue never ended\n");
      std::exit(1);
    }
    double took = since(t0);
    settle();
    for (int i = 0; i < kFiles; ++i) {
      const library::Clip& d = a.library.Clips[size_t(i)];
      if (d.RemoteID.empty() || d.MetadataUnsaved) {
        std::fprintf(stderr, "upload_road: %s was not uploaded with its metadata\n", d.UploadName.c_str());
        for (const auto& t : a.toasts) std::fprintf(stderr, "  %s\n", t.title.c_str());
        std::exit(1);
      }
    }
    return {took, w.LongestMs()};
  }

  // bare makes the same calls without the queue: the transfer, one
  // Workspace read that finds the footage, and the metadata.
  double bare(int run) {
    base::Context ctx;
    std::vector<portal::MetadataEdit> edits;
    for (int i = 0; i < kFiles; ++i) edits.push_back(fernquill::draftEdit(a.library.Clips[size_t(i)]));
    auto t0 = clockType::now();
    for (int i = 0; i < kFiles; ++i) {
      std::string name = fmt::format("bare-{}-{}.mp4", run, i);
      if (auto sent = session->UploadAs(ctx, files[size_t(i)].string(), name); !sent) {
        std::fprintf(stderr, "upload_road: %s\n", sent.error().Text().c_str());
        std::exit(1);
      }
      auto page = session->Workspace(ctx, 0, 100);
      auto found = page ? fernquill::listedAs(page->Items, name) : std::nullopt;
      if (!found) {
        std::fprintf(stderr, "upload_road: %s is not listed\n", name.c_str());
        std::exit(1);
      }
      if (auto saved = session->UpdateMetadata(ctx, *found, edits[size_t(i)]); !saved) {
        std::fprintf(stderr, "upload_road: %s\n", saved.error().Text().c_str());
        std::exit(1);
      }
    }
    return since(t0);
  }
};

}  // namespace

int main() {
  std::string home = benchsupport::tempHome();
  if (home.empty()) return 1;
  std::printf("drafts_upload_frame_ms: %.3f\n", uploadCardFrameMs());
  std::fflush(stdout);

  standin::Process::Options opts;
  opts.executable = FQ_STANDIN_EXE;
  std::string portalDir = portalFolder(home);
  opts.stateDir = portalDir;
  auto started = standin::Process::Start(opts);
  if (!started) {
    std::fprintf(stderr, "upload_road: %s\n", started.error().Text().c_str());
    return 1;
  }
  auto r = std::make_unique<road>();
  r->home = home;
  r->portalDir = portalDir;
  r->standin = std::move(*started);
  if (!r->standin->SetProcessingDelay(std::chrono::milliseconds(0))) return 1;
  portal::UseSettings({r->standin->Origin(), r->standin->Passphrase(), r->standin->CAFile()});
  auto login = r->standin->SignIn("demo");
  if (!login) return 1;
  r->session = benchsupport::sessionFor(*login);
  if (!r->session) return 1;
  fernquill::app& a = r->a;
  a.window = std::shared_ptr<base::uiWindow>(&r->w, [](base::uiWindow*) {});
  a.signIn.session = r->session;
  a.signIn.authed = true;
  // The weekly limit would stop the runs before they end.
  a.settings.LegacyLimits = true;

  // 1,000 drafts; the first three own a 500 MB working copy each.
  a.library = benchsupport::manyDrafts(benchsupport::sized(1000, 100));
  for (int i = 0; i < kFiles; ++i) {
    library::Clip& d = a.library.Clips[size_t(i)];
    describe(d);
    d.Path = (fs::path(home) / "clips" / d.ID / "master.mp4").string();
    if (!writeFile(d.Path, kFileSize, 2463534242u + uint32_t(i))) return 1;
    r->files.push_back(d.Path);
    if (!fernquill::draftEdit(d).Problems().empty()) {
      std::fprintf(stderr, "upload_road: the drafts' metadata has problems\n");
      return 1;
    }
  }

  // The user has seen the Workspace before: its clips and thumbnails are
  // loaded once, as in any session, before the runs.
  a.loadRemote(a.ws, fernquill::fetchWorkspace);
  r->settle();
  if (!a.ws.loaded) {
    std::fprintf(stderr, "upload_road: the Workspace did not load: %s\n", a.ws.err.c_str());
    return 1;
  }
  ::sync();

  std::vector<double> ratios, stalls;
  for (int pair = 0; pair < kPairs; ++pair) {
    double ours = 0, bare = 0;
    // Alternate which goes first, so that neither always meets a busier machine.
    if (pair % 2 == 0) {
      auto [took, stall] = r->queued(pair);
      r->forgetUploads();
      ours = took;
      stalls.push_back(stall);
      bare = r->bare(pair);
      r->forgetUploads();
    } else {
      bare = r->bare(pair);
      r->forgetUploads();
      auto [took, stall] = r->queued(pair);
      r->forgetUploads();
      ours = took;
      stalls.push_back(stall);
    }
    std::fprintf(stderr, "upload_road: queue %.2f s against %.2f s bare; longest hand-back %.2f ms\n", ours, bare,
                 stalls.back());
    ratios.push_back(ours / bare);
  }
  std::printf("upload_queue_overhead: %.3f\n", median(ratios));
  std::printf("upload_ui_stall_ms: %.2f\n", median(stalls));
  std::fflush(stdout);
  r->w.Stop();
  a.signIn.session.reset();
  r->standin.reset();
  fs::remove_all(portalDir);
  fs::remove_all(home);
  std::_Exit(0);
}
