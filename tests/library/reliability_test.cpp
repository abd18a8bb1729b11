// drafts.json must survive the program being killed at any moment while it
// saves: what is on disk is always one whole version, old or new.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// saver is a child process that saves a and b in turn for ever and writes
// a byte to a pipe after each finished save.
struct saver {
  pid_t pid = -1;
  int reports = -1;  // our end of the pipe

  saver(const library::Library& a, const library::Library& b, const fs::path& target) {
    int p[2];
    if (::pipe(p) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(p[0]);
      for (int n = 0;; ++n) {
        (void)(n % 2 ? a : b).Save(target);
        char done = 1;
        if (::write(p[1], &done, 1) != 1) ::_exit(1);
      }
    }
    ::close(p[1]);
    reports = p[0];
  }
  ~saver() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (reports >= 0) ::close(reports);
  }

  // waitForSave waits for the next finished save under a generous limit.
  bool waitForSave() {
    pollfd p{reports, POLLIN, 0};
    if (::poll(&p, 1, 60000) != 1) return false;
    char c;
    return ::read(reports, &c, 1) == 1;
  }

  // kill ends the child and counts the saves it finished that were not
  // waited for.
  int kill() {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    int n = 0;
    char buf[256];
    for (ssize_t got; (got = ::read(reports, buf, sizeof buf)) > 0;) n += static_cast<int>(got);
    return n;
  }
};

size_t temporaries(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().starts_with(".drafts.json-");
  return n;
}

TEST(Reliability, KillWhileSavingLeavesOneWholeVersion) {
  TempDir tmp;
  fs::path target = tmp / "drafts.json";
  library::Library a = makeLibrary(1500, "a"), b = makeLibrary(1600, "b");
  ASSERT_TRUE(a.Save(tmp / "a.json"));
  ASSERT_TRUE(b.Save(tmp / "b.json"));
  std::string wantA = ReadFile(tmp / "a.json"), wantB = ReadFile(tmp / "b.json");
  ASSERT_TRUE(a.Save(target));

  // How long one save takes on this machine, now: the median of a few.
  std::chrono::microseconds save;
  {
    saver s(a, b, target);
    ASSERT_GT(s.pid, 0);
    ASSERT_TRUE(s.waitForSave());
    std::vector<std::chrono::microseconds> took;
    for (int i = 0; i < 9; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      ASSERT_TRUE(s.waitForSave());
      took.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0));
    }
    std::sort(took.begin(), took.end());
    save = std::max(took[took.size() / 2], std::chrono::microseconds(50));
  }
  ASSERT_TRUE(a.Save(target));

  // Kills at random moments spread over two saves' time after a save has
  // finished: some land inside a write, some after further saves.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int64_t> delay(0, 2 * save.count());
  int insideWrite = 0, afterMore = 0;
  for (int round = 0; round < 120; ++round) {
    size_t before = temporaries(tmp.Path());
    saver s(a, b, target);
    ASSERT_GT(s.pid, 0);
    ASSERT_TRUE(s.waitForSave()) << "round " << round << ": no save finished";
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    afterMore += s.kill() > 0;
    insideWrite += temporaries(tmp.Path()) > before;

    std::string got = ReadFile(target);
    ASSERT_TRUE(got == wantA || got == wantB) << "round " << round << ": a torn file of " << got.size() << " bytes";
    auto [lib, err] = library::Load(target);
    ASSERT_FALSE(err);
    ASSERT_TRUE(lib.Clips.size() == 1500 || lib.Clips.size() == 1600);
  }
  // Both kinds of moment were hit, or the test proves nothing.
  EXPECT_GT(insideWrite, 0) << "no kill landed inside a write (a save takes about " << save.count() << " µs)";
  EXPECT_GT(afterMore, 0) << "no kill came after a further save (a save takes about " << save.count() << " µs)";
  // A killed save may leave its hidden temporary file, nothing else.
  for (const auto& e : fs::directory_iterator(tmp.Path())) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "drafts.json" || name == "a.json" || name == "b.json" || name.rfind(".drafts.json-", 0) == 0)
        << name;
  }
}

}  // namespace
