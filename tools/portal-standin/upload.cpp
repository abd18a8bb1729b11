// The multipart upload: starting an upload, presigned storage links, the
// storage that takes the parts, and the completion that joins them and,
// after a processing delay, lists the clip in the uploader's Workspace;
// without a delay the clip is listed when the completion answers, and its
// thumbnail and preview follow.
//
// Uploads are kept in State::uploads, one record per started upload:
// "uploadId", "memberId", "fileName", "fileSize", "key", "parts" (the
// number of links handed out), "startedAt" (Unix seconds), "status"
// ("started", "processing", "completed" or "expired"), "partETags" and
// "partSizes" (by part number, as text) and, once listed, "footageId".
// Part files live in the state folder under "storage/<upload id>/"; a
// completed upload's file and the thumbnail and preview made from it under
// "uploaded/<footage id>/". Parts of uploads never completed are removed
// after an hour; the record stays, "expired".
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/process.hpp"
#include "base/time.hpp"
#include "base/unicode.hpp"
#include "tools/portal-standin/internal.hpp"

namespace standin {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kLargestFile = 3'900'000'000;
constexpr int64_t kMostParts = 10000;
constexpr int64_t kPartSize = 64 << 20;  // every part but the last; the last holds the rest
constexpr int64_t kLinkLifetime = 3600;  // seconds
constexpr int64_t kPartsKept = 3600;     // seconds an unfinished upload's parts stay

std::string textOf(const base::ojson& v, std::string_view key) {
  const base::ojson* x = base::Find(v, key);
  if (!x) return "";
  if (x->is_string()) return x->get<std::string>();
  if (x->is_number_integer()) return std::to_string(x->get<int64_t>());
  return "";
}

int64_t numberOf(const base::ojson& v, std::string_view key) {
  const base::ojson* x = base::Find(v, key);
  if (x && x->is_number()) return static_cast<int64_t>(x->get<double>());
  return -1;
}

int64_t nowUnix() { return base::Time::Now().UTC().seconds - base::Time::FromUnix(0).seconds; }

std::string hex(const unsigned char* data, size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; i++) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string linkSignature(const std::string& secret, const std::string& path, const std::string& expires) {
  std::string message = "PUT\n" + path + "\n" + expires;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &len);
  return hex(mac, len);
}

std::string storageSecret(Server& s) {
  return s.WithState([](State& st) {
    if (st.storageSecret.empty()) st.storageSecret = randomHex(32);
    return st.storageSecret;
  });
}

fs::path partsDir(Server& s, const std::string& uploadID) { return fs::path(s.StateDir()) / "storage" / uploadID; }

// findUpload is the upload record of id, or null.
base::ojson* findUpload(State& st, std::string_view id) {
  for (auto& u : st.uploads) {
    if (u.is_object() && textOf(u, "uploadId") == id) return &u;
  }
  return nullptr;
}

// sweep removes the parts of uploads started more than an hour ago and
// never completed.
void sweep(Server& s) {
  std::vector<std::string> gone;
  s.WithState([&](State& st) {
    int64_t now = nowUnix();
    for (auto& u : st.uploads) {
      if (!u.is_object() || textOf(u, "status") != "started") continue;
      if (now - numberOf(u, "startedAt") < kPartsKept) continue;
      u["status"] = "expired";
      u["partETags"] = base::ojson::object();
      u["partSizes"] = base::ojson::object();
      gone.push_back(textOf(u, "uploadId"));
    }
  });
  for (const auto& id : gone) {
    std::error_code ec;
    fs::remove_all(partsDir(s, id), ec);
  }
}

// partsFor is the number of 64 MiB parts a file of size bytes is cut into.
int64_t partsFor(int64_t size) { return size <= 0 ? 0 : (size + kPartSize - 1) / kPartSize; }

// partLength is the size of part n (from 1) of a file of size bytes.
int64_t partLength(int64_t size, int64_t n) { return std::min(kPartSize, size - (n - 1) * kPartSize); }

bool videoName(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext = base::ToLower(name.substr(dot));
  return ext == ".mov" || ext == ".mp4";
}

// fileSafe is a name fit to be one file name in a folder.
std::string fileSafe(std::string_view name) {
  std::string out;
  for (char c : name) {
    bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    out += ok ? c : '_';
  }
  if (out.empty() || out == "." || out == "..") out = "clip";
  return out;
}

std::string tool(const char* name) {
  if (const char* d = std::getenv("FERNQUILL_FFMPEG_DIR"); d && *d) return (fs::path(d) / name).string();
  return name;
}

bool run(std::vector<std::string> argv, std::string* out = nullptr) {
  base::ProcessOptions p;
  p.argv = std::move(argv);
  base::RunOptions opts;
  opts.stderrTail = 4096;
  opts.stdoutCap = 1 << 20;
  auto r = base::Run(base::Context::Background(), p, opts);
  if (!r || !r->status.Success()) return false;
  if (out) *out = r->out;
  return true;
}

// media is what the stand-in learns of an uploaded file.
struct media {
  double duration = 0;
  int width = 0, height = 0;
  double frameRate = 0;
};

media probe(const fs::path& file) {
  media m;
  std::string out;
  if (!run({tool("ffprobe"), "-v", "error", "-select_streams", "v:0", "-show_entries",
            "stream=width,height,avg_frame_rate:format=duration", "-of", "json", file.string()},
           &out)) {
    return m;
  }
  auto v = base::ParseOrdered(out);
  if (!v) return m;
  if (const base::ojson* f = base::Find(*v, "format")) {
    std::string d = textOf(*f, "duration");
    if (!d.empty()) m.duration = std::atof(d.c_str());
  }
  if (const base::ojson* streams = base::Find(*v, "streams"); streams && streams->is_array() && !streams->empty()) {
    const base::ojson& st = (*streams)[0];
    m.width = static_cast<int>(std::max<int64_t>(0, numberOf(st, "width")));
    m.height = static_cast<int>(std::max<int64_t>(0, numberOf(st, "height")));
    std::string rate = textOf(st, "avg_frame_rate");
    if (size_t slash = rate.find('/'); slash != std::string::npos) {
      double den = std::atof(rate.c_str() + slash + 1);
      if (den > 0) m.frameRate = std::atof(rate.c_str()) / den;
    }
  }
  return m;
}

// joinParts writes the parts, in order, into one file, and gives the
// SHA-256 of what it wrote as hex; empty when it could not.
std::string joinParts(const fs::path& dir, int64_t parts, const fs::path& into) {
  std::error_code ec;
  fs::create_directories(into.parent_path(), ec);
  std::ofstream out(into, std::ios::binary | std::ios::trunc);
  if (!out) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
  std::vector<char> buf(1 << 20);
  for (int64_t n = 1; n <= parts; n++) {
    std::ifstream in(dir / std::to_string(n), std::ios::binary);
    if (!in) return {};
    while (in) {
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      out.write(buf.data(), in.gcount());
      EVP_DigestUpdate(md.get(), buf.data(), static_cast<size_t>(in.gcount()));
    }
  }
  if (!out.flush()) return {};
  return finishHex(md.get());
}

// uploadedItem is the Workspace item of a freshly processed upload, with
// the members the listings carry.
base::ojson uploadedItem(const std::string& id, const Member& owner, const std::string& fileName, int64_t size,
                         const media& m, bool pictures) {
  std::string now = base::FormatRFC3339(base::Time::Now().UTC());
  std::string title = fs::path(fileName).stem().string();
  std::string resolution = m.width > 0 ? fmt::format("{}x{}", m.width, m.height) : "";
  return base::ojson{
      {"footageId", id},
      {"footageTitle", title},
      {"originalFileName", fileName},
      {"description", nullptr},
      {"keywords", nullptr},
      {"batchName", nullptr},
      {"transitionStatus", "pending"},
      {"approvalStatus", nullptr},
      {"submissionDate", nullptr},
      {"createdAt", now},
      {"updatedAt", now},
      {"shootingDate", nullptr},
      {"shootingLocation", nullptr},
      {"ownerFullName", owner.fullName},
      {"ownership", 100},
      {"editorial", false},
      {"editorialText", nullptr},
      {"editorialCity", nullptr},
      {"editorialState", nullptr},
      {"editorialCountry", nullptr},
      {"editorialDate", nullptr},
      {"canDelete", true},
      {"categoryId", 0},
      {"secondaryCategoryId", 0},
      {"sharers", base::ojson::array()},
      {"curators", base::ojson::array()},
      {"projectId", nullptr},
      {"curationStatus", nullptr},
      {"noteToOwner", nullptr},
      {"thumbnail", fmt::format("thumbs/uploads/{}_320.jpg", id)},
      {"folder", static_cast<int64_t>(base::Time::Now().UTC().Fields().year)},
      {"unavailableContent", false},
      {"duration", static_cast<int64_t>(m.duration + 0.5)},
      {"resolution", resolution},
      {"frameRate", m.frameRate},
      {"fileSize", size},
      {"price", nullptr},
      {"memberId", owner.id},
      {"uploadedBy", owner.id},
      {"ownerId", owner.id},
      {"stage", "workspace"},
      {"thumbnailKind", pictures ? "uploaded" : "flat"},
  };
}

std::string nextFootageID(State& st) {
  int64_t top = 7900000;
  for (const auto& f : st.footage) {
    std::string id = textOf(f, "footageId");
    if (!id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      top = std::max<int64_t>(top, std::atoll(id.c_str()));
    }
  }
  for (const auto& u : st.uploads) {
    std::string id = textOf(u, "footageId");
    if (!id.empty()) top = std::max<int64_t>(top, std::atoll(id.c_str()));
  }
  return std::to_string(top + 1);
}

// joinedUpload is a completed upload's file, joined from its parts: whose
// it is, where it lies, what ffprobe reads of it and its digest.
struct joinedUpload {
  std::string memberID, fileName;
  int64_t size = 0;
  fs::path out, file;
  bool joined = false;
  media m;
  std::string digest;
};

joinedUpload joinUpload(Server& s, const std::string& uploadID, const std::string& footageID) {
  joinedUpload j;
  int64_t parts = 0;
  s.WithState([&](State& st) {
    if (base::ojson* u = findUpload(st, uploadID)) {
      j.memberID = textOf(*u, "memberId");
      j.fileName = textOf(*u, "fileName");
      parts = numberOf(*u, "parts");
      j.size = numberOf(*u, "fileSize");
    }
  });
  fs::path dir = partsDir(s, uploadID);
  j.out = fs::path(s.StateDir()) / "uploaded" / footageID;
  j.file = j.out / fileSafe(j.fileName);
  // The joined file's digest goes beside the footage's metadata, for
  // checks that the bytes arrived whole.
  j.digest = joinParts(dir, parts, j.file);
  j.joined = !j.digest.empty();
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (j.joined) j.m = probe(j.file);
  return j;
}

// makePictures makes a joined upload's thumbnail and preview; false when
// its file has no pictures.
bool makePictures(const joinedUpload& j) {
  return j.joined && j.m.width > 0 &&
         run({tool("ffmpeg"), "-nostdin", "-v", "error", "-y", "-i", j.file.string(), "-frames:v", "1", "-vf",
              "scale=320:-2", (j.out / "thumb.jpg").string()}) &&
         run({tool("ffmpeg"), "-nostdin", "-v", "error", "-y", "-i", j.file.string(), "-t", "10", "-an", "-vf",
              "scale=320:-2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags",
              "+faststart", (j.out / "preview.mp4").string()});
}

// listUpload lists a joined upload in its owner's Workspace. While its
// pictures are still being made, it shows a flat thumbnail and has no
// preview yet.
void listUpload(Server& s, const std::string& uploadID, const std::string& footageID, const joinedUpload& j,
                bool pictures, bool picturesPending) {
  s.WithState([&](State& st) {
    base::ojson* u = findUpload(st, uploadID);
    Member* owner = st.FindMember(j.memberID);
    if (!u || !owner) return;
    if (!j.joined) {
      (*u)["status"] = "failed";
      return;
    }
    st.footage.push_back(uploadedItem(footageID, *owner, j.fileName, j.size, j.m, pictures));
    st.footage.back()["fileSha256"] = j.digest;
    if (picturesPending) st.footage.back()["picturesPending"] = true;
    (*u)["status"] = "completed";
  });
}

// process joins a completed upload, makes its thumbnail and preview and,
// once the processing delay has passed, lists it.
void process(Server& s, std::string uploadID, std::string footageID, base::Time completed,
             std::chrono::milliseconds delay) {
  joinedUpload j = joinUpload(s, uploadID, footageID);
  bool pictures = makePictures(j);
  // A negative delay: the portal never lists it.
  if (delay.count() < 0) return;
  auto waited = std::chrono::milliseconds((base::Time::Now().seconds - completed.seconds) * 1000);
  if (delay > waited && !s.Sleep(delay - waited)) return;
  listUpload(s, uploadID, footageID, j, pictures, false);
  s.Persist();
}

// listAtOnce joins a completed upload and lists it before the completion
// answers; its thumbnail and preview follow in the background.
void listAtOnce(Server& s, const std::string& uploadID, const std::string& footageID) {
  joinedUpload j = joinUpload(s, uploadID, footageID);
  listUpload(s, uploadID, footageID, j, false, j.joined);
  s.Persist();
  if (!j.joined) return;
  s.Background([&s, j, footageID] {
    bool pictures = makePictures(j);
    s.WithState([&](State& st) {
      for (auto& f : st.footage) {
        if (textOf(f, "footageId") != footageID) continue;
        f["thumbnailKind"] = pictures ? "uploaded" : "flat";
        f.erase("picturesPending");
      }
    });
    s.Persist();
  });
}

// storageError answers as storage does, in XML.
void storageError(Reply& reply, int status, std::string_view code, std::string_view message) {
  reply.status = status;
  reply.contentType = "application/xml";
  reply.body = fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>{}</Code><Message>{}</Message></Error>",
                           code, htmlEscape(message));
}

}  // namespace

std::optional<std::filesystem::path> uploadedMedia(Server& s, std::string_view footageID, std::string_view name) {
  fs::path p = fs::path(s.StateDir()) / "uploaded" / fileSafe(footageID) / std::string(name);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

void addUpload(Server& s) {
  // Starting an upload: the handle that the links and the completion echo.
  s.Route("POST", "/api/member/([^/]+)/upload-multi-part-initial", "uploadStart",
          [](Server& s, const Request& req, Reply& reply) {
            auto me = s.Authorize(req, reply, req.params[0]);
            if (!me) return;
            auto body = base::ParseOrdered(req.body);
            if (!body || !body->is_object()) {
              reply.Message(400, "The request could not be read.");
              return;
            }
            std::string name = textOf(*body, "fileName");
            int64_t size = numberOf(*body, "fileSize");
            if (!videoName(name)) {
              reply.JSON({{"success", false}, {"message", "<p>Only <b>.mov</b> and <b>.mp4</b> files can be uploaded.</p>"}});
              return;
            }
            if (size <= 0) {
              reply.JSON({{"success", false}, {"message", "The file is empty."}});
              return;
            }
            if (size > kLargestFile) {
              reply.JSON({{"success", false}, {"message", "Files larger than 3.9 GB can't be uploaded."}});
              return;
            }
            sweep(s);
            std::string id = randomHex(16);
            std::string key = fmt::format("footage/{}/{}/{}", me->id, id, name);
            s.WithState([&](State& st) {
              st.uploads.push_back({{"uploadId", id},
                                    {"memberId", me->id},
                                    {"fileName", name},
                                    {"fileSize", size},
                                    {"key", key},
                                    {"parts", 0},
                                    {"startedAt", nowUnix()},
                                    {"status", "started"},
                                    {"partETags", base::ojson::object()},
                                    {"partSizes", base::ojson::object()}});
            });
            reply.JSON({{"success", true}, {"message", ""}, {"data", {{"uploadId", id}, {"key", key}}}});
          });

  // One signed, expiring storage link per part.
  s.Route("POST", "/api/member/([^/]+)/presigned-urls", "presignedUrls", [](Server& s, const Request& req, Reply& reply) {
    auto me = s.Authorize(req, reply, req.params[0]);
    if (!me) return;
    auto body = base::ParseOrdered(req.body);
    if (!body || !body->is_object()) {
      reply.Message(400, "The request could not be read.");
      return;
    }
    std::string id = textOf(*body, "uploadId");
    int64_t parts = numberOf(*body, "parts");
    int64_t size = 0;
    bool known = s.WithState([&](State& st) {
      base::ojson* u = findUpload(st, id);
      if (!u || textOf(*u, "memberId") != me->id || textOf(*u, "status") != "started" ||
          textOf(*u, "key") != textOf(*body, "key")) {
        return false;
      }
      size = numberOf(*u, "fileSize");
      if (parts == partsFor(size)) (*u)["parts"] = parts;
      return true;
    });
    if (!known) {
      reply.Message(404, "The upload was not found; start it again.");
      return;
    }
    if (parts < 1 || parts > kMostParts) {
      reply.Message(400, fmt::format("An upload has between 1 and {} parts.", kMostParts));
      return;
    }
    // The parts are cut at 64 MiB: the file's size fixes their number.
    if (parts != partsFor(size)) {
      reply.Message(400, fmt::format("A file of {} bytes is sent in {} parts of 64 MiB, not {}.", size, partsFor(size),
                                     parts));
      return;
    }
    std::string secret = storageSecret(s);
    std::string expires = std::to_string(nowUnix() + kLinkLifetime);
    base::ojson list = base::ojson::array();
    for (int64_t n = 1; n <= parts; n++) {
      std::string path = fmt::format("/storage/{}/{}", id, n);
      list.push_back({{"PartNumber", n},
                      {"signedUrl", fmt::format("{}{}?expires={}&signature={}", s.Origin(), path, expires,
                                                linkSignature(secret, path, expires))}});
    }
    reply.JSON({{"success", true}, {"message", ""}, {"data", {{"parts", std::move(list)}}}});
  });

  // Storage: a part's bytes go to a file as they arrive; the ETag is their
  // MD5. A cut body leaves nothing behind.
  s.StreamRoute("PUT", "/storage/([^/]+)/([0-9]+)", "storagePut",
                [](Server& s, const Request& req, const BodyReader& read, Reply& reply) {
                  auto drain = [&] { read([](const char*, size_t) { return true; }); };
                  const std::string& id = req.params[0];
                  std::string expires = req.Query("expires");
                  std::string signature = req.Query("signature");
                  std::string want = linkSignature(storageSecret(s), req.path, expires);
                  if (signature.empty() || signature != want) {
                    drain();
                    storageError(reply, 403, "SignatureDoesNotMatch", "The link's signature does not match.");
                    return;
                  }
                  if (std::atoll(expires.c_str()) < nowUnix()) {
                    drain();
                    storageError(reply, 403, "AccessDenied", "Request has expired");
                    return;
                  }
                  int64_t part = std::atoll(req.params[1].c_str());
                  int64_t fileSize = 0;
                  bool open = s.WithState([&](State& st) {
                    base::ojson* u = findUpload(st, id);
                    fileSize = u ? numberOf(*u, "fileSize") : 0;
                    return u && textOf(*u, "status") == "started" && part >= 1 && part <= numberOf(*u, "parts");
                  });
                  if (!open) {
                    drain();
                    storageError(reply, 404, "NoSuchUpload", "The upload does not exist or has ended.");
                    return;
                  }
                  std::string lengthText = req.Header("Content-Length");
                  if (lengthText.empty()) {
                    drain();
                    storageError(reply, 411, "MissingContentLength", "A part needs its Content-Length.");
                    return;
                  }
                  int64_t length = std::atoll(lengthText.c_str());
                  // Every part but the last is exactly 64 MiB; the last holds the rest.
                  if (length != partLength(fileSize, part)) {
                    drain();
                    storageError(reply, 400, "InvalidPartSize",
                                 fmt::format("Part {} of this upload has {} bytes, not {}.", part,
                                             partLength(fileSize, part), length));
                    return;
                  }

                  fs::path dir = partsDir(s, id);
                  std::error_code ec;
                  fs::create_directories(dir, ec);
                  fs::path tmp = dir / (std::to_string(part) + "." + randomHex(6) + ".tmp");
                  std::FILE* f = std::fopen(tmp.c_str(), "wb");
                  if (!f) {
                    drain();
                    storageError(reply, 500, "InternalError", "The part could not be stored.");
                    return;
                  }
                  EVP_MD_CTX* md = EVP_MD_CTX_new();
                  EVP_DigestInit_ex(md, EVP_md5(), nullptr);
                  int64_t got = 0;
                  bool written = true;
                  bool whole = read([&](const char* data, size_t n) {
                    got += static_cast<int64_t>(n);
                    EVP_DigestUpdate(md, data, n);
                    if (std::fwrite(data, 1, n, f) != n) written = false;
                    return written;
                  });
                  unsigned char digest[EVP_MAX_MD_SIZE];
                  unsigned int digestLen = 0;
                  EVP_DigestFinal_ex(md, digest, &digestLen);
                  EVP_MD_CTX_free(md);
                  written = std::fclose(f) == 0 && written;
                  reply.readSize = got;
                  if (!whole || !written || got != length) {
                    fs::remove(tmp, ec);
                    storageError(reply, 400, "IncompleteBody", "The part's body was cut off.");
                    return;
                  }
                  std::string etag = hex(digest, digestLen);
                  reply.readMD5 = etag;
                  fs::rename(tmp, dir / std::to_string(part), ec);
                  bool kept = !ec && s.WithState([&](State& st) {
                    base::ojson* u = findUpload(st, id);
                    if (!u || textOf(*u, "status") != "started") return false;
                    (*u)["partETags"][std::to_string(part)] = etag;
                    (*u)["partSizes"][std::to_string(part)] = got;
                    return true;
                  });
                  if (!kept) {
                    fs::remove(dir / std::to_string(part), ec);
                    storageError(reply, 404, "NoSuchUpload", "The upload does not exist or has ended.");
                    return;
                  }
                  reply.status = 200;
                  reply.contentType = "text/plain";
                  reply.body.clear();
                  reply.headers.emplace_back("ETag", "\"" + etag + "\"");
                });

  // Completing: every part present with its ETag; the file is joined and
  // listed after the processing delay, in the background.
  s.Route("POST", "/api/member/([^/]+)/upload-multi-part-complete", "uploadComplete",
          [](Server& s, const Request& req, Reply& reply) {
            auto me = s.Authorize(req, reply, req.params[0]);
            if (!me) return;
            auto body = base::ParseOrdered(req.body);
            const base::ojson* parts = body && body->is_object() ? base::Find(*body, "parts") : nullptr;
            if (!parts || !parts->is_array()) {
              reply.Message(400, "The request could not be read.");
              return;
            }
            std::string id = textOf(*body, "uploadId");
            std::string problem;
            std::string footageID;
            s.WithState([&](State& st) {
              base::ojson* u = findUpload(st, id);
              if (!u || textOf(*u, "memberId") != me->id || textOf(*u, "key") != textOf(*body, "key")) {
                problem = "The upload was not found; start it again.";
                return;
              }
              if (textOf(*u, "status") != "started") {
                problem = "The upload has already ended.";
                return;
              }
              int64_t n = numberOf(*u, "parts");
              if (static_cast<int64_t>(parts->size()) != n) {
                problem = fmt::format("The upload has {} parts; {} were listed.", n, parts->size());
                return;
              }
              int64_t total = 0;
              for (size_t i = 0; i < parts->size(); i++) {
                const base::ojson& p = (*parts)[i];
                std::string key = std::to_string(i + 1);
                std::string etag = textOf(p, "ETag");
                while (!etag.empty() && etag.front() == '"') etag.erase(0, 1);
                while (!etag.empty() && etag.back() == '"') etag.pop_back();
                const base::ojson* stored = base::Find((*u)["partETags"], key);
                if (numberOf(p, "PartNumber") != static_cast<int64_t>(i + 1) || !stored || *stored != etag) {
                  problem = fmt::format("Part {} is missing or its ETag does not match.", i + 1);
                  return;
                }
                total += numberOf((*u)["partSizes"], key);
              }
              if (total != numberOf(*u, "fileSize")) {
                problem = fmt::format("The parts hold {} bytes, not the {} announced.", total, numberOf(*u, "fileSize"));
                return;
              }
              footageID = nextFootageID(st);
              (*u)["status"] = "processing";
              (*u)["footageId"] = footageID;
              (*u)["completedAt"] = nowUnix();
            });
            if (!problem.empty()) {
              reply.Message(400, problem);
              return;
            }
            base::Time completed = base::Time::Now();
            auto delay = s.WithState([](State& st) { return st.processingDelay; });
            if (delay.count() == 0) {
              listAtOnce(s, id, footageID);
            } else {
              s.Background([&s, id, footageID, completed, delay] { process(s, id, footageID, completed, delay); });
            }
            reply.JSON({{"success", true}, {"message", "The upload is complete and is being processed."}});
          });
}

}  // namespace standin
