// Captioning end to end: the stand-in program serves the captioning files,
// the installer fills an empty data folder from it, "fernquill __doctor"
// reports captioning installed, and the caption service running the real
// program as its worker on the installed libraries turns a generated clip
// into a suggestion, leaving no worker or frame folder behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <mutex>

#include "base/process.hpp"
#include "caption/assets.hpp"
#include "caption/service.hpp"
#include "portal/settings.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// The binary is looked up in the build tree, so it must be built before this test runs. It serves
// twice below: once for the report and once as the caption worker.
fs::path program() { return testing_support::BinaryDir() / "src" / "app" / "fernquill"; }

TEST(CaptionEndToEnd, InstallFromTheStandInThenSuggest) {
  TempDir state, home, tmp, clips;
  auto standin = standin::Process::Start(
      {.executable = (testing_support::BinaryDir() / "tools" / "portal-standin" / "portal-standin").string(),
       .stateDir = state.Path().string(),
       .reset = true});
  ASSERT_TRUE(standin) << standin.error().Text();
  fs::path assetsFile = state / "caption-assets.json";
  ASSERT_TRUE(fs::exists(assetsFile)) << "the stand-in lists its captioning files";
  // Covers the installer, which runs inside this process. The report's process gets the same
  // variable through its own environment list.
  ScopedEnv assets(std::string(caption::kAssetsVariable), assetsFile.string());
  portal::UseSettings({.origin = (*standin)->Origin(), .passphrase = "unused", .caFile = (*standin)->CAFile()});

  caption::Paths paths = caption::PathsIn(home / "data" / "fernquill");
  // The folder is new, so this pins the starting state: the later true can only come from Install.
  EXPECT_FALSE(paths.Installed());
  // The two start unequal on purpose. If the progress callback never ran, 0 against -1 would fail
  // the comparison after the install.
  int64_t lastDone = 0, lastTotal = -1;
  auto st = paths.Install(base::Context(), [&](int64_t done, int64_t total) {
    lastDone = done;
    lastTotal = total;
  });
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(lastDone, lastTotal);
  EXPECT_TRUE(paths.Installed());
  EXPECT_TRUE(fs::exists(paths.Lib / "libllama.so"));
  EXPECT_TRUE(fs::exists(paths.Lib / "libmtmd.so"));
  EXPECT_TRUE(fs::exists(paths.libStamp()));
  EXPECT_TRUE(fs::exists(paths.Model()));
  EXPECT_TRUE(fs::exists(paths.Projector()));
  for (const auto& e : fs::directory_iterator(paths.Lib)) EXPECT_FALSE(e.is_directory()) << "the libraries lie flat";

  // The diagnostic report of the real program.
  base::ProcessOptions doctor;
  doctor.argv = {program().string(), "__doctor"};
  // XDG_DATA_HOME is the parent of the folder installed into above, so the report examines that
  // same installation and not the user's own.
  doctor.env = {"HOME=" + home.Path().string(), "XDG_DATA_HOME=" + (home / "data").string(),
                "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
                "PATH=/usr/bin:/bin", std::string(caption::kAssetsVariable) + "=" + assetsFile.string()};
  auto report = base::Run(base::Context(), doctor);
  ASSERT_TRUE(report) << report.error().Text();
  // The newlines on both sides make this match one whole line, so extra text after "true" fails.
  EXPECT_NE(report->out.find("\ncaptioning: installed true\n"), std::string::npos) << report->out;

  // The service with the real program as its worker.
  auto clip = testing_support::MakeClip(clips / "harbour.mp4", {.duration = 2});
  ScopedEnv worker(std::string(caption::kWorkerVariable), program().string());
  // A private, empty temporary folder, so the scan at the end sees no frame folders from other
  // runs.
  ScopedEnv tmpdir("TMPDIR", tmp.Path().string());
  auto svc = std::make_shared<caption::Service>(paths, caption::Options{}, 300s);
  std::mutex mu;
  std::vector<std::string> seen;
  auto got = svc->SuggestJob(base::Context(), clip.string(), [&](const caption::Event& e) {
    std::lock_guard lock(mu);
    // An event without a phase is recorded under its type, so it still takes its place in the
    // sequence.
    seen.push_back(e.Phase.empty() ? e.Type : e.Phase);
  }, {}, {.Country = "Norway", .FPS = 25}, 0);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_FALSE(got->Title.empty());
  EXPECT_FALSE(got->Description.empty());
  EXPECT_FALSE(got->Keywords.empty());
  EXPECT_EQ(got->Device, "CPU");
  // The comparison is exact in order and repeats: a fourth "Reading frames" would fail it.
  EXPECT_EQ(seen, (std::vector<std::string>{"Loading model", "Reading frames", "Reading frames", "Reading frames",
                                            "device", "Watching 2 frames", "Writing metadata"}));
  int pid = svc->WorkerPid();
  // Must hold before the kill below, because a pid of 0 would address the test's own process
  // group.
  ASSERT_GT(pid, 0);
  svc->Close();
  // Signal 0 delivers nothing and only asks whether the process exists. An exited child that was
  // not waited for still counts as existing, so Close must also have reaped it.
  EXPECT_EQ(::kill(pid, 0), -1) << "no worker process is left";
  for (const auto& e : fs::directory_iterator(tmp.Path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("fernquill-frames-")) << e.path();
  }
}

}  // namespace
