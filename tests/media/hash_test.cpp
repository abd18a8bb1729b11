/*
 * Checks the image hash on three kinds of input: pixel buffers built in memory, encoded bytes and
 * files on disk. Buffers from solid have exact expected hashes, while frame has ffmpeg render
 * lavfi sources into a TempDir, so those tests need a working ffmpeg. Encoded variants of one
 * scene are compared by bit distance and not by equality, since lossy formats shift pixels. The
 * comparison functions get hand-written hashes with a known number of set bits, which pins their
 * limits without any image.
 */
#include "media/hash.hpp"

#include <gtest/gtest.h>

#include "support/testing.hpp"

namespace media {
namespace {

using testing_support::TempDir;

Image solid(int w, int h, uint8_t v) {
  Image img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, v)};
  // The fill also wrote v into the alpha bytes; every fourth byte from index 3 is set back to
  // opaque.
  for (size_t i = 3; i < img.Pix.size(); i += 4) img.Pix[i] = 255;
  return img;
}

// frame writes one frame of a lavfi source as an image file through ffmpeg.
std::string frame(const TempDir& dir, const std::string& name, const std::string& source,
                  const std::vector<std::string>& extra = {}) {
  std::string path = (dir / name).string();
  std::vector<std::string> argv{"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", source, "-frames:v", "1"};
  // Extra arguments go between the input and the output path, where ffmpeg reads them as output
  // options.
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(path);
  EXPECT_EQ(testing_support::RunTool(argv), 0) << name;
  return path;
}

TEST(HashImage, GreyIsZeroAndFlat) {
  auto [hash, notFlat] = HashImage(solid(200, 100, 128));
  EXPECT_EQ(hash.Value, 0u);
  EXPECT_FALSE(notFlat);
}

TEST(HashImage, LightLeftDarkRight) {
  Image img = solid(360, 160, 30);
  for (int y = 0; y < img.Height; ++y) {
    for (int x = 0; x < img.Width / 2; ++x) {
      uint8_t* p = img.Pix.data() + (static_cast<size_t>(y) * img.Width + x) * 4;
      p[0] = p[1] = p[2] = 220;
    }
  }
  auto [hash, notFlat] = HashImage(img);
  // Every row of the picture is the same, and so is every byte of the hash: 0x18, eight times.
  EXPECT_EQ(hash.Value, 0x1818181818181818u);
  EXPECT_TRUE(notFlat);
}

TEST(HashImage, TinyAndEmptyImages) {
  EXPECT_EQ(HashImage(Image{}).first.Value, 0u);
  EXPECT_FALSE(HashImage(Image{}).second);
  Image one = solid(1, 1, 255);
  EXPECT_NO_FATAL_FAILURE(HashImage(one));
}

TEST(Hash, DistanceMatchesAndSimilarity) {
  // Distances from a, which is 0, equal the other hash's set bits: 8, 9, 10 and 11.
  Hash a{0};
  Hash eight{0xFF};
  Hash nine{0x1FF};
  Hash ten{0x3FF};
  Hash eleven{0x7FF};
  EXPECT_EQ(a.Distance(nine), 9);
  // One close hash in the list is enough: eight matches although eleven doesn't. Nine bits are
  // already too many.
  EXPECT_TRUE(Matches(a, {eleven, eight}));
  EXPECT_FALSE(Matches(a, {nine, eleven}));
  EXPECT_FALSE(Matches(a, {}));

  std::vector<Hash> list{a, Hash{0xF0F0}, Hash{~0ull}};
  EXPECT_EQ(Similarity(list, list), 1);
  EXPECT_EQ(Similarity(list, {}), 0);
  EXPECT_EQ(Similarity({}, list), 0);
  // Similarity is more tolerant than Matches: 10 differing bits still count, 11 don't.
  EXPECT_EQ(Similarity({a}, {ten}), 1);
  EXPECT_EQ(Similarity({a}, {eleven}), 0);
  EXPECT_DOUBLE_EQ(Similarity({a, Hash{0xFFFFFF}}, {a}), 0.5);
}

TEST(HashBytes, EveryFormatByContent) {
  TempDir dir;
  const std::string scene = "testsrc2=s=320x180";
  std::string png = frame(dir, "scene.png", scene);
  auto reference = HashBytes(testing_support::ReadFile(png));
  ASSERT_TRUE(reference.has_value()) << reference.error().Text();
  EXPECT_TRUE(reference->second);
  // A misleading extension changes nothing: the content decides.
  for (std::string name : {"scene.jpg", "scene.gif", "scene.bmp", "scene.webp"}) {
    std::string path = frame(dir, name, scene);
    std::string renamed = path + ".img";
    std::filesystem::rename(path, renamed);
    auto got = HashBytes(testing_support::ReadFile(renamed));
    ASSERT_TRUE(got.has_value()) << name << ": " << got.error().Text();
    EXPECT_LE(got->first.Distance(reference->first), 4) << name;
  }
}

TEST(HashBytes, RejectsUnknownAndBrokenData) {
  // The explicit length of 16 keeps the zero bytes after RIFF, where a plain literal would end.
  for (std::string bytes : {std::string(), std::string("hello"), std::string("\x89PNG\r\n\x1A\n broken", 16),
                            std::string("RIFF\0\0\0\0WEBPVP8 ", 16)}) {
    auto got = HashBytes(bytes);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Text().rfind("could not decode the image", 0), 0u) << got.error().Text();
  }
}

TEST(HashFiles, SameSceneMatchesOtherScenesDoNot) {
  TempDir dir;
  std::string a = frame(dir, "a.png", "testsrc2=s=640x360");
  std::string aSmall = frame(dir, "a-small.jpg", "testsrc2=s=640x360", {"-vf", "scale=200:-2", "-q:v", "20"});
  std::string b = frame(dir, "b.png", "smptehdbars=s=640x360");
  std::string c = frame(dir, "c.jpg", "mandelbrot=s=640x360");
  std::string grey = frame(dir, "grey.png", "color=gray:s=64x64");
  std::string missing = (dir / "missing.png").string();
  std::string text = (dir / "notes.txt").string();
  testing_support::WriteFile(text, "not an image");

  // Results keep the input order, so indexes 0 to 3 are a, aSmall, b and c.
  std::vector<Hash> hashes = HashFiles({a, missing, grey, text, aSmall, b, c});
  ASSERT_EQ(hashes.size(), 4u);  // the missing, flat and undecodable files are skipped
  EXPECT_TRUE(Matches(hashes[0], {hashes[1]}));
  EXPECT_FALSE(Matches(hashes[0], {hashes[2], hashes[3]}));
  EXPECT_FALSE(Matches(hashes[2], {hashes[3]}));
  EXPECT_EQ(Similarity({hashes[0]}, {hashes[1]}), 1);
  EXPECT_EQ(Similarity({hashes[2], hashes[3]}, {hashes[0]}), 0);
}

}  // namespace
}  // namespace media
