// Sent drafts, linking and the link check: a draft sent to RuvirIve is
// linked to its footage once the Workspace lists it, its metadata, sharers
// and batch are written to the footage, and a linked draft whose footage is
// gone becomes a local draft again.
#include "app/app.hpp"
#include "app/errors.hpp"
#include "base/unicode.hpp"
#include "portal/errors.hpp"
#include "portal/session.hpp"

namespace fernquill {

namespace {

using namespace std::chrono_literals;

// Moves drafts between sent, linked and local by comparing them with the portal's listings.
// markSent stamps a draft, checkSentDrafts or a running upload finds its footage, and linkDraft
// replaces the stamp with a RemoteID; checkLinkedDrafts later clears that ID if the footage is
// gone. The two checks keep separate running flags and start times, so they neither overlap
// themselves nor block each other. Portal calls run in the background on copied values, and their
// results are applied to the drafts afterwards. A path in uploads belongs to its upload, and both
// checks pass it over.
constexpr auto kWriteLimit = 30s;      // each write after linking
constexpr auto kLookUpLimit = 30s;     // one look-up for sent drafts
constexpr auto kLinkCheckEvery = 120s; // linked drafts checked
constexpr auto kLinkCheckLimit = 120s;

constexpr std::string_view kUnsavedMetadata =
    "Uploaded. The draft's metadata is in the Workspace, unsaved: fix what's flagged there, then Save to RuvirIve.";

}  // namespace

// True for a draft sent but not yet linked, and only under the account that sent it: another
// member's draft keeps its stamp and waits until that member is signed in.
bool app::awaitsListing(const library::Clip& d) const {
  return !d.SentName.empty() && d.RemoteID.empty() && signIn.session && d.SentBy == signIn.session->MemberID();
}

// Stamps the draft with what awaitsListing later looks for. A draft that is missing or already
// linked needs no write, so saved runs at once and the waiting upload still moves on.
void app::markSent(const std::string& path, const std::string& name, std::function<void()> saved) {
  library::Clip* d = clipByPath(path);
  if (!d || !d->RemoteID.empty()) {
    if (saved) saved();
    return;
  }
  d->SentName = name;
  d->SentBy = signIn.session ? signIn.session->MemberID() : "";
  d->SentAt = base::Time::Now();
  // From now on the clip is at the portal: a draft that came back as local
  // after a kill would be sent twice. The write runs off the UI thread
  // (thousands of drafts take milliseconds), and saved, which moves the
  // upload on to "Processing", waits for it.
  std::vector<size_t> changed = {size_t(d - library.Clips.data())};
  // The index is the clip's distance from the start of Clips, so the third clip gives 2.
  saveDraftsInBackground(&changed, std::move(saved));
}

// Without SentName the draft no longer awaits a listing, so the look-ups stop searching for it.
// While an upload holds the path the stamp stays, because that upload still relies on it.
void app::forgetSent(const std::string& path) {
  library::Clip* d = clipByPath(path);
  if (!d || uploads.contains(path)) return;
  d->SentName.clear();
  d->SentBy.clear();
  d->SentAt = base::Time();
  saveDrafts(false);
}

void app::linkDraft(library::Clip& d, const portal::Footage& f) {
  d.Status = "Uploaded";
  d.RemoteID = f.ID;
  // Has to be read before SentAt is cleared below: a draft sent at 10:00 and listed at 10:07
  // records 10:00. The current time serves only drafts without a send time.
  d.UploadedAt = d.SentAt.IsZero() ? base::Time::Now() : d.SentAt;
  // The member it was linked under: the link check leaves other accounts'
  // drafts alone.
  d.SentBy = signIn.session ? signIn.session->MemberID() : "";
  d.SentName.clear();
  d.SentAt = base::Time();
  d.MetadataUnsaved = carryOver(d, f).second;
  // A cached Workspace edit for this footage is dropped only if it is untouched and not busy, so
  // changes the user has begun there survive the linking.
  if (auto it = wsEdits.find(f.ID); it != wsEdits.end() && it->second && !it->second->touched() &&
                                    !it->second->busy()) {
    wsEdits.erase(it);
  }
  saveDraftsInBackground();
  refreshUploadCount(true);
  ws.loaded = false;
}

// Links the draft first, then writes metadata, sharers and batch in the background and reports the
// outcome in one update of the window. A failed write therefore leaves the draft linked.
void app::uploadListed(const std::string& path, const std::shared_ptr<uploadJob>& job, const portal::Footage& f) {
  library::Clip* d = clipByPath(path);
  if (!d) {
    uploadFinished(path);
    return;
  }
  linkDraft(*d, f);
  // The edit, batch name and sharers are taken as values here because the background task must not
  // use d, which points into the library and may not outlast the writes.
  portal::MetadataEdit edit = draftEdit(*d);
  bool problems = !edit.Problems().empty();
  std::string batchName = base::TrimSpace(d->Details.BatchName);
  std::vector<portal::Collaborator> sharers = d->Sharers;
  // Metadata with problems is not sent, so without a batch or sharers there is nothing to write
  // and the upload ends here.
  if (problems && batchName.empty() && sharers.empty()) {
    uploadFinished(path);
    loadRemote(ws, fetchWorkspace);
    notifyAsIs("warning", std::string(kUnsavedMetadata));
    return;
  }
  job->phase = "Applying metadata";
  std::shared_ptr<portal::Session> session = signIn.session;
  base::Go([self = this, w = window, session, f, edit, problems, batchName, sharers, path] {
    // Each write on a context of its own: cancelling the upload doesn't reach them.
    auto call = [](auto fn) {
      // Each call gets its own 30 seconds, so three slow writes may take 90 in all and one running
      // out of time doesn't shorten the next.
      auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kWriteLimit);
      auto r = fn(ctx);
      cancel();
      return r;
    };
    // The writes are independent: a failure is kept for the notices and the next write still runs.
    std::optional<base::Error> metaErr, shareErr, batchErr;
    bool metaWritten = false, shareWritten = false, batchWritten = false;
    if (!problems) {
      auto r = call([&](const base::Context& ctx) { return session->UpdateMetadata(ctx, f, edit); });
      if (r) metaWritten = true;
      else metaErr = r.error();
    }
    if (!sharers.empty()) {
      auto r = call([&](const base::Context& ctx) { return session->SetSharers(ctx, sharers, f); });
      if (r) shareWritten = true;
      else shareErr = r.error();
    }
    if (!batchName.empty()) {
      auto r = call([&](const base::Context& ctx) { return session->SetBatch(ctx, batchName, {f.ID}); });
      if (r) batchWritten = true;
      else batchErr = r.error();
    }
    (void)metaWritten;
    w->Update([self, session, path, problems, batchName, sharers, metaErr, shareErr, batchErr, shareWritten,
               batchWritten] {
      // The user may have signed out or changed accounts during the writes; results of another
      // session must not reach the present one's state.
      if (self->signIn.session != session) return;
      // The portal knows a new batch name: the chooser fetches its names again.
      if (batchWritten) self->batch.namesAt = {};
      self->uploadFinished(path);
      self->loadRemote(self->ws, fetchWorkspace);
      // Sharers have a notice of their own, which can appear beside the one chosen below.
      if (shareErr) {
        self->notifyAsIs("warning", "Uploaded, but the sharers weren't set (" + plainError(shareErr->Text()) +
                                        "). Add them in the Workspace before submitting.");
      }
      if (shareWritten) self->rememberCollaborators(sharers);
      // Just one branch runs. An expired sign-in comes first, then a metadata failure, then a
      // batch failure; the success text needs metadata without problems and neither of those
      // errors.
      if (metaErr && metaErr->Is(portal::ErrSignIn)) {
        self->signOut(kSessionExpired);
      } else if (metaErr) {
        self->notifyAsIs("warning", "Uploaded, but the metadata wasn't saved (" + plainError(metaErr->Text()) +
                                        "). It's in the Workspace as an unsaved edit.");
      } else if (batchErr) {
        self->notifyAsIs("warning", "Uploaded, but it wasn't added to batch \u201c" + batchName +
                                        "\u201d: " + plainError(batchErr->Text()));
      } else if (problems && batchName.empty()) {
        self->notifyAsIs("warning", std::string(kUnsavedMetadata));
      } else if (problems) {
        self->notifyAsIs("warning", "Uploaded to batch \u201c" + batchName +
                                        "\u201d. The draft's metadata is in the Workspace, unsaved: fix what's "
                                        "flagged there, then Save to RuvirIve.");
      } else {
        self->notify("success", "Uploaded with metadata. Review it in the Workspace, then submit.");
      }
    });
  });
}

// Links the waiting drafts found in list and returns how many, which a forced look-up uses to
// decide whether to say that nothing was found.
int app::linkSentDrafts(const std::vector<portal::Footage>& list) {
  int linked = 0;
  for (auto& d : library.Clips) {
    if (!awaitsListing(d) || uploads.contains(d.Path)) continue;
    // linkedIDs() is asked again for each draft because linking the one before has just given it a
    // RemoteID.
    auto found = listedAs(list, d.SentName, linkedIDs());
    if (!found) continue;
    linked++;
    if (window) {
      // The job enters uploads before the writes start, so both checks leave the draft alone
      // meanwhile. There is no transfer to stop, hence the empty cancel.
      auto job = std::make_shared<uploadJob>();
      job->cancel = [] {};
      uploads[d.Path] = job;
      uploadListed(d.Path, job, *found);
    } else {
      // Without a window there is nothing to bring results back to, so the draft is linked without
      // the portal writes.
      linkDraft(d, *found);
    }
  }
  return linked;
}

bool app::draftsAwaitListing() const {
  return std::any_of(library.Clips.begin(), library.Clips.end(),
                     [&](const library::Clip& d) { return awaitsListing(d) && !uploads.contains(d.Path); });
}

// Gives the time of the next look-up, or nothing while one runs or no draft waits, so a timer need
// not wake for it.
std::optional<base::Clock::time_point> app::lookUpDue() const {
  if (!signedIn() || !window || sent.running || !draftsAwaitListing()) return std::nullopt;
  return sent.at + uploadWaits.lookUp;
}

void app::checkSentDrafts(bool force) {
  if (!signedIn() || !window || sent.running) return;
  auto now = clock->Now();
  // A zero time means no look-up has started yet, so the first isn't held back. force skips the
  // interval but not the tests above.
  if (!force && sent.at != base::Clock::time_point{} && now - sent.at < uploadWaits.lookUp) return;
  sent.at = now;
  if (!draftsAwaitListing()) return;
  sent.running = true;
  auto items = std::make_shared<std::vector<portal::Footage>>();
  remoteCall(
      kLookUpLimit,
      [items](const base::Context& ctx, portal::Session& session) -> base::Status {
        // Only the first 100 items of the Workspace are compared; footage further down is not
        // found by this look-up.
        auto page = session.Workspace(ctx, 0, 100);
        if (!page) return base::Fail(page.error());
        *items = std::move(page->Items);
        return {};
      },
      [this] { sent.running = false; },
      [this, items, force](const base::Status& err) {
        // A failed look-up stays silent, even a forced one. sent.at was set at the start, so the
        // next unforced try waits the full interval.
        if (!err) return;
        if (linkSentDrafts(*items) == 0 && force) {
          notify("info", "Not in the Workspace yet. RuvirIve may still be processing it.");
        }
      });
}

// Picks linked drafts that are not uploading and whose footage no earlier check found submitted. A
// draft with no recorded member counts as the present account's.
bool app::linkChecked(const library::Clip& d, const std::string& me) const {
  if (d.RemoteID.empty() || linkCheck.submitted.contains(d.RemoteID) || uploads.contains(d.Path)) return false;
  // Drafts linked under another account are that account's to check.
  return d.SentBy.empty() || d.SentBy == me;
}

std::optional<base::Clock::time_point> app::linkCheckDue() const {
  if (!signedIn() || !window || linkCheck.running) return std::nullopt;
  std::string me = signIn.session->MemberID();
  if (std::none_of(library.Clips.begin(), library.Clips.end(),
                   [&](const library::Clip& d) { return linkChecked(d, me); })) {
    return std::nullopt;
  }
  return linkCheck.at + kLinkCheckEvery;
}

void app::checkLinkedDrafts(bool force) {
  if (!signedIn() || !window || linkCheck.running) return;
  auto now = clock->Now();
  // After a check at 10:00:00 an unforced call at 10:01:59 returns here, and one at 10:02:00 goes
  // on.
  if (!force && linkCheck.at != base::Clock::time_point{} && now - linkCheck.at < kLinkCheckEvery) return;
  std::string me = signIn.session->MemberID();
  // A set, so two drafts linked to the same footage ask for its ID once.
  std::set<std::string> wanted;
  for (const auto& d : library.Clips) {
    if (linkChecked(d, me)) wanted.insert(d.RemoteID);
  }
  linkCheck.at = now;
  if (wanted.empty()) return;
  linkCheck.running = true;
  auto result = std::make_shared<goneResult>();
  remoteCall(
      kLinkCheckLimit,
      [wanted, result](const base::Context& ctx, portal::Session& session) -> base::Status {
        // Both listings are searched because footage missing from the Workspace may have been
        // submitted rather than deleted; the result keeps the two cases apart.
        std::vector<workspaceLister> listers = {
            [&session](const base::Context& c, int64_t offset, int64_t limit) {
              return session.Workspace(c, offset, limit);
            },
            [&session](const base::Context& c, int64_t offset, int64_t limit) {
              return session.Footage(c, offset, limit, "", "", "");
            }};
        auto got = goneFootage(ctx, wanted, listers);
        if (!got) return base::Fail(got.error());
        *result = std::move(*got);
        return {};
      },
      [this] { linkCheck.running = false; },
      [this, result](const base::Status& err) {
        // After a failure no draft is unlinked, since an incomplete listing would make existing
        // footage look deleted.
        if (!err) return;
        linkCheck.submitted.insert(result->submitted.begin(), result->submitted.end());
        // Counts drafts, not IDs: two drafts on one deleted clip give 2 and the plural text. With
        // 0 nothing is said.
        int n = unlinkDrafts(result->gone);
        if (n == 1) {
          notify("info", "An uploaded draft's clip was deleted from your RuvirIve Workspace, so it's a local draft again.");
        } else if (n >= 2) {
          notify("info", fmt::format("{} uploaded drafts' clips were deleted from your RuvirIve Workspace, so they're "
                                     "local drafts again.",
                                     n));
        }
      });
}

int app::unlinkDrafts(const std::set<std::string>& ids) {
  int n = 0;
  for (auto& d : library.Clips) {
    // uploads is tested again because an upload may have begun while the check was running.
    if (d.RemoteID.empty() || !ids.contains(d.RemoteID) || uploads.contains(d.Path)) continue;
    d.RemoteID.clear();
    d.Status = "Local draft";
    d.UploadedAt = base::Time();
    d.MetadataUnsaved = false;
    d.SentBy.clear();
    n++;
  }
  // One save covers all the drafts changed, and none is made when no draft matched.
  if (n > 0) saveDraftsInBackground();
  return n;
}

}  // namespace fernquill
