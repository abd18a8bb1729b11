// The real program killed with SIGKILL while it checks a clip: its ffmpeg
// ends with it, and the next start checks the clip again cleanly, in files
// of its own.
//
// The first run's ffmpeg is real ffmpeg that loops its input for ever (a
// wrapper in FERNQUILL_FFMPEG_DIR adds "-re -stream_loop -1" to the check's
// pass while a hold file exists), so the kill always lands mid-check
// whatever the machine's speed; the second run checks with plain ffmpeg.
//
// Run by CTest under xvfb-run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/process.hpp"
#include "support/clips.hpp"
#include "support/site.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::WaitFor;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// cmdline is a process's argument vector joined with spaces; empty when gone.
std::string cmdline(pid_t pid) {
  std::string raw = readAll(fs::path("/proc") / std::to_string(pid) / "cmdline");
  for (char& c : raw) {
    if (c == '\0') c = ' ';
  }
  return raw;
}

pid_t parentOf(pid_t pid) {
  std::string stat = readAll(fs::path("/proc") / std::to_string(pid) / "stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  char state;
  pid_t ppid = -1;
  in >> state >> ppid;
  return ppid;
}

// processesWith lists the live processes whose command line holds text.
std::vector<pid_t> processesWith(const std::string& text) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::stoi(name);
    std::string stat = readAll(it->path() / "stat");
    size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    if (cmdline(pid).find(text) != std::string::npos) out.push_back(pid);
  }
  return out;
}

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(it->path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class KillDuringCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs DISPLAY (run through CTest)";
    // Orphans come to us, so that their end can be seen and reaped.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    fs::path h = home_.Path();
    clip_ = h / "harbour.mp4";
    testing_support::MakeClip(clip_, {.duration = 4});
    hold_ = h / "hold";
    testing_support::WriteFile(hold_, "");
    fs::path tools = h / "tools";
    auto ffmpeg = base::LookPath("ffmpeg");
    auto ffprobe = base::LookPath("ffprobe");
    ASSERT_TRUE(ffmpeg && ffprobe);
    testing_support::WriteFile(tools / "ffmpeg",
                               "#!/bin/sh\n"
                               "case \"$*\" in\n"
                               "  *strip/strip-*) [ -e '" + hold_.string() + "' ] && exec '" + *ffmpeg +
                                   "' -re -stream_loop -1 \"$@\" ;;\n"
                                   "esac\n"
                                   "exec '" + *ffmpeg + "' \"$@\"\n",
                               fs::perms::owner_all);
    fs::create_symlink(*ffprobe, tools / "ffprobe");
    // A draft that names only its source file: the program copies it into
    // its library at start and then checks it.
    drafts_ = h / ".config" / "fernquill" / "drafts.json";
    testing_support::WriteFile(drafts_, base::Dump(base::json{{"clips", {{{"path", clip_.string()}}}}}));
    env_ = {"HOME=" + h.string(),
            "XDG_CONFIG_HOME=" + (h / ".config").string(),
            "XDG_CACHE_HOME=" + (h / ".cache").string(),
            "XDG_DATA_HOME=" + (h / ".local" / "share").string(),
            "FERNQUILL_FFMPEG_DIR=" + tools.string()};
    for (const char* keep : {"DISPLAY", "XAUTHORITY", "PATH", "XDG_RUNTIME_DIR"}) {
      if (const char* v = std::getenv(keep)) env_.push_back(std::string(keep) + "=" + v);
    }
  }

  std::unique_ptr<base::Child> start() {
    base::ProcessOptions opts;
    opts.argv = {(testing_support::BinaryDir() / "src" / "app" / "fernquill").string()};
    opts.env = env_;
    opts.stdoutPipe = false;
    opts.stderrPipe = false;
    auto child = base::Spawn(base::Context(), opts);
    EXPECT_TRUE(child) << child.error().Text();
    return child ? std::move(*child) : nullptr;
  }

  // draft is the one draft of drafts.json as it is on disk now.
  std::optional<base::json> draft() {
    auto v = base::Parse(readAll(drafts_));
    if (!v || !v->contains("clips") || !(*v)["clips"].is_array() || (*v)["clips"].size() != 1) return std::nullopt;
    return (*v)["clips"][0];
  }

  testing_support::TempDir home_;
  fs::path clip_, hold_, drafts_;
  std::vector<std::string> env_;
};

TEST_F(KillDuringCheck, NoFFmpegOutlivesTheProgramAndTheNextStartChecksCleanly) {
  auto app = start();
  ASSERT_TRUE(app);

  // The check's ffmpeg runs and has written a still into its folder.
  pid_t ffmpeg = -1;
  fs::path workDir;
  bool checking = WaitFor([&] {
    for (pid_t pid : processesWith("strip/strip-")) {
      if (parentOf(pid) == app->Pid()) ffmpeg = pid;
    }
    if (ffmpeg < 0) return false;
    auto d = draft();
    if (d && d->contains("id")) workDir = home_.Path() / ".local" / "share" / "fernquill" / "clips" / (*d)["id"].get<std::string>();
    if (workDir.empty()) return false;
    for (const auto& name : names(workDir)) {
      if (name.starts_with("check-") && !fs::is_empty(workDir / name / "strip")) return true;
    }
    return false;
  }, 120s);
  ASSERT_TRUE(checking) << "the check never got going";

  ::kill(app->Pid(), SIGKILL);
  app->Wait();

  // Its ffmpeg was killed with it; nothing of ours runs on.
  bool reaped = false;
  int raw = 0;
  WaitFor([&] {
    pid_t got = ::waitpid(ffmpeg, &raw, WNOHANG);
    reaped = got == ffmpeg;
    return reaped;
  }, 60s);
  if (!reaped) {
    // It would loop for ever: end it here, then fail.
    ::kill(ffmpeg, SIGKILL);
    ::waitpid(ffmpeg, &raw, 0);
    FAIL() << "ffmpeg outlived the program";
  }
  EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL);
  EXPECT_TRUE(processesWith(home_.Path().string()).empty());
  auto before = draft();
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->value("unchecked", false)) << "the kill came before the check ended";

  // The next start checks again, with plain ffmpeg, and finishes.
  fs::remove(hold_);
  app = start();
  ASSERT_TRUE(app);
  bool checked = WaitFor([&] {
    auto d = draft();
    return d && !d->value("unchecked", false) && d->contains("analysis");
  }, 120s);
  ASSERT_TRUE(checked) << "the resumed check did not finish: " << readAll(drafts_);
  app->Signal(SIGTERM);
  app->Wait();

  // Its stills are in place, and no temporary output of either run is left.
  auto files = names(workDir);
  for (const auto& name : files) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
  EXPECT_TRUE(std::find(files.begin(), files.end(), "strip") != files.end());
  EXPECT_TRUE(std::find(files.begin(), files.end(), "frames") != files.end());
  EXPECT_EQ(names(workDir / "strip").size(), 12u);
}

}  // namespace
