/*
 * Checks the folders the library uses, the ids and fingerprints of clips, the video extension test
 * and the free space query. The folder tests set HOME or the XDG variables through scoped objects,
 * which must exist before the first library call because the paths come from the environment. The
 * other tests work on small files in a temporary folder. Failures are checked through the returned
 * error or flag.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "library/folders.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::ScopedHome;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(Folders, FollowTheXDGVariablesThenTheHomeFolder) {
  ScopedHome home;
  EXPECT_EQ(*library::ConfigFile("drafts.json"), home.Path() / ".config" / "fernquill" / "drafts.json");
  EXPECT_EQ(*library::CacheFile("thumbs", "x.jpg"), home.Path() / ".cache" / "fernquill" / "thumbs" / "x.jpg");
  EXPECT_EQ(*library::DataDir(), home.Path() / ".local/share" / "fernquill");
  EXPECT_EQ(*library::WorkRoot(), home.Path() / ".local/share" / "fernquill" / "clips");

  // A null value and an empty text must both lead to the folders under home.
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt), cache("XDG_CACHE_HOME", ""), data("XDG_DATA_HOME", "");
  EXPECT_EQ(*library::ConfigFile(), home.Path() / ".config" / "fernquill");
  EXPECT_EQ(*library::CacheFile(), home.Path() / ".cache" / "fernquill");
  EXPECT_EQ(*library::DataDir(), home.Path() / ".local" / "share" / "fernquill");
}

TEST(Folders, DataFolderFromXDGNeedsNoHome) {
  // With HOME empty, the answer can come only from XDG_DATA_HOME; a lookup that needed home first
  // would fail here.
  ScopedEnv home("HOME", ""), data("XDG_DATA_HOME", "/somewhere");
  EXPECT_EQ(*library::DataDir(), fs::path("/somewhere/fernquill"));
}

TEST(WorkDir, AcceptsOnlyOneSafePathElement) {
  ScopedHome home;
  fs::path root = *library::WorkRoot();
  EXPECT_EQ(*library::WorkDir("0123456789abcdef01234567"), root / "0123456789abcdef01234567");
  struct bad {
    std::string id;
    std::string message;
  };
  // WorkDir and RemoveWorkDir share one table, so a removal cannot accept an id the lookup
  // refuses. Messages show the id escaped: a backslash is doubled and a zero byte reads \x00,
  // which needs the explicit length 3 to get into the string.
  for (const bad& c : std::vector<bad>{
           {"", R"(invalid clip id "")"},
           {".", R"(invalid clip id ".")"},
           {"..", R"(invalid clip id "..")"},
           {"a/b", R"(invalid clip id "a/b")"},
           {"/abs", R"(invalid clip id "/abs")"},
           {"a\\b", R"(invalid clip id "a\\b")"},
           {std::string("a\0b", 3), R"(invalid clip id "a\x00b")"},
       }) {
    auto dir = library::WorkDir(c.id);
    ASSERT_FALSE(dir) << c.id;
    EXPECT_EQ(dir.error().Text(), c.message);
    auto removed = library::RemoveWorkDir(c.id);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().Text(), c.message);
  }
}

TEST(WorkDir, RemoveDeletesTheFolderAndNothingElse) {
  ScopedHome home;
  fs::path root = *library::WorkRoot();
  WriteFile(root / "keep" / "master.mp4", "k");
  WriteFile(root / "gone" / "strip" / "strip-01.jpg", "x");
  // Invalid ids must not reach the work root or the data folder.
  EXPECT_FALSE(library::RemoveWorkDir(".."));
  EXPECT_FALSE(library::RemoveWorkDir("."));
  // From the work root ".." is the data folder and "." the root itself, so this file would go with
  // either.
  EXPECT_TRUE(fs::exists(root / "keep" / "master.mp4"));

  EXPECT_TRUE(library::RemoveWorkDir("gone"));
  EXPECT_FALSE(fs::exists(root / "gone"));
  EXPECT_TRUE(fs::exists(root / "keep"));
  EXPECT_TRUE(library::RemoveWorkDir("never-made")) << "a missing folder is no error";
}

TEST(NewID, Is24LowerCaseHexDigitsAndUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = library::NewID();
    ASSERT_EQ(id.size(), 24u);
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  // A repeated id would collapse in the set and leave fewer than 1000.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Fingerprint, EmptyFileHashesOnlyItsSize) {
  TempDir tmp;
  WriteFile(tmp / "empty", "");
  // SHA-256 of "0" and a zero byte, first 16 bytes.
  EXPECT_EQ(*library::Fingerprint(tmp / "empty"), "e4f60d0aa6d7f3d3b6a6494b1c861b99");
}

// With 8'388'609 bytes the first window covers bytes 0 to 4'194'303 and the last 4'194'305 to
// 8'388'608, so byte 4'194'304 alone lies between them.
TEST(Fingerprint, ReadsTheLastWindowOnlyPast8MiB) {
  TempDir tmp;
  constexpr size_t kEight = 8'388'608;
  // Writes size bytes of 'a', with 'b' at flip if that lies inside, always to the same path, so
  // differing results come from content or size.
  auto print = [&](size_t size, size_t flip) {
    std::string data(size, 'a');
    if (flip < size) data[flip] = 'b';
    WriteFile(tmp / "f", data);
    return *library::Fingerprint(tmp / "f");
  };
  const size_t none = SIZE_MAX;
  // Exactly 8 MiB: only the first 4 MiB count, so the last byte does not.
  EXPECT_EQ(print(kEight, kEight - 1), print(kEight, none));
  EXPECT_NE(print(kEight, 0), print(kEight, none));
  // One byte more: the last 4 MiB window is read.
  EXPECT_NE(print(kEight + 1, kEight), print(kEight + 1, none));
  // The middle between the windows never counts; the size always does.
  EXPECT_EQ(print(kEight + 1, 4'194'304), print(kEight + 1, none));
  // Both first windows hold the same bytes, so the size alone makes the difference.
  EXPECT_NE(print(5'000'000, none), print(6'000'000, none));
  EXPECT_EQ(print(5'000'000, none).size(), 32u);
}

TEST(Fingerprint, MissingFileIsAnError) {
  TempDir tmp;
  auto fp = library::Fingerprint(tmp / "missing.mp4");
  ASSERT_FALSE(fp);
  EXPECT_NE(fp.error().Text().find("missing.mp4"), std::string::npos);
}

TEST(IsVideo, ByExtensionInAnyCase) {
  struct c {
    const char* path;
    bool video;
  };
  // The dot must belong to the last path element, and a backslash ends an element just as a slash
  // does.
  for (const c& t : std::vector<c>{{"a.mp4", true},
                                   {"/x/CLIP.MP4", true},
                                   {"b.Mov", true},
                                   {"c.mxf", true},
                                   {"d.avi", true},
                                   {"e.m4v", true},
                                   {"f.mkv", false},
                                   {"g.mp4.txt", false},
                                   {"mp4", false},
                                   {"h.", false},
                                   {"dir.mp4/file", false},
                                   {"dir.mp4\\file", false},
                                   {"", false}}) {
    EXPECT_EQ(library::IsVideo(t.path), t.video) << t.path;
  }
}

TEST(FreeSpace, ReportsTheVolumeOrFailure) {
  TempDir tmp;
  auto [bytes, ok] = library::FreeSpace(tmp.Path());
  EXPECT_TRUE(ok);
  EXPECT_GT(bytes, 0u);
  auto [none, missing] = library::FreeSpace(tmp / "missing" / "deeper");
  EXPECT_FALSE(missing);
  EXPECT_EQ(none, 0u);
}

}  // namespace
