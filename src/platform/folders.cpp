/*
 * Finds the user's home, config and cache folders and asks the file system for free space. The
 * environment comes first: xdgDir takes an absolute path from its variable, else a name under
 * UserHomeDir, which itself falls back to the password database. The folders are neither created
 * nor checked for existence.
 */
#include "platform/folders.hpp"

#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
  const char* v = ::getenv(name);
  return v ? std::string(v) : std::string();
}

base::Result<fs::path> xdgDir(const char* variable, const char* underHome) {
  if (std::string v = env(variable); !v.empty()) {
    // A relative value is an error, not a reason to fall back to the home folder.
    if (!fs::path(v).is_absolute()) return base::Failf("path in ${} is relative", variable);
    return fs::path(v);
  }
  auto home = UserHomeDir();
  if (!home) return base::Fail(base::Error(fmt::format("neither ${} nor $HOME are defined", variable)));
  return *home / underHome;
}

}  // namespace

base::Result<fs::path> UserHomeDir() {
  if (std::string home = env("HOME"); !home.empty()) return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may give -1, hence the fixed size. The strings of pw point into buf, so buf must
  // outlive their use.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // A return of 0 with found still null means the user has no entry.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] != '\0') {
    return fs::path(found->pw_dir);
  }
  return base::Fail(base::Error("$HOME is not defined"));
}

base::Result<fs::path> UserConfigDir() { return xdgDir("XDG_CONFIG_HOME", ".config"); }

base::Result<fs::path> UserCacheDir() { return xdgDir("XDG_CACHE_HOME", ".cache"); }

std::optional<uint64_t> AvailableBytes(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  // f_bavail leaves out blocks reserved for root and counts in f_frsize units: 1000 blocks of 4096
  // bytes give 4096000.
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

}  // namespace platform
