// Local thumbnails: one small JPEG per local video file (a working copy or a
// rendered upload file) in the cache folder "thumbs", made in the background
// from the frame at a tenth of the clip, decoded once and kept in memory
// for the rest of the run, and drawn over a gradient placeholder.
#include <fmt/format.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "app/app.hpp"
#include "base/file.hpp"
#include "base/task.hpp"
#include "library/folders.hpp"
#include "media/runtime.hpp"

namespace fernquill {

namespace fs = std::filesystem;

namespace {

constexpr int kThumbWidth = 480;
constexpr double kThumbAt = 0.1;  // share of the duration
constexpr auto kThumbTimeout = std::chrono::seconds(30);
constexpr size_t kThumbWorkers = 2;

// gradientRect fills a rounded rectangle with a linear gradient running at
// angle degrees (CSS convention: 90 is left to right, 180 top to bottom).
void gradientRect(ImDrawList* dl, ImVec2 a, ImVec2 b, float radius, float angle, ui::Color from, ui::Color to) {
  int start = dl->VtxBuffer.Size;
  dl->AddRectFilled(a, b, IM_COL32_WHITE, radius);
  float rad = angle * float(M_PI) / 180;
  ImVec2 dir(std::sin(rad), -std::cos(rad));
  float w = b.x - a.x, h = b.y - a.y;
  float length = std::abs(w * dir.x) + std::abs(h * dir.y);
  ImVec2 centre((a.x + b.x) / 2, (a.y + b.y) / 2);
  for (int i = start; i < dl->VtxBuffer.Size; ++i) {
    ImDrawVert& v = dl->VtxBuffer[i];
    float t = length > 0 ? ((v.pos.x - centre.x) * dir.x + (v.pos.y - centre.y) * dir.y) / length + 0.5f : 0;
    ui::Color c = ui::Mix(from, to, std::clamp(t, 0.0f, 1.0f));
    // Anti-aliased fringes keep their fading.
    c.a = static_cast<uint8_t>(std::lround(c.a * ((v.col >> IM_COL32_A_SHIFT) & 0xff) / 255.0));
    v.col = c.U32();
  }
}

// thumbStore hands one decoded thumbnail to the UI thread.
void thumbStore(app* a, const std::shared_ptr<base::uiWindow>& w, const std::string& path, media::Image img) {
  auto image = std::make_shared<media::Image>(std::move(img));
  w->Update([a, path, image] {
    a->localThumbs[path] = ui::Bitmap::FromRGBA(image->Width, image->Height, image->Pix);
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Files

base::Result<std::string> localThumbFile(const std::string& video) {
  struct stat st {};
  if (::stat(video.c_str(), &st) != 0) return base::Fail(base::ErrnoError("stat " + video, errno));
  int64_t mtime = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  std::string text = video;
  text.push_back('\0');
  text += std::to_string(int64_t(st.st_size));
  text.push_back('\0');
  text += std::to_string(mtime);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string name;
  for (int i = 0; i < 16; ++i) name += fmt::format("{:02x}", digest[i]);
  auto file = library::CacheFile("thumbs", name + ".jpg");
  if (!file) return base::Fail(file.error());
  return file->string();
}

base::Result<media::Image> loadOrMakeThumb(const std::string& video, double duration) {
  auto file = localThumbFile(video);
  if (!file) return base::Fail(file.error());
  if (auto bytes = base::ReadFile(*file)) {
    if (auto img = media::DecodeImage(*bytes)) return img;
  }

  std::error_code ec;
  fs::create_directories(fs::path(*file).parent_path(), ec);
  if (ec) return base::Failf("mkdir {}: {}", fs::path(*file).parent_path().string(), ec.message());
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kThumbTimeout);
  struct release {
    base::CancelFunc cancel;
    std::string tmp;
    ~release() {
      std::error_code ignored;
      fs::remove(tmp, ignored);
      cancel();
    }
  } done{cancel, *file + ".tmp.jpg"};

  if (duration <= 0) {
    auto d = media::Duration(ctx, video);
    if (!d) return base::Fail(d.error());
    duration = *d;
  }
  if (auto st = media::Frame(ctx, video, kThumbWidth, done.tmp, kThumbAt * duration); !st) {
    return base::Fail(st.error());
  }
  auto bytes = base::ReadFile(done.tmp);
  if (!bytes) return base::Fail(bytes.error());
  auto img = media::DecodeImage(*bytes);
  if (!img) return base::Fail(img.error());
  fs::rename(done.tmp, *file, ec);
  if (ec) return base::Failf("rename {}: {}", done.tmp, ec.message());
  return img;
}

// ---------------------------------------------------------------------------
// Requests

void app::ensureLocalThumbs(const std::vector<std::string>& paths) {
  auto requests = std::make_shared<std::vector<thumb>>();
  // Start-up asks for every draft at once: look the drafts up by path in one
  // pass rather than searching the library for each.
  std::unordered_map<std::string_view, const library::Clip*> byPath;
  if (paths.size() > 1) {
    byPath.reserve(library.Clips.size());
    for (const auto& c : library.Clips) byPath.emplace(c.Path, &c);
  }
  for (const auto& path : paths) {
    if (localThumbsRequested.contains(path)) continue;
    localThumbsRequested[path] = true;
    double duration = 0;
    const library::Clip* c = nullptr;
    if (byPath.empty()) {
      c = clipByPath(path);
    } else if (auto it = byPath.find(path); it != byPath.end()) {
      c = it->second;
    }
    if (c && c->Media) duration = c->Media->Duration;
    requests->push_back({path, duration});
  }
  if (requests->empty() || !window) return;

  // At most two workers take the requests in order.
  auto next = std::make_shared<std::atomic<size_t>>(0);
  std::shared_ptr<base::uiWindow> w = window;
  app* self = this;
  size_t workers = std::min(requests->size(), kThumbWorkers);
  for (size_t i = 0; i < workers; ++i) {
    base::Go([self, w, requests, next] {
      for (size_t k = (*next)++; k < requests->size(); k = (*next)++) {
        const thumb& t = (*requests)[k];
        // A thumbnail that can't be made leaves the placeholder, silently.
        if (auto img = loadOrMakeThumb(t.path, t.duration)) thumbStore(self, w, t.path, std::move(*img));
      }
    });
  }
}

void app::forgetThumbs(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    if (auto file = localThumbFile(path)) {
      std::error_code ignored;
      fs::remove(*file, ignored);
    }
    localThumbs.erase(path);
    localThumbsRequested.erase(path);
  }
}

// ---------------------------------------------------------------------------
// Drawing

void app::draftThumb(ui::Ctx& c, const library::Clip& draft, float width, float height, float radius) {
  std::string path = draft.Path;
  // Once the rendered upload file has its own thumbnail, that one shows.
  if (auto [file, ready] = uploadFile(draft); ready && !file.empty() && file != draft.Path) {
    ensureLocalThumbs({file});
    if (localThumbs.contains(file)) path = file;
  }
  localThumb(c, path, width, height, radius);
}

void app::localThumb(ui::Ctx& c, const std::string& path, float width, float height, float radius) {
  ImVec2 a = ImGui::GetCursorScreenPos();
  ImVec2 b(a.x + width, a.y + height);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ui::Color from = c.theme.accent.Alpha(0.28);
  ui::Color to = ui::Mix(c.theme.accent, c.theme.danger, 0.5).Alpha(0.18);
  gradientRect(dl, a, b, radius, 135, from, to);

  if (auto it = localThumbs.find(path); it != localThumbs.end() && it->second) {
    // Scaled to cover the box, the overflow cropped evenly.
    const ui::Bitmap& bmp = *it->second;
    ImVec2 uv0(0, 0), uv1(1, 1);
    if (bmp.Width() > 0 && bmp.Height() > 0 && width > 0 && height > 0) {
      float imageAspect = float(bmp.Width()) / float(bmp.Height());
      float boxAspect = width / height;
      if (imageAspect > boxAspect) {
        float keep = boxAspect / imageAspect;
        uv0.x = (1 - keep) / 2;
        uv1.x = 1 - uv0.x;
      } else {
        float keep = imageAspect / boxAspect;
        uv0.y = (1 - keep) / 2;
        uv1.y = 1 - uv0.y;
      }
    }
    float shown = ui::Fade(c, "thumb:" + path, 0.15);
    dl->AddImageRounded(bmp.ID(), a, b, uv0, uv1, ui::Color::RGBA(255, 255, 255).Alpha(shown).U32(), radius);
  } else if (height < 100) {
    float icon = 0.34f * height;
    ui::IconGlyph(dl, "film", ImVec2(a.x + (width - icon) / 2, a.y + (height - icon) / 2), icon,
                  c.theme.text.Alpha(0.8));
  }
  ImGui::Dummy(ImVec2(width, height));
}

}  // namespace fernquill
