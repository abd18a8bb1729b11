// drafts.json must survive the program being killed at any moment while it
// saves: what is on disk is always one whole version, old or new.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "library/library.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

library::Library makeLibrary(int count, const std::string& tag) {
  library::Library lib;
  for (int i = 0; i < count; ++i) {
    library::Clip c = library::NewClip(fmt::format("{:024x}", i), fmt::format("/in/{}-{}.mp4", tag, i),
                                       fmt::format("/w/{:024x}/master.mp4", i), "", false, media::Details{}, {});
    c.Description = std::string(300, tag[0]);
    c.Keywords = {tag, "sea", "boat"};
    lib.Clips.push_back(std::move(c));
  }
  return lib;
}

TEST(Reliability, KillWhileSavingLeavesOneWholeVersion) {
  TempDir tmp;
  fs::path target = tmp / "drafts.json";
  library::Library a = makeLibrary(1500, "a"), b = makeLibrary(1600, "b");
  ASSERT_TRUE(a.Save(tmp / "a.json"));
  ASSERT_TRUE(b.Save(tmp / "b.json"));
  std::string wantA = ReadFile(tmp / "a.json"), wantB = ReadFile(tmp / "b.json");
  ASSERT_TRUE(a.Save(target));

  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay(0, 15000);  // microseconds
  int sawB = 0;
  for (int round = 0; round < 120; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int n = 0;; ++n) (void)(n % 2 ? a : b).Save(target);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::string got = ReadFile(target);
    ASSERT_TRUE(got == wantA || got == wantB) << "round " << round << ": a torn file of " << got.size() << " bytes";
    sawB += got == wantB;
    auto [lib, err] = library::Load(target);
    ASSERT_FALSE(err);
    ASSERT_TRUE(lib.Clips.size() == 1500 || lib.Clips.size() == 1600);
  }
  EXPECT_GT(sawB, 0) << "the child never got a save through; the test proves nothing";
  // A killed save may leave its hidden temporary file, nothing else.
  for (const auto& e : fs::directory_iterator(tmp.Path())) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "drafts.json" || name == "a.json" || name == "b.json" || name.rfind(".drafts.json-", 0) == 0)
        << name;
  }
}

}  // namespace
