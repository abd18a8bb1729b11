// Bitmaps: RGBA images uploaded as textures the painter and views draw.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <span>

namespace ui {

// Bitmap is one texture. Make and update it on the UI thread. Without a
// GL context (headless windows) it keeps only its size.
class Bitmap {
 public:
  static std::shared_ptr<Bitmap> FromRGBA(int width, int height, std::span<const uint8_t> rgba);
  // Decode reads a PNG, JPEG, GIF or BMP; null when it cannot be decoded.
  static std::shared_ptr<Bitmap> Decode(std::span<const uint8_t> encoded);
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // Update replaces the pixels (and the size).
  void Update(int width, int height, std::span<const uint8_t> rgba);
  ImTextureID ID() const;
  int Width() const { return width_; }
  int Height() const { return height_; }
  // InPlaceUpdates counts the updates that kept the texture and its size.
  uint64_t InPlaceUpdates() const { return updates_; }

 private:
  Bitmap() = default;
  unsigned texture_ = 0;
  // The graphics context the texture was made in, and its application:
  // texture names belong to the context, and a later one hands the same
  // numbers out again (perhaps from the same address).
  void* context_ = nullptr;
  uint64_t owner_ = 0;
  int width_ = 0, height_ = 0;
  uint64_t updates_ = 0;
};

// Image draws a bitmap scaled into w × h as an item.
void Image(const Bitmap& b, float w, float h, float radius = 0);

}  // namespace ui
