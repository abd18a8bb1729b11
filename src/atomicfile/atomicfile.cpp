/*
 * Write runs a fixed chain of system calls: make the parent folders, create the temporary file in
 * the target's own folder, set its rights, write, sync, close, rename. The helpers report failures
 * as a Status naming the step and path, and once the temporary file exists Write sends each
 * failure through one cleanup lambda. The JSON functions encode in memory first and then hand the
 * text to Write, so an encoding error never touches the disk.
 */
#include "atomicfile/atomicfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace atomicfile {

namespace fs = std::filesystem;

namespace {

// makeDirs creates dir and its missing parents, each with mode 0700.
base::Status makeDirs(const fs::path& dir) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return base::Fail(base::ErrnoError(fmt::format("mkdir {}", dir.string()), ENOTDIR));
  }
  // Parents come first: for "a/b/c" the calls make "a", then "a/b", then "a/b/c". The root is its
  // own parent, so the second test ends the recursion there.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto st = makeDirs(dir.parent_path()); !st) return st;
  }
  // EEXIST counts as success because another process may make the folder between the stat above
  // and this call.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::Fail(base::ErrnoError(fmt::format("mkdir {}", dir.string()), errno));
  }
  return {};
}

std::string randomSuffix() {
  // One generator per thread, seeded once, so concurrent writers need no lock.
  thread_local std::mt19937 rng{std::random_device{}()};
  return std::to_string(rng());
}

// createTemp opens a new file named ".<name>-<digits>" in dir exclusively.
base::Result<std::pair<int, fs::path>> createTemp(const fs::path& dir, const std::string& name) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    fs::path tmp = dir / ("." + name + "-" + randomSuffix());
    // O_EXCL makes the open fail if the name is taken, so a file of another writer is never
    // reused; the loop then draws a new suffix.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return std::pair{fd, tmp};
    if (errno != EEXIST) {
      return base::Fail(base::ErrnoError(fmt::format("open {}", tmp.string()), errno));
    }
  }
  return base::Failf("open {}: too many temporary files", (dir / ("." + name)).string());
}

// A write may take fewer bytes than asked: if 6 of 10 are taken, the view shrinks to the last 4
// and the loop goes on. A call interrupted by a signal is simply repeated.
base::Status writeAll(int fd, std::string_view data, const fs::path& tmp) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::ErrnoError(fmt::format("write {}", tmp.string()), errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

base::Status Write(const fs::path& path, std::string_view data) {
  fs::path dir = path.parent_path();
  if (auto st = makeDirs(dir); !st) return st;

  // Rename works only within one file system, hence the target's own folder; a bare file name has
  // no parent and uses ".".
  auto created = createTemp(dir.empty() ? fs::path(".") : dir, path.filename().string());
  if (!created) return base::Fail(created.error());
  auto [fd, tmp] = *created;

  // From here on the temporary file goes away on every way out; after the
  // rename there is nothing left to remove.
  bool renamed = false;
  auto cleanup = [&](base::Error err) -> base::Status {
    if (fd >= 0) ::close(fd);
    if (!renamed) ::unlink(tmp.c_str());
    return base::Fail(std::move(err));
  };

  // The mode given to open is reduced by the umask; this sets it exactly.
  if (::fchmod(fd, 0600) != 0) return cleanup(base::ErrnoError(fmt::format("chmod {}", tmp.string()), errno));
  if (auto st = writeAll(fd, data, tmp); !st) return cleanup(st.error());
  if (::fsync(fd) != 0) return cleanup(base::ErrnoError(fmt::format("sync {}", tmp.string()), errno));
  int closing = fd;
  // Cleared before the close so that cleanup can't close the number again, which another thread
  // may have been given by then.
  fd = -1;
  if (::close(closing) != 0) return cleanup(base::ErrnoError(fmt::format("close {}", tmp.string()), errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return cleanup(base::ErrnoError(fmt::format("rename {} {}", tmp.string(), path.string()), errno));
  }
  renamed = true;
  return {};
}

namespace {

template <class J>
base::Status writeJSON(const fs::path& path, const J& value) {
  std::string text;
  try {
    text = base::Dump(value);
  } catch (const std::exception& e) {
    return base::Failf("encode {}: {}", path.filename().string(), e.what());
  }
  return Write(path, text);
}

}  // namespace

base::Status WriteJSON(const fs::path& path, const base::json& value) { return writeJSON(path, value); }

base::Status WriteJSON(const fs::path& path, const base::ojson& value) { return writeJSON(path, value); }

}  // namespace atomicfile
