// The upload road against the in-process stand-in, with the waits shrunk:
// cancelling while sending and while the portal processes (the draft stays
// sent and is linked later, also by a new run), a clip the portal never
// lists, a failed sharer write beside the success toast, a signed-out
// portal, the queue passing over a draft that gained a blocker, and the
// link check over Submitted clips and over a Workspace too long to scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "app/fixture.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"

namespace {

using namespace std::chrono_literals;
using apptest::fixture;
using testing_support::PortalStandin;

// Joins the fixture's app and window to a portal that runs in the same process. A test changes the
// portal through SetFault, delay or WithState, starts work on a, and pumps win until a condition
// holds. It then reads the outcome from the drafts, the toasts and the portal's request log.
struct road : fixture {
  PortalStandin portal;
  // Shared with a.signIn and, in one test, with a second app, so dropping it here does not end it
  // while another holder remains.
  std::shared_ptr<portal::Session> session = std::make_shared<portal::Session>();

  explicit road(standin::Options opts = {}) : portal(std::move(opts)) {
    session->account = portal.Client("demo");
    a.signIn.session = session;
    a.signIn.authed = true;
    a.window = win;
    // Short polling keeps the tests quick. uploadWaits.listing is left as it is, so a test that
    // wants the wait for the listing to run out has to set it itself.
    a.uploadWaits.poll = 50ms;
    a.uploadWaits.sample = 20ms;
    // Clips are listed without a wait by default. A test that needs a draft to stay in
    // "Processing" calls delay again with a negative value before it starts the upload.
    delay(0ms);
  }
  // A test may end with a job still winding down, so the uploads are pumped out first. The session
  // goes next, and the portal, being a member, is destroyed after this body has run.
  ~road() {
    win->PumpUntil([&] { return a.uploads.empty(); });
    a.signIn.session.reset();
    session.reset();
  }

  void delay(std::chrono::milliseconds d) {
    portal.Server().WithState([d](standin::State& st) { st.processingDelay = d; });
  }

  // clean adds a managed draft that needs no render, with metadata
  // without problems, sent under name.
  library::Clip& clean(const std::string& id, const std::string& name) {
    // The reference is meant for setting fields straight away. Several tests copy Path from it and
    // look the draft up again with clipByPath once the upload has run.
    library::Clip& d = managedDraft(id, id);
    media::Details m;
    m.Width = 1920;
    m.Height = 1080;
    // FPS and FrameRate state the same rate, 25 and 25/1, so change them together.
    m.FPS = 25;
    m.FrameRate = "25/1";
    m.Duration = 12;
    m.Codec = "h264";
    m.PixFmt = "yuv420p";
    d.Media = m;
    d.UploadName = name;
    d.Title = "Fishing boats leave the harbour at dawn";
    d.Description = "Small fishing boats motor out of a stone harbour as the sun rises over calm water.";
    d.Keywords = {"harbour", "boats", "dawn", "fishing", "sea", "morning", "water", "coast"};
    d.Details.CategoryID = 7;
    return d;
  }
  // Compares the whole title, so a changed word in a toast fails the test. A toast with a variable
  // part needs its own loop, as in FailedSharerWriteWarnsBesideTheSuccess.
  bool toastSaid(std::string_view text) const {
    for (const auto& t : a.toasts) {
      if (t.title == text) return true;
    }
    return false;
  }
  std::string toastList() const {
    std::string out;
    for (const auto& t : a.toasts) out += t.title + "\n";
    return out;
  }
  // Adds up the comparisons as 0 or 1. The count covers the requests since the server started or
  // since the last ClearRequests.
  int logged(std::string_view endpoint) {
    int n = 0;
    for (const auto& r : portal.Server().Requests()) n += r.endpoint == endpoint;
    return n;
  }
  // Looks through all the portal's footage, whatever its stage. An item without a file name reads
  // as "" and so does not match a real name.
  bool listed(const std::string& fileName) {
    return portal.Server().WithState([&](standin::State& st) {
      for (const auto& f : st.footage) {
        if (f.value("originalFileName", "") == fileName) return true;
      }
      return false;
    });
  }
  // Asks contains first because operator[] would insert an empty pointer: the arrow would then
  // dereference null, and waits for uploads.empty() would not end. An empty result means that no
  // job exists for the path, whether not started or already finished.
  std::string phase(const std::string& path) { return a.uploads.contains(path) ? a.uploads[path]->phase : ""; }
};

TEST(UploadRoad, CancelWhileSendingSendsNothingMore) {
  road r;
  // Stalling the storage write holds the job in its sending phase, so the cancel can't lose a race
  // against a finished upload.
  r.portal.Server().SetFault("storagePut", standin::Fault::Stall(0));
  std::string path = r.clean("d1", "harbour-cancel").Path;
  ASSERT_TRUE(r.a.uploadBlockers(*r.a.clipByPath(path)).empty());
  r.a.startUpload(path);
  ASSERT_EQ(r.phase(path), "Uploading");
  // Either request proves that the job has reached the portal. Without this wait the cancel could
  // land before anything was sent, which is a different case.
  ASSERT_TRUE(r.win->PumpUntil([&] { return r.logged("storagePut") > 0 || r.logged("presignedUrls") > 0; }, 60s));
  r.a.cancelUploads();
  ASSERT_TRUE(r.win->PumpUntil([&] { return r.a.uploads.empty(); }, 60s));
  EXPECT_TRUE(r.toastSaid("Upload of harbour-cancel.mp4 cancelled.")) << r.toastList();
  const library::Clip* d = r.a.clipByPath(path);
  // With both fields empty the draft counts as not sent and can be uploaded again. The absence of
  // an uploadComplete request shows that the portal was not told to finish the file.
  EXPECT_TRUE(d->SentName.empty());
  EXPECT_TRUE(d->RemoteID.empty());
  EXPECT_EQ(r.logged("uploadComplete"), 0);
}

TEST(UploadRoad, CancelWhileProcessingStaysSentAndALaterRunLinksIt) {
  road r;
  r.delay(-1ms);  // not listed until we say so
  std::string path = r.clean("d1", "harbour-late").Path;
  r.a.startUpload(path);
  // By this phase the bytes are on the portal, so the cancel that follows ends the waiting and not
  // the upload. That is why the toast speaks of processing, and why SentName is set while the
  // draft is not yet linked.
  ASSERT_TRUE(r.win->PumpUntil([&] { return r.phase(path) == "Processing"; }, 60s)) << r.toastList();
  r.a.cancelUploads();
  ASSERT_TRUE(r.win->PumpUntil([&] { return r.a.uploads.empty(); }, 60s));
  EXPECT_TRUE(r.toastSaid("harbour-late.mp4 is on RuvirIve, which is still processing it. The draft's metadata is "
                          "applied when it appears in the Workspace."))
      << r.toastList();
  const library::Clip* d = r.a.clipByPath(path);
  EXPECT_EQ(d->SentName, "harbour-late.mp4");
  EXPECT_EQ(d->SentBy, "M10482");
  EXPECT_TRUE(r.a.awaitsListing(*d));
  EXPECT_EQ(r.a.uploadBlockers(*d), std::vector<std::string>{"Already sent to RuvirIve, which is still processing it."});
  // The second app reads drafts.json from disk, so the file must hold SentName and SentBy before
  // the load below. Flushing queues the write and Wait sees it finished.
  r.a.flushDrafts();
  r.a.draftWrites.Wait();

  // The portal lists it while the program is closed; the next run links it.
  r.portal.Server().WithState([&](standin::State& st) {
    // The item carries the draft's SentName as its original file name and the draft's SentBy as
    // its member, which are the facts the draft kept about where it went. Its title is empty
    // because the metadata has not been applied yet.
    base::ojson item = {{"footageId", "7999001"},
                        {"originalFileName", "harbour-late.mp4"},
                        {"memberId", "M10482"},
                        {"uploadedBy", "M10482"},
                        {"ownerId", "M10482"},
                        {"stage", "workspace"},
                        {"footageTitle", ""},
                        {"status", "pending"}};
    st.footage.insert(st.footage.begin(), item);
  });
  // Stands for the next run of the program. It borrows the clock, session and window of the first
  // app, but its drafts come from the file alone, so whatever was not saved is lost to it.
  fernquill::app next;
  next.clock = &r.clock;
  auto loaded = library::Load(r.draftsFile());
  ASSERT_FALSE(loaded.error);
  next.library = loaded.library;
  next.signIn.session = r.session;
  next.signIn.authed = true;
  next.window = r.win;
  next.checkSentDrafts(false);
  // The look-up has to be marked as running as soon as the call returns. Otherwise the wait below
  // would be satisfied at once, with nothing looked up.
  ASSERT_TRUE(next.sent.running);
  // Covers next.uploads as well as the look-up, since a draft that was found may go on as an
  // upload job while its metadata is applied.
  ASSERT_TRUE(r.win->PumpUntil([&] { return !next.sent.running && next.uploads.empty(); }, 60s));
  const library::Clip* linked = next.clipByPath(path);
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->RemoteID, "7999001");
  EXPECT_EQ(linked->Status, "Uploaded");
  EXPECT_TRUE(linked->SentName.empty());
  // Linking changed the draft, so its write is left to finish before next goes out of scope, which
  // happens before r is destroyed.
  next.draftWrites.Wait();
  next.signIn.session.reset();
}

TEST(UploadRoad, NeverListedEndsSentWithItsNote) {
  road r;
  r.delay(-1ms);
  // With a poll each 50 ms this leaves time for about six looks before the job gives up by itself.
  // Nothing is cancelled here, yet the draft ends in the same sent state as after a cancel.
  r.a.uploadWaits.listing = 300ms;
  std::string path = r.clean("d1", "never-listed").Path;
  r.a.startUpload(path);
  ASSERT_TRUE(r.win->PumpUntil([&] { return r.a.uploads.empty(); }, 60s));
  EXPECT_TRUE(r.toastSaid("never-listed.mp4 is on RuvirIve, which is still processing it. The draft's metadata is "
                          "applied when it appears in the Workspace."))
      << r.toastList();
  EXPECT_TRUE(r.a.awaitsListing(*r.a.clipByPath(path)));
  EXPECT_NE(r.a.sent.at, base::Clock::time_point{}) << "the next look-up waits its 30 s";
  // The upload's bytes are on the portal whole.
  auto uploads = r.portal.Server().WithState([](standin::State& st) { return st.uploads; });
  // The lambda returns the list by value, so these checks read a copy and not the server's live
  // state.
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].value("fileName", ""), "never-listed.mp4");
}

TEST(UploadRoad, ADraftShownProcessingIsSentOnDisk) {
  road r;
  r.delay(-1ms);  // not listed until we say so
  // Drafts enough that writing them takes a while.
  for (int i = 0; i < 300; ++i) {
    // Added straight to the library, with paths that need not exist: d1 is the one draft uploaded
    // here, and the rest just make the file longer.
    library::Clip& other = r.a.library.Clips.emplace_back();
    other.ID = fmt::format("other-{}", i);
    other.Path = fmt::format("/clips/other-{}.mp4", i);
    other.Title = "Waves on a pebble beach under a grey sky";
    other.Keywords = {"waves", "beach", "pebbles", "sea", "grey", "sky", "coast", "water"};
  }
  std::string path = r.clean("d1", "harbour-kill").Path;
  // Saves d1 while its SentName is still empty. A name found in the file later must therefore come
  // from a save made by the upload itself.
  r.a.saveDrafts(false);
  r.a.startUpload(path);
  // The moment the draft shows "Processing", the program may be killed:
  // drafts.json already says where the clip went.
  std::optional<library::LoadResult> onDisk;
  // The file is loaded inside the condition, in the same pass that first sees "Processing".
  // Loading it after PumpUntil returned would give a late write time to land and hide a wrong
  // order of saving and showing.
  ASSERT_TRUE(r.win->PumpUntil([&] {
    if (r.phase(path) != "Processing") return false;
    onDisk = library::Load(r.draftsFile());
    return true;
  }, 60s)) << r.toastList();
  ASSERT_FALSE(onDisk->error);
  const library::Clip* d = onDisk->library.ByID("d1");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->SentName, "harbour-kill.mp4");
  EXPECT_EQ(d->SentBy, "M10482");
  EXPECT_FALSE(d->SentAt.IsZero());
  // The portal will not list this clip, so the job is cancelled here and the destructor of road
  // waits for it to go.
  r.a.cancelUploads();
}

// uploadWithSharer uploads the draft with one sharer and waits for the
// success toast.
void uploadWithSharer(road& r, library::Clip& d) {
  portal::Collaborator sharer;
  sharer.ID = "M20931";
  sharer.Name = "Leo Marsh";
  sharer.Share = 20;
  d.Sharers = {sharer};
  std::string path = d.Path;
  r.a.startUpload(path);
  ASSERT_TRUE(r.win->PumpUntil([&] { return r.a.uploads.empty(); }, 60s));
  ASSERT_FALSE(r.a.clipByPath(path)->RemoteID.empty()) << r.toastList();
  EXPECT_TRUE(r.toastSaid("Uploaded with metadata. Review it in the Workspace, then submit.")) << r.toastList();
}

TEST(UploadRoad, FailedSharerWriteWarnsBesideTheSuccess) {
  road r;
  // The fault hits the sharer request and leaves the upload alone. The draft is still linked and
  // the success toast still appears, with the warning as a second toast.
  r.portal.Server().SetFault("changeSharer", standin::Fault::Status(500, R"({"success":false,"message":"Sharers are locked"})"));
  library::Clip& d = r.clean("d1", "with-sharers");
  ASSERT_NO_FATAL_FAILURE(uploadWithSharer(r, d));
  bool warned = false;
  // Compares the fixed beginning, because the text in the parenthesis depends on the failure.
  for (const auto& t : r.a.toasts) warned = warned || t.title.starts_with("Uploaded, but the sharers weren't set (");
  EXPECT_TRUE(warned) << r.toastList();
  EXPECT_TRUE(r.a.settings.Collaborators.empty()) << "sharers not written are not remembered";
}

TEST(UploadRoad, WrittenSharersAreRemembered) {
  road r;
  library::Clip& d = r.clean("d1", "shared-clip");
  ASSERT_NO_FATAL_FAILURE(uploadWithSharer(r, d));
  // The same upload without the fault: M20931 enters the settings once the portal has accepted the
  // share.
  ASSERT_EQ(r.a.settings.Collaborators.size(), 1u);
  EXPECT_EQ(r.a.settings.Collaborators[0].ID, "M20931");
}

TEST(UploadRoad, SharersLostToAKillComeBackAsAPendingEdit) {
  road r;
  r.a.loadWorkspace();
  ASSERT_TRUE(r.win->PumpUntil([&] { return r.a.ws.loaded; }, 60s)) << r.a.ws.err;
  const portal::Footage* found = nullptr;
  for (const auto& f : r.a.ws.items) {
    // Takes the first clip that may be shared and has neither sharers nor curators, so that any
    // sharers seen later must come from the draft.
    if (!found && f.Sharers.empty() && f.CanShare() && f.Curators.empty()) found = &f;
  }
  ASSERT_NE(found, nullptr);
  // Copied because found points into ws.items, which the saves further down load again.
  const portal::Footage f = *found;
  // The program ended while it applied the draft's metadata: the draft is
  // linked, its sharers never reached the clip.
  portal::Collaborator sharer;
  sharer.ID = "M20931";
  sharer.Name = "Leo Marsh";
  sharer.Share = 20;
  library::Clip& d = r.clean("d1", "linked");
  d.RemoteID = f.ID;
  d.Status = "Uploaded";
  d.SentBy = "M10482";
  d.Sharers = {sharer};

  // Not while an upload job still writes them.
  r.a.uploads[d.Path] = std::make_shared<fernquill::uploadJob>();
  r.a.editFor(f);
  EXPECT_FALSE(r.a.collab.edits.contains(f.ID));
  r.a.uploads.erase(d.Path);
  // The first editFor left an edit in wsEdits. Removing it makes the next call start afresh and
  // look at the draft's sharers again.
  r.a.wsEdits.erase(f.ID);

  r.a.editFor(f);
  ASSERT_TRUE(r.a.collab.edits.contains(f.ID));
  EXPECT_TRUE(fernquill::sameShares(r.a.sharersOf(f), {sharer}));
  EXPECT_TRUE(r.a.sharingDirty(f)) << "pending, to be saved";
  r.a.saveSharers(f);
  // Waits for the edit to be dropped and for the Workspace to be loaded again. With the first
  // condition alone, ws.items could still show the clip as it was before the save.
  ASSERT_TRUE(r.win->PumpUntil([&] { return !r.a.collab.edits.contains(f.ID) && !r.a.ws.loading; }, 60s))
      << r.toastList();
  auto listed = std::find_if(r.a.ws.items.begin(), r.a.ws.items.end(), [&](const auto& x) { return x.ID == f.ID; });
  ASSERT_NE(listed, r.a.ws.items.end());
  EXPECT_TRUE(fernquill::sameShares(listed->Sharers, {sharer}));

  // A clip left shared with nobody on purpose is not offered them again.
  r.a.setShareEdit(*listed, {});
  r.a.saveSharers(*listed);
  ASSERT_TRUE(r.win->PumpUntil([&] { return !r.a.collab.edits.contains(f.ID) && !r.a.ws.loading; }, 60s))
      << r.toastList();
  // Saving an empty list also clears the sharers kept in the draft. Were they left there, the next
  // editFor would take the clip for one that lost them and offer them again.
  EXPECT_TRUE(r.a.clipByPath(d.Path)->Sharers.empty());
  r.a.wsEdits.erase(f.ID);
  // Searched again because the save has reloaded the list, and the earlier iterator may point into
  // the old one.
  listed = std::find_if(r.a.ws.items.begin(), r.a.ws.items.end(), [&](const auto& x) { return x.ID == f.ID; });
  ASSERT_NE(listed, r.a.ws.items.end());
  EXPECT_TRUE(listed->Sharers.empty());
  r.a.editFor(*listed);
  EXPECT_FALSE(r.a.collab.edits.contains(f.ID));
}

TEST(UploadRoad, SignedOutPortalSignsOut) {
  road r;
  // The 401 meets the job before it opens an upload, so uploadStart stays at zero and the app ends
  // signed out with the session-expired status.
  r.portal.Server().SetFault("workspace", standin::Fault::Status(401));
  std::string path = r.clean("d1", "signed-out").Path;
  r.a.startUpload(path);
  ASSERT_TRUE(r.win->PumpUntil([&] { return r.a.uploads.empty(); }, 60s));
  EXPECT_FALSE(r.a.signedIn());
  EXPECT_EQ(r.a.signIn.status, fernquill::kSessionExpired);
  EXPECT_EQ(r.logged("uploadStart"), 0);
}

TEST(UploadRoad, QueuePassesOverADraftThatGainedABlocker) {
  road r;
  r.delay(0ms);
  for (auto id : {"q1", "q2", "q3"}) {
    r.clean(id, std::string("queued-") + id);
    r.a.batch.checked[id] = true;
  }
  r.a.uploadChecked();
  // The first draft starts at once, so the total counts all three while two are left in the queue.
  EXPECT_EQ(r.a.batch.total, 3);
  ASSERT_EQ(r.a.batch.uploadNext.size(), 2u);
  // While the first goes, the second gets a name the portal refuses.
  r.a.library.Clips[1].UploadName = " bad name";
  // Waits on uploadBusy and not on an empty uploads map, which can be empty for a moment between
  // two uploads of a batch.
  ASSERT_TRUE(r.win->PumpUntil([&] { return !r.a.uploadBusy(); }, 120s)) << r.toastList();
  EXPECT_FALSE(r.a.library.Clips[0].RemoteID.empty()) << r.toastList();
  EXPECT_TRUE(r.a.library.Clips[1].RemoteID.empty());
  EXPECT_TRUE(r.a.library.Clips[1].SentName.empty()) << "never sent";
  EXPECT_FALSE(r.a.library.Clips[2].RemoteID.empty()) << r.toastList();
  EXPECT_EQ(r.a.batch.total, 0);
  EXPECT_FALSE(r.listed("queued-q2.mp4"));
}

TEST(LinkCheck, SubmittedIsNeverUnlinkedAndNotCheckedAgain) {
  road r;
  auto page = r.session->Footage(base::Context(), 0, 1, "", "", "");
  ASSERT_TRUE(page && !page->Items.empty());
  library::Clip& d = r.managedDraft("d1", "submitted");
  // The draft is linked to a clip that the portal really lists, so the check can find it. Its ID
  // is then kept in linkCheck.submitted, which lets the second check skip it.
  d.RemoteID = page->Items[0].ID;
  d.Status = "Uploaded";
  d.SentBy = "M10482";
  r.a.checkLinkedDrafts(true);
  ASSERT_TRUE(r.win->PumpUntil([&] { return !r.a.linkCheck.running; }, 60s));
  EXPECT_EQ(r.a.library.Clips[0].RemoteID, page->Items[0].ID);
  EXPECT_TRUE(r.a.linkCheck.submitted.contains(page->Items[0].ID));
  // Empties the log so that the count of zero below covers the second check alone.
  r.portal.Server().ClearRequests();
  r.a.checkLinkedDrafts(true);
  EXPECT_FALSE(r.a.linkCheck.running) << "nothing left to check";
  EXPECT_EQ(r.logged("workspace") + r.logged("content"), 0);
}

TEST(LinkCheck, AWorkspaceTooLongToScanChangesNothing) {
  standin::Options opts;
  // 10050 clips are 50 more than the 10,000 that 100 pages of 100 can show. An ID missing from
  // what was read may still be on a later page, so the scan proves nothing and the link has to
  // stay.
  opts.fixture = base::ojson{
      {"members", {{{"id", "M10482"}, {"username", "demo"}, {"password", "x"}, {"fullName", "Dana Moreau"}}}},
      {"bulkWorkspace", {{"member", "demo"}, {"clips", 10050}}}};
  road r(opts);
  library::Clip& d = r.managedDraft("d1", "deep");
  d.RemoteID = "not-in-the-first-10000";
  d.Status = "Uploaded";
  d.SentBy = "M10482";
  r.a.checkLinkedDrafts(true);
  ASSERT_TRUE(r.win->PumpUntil([&] { return !r.a.linkCheck.running; }, 120s));
  EXPECT_EQ(r.a.library.Clips[0].RemoteID, "not-in-the-first-10000") << "a failed check unlinks nothing";
  EXPECT_EQ(r.logged("workspace"), 100) << "the 100-page maximum of the Workspace";
  // The abandoned scan ends without a message to the user.
  EXPECT_TRUE(r.a.toasts.empty()) << r.toastList();
}

}  // namespace
