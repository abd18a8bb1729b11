/*
 * Checks which unfinished work the app reports as lost on quitting or signing out, and what
 * asking, closing, dropping files and shutting down then do. The loss tests fill the job maps of a
 * bare app, while the others use a fixture with a window that records redraw requests. A close
 * passes through shared flags: closeRequest sets confirmQuit and refuses while there are losses,
 * quitConfirmed lets the next request through, and windowClosed stops jobs, writes the drafts and
 * calls the quit callback.
 */
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/fixture.hpp"

namespace {

using apptest::fixture;

// States 0 and 1 are counted as work to lose, state 2 is not.
std::shared_ptr<fernquill::renderJob> render(const std::string& id, int state) {
  auto r = std::make_shared<fernquill::renderJob>();
  r->clipID = id;
  r->state = state;
  return r;
}

// Only a job with both flags false and an empty err counts as a loss; each of the three arguments
// alone is enough to take it off the list.
std::shared_ptr<fernquill::importJob> import(bool migrate, bool copied, std::string err) {
  auto j = std::make_shared<fernquill::importJob>();
  j->migrate = migrate;
  j->copied = copied;
  j->err = std::move(err);
  return j;
}

// An edit is unsaved when its title differs from the one in base, so touched changes base and
// leaves the title alone.
std::shared_ptr<fernquill::wsEdit> edit(bool touched) {
  auto e = std::make_shared<fernquill::wsEdit>();
  e->title = "Title";
  e->base.Title = touched ? "Other" : "Title";
  return e;
}

TEST(Losses, NothingToLose) {
  fernquill::app a;
  a.imports = {import(true, false, ""), import(false, true, ""), import(false, false, "copy failed")};
  a.renders["x"] = render("x", 2);  // finished renders wait for nobody
  a.wsEdits["1"] = edit(false);
  EXPECT_TRUE(a.quitLosses().empty());
  EXPECT_EQ(a.unsavedEdits(), 0);
}

TEST(Losses, TextsAndOrder) {
  struct c {
    int uploads, queued, edits, renders, imports;
    std::vector<std::string> want;
  };
  // Running and queued uploads are added into one line: 1 job and 2 queued paths read as "3
  // uploads". The last row fixes the order of the lines: uploads, metadata, renders, imports.
  for (const c& t : std::vector<c>{
           {2, 0, 0, 1, 0, {"2 uploads in progress will be cancelled.", "1 render will be cancelled."}},
           {1, 0, 0, 0, 0, {"1 upload in progress will be cancelled."}},
           {1, 2, 0, 0, 0, {"3 uploads in progress will be cancelled."}},
           {0, 0, 1, 0, 0, {"Unsaved metadata on 1 clip will be lost: save it to RuvirIve first."}},
           {0, 0, 0, 0, 3, {"3 imports will be cancelled."}},
           {1, 0, 2, 2, 1,
            {"1 upload in progress will be cancelled.",
             "Unsaved metadata on 2 clips will be lost: save it to RuvirIve first.", "2 renders will be cancelled.",
             "1 import will be cancelled."}},
       }) {
    fernquill::app a;
    for (int i = 0; i < t.uploads; ++i) a.uploads["/w/" + std::to_string(i)] = std::make_shared<fernquill::uploadJob>();
    for (int i = 0; i < t.queued; ++i) a.batch.uploadNext.push_back("/q/" + std::to_string(i));
    // Even numbers go to wsEdits and odd ones to curEdits, so the row with 2 edits proves that
    // both maps are counted.
    for (int i = 0; i < t.edits; ++i) (i % 2 ? a.curEdits : a.wsEdits)[std::to_string(i)] = edit(true);
    // The states alternate between 0 and 1, so with 2 renders one of each must be counted.
    for (int i = 0; i < t.renders; ++i) a.renders["r" + std::to_string(i)] = render("r", i % 2);
    for (int i = 0; i < t.imports; ++i) a.imports.push_back(import(false, false, ""));
    EXPECT_EQ(a.quitLosses(), t.want);
    // Signing out lists only uploads and unsaved metadata. The expected lines are filtered from
    // want, which also keeps their order.
    std::vector<std::string> signOut;
    for (const auto& line : t.want) {
      if (line.find("upload") != std::string::npos || line.find("metadata") != std::string::npos) signOut.push_back(line);
    }
    EXPECT_EQ(a.signOutLosses(), signOut);
  }
}

TEST(CloseRequest, AsksWhileWorkWouldBeLostUntilConfirmed) {
  fixture f;
  f.a.ready(f.win);
  EXPECT_TRUE(f.a.closeRequest()) << "nothing to lose closes at once";
  EXPECT_FALSE(f.a.confirmQuit);

  f.a.renders["x"] = render("x", 1);
  f.a.uploads["/w/a"] = std::make_shared<fernquill::uploadJob>();
  f.a.uploads["/w/b"] = std::make_shared<fernquill::uploadJob>();
  // Takes any redraw requested so far, so that the one found after closeRequest must come from
  // closeRequest itself.
  f.win->TakeRedraw();
  EXPECT_FALSE(f.a.closeRequest());
  EXPECT_TRUE(f.a.confirmQuit);
  EXPECT_TRUE(f.win->TakeRedraw());
  EXPECT_EQ(f.a.quitLosses(),
            (std::vector<std::string>{"2 uploads in progress will be cancelled.", "1 render will be cancelled."}));
  f.a.confirmQuit = false;  // "Cancel"
  EXPECT_FALSE(f.a.closeRequest());
  EXPECT_TRUE(f.a.confirmQuit);
  // The render and both uploads are still there: the confirmation alone lets the request pass.
  f.a.quitConfirmed = true;  // "Quit"
  EXPECT_TRUE(f.a.closeRequest());
}

TEST(WindowClosed, FlushesStopsJobsButNotUploadsAndQuits) {
  fixture f;
  f.managedDraft("0123456789abcdef01234567", "sea");
  f.a.ready(f.win);
  // Reports a draft change that windowClosed must write: at the end the drafts file exists and
  // draftsDirty is false.
  f.a.draftsChanged();
  int cancelled = 0;
  bool uploadCancelled = false, quit = false;
  auto running = import(false, false, "");
  running->running = true;
  running->cancel = [&] { ++cancelled; };
  auto waiting = import(false, false, "");
  // running was never set on this job, so a call to its cancel fails the test.
  waiting->cancel = [&] { ADD_FAILURE() << "a waiting import has nothing to cancel"; };
  f.a.imports = {running, waiting};
  f.a.playProxies["p"].cancel = [&] { ++cancelled; };
  f.a.renders["r"] = render("r", 1);
  f.a.renders["r"]->cancel = [&] { ++cancelled; };
  f.a.uploads["u"] = std::make_shared<fernquill::uploadJob>();
  f.a.uploads["u"]->cancel = [&] { uploadCancelled = true; };
  // The test keeps its own reference, so closed can still be read after the app has let go of the
  // player.
  auto player = std::make_shared<fernquill::framePlayer>();
  f.a.clipPlayer.player = player;

  f.a.windowClosed([&] { quit = true; });
  EXPECT_TRUE(quit);
  // The running import, the play proxy and the render make 3; the upload has a flag of its own and
  // must stay untouched.
  EXPECT_EQ(cancelled, 3);
  EXPECT_FALSE(uploadCancelled);
  EXPECT_TRUE(player->closed);
  EXPECT_FALSE(f.a.clipPlayer.player);
  EXPECT_TRUE(fs::exists(f.draftsFile()));
  EXPECT_FALSE(f.a.draftsDirty);
}

TEST(FileDrop, IgnoredWhileSignedOut) {
  fixture f;
  f.a.ready(f.win);
  f.a.dropFiles({"/nowhere/notes.txt"});
  EXPECT_TRUE(f.a.toasts.empty());
  // The same drop now gets an answer, which shows that the silence before came from the sign-in
  // state and not from the path.
  f.a.signIn.session = std::make_shared<portal::Session>();
  f.a.signIn.authed = true;
  f.a.dropFiles({"/nowhere/notes.txt"});
  EXPECT_EQ(f.lastToast(), "No new clips imported. Supported: MP4, MOV, MXF, AVI, M4V.");
}

TEST(Shutdown, ClosesTheCaptionServiceAndSession) {
  fixture f;
  f.a.initAI();
  ASSERT_TRUE(f.a.captioner);
  EXPECT_EQ(f.a.ai.paths.Lib, *library::DataDir() / "llama");
  EXPECT_FALSE(f.a.ai.ready);
  // This reference keeps the session alive past shutdown, whatever the app does with its own.
  auto session = std::make_shared<portal::Session>();
  f.a.signIn.session = session;
  f.a.shutdown();
  EXPECT_TRUE(session->Closed());
}

}  // namespace
