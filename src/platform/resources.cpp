/*
 * Follows the /proc/self/exe link to the running binary, so the result does not depend on the
 * working directory.
 */
#include "platform/resources.hpp"

#include <system_error>

namespace platform {

base::Result<std::filesystem::path> ResourcesDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return base::Fail(base::ErrnoError("could not find the program's folder", ec.value()));
  return exe.parent_path() / "resources";
}

}  // namespace platform
