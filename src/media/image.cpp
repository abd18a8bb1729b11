/*
 * Turns encoded bytes into RGBA pixels, choosing the decoder by the leading bytes rather than by a
 * file name. WebP goes to libwebp and the other recognised formats to stb_image; both paths copy
 * the pixels into the Image's own vector and release the library's buffer.
 */
#include "media/image.hpp"

#include <cstring>

#include <stb_image.h>
#include <webp/decode.h>

namespace media {

namespace {

enum class Format { Unknown, JPEG, PNG, GIF, BMP, WebP };

Format sniff(std::string_view b) {
  auto starts = [&b](std::string_view magic) { return b.substr(0, magic.size()) == magic; };
  if (starts("\xFF\xD8\xFF")) return Format::JPEG;
  if (starts("\x89PNG\r\n\x1A\n")) return Format::PNG;
  if (starts("GIF87a") || starts("GIF89a")) return Format::GIF;
  if (starts("BM")) return Format::BMP;
  // The four bytes between the two tags hold the RIFF size and are not compared. The length test
  // comes first because substr throws when its start lies past the end.
  if (b.size() >= 12 && starts("RIFF") && b.substr(8, 4) == "WEBP") return Format::WebP;
  return Format::Unknown;
}

base::Result<Image> decodeWebP(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  int w = 0, h = 0;
  uint8_t* pix = WebPDecodeRGBA(data, bytes.size(), &w, &h);
  if (pix == nullptr) return base::Failf("could not decode the image: invalid WebP data");
  Image img{w, h, std::vector<uint8_t>(pix, pix + static_cast<size_t>(w) * h * 4)};
  WebPFree(pix);
  return img;
}

base::Result<Image> decodeStb(std::string_view bytes) {
  // stb_image takes the length as an int, so a larger input has to stop before the cast.
  if (bytes.size() > INT32_MAX) return base::Failf("could not decode the image: too large");
  int w = 0, h = 0, channels = 0;
  // The final 4 asks for four channels whatever the source has, which the size of the copy below
  // relies on.
  stbi_uc* pix = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                       &w, &h, &channels, 4);
  if (pix == nullptr) return base::Failf("could not decode the image: {}", stbi_failure_reason());
  Image img{w, h, std::vector<uint8_t>(pix, pix + static_cast<size_t>(w) * h * 4)};
  stbi_image_free(pix);
  return img;
}

}  // namespace

base::Result<Image> DecodeImage(std::string_view bytes) {
  switch (sniff(bytes)) {
    case Format::WebP:
      return decodeWebP(bytes);
    case Format::JPEG:
    case Format::PNG:
    case Format::GIF:
    case Format::BMP:
      return decodeStb(bytes);
    case Format::Unknown:
      break;
  }
  return base::Failf("could not decode the image: unknown format");
}

}  // namespace media
