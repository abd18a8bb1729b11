// The user's folders and free disk space, as the operating system reports them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/error.hpp"

namespace platform {

// UserHomeDir is $HOME, else the home folder of the user's account entry.
base::Result<std::filesystem::path> UserHomeDir();
// UserConfigDir is $XDG_CONFIG_HOME when set, else ~/.config.
base::Result<std::filesystem::path> UserConfigDir();
// UserCacheDir is $XDG_CACHE_HOME when set, else ~/.cache.
base::Result<std::filesystem::path> UserCacheDir();

// AvailableBytes is the space the calling user may still use on the volume
// that holds path; none when the query fails.
std::optional<uint64_t> AvailableBytes(const std::filesystem::path& path);

}  // namespace platform
