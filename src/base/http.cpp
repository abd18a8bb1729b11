/*
 * Runs HTTP exchanges over libcurl, each on its caller's thread. HTTPDo translates a request into
 * curl options, then drives a multi handle until the transfer finishes or the Context ends, while
 * the callbacks collect the reply in an exchange struct on its stack. Certificate stores are
 * cached for the process, and cookie jars and connection sets are curl share handles that
 * exchanges on several threads may use together. After the loop HTTPDo decides whether the outcome
 * is a reply, a reply with a broken body or an error.
 */
#include "base/http.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <chrono>
#include <map>
#include <mutex>

#include "base/unicode.hpp"

namespace base {

// A timeout set in the request gives kHTTPTimeout; a Context's deadline gives the context's own
// error instead.
const ErrorKind kHTTPFailed{"httpFailed"};
const ErrorKind kHTTPTimeout{"httpTimeout"};

namespace {

void globalInit() {
  static std::once_flag once;
  // Runs before the first handle is made, and once even if several threads start together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct easyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
using easyHandle = std::unique_ptr<CURL, easyDeleter>;

struct slistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using slistHandle = std::unique_ptr<curl_slist, slistDeleter>;

// ---- extra trusted authorities ----

using certList = std::vector<std::shared_ptr<X509>>;

// loadCAFile reads every certificate of a PEM file. It is read for every
// exchange, so that a file replaced meanwhile is taken as it is now.
Result<std::shared_ptr<const certList>> loadCAFile(const std::string& path) {
  auto certs = std::make_shared<certList>();
  if (BIO* bio = BIO_new_file(path.c_str(), "r")) {
    // The null that ends this loop at the end of the file also leaves an error in OpenSSL's queue.
    // It is cleared below so that later TLS calls on this thread don't mistake it for their own.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      certs->emplace_back(cert, X509_free);
    }
    BIO_free(bio);
  }
  ERR_clear_error();
  if (certs->empty()) return Failf("could not read trusted certificates from {}", path);
  return certs;
}

// The fallback when no shared store could be made: it adds the extras to the store curl filled for
// this connection. The store takes its own reference to each certificate.
CURLcode addCerts(CURL*, void* sslctx, void* userptr) {
  auto* certs = static_cast<const certList*>(userptr);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
  for (const auto& cert : *certs) X509_STORE_add_cert(store, cert.get());
  return CURLE_OK;
}

// ---- the trusted authorities of a connection ----

// A new connection would otherwise read and parse the system's whole
// bundle of authorities itself: tens of milliseconds, and several times
// that when connections start at once, as the library serialises much of
// the work. The bundle is read once into a store every connection shares;
// each set of extra authorities has its own store. Like curl's own cache
// of the bundle, a store is read again after a day.
constexpr auto kStoreLife = std::chrono::hours(24);

struct trustStore {
  std::shared_ptr<X509_STORE> store;
  std::chrono::steady_clock::time_point madeAt;
};

// systemAuthorities are where curl looks for the system's authorities: a
// bundle file and a folder.
std::pair<std::string, std::string> systemAuthorities() {
  static const std::pair<std::string, std::string> where = [] {
    std::pair<std::string, std::string> out;
    easyHandle easy(curl_easy_init());
    char* file = nullptr;
    char* folder = nullptr;
    // The string belongs to the curl handle, so it is copied before the handle goes.
    if (easy && curl_easy_getinfo(easy.get(), CURLINFO_CAINFO, &file) == CURLE_OK && file) out.first = file;
    if (easy && curl_easy_getinfo(easy.get(), CURLINFO_CAPATH, &folder) == CURLE_OK && folder) out.second = folder;
    return out;
  }();
  return where;
}

// Gives null only when no store can be allocated. A bundle that fails to load merely leaves fewer
// authorities in the store, and servers that depend on them then fail verification.
std::shared_ptr<X509_STORE> makeStore(const certList* extras) {
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
  if (!store) return nullptr;
  auto [file, folder] = systemAuthorities();
  if (file.empty() && folder.empty()) {
    X509_STORE_set_default_paths(store.get());
  } else {
    if (!file.empty()) X509_STORE_load_file(store.get(), file.c_str());
    if (!folder.empty()) X509_STORE_load_path(store.get(), folder.c_str());
  }
  ERR_clear_error();
  // The flags curl sets on the stores it fills.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  if (extras) {
    for (const auto& cert : *extras) X509_STORE_add_cert(store.get(), cert.get());
    ERR_clear_error();
  }
  return store;
}

// sharedStore is the store for the system's authorities and the extras.
std::shared_ptr<X509_STORE> sharedStore(const certList* extras) {
  static std::mutex mu;
  static std::map<std::string, trustStore> stores;  // by the extras' digests
  std::string key;
  if (extras) {
    for (const auto& cert : *extras) {
      unsigned char md[EVP_MAX_MD_SIZE];
      unsigned int n = 0;
      // The key joins the 32-byte SHA-256 digests in file order, so two certificates make a key of
      // 64 bytes. A file with changed certificates thus gets another store, even under the same
      // path.
      if (X509_digest(cert.get(), EVP_sha256(), md, &n) == 1) key.append(reinterpret_cast<char*>(md), n);
    }
  }
  auto now = std::chrono::steady_clock::now();
  // Held while the store is built, so exchanges starting together wait for one load instead of
  // each doing their own.
  std::lock_guard lock(mu);
  if (auto it = stores.find(key); it != stores.end() && now - it->second.madeAt < kStoreLife) return it->second.store;
  auto store = makeStore(extras);
  if (!store) return nullptr;
  // Bounds the cache by dropping everything at eight stores. Exchanges under way hold their own
  // reference and are not affected.
  if (stores.size() >= 8) stores.clear();
  stores[key] = {store, now};
  return store;
}

CURLcode useStore(CURL*, void* sslctx, void* userptr) {
  // The set1 form takes a reference for the SSL context, which therefore may outlive the caller's
  // pointer.
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslctx), static_cast<X509_STORE*>(userptr));
  return CURLE_OK;
}

// ---- one exchange ----

struct exchange {
  const HTTPRequest* request = nullptr;
  HTTPReply reply;
  int headStatus = 0;  // status of the head being read
  // Set once a head with a status of 200 or more is complete. It separates a failure without any
  // reply from a body that broke off.
  bool headDone = false;
  // Set when onWrite ends the transfer on purpose; curl reports that as a write error, which
  // HTTPDo must not treat as a failure.
  bool stoppedByUs = false;
  std::optional<Error> readError;  // the body reader's failure
};

size_t onHeader(char* data, size_t size, size_t count, void* userp) {
  auto* x = static_cast<exchange*>(userp);
  size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A redirect or an interim reply sends several heads in one exchange. Starting afresh at each
    // status line leaves only the last one's headers.
    x->reply.headers.clear();
    x->headStatus = 0;
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      int status = 0;
      // Reads the digits after the first space: "HTTP/1.1 204 No Content" gives 2, 20, 204.
      for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; i++) {
        status = status * 10 + (line[i] - '0');
      }
      x->headStatus = status;
    }
    return n;
  }
  if (line.empty()) {
    // Heads with a 1xx status are interim; the real one follows.
    if (x->headStatus >= 200) {
      x->headDone = true;
      x->reply.status = x->headStatus;
    }
    return n;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    x->reply.headers.push_back({std::string(line.substr(0, colon)), TrimSpace(line.substr(colon + 1))});
  }
  return n;
}

size_t onWrite(char* data, size_t size, size_t count, void* userp) {
  auto* x = static_cast<exchange*>(userp);
  size_t n = size * count;
  std::string_view chunk(data, n);
  if (x->request->onBody) {
    if (x->request->onBody(x->reply.status, chunk)) return n;
    x->stoppedByUs = true;
    // Any count other than n makes curl abort the transfer.
    return 0;
  }
  // The inner min keeps the unsigned subtraction from wrapping. With a limit of 10 and 8 bytes
  // stored, a chunk of 5 adds 2 and marks the reply truncated; a chunk of 2 fits exactly and the
  // transfer goes on.
  size_t room = x->request->bodyLimit - std::min(x->request->bodyLimit, x->reply.body.size());
  if (n <= room) {
    x->reply.body.append(chunk);
    return n;
  }
  x->reply.body.append(chunk.substr(0, room));
  x->reply.truncated = true;
  x->stoppedByUs = true;
  return 0;
}

size_t onRead(char* buf, size_t size, size_t count, void* userp) {
  auto* x = static_cast<exchange*>(userp);
  auto n = x->request->bodyReader(buf, size * count);
  if (!n) {
    // Curl only learns that the callback aborted, so the reader's own error is kept here for
    // HTTPDo to return. A count of 0 from the reader tells curl that the body is over.
    x->readError = n.error();
    return CURL_READFUNC_ABORT;
  }
  return std::min(*n, size * count);
}

int onProgress(void* userp, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* x = static_cast<exchange*>(userp);
  // Curl passes the download figures first, the request's callback takes the upload first.
  x->request->onProgress(ulnow, dlnow);
  return 0;
}

// A line break inside a value would start a new header line, and a NUL would cut the text short
// where it is passed on as a C string.
bool validHeaderText(std::string_view s) {
  for (char c : s) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

Error failure(CURLcode code, const char* errbuf) {
  if (code == CURLE_OPERATION_TIMEDOUT) return Error("request timed out", &kHTTPTimeout);
  // The buffer holds curl's detailed message if there is one; it starts zeroed, so an empty one
  // falls back to the general text for the code.
  std::string text = errbuf[0] ? errbuf : curl_easy_strerror(code);
  return Error(text, &kHTTPFailed);
}

// The multi handle of one exchange and what a Context's end may touch.
struct waker {
  std::mutex mu;
  CURLM* multi = nullptr;
};

}  // namespace

// ---- cookie jar ----

struct HTTPCookieJar::state {
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by curl's own constant, so work on cookies
  // doesn't block a DNS lookup.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

namespace {
void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* userp) {
  // Curl also says whether it wants shared or exclusive access; both get the exclusive lock.
  static_cast<HTTPCookieJar::state*>(userp)->locks[data].lock();
}
void unlockShare(CURL*, curl_lock_data data, void* userp) {
  static_cast<HTTPCookieJar::state*>(userp)->locks[data].unlock();
}
}  // namespace

HTTPCookieJar::HTTPCookieJar() : state_(std::make_unique<state>()) {
  globalInit();
  state_->share = curl_share_init();
  // Curl does no locking of its own on a share, so these functions must be in place before
  // exchanges on several threads use it.
  curl_share_setopt(state_->share, CURLSHOPT_LOCKFUNC, lockShare);
  curl_share_setopt(state_->share, CURLSHOPT_UNLOCKFUNC, unlockShare);
  curl_share_setopt(state_->share, CURLSHOPT_USERDATA, state_.get());
  curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
}

// No exchange may still be using the share: curl refuses to free one that is in use. The mutexes
// in state_ go only after this body has run.
HTTPCookieJar::~HTTPCookieJar() { curl_share_cleanup(state_->share); }

struct HTTPConnections::state {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

namespace {
void lockConnections(CURL*, curl_lock_data data, curl_lock_access, void* userp) {
  static_cast<HTTPConnections::state*>(userp)->locks[data].lock();
}
void unlockConnections(CURL*, curl_lock_data data, void* userp) {
  static_cast<HTTPConnections::state*>(userp)->locks[data].unlock();
}
}  // namespace

// Set up like the jar but without cookies, so exchanges can reuse each other's connections while
// their cookies stay apart.
HTTPConnections::HTTPConnections() : state_(std::make_unique<state>()) {
  globalInit();
  state_->share = curl_share_init();
  curl_share_setopt(state_->share, CURLSHOPT_LOCKFUNC, lockConnections);
  curl_share_setopt(state_->share, CURLSHOPT_UNLOCKFUNC, unlockConnections);
  curl_share_setopt(state_->share, CURLSHOPT_USERDATA, state_.get());
  curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
}

HTTPConnections::~HTTPConnections() { curl_share_cleanup(state_->share); }

Status HTTPCookieJar::Add(const std::string& line) {
  if (!validHeaderText(line)) return Failf("cookie line holds a line break");
  easyHandle easy(curl_easy_init());
  if (!easy) return Failf("could not start the cookie engine");
  // A share offers no direct access to its cookies, so a short-lived easy handle attached to it
  // does the work here and in Lines.
  curl_easy_setopt(easy.get(), CURLOPT_SHARE, state_->share);
  if (curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, line.c_str()) != CURLE_OK) {
    return Failf("could not store a cookie");
  }
  return {};
}

std::vector<std::string> HTTPCookieJar::Lines() {
  std::vector<std::string> lines;
  easyHandle easy(curl_easy_init());
  // A failure looks the same as an empty jar to the caller.
  if (!easy) return lines;
  curl_easy_setopt(easy.get(), CURLOPT_SHARE, state_->share);
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(easy.get(), CURLINFO_COOKIELIST, &list) == CURLE_OK) {
    for (curl_slist* l = list; l; l = l->next) lines.emplace_back(l->data);
  }
  curl_slist_free_all(list);
  return lines;
}

// ---- replies ----

std::string HTTPReply::Header(std::string_view name) const {
  for (const auto& h : headers) {
    // The first match wins, so a header that is sent several times has to be read from headers
    // directly. A missing header and one with an empty value give the same result.
    if (h.name.size() == name.size() && EqualFold(h.name, name)) return h.value;
  }
  return "";
}

Result<HTTPReply> HTTPDo(const Context& ctx, const HTTPRequest& request) {
  globalInit();
  if (auto err = ctx.Err()) return Fail(*err);

  std::shared_ptr<const certList> extraCerts;
  if (!request.extraCAFile.empty()) {
    auto certs = loadCAFile(request.extraCAFile);
    if (!certs) return Fail(certs.error());
    extraCerts = *certs;
  }
  if (!validHeaderText(request.method) || !validHeaderText(request.url)) return Failf("invalid request line");

  easyHandle easy(curl_easy_init());
  if (!easy) return Failf("could not start an HTTP exchange");
  CURL* e = easy.get();
  exchange x;
  x.request = &request;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  // Limits both the first URL and redirect targets to these schemes, so a server can't redirect to
  // a local file, for example.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for its timeouts, which is unsuitable with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name, in addition to the chain check
  // above.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  if (request.followRedirects) curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // Covers the whole exchange including the body; without it only the Context limits the time.
  if (request.timeout.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &x);
  if (request.onProgress) {
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &x);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  }
  // This reference keeps the store alive through the exchange even if the cache drops it
  // meanwhile.
  std::shared_ptr<X509_STORE> store = sharedStore(extraCerts.get());
  if (store) {
    // The store replaces the bundle curl would read for the connection.
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, useStore);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, store.get());
  } else if (extraCerts) {
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, addCerts);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, const_cast<certList*>(extraCerts.get()));
  }
  // A jar brings its own shared connections, so request.connections is ignored when both are
  // given.
  if (request.cookies) {
    curl_easy_setopt(e, CURLOPT_SHARE, request.cookies->State()->share);
    // The jar's connections are shared by every exchange made with it;
    // keep enough of them for the parallel reads (eight at once) to reuse.
    curl_easy_setopt(e, CURLOPT_MAXCONNECTS, 16L);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
  } else if (request.connections) {
    curl_easy_setopt(e, CURLOPT_SHARE, request.connections->State()->share);
  }

  const std::string& method = request.method;
  if (method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    // A reply to HEAD may announce a length but carries no body; this stops curl from waiting for
    // one.
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (request.bodyReader) {
    curl_off_t size = static_cast<curl_off_t>(std::max<int64_t>(request.bodySize, 0));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(e, CURLOPT_READDATA, &x);
    if (method == "PUT") {
      curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, size);
    } else {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, size);
      // Curl treats the transfer as a POST and only the method word changes, as for PATCH.
      if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  } else {
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (request.body || method == "POST") {
      const std::string empty;
      const std::string& body = request.body ? *request.body : empty;
      // The size must be set before the copy below. Otherwise curl would measure the body as a C
      // string and stop at its first NUL byte.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
  }

  curl_slist* raw = nullptr;
  bool expectGiven = false;
  for (const auto& h : request.headers) {
    if (!validHeaderText(h.name) || !validHeaderText(h.value) || h.name.find(':') != std::string::npos) {
      // The list has no owner until slistHandle takes it further down, so it is freed by hand
      // here.
      curl_slist_free_all(raw);
      return Failf("invalid header");
    }
    if (EqualFold(h.name, "Expect")) expectGiven = true;
    // Curl reads "Name:" with nothing behind it as an order to drop the header; "Name;" is its
    // notation for sending one with an empty value.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    raw = curl_slist_append(raw, line.c_str());
  }
  // Removes the "Expect: 100-continue" curl may add to uploads, which would hold back the body
  // while it waits for an answer. A caller's own Expect header is left alone.
  if (!expectGiven) raw = curl_slist_append(raw, "Expect:");
  slistHandle headers(raw);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

  // Drive the exchange on this thread; the Context's end wakes the poll.
  CURLM* multi = curl_multi_init();
  if (!multi) return Failf("could not start an HTTP exchange");
  // The multi handle is a raw pointer, so code from here to its cleanup must not return early.
  curl_multi_add_handle(multi, e);
  auto wake = std::make_shared<waker>();
  wake->multi = multi;
  // The callback shares ownership of the waker because it may still be running when reg.Stop
  // returns. If the Context has already ended it runs right here, and the pending wakeup makes the
  // next poll return at once.
  Registration reg = ctx.OnDone([wake] {
    std::lock_guard lock(wake->mu);
    if (wake->multi) curl_multi_wakeup(wake->multi);
  });

  CURLcode code = CURLE_OK;
  bool finished = false;
  bool ended = false;
  while (true) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        code = msg->data.result;
        finished = true;
      }
    }
    // Tested before the Context, so a transfer that finishes just as the Context ends still counts
    // as finished.
    if (finished || running == 0) break;
    if (ctx.Done()) {
      ended = true;
      break;
    }
    // Returns on socket activity, on a wakeup or after at most a second.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  reg.Stop();
  {
    // After this block a late callback finds null and leaves the multi handle alone, which makes
    // the cleanup below possible.
    std::lock_guard lock(wake->mu);
    wake->multi = nullptr;
  }
  char* effective = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    // The URL after any redirects, copied while the easy handle that owns it exists.
    x.reply.effectiveURL = effective;
  }
  curl_multi_remove_handle(multi, e);
  curl_multi_cleanup(multi);

  // When the Context has ended, its error takes precedence over the curl error. A finished
  // transfer and a stop by onWrite are exempt and keep their result.
  if (ended || (!finished && ctx.Done()) || (code != CURLE_OK && !x.stoppedByUs && ctx.Done())) {
    if (auto err = ctx.Err()) {
      // With keepReplyOnEnd a caller gets what had arrived by then, provided the head was
      // complete.
      if (!request.keepReplyOnEnd || !x.headDone) return Fail(*err);
      x.reply.bodyFailed = true;
      x.reply.bodyError = *err;
      return std::move(x.reply);
    }
  }
  if (code == CURLE_ABORTED_BY_CALLBACK && x.readError) return Fail(*x.readError);
  if (code == CURLE_OK || (x.stoppedByUs && x.headDone)) return std::move(x.reply);
  // A connection lost halfway through a 200 reply gives a successful Result with status 200 and
  // the part received. Callers must check bodyFailed before they rely on the body.
  if (x.headDone) {
    x.reply.bodyFailed = true;
    x.reply.bodyError = failure(code, errbuf);
    return std::move(x.reply);
  }
  return Fail(failure(code, errbuf));
}

}  // namespace base
