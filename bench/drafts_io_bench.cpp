// Loading and saving a drafts.json of 10,000 drafts, against nlohmann's plain
// parse and dump of the same bytes in the same run.
//
//   drafts_io_vs_json: (Load + Save) / (parse + dump); goal at most 2
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/file.hpp"
#include "bench_support.hpp"
#include "library/library.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using clock_ = std::chrono::steady_clock;

// Builds a library of fully filled clips, saves it once, and times the library's own round trip
// against a plain JSON one over the same content. The library side reads and writes the file on
// disk, while the plain side parses bytes already in memory and dumps to a string, so file access
// counts only towards the first. Each Save overwrites the file that the next Load reads, so the
// rounds depend on a save keeping every clip. With FQ_BENCH_DETAIL set, the stages are also timed
// singly and reported on stderr.
library::Library sample(int n) {
  library::Library lib;
  for (int i = 0; i < n; ++i) {
    media::Details m;
    m.Container = "mov,mp4,m4a,3gp,3g2,mj2";
    m.Codec = "h264";
    m.Profile = "High";
    m.PixFmt = "yuv420p";
    m.BitDepth = 8;
    m.Width = 3840;
    m.Height = 2160;
    m.FPS = 29.97002997;
    m.FrameRate = "30000/1001";
    m.FieldOrder = "progressive";
    m.Transfer = "bt709";
    m.Primaries = "bt709";
    m.Matrix = "bt709";
    m.Range = "tv";
    m.BitRate = 100'000'000 + i;
    m.Duration = 12.345 + i;
    m.Size = 150'000'000 + i;
    m.Make = "Camera";
    m.Model = "Model 7";
    m.Recorded = base::Time::FromUnix(1'700'000'000 + i, 0, 7200);
    // The index makes each ID, path and fingerprint distinct: i = 255 gives an ID of 22 zeros and
    // then "ff". At 10,000 clips the largest product, 9999 * 7919 = 79,182,081, still fits an int.
    library::Clip c = library::NewClip(fmt::format("{:024x}", i), fmt::format("/home/user/Footage/shoot/C{:04}.MP4", i),
                                       fmt::format("/home/user/.local/share/fernquill/clips/{:024x}/master.mp4", i),
                                       fmt::format("{:032x}", i * 7919), false, m,
                                       base::Time::FromUnix(1'710'000'000 + i, 123'000'000, 3600));
    media::Analysis a;
    // The crop is centred in the 2160 lines: 280 above, 1600 kept, 280 below.
    a.CropW = 3840;
    a.CropH = 1600;
    a.CropY = 280;
    a.Frozen = 0.02;
    a.LumaLow = 16.5;
    a.LumaHigh = 201.25;
    c.Analysis = a;
    c.Unchecked = false;
    c.Edit.In = 1.5;
    c.Edit.Out = 9.25;
    c.Edit.Exposure = 0.3;
    c.Edit.Look = "warm";
    c.Edit.Strength = 0.6;
    c.Title = fmt::format("Waves rolling onto a sandy beach at sunset, clip {}", i);
    c.Description = "Slow waves roll onto an empty sandy beach while the sun sets behind the headland; warm light.";
    c.Keywords = {"beach", "sea", "waves", "sunset", "coast", "sand", "water", "nature", "evening", "golden hour",
                  "ocean", "travel", "holiday", "summer", "landscape"};
    c.UploadName = fmt::format("beach-sunset-{}", i);
    c.Details.CategoryID = 12;
    c.Details.BatchName = "Coast trip";
    c.Details.ShootingCountry = "pt";
    c.Details.ShootingDate = base::Time::Date(2025, 4, 30);
    // Indexes 0, 3, 6 and so on take the uploaded fields, 3,334 of 10,000, so the file mixes both
    // shapes of draft.
    if (i % 3 == 0) {
      c.Status = "Uploaded";
      c.RemoteID = std::to_string(900000 + i);
      c.UploadedAt = base::Time::FromUnix(1'720'000'000 + i);
    }
    lib.Clips.push_back(std::move(c));
  }
  return lib;
}

template <class F>
double bestOf(int runs, F&& f) {
  // Starts above any real duration so that the first run replaces it; the minimum then drops runs
  // slowed by other work on the machine.
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    auto t0 = clock_::now();
    f();
    best = std::min(best, std::chrono::duration<double>(clock_::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  testing_support::TempDir tmp;
  fs::path file = tmp / "drafts.json";
  const int drafts = benchsupport::sized(10'000, 200);
  if (!sample(drafts).Save(file)) {
    std::fprintf(stderr, "could not write the sample\n");
    return 1;
  }
  std::string bytes = *base::ReadFile(file);
  const int runs = benchsupport::sized(5, 1);

  // Gathers output sizes so that the parse and dump results are used and the compiler has no
  // ground to drop the work.
  size_t sink = 0;
  double ours = bestOf(runs, [&] {
    auto loaded = library::Load(file);
    // A failed or short load would look fast, so it ends the program instead of giving a figure.
    if (loaded.error || loaded.library.Clips.size() != size_t(drafts)) std::abort();
    if (!loaded.library.Save(file)) std::abort();
  });
  double plain = bestOf(runs, [&] {
    auto parsed = nlohmann::json::parse(bytes);
    sink += parsed.dump(2).size();
  });
  if (sink == 0) return 1;
  if (std::getenv("FQ_BENCH_DETAIL")) {
    // Filled by the load runs and then read by the save and tree runs, so load has to be timed
    // first.
    library::Library keep;
    double load = bestOf(runs, [&] { keep = library::Load(file).library; });
    double save = bestOf(runs, [&] { (void)keep.Save(file); });
    double parse = bestOf(runs, [&] { sink += nlohmann::json::parse(bytes).size(); });
    // Parsed once outside the timer, so that the next figure covers the dump alone.
    auto parsed = nlohmann::json::parse(bytes);
    double dump = bestOf(runs, [&] { sink += parsed.dump(2).size(); });
    double tree = bestOf(runs, [&] { sink += library::toJSON(keep).size(); });
    fmt::print(stderr, "load {:.3f} save {:.3f} (tree {:.3f}) parse {:.3f} dump {:.3f} bytes {}\n", load, save, tree, parse, dump, bytes.size());
  }
  // Above 1 the library is slower: 0.30 s against 0.20 s prints 1.50.
  fmt::print("drafts_io_vs_json: {:.2f}\n", ours / plain);
  return 0;
}
