// Reading whole files.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace base {

// kNotExist marks a failure because a file or folder does not exist.
inline const ErrorKind kNotExist{"notExist"};

// ReadFile returns the whole content of a file: "open <path>: …" (kind
// kNotExist for a missing file) or "read <path>: …" on failure.
Result<std::string> ReadFile(const std::filesystem::path& path);

}  // namespace base
