// "fernquill __doctor" as a user runs it: the real program, its output and
// its exit code, with a fake tool folder and with no tools at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFile;

// The code starts at -1, which matches neither the 0 nor the 1 the tests expect, so a run that
// never started can't pass for a finished one.
struct outcome {
  int code = -1;
  std::string out;
};

// Runs the built program and returns its exit code and standard output. A program that starts and
// then exits with 1 must still come back from base::Run as a value, because two tests read that
// code from the status. Only a failed Run is reported here, and the default outcome then lets the
// caller's own checks go on.
outcome doctor(const fs::path& home, const std::vector<std::pair<std::string, std::string>>& env) {
  base::ProcessOptions opts;
  opts.argv = {(testing_support::BinaryDir() / "src" / "app" / "fernquill").string(), "__doctor"};
  // All the folders named here lie under the test's own home, so the data path in the report can
  // be predicted and a stray file would show up in that folder.
  std::vector<std::string> vars = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                   "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                   "XDG_DATA_HOME=" + (home / "data").string()};
  for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
  opts.env = vars;
  auto r = base::Run(base::Context(), opts);
  EXPECT_TRUE(r) << (r ? "" : r.error().Text());
  if (!r) return {};
  return {r->status.code, r->out};
}

// Writes a shell script that runs versionScript once for each "-version" argument. The snippet has
// to exit by itself, or the loop goes on and the script ends with 0. A call without "-version"
// prints nothing and succeeds.
void fakeTool(const fs::path& dir, const std::string& name, const std::string& versionScript) {
  WriteFile(dir / name,
            "#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = -version ]; then\n" + versionScript + "\n  fi\ndone\nexit 0\n",
            fs::perms::owner_all);
}

TEST(Doctor, ReportsAFakeToolFolder) {
  TempDir home, tools;
  // The second echoed line must not reach the report: the expected text goes straight from the
  // version line to the features line.
  fakeTool(tools.Path(), "ffmpeg", "    echo 'ffmpeg version 9.9-fake Copyright nobody'; echo second; exit 0");
  fakeTool(tools.Path(), "ffprobe", "    exit 0");
  auto r = doctor(home.Path(), {{"FERNQUILL_FFMPEG_DIR", tools.Path().string()}, {"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(r.code, 0);
  // The text stops at the opening bracket after "not offered", so the reason given there is free
  // to change without breaking this test.
  std::string want = "Fernquill on linux/amd64\n"
                     "ffmpeg: " + (tools / "ffmpeg").string() + " (FERNQUILL_FFMPEG_DIR)\n"
                     "ffprobe: " + (tools / "ffprobe").string() + "\n"
                     "version: ffmpeg version 9.9-fake Copyright nobody\n"
                     "features: vid.stab false, libx265 false, NVENC false, VideoToolbox false\n"
                     "data: " + (home / "data" / "fernquill").string() + "\n"
                     "captioning: not offered (";
  EXPECT_EQ(r.out.substr(0, want.size()), want);
}

TEST(Doctor, FailingVersionRunExitsOne) {
  TempDir home, tools;
  // The message goes to standard error and the status is 3. The report is expected to name the
  // status.
  fakeTool(tools.Path(), "ffmpeg", "    echo 'broken build' >&2; exit 3");
  fakeTool(tools.Path(), "ffprobe", "    exit 0");
  auto r = doctor(home.Path(), {{"FERNQUILL_FFMPEG_DIR", tools.Path().string()}, {"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(r.code, 1);
  // The leading newline in these searches ties each label to the start of a line, so the same word
  // inside another line doesn't count.
  EXPECT_NE(r.out.find("\nversion: FAILED to run ffmpeg: exit status 3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nfeatures: "), std::string::npos) << "the report never stops early";
  EXPECT_NE(r.out.find("\ncaptioning: "), std::string::npos);
}

TEST(Doctor, NoToolsAtAll) {
  TempDir home, empty;
  // PATH points at the empty folder as well, since an ffmpeg installed on the test machine would
  // otherwise be found there.
  auto r = doctor(home.Path(), {{"FERNQUILL_FFMPEG_DIR", empty.Path().string()}, {"PATH", empty.Path().string()}});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("\nffmpeg: NOT FOUND \u2014 imports, previews and rendering won't work\n"), std::string::npos)
      << r.out;
  // Unlike a tool that fails to run, a missing one leaves out both the version and the features
  // lines.
  EXPECT_EQ(r.out.find("version:"), std::string::npos);
  EXPECT_EQ(r.out.find("features:"), std::string::npos);
  // Searching backwards from position 0 can match only at the very start, so this checks what the
  // output begins with.
  EXPECT_EQ(r.out.rfind("Fernquill on linux/amd64\n", 0), 0u);
  // Nothing else starts: no window, no state file.
  EXPECT_TRUE(fs::is_empty(home.Path()));
}

}  // namespace
