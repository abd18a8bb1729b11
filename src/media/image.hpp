// Still images in memory and their decoding from JPEG, PNG, GIF, BMP or WebP
// bytes, recognised by content.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace media {

// Image is an 8-bit RGBA picture (not premultiplied), rows top to bottom.
struct Image {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pix;  // Width × Height × 4 bytes

  const uint8_t* At(int x, int y) const { return Pix.data() + (static_cast<size_t>(y) * Width + x) * 4; }
};

// DecodeImage decodes a JPEG, PNG, GIF (its first frame), BMP or WebP image.
base::Result<Image> DecodeImage(std::string_view bytes);

}  // namespace media
