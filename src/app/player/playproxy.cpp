// Play proxies: a draft larger than 1920 pixels on its long side plays from
// "play.mp4", a smaller H.264 copy made in the background on first demand,
// one at a time, the newest request winning. Until it is ready the working
// copy plays and the preview shows the progress.
#include <fmt/format.h>

#include <atomic>
#include <filesystem>

#include "app/app.hpp"
#include "base/task.hpp"
#include "library/folders.hpp"
#include "media/proxy.hpp"
#include "media/runtime.hpp"

namespace fernquill {

std::string playProxyFile(const std::string& id) {
  auto dir = library::WorkDir(id);
  if (!dir) return {};
  return (*dir / "play.mp4").string();
}

bool isPlayProxy(const std::string& path) { return std::filesystem::path(path).filename() == "play.mp4"; }

namespace {

bool needsPlayProxy(const library::Clip& d) { return d.Managed() && d.Media && media::NeedsPlayProxy(*d.Media); }

}  // namespace

std::string app::playbackVideo(const library::Clip& d) {
  if (!needsPlayProxy(d) || checking(d.ID)) return d.Path;
  std::string file = playProxyFile(d.ID);
  if (file.empty()) return d.Path;
  auto it = playProxies.find(d.ID);
  if (it == playProxies.end()) {
    std::error_code ec;
    playProxy fresh;
    fresh.ready = std::filesystem::is_regular_file(file, ec);
    it = playProxies.emplace(d.ID, std::move(fresh)).first;
  }
  playProxy& state = it->second;
  if (state.ready) return file;
  if (state.failed || state.cancel || !window || !media::Available()) return d.Path;

  // One proxy at a time: the newest request wins.
  for (auto other = playProxies.begin(); other != playProxies.end();) {
    if (other->first != d.ID && other->second.cancel) {
      other->second.cancel();
      other = playProxies.erase(other);
    } else {
      ++other;
    }
  }
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // The job's serial stands for the state it belongs to: a hand-back
  // changes the state only while the map still holds that very job.
  static uint64_t serials = 0;
  uint64_t serial = ++serials;
  state.serial = serial;
  state.cancel = cancel;
  state.progress = 0;
  auto win = window;
  auto current = [this](const std::string& id, uint64_t serial) -> playProxy* {
    auto it = playProxies.find(id);
    return it != playProxies.end() && it->second.serial == serial ? &it->second : nullptr;
  };
  base::Go([this, win, ctx, cancel, source = d.Path, details = *d.Media, file, serial, current, id = d.ID] {
    auto last = std::make_shared<std::atomic<int>>(-1);
    auto progress = [win, current, id, serial, last](double f) {
      int whole = wholePercent(f);
      if (last->exchange(whole) == whole) return;
      win->Update([current, id, serial, f] {
        if (auto* s = current(id, serial)) s->progress = std::clamp(f, 0.0, 1.0);
      });
    };
    auto st = media::PlayProxy(ctx, source, file, progress, details);
    win->Update([this, current, serial, id, st] {
      if (!library.ByID(id)) {
        // Removed while the proxy was made: its folder goes (again).
        removeWorkDir(id);
        saveDrafts(false);
        return;
      }
      playProxy* state = current(id, serial);
      if (!state) return;  // cancelled
      state->cancel = nullptr;
      state->ready = bool(st);
      state->failed = !st;
    });
    cancel();
  });
  return d.Path;
}

std::string app::playbackSource(const library::Clip& d) {
  std::string v = playbackVideo(d);
  if (v == d.Path) return v;
  if (clipPlayer.path != d.Path) return v;
  // A ready proxy never interrupts playback of the working copy.
  if (clipPlayer.playing()) return d.Path;
  double at = clipPlayer.position();
  previewFor(v).pos = at;
  return v;
}

std::string app::playProxyBadge(const library::Clip& d) {
  auto it = playProxies.find(d.ID);
  if (it == playProxies.end() || !it->second.cancel) return {};
  return fmt::format("Preparing smooth playback \u00b7 {}%", wholePercent(it->second.progress));
}

void app::forgetPlayProxy(const std::string& id) {
  auto it = playProxies.find(id);
  if (it == playProxies.end()) return;
  if (it->second.cancel) it->second.cancel();
  playProxies.erase(it);
}

}  // namespace fernquill
