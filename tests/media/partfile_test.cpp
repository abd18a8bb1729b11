// Folders for outputs: made with their parents, mode 0755.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "media/partfile.hpp"
#include "media/proxy.hpp"
#include "support/testing.hpp"

namespace media {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// umaskZero clears the process's umask for one test, so that a folder's
// mode shows what it was made with.
class umaskZero {
 public:
  // umask returns the mask it replaces, which the destructor puts back. The mask belongs to the
  // whole process, so a folder made meanwhile by another thread is affected too.
  umaskZero() : old_(::umask(0)) {}
  ~umaskZero() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t modeOf(const fs::path& p) {
  // Zeroed first, so a failed stat yields mode 0 rather than garbage.
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(MakeDirs, ParentsWithMode0755) {
  TempDir dir;
  // Under a common mask of 022 a folder made with 0777 would also show 0755; with 0 the requested
  // mode is what appears.
  umaskZero mask;
  ASSERT_TRUE(makeDirs((dir / "a" / "b" / "c").string()));
  EXPECT_EQ(modeOf(dir / "a"), 0755u);
  EXPECT_EQ(modeOf(dir / "a" / "b" / "c"), 0755u);
  EXPECT_TRUE(makeDirs((dir / "a" / "b").string())) << "an existing folder is fine";

  testing_support::WriteFile(dir / "file", "x");
  auto st = makeDirs((dir / "file").string());
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "mkdir " + (dir / "file").string() + ": not a directory");
  EXPECT_FALSE(makeDirs((dir / "file" / "below").string()).has_value());
}

TEST(MakeDirs, SwatchFolderIsMadeWithMode0755) {
  TempDir dir;
  umaskZero mask;
  testing_support::WriteFile(dir / "master.mp4", "not a video");
  Details details;
  details.Width = 320;
  details.Height = 180;
  details.Duration = 1;
  // The master is plain text, so Swatches must fail, yet its output folder and the missing parent
  // have been made by then.
  auto got = Swatches(base::Context(), (dir / "master.mp4").string(), {"none"}, 160, 0, 0, details, Edit{}, Output{},
                      (dir / "luts").string(), (dir / "looks" / "swatches").string());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(modeOf(dir / "looks"), 0755u);
  EXPECT_EQ(modeOf(dir / "looks" / "swatches"), 0755u);
}

}  // namespace
}  // namespace media
