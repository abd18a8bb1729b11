/*
 * Finds the caption assets under the data directory, records whether they are installed, and
 * creates the shared caption service with their paths.
 */
#include "app/app.hpp"
#include "library/folders.hpp"

namespace fernquill {

void app::initAI() {
  auto data = library::DataDir();
  if (!data) return;
  ai.paths = caption::PathsIn(*data);
  if (caption::Supported()) {
    ai.ready = ai.paths.Installed();
    ai.libsOnly = ai.paths.LibrariesOnly();
  }
  captioner = std::make_shared<caption::Service>(ai.paths, caption::Options{}, std::chrono::seconds(300));
}

}  // namespace fernquill
