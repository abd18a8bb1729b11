/*
 * Boils a picture down to 64 comparisons between neighbouring cells of a coarse brightness grid,
 * so a rescaled copy gives nearly the same bits. HashFiles reads each path and passes its bytes to
 * HashBytes, which decodes them for HashImage; the flag returned beside the hash then decides
 * whether the file enters the list. Matches and Similarity share one search that counts differing
 * bits against a limit.
 */
#include "media/hash.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <fstream>
#include <sstream>

namespace media {

namespace {

constexpr int kRows = 8;
constexpr int kColumns = 9;
// A picture whose cell means span no more than 4 % of the range is flat.
constexpr double kFlatSpan = 2621.4;
constexpr int kMatchBits = 8;
constexpr int kSimilarBits = 10;

// channel16 widens an 8-bit channel to 16 bits, premultiplied by alpha.
double channel16(uint8_t c, uint8_t a) { return static_cast<double>(c) * 257 * a / 255; }

bool within(Hash h, const std::vector<Hash>& list, int bits) {
  return std::any_of(list.begin(), list.end(), [&](Hash other) { return h.Distance(other) <= bits; });
}

}  // namespace

int Hash::Distance(Hash other) const { return std::popcount(Value ^ other.Value); }

std::pair<Hash, bool> HashImage(const Image& image) {
  const int w = image.Width;
  const int h = image.Height;
  if (w <= 0 || h <= 0) return {Hash{}, false};
  // Thins out large pictures: 1920 × 1080 gives step 16, so 120 × 68 pixels are read. A shorter
  // side under 128 reads every pixel.
  const int step = std::max(1, std::min(w, h) / 64);

  std::array<double, kRows * kColumns> sum{};
  std::array<int64_t, kRows * kColumns> count{};
  for (int y = 0; y < h; y += step) {
    const int row = static_cast<int>(static_cast<int64_t>(y) * kRows / h);
    for (int x = 0; x < w; x += step) {
      const int column = static_cast<int>(static_cast<int64_t>(x) * kColumns / w);
      const uint8_t* p = image.At(x, y);
      double brightness = 0.299 * channel16(p[0], p[3]) + 0.587 * channel16(p[1], p[3]) + 0.114 * channel16(p[2], p[3]);
      sum[row * kColumns + column] += brightness;
      ++count[row * kColumns + column];
    }
  }

  std::array<double, kRows * kColumns> mean{};
  // A picture under 9 pixels wide or 8 high leaves cells without samples; the divisor of 1 makes
  // their mean 0 instead of dividing by zero.
  for (size_t i = 0; i < mean.size(); ++i) mean[i] = sum[i] / static_cast<double>(std::max<int64_t>(count[i], 1));

  Hash hash;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns - 1; ++column) {
      if (mean[row * kColumns + column] > mean[row * kColumns + column + 1]) {
        hash.Value |= uint64_t{1} << (row * 8 + column);
      }
    }
  }
  auto [lo, hi] = std::minmax_element(mean.begin(), mean.end());
  return {hash, *hi - *lo > kFlatSpan};
}

base::Result<std::pair<Hash, bool>> HashBytes(std::string_view bytes) {
  auto image = DecodeImage(bytes);
  if (!image) return base::Fail(image.error());
  return HashImage(*image);
}

std::vector<Hash> HashFiles(const std::vector<std::string>& paths) {
  std::vector<Hash> hashes;
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) continue;
    auto result = HashBytes(bytes.str());
    if (result && result->second) hashes.push_back(result->first);
  }
  return hashes;
}

bool Matches(Hash h, const std::vector<Hash>& list) { return within(h, list, kMatchBits); }

double Similarity(const std::vector<Hash>& a, const std::vector<Hash>& b) {
  if (a.empty() || b.empty()) return 0;
  // The share is taken over a alone, so swapping the lists can change it: one of four hashes near
  // b's only hash gives 0.25, the other way round 1.
  auto near = std::count_if(a.begin(), a.end(), [&](Hash h) { return within(h, b, kSimilarBits); });
  return static_cast<double>(near) / static_cast<double>(a.size());
}

}  // namespace media
