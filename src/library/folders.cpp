/*
 * Works out where the program keeps its per-user files, names and deletes clip work folders, and
 * examines files by content, free space and extension. The data paths build on one another, from
 * DataDir through WorkRoot to WorkDir, and RemoveWorkDir deletes only a path that WorkDir has
 * accepted. The path functions compute names without creating the folders, so a returned path need
 * not exist.
 */
#include "library/folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/quote.hpp"
#include "base/unicode.hpp"
#include "platform/folders.hpp"

namespace library {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppFolder = "fernquill";
constexpr int64_t kWindow = 4 << 20;  // 4 MiB

fs::path join(fs::path base, const std::vector<std::string_view>& elems) {
  for (auto e : elems) base /= fs::path(std::string(e));
  return base;
}

std::string hex(const unsigned char* bytes, size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

bool ValidID(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  // The explicit length 3 keeps the NUL in the search set, since a plain literal would end before
  // it. A NUL inside an id would cut the path short in system calls.
  return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

base::Result<fs::path> DataDir() {
  const char* xdg = ::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return fs::path(xdg) / kAppFolder;
  auto home = platform::UserHomeDir();
  if (!home) return base::Fail(home.error());
  return *home / ".local" / "share" / kAppFolder;
}

base::Result<fs::path> configFile(const std::vector<std::string_view>& elems) {
  auto dir = platform::UserConfigDir();
  if (!dir) return base::Fail(dir.error());
  return join(*dir / kAppFolder, elems);
}

base::Result<fs::path> cacheFile(const std::vector<std::string_view>& elems) {
  auto dir = platform::UserCacheDir();
  if (!dir) return base::Fail(dir.error());
  return join(*dir / kAppFolder, elems);
}

base::Result<fs::path> WorkRoot() {
  auto dir = DataDir();
  if (!dir) return dir;
  return *dir / "clips";
}

base::Result<fs::path> WorkDir(std::string_view id) {
  // Checked before joining, because an id such as "../x" or "/x" would lead out of the clips
  // folder, and RemoveWorkDir deletes whatever path comes back.
  if (!ValidID(id)) return base::Failf("invalid clip id {}", base::Quote(id));
  auto root = WorkRoot();
  if (!root) return root;
  return *root / std::string(id);
}

base::Status RemoveWorkDir(std::string_view id) {
  auto dir = WorkDir(id);
  if (!dir) return base::Fail(dir.error());
  std::error_code ec;
  fs::remove_all(*dir, ec);
  if (ec) return base::Failf("remove {}: {}", dir->string(), ec.message());
  return {};
}

std::string NewID() {
  std::array<unsigned char, 12> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // The random source of the operating system never fails in practice;
    // fall back to it directly rather than hand out a predictable id.
    arc4random_buf(bytes.data(), bytes.size());
  }
  return hex(bytes.data(), bytes.size());
}

base::Result<std::string> Fingerprint(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::ErrnoError(fmt::format("open {}", path.string()), errno));
  // Closes the descriptor on every return below, including the error returns.
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } closeOnExit{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::Fail(base::ErrnoError(fmt::format("stat {}", path.string()), errno));
  int64_t size = st.st_size;

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1) return base::Failf("sha-256 unavailable");
  // The size goes in as decimal text ended by a NUL, so its digits can't run into the content. A
  // file of 12 bytes starts the hash input with "12" and the NUL.
  std::string head = std::to_string(size);
  head.push_back('\0');
  EVP_DigestUpdate(sha.get(), head.data(), head.size());

  std::vector<char> buf(1 << 20);
  // feed hashes up to want bytes from the current position, stopping at the end.
  auto feed = [&](int64_t want) -> base::Status {
    // A read may deliver less than asked, so want falls by what actually arrived. An interrupted
    // read is repeated, and the end of the file stops the loop without an error.
    while (want > 0) {
      ssize_t n = ::read(fd, buf.data(), static_cast<size_t>(std::min<int64_t>(want, buf.size())));
      if (n < 0) {
        if (errno == EINTR) continue;
        return base::Fail(base::ErrnoError(fmt::format("read {}", path.string()), errno));
      }
      if (n == 0) break;
      EVP_DigestUpdate(sha.get(), buf.data(), static_cast<size_t>(n));
      want -= n;
    }
    return {};
  };
  if (auto s = feed(kWindow); !s) return base::Fail(s.error());
  // Above 8 MiB the two windows can't overlap. For a 10 MiB file they cover the first 4 MiB and
  // then 6 to 10 MiB.
  if (size > 2 * kWindow) {
    if (::lseek(fd, size - kWindow, SEEK_SET) < 0) {
      return base::Fail(base::ErrnoError(fmt::format("seek {}", path.string()), errno));
    }
    if (auto s = feed(kWindow); !s) return base::Fail(s.error());
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(sha.get(), digest, &len);
  // Keeps the first 16 of SHA-256's 32 bytes, which gives 32 digits. Changing this or the hashed
  // input would make new fingerprints differ from any computed before.
  return hex(digest, 16);
}

// The flag tells a full volume (0, true) from a failed query (0, false).
std::pair<uint64_t, bool> FreeSpace(const fs::path& path) {
  auto bytes = platform::AvailableBytes(path);
  if (!bytes) return {0, false};
  return {*bytes, true};
}

std::string_view extensionOf(std::string_view path) {
  // The test runs before the decrement, so the unsigned index reaches 0 and stops without
  // wrapping. "a.b/clip" meets the slash first and gives nothing; "clip.old.MP4" gives ".MP4". The
  // view returned points into path and must not outlive its text.
  for (size_t i = path.size(); i-- > 0;) {
    char c = path[i];
    if (c == '/' || c == '\\') break;
    if (c == '.') return path.substr(i);
  }
  return {};
}

bool IsVideo(std::string_view path) {
  std::string_view ext = extensionOf(path);
  // A name ending in a dot yields just ".", with nothing to compare.
  if (ext.size() < 2) return false;
  std::string lower = base::ToLower(ext.substr(1));
  for (const char* known : {"mp4", "mov", "mxf", "avi", "m4v"}) {
    if (lower == known) return true;
  }
  return false;
}

}  // namespace library
