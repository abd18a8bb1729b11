// Reading the account: the footage lists, a clip's thumbnail, preview and
// keywords, the upload counts, the earnings and the counts per status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "base/http.hpp"
#include "base/unicode.hpp"
#include "portal/errors.hpp"
#include "portal/keywords.hpp"
#include "portal/replies.hpp"
#include "portal/session.hpp"

namespace portal {

namespace {

namespace fs = std::filesystem;

// These caps bound how much of each reply is taken: 8 MiB for a list, 4 MiB for a thumbnail, 1 MiB
// for keywords and for earnings, 64 KiB for the upload counts. The preview has its own bound in
// DownloadPreview, because it is streamed to disk.
constexpr size_t kListCap = 8 << 20;
constexpr size_t kThumbnailCap = 4 << 20;
constexpr size_t kKeywordsCap = 1 << 20;
constexpr size_t kCountCap = 64 << 10;
constexpr size_t kEarningsCap = 1 << 20;
constexpr std::string_view kCurationReferer = "/my-ruvirive/curation";
// Ten minutes, set as the timeout of the preview request.
constexpr std::chrono::milliseconds kPreviewLimit{600000};

// A limit outside 1 to 100 becomes 25 and isn't clamped to the nearer end: 0 gives 25, 101 gives
// 25, 100 stays 100.
int64_t pageLimit(int64_t limit) { return limit < 1 || limit > 100 ? 25 : limit; }

// Offsets count from 0 and the portal's index from 1. The index is an item position, not a page
// number: offset 50 gives "51" whatever the limit is, and a negative offset gives "1".
std::string pageIndex(int64_t offset) { return std::to_string((offset < 0 ? 0 : offset) + 1); }


// The list calls share this last step: a failed request passes its error on unchanged, and any
// other reply goes to parseFootage.
base::Result<FootagePage> readList(base::Result<fetched> reply) {
  if (!reply) return base::Fail(reply.error());
  return parseFootage(reply->body);
}

// removeOnExit deletes a temporary file unless it was moved into place.
struct removeOnExit {
  std::string path;
  ~removeOnExit() {
    // An empty path means there is nothing to remove, either because no file was made yet or
    // because it was renamed into place.
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

// Filters are sent only when they are set. The field goes out only together with search text, as
// "all" when the caller named none, so a search of blanks is the same as no search.
base::Result<FootagePage> Session::Footage(const base::Context& ctx, int64_t offset, int64_t limit,
                                           std::string_view status, std::string_view field,
                                           std::string_view search) const {
  auto c = client();
  if (!c) return base::Fail(c.error());
  std::vector<std::pair<std::string, std::string>> q = {
      {"index", pageIndex(offset)}, {"limit", std::to_string(pageLimit(limit))}, {"contentFilter", "O"}};
  if (!status.empty()) q.emplace_back("filterStatus", std::string(status));
  std::string text = base::TrimSpace(search);
  if (!text.empty()) {
    q.emplace_back("field", field.empty() ? "all" : std::string(field));
    q.emplace_back("keywords", text);
  }
  const auto& cl = **c;
  return readList(cl.get(ctx, cl.base() + "/content/footage?" + formQuery(q), kDefaultAccept, kListCap));
}

base::Result<FootagePage> Session::Workspace(const base::Context& ctx, int64_t offset, int64_t limit) const {
  auto c = client();
  if (!c) return base::Fail(c.error());
  const auto& cl = **c;
  std::string query = formQuery({{"index", pageIndex(offset)}, {"limit", std::to_string(pageLimit(limit))}});
  return readList(cl.get(ctx, cl.base() + "/contribute/footage?" + query, kDefaultAccept, kListCap));
}

// Built as a portalRequest and sent through fetch, since this call sets refererPath and denied,
// for which the get calls of the other lists have no argument.
base::Result<FootagePage> Session::Curation(const base::Context& ctx, int64_t offset, int64_t limit,
                                            std::string_view status, std::string_view search) const {
  auto c = client();
  if (!c) return base::Fail(c.error());
  const auto& cl = **c;
  std::vector<std::pair<std::string, std::string>> q = {{"index", pageIndex(offset)},
                                                        {"limit", std::to_string(pageLimit(limit))}};
  std::string text = base::TrimSpace(search);
  if (!text.empty()) q.emplace_back("keywords", text);
  if (!status.empty()) q.emplace_back("filterStatus", std::string(status));
  portalRequest req;
  req.URL = cl.base() + "/curationFootage?" + formQuery(q);
  req.accept = kDefaultAccept;
  req.refererPath = kCurationReferer;
  req.denied = true;
  return readList(cl.fetch(ctx, kListCap, std::move(req)));
}

base::Result<std::string> Session::Thumbnail(const base::Context& ctx, const portal::Footage& f) const {
  auto c = client();
  if (!c) return base::Fail(c.error());
  // Checked before the URL is built, as the request needs both the clip's ID and its thumbnail
  // value.
  if (!f.HasThumbnail() || f.ID.empty()) return base::Failf("no thumbnail");
  const auto& cl = **c;
  std::string url = cl.apiBase() + pathSegment(cl.memberID()) + "/thumbnail/" + pathSegment(f.ID) + "?" +
                    formQuery({{"thumbnail", f.thumbnail}, {"folder", std::to_string(f.folder)}});
  auto reply = cl.get(ctx, url, "image/*", kThumbnailCap);
  if (!reply) return base::Fail(reply.error());
  // The type is compared by prefix after lower-casing, so "Image/JPEG" and "image/png; x=1" pass
  // while "text/html" fails. A missing type and application/octet-stream also pass, because
  // neither says that the body is something else.
  std::string type = base::ToLower(base::TrimSpace(reply->contentType));
  if (!type.empty() && !type.starts_with("image/") && !type.starts_with("application/octet-stream")) {
    return base::Failf("thumbnail is not an image");
  }
  return std::move(reply->body);
}

// The body is streamed by h.onBody into a temporary file, and the outcome is judged only after
// HTTPDo returns. The callbacks can merely stop the transfer by returning false, so they leave
// their reasons in fileErr, copyErr and written for the checks below. The destination is touched
// by nothing but the final rename, so an earlier file there survives a failed download.
base::Status Session::DownloadPreview(const base::Context& ctx, const std::string& dest,
                                      const portal::Footage& f) const {
  auto c = client();
  if (!c) return base::Fail(c.error());
  if (f.ID.empty()) return base::Failf("clip has no RuvirIve ID");
  const auto& cl = **c;

  base::HTTPRequest h;
  h.method = "GET";
  h.url = cl.base() + "/footage/" + pathSegment(f.ID) + "/getVideo";
  h.timeout = kPreviewLimit;
  h.extraCAFile = cl.settings().caFile;
  h.cookies = cl.jar();
  h.headers = {{"token", cl.token()}, {"Content-Type", std::string(kDefaultContentType)}, {"Accept", "video/*"}};

  // The body goes to a temporary file beside the destination as it
  // arrives, never into memory; the file is made on the first byte of a
  // 200 reply and removed on every way out but the final rename.
  constexpr int64_t kMax = 500LL << 20;
  removeOnExit temp;
  int fd = -1;
  int64_t written = 0;
  std::optional<base::Error> fileErr;  // making the folder or the file
  std::optional<base::Error> copyErr;  // writing the body
  auto makeTemp = [&]() -> bool {
    std::error_code ec;
    fs::path dir = fs::path(dest).parent_path();
    if (!dir.empty()) {
      fs::create_directories(dir, ec);
      if (ec) {
        fileErr = base::Error(fmt::format("mkdir {}: {}", dir.string(), ec.message()));
        return false;
      }
      ::chmod(dir.c_str(), 0755);
    }
    // The temporary file lies in the destination's own folder so that the rename stays within one
    // filesystem. A destination without a folder part uses ".". mkstemp writes the chosen name
    // back into tmpl, which is why tmpl must be a writable string.
    std::string tmpl = ((dir.empty() ? fs::path(".") : dir) / ".preview-XXXXXX").string();
    fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
      fileErr = base::ErrnoError("could not create a temporary file in " + dir.string(), errno);
      return false;
    }
    // Set only once the file exists, so that removeOnExit never unlinks a name that this call did
    // not create.
    temp.path = tmpl;
    return true;
  };
  h.onBody = [&](int status, std::string_view chunk) -> bool {
    // The body of an error reply is not wanted, so no file is made for it; the status is reported
    // further down.
    if (status != 200) return false;
    if (fd < 0 && !makeTemp()) return false;
    size_t take = chunk.size();
    bool over = written + static_cast<int64_t>(take) > kMax;
    // Writing one byte past the limit makes the overflow visible later. With kMax at 524288000,
    // written at 524287000 and a chunk of 4096, take becomes 1001 and written ends at 524288001,
    // which the check against kMax then refuses.
    if (over) take = static_cast<size_t>(kMax + 1 - written);
    const char* p = chunk.data();
    size_t left = take;
    while (left > 0) {
      // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
      // interrupted call is simply repeated.
      ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        copyErr = base::ErrnoError("write", errno);
        return false;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    written += static_cast<int64_t>(take);
    return !over;
  };
  // Can be called again without harm: fd is set to -1 before the result is looked at, so a
  // descriptor is closed once and a later call returns success.
  auto closeFile = [&]() -> base::Status {
    if (fd < 0) return {};
    int rc = ::close(fd);
    fd = -1;
    if (rc != 0) return base::Fail(base::ErrnoError("close", errno));
    return {};
  };

  auto reply = base::HTTPDo(ctx, h);
  // Closed before any of the returns below, so that none of them leaks the descriptor. The result
  // is kept in closed and looked at only after the more telling errors.
  auto closed = closeFile();
  if (!reply) {
    // A cancelled or expired context comes first, otherwise the user's own cancel would be
    // reported as a connection problem.
    if (auto err = ctx.Err()) return base::Fail(*err);
    if (reply.error().Is(base::kHTTPFailed) || reply.error().Is(base::kHTTPTimeout)) {
      return base::Failf("preview download failed; check your connection");
    }
    return base::Fail(reply.error());
  }
  // Status and content type are judged before the file errors, since a refused sign-in explains
  // more than a local write problem.
  if (reply->status == 401 || reply->status == 403) return base::Fail(fixedError(ErrSignIn));
  if (reply->status != 200) return base::Failf("preview download returned HTTP {}", reply->status);
  if (!base::ToLower(base::TrimSpace(reply->Header("Content-Type"))).starts_with("video/")) {
    return base::Failf("the portal returned no video for this clip");
  }
  if (fileErr) return base::Fail(*fileErr);
  // fd is already -1 here, so an empty temp.path means that no body byte arrived. Making the file
  // now lets an unusable folder be reported as such before the empty preview is.
  if (fd < 0 && temp.path.empty() && !makeTemp()) return base::Fail(*fileErr);
  (void)closeFile();
  if (copyErr) return base::Fail(base::Error::Wrap("preview download interrupted", *copyErr));
  if (reply->bodyFailed) {
    if (auto err = ctx.Err()) return base::Fail(base::Error::Wrap("preview download interrupted", *err));
    return base::Fail(base::Error::Wrap("preview download interrupted",
                                        reply->bodyError.value_or(base::Error("connection lost"))));
  }
  if (!closed) return base::Fail(base::Error::Wrap("preview download interrupted", closed.error()));
  // Both size checks must stand before the rename, or a cut-off or empty file would replace the
  // destination.
  if (written > kMax) return base::Failf("the preview is unexpectedly large");
  if (written == 0) return base::Failf("the portal returned an empty preview");
  std::error_code ec;
  fs::rename(temp.path, dest, ec);
  if (ec) return base::Failf("rename {}: {}", dest, ec.message());
  // The temporary name no longer belongs to this call after the rename, so clearing it keeps
  // removeOnExit from unlinking it.
  temp.path.clear();
  return {};
}

// A member that is absent or null counts as not given, while one of the wrong JSON kind fails the
// whole reply. Without "success" the reply is therefore a refusal, and the portal's message is
// passed to portalError with a fallback text.
base::Result<std::vector<std::string>> Session::Keywords(const base::Context& ctx,
                                                          std::string_view footageID) const {
  auto c = client();
  if (!c) return base::Fail(c.error());
  if (footageID.empty()) return base::Failf("clip has no RuvirIve ID");
  const auto& cl = **c;
  auto reply = cl.get(ctx, cl.base() + "/footage/" + pathSegment(footageID) + "/request-metadata", kDefaultAccept,
                      kKeywordsCap);
  if (!reply) return base::Fail(reply.error());
  auto fail = [] { return base::Fail(base::Error("portal returned an unrecognized metadata response")); };
  auto value = base::ParseOrdered(reply->body);
  if (!value || !value->is_object()) return fail();
  bool success = false;
  std::string keywords, message;
  if (const auto* s = base::Find(*value, "success"); s && !s->is_null()) {
    if (!s->is_boolean()) return fail();
    success = s->get<bool>();
  }
  if (const auto* m = base::Find(*value, "message"); m && !m->is_null()) {
    if (!m->is_string()) return fail();
    message = m->get<std::string>();
  }
  if (const auto* d = base::Find(*value, "data"); d && !d->is_null()) {
    if (!d->is_object()) return fail();
    if (const auto* k = base::Find(*d, "keywords"); k && !k->is_null()) {
      if (!k->is_string()) return fail();
      keywords = k->get<std::string>();
    }
  }
  if (!success) return base::Fail(portalError(message, "the portal has no metadata for this clip"));
  return cleanKeywords(SplitKeywords(keywords));
}

// Unlike in Keywords, anything but "success": true is an unrecognized reply here, with no message
// read from it.
base::Result<portal::UploadCount> Session::UploadCount(const base::Context& ctx) const {
  auto c = client();
  if (!c) return base::Fail(c.error());
  const auto& cl = **c;
  auto reply = cl.get(ctx, cl.base() + "/workspace/count-uploaded", kDefaultAccept, kCountCap);
  if (!reply) return base::Fail(reply.error());
  auto fail = [] { return base::Fail(base::Error("portal returned an unrecognized upload count")); };
  auto value = base::ParseOrdered(reply->body);
  if (!value || !value->is_object()) return fail();
  const auto* s = base::Find(*value, "success");
  if (!s || !s->is_boolean() || !s->get<bool>()) return fail();
  portal::UploadCount out;
  if (const auto* d = base::Find(*value, "data"); d && !d->is_null()) {
    if (!d->is_object()) return fail();
    // Each key is paired with the field it fills. A missing or null count leaves that field as
    // UploadCount starts it, and a number such as 1.5 fails the call.
    for (auto [key, into] : {std::pair{"weekCount", &out.Week}, std::pair{"monthCount", &out.Month}}) {
      const auto* n = base::Find(*d, key);
      if (!n || n->is_null()) continue;
      if (!n->is_number_integer()) return fail();
      *into = n->get<int64_t>();
    }
  }
  return out;
}

// Looks at no more than two clips, the first and the last of the unfiltered list, each fetched as
// a page of one. With a Total of 40 the second request has offset 39, sent as index 40. Clips in
// between are not examined, so the answer rests on the list's ends holding its oldest date.
base::Result<bool> Session::UploadedBefore(const base::Context& ctx, base::Time t) const {
  auto first = Footage(ctx, 0, 1, "", "", "");
  if (!first) return base::Fail(first.error());
  if (first->Total == 0) return false;
  std::vector<portal::Footage> items = first->Items;
  if (first->Total > 1) {
    auto last = Footage(ctx, first->Total - 1, 1, "", "", "");
    if (!last) return base::Fail(last.error());
    items.insert(items.end(), last->Items.begin(), last->Items.end());
  }
  return std::any_of(items.begin(), items.end(), [&](const portal::Footage& f) { return f.DatedBefore(t); });
}

// first and last go out as fromDate and toDate in the form FormatDate gives; their order is not
// checked here.
base::Result<std::vector<EarningMonth>> Session::Earnings(const base::Context& ctx, base::Time first,
                                                          base::Time last) const {
  auto c = client();
  if (!c) return base::Fail(c.error());
  const auto& cl = **c;
  std::string query = formQuery({{"type", "footage"},
                                 {"period", "other"},
                                 {"fromDate", base::FormatDate(first)},
                                 {"toDate", base::FormatDate(last)}});
  auto reply = cl.get(ctx, cl.base() + "/earningSummary?" + query, kDefaultAccept, kEarningsCap);
  if (!reply) return base::Fail(reply.error());
  return parseEarnings(reply->body);
}

// One thread per status with a non-empty value asks for a page of one and keeps only its Total. A
// failed status is missing from counts while the others stay, and err holds whichever error was
// recorded first.
Session::statusCounts Session::StatusCounts(const base::Context& ctx) const {
  statusCounts out;
  std::mutex mu;
  std::vector<std::thread> tasks;
  for (const auto& filter : StatusFilters) {
    if (filter.value.empty()) continue;
    // The status is copied into the task because the loop variable is gone by the time the thread
    // may run.
    tasks.emplace_back([&, status = std::string(filter.value)] {
      auto page = Footage(ctx, 0, 1, status, "", "");
      // Locked only after the request has returned; taking the lock earlier would run the requests
      // one after another.
      std::lock_guard lock(mu);
      if (page) out.counts[status] = page->Total;
      else if (!out.err) out.err = page.error();
    });
  }
  // The tasks refer to out, mu and ctx, so all must be joined before this function returns.
  for (auto& t : tasks) t.join();
  return out;
}

}  // namespace portal
