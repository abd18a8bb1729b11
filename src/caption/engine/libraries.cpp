/*
 * Opens the llama.cpp shared libraries and gathers their functions in one table for the process.
 * loadLlama runs load on its first call and then gives callers that table or the same error. load
 * also installs quiet as the log callback, which keeps the latest error text until
 * takeLibraryError collects and clears it.
 */
#include "caption/engine/libraries.hpp"

#include <dlfcn.h>

#include <mutex>
#include <utility>
#include <system_error>

#include "base/unicode.hpp"

namespace engine {

namespace {

// Guards lastError, since the libraries may log from other threads.
std::mutex errorMu;
std::string lastError;

// Library messages go nowhere, except that the last error is kept to name
// the cause of a failed load.
void quiet(ggml_log_level level, const char* text, void*) {
  if (level != GGML_LOG_LEVEL_ERROR || text == nullptr) return;
  std::string message = base::TrimSpace(text);
  if (message.empty()) return;
  std::lock_guard lock(errorMu);
  lastError = std::move(message);
}

base::Result<llamaAPI> load(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    return base::Failf("could not load llama.cpp: no library folder {}", folder.string());
  }
  std::vector<void*> handles;
  for (const char* name : {"ggml", "ggml-base", "llama", "mtmd"}) {
    std::filesystem::path file = folder / libraryFile(name);
    // The libraries find their own dependencies beside them through their
    // run path.
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      const char* why = dlerror();
      return base::Failf("could not load llama.cpp: {}", why != nullptr ? why : file.string());
    }
    // The handles stay open after success because the table's pointers lead into these libraries.
    handles.push_back(h);
  }
  llamaAPI api;
  std::string missing;
  auto resolve = [&](const char* name) -> void* {
    for (void* h : handles) {
      if (void* p = dlsym(h, name)) return p;
    }
    // The first missing name is kept for the message; one missing function makes the whole load
    // fail.
    if (missing.empty()) missing = name;
    return nullptr;
  };
#define FQ_LLAMA_RESOLVE(name) api.name = reinterpret_cast<decltype(api.name)>(resolve(#name));
  FQ_LLAMA_FUNCTIONS(FQ_LLAMA_RESOLVE)
#undef FQ_LLAMA_RESOLVE
  if (!missing.empty()) return base::Failf("could not load llama.cpp: missing function {}", missing);

  // Set before the backends load, so that their errors are kept too.
  api.llama_log_set(quiet, nullptr);
  api.mtmd_helper_log_set(quiet, nullptr);
  api.llama_backend_init();
  api.ggml_backend_load_all_from_path(folder.c_str());
  if (api.ggml_backend_dev_count() == 0) {
    return base::Failf("could not load llama.cpp: no device backend in {}", folder.string());
  }
  return api;
}

}  // namespace

std::string takeLibraryError() {
  std::lock_guard lock(errorMu);
  return std::exchange(lastError, std::string());
}

std::string libraryFile(std::string_view name) { return "lib" + std::string(name) + ".so"; }

base::Result<const llamaAPI*> loadLlama(const std::filesystem::path& folder) {
  static std::once_flag once;
  static base::Result<llamaAPI> outcome = base::Failf("could not load llama.cpp: not loaded");
  // The first folder decides for the process: later calls get its outcome, failure included, even
  // when they name another.
  std::call_once(once, [&] { outcome = load(folder); });
  if (!outcome) return base::Fail(outcome.error());
  return &*outcome;
}

}  // namespace engine
