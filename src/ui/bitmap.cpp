#include "ui/bitmap.hpp"

#include <SDL.h>
#include <stb/stb_image.h>

#include <GL/gl.h>

#include "ui/app.hpp"

namespace ui {

namespace {

// currentGL is the graphics context current on this thread, or none.
void* currentGL() { return SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GL_GetCurrentContext() : nullptr; }

// currentOwner tells the application owning that context apart.
uint64_t currentOwner() {
  const Application* app = Application::Current();
  return app ? app->Serial() : 0;
}

// Without a texture the draw commands still need an id of their own.
ImTextureID placeholderID() {
  static int placeholder;
  return &placeholder;
}

}  // namespace

std::shared_ptr<Bitmap> Bitmap::FromRGBA(int width, int height, std::span<const uint8_t> rgba) {
  auto b = std::shared_ptr<Bitmap>(new Bitmap());
  b->Update(width, height, rgba);
  return b;
}

std::shared_ptr<Bitmap> Bitmap::Decode(std::span<const uint8_t> encoded) {
  int w = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load_from_memory(encoded.data(), int(encoded.size()), &w, &h, &n, 4);
  if (!pixels) return nullptr;
  auto b = FromRGBA(w, h, std::span<const uint8_t>(pixels, size_t(w) * h * 4));
  stbi_image_free(pixels);
  return b;
}

Bitmap::~Bitmap() {
  // A texture of a context that has gone went with it; its name may now be
  // another context's.
  if (texture_ && context_ && currentGL() == context_ && currentOwner() == owner_) glDeleteTextures(1, &texture_);
}

void Bitmap::Update(int width, int height, std::span<const uint8_t> rgba) {
  bool sameSize = width == width_ && height == height_;
  width_ = width;
  height_ = height;
  void* gl = currentGL();
  if (!gl || rgba.size() < size_t(width) * height * 4) return;
  if (texture_ && (context_ != gl || owner_ != currentOwner())) texture_ = 0;  // its context has gone
  if (texture_ && sameSize) {
    // The same size: the pixels go into the texture in place.
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    ++updates_;
    return;
  }
  if (!texture_) {
    glGenTextures(1, &texture_);
    context_ = gl;
    owner_ = currentOwner();
  }
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

ImTextureID Bitmap::ID() const {
  if (texture_) return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture_));
  return placeholderID();
}

void Image(const Bitmap& b, float w, float h, float radius) {
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddImageRounded(b.ID(), p, ImVec2(p.x + w, p.y + h), ImVec2(0, 0), ImVec2(1, 1),
                                              IM_COL32_WHITE, radius);
  ImGui::Dummy(ImVec2(w, h));
}

}  // namespace ui
