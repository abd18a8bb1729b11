// Helpers shared by the tests of the edit model, plan, rendering and proxies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "media/probe.hpp"

namespace media::testing_model {

// VideoDetails describes a progressive 8-bit H.264 clip of 10 s at 25 fps.
Details VideoDetails(int64_t width, int64_t height);

// FileNames lists the names in a folder, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& dir);

// ProbeOrFail probes a file, failing the test when it can't.
Details ProbeOrFail(const std::filesystem::path& path);

}  // namespace media::testing_model
