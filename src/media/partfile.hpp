// Outputs are written under a temporary ".part" name and moved into place in
// one rename once they have passed their checks; the temporary file is
// removed on every other way out.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"

namespace media {

// extensionOf is the text from the last "." after the last path separator
// (slash or backslash); empty when there is none.
std::string extensionOf(std::string_view path);

// partPath is the temporary name of an output: path + ".part" + its
// extension (render-x.mp4 → render-x.mp4.part.mp4), so that ffmpeg still
// picks the container from the extension.
std::string partPath(const std::string& path);

// tempFile removes a temporary file on every way out of the scope that
// holds it; after a successful rename there is nothing left to remove.
class tempFile {
 public:
  explicit tempFile(std::string path) : path_(std::move(path)) {}
  ~tempFile();
  tempFile(const tempFile&) = delete;
  tempFile& operator=(const tempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// renameFile moves from onto to in one rename, replacing to.
base::Status renameFile(const std::string& from, const std::string& to);

// makeDirs creates a folder and its parents with mode 0755 (less the
// process's umask); an existing folder is fine.
base::Status makeDirs(const std::string& dir);

}  // namespace media
