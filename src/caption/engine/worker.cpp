#include "caption/engine/worker.hpp"

#include "base/log.hpp"

namespace engine {

// This build has no model engine: the worker cannot load a model, which is
// one of its failures.
int RunWorker(const std::vector<std::string>&, std::FILE*, std::FILE*) {
  base::Log("the caption worker is not available in this build");
  return 1;
}

}  // namespace engine
