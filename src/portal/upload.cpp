/*
 * Sends a video file in three portal requests with the storage transfers between the second and
 * third: the file is checked, the upload started, links fetched, the parts PUT by worker threads,
 * and their ETags sent to complete it. The handle in the first reply is echoed in both later
 * requests, which fixes their order. Each worker retries single attempts, whose body reader counts
 * bytes and moves the deadline of a watchdog that cancels a stalled attempt. Workers share one
 * descriptor, one progress record and a child context, which the first failing part cancels to
 * stop the others.
 */
#include "portal/upload.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/task.hpp"
#include "base/unicode.hpp"
#include "portal/errors.hpp"
#include "portal/fileext.hpp"
#include "portal/session.hpp"
#include "portal/settings.hpp"

namespace portal {

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

std::mutex waitsMu;
uploadWaits waitsNow;

// ---- the stall watchdog ----

// stallWatch fires once when its deadline passes without being moved.
// Moving the deadline is cheap (it happens on every read); one timer is
// pending at a time and, when it finds the deadline moved, waits again.
class stallWatch : public std::enable_shared_from_this<stallWatch> {
 public:
  explicit stallWatch(std::function<void()> fire) : fire_(std::move(fire)) {}

  // While a timer is pending, a later deadline is only noted. With 60 s waits, a timer set at 0 s
  // and a read at 45 s give a deadline of 105 s; the timer wakes at 60 s, finds 45 s left and arms
  // for those. After Stop or firing this does nothing.
  void Restart(std::chrono::nanoseconds d) {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    deadline_ = steady::now() + d;
    // A pending timer that would wake after the new deadline is moved up.
    if (!timer_.Active() || deadline_ < wakeAt_) arm(d);
  }

  void Stop() {
    std::lock_guard lock(mu_);
    stopped_ = true;
    timer_.Stop();
  }

 private:
  void arm(std::chrono::nanoseconds d) {
    timer_.Stop();
    wakeAt_ = steady::now() + d;
    // Stopping a timer may come too late for a callback already waiting on mu_. The number lets
    // check drop such a callback.
    uint64_t gen = ++gen_;
    // The timer holds a weak pointer, so a pending wait does not keep the watchdog alive. This
    // requires the object to be owned by a shared_ptr before the first Restart.
    std::weak_ptr<stallWatch> weak = weak_from_this();
    timer_ = base::AfterFunc(d, [weak, gen] {
      if (auto self = weak.lock()) self->check(gen);
    });
  }

  void check(uint64_t gen) {
    {
      std::lock_guard lock(mu_);
      if (gen != gen_) return;  // a timer replaced by a nearer one
      timer_ = base::Timer();
      if (stopped_) return;
      auto now = steady::now();
      if (now < deadline_) {
        arm(deadline_ - now);
        return;
      }
      // Set under the lock before firing, so a Restart racing with the callback cannot arm a
      // second one.
      stopped_ = true;
    }
    // Called without mu_, so a callback that leads back into Restart or Stop does not deadlock.
    fire_();
  }

  std::mutex mu_;
  std::function<void()> fire_;
  steady::time_point deadline_{};
  steady::time_point wakeAt_{};  // when the pending timer fires
  uint64_t gen_ = 0;             // the pending timer's number
  base::Timer timer_;
  bool stopped_ = false;
};

// ---- the body of one attempt ----

// partBody streams one part from the open file with positioned reads,
// counts what it hands over and feeds the watchdog.
class partBody {
 public:
  partBody(const partRange& part, std::function<void(int64_t)> moved, std::shared_ptr<stallWatch> watch,
           const uploadWaits& waits)
      : r_(part), length_(part.length), moved_(std::move(moved)), watch_(std::move(watch)), waits_(waits) {}

  base::Result<size_t> Read(char* buf, size_t size) {
    // Clipped to what is left of the part, so a read never runs into the next one: with length 100
    // and pos_ 96, a large buffer gets 4 bytes. At the end want is 0 and the read returns 0.
    size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), length_ - pos_));
    ssize_t got = 0;
    if (want > 0) {
      do {
        // pread takes its own offset and leaves the descriptor's position alone, which lets the
        // workers read different parts through one descriptor at once.
        got = ::pread(r_.fd, buf, want, r_.offset + pos_);
      } while (got < 0 && errno == EINTR);
    }
    // Saved at once, because later calls may overwrite errno.
    int err = got < 0 ? errno : 0;
    if (got > 0) pos_ += got;

    std::lock_guard lock(mu_);
    if (over_) return base::Fail(base::Error("io: read/write on closed pipe"));
    if (got > 0) {
      sent_ += got;
      // Runs under mu_ together with the change to sent_, so the total returned by end is exactly
      // what the progress hook was given, and putPart can take it back in full.
      moved_(got);
    }
    // Once the last byte is handed over there is nothing more to move, so the watchdog changes
    // from the gap between reads to the wait for storage's answer.
    if (sent_ >= length_) watch_->Restart(waits_.answer);
    else if (got > 0) watch_->Restart(waits_.stall);
    if (err != 0) return base::Fail(base::ErrnoError("read the source file", err));
    return static_cast<size_t>(got);
  }

  // end ends the attempt: later reads count nothing. It returns the bytes
  // counted.
  int64_t end() {
    std::lock_guard lock(mu_);
    over_ = true;
    return sent_;
  }

 private:
  partRange r_;
  int64_t length_;
  int64_t pos_ = 0;  // the reader's own position; only the sending task reads
  std::function<void(int64_t)> moved_;
  std::shared_ptr<stallWatch> watch_;
  uploadWaits waits_;
  std::mutex mu_;
  int64_t sent_ = 0;
  bool over_ = false;
};

// Strips every quote at either end, so "abc" in quotes becomes abc. A value of quotes alone
// becomes empty, which putOnce treats as no ETag.
std::string trimQuotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

// httpsLink is a link in its parsed, normalised form when it is https with
// a host; none otherwise.
std::optional<std::string> httpsLink(const std::string& text) {
  // The parser would take "https:///x" as naming the host "x".
  size_t authority = text.find("://");
  if (authority == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(text).substr(authority + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // User information is cut at the last "@", so the host check below sees what follows it:
  // "user@:443" leaves ":443", which has no host and is refused.
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.empty() || rest.front() == ':') return std::nullopt;
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  // The flag lets the parser accept schemes libcurl does not support; the comparison with "https"
  // below makes the decision.
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* full = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK && base::EqualFold(scheme, "https") && host &&
        host[0] != '\0') {
      out = full;
    }
    // A getter skipped by the short-circuit above leaves its pointer null, which curl_free
    // accepts.
    curl_free(scheme);
    curl_free(host);
    curl_free(full);
  }
  curl_url_cleanup(u);
  return out;
}

// uploadCancel is the per-upload cancellation: a child of the caller's
// context that remembers the first cause it was fired with.
struct uploadCancel {
  base::Context ctx;
  base::CancelFunc cancel;
  std::mutex mu;
  std::optional<base::Error> cause;

  void fire(base::Error why) {
    {
      std::lock_guard lock(mu);
      // The first cause stays. It is stored before cancel is called, so the cancellation errors
      // this sets off in other workers cannot take its place.
      if (!cause) cause = std::move(why);
    }
    cancel();
  }
  std::optional<base::Error> Cause() {
    std::lock_guard lock(mu);
    return cause;
  }
};

struct fileCloser {
  int fd = -1;
  ~fileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// dataOf is the "data" member of a portal reply when it is a non-empty object.
const base::json* dataOf(const base::json& reply) {
  const base::json* d = base::Find(reply, "data");
  return d && d->is_object() && !d->empty() ? d : nullptr;
}

std::string messageOf(const base::json& reply) {
  std::string m;
  base::Read(reply, "message", m);
  return m;
}

// Tells an unrecognizable reply from a refusal. A missing or null "data" passes here, so the
// caller can go on to report the portal's "message"; an array or a string there does not.
bool uploadShape(const base::json& reply) {
  if (!reply.is_object()) return false;
  const base::json* m = base::Find(reply, "message");
  if (m && !m->is_null() && !m->is_string()) return false;
  const base::json* d = base::Find(reply, "data");
  return !d || d->is_null() || d->is_object();
}

// echo is {"parts": parts} followed by every member of the started
// upload's handle.
base::json echo(base::json parts, const base::json& handle) {
  base::json body = base::json::object();
  body["parts"] = std::move(parts);
  for (const auto& [k, v] : handle.items()) {
    // A "parts" member in the handle is skipped so that it cannot replace the one set above: parts
    // 3 with handle {"a":1,"parts":9} gives {"parts":3,"a":1}.
    if (k != "parts") body[k] = v;
  }
  return body;
}

}  // namespace

// ---- the file rule ----

bool UploadableExt(std::string_view name) {
  std::string ext = FileExt(name);
  return base::EqualFold(ext, ".mov") || base::EqualFold(ext, ".mp4");
}

base::Result<int64_t> CheckUpload(const std::string& path) {
  if (!UploadableExt(path)) return base::Failf("RuvirIve accepts only .mov and .mp4 files");
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes and the size is that of its
  // target.
  if (::stat(path.c_str(), &st) != 0) return base::Failf("the source file can't be read");
  // Refusing size 0 also guarantees the upload at least one part.
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return base::Failf("the source file is empty or not a regular file");
  if (st.st_size > kMaxUploadSize) {
    return base::Failf("the file is {:.2f} GB; RuvirIve allows up to 3.9 GB", static_cast<double>(st.st_size) / 1e9);
  }
  return static_cast<int64_t>(st.st_size);
}

// Returns a copy. An upload takes it once before its parts start, so a later setUploadWaits does
// not affect parts under way.
uploadWaits currentUploadWaits() {
  std::lock_guard lock(waitsMu);
  return waitsNow;
}

void setUploadWaits(const uploadWaits& w) {
  std::lock_guard lock(waitsMu);
  waitsNow = w;
}

std::shared_ptr<base::HTTPConnections> storageConnections() {
  // Uploads under way share one pool; it closes its connections when the
  // last of them ends, so that no idle connection outlives the uploads.
  static std::mutex mu;
  // Weak, so this function does not keep the pool open; the callers' pointers do.
  static std::weak_ptr<base::HTTPConnections> shared;
  std::lock_guard lock(mu);
  auto pool = shared.lock();
  if (!pool) {
    pool = std::make_shared<base::HTTPConnections>();
    shared = pool;
  }
  return pool;
}

// ---- one attempt, one part ----

putResult putOnce(const base::Context& ctx, const std::string& url, const partRange& part, const progressHook& hook,
                  const uploadWaits& waits) {
  auto [attempt, cancel] = base::WithCancel(ctx);
  // Shared because the timer callback runs on its own and may still hold the flag when putOnce
  // returns.
  auto stalled = std::make_shared<std::atomic<bool>>(false);
  auto watch = std::make_shared<stallWatch>([stalled, cancel = cancel] {
    // Set before the cancel, so that when the request fails because of it, the flag already names
    // the reason.
    stalled->store(true);
    cancel();
  });
  // Started before the request, so connection set-up falls under the start wait too.
  watch->Restart(waits.start);
  // The hook is captured by reference. That holds even if the reader outlives this call, because
  // after end a read fails before it reaches the hook.
  auto body = std::make_shared<partBody>(part, [&hook](int64_t n) { hook(n, 0); }, watch, waits);

  base::HTTPRequest req;
  req.method = "PUT";
  req.url = url;
  req.bodySize = part.length;
  req.bodyReader = [body](char* buf, size_t size) { return body->Read(buf, size); };
  req.bodyLimit = kStorageDrain;
  req.extraCAFile = CurrentSettings().caFile;
  req.connections = storageConnections();  // the upload's own pool

  auto reply = base::HTTPDo(attempt, req);
  putResult out;
  // Closes the count before anything else, so no byte is reported after putPart has taken the
  // attempt back.
  out.counted = body->end();
  watch->Stop();
  cancel();
  if (!reply) {
    // A cancel by the watchdog and one by the caller end the request the same way; only the flag
    // tells them apart.
    out.err = stalled->load() ? fixedError(ErrStalled) : reply.error();
    return out;
  }
  std::string etag = trimQuotes(reply->Header("ETag"));
  // The completion request needs an ETag for each part, so a 200 without one counts as a failed
  // attempt.
  if (reply->status == 200 && !etag.empty()) {
    out.etag = std::move(etag);
  } else if (reply->status == 403) {
    out.err = fixedError(ErrLinkExpired);
  } else {
    out.err = base::Errorf("storage returned HTTP {}", reply->status);
  }
  return out;
}

base::Result<std::string> putPart(const base::Context& ctx, const std::string& url, const partRange& part,
                                  const progressHook& hook, const uploadWaits& waits) {
  // k counts the failed attempts so far. The four delays allow five attempts, with 2 + 5 + 15 + 30
  // = 52 s of waiting by default.
  for (size_t k = 0;; k++) {
    putResult r = putOnce(ctx, url, part, hook, waits);
    if (!r.err) return std::move(r.etag);
    // Takes the failed attempt's bytes back before the next one sends the part from its start;
    // otherwise Sent could pass Total.
    hook(-r.counted, 0);
    if (auto err = ctx.Err()) return base::Fail(*err);
    // Another try would use the same refused link, so an expired one ends the part at once. The
    // test on k also keeps the index below within the array.
    if (r.err->Is(ErrLinkExpired) || k == waits.partRetryDelays.size()) return base::Fail(*r.err);
    // Counted before the wait, so the progress shows the retry while it is still pending.
    hook(0, 1);
    if (ctx.WaitFor(waits.partRetryDelays[k])) return base::Fail(*ctx.Err());
  }
}

// ---- the upload ----

base::Status Session::UploadAs(const base::Context& ctx, const std::string& path, const std::string& name,
                               UploadCallback progress) const {
  // Held for the whole upload. The attempts look the pool up again, and without this pointer it
  // could close between two of them.
  auto pool = storageConnections();
  auto client = this->client();
  if (!client) return base::Fail(client.error());
  auto size = CheckUpload(path);
  if (!size) return base::Fail(size.error());
  const accountClient& c = **client;

  // 1: start.
  auto started = c.postJSON(ctx, c.base() + "/upload-multi-part-initial",
                            base::json{{"fileName", name}, {"fileSize", *size}});
  if (!started) return base::Fail(started.error());
  if (!uploadShape(*started)) return base::Failf("portal returned an unrecognized upload response");
  const base::json* handlePtr = dataOf(*started);
  if (!handlePtr) return base::Fail(portalError(messageOf(*started), "the portal did not start the upload"));
  base::json handle = *handlePtr;

  // 2: one link per part.
  int64_t parts = (*size + kPartSize - 1) / kPartSize;
  auto linked = c.postJSON(ctx, c.base() + "/presigned-urls", echo(parts, handle));
  if (!linked) return base::Fail(linked.error());
  if (!uploadShape(*linked)) return base::Failf("portal returned an unrecognized upload response");
  std::vector<std::string> links;
  if (const base::json* d = base::Find(*linked, "data"); d && d->is_object()) {
    const base::json* list = base::Find(*d, "parts");
    if (list && !list->is_null() && !list->is_array()) return base::Failf("portal returned an unrecognized upload response");
    if (list && list->is_array()) {
      for (const auto& item : *list) {
        std::string link;
        if (item.is_object()) base::Read(item, "signedUrl", link);
        // An entry without a link still adds an empty string, which keeps links in step with part
        // numbers; the check below then refuses it.
        links.push_back(std::move(link));
      }
    }
  }
  if (static_cast<int64_t>(links.size()) < parts) {
    return base::Fail(portalError(messageOf(*linked), "the portal did not provide upload URLs"));
  }
  links.resize(static_cast<size_t>(parts));
  // Every link is checked before the first part is sent, so a bad one fails the upload early.
  for (auto& link : links) {
    auto ok = httpsLink(link);
    if (!ok) return base::Failf("the portal returned an invalid upload URL");
    link = *ok;
  }

  // 3: the parts, straight to storage.
  fileCloser file;
  do {
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (file.fd < 0 && errno == EINTR);
  if (file.fd < 0) return base::Failf("the source file can't be read");

  uploadWaits waits = currentUploadWaits();
  // A child context lets one failed part stop its siblings without cancelling the caller's
  // context, while the caller's cancellation still reaches the workers.
  auto [upCtx, upCancel] = base::WithCancel(ctx);
  uploadCancel up{upCtx, upCancel, {}, {}};
  struct fireOnExit {
    uploadCancel& up;
    ~fireOnExit() { up.cancel(); }
  } onExit{up};

  std::mutex progressMu;
  UploadProgress record{0, *size, 0};
  progressHook hook = [&](int64_t bytes, int retries) {
    // Held during the callback as well, so calls to progress do not overlap and their records
    // arrive in order. A slow callback therefore holds up the other parts.
    std::lock_guard lock(progressMu);
    record.Sent += bytes;
    record.Retries += retries;
    if (progress) progress(record);
  };

  // Each worker writes only the elements of the parts it took, so no lock is needed; they are read
  // after the joins.
  std::vector<std::string> etags(static_cast<size_t>(parts));
  std::mutex nextMu;
  int64_t next = 0;
  auto worker = [&] {
    for (;;) {
      int64_t i;
      {
        std::lock_guard lock(nextMu);
        // Checking the context here keeps a worker from taking another part once one has failed.
        if (next >= parts || up.ctx.Done()) return;
        i = next++;
      }
      // For 150,000,000 bytes there are 3 parts; the last, i = 2, starts at 134,217,728 and has
      // 15,782,272 bytes.
      partRange range{file.fd, i * kPartSize, std::min<int64_t>(*size - i * kPartSize, kPartSize)};
      auto etag = putPart(up.ctx, links[static_cast<size_t>(i)], range, hook, waits);
      if (!etag) {
        // A part that ended because the caller cancelled reports the
        // caller's cancellation.
        if (auto err = ctx.Err()) up.fire(*err);
        else up.fire(base::Error::Wrap(fmt::format("upload of part {} of {} failed", i + 1, parts), etag.error()));
        return;
      }
      etags[static_cast<size_t>(i)] = std::move(*etag);
    }
  };
  std::vector<std::thread> workers;
  for (int64_t w = 0; w < std::min<int64_t>(parts, kPartsInFlight); w++) workers.emplace_back(worker);
  // The workers use this function's locals by reference, so they must all end before it returns or
  // reads the results.
  for (auto& t : workers) t.join();
  if (auto cause = up.Cause()) return base::Fail(*cause);
  // A cancellation between parts makes workers leave without recording a cause. Without this check
  // the completion would go out with empty ETags.
  if (auto err = ctx.Err()) return base::Fail(*err);

  // 4: complete.
  base::json done = base::json::array();
  // Part numbers start at 1, and the list follows the file's order whatever order the parts
  // finished in.
  for (size_t i = 0; i < etags.size(); i++) done.push_back({{"ETag", etags[i]}, {"PartNumber", i + 1}});
  auto completed = c.postJSON(ctx, c.base() + "/upload-multi-part-complete", echo(std::move(done), handle));
  if (!completed) return base::Fail(completed.error());
  bool success = false;
  // An accepted request is not enough: the upload counts as finished only when the reply itself
  // says "success" is true.
  if (completed->is_object() && base::Read(*completed, "success", success) && success) return {};
  return base::Fail(portalError(completed->is_object() ? messageOf(*completed) : "",
                                "the portal could not finish the upload"));
}

}  // namespace portal
