// Upload jobs (uploading and the portal workspace): the job of one draft's
// upload with its rate window and status note, the record the transfer and
// its watcher share, the texts of the upload's progress, and the Workspace
// look-ups around a transfer (the name check and the wait for the listing).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/task.hpp"
#include "portal/footage.hpp"
#include "portal/upload.hpp"

namespace portal {
class Session;
}

namespace fernquill {

using uploadClock = std::chrono::steady_clock;

// meterMark is one progress sample of the rate window.
struct meterMark {
  uploadClock::time_point at{};
  int64_t sent = 0;
};

// uploadMeter is the rate window of one job: samples reaching just past
// 10 s back, and when the byte count last grew.
struct uploadMeter {
  std::vector<meterMark> marks;  // oldest first
  uploadClock::time_point moved{};  // zero until the first sample

  // add records a sample; a smaller count than the newest (a failed
  // attempt's bytes taken back) starts the window over.
  void add(uploadClock::time_point t, int64_t sent);
  // rate is bytes per second over the window; 0 with fewer than 2 samples
  // or less than 2 s between the oldest and the newest.
  double rate() const;
  // idle is how long the byte count has not grown; 0 before the first sample.
  uploadClock::duration idle(uploadClock::time_point now) const;
};

// uploadJob is one upload or link in progress, kept under the draft's
// working-copy path.
struct uploadJob {
  int64_t sent = 0;
  int64_t total = 0;  // 0 while unknown
  // "Uploading", "Processing", "Applying metadata"; empty for a link job.
  std::string phase;
  base::CancelFunc cancel;
  uploadMeter meter;
  int retries = 0;                       // the highest retry count reported
  uploadClock::time_point retriedAt{};   // when it last grew; zero when never

  double percent() const { return total == 0 ? 0 : static_cast<double>(sent) / static_cast<double>(total); }
  // observe records one progress sample.
  void observe(uploadClock::time_point t, int64_t sent, int64_t total, int retries);
  // pace is the status note under an uploading job and whether it warns;
  // none outside "Uploading" or before the first sample.
  std::optional<std::pair<std::string, bool>> pace(uploadClock::time_point now) const;
};

// uploadFeed is the latest progress, shared by the transfer (set) and its
// watcher (get).
class uploadFeed {
 public:
  void set(const portal::UploadProgress& p) {
    std::lock_guard lock(mu_);
    latest_ = p;
  }
  portal::UploadProgress get() const {
    std::lock_guard lock(mu_);
    return latest_;
  }

 private:
  mutable std::mutex mu_;
  portal::UploadProgress latest_;
};

// The progress texts.
std::string formatRate(double bytesPerSecond);
std::string timeLeft(double bytesLeft, double bytesPerSecond);
std::string roughly(std::chrono::nanoseconds d);
std::string sentOf(int64_t sent, int64_t total);

// listedAs is the first footage, in list order, whose FileName equals name
// ignoring case and whose id is not among linked (empty: any id).
std::optional<portal::Footage> listedAs(const std::vector<portal::Footage>& list, std::string_view name,
                                        const std::set<std::string>& linked = {});

// uploadTimes are the waits around a transfer; tests shrink them.
struct uploadTimes {
  std::chrono::milliseconds check{std::chrono::seconds(30)};    // the name check's listing
  std::chrono::milliseconds listing{std::chrono::seconds(300)};  // the whole wait for the listing
  std::chrono::milliseconds poll{std::chrono::seconds(10)};     // between two listings
  std::chrono::milliseconds sample{500};                        // the watcher's tick
  std::chrono::milliseconds lookUp{std::chrono::seconds(30)};   // between two look-ups for sent drafts
};

// workspaceLister lists one page of the Workspace (offset, limit).
using workspaceLister =
    std::function<base::Result<portal::FootagePage>(const base::Context& ctx, int64_t offset, int64_t limit)>;
workspaceLister workspaceOf(const portal::Session& session);

// nameFree checks that no Workspace clip has the name: the first 100
// clips, within times.check.
base::Status nameFree(const base::Context& ctx, const workspaceLister& workspace, std::string_view name,
                      const uploadTimes& times = {});
// waitForListing lists the Workspace every times.poll until a clip of the
// name (and an id not linked) shows up, for at most times.listing; a
// sign-in error ends it at once, others are ignored.
base::Result<portal::Footage> waitForListing(const base::Context& ctx, const workspaceLister& workspace,
                                             std::string_view name, const std::set<std::string>& linked,
                                             const uploadTimes& times = {});

// The link check's scans. A lister gives one page of a list.
struct scanResult {
  std::set<std::string> found;       // wanted ids found in any list
  std::set<std::string> foundByLast; // of those, the ones the last lister found
};
base::Result<scanResult> scanFootage(const base::Context& ctx, const std::set<std::string>& wanted,
                                     const std::vector<workspaceLister>& listers);
// goneFootage: the wanted ids that two scans in a row did not find, and
// the ids found in the last list (Submitted).
struct goneResult {
  std::set<std::string> gone;
  std::set<std::string> submitted;
};
base::Result<goneResult> goneFootage(const base::Context& ctx, const std::set<std::string>& wanted,
                                     const std::vector<workspaceLister>& listers);

}  // namespace fernquill
