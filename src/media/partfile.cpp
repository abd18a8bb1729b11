#include "media/partfile.hpp"

#include <filesystem>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace media {

std::string extensionOf(std::string_view path) {
  auto sep = path.find_last_of("/\\");
  auto name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(name.substr(dot));
}

std::string partPath(const std::string& path) { return path + ".part" + extensionOf(path); }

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

}  // namespace media
