// The captioning assets: where the llama.cpp libraries and the model files
// live under the data folder, and whether they are installed.
#pragma once

#include <filesystem>

namespace caption {

// Paths are the captioning folders under the data folder.
struct Paths {
  std::filesystem::path Root;    // the data folder
  std::filesystem::path Lib;     // Root/llama: the libraries and the stamp file
  std::filesystem::path Models;  // Root/models: the model and projector files

  bool Empty() const { return Root.empty(); }
  // Installed is true when everything captioning needs is in place.
  bool Installed() const;
  // LibrariesOnly is true when only the libraries need (re)installing.
  bool LibrariesOnly() const;
};

// PathsIn gives the captioning folders under a data folder.
Paths PathsIn(const std::filesystem::path& dataDir);

// Supported reports whether the captioning assets are defined for the
// platform the program was built for. No assets are defined for this build.
bool Supported();

}  // namespace caption
