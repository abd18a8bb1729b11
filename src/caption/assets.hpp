// The captioning assets: the llama.cpp libraries (a release archive), the
// vision-language model and its vision projector. Where they live under the
// data folder, whether they are installed, and the installer that downloads
// them with resumption, checks their size and SHA-256 and unpacks the
// libraries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

namespace caption {

// The variable naming the JSON file with the model and projector rows (and,
// for tests, a replacement archive row):
//   {"model": {"url", "size", "sha256"}, "projector": {…},
//    "archive": {"name", "url", "size", "sha256"}}
inline constexpr std::string_view kAssetsVariable = "FERNQUILL_CAPTION_ASSETS";

// asset is one downloadable file.
struct asset {
  std::string Name;    // file name
  std::string URL;     // download address; a plain path or file:// is read from disk
  std::string SHA256;  // 64 lower-case hex digits
  int64_t Size = 0;    // exact size in bytes
};

// The file names of the model files, and those of the model used before.
inline constexpr std::string_view kModelName = "gemma-4-E2B-it-Q4_0.gguf";
inline constexpr std::string_view kProjectorName = "mmproj-gemma-4-E2B-it-Q8_0.gguf";
const std::vector<std::string>& obsoleteModelFiles();

// llamaArchives is the built-in archive row per platform key ("linux/amd64").
const std::map<std::string, asset>& llamaArchives();
// platformKey is the running platform's key.
std::string platformKey();
// The rows in use: the archive of this platform (the assets file may replace
// it), and the model and projector rows of the assets file.
std::optional<asset> archiveAsset();
std::optional<asset> modelAsset();
std::optional<asset> projectorAsset();

// libraryPatterns is the library file-name pattern per operating system.
const std::map<std::string, std::string>& libraryPatterns();

// Paths are the captioning folders under the data folder.
struct Paths {
  std::filesystem::path Root;    // the data folder; downloads of the archive are staged here
  std::filesystem::path Lib;     // Root/llama: the libraries and the stamp file
  std::filesystem::path Models;  // Root/models: the model and projector files

  bool Empty() const { return Root.empty(); }
  std::filesystem::path Model() const { return Models / kModelName; }
  std::filesystem::path Projector() const { return Models / kProjectorName; }
  std::filesystem::path libStamp() const { return Lib / ".fernquill-asset"; }

  // Installed is true when the stamp names the current archive and both
  // model files have exactly their sizes. Nothing is hashed.
  bool Installed() const;
  // LibrariesOnly is true when only the libraries need (re)installing.
  bool LibrariesOnly() const;
  // Install downloads and unpacks what is missing; progress (may be empty)
  // hears (bytes done, bytes total).
  base::Status Install(const base::Context& ctx, const std::function<void(int64_t, int64_t)>& progress) const;

  bool modelsInstalled() const;
};

// PathsIn gives the captioning folders under a data folder.
Paths PathsIn(const std::filesystem::path& dataDir);

// Supported reports whether captioning can be offered: this platform has an
// archive row and the assets file gives the model rows.
bool Supported();
// Unavailable says why captioning is not offered; empty when it is.
std::string Unavailable();

// The installer's steps.
extern const base::ErrorKind errIntegrity;  // "integrity check failed"
// progressFunc hears signed changes of the bytes done.
using progressFunc = std::function<void(int64_t)>;
base::Status fetch(const base::Context& ctx, const asset& a, const std::filesystem::path& dest,
                   const progressFunc& step);
// fetchOnce downloads one asset to dest; resumed tells whether it went on
// from a partial file.
base::Status fetchOnce(const base::Context& ctx, const asset& a, const std::filesystem::path& dest,
                       const progressFunc& step, bool& resumed);
base::Status verify(const asset& a, const std::filesystem::path& file);
// extractLibs writes the archive's library files, flat, into lib.
base::Status extractLibs(const std::filesystem::path& archive, const std::filesystem::path& lib,
                         std::string_view os);
// writeEntry writes one file of size bytes from read into the folder open
// as dirFD, named name, replacing what was there.
base::Status writeEntry(int dirFD, const std::string& name, int64_t size,
                        const std::function<base::Result<size_t>(char*, size_t)>& read);

}  // namespace caption
