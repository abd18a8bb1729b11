// The diagnostic report of "fernquill __doctor".
#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "app/app.hpp"
#include "base/context.hpp"
#include "caption/assets.hpp"
#include "library/folders.hpp"
#include "media/runtime.hpp"

namespace fernquill {

namespace {

// The operating system and processor the program was built for.
constexpr const char* kOS =
#if defined(__linux__)
    "linux";
#elif defined(__APPLE__)
    "darwin";
#else
    "unknown";
#endif

// Fixed at compile time, so it names the build's target and not the machine's own processor.
constexpr const char* kArch =
#if defined(__x86_64__)
    "amd64";
#elif defined(__aarch64__)
    "arm64";
#else
    "unknown";
#endif

const char* flag(bool v) { return v ? "true" : "false"; }

}  // namespace

std::string buildPlatform() { return fmt::format("{}/{}", kOS, kArch); }

// Writes the report to out and returns an exit code: 0 when ffmpeg ran and gave its version,
// otherwise 1. Problems with the data folder or captioning are not counted.
int doctor(std::FILE* out, const std::string& resourcesDir) {
  fmt::print(out, "Fernquill on {}\n", buildPlatform());
  if (!resourcesDir.empty()) fmt::print(out, "resources: {}\n", resourcesDir);
  fmt::print(out, "ffmpeg: {} ({})\n", media::ToolPath("ffmpeg"), media::ToolSource());
  fmt::print(out, "ffprobe: {}\n", media::ToolPath("ffprobe"));
  bool ran = false;
  if (media::Available()) {
    // The limit of 20 seconds keeps an ffmpeg that hangs from blocking the report.
    auto [ctx, cancel] = base::WithTimeout(base::Context(), std::chrono::seconds(20));
    auto version = media::Version(ctx);
    cancel();
    if (version) {
      ran = true;
      fmt::print(out, "version: {}\n", *version);
    } else {
      fmt::print(out, "version: FAILED to run ffmpeg: {}\n", version.error().Text());
    }
    // Printed even when the version call failed, so the report can show both lines.
    media::Capabilities caps = media::Caps();
    fmt::print(out, "features: vid.stab {}, libx265 {}, NVENC {}, VideoToolbox {}\n", flag(caps.VidStab),
               flag(caps.X265), flag(caps.NVENC), flag(caps.VideoToolbox));
  } else {
    fmt::print(out, "ffmpeg: NOT FOUND \u2014 imports, previews and rendering won't work\n");
  }
  // Without a data folder both this line and the captioning line are left out, since the
  // captioning files are looked up inside it.
  if (auto data = library::DataDir()) {
    fmt::print(out, "data: {}\n", data->string());
    if (std::string why = caption::Unavailable(); !why.empty()) {
      fmt::print(out, "captioning: not offered ({})\n", why);
    } else {
      fmt::print(out, "captioning: installed {}\n", flag(caption::PathsIn(*data).Installed()));
    }
  }
  std::fflush(out);
  // Finding ffmpeg is not enough for 0; it must also have run.
  return ran ? 0 : 1;
}

}  // namespace fernquill
