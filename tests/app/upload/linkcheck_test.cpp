// Linking sent drafts to their footage against the in-process stand-in:
// the writes after linking and their toasts, two drafts sent under one
// name, and the link check turning a draft whose footage is gone back into
// a local draft while leaving another account's drafts alone.
#include <gtest/gtest.h>

#include "app/fixture.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"

namespace {

using apptest::fixture;
using testing_support::PortalStandin;

struct linking : fixture {
  PortalStandin portal;
  std::shared_ptr<portal::Session> session = std::make_shared<portal::Session>();
  std::vector<portal::Footage> ws;

  linking() {
    session->account = portal.Client("demo");
    a.signIn.session = session;
    a.signIn.authed = true;
    a.window = win;
    // A failed listing throws, since a gtest ASSERT can't be used in a constructor; the test then
    // never reaches ws.at(0).
    auto page = session->Workspace(base::Context(), 0, 100);
    if (!page) throw std::runtime_error(page.error().Text());
    ws = page->Items;
  }
  ~linking() {
    // Uploads still running use the session, so they end before it is dropped. The app belongs to
    // the base and outlives portal, which is why its copy of the session is cleared here by hand.
    win->PumpUntil([&] { return a.uploads.empty(); });
    a.signIn.session.reset();
    session.reset();
  }

  // Puts a draft in the state between sending and linking: a sent name and an account, but no
  // RemoteID. The default account is demo's. The tests finish with each returned reference before
  // they add another draft.
  library::Clip& sent(const std::string& id, const std::string& name, const std::string& by = "M10482") {
    library::Clip& d = managedDraft(id, "draft " + id);
    d.SentName = name;
    d.SentBy = by;
    d.SentAt = base::Time::Now();
    d.Status = "Local draft";
    return d;
  }
  // Copies the footage out while the server's state is held. An unknown id gives an empty value,
  // so comparisons with the expected text fail.
  base::ojson stored(const std::string& id) {
    return portal.Server().WithState([&](standin::State& st) {
      for (const auto& f : st.footage) {
        if (f.value("footageId", "") == id) return f;
      }
      return base::ojson();
    });
  }
  // Searches every toast kept, for messages that needn't be the newest one; lastToast covers that
  // case.
  bool toastSaid(std::string_view text) {
    for (const auto& t : a.toasts) {
      if (t.title == text) return true;
    }
    return false;
  }
};

// Linking itself happens within the call, while the portal writes go on afterwards under an entry
// in uploads. The test checks both moments: the phase straight after the call, and the draft and
// footage once the entry is gone.
TEST(LinkSent, WritesMetadataAndBatchAfterLinking) {
  linking l;
  const portal::Footage& f = l.ws.at(0);
  library::Clip& d = l.sent("d1", f.FileName);
  d.Title = "Fishing boats leave the harbour at dawn";
  d.Description = "Small fishing boats motor out of a stone harbour as the sun rises over calm water.";
  d.Keywords = {"harbour", "boats", "dawn", "fishing", "sea", "morning", "water", "coast"};
  d.Details.CategoryID = 7;
  d.Details.BatchName = "Harbours 2026";
  std::string path = d.Path;

  EXPECT_EQ(l.a.linkSentDrafts(l.ws), 1);
  ASSERT_TRUE(l.a.uploads.contains(path));
  EXPECT_EQ(l.a.uploads[path]->phase, "Applying metadata");
  ASSERT_TRUE(l.win->PumpUntil([&] { return l.a.uploads.empty(); }));

  const library::Clip* linked = l.a.clipByPath(path);
  EXPECT_EQ(linked->RemoteID, f.ID);
  EXPECT_EQ(linked->Status, "Uploaded");
  // The sent name is cleared because the draft no longer waits for a listing. The account stays,
  // and the link check later goes by it.
  EXPECT_TRUE(linked->SentName.empty());
  EXPECT_EQ(linked->SentBy, "M10482");
  EXPECT_FALSE(linked->UploadedAt.IsZero());
  EXPECT_TRUE(l.toastSaid("Uploaded with metadata. Review it in the Workspace, then submit.")) << l.lastToast();
  // Read from the server's own state, so this proves that the writes arrived and not just that the
  // program recorded them.
  base::ojson item = l.stored(f.ID);
  EXPECT_EQ(item["footageTitle"], "Fishing boats leave the harbour at dawn");
  EXPECT_EQ(item["batchName"], "Harbours 2026");
}

TEST(LinkSent, FlaggedMetadataWithoutBatchOrSharersWritesNothing) {
  linking l;
  library::Clip& d = l.sent("d1", l.ws.at(0).FileName);
  // An empty title gets the metadata flagged, so linking starts no write and uploads is empty as
  // soon as the call returns.
  d.Title = "";
  l.portal.Server().ClearRequests();
  EXPECT_EQ(l.a.linkSentDrafts(l.ws), 1);
  EXPECT_TRUE(l.a.uploads.empty());
  EXPECT_EQ(l.a.library.Clips[0].RemoteID, l.ws.at(0).ID);
  EXPECT_EQ(l.lastToast(),
            "Uploaded. The draft's metadata is in the Workspace, unsaved: fix what's flagged there, then Save to "
            "RuvirIve.");
  // Lets a Workspace load end first, so that its requests are in the list examined below.
  l.win->PumpUntil([&] { return !l.a.ws.loading; });
  for (const auto& r : l.portal.Server().Requests()) {
    EXPECT_NE(r.method, "PUT") << r.path;
    EXPECT_NE(r.endpoint, "createBatch");
  }
}

TEST(LinkSent, TwoDraftsOfOneNameNeverShareAFootage) {
  linking l;
  const portal::Footage& f = l.ws.at(0);
  // The empty titles keep metadata writes out of this test, which is only about who gets the
  // footage.
  l.sent("d1", f.FileName).Title = "";
  l.sent("d2", f.FileName).Title = "";
  // Another account's draft waits for its own account.
  l.sent("d3", f.FileName, "M20931");
  // Three drafts carry the name but one footage does, so just the first draft of this account is
  // linked and the second goes on waiting.
  EXPECT_EQ(l.a.linkSentDrafts(l.ws), 1);
  EXPECT_EQ(l.a.library.Clips[0].RemoteID, f.ID);
  EXPECT_TRUE(l.a.library.Clips[1].RemoteID.empty());
  EXPECT_TRUE(l.a.awaitsListing(l.a.library.Clips[1]));
  EXPECT_TRUE(l.a.library.Clips[2].RemoteID.empty());

  // A second footage of that name goes to the second draft.
  portal::Footage twin = l.ws.at(1);
  twin.FileName = f.FileName;
  // The first footage is listed again but already belongs to d1, so d2 takes the twin. The count
  // is 1 because d3 still waits.
  EXPECT_EQ(l.a.linkSentDrafts({f, twin}), 1);
  EXPECT_EQ(l.a.library.Clips[1].RemoteID, twin.ID);
}

// Three linked drafts cover the cases: gone footage of this account, footage that still exists,
// and gone footage of another account, which this session can't judge.
TEST(LinkCheck, GoneFootageTurnsLocalButOtherAccountsStay) {
  linking l;
  library::Clip& mine = l.managedDraft("d1", "mine");
  mine.RemoteID = "gone-1";
  mine.Status = "Uploaded";
  mine.SentBy = "M10482";
  library::Clip& kept = l.managedDraft("d2", "kept");
  kept.RemoteID = l.ws.at(0).ID;
  kept.Status = "Uploaded";
  library::Clip& other = l.managedDraft("d3", "other");
  other.RemoteID = "gone-2";
  other.Status = "Uploaded";
  other.SentBy = "M20931";

  // True forces the check to run now. It works in the background, so the results are read only
  // after running turns false.
  l.a.checkLinkedDrafts(true);
  ASSERT_TRUE(l.a.linkCheck.running);
  ASSERT_TRUE(l.win->PumpUntil([&] { return !l.a.linkCheck.running; }, std::chrono::seconds(60)));
  EXPECT_TRUE(l.a.library.Clips[0].RemoteID.empty());
  EXPECT_EQ(l.a.library.Clips[0].Status, "Local draft");
  EXPECT_EQ(l.a.library.Clips[1].RemoteID, l.ws.at(0).ID);
  EXPECT_EQ(l.a.library.Clips[2].RemoteID, "gone-2");
  EXPECT_EQ(l.lastToast(),
            "An uploaded draft's clip was deleted from your RuvirIve Workspace, so it's a local draft again.");

  // Unforced, the next check waits two minutes.
  l.a.checkLinkedDrafts(false);
  EXPECT_FALSE(l.a.linkCheck.running);
}

}  // namespace

namespace {

// The road in the program's own terms: a draft that needs no render is
// checked against the Workspace, sent, waited for and linked.
TEST(UploadRoad, StartUploadSendsWaitsAndLinks) {
  linking l;
  // No processing delay and a 50 ms poll keep the wait for the listing short.
  l.portal.Server().WithState([](standin::State& st) { st.processingDelay = std::chrono::milliseconds(0); });
  l.a.uploadWaits.poll = std::chrono::milliseconds(50);
  library::Clip& d = l.managedDraft("road", "road");
  media::Details m;
  m.Width = 1920;
  m.Height = 1080;
  m.FPS = 25;
  m.FrameRate = "25/1";
  m.Duration = 12;
  m.Codec = "h264";
  m.PixFmt = "yuv420p";
  d.Media = m;
  d.UploadName = "harbour-road";
  std::string path = d.Path;
  auto blockers = l.a.uploadBlockers(d);
  // The test needs a file that can be sent as it is. A printed count of 0 means that nothing
  // blocked the upload but the file to send wasn't ready.
  if (!blockers.empty() || !l.a.uploadFile(d).second) GTEST_SKIP() << "this draft would render first: " << blockers.size();
  l.a.startUpload(path);
  ASSERT_TRUE(l.a.uploads.contains(path));
  EXPECT_EQ(l.a.uploads[path]->phase, "Uploading");
  // The entry in uploads lasts through sending, waiting and linking, so the RemoteID is set by the
  // time it goes.
  ASSERT_TRUE(l.win->PumpUntil([&] { return l.a.uploads.empty(); }, std::chrono::seconds(60)));
  const library::Clip* done = l.a.clipByPath(path);
  ASSERT_FALSE(done->RemoteID.empty()) << l.lastToast();
  EXPECT_EQ(done->Status, "Uploaded");
  EXPECT_FALSE(done->UploadedAt.IsZero());
  base::ojson item = l.stored(done->RemoteID);
  EXPECT_EQ(item["originalFileName"], l.a.uploadName(*done));

  // The same name again: nothing is sent.
  std::string firstStem = l.a.uploadStem(*done);
  library::Clip& again = l.managedDraft("again", "again");
  again.Media = m;
  again.UploadName = "other";
  std::string againPath = again.Path;
  l.portal.Server().ClearRequests();
  // The last clip is the draft just added; its name becomes the first draft's stem, which makes
  // the two collide.
  l.a.library.Clips.back().UploadName = firstStem;
  l.a.startUpload(againPath);
  // Refused by the draft's own name check, or by the Workspace's.
  ASSERT_TRUE(l.win->PumpUntil([&] { return l.a.uploads.empty(); }, std::chrono::seconds(60)));
  bool refused = l.lastToast().find("already in your Workspace") != std::string::npos ||
                 l.lastToast().starts_with("Can't upload: ");
  EXPECT_TRUE(refused) << l.lastToast();
  // Whichever check refused the name, it did so before an upload was opened.
  for (const auto& r : l.portal.Server().Requests()) EXPECT_NE(r.endpoint, "uploadStart");
  EXPECT_TRUE(l.a.clipByPath(againPath)->RemoteID.empty());
}

}  // namespace
