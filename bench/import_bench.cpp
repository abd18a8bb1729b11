// The import of a 10 s 4K clip, from importFiles to its checked draft,
// against the very ffmpeg and ffprobe command lines the import ran, run
// bare one after the other (the fingerprint aside), and the longest
// hand-back the import asks of the UI thread meanwhile.
//
// The command lines are recorded first, through wrappers of the tools that
// note their arguments and working folder, from one import of the clip.
//
// Prints:
//   import_overhead: <import wall time / bare tool runs wall time>
//   import_ui_stall_ms: <longest hand-back on the UI thread, milliseconds>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>

#include "app/app.hpp"
#include "base/file.hpp"
#include "base/process.hpp"
#include "library/folders.hpp"
#include "media/runtime.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"
#include "timed_window.hpp"
#include "timing.hpp"

namespace {

namespace fs = std::filesystem;
using clockType = std::chrono::steady_clock;

double seconds(const std::function<void()>& fn) {
  auto start = clockType::now();
  fn();
  return std::chrono::duration<double>(clockType::now() - start).count();
}

// importOnce imports the clip into a fresh home and waits for the checked
// draft; it gives the wall time, or throws.
double importOnce(const std::string& clip, benchsupport::timedWindow& w) {
  testing_support::ScopedHome home;
  fernquill::app a;
  a.window = std::shared_ptr<base::uiWindow>(&w, [](base::uiWindow*) {});
  double t = seconds([&] {
    a.importFiles({clip});
    if (!w.PumpUntil([&] { return a.imports.empty(); })) throw std::runtime_error("the import did not end");
  });
  if (a.library.Clips.size() != 1 || a.library.Clips[0].Unchecked || !a.library.Clips[0].Analysis) {
    throw std::runtime_error("the import did not give a checked draft");
  }
  // Let the thumbnail and the drafts write in flight finish before the
  // home goes.
  w.PumpUntil([&] { return a.localThumbs.size() == 1; });
  a.draftWrites.Wait();
  return t;
}

// record is one tool run: its working folder and argument vector.
struct record {
  std::string dir;
  std::vector<std::string> argv;
};

// wrappers writes "ffmpeg" and "ffprobe" scripts into dir that note each
// run in logDir and then run the real tool.
void wrappers(const fs::path& dir, const fs::path& logDir) {
  fs::create_directories(dir);
  fs::create_directories(logDir);
  for (const char* tool : {"ffmpeg", "ffprobe"}) {
    std::string real = media::ToolPath(tool);
    fs::path script = dir / tool;
    testing_support::WriteFile(script,
                               fmt::format("#!/bin/sh\nprintf '%s\\0' \"$PWD\" '{}' \"$@\" > '{}'/\"$(date +%s%N)-$$\"\n"
                                           "exec '{}' \"$@\"\n",
                                           real, logDir.string(), real),
                               fs::perms::owner_all);
  }
}

std::vector<record> readRecords(const fs::path& logDir) {
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(logDir)) names.push_back(e.path());
  std::sort(names.begin(), names.end());
  std::vector<record> out;
  for (const auto& n : names) {
    auto text = base::ReadFile(n);
    if (!text) continue;
    record r;
    size_t start = 0;
    for (size_t z = text->find('\0'); z != std::string::npos; start = z + 1, z = text->find('\0', start)) {
      std::string part = text->substr(start, z - start);
      if (r.dir.empty()) {
        r.dir = part;
      } else {
        r.argv.push_back(part);
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

// importCommands are the recorded runs of the import itself: those that
// name the clip or the draft's work folder, without the thumbnail's.
std::vector<record> importCommands(const std::vector<record>& all, const std::string& clip, const std::string& work) {
  std::vector<record> out;
  for (const auto& r : all) {
    bool ours = r.dir.starts_with(work);
    bool thumb = false;
    for (const auto& arg : r.argv) {
      ours = ours || arg.find(clip) != std::string::npos || arg.find(work) != std::string::npos;
      thumb = thumb || arg.ends_with(".tmp.jpg");
    }
    if (ours && !thumb) out.push_back(r);
  }
  return out;
}

void runBare(const std::vector<record>& runs) {
  for (const auto& r : runs) {
    base::ProcessOptions opts;
    opts.argv = r.argv;
    opts.dir = r.dir;
    opts.stdoutPipe = false;
    opts.stderrPipe = false;
    auto child = base::Spawn(base::Context(), opts);
    if (!child) throw std::runtime_error(child.error().Text());
    (void)(*child)->Wait();
  }
}

}  // namespace

int main() {
  try {
    testing_support::TempDir dir;
    auto clip = bench::UHDClip(dir.Path()).string();

    // One import through the recording wrappers.
    std::vector<record> runs;
    {
      wrappers(dir / "tools", dir / "log");
      testing_support::ScopedEnv tools("FERNQUILL_FFMPEG_DIR", (dir / "tools").string());
      media::applyToolDirEnv();
      testing_support::ScopedHome home;
      fernquill::app a;
      benchsupport::timedWindow w;
      a.window = std::shared_ptr<base::uiWindow>(&w, [](base::uiWindow*) {});
      a.importFiles({clip});
      if (!w.PumpUntil([&] { return a.imports.empty() && a.localThumbs.size() == 1; })) {
        throw std::runtime_error("the recorded import did not end");
      }
      a.draftWrites.Wait();
      std::string work = library::WorkDir(a.library.Clips.at(0).ID)->string();
      runs = importCommands(readRecords(dir / "log"), clip, work);
      media::resetToolChoice();
      // The bare runs work in the finished work folder, so that the working
      // copy the check reads exists; the check's own folder went with the
      // check, so it and the folders the pass writes into are made again as
      // the check makes them.
      for (const auto& r : runs) {
        if (r.dir.empty() || !r.dir.starts_with(work)) continue;
        for (const char* sub : {"strip", "frames"}) fs::create_directories(fs::path(r.dir) / sub);
      }
      double best = 1e9, bestBare = 1e9, stall = 0;
      for (int round = 0; round < benchsupport::sized(3, 1); ++round) {
        bestBare = std::min(bestBare, seconds([&] { runBare(runs); }));
        benchsupport::timedWindow tw;
        best = std::min(best, importOnce(clip, tw));
        stall = std::max(stall, tw.LongestMs());
        tw.Stop();
      }
      w.Stop();
      fmt::print("import_overhead: {:.3f}\n", best / bestBare);
      fmt::print("import_ui_stall_ms: {:.2f}\n", stall);
      if (std::getenv("FQ_BENCH_VERBOSE")) {
        for (const auto& r : runs) {
          std::string line = r.dir + " $";
          for (const auto& arg : r.argv) line += " " + arg;
          fmt::print(stderr, "{}\n", line);
        }
        fmt::print(stderr, "import {:.3f} s, bare {:.3f} s\n", best, bestBare);
      }
    }
  } catch (const std::exception& e) {
    fmt::print(stderr, "bench_import: {}\n", e.what());
    return 1;
  }
  return 0;
}
