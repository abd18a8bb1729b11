/*
 * Carries a draft's file to the portal and follows it until it is listed in the Workspace.
 * startUpload runs on the UI thread, starts a render first if one is needed, then hands the
 * transfer to a background task. The task checks that the name is free, sends the file and waits
 * for the listing; what it changes in app goes back through the window's Update. Meanwhile a
 * watcher thread samples the progress feed into the job, whose meter yields the rate and the notes
 * shown. The batch methods start queued drafts one after another, using uploads and
 * batch.renderFor to tell whether something is under way.
 */
#include "app/upload/uploading.hpp"

#include "app/app.hpp"
#include "app/errors.hpp"

#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "portal/errors.hpp"
#include "portal/session.hpp"

namespace fernquill {

namespace {

using namespace std::chrono_literals;

double secondsOf(uploadClock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

// ---- the rate window and the job ----

void uploadMeter::add(uploadClock::time_point t, int64_t sent) {
  // Only a first mark or a higher byte count moves the time that idle measures from, so repeated
  // samples of the same count let a stall show.
  if (marks.empty() || sent > marks.back().sent) {
    moved = t;
  } else if (sent < marks.back().sent) {
    // A count that went down restarts the window; otherwise the rate could come out negative.
    marks.clear();
  }
  // The oldest mark goes once the second is itself 10 seconds old. With marks at 0, 4 and 11 s and
  // a new one at 14 s, the mark at 0 is dropped and the window still spans 10 s.
  marks.push_back({t, sent});
  while (marks.size() > 2 && t - marks[1].at >= 10s) marks.erase(marks.begin());
}

double uploadMeter::rate() const {
  if (marks.size() < 2) return 0;
  double span = secondsOf(marks.back().at - marks.front().at);
  // Less than two seconds is too short to judge; pace shows a rate of 0 as "starting".
  if (span < 2) return 0;
  return static_cast<double>(marks.back().sent - marks.front().sent) / span;
}

uploadClock::duration uploadMeter::idle(uploadClock::time_point now) const {
  // Nothing has been added yet, so there is no stall to measure.
  if (moved == uploadClock::time_point{}) return uploadClock::duration::zero();
  return now - moved;
}

void uploadJob::observe(uploadClock::time_point t, int64_t s, int64_t tot, int r) {
  sent = s;
  total = tot;
  meter.add(t, s);
  // Only a rise in the retry count stamps the time, so the note about resending runs from the
  // latest retry and not from each sample.
  if (r > retries) {
    retries = r;
    retriedAt = t;
  }
}

// Gives the note beside a running transfer and whether it reports trouble; nothing outside the
// "Uploading" phase. The order decides: a complete file is "finishing" even if no bytes move, and
// a stall outranks a recent retry.
std::optional<std::pair<std::string, bool>> uploadJob::pace(uploadClock::time_point now) const {
  if (phase != "Uploading" || meter.marks.empty()) return std::nullopt;
  // A total of 0 means the size isn't known yet, as in the first sample startUpload makes.
  if (total > 0 && sent >= total) return std::pair<std::string, bool>{"finishing", false};
  auto idle = meter.idle(now);
  if (idle >= 10s) return std::pair<std::string, bool>{"stalled for " + roughly(idle) + ", still trying", true};
  if (retriedAt != uploadClock::time_point{} && now - retriedAt < 15s) {
    return std::pair<std::string, bool>{"a part didn't get through, sending it again", true};
  }
  double r = meter.rate();
  if (r == 0) return std::pair<std::string, bool>{"starting", false};
  std::string note = formatRate(r);
  std::string left = timeLeft(static_cast<double>(total - sent), r);
  if (!left.empty()) note += " \u00b7 " + left;
  return std::pair<std::string, bool>{note, false};
}

// ---- texts ----

std::string formatRate(double r) {
  if (std::isnan(r) || r < 1000) return "under 1 KB/s";
  // The step lies at 9.95 because one decimal would round up to "10.0" from there: 9,940,000 gives
  // "9.9 MB/s" and 9,960,000 gives "10 MB/s".
  if (r >= 9'950'000) return fmt::format("{:.0f} MB/s", r / 1e6);
  if (r >= 1'000'000) return fmt::format("{:.1f} MB/s", r / 1e6);
  return fmt::format("{:.0f} KB/s", r / 1e3);
}

std::string timeLeft(double left, double r) {
  // Written as negations so that NaN also ends here. An unknown total makes left zero or negative
  // and gives no text.
  if (!(left > 0) || !(r > 0)) return "";
  double d = left / r;
  if (d < 60) return "less than a minute left";
  if (d < 3600) return fmt::format("about {} min left", static_cast<int64_t>(std::round(d / 60)));
  if (d >= 86400) return "more than a day left";
  // Rounded to five minutes: 5000 s is 16.7 steps, so 17 steps or 85 minutes, shown as "about 1 h
  // 25 min left".
  int64_t minutes = static_cast<int64_t>(std::round(d / 300)) * 5;
  return fmt::format("about {} h {} min left", minutes / 60, minutes % 60);
}

// Cuts off rather than rounds: 119 seconds read as "1 min".
std::string roughly(std::chrono::nanoseconds d) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (s < 60) return fmt::format("{} s", s);
  return fmt::format("{} min", s / 60);
}

std::string sentOf(int64_t sent, int64_t total) {
  // The total alone picks the unit, so both numbers share it for the whole transfer.
  if (total < 1'000'000'000) {
    return fmt::format("{:.0f} of {:.0f} MB", static_cast<double>(sent) / 1e6, static_cast<double>(total) / 1e6);
  }
  return fmt::format("{:.1f} of {:.1f} GB", static_cast<double>(sent) / 1e9, static_cast<double>(total) / 1e9);
}

// ---- the Workspace around a transfer ----

std::optional<portal::Footage> listedAs(const std::vector<portal::Footage>& list, std::string_view name,
                                        const std::set<std::string>& linked) {
  for (const auto& f : list) {
    // Names are compared without regard to case, and footage another draft is linked to is passed
    // over, so two drafts can't claim the same clip.
    if (base::EqualFold(f.FileName, name) && !linked.contains(f.ID)) return f;
  }
  return std::nullopt;
}

// The lister holds the session by reference, so the session must outlive it; the task in
// startUpload keeps a shared pointer for that.
workspaceLister workspaceOf(const portal::Session& session) {
  return [&session](const base::Context& ctx, int64_t offset, int64_t limit) {
    return session.Workspace(ctx, offset, limit);
  };
}

// Looks through the first 100 Workspace items, and fails if they can't be read, so that nothing is
// sent on an unanswered check.
base::Status nameFree(const base::Context& ctx, const workspaceLister& workspace, std::string_view name,
                      const uploadTimes& times) {
  auto [checkCtx, cancel] = base::WithTimeout(ctx, times.check);
  auto page = workspace(checkCtx, 0, 100);
  cancel();
  if (!page) {
    // Passed on unwrapped, because startUpload signs out on this error.
    if (page.error().Is(portal::ErrSignIn)) return base::Fail(page.error());
    // Asks the caller's context, not the one with the time limit: a cancelled upload is reported
    // as cancelled, while a check that ran out of time gets the text below.
    if (auto err = ctx.Err()) return base::Fail(*err);
    return base::Fail(base::Error::Wrap("couldn't check the Workspace first", page.error())
                          .WithText(fmt::format("couldn't check the Workspace first ({})", page.error().Text())));
  }
  if (listedAs(page->Items, name)) return base::Failf("a clip with this file name is already in your Workspace");
  return {};
}

// Polls until the name turns up, the time for listing runs out or ctx is cancelled. Page errors
// other than a lost sign-in are passed over and the next poll tries again.
base::Result<portal::Footage> waitForListing(const base::Context& ctx, const workspaceLister& workspace,
                                             std::string_view name, const std::set<std::string>& linked,
                                             const uploadTimes& times) {
  auto [waitCtx, cancel] = base::WithTimeout(ctx, times.listing);
  for (;;) {
    auto page = workspace(waitCtx, 0, 100);
    if (!page && page.error().Is(portal::ErrSignIn)) {
      cancel();
      return base::Fail(page.error());
    }
    if (page) {
      if (auto found = listedAs(page->Items, name, linked)) {
        cancel();
        return *found;
      }
    }
    if (waitCtx.WaitFor(times.poll)) {
      // Read before cancel(), so that it tells what ended the wait.
      auto err = waitCtx.Err();
      cancel();
      return base::Fail(*err);
    }
  }
}

// ---- the link check's scans ----

base::Result<scanResult> scanFootage(const base::Context& ctx, const std::set<std::string>& wanted,
                                     const std::vector<workspaceLister>& listers) {
  scanResult out;
  for (size_t l = 0; l < listers.size(); l++) {
    bool last = l + 1 == listers.size();
    int64_t offset = 0;
    for (int pages = 0;; pages++) {
      // found holds wanted ids only, so equal sizes mean all were seen. Later listers are then not
      // asked, and foundByLast may lack an id that the last list has too.
      if (out.found.size() >= wanted.size()) break;
      // 100 pages of up to 100 items are the limit for one list. It fails instead of returning
      // what it has, since ids not reached would look missing.
      if (pages == 100) return base::Failf("list too long to scan");
      auto page = listers[l](ctx, offset, 100);
      if (!page) return base::Fail(page.error());
      for (const auto& f : page->Items) {
        if (!wanted.contains(f.ID)) continue;
        out.found.insert(f.ID);
        if (last) out.foundByLast.insert(f.ID);
      }
      // An empty page ends the list even if Total promises more; the offset would otherwise stay
      // where it is.
      if (page->Items.empty()) break;
      // Moves by what came back, not by the 100 asked for, so a short page skips nothing.
      offset += static_cast<int64_t>(page->Items.size());
      if (offset >= page->Total) break;
    }
  }
  return out;
}

// An id counts as gone after two full scans have missed it, so footage that shifts between pages
// during one scan isn't given up at once. A failed scan fails the whole check and reports nothing
// as gone.
base::Result<goneResult> goneFootage(const base::Context& ctx, const std::set<std::string>& wanted,
                                     const std::vector<workspaceLister>& listers) {
  goneResult out;
  auto first = scanFootage(ctx, wanted, listers);
  if (!first) return base::Fail(first.error());
  out.submitted = first->foundByLast;
  std::set<std::string> missing;
  for (const auto& id : wanted) {
    if (!first->found.contains(id)) missing.insert(id);
  }
  if (missing.empty()) return out;
  auto second = scanFootage(ctx, missing, listers);
  if (!second) return base::Fail(second.error());
  out.submitted.insert(second->foundByLast.begin(), second->foundByLast.end());
  for (const auto& id : missing) {
    if (!second->found.contains(id)) out.gone.insert(id);
  }
  return out;
}

// ---- the upload road on app ----

namespace {

// watchUpload samples the feed every tick and hands each sample to the
// job on the UI thread, until done ends.
void watchUpload(std::shared_ptr<base::uiWindow> w, std::shared_ptr<uploadJob> job, std::shared_ptr<uploadFeed> feed,
                 base::Context done, std::chrono::milliseconds tick) {
  while (!done.WaitFor(tick)) {
    portal::UploadProgress p = feed->get();
    // Taken at the sample, not when the UI thread gets to it, so a busy window doesn't distort the
    // rate.
    auto at = uploadClock::now();
    w->Update([job, p, at] { job->observe(at, p.Sent, p.Total, p.Retries); });
  }
}

}  // namespace

std::set<std::string> app::linkedIDs() const {
  std::set<std::string> out;
  for (const auto& d : library.Clips) {
    if (!d.RemoteID.empty()) out.insert(d.RemoteID);
  }
  return out;
}

bool app::uploadBusy() const { return !uploads.empty() || !batch.uploadNext.empty() || !batch.renderFor.empty(); }

bool app::uploadable(const library::Clip& d) {
  return d.RemoteID.empty() && uploadBlockers(d).empty() && !uploads.contains(d.Path);
}

void app::uploadFinished(const std::string& path) {
  uploads.erase(path);
  // Goes through Update instead of a direct call, so the next upload doesn't start inside the
  // caller.
  if (window) window->Update([this] { continueBatchUpload(); });
}

void app::startUpload(const std::string& path) {
  if (uploads.contains(path) || !signedIn()) return;
  library::Clip* d = clipByPath(path);
  if (!d) return;
  if (auto blockers = uploadBlockers(*d); !blockers.empty()) {
    notify("error", "Can't upload: " + blockers.front());
    return;
  }
  auto [file, ready] = uploadFile(*d);
  if (!ready) {
    // Set before the render is asked for: it marks the road as busy, for a single upload as well
    // as a batch, and continueBatchUpload starts nothing meanwhile.
    batch.renderFor = path;
    bool queued = startRender(*d, [this, path](const std::string&, const base::Status&) {
      // Cleared first, because continueBatchUpload returns while it is set. The render's status
      // isn't read; the file being there decides. If no upload came of it, the batch moves on.
      batch.renderFor.clear();
      if (library::Clip* again = clipByPath(path); again && uploadFile(*again).second) startUpload(path);
      if (!uploads.contains(path)) continueBatchUpload();
    });
    if (!queued) batch.renderFor.clear();
    return;
  }
  if (auto ok = portal::CheckUpload(file); !ok) {
    notify("error", "Can't upload: " + ok.error().Text());
    return;
  }
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  auto job = std::make_shared<uploadJob>();
  job->phase = "Uploading";
  job->cancel = cancel;
  job->observe(uploadClock::now(), 0, 0, 0);
  // Entered before the task starts, so a second call for the same path returns at the top.
  uploads[path] = job;

  std::string name = uploadName(*d);
  // Name and linked ids are copied here on the UI thread, as the task must not read the library
  // while it may change.
  std::set<std::string> linked = linkedIDs();
  std::shared_ptr<portal::Session> session = signIn.session;
  uploadTimes times = uploadWaits;
  base::Go([self = this, w = window, ctx, cancel, session, name, file, path, job, linked, times] {
    workspaceLister workspace = workspaceOf(*session);
    base::Status result = nameFree(ctx, workspace, name, times);
    bool sent = false;
    if (result) {
      auto feed = std::make_shared<uploadFeed>();
      // The watcher has a context of its own: cancelling the upload doesn't stop it, finish() does
      // once UploadAs has returned. The join must follow, since destroying a joinable thread ends
      // the program.
      auto [done, finish] = base::WithCancel(base::Context::Background());
      std::thread watcher(watchUpload, w, job, feed, done, times.sample);
      result = session->UploadAs(ctx, file, name, [feed](const portal::UploadProgress& p) { feed->set(p); });
      finish();
      watcher.join();
      // Kept apart from result, which is overwritten if the wait for the listing fails although
      // the file arrived.
      sent = static_cast<bool>(result);
    }
    if (sent) {
      w->Update([self, session, job, path, name] {
        // "Processing" shows once drafts.json says where the clip went.
        auto processing = [job] {
          // Moves on from "Uploading" alone, so a later phase isn't set back.
          if (job->phase == "Uploading") job->phase = "Processing";
        };
        if (self->signIn.session == session) self->markSent(path, name, processing);
        else processing();
      });
      // Uses the upload's own context, so cancelUploads can end this wait too.
      auto found = waitForListing(ctx, workspace, name, linked, times);
      if (found) {
        w->Update([self, session, job, path, f = *found] {
          if (self->signIn.session != session) return;
          self->uploadListed(path, job, f);
        });
        cancel();
        return;
      }
      result = base::Fail(found.error());
    }
    // Reached when the name check or transfer failed, or when the clip was sent but not seen in
    // the list. With another session signed in, nothing is touched.
    w->Update([self, session, path, name, result, sent] {
      if (self->signIn.session != session) return;
      self->uploads.erase(path);
      if (self->window) self->window->Update([self] { self->continueBatchUpload(); });
      self->refreshUploadCount(true);
      self->ws.loaded = false;
      // A lost sign-in comes first, even after a finished transfer. sent comes before the cancel
      // test, because result then holds the error of the wait and not of the upload.
      if (!result && result.error().Is(portal::ErrSignIn)) {
        self->signOut(kSessionExpired);
      } else if (sent) {
        self->sent.at = self->clock->Now();
        self->notifyAsIs("info", name + " is on RuvirIve, which is still processing it. The draft's metadata is "
                                        "applied when it appears in the Workspace.");
      } else if (base::IsCanceled(result.error())) {
        self->notifyAsIs("info", "Upload of " + name + " cancelled.");
      } else {
        self->notifyAsIs("error", "Upload of " + name + " failed: " + plainError(result.error().Text()));
      }
    });
    cancel();
  });
}

// Queues the checked drafts that can go now, by path. It does nothing while an upload, a queue or
// a render for one is pending, so a second press can't replace a running batch.
void app::uploadChecked() {
  if (uploadBusy()) return;
  batch.uploadNext.clear();
  for (const library::Clip* d : checkedClips()) {
    if (uploadable(*d)) batch.uploadNext.push_back(d->Path);
  }
  batch.total = static_cast<int>(batch.uploadNext.size());
  continueBatchUpload();
}

void app::continueBatchUpload() {
  if (!uploads.empty() || !batch.renderFor.empty()) return;
  while (!batch.uploadNext.empty()) {
    std::string path = batch.uploadNext.front();
    batch.uploadNext.erase(batch.uploadNext.begin());
    library::Clip* d = clipByPath(path);
    // Tested again, because a queued draft may have been removed, linked or blocked since.
    if (!d || !d->RemoteID.empty() || !uploadBlockers(*d).empty()) continue;
    startUpload(path);
    // If neither is set, startUpload refused the draft, and the loop goes on to the next instead
    // of stopping the batch.
    if (uploads.contains(path) || !batch.renderFor.empty()) return;
  }
  batch.total = 0;
}

void app::cancelUploads() {
  // Emptied first, so that an ending upload or render finds no next draft to start.
  batch.uploadNext.clear();
  for (const auto& [path, job] : uploads) {
    if ((job->phase == "Uploading" || job->phase == "Processing") && job->cancel) job->cancel();
  }
  if (!batch.renderFor.empty()) {
    if (const library::Clip* d = clipByPath(batch.renderFor)) {
      if (auto it = renders.find(d->ID); it != renders.end()) cancelRender(it->second);
    }
  }
}

}  // namespace fernquill
