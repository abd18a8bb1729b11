// Pictures of listed clips: a thumbnail drawn from the clip's id, and a
// preview video made with ffmpeg once and kept in the state folder.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "base/process.hpp"
#include "base/time.hpp"
#include "base/unicode.hpp"
#include "tools/portal-standin/internal.hpp"

namespace standin {

namespace fs = std::filesystem;

namespace {

struct rgb {
  double r, g, b;
};

rgb hueColour(double h, double s, double v) {
  h = std::fmod(h, 360.0) / 60.0;
  double c = v * s, x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1)), m = v - c;
  rgb out{0, 0, 0};
  int sector = static_cast<int>(h);
  switch (sector) {
    case 0: out = {c, x, 0}; break;
    case 1: out = {x, c, 0}; break;
    case 2: out = {0, c, x}; break;
    case 3: out = {0, x, c}; break;
    case 4: out = {x, 0, c}; break;
    default: out = {c, 0, x}; break;
  }
  return {out.r + m, out.g + m, out.b + m};
}

}  // namespace

uint64_t hashOf(std::string_view s) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// thumbnailJPEG draws a small landscape (sky, sun, hills, water) whose
// colours and shapes follow the clip's id, so that every clip has its own
// picture; flat gives one grey.
std::string thumbnailJPEG(std::string_view id, bool flat) {
  constexpr int w = 320, h = 180;
  std::vector<unsigned char> px(static_cast<size_t>(w * h * 3));
  uint64_t seed = hashOf(id);
  double hue = static_cast<double>(seed % 360);
  double horizon = 70 + static_cast<double>((seed >> 9) % 50);
  double sunX = 40 + static_cast<double>((seed >> 17) % 240), sunY = 25 + static_cast<double>((seed >> 25) % 40);
  double wave = 0.02 + static_cast<double>((seed >> 33) % 20) / 1000.0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      rgb c{0.5, 0.5, 0.5};
      if (!flat) {
        double hill = horizon + 14 * std::sin(x * wave + static_cast<double>(seed % 7));
        if (y < hill) {
          c = hueColour(hue + 180, 0.35, 0.95 - 0.4 * y / hill);
          double d = std::hypot(x - sunX, y - sunY);
          if (d < 16) c = {1.0, 0.93, 0.7};
        } else if (y < hill + 30) {
          c = hueColour(hue + 90, 0.55, 0.35 + 0.1 * std::sin(x * 0.1));
        } else {
          c = hueColour(hue + 200, 0.5, 0.3 + 0.15 * ((x + y) % 23) / 23.0);
        }
      }
      unsigned char* p = &px[static_cast<size_t>((y * w + x) * 3)];
      p[0] = static_cast<unsigned char>(std::clamp(c.r, 0.0, 1.0) * 255);
      p[1] = static_cast<unsigned char>(std::clamp(c.g, 0.0, 1.0) * 255);
      p[2] = static_cast<unsigned char>(std::clamp(c.b, 0.0, 1.0) * 255);
    }
  }
  std::string out;
  stbi_write_jpg_to_func(
      [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), static_cast<size_t>(size)); },
      &out, w, h, 3, px.data(), 85);
  return out;
}

namespace {

// fileSafe turns an id into a file name.
std::string fileSafe(std::string_view id) {
  std::string out;
  for (char c : id) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
  return out.empty() ? "_" : out;
}

std::mutex previewMu;  // one preview is made at a time

}  // namespace

// previewFile is the clip's preview video in the state folder, made with
// ffmpeg the first time it is asked for and kept.
base::Result<std::string> previewFile(const std::string& stateDir, std::string_view id) {
  fs::path dir = fs::path(stateDir) / "previews";
  fs::path file = dir / (fileSafe(id) + "-" + fmt::format("{:08x}", hashOf(id) & 0xffffffff) + ".mp4");
  std::lock_guard lock(previewMu);
  std::error_code ec;
  if (fs::exists(file, ec)) return file.string();
  fs::create_directories(dir, ec);
  if (ec) return base::Failf("could not make {}: {}", dir.string(), ec.message());
  std::string ffmpeg = "ffmpeg";
  if (const char* d = std::getenv("FERNQUILL_FFMPEG_DIR"); d && *d) ffmpeg = (fs::path(d) / "ffmpeg").string();
  fs::path part = file;
  part += ".part.mp4";
  uint64_t seed = hashOf(id);
  base::ProcessOptions p;
  p.argv = {ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            fmt::format("testsrc2=size=320x180:rate=25:duration=2"), "-vf", fmt::format("hue=h={}", seed % 360),
            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
            part.string()};
  base::RunOptions opts;
  opts.stderrTail = 4096;
  auto run = base::Run(base::Context::Background(), p, opts);
  if (!run) return base::Fail(run.error());
  if (!run->status.Success()) {
    fs::remove(part, ec);
    return base::Failf("ffmpeg failed: {}", run->err);
  }
  fs::rename(part, file, ec);
  if (ec) return base::Failf("could not keep the preview: {}", ec.message());
  return file.string();
}

}  // namespace standin
