/*
 * Path and folder helpers for writing an output beside its final name; failures come back as a
 * Status, except in the destructor, which ignores them.
 */
#include "media/partfile.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace media {

// "a.b/clip" has no extension, as the dot belongs to the folder; ".env" is all extension.
std::string extensionOf(std::string_view path) {
  auto sep = path.find_last_of("/\\");
  auto name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(name.substr(dot));
}

std::string partPath(const std::string& path) { return path + ".part" + extensionOf(path); }

// The error code form doesn't throw on a failed removal, and a file already renamed away is no
// error.
tempFile::~tempFile() {
  std::error_code ec;
  fs::remove(path_, ec);
}

base::Status renameFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return base::Fail(base::ErrnoError(fmt::format("rename {} {}", from, to), ec.value()));
  return {};
}

base::Status makeDirs(const std::string& dir) {
  fs::path partial;
  for (const fs::path& part : fs::path(dir)) {
    partial /= part;
    // A trailing slash yields an empty part.
    if (part.empty() || part == "/") continue;
    if (::mkdir(partial.c_str(), 0755) == 0 || errno == EEXIST) continue;
    return base::Fail(base::ErrnoError("mkdir " + partial.string(), errno));
  }
  // EEXIST also covers a plain file of that name, so the end result must be checked.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return base::Fail(base::ErrnoError("mkdir " + dir, errno));
  if (!S_ISDIR(st.st_mode)) return base::Fail(base::ErrnoError("mkdir " + dir, ENOTDIR));
  return {};
}

}  // namespace media
