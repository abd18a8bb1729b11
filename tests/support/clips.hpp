// Small video clips made by real ffmpeg from lavfi sources, for tests.
//
//   auto clip = testing_support::MakeClip(dir / "a.mp4", {.duration = 3, .audio = true});
//
// MakeClip throws std::runtime_error with ffmpeg's message when the clip
// cannot be made, so a broken fixture fails the test loudly.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ClipSpec {
  int width = 320;
  int height = 180;
  std::string rate = "25";          // frame rate as ffmpeg reads it: "25", "30000/1001"
  double duration = 2;              // seconds
  std::string source = "testsrc2";  // a lavfi video source taking s, r and d (testsrc2 is softened
                                    // so that field detection reads it as progressive)
  std::string codec = "libx264";    // video encoder
  std::string pixFmt = "yuv420p";
  bool interlaced = false;  // woven top-field-first, flagged as such (x264 field coding)
  bool audio = false;       // a sine tone as a second (AAC) stream
  int rotate = 0;           // display-matrix rotation in degrees (MP4/MOV)
  int barsTopBottom = 0;    // height of black bars at the top and the bottom, pixels
  int barsLeftRight = 0;    // width of black bars at the left and the right, pixels
  double blackHead = 0;     // seconds of black picture at the start
  double blackTail = 0;     // seconds of black picture at the end
  double freezeFrom = 0;    // a frozen stretch from freezeFrom to freezeTo seconds
  double freezeTo = 0;
  bool flat = false;        // low-contrast picture (luma squeezed into about 60..160)
  std::vector<std::pair<std::string, std::string>> tags{};     // container tags
  std::vector<std::pair<std::string, std::string>> videoTags{};  // tags of the video stream
  std::vector<std::string> extraArgs{};                         // output options, after the codec's
};

// MakeClip writes a clip to path (the container follows the extension) and
// returns path.
std::filesystem::path MakeClip(const std::filesystem::path& path, const ClipSpec& spec = {});

// FFmpegArgs runs ffmpeg with "-v error -nostdin -y" and the given arguments,
// throwing with its error output when it fails.
void FFmpegArgs(const std::vector<std::string>& args);

// ProcessState is the state letter of /proc/<pid>/stat ('R', 'S', 'Z', ...),
// or 0 when the process no longer exists.
char ProcessState(int pid);

// ProcessesWithArgument lists the live (not zombie) processes one of whose
// command-line arguments contains text; a unique temporary path finds the
// tools a test started, wherever they were reparented.
std::vector<int> ProcessesWithArgument(const std::string& text);

}  // namespace testing_support
