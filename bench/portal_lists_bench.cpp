// Loading the whole Workspace (2,000 clips in 20 pages) from the stand-in.
//
//   workspace_load_vs_fetch: wall time of loadWorkspace until the list is
//     applied on the UI thread, against the same 20 Workspace reads made
//     bare in a row; goal at most 1.1
//   list_load_ui_stall_ms: the longest UI-thread hand-back of that load with
//     10,000 drafts, 2,000 of them linked, one of which the reload changes;
//     goal under 5
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/app.hpp"
#include "base/window.hpp"
#include "bench_support.hpp"
#include "portal/keywords.hpp"
#include "portal/session.hpp"
#include "portal/settings.hpp"
#include "standin_session.hpp"
#include "timed_window.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

using clockType = std::chrono::steady_clock;

double since(clockType::time_point t) { return std::chrono::duration<double>(clockType::now() - t).count(); }

}  // namespace

int main() {
  std::string home = benchsupport::tempHome();
  if (home.empty()) return 1;
  const int clips = benchsupport::sized(2000, 200), drafts = benchsupport::sized(10000, 1000);
  standin::Options opts;
  opts.fixture = base::ojson{
      {"members", {{{"id", "M10482"}, {"username", "demo"}, {"password", "x"}, {"fullName", "Dana Moreau"}}}},
      {"bulkWorkspace", {{"member", "demo"}, {"clips", clips}}}};
  auto server = standin::Server::Start(opts);
  if (!server) {
    std::fprintf(stderr, "portal_lists: %s\n", server.error().Text().c_str());
    return 1;
  }
  auto& s = **server;
  portal::UseSettings({s.Origin(), s.Passphrase(), s.CAFile()});
  auto login = s.SignIn("demo");
  if (!login) return 1;
  auto session = benchsupport::sessionFor(*login);
  if (!session) return 1;

  benchsupport::timedWindow w;
  fernquill::app a;
  a.window = std::shared_ptr<base::uiWindow>(&w, [](base::uiWindow*) {});
  a.signIn.session = session;
  a.signIn.authed = true;

  // 10,000 drafts; the first 2,000 linked to the Workspace's clips with the
  // clips' own metadata.
  auto first = fernquill::fetchWorkspace(base::Context(), *session, {});
  if (!first || first->Items.size() != size_t(clips)) return 1;
  for (int i = 0; i < drafts; ++i) {
    library::Clip c = library::NewClip(fmt::format("{:024x}", i), fmt::format("/footage/C{:05}.MP4", i),
                                       fmt::format("{}/clips/{:024x}/master.mp4", home, i), fmt::format("fp{}", i),
                                       false, media::Details{}, base::Time::Now());
    if (i < clips) {
      const auto& f = first->Items[size_t(i)];
      c.RemoteID = f.ID;
      c.Status = "Uploaded";
      c.Title = f.Title;
      c.Description = f.Description;
      c.Keywords = portal::NormalizeKeywords(f.Keywords);
      c.Details = f.Details().Normalized();
    } else {
      c.Title = fmt::format("Local draft {}", i);
    }
    a.library.Clips.push_back(std::move(c));
  }
  // As start-up leaves drafts read from the file.
  a.draftsLoaded();

  double best = 1e9, bestBare = 1e9, stall = 0;
  for (int round = 0; round < benchsupport::sized(4, 2); ++round) {
    // One linked clip changes on the portal before each load.
    s.WithState([round](standin::State& st) {
      for (auto& f : st.footage) {
        if (f["footageId"] == "8000007") f["footageTitle"] = fmt::format("Changed title {}", round);
      }
    });
    w.Reset();
    auto t0 = clockType::now();
    a.loadWorkspace();
    if (!w.PumpUntil([&] { return !a.ws.loading; }) || !a.ws.err.empty() || a.ws.items.size() != size_t(clips)) {
      std::fprintf(stderr, "portal_lists: the load failed: %s\n", a.ws.err.c_str());
      return 1;
    }
    double took = since(t0);
    stall = std::max(stall, w.LongestMs());
    // The first load also fetches 2,000 thumbnails: let them finish, and
    // time the loads that follow.
    base::WaitForTasks(std::chrono::minutes(5));
    w.PumpUntil([] { return true; });
    stall = std::max(stall, w.LongestMs());
    if (round == 0) continue;
    best = std::min(best, took);

    auto t1 = clockType::now();
    for (int64_t offset = 0; offset < clips; offset += 100) {
      auto page = session->Workspace(base::Context(), offset, 100);
      if (!page) return 1;
    }
    bestBare = std::min(bestBare, since(t1));
  }
  a.draftWrites.Wait();
  base::WaitForTasks(std::chrono::seconds(60));
  w.PumpUntil([] { return true; });
  std::printf("workspace_load_vs_fetch: %.2f\n", best / bestBare);
  std::printf("list_load_ui_stall_ms: %.2f\n", stall);
  std::fflush(stdout);
  w.Stop();
  a.signIn.session.reset();
  session.reset();
  std::filesystem::remove_all(home);
  std::_Exit(0);
}
