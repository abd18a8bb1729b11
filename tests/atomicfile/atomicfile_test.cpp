/*
 * Checks atomicfile against a real temporary folder: a write that succeeds leaves the whole new
 * content, and one that fails leaves what was there before. Tests write through Write or WriteJSON
 * and then look at the disk from outside, reading content with ReadFile, rights with modeOf and
 * the folder's names with entries. The failures are provoked at three stages, making the folder,
 * writing the data and the final rename, and the error text or exit status shows that they were
 * reported.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "atomicfile/atomicfile.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Sorted because directory_iterator promises no order. Comparing the whole list with a single name
// also catches a temporary file left beside the target.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The mask drops the file type bits, so a regular file's 0100600 compares equal to 0600.
  return st.st_mode & 07777;
}

TEST(AtomicWrite, CreatesFoldersAndFileWithOwnerOnlyRights) {
  TempDir tmp;
  fs::path target = tmp / "a" / "b" / "drafts.json";
  ASSERT_TRUE(atomicfile::Write(target, "hello"));
  EXPECT_EQ(ReadFile(target), "hello");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(modeOf(tmp / "a"), 0700u);
  EXPECT_EQ(modeOf(tmp / "a" / "b"), 0700u);
  EXPECT_EQ(entries(tmp / "a" / "b"), std::vector<std::string>{"drafts.json"});
}

TEST(AtomicWrite, ReplacesExistingFileAndTightensItsRights) {
  TempDir tmp;
  fs::path target = tmp / "settings.json";
  // Starts at 0604, so 0600 afterwards shows that the old file's rights are not carried over.
  WriteFile(target, "old old old", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  ASSERT_TRUE(atomicfile::Write(target, "new"));
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(entries(tmp.Path()), std::vector<std::string>{"settings.json"});
}

TEST(AtomicWrite, JSONHasTwoSpaceIndentAndNoFinalNewline) {
  TempDir tmp;
  base::ojson v;
  v["b"] = 1;
  v["a"] = base::ojson::array({"x"});
  ASSERT_TRUE(atomicfile::WriteJSON(tmp / "x.json", v));
  EXPECT_EQ(ReadFile(tmp / "x.json"), "{\n  \"b\": 1,\n  \"a\": [\n    \"x\"\n  ]\n}");
}

TEST(AtomicWrite, FolderThatCannotBeMadeFailsWithoutTouchingAnything) {
  TempDir tmp;
  // A plain file where a folder is needed makes mkdir fail for every user, even root, which
  // missing rights would not.
  WriteFile(tmp / "file", "x");
  auto st = atomicfile::Write(tmp / "file" / "sub" / "drafts.json", "data");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("mkdir"), std::string::npos) << st.error().Text();
  EXPECT_EQ(entries(tmp.Path()), std::vector<std::string>{"file"});
}

TEST(AtomicWrite, FailedRenameRemovesTheTemporaryFile) {
  // A folder in the target's place cannot be replaced by a file: everything
  // up to the final rename succeeds, then the rename fails.
  TempDir tmp;
  fs::create_directories(tmp / "drafts.json" / "inside");
  auto st = atomicfile::Write(tmp / "drafts.json", "data");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("rename"), std::string::npos) << st.error().Text();
  EXPECT_EQ(entries(tmp.Path()), std::vector<std::string>{"drafts.json"});
  EXPECT_TRUE(fs::is_directory(tmp / "drafts.json" / "inside"));
}

TEST(AtomicWrite, FullDiskKeepsOldContentAndLeavesNoTemporaryFile) {
  // A file-size limit makes writes fail past 4 KiB the way a full disk does.
  // It is set in a child process so the rest of the test program is unaffected.
  TempDir tmp;
  fs::path target = tmp / "drafts.json";
  WriteFile(target, "the old version");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the child.
  // The child leaves through _exit, so it runs no destructors and does not delete the parent's
  // temporary folder.
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    auto st = atomicfile::Write(target, std::string(64 * 1024, 'x'));
    ::_exit(st ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // WEXITSTATUS means something only after a normal exit, so a child ended by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the write must report the failure";
  EXPECT_EQ(ReadFile(target), "the old version");
  EXPECT_EQ(entries(tmp.Path()), std::vector<std::string>{"drafts.json"});
}

TEST(AtomicWrite, ConcurrentWritersLeaveOneWholeVersion) {
  TempDir tmp;
  fs::path target = tmp / "drafts.json";
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&, i] {
      // Length and letter both name the writer: writer 3 writes 20003 times 'd'.
      std::string body(20000 + i, static_cast<char>('a' + i));
      for (int n = 0; n < 20; ++n) ASSERT_TRUE(atomicfile::Write(target, body));
    });
  }
  for (auto& t : writers) t.join();
  std::string got = ReadFile(target);
  ASSERT_GE(got.size(), 20000u);
  // The length tells which writer came last. 20003 bytes give i = 3, so every byte must be 'd'; a
  // mix of two versions or a cut one fails.
  int i = static_cast<int>(got.size()) - 20000;
  EXPECT_EQ(got, std::string(20000 + i, static_cast<char>('a' + i)));
  EXPECT_EQ(entries(tmp.Path()), std::vector<std::string>{"drafts.json"});
}

}  // namespace
