#include "caption/assets.hpp"

namespace caption {

Paths PathsIn(const std::filesystem::path& dataDir) {
  return Paths{dataDir, dataDir / "llama", dataDir / "models"};
}

bool Supported() { return false; }

// Without assets for this platform nothing can be installed.
bool Paths::Installed() const { return false; }

bool Paths::LibrariesOnly() const { return false; }

}  // namespace caption
