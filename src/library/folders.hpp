// The program's per-user folders, the per-draft work folders, draft ids, the
// quick content fingerprint and the free-space query. None of these keeps
// state; all may be called from background tasks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace library {

// DataDir is $XDG_DATA_HOME (when not empty, else ~/.local/share) joined
// with "fernquill".
base::Result<std::filesystem::path> DataDir();

// configFile and cacheFile join the elements to the program's configuration
// or cache folder ("fernquill" under the user's folder).
base::Result<std::filesystem::path> configFile(const std::vector<std::string_view>& elems);
base::Result<std::filesystem::path> cacheFile(const std::vector<std::string_view>& elems);

// ConfigFile("drafts.json") is the path of a file in the configuration folder;
// ConfigFile() the folder itself.
template <class... Elems>
base::Result<std::filesystem::path> ConfigFile(const Elems&... elems) {
  return configFile({std::string_view(elems)...});
}
template <class... Elems>
base::Result<std::filesystem::path> CacheFile(const Elems&... elems) {
  return cacheFile({std::string_view(elems)...});
}

// WorkRoot is the folder "clips" in the data folder.
base::Result<std::filesystem::path> WorkRoot();

// ValidID accepts an id that can name a work folder: one path element of
// its own, not "." or "..".
bool ValidID(std::string_view id);

// WorkDir is the work folder of a draft id. An id that is not one safe path
// element fails with "invalid clip id %q".
base::Result<std::filesystem::path> WorkDir(std::string_view id);

// RemoveWorkDir deletes a draft's work folder with everything in it; a
// missing folder is no error, an invalid id deletes nothing.
base::Status RemoveWorkDir(std::string_view id);

// NewID is 12 random bytes as 24 lower-case hex digits.
std::string NewID();

// Fingerprint hashes a file's size, its first 4 MiB and, for files over
// 8 MiB, its last 4 MiB: 32 lower-case hex digits.
base::Result<std::string> Fingerprint(const std::filesystem::path& path);

// FreeSpace is the free space available to the user on the volume holding
// path; (0, false) when it cannot be queried.
std::pair<uint64_t, bool> FreeSpace(const std::filesystem::path& path);

// IsVideo tells a video file by its extension: mp4, mov, mxf, avi or m4v,
// in any letter case.
bool IsVideo(std::string_view path);

// extensionOf is the text from the last dot of the last path element
// (slash or backslash separated), dot included; empty without one.
std::string_view extensionOf(std::string_view path);

}  // namespace library
