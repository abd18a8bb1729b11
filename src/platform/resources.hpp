// Where the program's own read-only files are.
#pragma once

#include <filesystem>

#include "base/error.hpp"

namespace platform {

// ResourcesDir is the folder "resources" beside the running executable; the
// build copies what the program reads at run time there.
base::Result<std::filesystem::path> ResourcesDir();

}  // namespace platform
