// The road from two drafts to the Workspace in a real window under Xvfb,
// signed in to the stand-in as demo: both drafts are ticked, given the batch
// "Harbour" through "Set batch name…" and sent with "Upload 2"; the
// Workspace lists both in the batch; one is edited, saved and submitted
// through the four ticks and shows as pending review under Submitted; the
// other is ticked and deleted, and its draft is a local draft again. Writes
// workspace-inspector.png and workspace-submit.png.
#include <gtest/gtest.h>

#include <chrono>

#include "app/app.hpp"
#include "library/folders.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "app/shots.hpp"
#include "app/signin_helpers.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(WorkspaceWindow, TwoDraftsUploadedAsABatchThenSavedSubmittedAndDeleted) {
  testing_support::ScopedHome home;
  apptest::memoryKeeper keeper;
  testing_support::PortalStandin portal;
  portal.Server().WithState([](standin::State& st) { st.processingDelay = 0ms; });
  auto session = std::make_shared<portal::Session>();
  session->account = portal.Client("demo");

  ui::Application application;
  fernquill::app a;
  a.uploadWaits.poll = 50ms;
  a.uploadWaits.sample = 20ms;

  // Two described drafts that need no render.
  for (const char* id : {"d1", "d2"}) {
    fs::path source = home.Path() / "footage" / (std::string(id) + ".mp4");
    testing_support::WriteFile(source, "source video");
    fs::path master = *library::WorkDir(id) / "master.mp4";
    testing_support::WriteFile(master, std::string(4096, 'v'));
    // The master is 4,096 letters and no real video, so its details are filled in by hand.
    media::Details m;
    m.Width = 1920;
    m.Height = 1080;
    m.FPS = 25;
    m.FrameRate = "25/1";
    m.Duration = 12;
    m.Codec = "h264";
    m.PixFmt = "yuv420p";
    library::Clip c = library::NewClip(id, source.string(), master.string(), std::string("fp-") + id, false, m,
                                       base::Time::Now());
    c.Unchecked = false;
    c.UploadName = std::string("harbour-road-") + id;
    // id is a char pointer; without the conversion to std::string this would compare addresses
    // instead of text.
    c.Title = std::string(id) == "d1" ? "Fishing boats leave the harbour at dawn" : "Gulls over the harbour wall";
    c.Description = "Small fishing boats motor out of a stone harbour as the sun rises over calm water.";
    c.Keywords = {"harbour", "boats", "dawn", "fishing", "sea", "morning", "water", "coast"};
    c.Details.CategoryID = 7;
    a.library.Clips.push_back(c);
  }
  a.libraryEdited();

  std::string bannerSeen, failure, firstID, secondID;
  bool completed = false;
  std::chrono::steady_clock::time_point shotAt{};
  // Steps that open something call later(), and the next step waits for shotDue(). The window
  // keeps drawing for those 800 ms, so the screenshot shows it settled.
  auto shotDue = [&] { return std::chrono::steady_clock::now() > shotAt; };
  auto later = [&] { shotAt = std::chrono::steady_clock::now() + 800ms; };
  // Returns a pointer into ws.items, or null when the clip isn't there. A reload may replace the
  // items, so look the clip up again in each step instead of keeping the pointer.
  auto listed = [&](const std::string& id) -> const portal::Footage* {
    for (const auto& f : a.ws.items) {
      if (f.ID == id) return &f;
    }
    return nullptr;
  };
  // Every toast title queued or shown so far.
  std::set<std::string> toastLog;
  // Toasts disappear, so each call adds the titles it can see to the log and then searches the
  // log. Once a title has been seen the answer stays true, but one that comes and goes between two
  // calls is missed.
  auto toasted = [&](std::string_view text) {
    for (const auto& t : a.toasts) toastLog.insert(t.title);
    if (a.shell) {
      for (const auto& t : ui::ToastTitles(*a.shell->window())) toastLog.insert(t);
    }
    return toastLog.contains(std::string(text));
  };
  auto draft = [&](const char* id) { return a.library.ByID(id); };

  // Each step runs once the one before has shown its effect.
  std::vector<std::pair<std::function<bool()>, std::function<void(ui::Window&)>>> steps = {
      {[&] { return true; },
       [&](ui::Window& w) {
         a.batch.checked = {{"d1", true}, {"d2", true}};
         for (int i = 0; i < 3; ++i) w.Frame();
         // "Set batch name…", then "New batch…" in the chooser and a name typed.
         a.batch.naming = true;
         a.batch.name.clear();
         a.batch.typing.erase("dialog");
         a.loadBatchNames();
         later();
       }},
      {[&] { return shotDue(); },
       [&](ui::Window& w) {
         a.batch.typing["dialog"] = true;
         a.batch.name = "Harbour";
         for (int i = 0; i < 3; ++i) w.Frame();
         apptest::saveShot(w, "drafts-set-batch.png");
         a.setCheckedBatch();
       }},
      {[&] { return !a.batch.naming && toasted("Batch name set."); },
       [&](ui::Window& w) {
         for (int i = 0; i < 3; ++i) w.Frame();
         a.uploadChecked();  // "Upload 2"
         // Read straight after the uploads start, while the first of the two is under way; later
         // the line would have moved on. It is checked after the run.
         bannerSeen = a.uploadActivityLine().title;
         w.Frame();
         apptest::saveShot(w, "drafts-uploading-batch.png");
       }},
      {[&] { return draft("d1")->RemoteID.size() && draft("d2")->RemoteID.size() && a.uploads.empty(); },
       [&](ui::Window&) {
         // Copied, because deleting the second clip later empties the RemoteID of its draft.
         firstID = draft("d1")->RemoteID;
         secondID = draft("d2")->RemoteID;
         a.batch.checked.clear();
         a.openWorkspace();
         // Cleared so that the next step waits for this load and can't pass on a listing from
         // before the uploads.
         a.ws.loaded = false;
         a.loadWorkspace();
       }},
      {[&] { return a.ws.loaded && !a.ws.loading && listed(firstID) && listed(secondID); },
       [&](ui::Window&) {
         a.ws.selected = firstID;
         later();
       }},
      {shotDue,
       [&](ui::Window& w) {
         apptest::saveShot(w, "workspace-inspector.png");
         if (listed(firstID)->BatchName != "Harbour" || listed(secondID)->BatchName != "Harbour") {
           // Setting failure doesn't stop the loop by itself: the return leaves only this step,
           // and the next tick sees the text and quits.
           failure = "the clips are not in the batch";
           return;
         }
         // The new description differs from the portal's, which makes the clip dirty. The next
         // step waits until the save and the reload have made the two agree again.
         a.editFor(*listed(firstID))->description =
             "Small fishing boats motor out of a stone harbour as the sun rises over calm, glassy water.";
         for (int i = 0; i < 3; ++i) w.Frame();
         a.saveEdit(*listed(firstID));
       }},
      {[&] { return toasted("Saved to RuvirIve.") && !a.ws.loading && listed(firstID) && !a.isDirty(*listed(firstID)); },
       [&](ui::Window& w) {
         for (int i = 0; i < 3; ++i) w.Frame();
         // "Submit for review…"
         a.submitChecks = {};
         a.confirmSubmit = true;
         later();
       }},
      {[&] { return a.confirmSubmit && shotDue(); },
       [&](ui::Window& w) {
         // All four ticks are set before submitting. Success then shows in two ways, the toast and
         // the clip leaving the Workspace list.
         a.submitChecks = {true, true, true, true};
         for (int i = 0; i < 3; ++i) w.Frame();
         apptest::saveShot(w, "workspace-submit.png");
         a.submitClip(*listed(firstID));
       }},
      {[&] { return toasted("Submitted for review. It's now listed under Submitted.") && !a.ws.loading && !listed(firstID); },
       [&](ui::Window& w) {
         // Holds only the second clip, so wsCheckedClips() hands just that one to the deletion.
         a.batch.wsChecked = {secondID};
         for (int i = 0; i < 3; ++i) w.Frame();
         a.batch.wsDeleting = true;  // "Delete 1 from RuvirIve…"
         later();
       }},
      {[&] { return a.batch.wsDeleting && shotDue(); },
       [&](ui::Window& w) {
         apptest::saveShot(w, "workspace-delete.png");
         a.deleteClips(a.wsCheckedClips());
       }},
      {[&] { return draft("d2")->RemoteID.empty() && !a.ws.loading; },
       [&](ui::Window&) { a.openUploads(); }},
      {[&] {
         // A list that is loaded but loading again may be out of date, so the step waits for both
         // flags and then for the submitted clip to appear.
         if (!a.remote.loaded || a.remote.loading) return false;
         for (const auto& f : a.remote.items) {
           if (f.ID == firstID) return true;
         }
         return false;
       },
       [&](ui::Window&) { completed = true; }},
  };

  size_t next = 0;
  auto deadline = std::chrono::steady_clock::now() + 180s;
  std::function<void()> tick;
  // Each tick draws a frame and runs at most one step, so the effects of a step are drawn before
  // the next condition is tried. The deadline and any failure are checked first.
  tick = [&] {
    auto w = a.shell->window();
    w->Frame();
    if (std::chrono::steady_clock::now() > deadline || !failure.empty()) {
      application.Quit();
      return;
    }
    if (next < steps.size() && steps[next].first()) {
      steps[next].second(*w);
      ++next;
      if (completed) {
        application.Quit();
        return;
      }
    }
    // The timer is set again on every tick that doesn't quit. tick refers to itself and to the
    // locals above, all of which outlive Run().
    application.AfterFunc(20ms, tick);
  };
  // tick uses the shell's window, so the first one is posted only after the shell exists and the
  // session is in place.
  application.OnReady([&] {
    ASSERT_TRUE(a.newShell());
    auto w = a.shell->window();
    a.window = w;
    a.signIn.session = session;
    a.signIn.authed = true;
    a.syncShell();
    w->Resize(1400, 1000);
    application.Post(tick);
  });
  auto ran = application.Run();
  EXPECT_TRUE(ran) << ran.error().Text();
  std::string toasts;
  // Called for its side effect alone: it collects the last toasts before the log is printed.
  toasted("");
  for (const auto& t : toastLog) toasts += t + "\n";
  a.signIn.session.reset();
  session.reset();

  // next counts from zero and names the step still being waited for. After a failure set inside a
  // step it is already one further.
  ASSERT_TRUE(completed) << "stopped at step " << next << ": " << failure << "\n" << toasts;
  EXPECT_TRUE(bannerSeen.starts_with("Uploading batch \u00b7 1 of 2")) << bannerSeen;
  // Deleting the clip on the portal unlinks its draft but keeps it, while the submitted clip's
  // draft stays linked.
  EXPECT_EQ(draft("d2")->Status, "Local draft");
  EXPECT_EQ(draft("d1")->RemoteID, firstID);

  // The stand-in agrees: the first clip is submitted and pending review in
  // the batch, the second is gone.
  auto state = portal.Server().WithState([&](standin::State& st) {
    // second turns to "listed" only if the clip is found. first stays empty if its clip is
    // missing, which fails the comparison below.
    std::string first, second = "gone";
    for (const auto& f : st.footage) {
      // The id may be stored as text or as a number. dump() gives a number's digits, but on text
      // it would add quotes and never match.
      std::string id = f["footageId"].is_string() ? f["footageId"].get<std::string>() : f["footageId"].dump();
      if (id == firstID) first = f.value("stage", "") + "/" + f.value("transitionStatus", "") + "/" + f.value("batchName", "");
      if (id == secondID) second = "listed";
    }
    return std::make_pair(first, second);
  });
  EXPECT_EQ(state.first, "submitted/pending review/Harbour");
  EXPECT_EQ(state.second, "gone");
  for (const auto& f : a.remote.items) {
    if (f.ID == firstID) EXPECT_EQ(fernquill::statusLabel(f.Status), "Pending review");
  }
}

}  // namespace
