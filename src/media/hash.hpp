// Perceptual hashes of stills: a 64-bit fingerprint of an image's brightness
// layout, compared by the number of differing bits, to spot the same shot in
// two clips.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "media/image.hpp"

namespace media {

// Hash holds one bit per cell of an 8-row grid: bit row × 8 + column (bit 0
// the least significant) is set when that cell of an 8 × 9 grid of mean
// brightness is brighter than its right-hand neighbour.
struct Hash {
  uint64_t Value = 0;

  // Distance is the number of differing bits.
  int Distance(Hash other) const;
  bool operator==(const Hash&) const = default;
};

// HashImage hashes an image; the bool is true when the image has enough
// contrast for the hash to mean something (not flat).
std::pair<Hash, bool> HashImage(const Image& image);
// HashBytes decodes an encoded image (by content) and hashes it.
base::Result<std::pair<Hash, bool>> HashBytes(std::string_view bytes);
// HashFiles hashes each readable, decodable and not flat image, in order;
// the other files are skipped.
std::vector<Hash> HashFiles(const std::vector<std::string>& paths);

// Matches is true when some hash of the list is at most 8 bits from h.
bool Matches(Hash h, const std::vector<Hash>& list);
// Similarity is the share of a's hashes that have a hash of b at most 10
// bits away; 0 when either list is empty.
double Similarity(const std::vector<Hash>& a, const std::vector<Hash>& b);

}  // namespace media
