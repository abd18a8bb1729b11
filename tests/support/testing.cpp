/*
 * Holds the scoped fixtures and small file and process helpers that tests build on. TempDir,
 * ScopedEnv and ScopedHome make their change in the constructor and undo it in the destructor, so
 * scopes must nest. Environment changes affect the whole process.
 */
#include "support/testing.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/process.hpp"

namespace testing_support {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "fq-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only folders removable again before removing.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The iterator enters a folder on the next increment, so access is granted just before it is
    // needed. Errors go to ec because a destructor must not throw.
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // old_ stays empty for an unset variable, which is distinct from one set to an empty string.
  if (const char* old = ::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

// dir_ is declared first, so it exists before the variables point into it, and they are restored
// before it is removed.
ScopedHome::ScopedHome()
    : home_("HOME", dir_.Path().string()),
      config_("XDG_CONFIG_HOME", (dir_.Path() / ".config").string()),
      cache_("XDG_CACHE_HOME", (dir_.Path() / ".cache").string()),
      data_("XDG_DATA_HOME", (dir_.Path() / ".local/share").string()) {}

std::string ReadFile(const fs::path& path) {
  // A file that can't be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, const std::string& data, fs::perms perms) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  out.close();
  // Set explicitly, so the umask has no say in the final mode.
  fs::permissions(path, perms);
}

fs::path SourceDir() {
  const char* dir = ::getenv("FQ_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::path(FQ_DEFAULT_SOURCE_DIR);
}

fs::path BinaryDir() {
  const char* dir = ::getenv("FQ_BINARY_DIR");
  return dir ? fs::path(dir) : fs::path(FQ_DEFAULT_BINARY_DIR);
}

int RunTool(const std::vector<std::string>& argv, std::string* out) {
  base::ProcessOptions opts;
  opts.argv = argv;
  auto result = base::Run(base::Context(), opts);
  if (!result) return -1;
  if (out) *out = result->out;
  // Follows the shell's convention: death by signal 9 gives 137. A command that could not be run
  // gives -1 and leaves out untouched.
  return result->status.signal ? 128 + result->status.signal : result->status.code;
}

}  // namespace testing_support
