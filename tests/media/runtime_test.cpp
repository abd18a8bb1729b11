// The tool runtime: tool choice, capabilities, long ffmpeg jobs with progress
// and errors, cancellation, and the small services Duration and Frame.
//
// Failure paths use a fake tool folder: small shell scripts standing in for
// ffmpeg and ffprobe that log their arguments and answer as told.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "media/decoder.hpp"
#include "media/probe.hpp"
#include "media/runtime.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"
#include "base/unicode.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// The scripts need the execute bit, or they wouldn't count as tools and couldn't be started.
constexpr auto kExec = fs::perms::owner_all;

// writeTool writes an executable shell script; every call appends its
// arguments, one a line, to <folder>/<name>.log first.
void writeTool(const fs::path& dir, const std::string& name, const std::string& body) {
  // The log lies beside the script and is named after it, so ffmpeg and ffprobe calls can be
  // checked separately.
  auto log = (dir / (name + ".log")).string();
  // The line of dashes closes each call, which lets a test see where one ends. The body comes
  // last, so its exit status is that of the tool.
  WriteFile(dir / name, fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{}'\necho --- >> '{}'\n{}\n", log, log, body),
            kExec);
}

// fakeTools makes a folder holding both tools and chooses it.
void chooseFakeTools(const fs::path& dir, const std::string& ffmpegBody, const std::string& ffprobeBody = "exit 0") {
  writeTool(dir, "ffmpeg", ffmpegBody);
  writeTool(dir, "ffprobe", ffprobeBody);
  // The variable is restored when this helper returns, but the choice made from it stays in force
  // until resetToolChoice. A failed ASSERT below leaves only this helper, not the calling test.
  ScopedEnv env("FERNQUILL_FFMPEG_DIR", dir.string());
  media::applyToolDirEnv();
  ASSERT_EQ(media::ToolSource(), "FERNQUILL_FFMPEG_DIR");
}

// The chosen tool folder and the cached capabilities belong to the whole process. Clearing them
// before and after each test keeps a fake folder, deleted by then, from reaching the next one.
class Runtime : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    media::resetToolChoice();
    media::resetCapabilities();
  }
};

// ---- tool choice ----

TEST_F(Runtime, ToolFolderPrecedence) {
  TempDir dir;
  // UseBundled gets the resources folder and looks in ffmpeg/bin below it, hence the two paths.
  auto envDir = dir / "env", resources = dir / "resources", bundled = resources / "ffmpeg" / "bin";
  writeTool(bundled, "ffmpeg", "exit 0");
  writeTool(bundled, "ffprobe", "exit 0");

  {  // The environment's folder wins over the resources folder.
    writeTool(envDir, "ffmpeg", "exit 0");
    writeTool(envDir, "ffprobe", "exit 0");
    ScopedEnv env("FERNQUILL_FFMPEG_DIR", envDir.string());
    media::applyToolDirEnv();
    EXPECT_EQ(media::ToolSource(), "FERNQUILL_FFMPEG_DIR");
    // False means that the call changed nothing: a folder from the environment is already chosen.
    EXPECT_FALSE(media::UseBundled(resources.string()));
    EXPECT_EQ(media::ToolSource(), "FERNQUILL_FFMPEG_DIR");
    EXPECT_EQ(media::ToolPath("ffprobe"), (envDir / "ffprobe").string());
    EXPECT_TRUE(media::Available());
  }
  reset();
  {  // The resources folder wins over the search path.
    EXPECT_EQ(media::ToolSource(), "PATH");
    EXPECT_TRUE(media::UseBundled(resources.string()));
    EXPECT_EQ(media::ToolSource(), "bundled");
    EXPECT_EQ(media::ToolPath("ffmpeg"), (bundled / "ffmpeg").string());
  }
  reset();
  {  // Without tools under the resources folder the search path stays.
    EXPECT_FALSE(media::UseBundled((dir / "nothing").string()));
    EXPECT_EQ(media::ToolSource(), "PATH");
    // Dereferencing the result relies on an ffmpeg being installed on the search path.
    EXPECT_EQ(media::ToolPath("ffmpeg"), *base::LookPath("ffmpeg"));
  }
}

TEST_F(Runtime, IncompleteToolFoldersAreIgnored) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  // A folder usually has the execute bit as well, so testing permissions alone would take it for a
  // tool. Both tools have to be regular files in the same place.
  for (const auto& c : std::vector<Case>{
           {"ffmpeg without ffprobe", [](const fs::path& d) { writeTool(d, "ffmpeg", "exit 0"); }},
           {"ffprobe is a folder",
            [](const fs::path& d) {
              writeTool(d, "ffmpeg", "exit 0");
              fs::create_directories(d / "ffprobe");
            }},
           {"ffmpeg is a folder",
            [](const fs::path& d) {
              fs::create_directories(d / "ffmpeg");
              writeTool(d, "ffprobe", "exit 0");
            }},
       }) {
    SCOPED_TRACE(c.name);
    auto folder = dir / c.name;
    c.make(folder);
    EXPECT_FALSE(media::hasTools(folder.string()));
    ScopedEnv env("FERNQUILL_FFMPEG_DIR", folder.string());
    media::applyToolDirEnv();
    EXPECT_EQ(media::ToolSource(), "PATH");
    fs::create_directories(dir / "res" / "ffmpeg");
    std::error_code ec;
    // Removes what the previous case copied, so that its tools can't complete this one's set.
    fs::remove_all(dir / "res" / "ffmpeg" / "bin", ec);
    fs::copy(folder, dir / "res" / "ffmpeg" / "bin", fs::copy_options::recursive);
    EXPECT_FALSE(media::UseBundled((dir / "res").string()));
  }
  // A variable that is set but empty counts as not set, and the search path stays.
  ScopedEnv empty("FERNQUILL_FFMPEG_DIR", "");
  media::applyToolDirEnv();
  EXPECT_EQ(media::ToolSource(), "PATH");
}

TEST_F(Runtime, NoToolsAnywhere) {
  TempDir dir;
  TempDir clipDir;
  // The clip is made while the real tools can still be found, and outside the folder that is about
  // to become the whole search path.
  auto clip = testing_support::MakeClip(clipDir / "a.mp4", {.duration = 0.5});
  {
    ScopedEnv path("PATH", dir.Path().string());
    // When nothing is found the bare name comes back, not an empty string.
    EXPECT_EQ(media::ToolPath("ffmpeg"), "ffmpeg");
    EXPECT_FALSE(media::Available());
    // This call also fills the cache with the empty answer, which the end of the test relies on.
    EXPECT_EQ(media::Caps(), media::Capabilities{});

    base::Context ctx;
    auto dur = media::Duration(ctx, clip.string());
    auto frame = media::Frame(ctx, clip.string(), 100, (dir / "f.jpg").string(), 0);
    auto details = media::ProbeDetails(ctx, clip.string());
    auto rec = media::ReadRecording(ctx, clip.string());
    // All four services must fail in the same way, with an error that callers can recognise by
    // kNoTools and a text fit to show to the user.
    for (const base::Error* err : {&dur.error(), &frame.error(), &details.error(), &rec.error()}) {
      EXPECT_TRUE(err->Is(base::kNoTools));
      EXPECT_EQ(err->Text(), "ffmpeg is needed to read video frames; install ffmpeg");
    }
  }
  // The empty answer is kept until the cache is cleared.
  EXPECT_TRUE(media::Available());
  EXPECT_EQ(media::Caps(), media::Capabilities{});
  // After clearing, the next call asks the real ffmpeg again.
  media::resetCapabilities();
  EXPECT_TRUE(media::Caps().X265);
}

// ---- capabilities ----

TEST_F(Runtime, CapabilitiesOfDebiansFFmpeg) {
  // Asks the installed ffmpeg, so the results depend on the machine: a build with libx265 and
  // vid.stab, but no usable NVIDIA driver.
  auto caps = media::Caps();
  EXPECT_TRUE(caps.X265);
  EXPECT_TRUE(caps.VidStab);
  // Listed but unusable without the NVIDIA driver; not listed at all.
  EXPECT_FALSE(caps.NVENC);
  EXPECT_FALSE(caps.VideoToolbox);
}

TEST_F(Runtime, HardwareEncoderTests) {
  // The script looks at the second argument, so the queries must keep -filters and -encoders in
  // that place. Any other call, such as a test encode, succeeds without output.
  const std::string listing = R"(
if [ "$2" = "-filters" ]; then echo ' ... vidstabdetect     V->V  x'; exit 0; fi
if [ "$2" = "-encoders" ]; then
  echo ' V....D libx265              libx265 H.265'
  echo ' V....D h264_nvenc           NVIDIA'
  echo ' V....D h264_videotoolbox    VideoToolbox'
  exit 0
fi
exit 0)";
  struct Case {
    std::optional<std::string> noHWEnc;
    bool tested;
  };
  // Unset and empty both allow the hardware tests. Any other value turns them off, even "no": the
  // content isn't interpreted.
  for (const auto& c : std::vector<Case>{{std::nullopt, true}, {"", true}, {"1", false}, {"no", false}}) {
    SCOPED_TRACE(c.noHWEnc.value_or("(unset)"));
    reset();
    TempDir dir;
    chooseFakeTools(dir.Path(), listing);
    ScopedEnv env("FERNQUILL_NO_HWENC", c.noHWEnc);
    auto caps = media::Caps();
    EXPECT_FALSE(caps.VidStab);  // vidstabtransform is missing
    EXPECT_TRUE(caps.X265);
    // A listed encoder isn't enough. The flag becomes true only after a test encode, which always
    // succeeds with this fake, so the variable alone decides the outcome.
    EXPECT_EQ(caps.NVENC, c.tested);
    EXPECT_EQ(caps.VideoToolbox, c.tested);
    std::string log = ReadFile(dir / "ffmpeg.log");
    // The log has one argument a line, so this text is the encoder followed by -f null, as a test
    // encode passes them.
    EXPECT_EQ(log.find("h264_nvenc\n-f\nnull") != std::string::npos, c.tested) << log;
    // Cached: a second call runs nothing.
    EXPECT_EQ(media::Caps(), caps);
    // An unchanged log proves that no process was started, which equal results alone wouldn't.
    EXPECT_EQ(ReadFile(dir / "ffmpeg.log"), log);
  }
}

TEST_F(Runtime, FailingTestEncodeLeavesTheFlagFalse) {
  TempDir dir;
  // The encoder is listed, but every call apart from the listing fails, as on a machine without
  // the driver. The failing filter query must leave VidStab false without spoiling the rest.
  chooseFakeTools(dir.Path(), R"(
if [ "$2" = "-encoders" ]; then echo ' V....D h264_nvenc           NVIDIA'; exit 0; fi
if [ "$2" = "-filters" ]; then exit 1; fi
echo 'Cannot load libcuda.so.1' >&2; exit 1)");
  auto caps = media::Caps();
  EXPECT_FALSE(caps.NVENC);
  EXPECT_FALSE(caps.VidStab);
  // h264_videotoolbox is not listed, so it is never tried.
  EXPECT_EQ(ReadFile(dir / "ffmpeg.log").find("h264_videotoolbox"), std::string::npos);
}

// ---- runFFmpeg ----

TEST(Progress, Lines) {
  struct Case {
    std::string line;
    double duration, want;  // want < 0: skipped
  };
  // ffmpeg gives microseconds under both names, even out_time_ms: 2500000 is 2.5 s, a quarter of
  // 10. Values past the end are cut to 1, and spaces around the number don't matter. Without a
  // duration there is nothing to divide by, so the line is skipped.
  for (const auto& c : std::vector<Case>{
           {"out_time_ms=2500000", 10, 0.25},
           {"out_time_us=5000000", 10, 0.5},
           {"out_time_us= 1000000 ", 10, 0.1},
           {"out_time_us=N/A", 10, -1},
           {"out_time_us=-5", 10, -1},
           {"out_time_us=99000000", 10, 1},
           {"out_time=00:00:01.000000", 10, -1},
           {"frame=25", 10, -1},
           {"progress=end", 10, -1},
           {"no equals sign", 10, -1},
           {"out_time_us=5000000", 0, -1},
       }) {
    EXPECT_DOUBLE_EQ(media::progressValue(c.line, c.duration), c.want) << c.line;
  }
}

// Short output is kept whole, with its line breaks. The 100 lines come to 3800 bytes, too many to
// show, and only the last is kept. A single long line has nothing to cut at and stays as it is.
TEST(ErrorText, TrimsAndKeepsTheLastLineOfLongOutput) {
  std::string shortText = "  line one\nline two\nline three\n";
  EXPECT_EQ(media::ffmpegErrorText(shortText), "line one\nline two\nline three");
  std::string longText;
  for (int i = 0; i < 100; ++i) longText += fmt::format("error line {:03} with some padding text\n", i);
  EXPECT_EQ(media::ffmpegErrorText(longText), "error line 099 with some padding text");
  std::string oneLong(400, 'x');
  EXPECT_EQ(media::ffmpegErrorText(oneLong), oneLong);
}

TEST_F(Runtime, RunFFmpegReportsProgressAndArguments) {
  TempDir dir;
  chooseFakeTools(dir.Path(), R"(
printf 'frame=1\nout_time_us=N/A\nout_time_us=2500000\nout_time_ms=5000000\nprogress=continue\n'
printf 'out_time_us=-5\nout_time_us=20000000\nprogress=end\n'
exit 0)");
  std::vector<double> seen;
  auto st = media::runFFmpeg(base::Context(), {"-i", "in.mp4", "out.mp4"}, [&](double p) { seen.push_back(p); }, 10);
  ASSERT_TRUE(st) << st.error().Text();
  // The lines with N/A and -5 are skipped; 2.5, 5 and 20 of 10 seconds give 0.25, 0.5 and a capped
  // 1. The second 1 is the closing report runFFmpeg adds after a clean exit.
  EXPECT_EQ(seen, (std::vector<double>{0.25, 0.5, 1, 1}));
  // The common options come before the caller's arguments: no reading from standard input,
  // overwrite the output, and progress on standard output, where runFFmpeg reads it.
  EXPECT_EQ(ReadFile(dir / "ffmpeg.log"),
            "-v\nerror\n-nostdin\n-y\n-progress\npipe:1\n-nostats\n-i\nin.mp4\nout.mp4\n---\n");

  seen.clear();
  // With a duration of zero no share can be worked out, so the closing 1 is the only report. The
  // call after it shows that a null callback is accepted.
  ASSERT_TRUE(media::runFFmpeg(base::Context(), {}, [&](double p) { seen.push_back(p); }, 0));
  EXPECT_EQ(seen, (std::vector<double>{1}));
  ASSERT_TRUE(media::runFFmpeg(base::Context(), {}, nullptr, 10));
}

TEST_F(Runtime, RunFFmpegErrorTail) {
  TempDir dir;
  // The fake writes the file named by its last argument to standard error.
  chooseFakeTools(dir.Path(), R"(for last; do :; done; cat "$last" >&2; exit 1)");
  std::string manyLines;
  for (int i = 0; manyLines.size() < 5000; ++i) manyLines += fmt::format("[mov @ 0x1] problem number {:04}\n", i);
  // The search starts before the closing line break, so it finds the one in front of the last
  // line. The closing break is then dropped, since the error text is trimmed.
  std::string lastLine = manyLines.substr(manyLines.rfind('\n', manyLines.size() - 2) + 1);
  lastLine.pop_back();
  std::string fewLines = std::string(60, 'a') + "\n" + std::string(60, 'b') + "\n" + std::string(60, 'c') + "\n";
  std::string huge;
  // Running numbers make every stretch of the text different, so the comparison shows which bytes
  // were kept and not just how many.
  for (int i = 0; huge.size() < 20000; ++i) huge += fmt::format("{:010}", i);
  struct Case {
    const char* name;
    std::string stderrText, want;
  };
  // Three outcomes: many lines shrink to the last one, 183 bytes stay whole, and a line longer
  // than the buffer keeps only its final 8192 bytes.
  for (const auto& c : std::vector<Case>{
           {"5000 bytes over many lines", manyLines, lastLine},
           {"200 bytes over several lines", fewLines, fewLines.substr(0, fewLines.size() - 1)},
           {"20000 bytes on one line", huge, huge.substr(huge.size() - 8192)},
       }) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "stderr.txt", c.stderrText);
    auto st = media::runFFmpeg(base::Context(), {(dir / "stderr.txt").string()}, nullptr, 0);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "ffmpeg failed: exit status 1 " + c.want);
  }
}

TEST_F(Runtime, RunFFmpegEncodesWithProgress) {
  TempDir dir;
  std::vector<double> seen;
  auto out = dir / "out.mp4";
  auto st = media::runFFmpeg(base::Context(),
                             {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=2", "-c:v", "libx264", "-preset",
                              "ultrafast", out.string()},
                             [&](double p) { seen.push_back(p); }, 2);
  ASSERT_TRUE(st) << st.error().Text();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1);
  // The real encoder may report any number of times, so only the order and the final value are
  // fixed.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  auto d = media::Duration(base::Context(), out.string());
  ASSERT_TRUE(d);
  // The tolerance is slightly more than one frame, which lasts 0.04 s at 25 frames a second.
  EXPECT_NEAR(*d, 2, 0.05);

  // No duration or callback is needed for a failure; the message carries ffmpeg's exit status and
  // its own words.
  auto bad = media::runFFmpeg(base::Context(), {"-i", (dir / "missing.mp4").string(), out.string()}, nullptr, 0);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with("ffmpeg failed: exit status 1 ")) << bad.error().Text();
  EXPECT_NE(bad.error().Text().find("No such file or directory"), std::string::npos) << bad.error().Text();
}

// Cancelling or running out of time kills ffmpeg at once and leaves no process.
TEST_F(Runtime, CancellingAJobKillsFFmpeg) {
  for (bool deadline : {false, true}) {
    SCOPED_TRACE(deadline ? "deadline" : "cancel");
    TempDir dir;
    // The null output never writes this file. The path is only there to be visible in the
    // arguments, so that exactly this process can be found and counted.
    auto marker = (dir / "marker-output").string();
    auto [ctx, cancel] = deadline ? base::WithTimeout(base::Context(), std::chrono::milliseconds(1500))
                                  : base::WithCancel(base::Context());
    auto begun = std::chrono::steady_clock::now();
    std::atomic<bool> running = false;
    std::optional<base::Status> result;
    std::thread job([&] {
      // With -re ffmpeg reads at playing speed, so the job would take its full ten minutes if
      // nothing stopped it. The first progress report shows that the process is up.
      result = media::runFFmpeg(ctx, {"-re", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=600", "-f", "null", marker},
                                [&](double) { running = true; }, 600);
    });
    if (!deadline) {
      // Cancel once ffmpeg runs (a busy machine may take a while to start it).
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (!running && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_TRUE(running);
      // Shows that the marker does find the process, without which the empty result after the job
      // would prove nothing.
      EXPECT_EQ(testing_support::ProcessesWithArgument(marker).size(), 1u);
      cancel();
    }
    job.join();
    // Far less than the job's ten minutes: the end of the context ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(120));
    // The optional tells a call that returned from one that never did; only then can the status
    // inside be read.
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(*result);
    // The caller can tell a timeout from a cancellation, although the process is killed in both
    // cases.
    EXPECT_TRUE(result->error().Is(deadline ? base::kDeadline : base::kCanceled)) << result->error().Text();
    // Checked straight after the join: runFFmpeg may return only once the process is gone.
    EXPECT_TRUE(testing_support::ProcessesWithArgument(marker).empty());
    cancel();
  }
}

TEST_F(Runtime, CommandIsBoundToItsContext) {
  auto [ctx, cancel] = base::WithCancel(base::Context());
  auto cmd = media::command(ctx, "ffmpeg", {"-hide_banner", "-version"});
  // The name is resolved to the chosen tool when the command is made, and the arguments follow it
  // unchanged.
  EXPECT_EQ(cmd.opts.argv.front(), media::ToolPath("ffmpeg"));
  EXPECT_EQ(cmd.opts.argv.back(), "-version");
  auto r = cmd.Run(media::collectOutput());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->out.starts_with("ffmpeg version"));

  auto sleeper = media::command(ctx, "ffmpeg", {"-re", "-f", "lavfi", "-i", "testsrc2=d=600", "-f", "null", "-"});
  // Start returns while the process still runs, so the cancellation below meets a live one.
  auto child = sleeper.Start();
  ASSERT_TRUE(child) << child.error().Text();
  cancel();
  // Ending by SIGKILL shows that the context stopped it. Without that tie, Wait would block for
  // ten minutes.
  EXPECT_EQ((*child)->Wait().signal, SIGKILL);
}

TEST_F(Runtime, Version) {
  auto v = media::Version(base::Context());
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_TRUE(v->starts_with("ffmpeg version ")) << *v;
  // Only the first line of the banner is returned, without its line break.
  EXPECT_EQ(v->find('\n'), std::string::npos);

  TempDir dir;
  // On failure the text comes from standard error, trimmed, after the exit status.
  chooseFakeTools(dir.Path(), "echo broken >&2; exit 3");
  auto bad = media::Version(base::Context());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "exit status 3: broken");
}

// ---- Duration and Frame ----

TEST_F(Runtime, DurationOfRealAndBrokenFiles) {
  TempDir dir;
  auto clip = testing_support::MakeClip(dir / "a.mp4", {.duration = 1.5});
  auto d = media::Duration(base::Context(), clip.string());
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_NEAR(*d, 1.5, 0.05);

  auto missing = media::Duration(base::Context(), (dir / "missing.mp4").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Text().starts_with("could not read the video: exit status 1")) << missing.error().Text();

  // The fake ffprobe succeeds with an answer that is no positive number. 12abc must be refused as
  // a whole, not read as 12.
  for (std::string answer : {"N/A", "0", "-3", "", "12abc"}) {
    // Each answer needs a new fake, as the previous folder is deleted at the end of its pass while
    // still being the chosen one.
    reset();
    TempDir fake;
    chooseFakeTools(fake.Path(), "exit 0", fmt::format("echo '{}'", answer));
    auto bad = media::Duration(base::Context(), clip.string());
    ASSERT_FALSE(bad) << answer;
    EXPECT_EQ(bad.error().Text(), "could not determine the video's duration") << answer;
  }
}

TEST_F(Runtime, FrameWritesAScaledJPEG) {
  TempDir dir;
  auto clip = testing_support::MakeClip(dir / "a.mp4", {.duration = 1});
  struct Case {
    int maxWidth;
    double t;
    int64_t w, h;
  };
  // Height follows width and is rounded to an even number: 101 wide gives 56.8 rows, so 56. A
  // limit of 1000 doesn't enlarge the 320 wide clip, and the time of -3 is taken as the start.
  for (const auto& c : std::vector<Case>{{160, 0.5, 160, 90}, {1000, -3, 320, 180}, {101, 0.1, 101, 56}}) {
    auto out = dir / fmt::format("thumb-{}.jpg", c.maxWidth);
    auto st = media::Frame(base::Context(), clip.string(), c.maxWidth, out.string(), c.t);
    ASSERT_TRUE(st) << st.error().Text();
    std::string size;
    // Asks ffprobe directly, so the size isn't judged by the code under test. The output is a bare
    // "160,90".
    testing_support::RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                              out.string()},
                             &size);
    EXPECT_EQ(base::TrimSpace(size), fmt::format("{},{}", c.w, c.h));
  }
}

TEST_F(Runtime, FrameArgumentsAndFailures) {
  TempDir dir;
  auto out = (dir / "f.jpg").string();
  {
    // The tool reports success but writes no file, so Frame has to look for the picture itself and
    // not trust the exit status.
    chooseFakeTools(dir.Path(), "exit 0");
    auto st = media::Frame(base::Context(), "/videos/clip.mp4", 480, out, -2.5);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "ffmpeg produced no frame");
    // The seek stands before -i, where ffmpeg jumps in the input instead of decoding up to the
    // time. The quotes in the scale keep the comma of min() from ending the filter.
    EXPECT_EQ(ReadFile(dir / "ffmpeg.log"),
              fmt::format("-v\nerror\n-nostdin\n-y\n-ss\n0.000\n-i\n/videos/clip.mp4\n-frames:v\n1\n-vf\n"
                          "scale='min(480,iw)':-2\n-q:v\n3\n{}\n---\n",
                          out));
  }
  reset();
  {
    TempDir fake;
    // The message joins standard output and standard error and trims only the outer ends, so the
    // two spaces before the path stay.
    chooseFakeTools(fake.Path(), "echo 'first'; echo '  /videos/clip.mp4: Invalid data  ' >&2; exit 1");
    auto st = media::Frame(base::Context(), "/videos/clip.mp4", 480, out, 1.23456);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "could not extract a frame: exit status 1 first\n  /videos/clip.mp4: Invalid data");
    EXPECT_NE(ReadFile(fake / "ffmpeg.log").find("-ss\n1.235\n"), std::string::npos);
  }
}

// cleanExitAsTheTokenEnds runs call on a thread with a fake ffmpeg that
// closes its output, waits, and exits cleanly exactly while the token ends:
// the test cancels only once the run waits for the process, and the first
// thing the cancellation does is let the process exit and wait until it is
// reaped, before the token's kill could reach it.
template <class Result>
Result cleanExitAsTheTokenEnds(const fs::path& dir, const std::string& output,
                               const std::function<Result(const base::Context&)>& call) {
  // The process id is written first, for the callback to watch. The loop leaves the last argument
  // in last, and a picture is written if that names one, as Frame checks for it. Redirecting the
  // output closes the pipes, so the reader sees their end while the process lives on until the go
  // file appears.
  chooseFakeTools(dir, fmt::format(R"(echo $$ > '{0}/pid'
for last; do :; done
case "$last" in *.jpg) printf jpeg > "$last";; esac
{1}
exec >/dev/null 2>&1
while [ ! -e '{0}/go' ]; do sleep 0.01; done
exit 0)",
                                   dir.string(), output));
  auto [ctx, cancel] = base::WithCancel(base::Context());
  std::atomic<pid_t> runner = 0;
  std::optional<Result> result;
  // Registered before the job starts its command, so that it runs ahead of the kill tied to the
  // same context. Registering it later would let the kill win.
  auto letItExit = ctx.OnDone([&] {
    WriteFile(dir / "go", "");
    pid_t pid = std::stoi(ReadFile(dir / "pid"));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Signal 0 only asks whether the process exists. An exited process still exists until it is
    // reaped, so ESRCH means that the job's wait has collected it. The time limit keeps a failure
    // from hanging the test.
    while (!(::kill(pid, 0) != 0 && errno == ESRCH) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::thread job([&] {
    // The kernel's thread number is needed for the path under /proc; std::thread doesn't offer it.
    runner = static_cast<pid_t>(::syscall(SYS_gettid));
    result = call(ctx);
  });
  // Wait until the run has read all output and blocks waiting for the exit.
  auto waiting = [&] {
    if (runner == 0) return false;
    // Linux puts the number of the system call a blocked thread sits in at the start of this file.
    // The space after the number keeps a longer number with the same first digits from matching.
    std::string sc = ReadFile(fs::path("/proc/self/task") / std::to_string(runner.load()) / "syscall");
    return sc.starts_with(std::to_string(SYS_waitid) + " ");
  };
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!waiting() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(waiting());
  cancel();
  job.join();
  // Confirms that the context had really ended, so the success the caller sees wasn't reached
  // without a cancellation.
  EXPECT_TRUE(ctx.Err());
  return std::move(*result);
}

TEST_F(Runtime, ACleanExitIsSuccessEvenAsTheTokenEnds) {
  {
    TempDir dir;
    std::vector<double> seen;
    auto st = cleanExitAsTheTokenEnds<base::Status>(dir.Path(), "echo out_time_us=500000", [&](const base::Context& ctx) {
      return media::runFFmpeg(ctx, {"-i", "in.mp4", "out.mp4"}, [&](double p) { seen.push_back(p); }, 1);
    });
    EXPECT_TRUE(st) << st.error().Text();
    // Half of the one second is reported from the output, and the closing 1 shows that the run
    // took the path of success.
    EXPECT_EQ(seen, (std::vector<double>{0.5, 1}));
  }
  reset();
  {
    TempDir dir;
    auto out = (dir / "f.jpg").string();
    // No output is needed here: the script writes the file named .jpg, which is what Frame looks
    // for.
    auto st = cleanExitAsTheTokenEnds<base::Status>(dir.Path(), "", [&](const base::Context& ctx) {
      return media::Frame(ctx, "/videos/clip.mp4", 160, out, 1);
    });
    EXPECT_TRUE(st) << st.error().Text();
  }
  reset();
  {
    TempDir dir;
    media::Info info{16, 8, 25, 2};
    // The fake sends 512 zero bytes, exactly one picture of 16×8 at four bytes a pixel, so the
    // still is complete before the context ends.
    auto graded = cleanExitAsTheTokenEnds<base::Result<media::Image>>(
        dir.Path(), "head -c 512 /dev/zero", [&](const base::Context& ctx) {
          return media::GradeStill(ctx, (dir / "still.nut").string(), info, 16, {});
        });
    ASSERT_TRUE(graded) << graded.error().Text();
    EXPECT_EQ(graded->Pix.size(), 512u);
  }
}

}  // namespace
