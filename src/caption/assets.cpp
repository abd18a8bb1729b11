/*
 * Installs the files captioning needs: an archive of shared libraries, a model and a projector.
 * Their descriptions come from a JSON file named by an environment variable or, for the archive,
 * also from values set at build time. Install passes each missing asset to fetch, which resumes a
 * .part file, verifies the digest and renames the file into place; the archive is then unpacked
 * and its digest written to a stamp. The installed checks later compare that stamp and the model
 * file sizes, without hashing again. The stamp has to come after unpacking, or half-unpacked
 * libraries would pass as installed.
 */
#include "caption/assets.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>

#include "base/file.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "base/unicode.hpp"
#include "caption/llama_archive.inc"
#include "caption/service.hpp"
#include "portal/settings.hpp"

namespace caption {

namespace fs = std::filesystem;

// Marks a size or digest mismatch from verify, which lets fetch tell damaged content from a
// network or disk error.
const base::ErrorKind errIntegrity{"integrity check failed"};

namespace {

constexpr int64_t kChunk = 1 << 20;                // download and hashing buffer, 1 MiB
constexpr int64_t kMaxEntry = int64_t{1} << 30;    // the largest library file, 1 GiB

#if defined(__x86_64__)
constexpr std::string_view kArch = "amd64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "arm64";
#else
constexpr std::string_view kArch = "unknown";
#endif
constexpr std::string_view kOS = "linux";

// Capitals are refused, so rowProblem lowers the digest before asking.
bool isHex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// assetsRead is the assets file as read: its rows (an empty object when
// there are none) and, when they could not be read, why not.
struct assetsRead {
  base::json rows = base::json::object();
  std::string path;
  std::string problem;
};

// readAssets reads the rows of FERNQUILL_CAPTION_ASSETS.
assetsRead readAssets() {
  assetsRead out;
  const char* path = std::getenv(std::string(kAssetsVariable).c_str());
  if (path == nullptr || *path == '\0') {
    out.problem = fmt::format("{} is not set", kAssetsVariable);
    return out;
  }
  out.path = path;
  std::error_code ec;
  if (!fs::exists(out.path, ec)) {
    out.problem = fmt::format("{} names {}, which does not exist", kAssetsVariable, out.path);
    return out;
  }
  auto text = base::ReadFile(out.path);
  if (!text) {
    out.problem = fmt::format("the assets file can't be read: {}", text.error().Text());
    return out;
  }
  auto v = base::Parse(*text);
  if (!v) {
    out.problem = fmt::format("the assets file {} is not valid JSON", out.path);
  } else if (!v->is_object()) {
    out.problem = fmt::format("the assets file {} does not hold a JSON object", out.path);
  } else {
    out.rows = std::move(*v);
  }
  return out;
}

// Drops the problem text, and reads the file again on each call, so an edited file takes effect at
// the next lookup.
base::json assetsFile() { return readAssets().rows; }

// rowProblem says why the row under key can't be used; empty when it can.
std::string rowProblem(const base::json& file, std::string_view key, std::string name) {
  // name arrives as the fallback and the row's own name is read over it. The returned texts are
  // phrased to follow "the assets file" and its path in Unavailable.
  const base::json* row = base::Find(file, key);
  if (row == nullptr) return fmt::format("has no {} row", key);
  if (!row->is_object()) return fmt::format("has a {} row that is not an object", key);
  std::string url, sha;
  int64_t size = 0;
  base::Read(*row, "name", name);
  base::Read(*row, "url", url);
  base::Read(*row, "sha256", sha);
  base::Read(*row, "size", size);
  if (url.empty()) return fmt::format("has a {} row without a url", key);
  if (size <= 0) return fmt::format("has a {} row whose size is not a positive number of bytes", key);
  if (!isHex64(base::ToLower(sha))) return fmt::format("has a {} row whose sha256 is not 64 hexadecimal digits", key);
  // Model files keep their own names: the paths and the clean-up rely on them.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    // The name is joined to a directory later, so a slash or ".." could lead out of it. It can be
    // empty for the archive, when the build supplies no fallback name.
    return fmt::format("has a {} row whose name is not a plain file name", key);
  }
  return "";
}

std::optional<asset> rowOf(const base::json& file, std::string_view key, std::string name) {
  if (!rowProblem(file, key, name).empty()) return std::nullopt;
  const base::json& row = *base::Find(file, key);
  asset a;
  a.Name = std::move(name);
  base::Read(row, "name", a.Name);
  base::Read(row, "url", a.URL);
  base::Read(row, "sha256", a.SHA256);
  base::Read(row, "size", a.Size);
  // verify builds lower-case hex and compares strings, so the stored digest has to be lower case
  // too.
  a.SHA256 = base::ToLower(a.SHA256);
  return a;
}

// Compares the size alone, which is quick even for large model files; the digest is checked at
// download time instead. A missing file or a directory gives false.
bool exactSize(const fs::path& p, int64_t size) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  auto n = fs::file_size(p, ec);
  return !ec && static_cast<int64_t>(n) == size;
}

// A missing stamp reads as empty text. The trim removes the newline that Install puts after the
// digest.
std::string readStamp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "";
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return base::TrimSpace(text);
}

// localFile is the file a download address names on disk: a file:// address,
// an absolute path, or a bare name beside the running program.
std::optional<fs::path> localFile(const std::string& url) {
  if (url.starts_with("file://")) return fs::path(url.substr(7));
  // Another scheme means a network download: fetchOnce goes to HTTP on an empty result.
  if (url.find("://") != std::string::npos) return std::nullopt;
  fs::path p(url);
  if (p.is_absolute()) return p;
  static const fs::path programDir = [] {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
  }();
  return programDir / p;
}

// downloadConnections are kept for the downloads of one process: the
// assets come from one host, one after another.
std::shared_ptr<base::HTTPConnections> downloadConnections() {
  static const auto pool = std::make_shared<base::HTTPConnections>();
  return pool;
}

// Closes the descriptor on each early return. Where a close error matters, release takes the
// descriptor out first, so the result of close can be checked without a second close.
struct fdCloser {
  int fd = -1;
  ~fdCloser() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

base::Status writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is repeated.
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::ErrnoError("write", errno));
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

}  // namespace

// ---- the asset table ----

const std::vector<std::string>& obsoleteModelFiles() {
  static const std::vector<std::string> files = {"moondream2-text-model-f16_ct-vicuna.gguf",
                                                 "moondream2-mmproj-f16-20250414.gguf"};
  return files;
}

std::string platformKey() { return std::string(kOS) + "/" + std::string(kArch); }

const std::map<std::string, asset>& llamaArchives() {
  // The libraries this build's engine was compiled against: the archive the
  // build packs and installs beside the program, read from disk as a whole.
  static const std::map<std::string, asset> rows = [] {
    std::map<std::string, asset> m;
    // The name doubles as the URL: when it's a bare name, localFile resolves it to a file beside
    // the program.
    asset built{FQ_LLAMA_ARCHIVE_NAME, FQ_LLAMA_ARCHIVE_NAME, FQ_LLAMA_ARCHIVE_SHA256, FQ_LLAMA_ARCHIVE_SIZE};
    if (!built.Name.empty() && built.Size > 0) m[FQ_LLAMA_ARCHIVE_PLATFORM] = built;
    return m;
  }();
  return rows;
}

// A usable archive row in the assets file wins over the built-in one, and takes the built-in name
// as its fallback. A row that fails the checks is passed over silently, so the built-in archive
// still serves.
std::optional<asset> archiveAsset() {
  const auto& rows = llamaArchives();
  auto it = rows.find(platformKey());
  std::string name = it != rows.end() ? it->second.Name : "";
  if (auto over = rowOf(assetsFile(), "archive", name)) return over;
  if (it == rows.end()) return std::nullopt;
  return it->second;
}

std::optional<asset> modelAsset() { return rowOf(assetsFile(), "model", std::string(kModelName)); }
std::optional<asset> projectorAsset() { return rowOf(assetsFile(), "projector", std::string(kProjectorName)); }

// extractLibs matches these against a whole base name. On linux libx.so and libx.so.1.2 pass,
// while libx.so.bak doesn't; a slash matches in none of them.
const std::map<std::string, std::string>& libraryPatterns() {
  static const std::map<std::string, std::string> patterns = {
      {"linux", R"(^lib[A-Za-z0-9_.+-]+\.so(\.[0-9]+)*$)"},
      {"darwin", R"(^lib[A-Za-z0-9_.+-]+\.dylib$)"},
      {"windows", R"(^[A-Za-z0-9_.+-]+\.dll$)"},
  };
  return patterns;
}

Paths PathsIn(const fs::path& dataDir) { return Paths{dataDir, dataDir / "llama", dataDir / "models"}; }

bool Supported() { return Unavailable().empty(); }

std::string Unavailable() {
  // The archive is asked for first because it can exist without an assets file, whereas the model
  // and projector rows can't.
  if (!archiveAsset()) return "auto-captioning isn't available for " + platformKey();
  assetsRead file = readAssets();
  if (!file.problem.empty()) return file.problem;
  for (auto [key, name] : {std::pair{"model", kModelName}, std::pair{"projector", kProjectorName}}) {
    if (std::string why = rowProblem(file.rows, key, std::string(name)); !why.empty()) {
      return fmt::format("the assets file {} {}", file.path, why);
    }
  }
  return "";
}

// ---- what is installed ----

bool Paths::modelsInstalled() const {
  // Without usable rows the models count as not installed, even if the files are on disk.
  auto m = modelAsset();
  auto p = projectorAsset();
  return m && p && exactSize(Model(), m->Size) && exactSize(Projector(), p->Size);
}

// The stamp holds the digest of the archive that was unpacked, so a different archive in a new
// build or assets row makes this false until Install runs again.
bool Paths::Installed() const {
  auto a = archiveAsset();
  return a && readStamp(libStamp()) == a->SHA256 && modelsInstalled();
}

// True when the model files are in place but the libraries are missing or from another archive,
// the case where Install has just the archive to fetch.
bool Paths::LibrariesOnly() const {
  auto a = archiveAsset();
  return a && readStamp(libStamp()) != a->SHA256 && modelsInstalled();
}

// ---- downloads ----

base::Status verify(const asset& a, const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::ErrnoError("open " + file.string(), errno));
  fdCloser closer{fd};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
  std::vector<char> buf(kChunk);
  int64_t count = 0;
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::ErrnoError("read " + file.string(), errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(md.get(), buf.data(), static_cast<size_t>(n));
    count += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md.get(), digest, &len);
  static const char* hex = "0123456789abcdef";
  std::string got;
  for (unsigned i = 0; i < len; i++) {
    got += hex[digest[i] >> 4];
    got += hex[digest[i] & 15];
  }
  if (count != a.Size || got != a.SHA256) {
    // The caller does the deletion the message speaks of: fetchOnce removes the part file when
    // verify fails.
    return base::Fail(base::Error::Wrap(fmt::format("{} failed its integrity check; it was deleted, try again", a.Name),
                                        base::Error("integrity check failed", &errIntegrity)));
  }
  return {};
}

// Makes one attempt, and leaves dest untouched until the part file has passed verify. resumed
// tells the caller whether bytes from an earlier attempt are in the result. Progress is reported
// as differences, negative ones included, so that their sum follows the bytes held in the part
// file.
base::Status fetchOnce(const base::Context& ctx, const asset& a, const fs::path& dest, const progressFunc& step,
                       bool& resumed) {
  auto report = [&](int64_t n) {
    if (step && n != 0) step(n);
  };
  fs::path part = dest;
  part += ".part";
  // Opened without O_TRUNC so the bytes of an interrupted download survive; the seek to the end
  // gives their count and places the next write.
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return base::Fail(base::ErrnoError("open " + part.string(), errno));
  fdCloser file{fd};
  off_t have = ::lseek(fd, 0, SEEK_END);
  if (have < 0) return base::Fail(base::ErrnoError("seek " + part.string(), errno));
  // More bytes than the asset has can't be the start of it, so the download begins again.
  if (have > a.Size) {
    if (::ftruncate(fd, 0) != 0) return base::Fail(base::ErrnoError("truncate " + part.string(), errno));
    ::lseek(fd, 0, SEEK_SET);
    have = 0;
  }
  report(have);
  resumed = have > 0;

  // A part file that already has the full size skips the transfer and goes straight to verify.
  if (have < a.Size) {
    int64_t length = have;
    std::string buffer;
    buffer.reserve(kChunk);
    std::optional<base::Error> failure;  // a failure of our own while reading
    bool tooLarge = false;
    int status = 0;
    // Bytes count as progress once written, not when received.
    auto flush = [&]() -> bool {
      if (buffer.empty()) return true;
      if (auto st = writeAll(fd, buffer.data(), buffer.size()); !st) {
        failure = st.error();
        return false;
      }
      report(static_cast<int64_t>(buffer.size()));
      buffer.clear();
      return true;
    };
    // start decides what a reply's status means for the part file.
    auto start = [&](int s) -> bool {
      status = s;
      // 206 carries on from the kept bytes, so it's accepted only if there were some and a Range
      // was sent.
      if (s == 206 && resumed) return true;
      if (s == 200) {
        // A 200 reply brings the whole file, so the kept bytes are taken back. With 300 of 1000
        // bytes kept, the reports are +300, -300 and then +1000 in pieces, which ends at 1000.
        report(-length);
        // ftruncate doesn't move the file offset, so the seek after it is needed; otherwise the
        // new data would begin after a hole.
        if (::ftruncate(fd, 0) != 0) {
          failure = base::ErrnoError("truncate " + part.string(), errno);
          return false;
        }
        ::lseek(fd, 0, SEEK_SET);
        length = 0;
        resumed = false;
        return true;
      }
      failure = base::Errorf("download of {} failed: HTTP {}", a.Name, s);
      return false;
    };
    auto chunk = [&](std::string_view data) -> bool {
      // Checked before buffering, so an endless reply is cut off at the expected size.
      if (length + static_cast<int64_t>(data.size()) > a.Size) {
        tooLarge = true;
        return false;
      }
      length += static_cast<int64_t>(data.size());
      buffer.append(data);
      return static_cast<int64_t>(buffer.size()) < kChunk || flush();
    };

    std::optional<base::Error> transport;  // the exchange failed
    bool bodyStarted = false;
    if (auto local = localFile(a.URL)) {
      // A file on disk reads as a 200 reply with the whole file.
      int in = ::open(local->c_str(), O_RDONLY | O_CLOEXEC);
      if (in < 0) {
        transport = base::ErrnoError("open " + local->string(), errno);
      } else {
        fdCloser inCloser{in};
        bodyStarted = true;
        if (start(200)) {
          std::vector<char> buf(kChunk);
          while (true) {
            if (auto err = ctx.Err()) {
              transport = *err;
              break;
            }
            ssize_t n = ::read(in, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
              transport = base::ErrnoError("read " + local->string(), errno);
              break;
            }
            if (n == 0 || !chunk(std::string_view(buf.data(), static_cast<size_t>(n)))) break;
          }
        }
      }
    } else {
      base::HTTPRequest req;
      req.url = a.URL;
      req.headers.push_back({"User-Agent", "Fernquill"});
      if (have > 0) req.headers.push_back({"Range", fmt::format("bytes={}-", have)});
      req.followRedirects = true;
      // Downloads trust what the portal client trusts.
      req.extraCAFile = portal::CurrentSettings().caFile;
      req.connections = downloadConnections();
      req.onBody = [&](int s, std::string_view data) -> bool {
        if (!bodyStarted) {
          bodyStarted = true;
          if (!start(s)) return false;
        }
        return chunk(data);
      };
      auto reply = base::HTTPDo(ctx, req);
      if (!reply) {
        transport = reply.error();
      } else {
        // If onBody wasn't called, the status hasn't been judged yet; without this an empty 404
        // would pass for a connection that closed early.
        if (!bodyStarted && !failure) {
          bodyStarted = true;
          start(reply->status);
        }
        // A stop of our own keeps its own reason and isn't reported as a connection error.
        if (reply->bodyFailed && !failure && !tooLarge) transport = reply->bodyError.value_or(base::Error("the connection failed"));
      }
    }
    // The source isn't the expected file, so nothing of it is kept for a later resume.
    if (tooLarge) {
      ::close(file.release());
      fs::remove(part);
      return base::Failf("download of {} is larger than expected", a.Name);
    }
    if (failure) return base::Fail(*failure);
    // Writes the buffered tail before a transport error is returned, so the next attempt can
    // resume after the last byte accepted.
    if (!flush()) return base::Fail(*failure);
    if (transport) {
      if (!bodyStarted) return base::Fail(base::Error::Wrap(fmt::format("download of {} failed", a.Name), *transport));
      return base::Fail(base::Error::Wrap(fmt::format("download of {} interrupted", a.Name), *transport));
    }
    if (length < a.Size) {
      return base::Fail(base::Error::Wrap(fmt::format("download of {} interrupted", a.Name),
                                          base::Error("the connection closed early")));
    }
  }

  // A delayed write error can surface at close, so the result is checked before the file is
  // hashed.
  if (::close(file.release()) != 0) return base::Fail(base::ErrnoError("close " + part.string(), errno));
  if (auto st = verify(a, part); !st) {
    std::error_code ec;
    fs::remove(part, ec);
    return st;
  }
  std::error_code ec;
  // The part file lies beside dest, so the rename stays in one directory and replaces an old dest
  // in one step.
  fs::rename(part, dest, ec);
  if (ec) return base::Fail(base::Error("could not move " + part.string() + " into place: " + ec.message()));
  return {};
}

// A digest failure after a resume may come from stale bytes of an earlier attempt, so the download
// is tried once more from nothing, fetchOnce having removed the part file. A mismatch in a
// download that started fresh is returned at once, as no old bytes can explain it.
base::Status fetch(const base::Context& ctx, const asset& a, const fs::path& dest, const progressFunc& step) {
  bool resumed = false;
  auto st = fetchOnce(ctx, a, dest, step, resumed);
  if (!st && st.error().Is(errIntegrity) && resumed) {
    // The failed attempt had reported all of a.Size, so that's taken back before counting starts
    // again.
    if (step) step(-a.Size);
    bool again = false;
    return fetchOnce(ctx, a, dest, step, again);
  }
  return st;
}

// ---- unpacking ----

base::Status writeEntry(int dirFD, const std::string& name, int64_t size,
                        const std::function<base::Result<size_t>(char*, size_t)>& read) {
  // Checked before the old file is removed, so a refused entry leaves it in place. name has to be
  // a single path component, as extractLibs ensures.
  if (size < 0 || size > kMaxEntry) return base::Failf("unexpected entry size for {}", name);
  // The name goes first, so nothing is ever opened through a link.
  if (::unlinkat(dirFD, name.c_str(), 0) != 0 && errno != ENOENT) {
    return base::Fail(base::ErrnoError("remove " + name, errno));
  }
  // O_EXCL makes the open fail if something reappears under the name after the unlink. The mode
  // given here is cut by the umask, so fchmod sets 0755 again.
  int fd = ::openat(dirFD, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0755);
  if (fd < 0) return base::Fail(base::ErrnoError("create " + name, errno));
  fdCloser out{fd};
  ::fchmod(fd, 0755);
  std::vector<char> buf(256 << 10);
  int64_t left = size;
  while (left > 0) {
    // Asks for no more than what is left of the declared size, so the file can't outgrow it.
    auto n = read(buf.data(), static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size()))));
    if (!n) return base::Fail(n.error());
    if (*n == 0) break;
    if (auto st = writeAll(fd, buf.data(), *n); !st) return st;
    left -= static_cast<int64_t>(*n);
  }
  if (::close(out.release()) != 0) return base::Fail(base::ErrnoError("close " + name, errno));
  return {};
}

// Unpacks flat: build/bin/libx.so lands in lib as libx.so, and of two entries with the same base
// name the later replaces the earlier. Entries whose base name doesn't match the pattern are
// skipped. On failure, files already written stay, and Install leaves the stamp unwritten.
base::Status extractLibs(const fs::path& archivePath, const fs::path& lib, std::string_view os) {
  auto pat = libraryPatterns().find(std::string(os));
  if (pat == libraryPatterns().end()) return base::Failf("no library layout for {}", os);
  std::regex pattern(pat->second);
  auto matches = [&](const std::string& name) { return !name.empty() && std::regex_match(name, pattern); };

  int dirFD = ::open(lib.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFD < 0) return base::Fail(base::ErrnoError("open " + lib.string(), errno));
  fdCloser dir{dirFD};

  // The format is chosen by file name, which is why Install stages the archive under its own name.
  bool zip = archivePath.string().ends_with(".zip");
  std::unique_ptr<struct archive, decltype(&archive_read_free)> ar(archive_read_new(), archive_read_free);
  if (zip) {
    archive_read_support_format_zip(ar.get());
  } else {
    archive_read_support_filter_gzip(ar.get());
    archive_read_support_format_tar(ar.get());
  }
  auto arErr = [&](std::string_view step) {
    const char* s = archive_error_string(ar.get());
    return base::Error(fmt::format("{}: {}", step, s ? s : "unknown error"));
  };
  if (archive_read_open_filename(ar.get(), archivePath.c_str(), 1 << 20) != ARCHIVE_OK) {
    return base::Fail(arErr("could not open the archive"));
  }
  int written = 0;
  while (true) {
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(ar.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return base::Fail(arErr("could not read the archive"));
    const char* raw = archive_entry_pathname(entry);
    std::string path = raw ? raw : "";
    if (zip) std::replace(path.begin(), path.end(), '\\', '/');
    while (!path.empty() && path.back() == '/') path.pop_back();
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (!matches(base)) continue;
    mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) continue;
    if (!zip && type == AE_IFLNK) {
      const char* t = archive_entry_symlink(entry);
      std::string target = t ? t : "";
      // A link is kept only if it points to a library name in the same directory, such as libx.so
      // to libx.so.1. The target needn't exist yet, since the archive may list it later.
      if (target.find('/') != std::string::npos || !matches(target)) continue;
      if (::unlinkat(dirFD, base.c_str(), 0) != 0 && errno != ENOENT) {
        return base::Fail(base::ErrnoError("remove " + base, errno));
      }
      if (::symlinkat(target.c_str(), dirFD, base.c_str()) != 0) {
        return base::Fail(base::ErrnoError("link " + base, errno));
      }
      continue;
    }
    // Links in a zip end here as well, since the branch above is for tar.
    if (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr) continue;
    auto reader = [&](char* buf, size_t n) -> base::Result<size_t> {
      la_ssize_t got = archive_read_data(ar.get(), buf, n);
      if (got < 0) return base::Fail(arErr("could not read " + base));
      return static_cast<size_t>(got);
    };
    if (auto st = writeEntry(dirFD, base, archive_entry_size(entry), reader); !st) return st;
    written++;
  }
  // Links aren't counted, so an archive holding nothing but links fails too.
  if (written == 0) return base::Fail(base::Error("no libraries found in the archive"));
  return {};
}

// ---- Install ----

base::Status Paths::Install(const base::Context& ctx, const std::function<void(int64_t, int64_t)>& progress) const {
  auto archive = archiveAsset();
  if (!archive) return base::Failf("auto-captioning isn't available for {}/{}", kOS, kArch);
  auto model = modelAsset();
  auto projector = projectorAsset();
  // The archive was found, so Unavailable can name the assets file problem that stands in the way.
  if (!model || !projector) return base::Fail(base::Error(Unavailable()));

  for (const auto& dir : {Models, Lib}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return base::Fail(base::Error("could not create " + dir.string() + ": " + ec.message()));
    ::chmod(dir.c_str(), 0755);
  }

  // The table's sizes fix the total up front, and an asset already in place counts as done in one
  // step: with sizes 30, 900 and 70 and current libraries, the first report is 30 of 1000.
  int64_t total = archive->Size + model->Size + projector->Size;
  int64_t done = 0;
  progressFunc step = [&](int64_t n) {
    done += n;
    if (progress) progress(done, total);
  };

  if (readStamp(libStamp()) == archive->SHA256) {
    step(archive->Size);
  } else {
    fs::path staged = Root / archive->Name;
    if (auto st = fetch(ctx, *archive, staged, step); !st) return st;
    auto unpacked = extractLibs(staged, Lib, kOS);
    std::error_code ec;
    // The archive goes whether or not unpacking worked, so a retry fetches it again.
    fs::remove(staged, ec);
    if (!unpacked) return base::Fail(base::Error::Wrap("could not unpack llama.cpp", unpacked.error()));
    // If a run stops before this point, the stamp doesn't match this archive and the next Install
    // unpacks it again.
    int fd = ::open(libStamp().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return base::Fail(base::ErrnoError("could not write " + libStamp().string(), errno));
    fdCloser stamp{fd};
    ::fchmod(fd, 0644);
    std::string text = archive->SHA256 + "\n";
    if (auto st = writeAll(fd, text.data(), text.size()); !st) return st;
    if (::close(stamp.release()) != 0) return base::Fail(base::ErrnoError("could not write " + libStamp().string(), errno));
  }

  // A model file of the right size is kept without hashing; one of another size is replaced by the
  // rename in fetchOnce.
  for (const asset* a : {&*model, &*projector}) {
    fs::path dest = Models / a->Name;
    if (exactSize(dest, a->Size)) {
      step(a->Size);
      continue;
    }
    if (auto st = fetch(ctx, *a, dest, step); !st) return st;
  }

  // Comes last, so a failed install doesn't remove the older files. Errors are ignored: a leftover
  // takes up space but doesn't stop the new files from working.
  for (const auto& name : obsoleteModelFiles()) {
    std::error_code ec;
    fs::remove(Models / name, ec);
    fs::remove(Models / (name + ".part"), ec);
  }
  return {};
}

}  // namespace caption
