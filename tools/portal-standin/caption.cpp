// The captioning downloads: the llama.cpp archive and the model files, served
// at GET /caption/{name} with single byte ranges, as the model hub and the
// release downloads serve them, and listed in caption-assets.json.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "atomicfile/atomicfile.hpp"
#include "tools/portal-standin/internal.hpp"

namespace standin {

namespace fs = std::filesystem;

namespace {

// Offers a fixed set of named files for download and publishes a JSON list of their URLs, sizes
// and SHA-256 digests. addCaption registers the route; a request opens its file afresh, picks the
// whole file or one span of it, and hands the reply a callback that reads the bytes on demand.
// writeCaptionAssets hashes the files and writes the list into the state directory. Both take a
// map from name to path, and a listed URL can be served only if its name is in the map that
// addCaption got.
constexpr std::string_view kAssetsFile = "caption-assets.json";
constexpr std::string_view kModelName = "gemma-4-E2B-it-Q4_0.gguf";
constexpr std::string_view kProjectorName = "mmproj-gemma-4-E2B-it-Q8_0.gguf";

// Sole owner of a descriptor, closing it once. Copying is deleted because two copies would close
// the same number twice, and by then it could belong to another open file.
struct openFile {
  int fd = -1;
  explicit openFile(int f) : fd(f) {}
  openFile(const openFile&) = delete;
  openFile& operator=(const openFile&) = delete;
  ~openFile() {
    if (fd >= 0) ::close(fd);
  }
};

// parseRange reads "bytes=first-" or "bytes=first-last"; false for any
// other form (a list of ranges, a suffix range), which is then not heard.
bool parseRange(std::string_view h, uint64_t& first, std::optional<uint64_t>& last) {
  if (!h.starts_with("bytes=")) return false;
  h.remove_prefix(6);
  size_t dash = h.find('-');
  // A dash at index 0 is the suffix form, such as "bytes=-500", and a comma marks a list.
  if (dash == std::string_view::npos || dash == 0 || h.find(',') != std::string_view::npos) return false;
  auto a = h.substr(0, dash), b = h.substr(dash + 1);
  if (std::from_chars(a.data(), a.data() + a.size(), first).ec != std::errc()) return false;
  last.reset();
  if (!b.empty()) {
    uint64_t l = 0;
    auto r = std::from_chars(b.data(), b.data() + b.size(), l);
    // The end pointer check refuses trailing text such as "0-99x", and l < first refuses a
    // reversed range such as "9-3".
    if (r.ec != std::errc() || r.ptr != b.data() + b.size() || l < first) return false;
    last = l;
  }
  return true;
}

base::Result<std::string> sha256File(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::ErrnoError("open " + path, errno));
  // From here the descriptor is closed on every return, a failed read included.
  openFile f(fd);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
  // The file is hashed in pieces of 1 MiB, so a model file is never held in memory whole.
  std::vector<char> buf(1 << 20);
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::ErrnoError("read " + path, errno));
    if (n == 0) break;
    EVP_DigestUpdate(md.get(), buf.data(), static_cast<size_t>(n));
  }
  return finishHex(md.get());
}

}  // namespace

void addCaption(Server& s, const std::map<std::string, std::string>& files) {
  // The map is captured by copy, since the handler runs after this call has returned. The
  // requested name is only looked up in it, never joined into a path.
  s.Route("GET", "/caption/([^/]+)", "caption", [files](Server&, const Request& req, Reply& reply) {
    auto it = files.find(req.params.at(0));
    if (it == files.end()) return reply.Message(404, "not found");
    int fd = ::open(it->second.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return reply.Message(404, "not found");
    // Shared with the stream callback below, which still reads after this handler has returned;
    // the file closes when the last holder goes.
    auto file = std::make_shared<openFile>(fd);
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return reply.Message(500, "the file can't be read");
    uint64_t size = static_cast<uint64_t>(end);

    uint64_t first = 0;
    std::optional<uint64_t> last;
    uint64_t from = 0, count = size;
    reply.status = 200;
    if (parseRange(req.Header("Range"), first, last)) {
      // An empty file has size 0, so any parsed range ends here, and size - 1 below can't wrap.
      if (first >= size) {
        reply.status = 416;
        reply.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
        reply.contentType = "text/plain";
        reply.body = "range not satisfiable";
        return;
      }
      // For a file of 1000 bytes, "bytes=900-5000" gives stop 999, count 100 and "bytes
      // 900-999/1000".
      uint64_t stop = std::min(last.value_or(size - 1), size - 1);
      from = first;
      count = stop - first + 1;
      reply.status = 206;
      reply.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", first, stop, size));
    }
    reply.headers.emplace_back("Accept-Ranges", "bytes");
    reply.contentType = "application/octet-stream";
    reply.streamSize = count;
    reply.stream = [file, from](size_t offset, char* out, size_t n) {
      size_t got = 0;
      while (got < n) {
        // pread names its own position and leaves the shared file offset alone, so a chunk doesn't
        // depend on which one was read before it.
        ssize_t r = ::pread(file->fd, out + got, n - got, static_cast<off_t>(from + offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
      // The length was already set in streamSize and the callback returns nothing, so bytes that
      // can't be read, say after the file shrank, go out as zeros.
      if (got < n) std::memset(out + got, 0, n - got);
    };
  });
}

base::Status writeCaptionAssets(Server& s, const std::map<std::string, std::string>& files) {
  if (s.StateDir().empty()) return {};
  fs::path out = fs::path(s.StateDir()) / std::string(kAssetsFile);
  if (files.empty()) {
    // No files to offer: an earlier run's list must not point at them.
    std::error_code ec;
    fs::remove(out, ec);
    return {};
  }
  base::ojson rows = base::ojson::object();
  for (const auto& [name, path] : files) {
    std::string key;
    if (name == kModelName) key = "model";
    else if (name == kProjectorName) key = "projector";
    else if (name.ends_with(".tar.gz") || name.ends_with(".zip")) key = "archive";
    else continue;
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) return base::Fail(base::Error("could not read the caption file " + path + ": " + ec.message()));
    auto digest = sha256File(path);
    // A failure on one file returns before the write below, so the list on disk stays as it was.
    if (!digest) return base::Fail(digest.error());
    base::ojson row = {{"url", s.Origin() + "/caption/" + name}, {"size", size}, {"sha256", *digest}};
    if (key == "archive") row["name"] = name;
    rows[key] = row;
  }
  return atomicfile::WriteJSON(out, rows);
}

}  // namespace standin
