// The clip player on the play proxy of the benchmarks' 4K clip:
//   player_decode_vs_bare: the decoding task (Next, frameRGBA, the queue)
//     drained as fast as frames come at 1920 wide, against a bare ffmpeg
//     writing the same raw RGBA frames, read and thrown away;
//   player_seek_vs_bare: 20 paused starts at spread times until the first
//     frame, against the same single-frame bare decodes;
//   player_dropped_percent: the viewer playing it through in a real window
//     (under Xvfb), the share of frames never shown;
//   player_paused_cpu_percent: 10 s of the inline preview paused after
//     playing, CPU of the process and its ffmpeg children;
//   scrub_ui_stall_ms: the inline preview of a 1080p working copy and of the
//     4K clip's play proxy scrubbed back and forth 20 times each in a real
//     window, the longest UI frame (the scrub step, hand-backs, drawing).
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "bench_support.hpp"
#include "children.hpp"
#include "library/folders.hpp"
#include "media/decoder.hpp"
#include "media/proxy.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"
#include "timing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using benchsupport::childCPU;
using benchsupport::cpuSeconds;

double wallNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// bareRead runs ffmpeg writing raw frames and reads them away.
void bareRead(const std::vector<std::string>& args) {
  base::ProcessOptions opts;
  opts.argv = {"ffmpeg", "-v", "error", "-nostdin"};
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  auto r = base::Run(base::Context(), opts, {.stdoutCap = 0});
  if (!r || !r->status.Success()) throw std::runtime_error("bare ffmpeg failed");
}

std::shared_ptr<fernquill::framePlayer> player(const std::string& proxy, const media::Info& info, double t) {
  auto d = media::NewFilteredDecoder(proxy, info, 1920, t, {}, {});
  if (!d) throw std::runtime_error(d.error().Text());
  auto p = fernquill::framePlayer::newFramePlayer(std::make_shared<fernquill::mediaDecoder>(std::move(*d)));
  if (!p) throw std::runtime_error(p.error().Text());
  return *p;
}

double decodeVsBare(const std::string& proxy, const media::Info& info) {
  double best = 1e9, bestBare = 1e9;
  for (int round = 0; round < benchsupport::sized(2, 1); ++round) {
    bestBare = std::min(bestBare, bench::Seconds([&] {
                          bareRead({"-ss", "0", "-i", proxy, "-an", "-sn", "-vf", "scale=1920:1080", "-pix_fmt", "rgba",
                                    "-f", "rawvideo", "-"});
                        }));
    best = std::min(best, bench::Seconds([&] {
                      auto p = player(proxy, info, 0);
                      p->advance(0, {});  // starts the decoding task
                      auto q = p->quit;
                      for (;;) {
                        std::unique_lock lock(q->mu);
                        q->cv.wait(lock, [&] { return !q->items.empty() || q->done; });
                        if (q->items.empty()) break;
                        bool last = !q->items.front().img;
                        q->items.pop_front();
                        q->cv.notify_all();
                        if (last) break;
                      }
                      p->Close();
                    }));
  }
  fmt::print(stderr, "bench_player: drained in {:.2f} s, bare {:.2f} s\n", best, bestBare);
  return best / bestBare;
}

double seekVsBare(const std::string& proxy, const media::Info& info) {
  auto times = media::SpreadTimes(benchsupport::sized(20, 2), info.Duration);
  double ours = bench::Seconds([&] {
    fernquill::videoPreview pv;
    pv.path = proxy;
    pv.info = info;
    pv.probed = true;
    pv.width = 1920;
    for (double t : times) {
      pv.startAt(true, t);
      while (pv.takeStart()) std::this_thread::sleep_for(1ms);
    }
    pv.close();
  });
  double bare = bench::Seconds([&] {
    for (double t : times) {
      bareRead({"-ss", media::seekTo(t, info.FPS), "-i", proxy, "-an", "-sn", "-frames:v", "1", "-vf",
                "scale=1920:1080", "-pix_fmt", "rgba", "-f", "rawvideo", "-"});
    }
  });
  fmt::print(stderr, "bench_player: 20 paused starts {:.2f} s, bare {:.2f} s\n", ours, bare);
  return ours / bare;
}

// signIn signs the shell in and adds a draft playing the proxy, selected,
// so that the Drafts page draws its inline preview.
void signIn(fernquill::app& a, const std::string& proxy) {
  a.signIn.session = std::make_shared<portal::Session>();
  a.signIn.authed = true;
  auto details = media::ProbeDetails(base::Context(), proxy);
  if (details) {
    auto c = library::NewClip(library::NewID(), "/footage/uhd.mp4", proxy, "fp", false, *details, base::Time::Now());
    c.Unchecked = false;
    a.library.Clips.push_back(c);
    a.selected = 0;
  }
  a.syncShell();
}

// droppedPercent plays the proxy through in the viewer window.
double droppedPercent(const std::string& proxy) {
  ui::Application application;
  fernquill::app a;
  double out = -1;
  // The poll lives as long as the run: each wait holds a copy of it.
  std::function<void()> poll;
  application.OnReady([&] {
    if (!a.newShell()) return application.Quit();
    a.window = a.shell->window();
    signIn(a, proxy);
    auto& pv = a.previewFor(proxy);
    poll = [&] {
      if (!pv.probed) {
        (void)application.AfterFunc(20ms, poll);
        return;
      }
      if (!a.viewer) {
        a.openViewer();
        if (!a.viewer) return application.Quit();
        a.viewer->pv.togglePlay();
      }
      auto& p = a.viewer->pv.player;
      if (a.viewer->pv.starting || (p && !p->ended)) {
        (void)application.AfterFunc(100ms, poll);
        return;
      }
      if (p) {
        double all = double(p->shownFrames + p->skippedFrames);
        out = all > 0 ? double(p->skippedFrames) / all * 100 : -1;
        fmt::print(stderr, "bench_player: viewer showed {} frames, skipped {}\n", p->shownFrames, p->skippedFrames);
      }
      a.viewer->pv.close();
      application.Quit();
    };
    (void)application.AfterFunc(20ms, poll);
  });
  if (auto st = application.Run(); !st) fmt::print(stderr, "bench_player: {}\n", st.error().Text());
  a.closePreview();
  return out;
}

// pausedCPUPercent plays the inline preview for a second, pauses it and
// measures 10 s.
double pausedCPUPercent(const std::string& proxy) {
  ui::Application application;
  fernquill::app a;
  double out = -1;
  // The poll lives as long as the run: each wait holds a copy of it.
  std::function<void()> poll;
  application.OnReady([&] {
    if (!a.newShell()) return application.Quit();
    a.window = a.shell->window();
    signIn(a, proxy);
    a.previewFor(proxy);
    poll = [&] {
      if (!a.clipPlayer.probed) {
        (void)application.AfterFunc(20ms, poll);
        return;
      }
      a.clipPlayer.togglePlay();
      (void)application.AfterFunc(benchsupport::sized<std::chrono::milliseconds>(1s, 200ms), [&] {
        a.clipPlayer.togglePlay();  // paused
        (void)application.AfterFunc(benchsupport::sized<std::chrono::milliseconds>(500ms, 50ms), [&] {
          double cpu0 = cpuSeconds(), child0 = childCPU(proxy), wall0 = wallNow();
          (void)application.AfterFunc(benchsupport::sized<std::chrono::milliseconds>(10s, 200ms), [&, cpu0, child0, wall0] {
            double cpu = cpuSeconds() - cpu0 + childCPU(proxy) - child0;
            out = cpu / (wallNow() - wall0) * 100;
            application.Quit();
          });
        });
      });
    };
    (void)application.AfterFunc(20ms, poll);
  });
  if (auto st = application.Run(); !st) fmt::print(stderr, "bench_player: {}\n", st.error().Text());
  a.closePreview();
  return out;
}

// scrubStallMs scrubs each video's inline preview on the Drafts page as a
// pointer dragging the transport's slider does: a paused start at each of
// 31 places across the video per sweep, one every 1/60 s, 20 sweeps back and
// forth, resting at each end until the picture is there. Every step of the
// UI loop meanwhile (the slider's start, hand-backs and drawing) is timed.
double scrubStallMs(const std::vector<std::string>& videos) {
  using clock = std::chrono::steady_clock;
  ui::Application application;
  fernquill::app a;
  double longest = -1;
  std::string failure;
  application.OnReady([&] {
    if (!a.newShell()) {
      failure = "no window";
      return application.Quit();
    }
    a.window = a.shell->window();
    a.signIn.session = std::make_shared<portal::Session>();
    a.signIn.authed = true;
    for (const auto& video : videos) {
      auto details = media::ProbeDetails(base::Context(), video);
      if (!details) {
        failure = details.error().Text();
        return application.Quit();
      }
      auto c = library::NewClip(library::NewID(), video, video, "fp-" + video, false, *details, base::Time::Now());
      c.Unchecked = false;
      a.library.Clips.push_back(c);
    }
    a.syncShell();
    double worst = 0;
    auto timedStep = [&] {
      auto t0 = clock::now();
      application.Step();
      worst = std::max(worst, std::chrono::duration<double, std::milli>(clock::now() - t0).count());
    };
    auto until = [&](const std::function<bool()>& done) {
      auto limit = clock::now() + 60s;
      while (!done()) {
        if (clock::now() > limit) return false;
        application.Step();
        std::this_thread::sleep_for(1ms);
      }
      return true;
    };
    for (size_t i = 0; i < videos.size(); ++i) {
      a.selected = int(i);
      a.window->Invalidate();
      auto& pv = a.clipPlayer;
      if (!until([&] { return pv.path == videos[i] && pv.probed; })) {
        failure = "the preview was not probed";
        break;
      }
      pv.startAt(true, 0);
      a.window->Invalidate();
      if (!until([&] { return pv.player != nullptr; })) {
        failure = "the preview showed no picture";
        break;
      }
      // For comparison: the same page redrawn 60 times a second for 2 s
      // without scrubbing.
      double scrubbed = worst;
      worst = 0;
      for (int k = 0; k < 120; ++k) {
        auto t0 = clock::now();
        a.window->Invalidate();
        timedStep();
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(16'667));
      }
      fmt::print(stderr, "bench_player: {}: plain redraws' longest frame {:.1f} ms\n", fs::path(videos[i]).filename().string(),
                 worst);
      worst = scrubbed;
      int slow = 0;
      for (int sweep = 0; sweep < 20; ++sweep) {
        for (int k = 0; k <= 30; ++k) {
          double f = double(k) / 30;
          if (sweep % 2 == 1) f = 1 - f;
          auto t0 = clock::now();
          pv.startAt(true, f * pv.info.Duration);  // the slider moved
          a.window->Invalidate();
          application.Step();
          double took = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
          worst = std::max(worst, took);
          if (took > 33) ++slow;
          while (clock::now() < t0 + std::chrono::microseconds(16'667)) {
            timedStep();
            std::this_thread::sleep_for(1ms);
          }
        }
        auto limit = clock::now() + 60s;
        while (pv.starting && clock::now() < limit) {
          timedStep();
          std::this_thread::sleep_for(1ms);
        }
      }
      fmt::print(stderr, "bench_player: {}: {} of {} scrub steps over 33 ms, longest frame so far {:.1f} ms\n",
                 fs::path(videos[i]).filename().string(), slow, 20 * 31, worst);
      a.closePreview();
    }
    if (failure.empty()) longest = worst;
    application.Quit();
  });
  if (auto st = application.Run(); !st) failure = st.error().Text();
  if (!failure.empty()) fmt::print(stderr, "bench_player: scrub: {}\n", failure);
  a.closePreview();
  return longest;
}

}  // namespace

int main(int argc, char** argv) try {
  (void)argc;
  benchsupport::underXvfb(argv, "bench_player");
  std::string home = benchsupport::tempHome();
  testing_support::TempDir dir;
  auto clip = bench::UHDClip(dir.Path());
  auto details = media::ProbeDetails(base::Context(), clip.string());
  if (!details) throw std::runtime_error(details.error().Text());
  std::string proxy = (dir.Path() / "play.mp4").string();
  if (auto st = media::PlayProxy(base::Context(), clip.string(), proxy, {}, *details); !st) {
    throw std::runtime_error(st.error().Text());
  }
  auto info = media::Probe(base::Context(), proxy);
  if (!info) throw std::runtime_error(info.error().Text());

  fmt::print("player_decode_vs_bare: {:.3f}\n", decodeVsBare(proxy, *info));
  fmt::print("player_seek_vs_bare: {:.3f}\n", seekVsBare(proxy, *info));
  fmt::print("player_dropped_percent: {:.2f}\n", droppedPercent(proxy));
  fmt::print("player_paused_cpu_percent: {:.2f}\n", pausedCPUPercent(proxy));
  auto hd = testing_support::MakeClip(dir.Path() / "hd.mp4",
                                      {.width = 1920, .height = 1080, .rate = "30", .duration = 10});
  fmt::print("scrub_ui_stall_ms: {:.1f}\n", scrubStallMs({hd.string(), proxy}));
  std::error_code ec;
  if (!home.empty()) fs::remove_all(home, ec);
  return 0;
} catch (const std::exception& e) {
  fmt::print(stderr, "bench_player: {}\n", e.what());
  return 1;
}
