// Screenshots of real windows, written for people to look at.
#pragma once

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/testing.hpp"

namespace testing_support {

// SaveScreenshot writes RGBA pixels as a PNG into the build's "screenshots".
inline void SaveScreenshot(const std::string& name, const std::vector<uint8_t>& pixels, int width, int height) {
  auto out = BinaryDir() / "screenshots" / name;
  std::filesystem::create_directories(out.parent_path());
  EXPECT_TRUE(stbi_write_png(out.c_str(), width, height, 4, pixels.data(), width * 4)) << out;
}

}  // namespace testing_support
