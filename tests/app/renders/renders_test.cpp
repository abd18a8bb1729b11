// The render queue and the Renders page on a headless application: a fake
// render operation that reports progress and ends when the test says so,
// and real ffmpeg on small generated clips.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "app/app.hpp"
#include "base/task.hpp"
#include "media/probe.hpp"
#include "media/render.hpp"
#include "app/page_fixture.hpp"
#include "support/clips.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::ScopedEnv;

// fakeRender stands in for the render operation: it reports a quarter done,
// then waits until the test releases (or fails) the draft's render or its
// context ends; a released render writes the destination file.
struct fakeRender {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> started;  // draft ids, in start order
  std::set<std::string> released;
  std::map<std::string, std::string> failures;
  bool releaseAll = false;

  static std::string idOf(const std::string& dest) { return fs::path(dest).parent_path().filename().string(); }

  fernquill::renderOperation op() {
    return [this](const base::Context& ctx, const std::string&, const std::string&, const std::string& dest,
                  const media::Progress& progress, const media::Details&, const media::Edit&,
                  const media::Output&) -> base::Status {
      std::string id = idOf(dest);
      {
        std::lock_guard lock(mu);
        started.push_back(id);
      }
      cv.notify_all();
      progress(0.25);
      auto wake = ctx.OnDone([this] {
        std::lock_guard lock(mu);
        cv.notify_all();
      });
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return releaseAll || released.contains(id) || failures.contains(id) || ctx.Done(); });
      if (ctx.Done()) return base::Fail(*ctx.Err());
      // A release or a failure counts for one render.
      if (auto it = failures.find(id); it != failures.end()) {
        auto err = base::Error(it->second);
        failures.erase(it);
        return base::Fail(err);
      }
      released.erase(id);
      testing_support::WriteFile(dest, "rendered");
      return {};
    };
  }
  void release(const std::string& id) {
    std::lock_guard lock(mu);
    released.insert(id);
    failures.erase(id);
    cv.notify_all();
  }
  void fail(const std::string& id, const std::string& why) {
    std::lock_guard lock(mu);
    failures[id] = why;
    released.erase(id);
    cv.notify_all();
  }
  std::vector<std::string> startedIDs() {
    std::lock_guard lock(mu);
    return started;
  }
};

// queue is the Drafts page's app with the fake render operation in place.
struct queue : pagetest::page {
  fakeRender fake;
  fernquill::renderOperation saved = fernquill::renderVideo;
  std::vector<std::string> calls;  // what the upload callbacks heard: "id:ok", "id:cancelled", "id:<error>"

  queue() { fernquill::renderVideo = fake.op(); }
  ~queue() {
    {
      std::lock_guard lock(fake.mu);
      fake.releaseAll = true;
    }
    fake.cv.notify_all();
    base::WaitForTasks(30s);
    a.draftWrites.Wait();
    fernquill::renderVideo = saved;
  }

  // trimmed adds a draft whose plan renders (it is trimmed).
  library::Clip& trimmed(const std::string& id) {
    auto& d = draft(id, "Clip " + id, id + ".mp4");
    d.Edit.In = 1;
    return d;
  }
  library::Clip& clip(const std::string& id) { return *a.library.ByID(id); }
  std::shared_ptr<fernquill::renderJob> job(const std::string& id) {
    for (const auto& j : a.renderList) {
      if (j->clipID == id) return j;
    }
    return nullptr;
  }
  bool startForUpload(const std::string& id) {
    return a.startRender(clip(id), [this, id](const std::string&, const base::Status& err) {
      if (err) {
        calls.push_back(id + ":ok");
      } else {
        calls.push_back(id + (base::IsCanceled(err.error()) ? ":cancelled" : ":" + err.error().Text()));
      }
    });
  }
  // list is the queue as "id:state" words in renderList order.
  std::string list() const {
    std::string out;
    for (const auto& j : a.renderList) out += (out.empty() ? "" : " ") + fmt::format("{}:{}", j->clipID, j->state);
    return out;
  }
  // waitStarted waits until the fake has started n renders.
  bool waitStarted(size_t n) {
    return pumpUntil([&] { return fake.startedIDs().size() >= n; });
  }
};

TEST(RenderQueue, OrderStatesAndCallbacksStepByStep) {
  queue q;
  for (std::string id : {"a", "b", "c", "d", "e", "f"}) q.trimmed(id);
  ASSERT_TRUE(q.a.uploadPlan(q.clip("a")).plan.Render);
  ASSERT_EQ(q.a.uploadPlan(q.clip("a")).plan.Problem, "");

  struct step {
    std::string action;  // start, upload, again, release, fail, cancel, drop, clear
    std::string id;
    std::string list;      // renderList after the step, "id:state"
    std::string subtitle;  // rendersSubtitle after the step
    std::string calls;     // upload callbacks heard so far
  };
  const std::vector<step> steps = {
      {"start", "a", "a:1", "1 rendering", ""},
      {"start", "b", "a:1 b:0", "1 rendering \u00b7 1 waiting", ""},
      {"start", "c", "a:1 b:0 c:0", "1 rendering \u00b7 2 waiting", ""},
      // An upload's render goes right after the running one; a plain one last.
      {"upload", "d", "a:1 d:0 b:0 c:0", "1 rendering \u00b7 3 waiting", ""},
      {"start", "e", "a:1 d:0 b:0 c:0 e:0", "1 rendering \u00b7 4 waiting", ""},
      // A second render of a draft is refused and changes nothing.
      {"again", "a", "a:1 d:0 b:0 c:0 e:0", "1 rendering \u00b7 4 waiting", ""},
      {"again", "d", "a:1 d:0 b:0 c:0 e:0", "1 rendering \u00b7 4 waiting", ""},
      // The upload's render starts next.
      {"release", "a", "d:1 b:0 c:0 e:0 a:2", "1 rendering \u00b7 3 waiting", ""},
      // A waiting job ends at once; an upload's callback hears it.
      {"upload", "f", "d:1 f:0 b:0 c:0 e:0 a:2", "1 rendering \u00b7 4 waiting", ""},
      {"cancel", "f", "d:1 b:0 c:0 e:0 a:2", "1 rendering \u00b7 3 waiting", "f:cancelled"},
      // A rendering job stays until its task reports the cancellation.
      {"cancel", "d", "b:1 c:0 e:0 a:2", "1 rendering \u00b7 2 waiting", "f:cancelled d:cancelled"},
      {"fail", "b", "c:1 e:0 a:2 b:3", "1 rendering \u00b7 1 waiting", "f:cancelled d:cancelled"},
      // Dropping a removed draft's waiting render ends it.
      {"drop", "e", "c:1 a:2 b:3", "1 rendering", "f:cancelled d:cancelled"},
      {"clear", "", "c:1", "1 rendering", "f:cancelled d:cancelled"},
      {"release", "c", "c:2", "", "f:cancelled d:cancelled"},
      // Try again after a failure: a fresh job replaces the entry.
      {"upload", "b", "b:1 c:2", "1 rendering", "f:cancelled d:cancelled"},
      {"release", "b", "c:2 b:2", "", "f:cancelled d:cancelled b:ok"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.action + " " + s.id);
    auto* j = s.id.empty() ? nullptr : q.job(s.id).get();
    if (s.action == "start") {
      size_t before = q.fake.startedIDs().size();
      ASSERT_TRUE(q.a.startRender(q.clip(s.id)));
      if (q.job(s.id)->state == 1) {
        ASSERT_TRUE(q.waitStarted(before + 1));
      }
    } else if (s.action == "upload") {
      size_t before = q.fake.startedIDs().size();
      ASSERT_TRUE(q.startForUpload(s.id));
      if (q.job(s.id)->state == 1) {
        ASSERT_TRUE(q.waitStarted(before + 1));
      }
    } else if (s.action == "again") {
      auto list = q.a.renderList;
      auto renders = q.a.renders;
      EXPECT_FALSE(q.a.startRender(q.clip(s.id)));
      EXPECT_EQ(q.a.renderList, list);
      EXPECT_EQ(q.a.renders, renders);
    } else if (s.action == "release" || s.action == "fail") {
      size_t before = q.fake.startedIDs().size();
      bool next = q.a.renderList.size() > 1 && q.a.renderList[1]->state == 0;
      if (s.action == "release") {
        q.fake.release(s.id);
      } else {
        q.fake.fail(s.id, "the disk is full");
      }
      ASSERT_TRUE(q.pumpUntil([&] { return j->state >= 2; }));
      if (next) {
        ASSERT_TRUE(q.waitStarted(before + 1));
      }
    } else if (s.action == "cancel") {
      bool rendering = j->state == 1;
      q.a.cancelRender(q.job(s.id));
      if (rendering) {
        EXPECT_EQ(q.job(s.id).get(), j) << "a rendering job leaves only when its task reports";
        EXPECT_EQ(q.a.renders.count(s.id), 1u);
        size_t before = q.fake.startedIDs().size();
        ASSERT_TRUE(q.pumpUntil([&] { return q.job(s.id) == nullptr; }));
        ASSERT_TRUE(q.waitStarted(before + 1));
      }
      EXPECT_EQ(q.lastToast(), "Render cancelled.");
    } else if (s.action == "drop") {
      q.a.dropRenders(s.id);
    } else if (s.action == "clear") {
      q.a.clearRenders();
    }
    q.application.Step();
    EXPECT_EQ(q.list(), s.list);
    EXPECT_EQ(q.a.rendersSubtitle(), s.subtitle);
    std::string calls;
    for (const auto& c : q.calls) calls += (calls.empty() ? "" : " ") + c;
    EXPECT_EQ(calls, s.calls);
    // renders holds exactly the waiting and rendering jobs.
    size_t active = 0;
    for (const auto& job : q.a.renderList) {
      if (job->state < 2) {
        ++active;
        EXPECT_EQ(q.a.renders[job->clipID], job);
      }
    }
    EXPECT_EQ(q.a.renders.size(), active);
  }
  EXPECT_EQ(q.fake.startedIDs(), (std::vector<std::string>{"a", "d", "b", "c", "b"}));
  auto toasts = q.toasts();
  EXPECT_NE(std::find(toasts.begin(), toasts.end(), "a.mp4 is rendered and ready to upload."), toasts.end());
  EXPECT_NE(std::find(toasts.begin(), toasts.end(), "Render of b.mp4 failed: the disk is full"), toasts.end());
}

TEST(RenderQueue, AJobThatEndsAtOnceLeavesTheNextOneQueued) {
  queue q;
  for (std::string id : {"a", "b", "c"}) q.trimmed(id);
  // b's upload file becomes its working copy once its trim is undone.
  q.clip("b").Media->Codec = "h264";
  q.clip("b").Media->BitRate = 50'000'000;
  q.clip("b").Media->PixFmt = "yuv420p";
  ASSERT_TRUE(q.a.startRender(q.clip("a")));
  ASSERT_TRUE(q.waitStarted(1));
  // Both for an upload: c queues behind a, then b goes in front of the waiting c.
  ASSERT_TRUE(q.startForUpload("c"));
  ASSERT_TRUE(q.startForUpload("b"));
  ASSERT_EQ(q.list(), "a:1 b:0 c:0");
  q.clip("b").Edit.In = 0;
  ASSERT_FALSE(q.a.uploadPlan(q.clip("b")).plan.Render);

  q.fake.release("a");
  ASSERT_TRUE(q.pumpUntil([&] { return q.job("a")->state == 2; }));
  // a ends, b needs no render and ends at once, c starts.
  EXPECT_EQ(q.list(), "c:1 a:2 b:2");
  EXPECT_EQ(q.calls, std::vector<std::string>{"b:ok"});
  EXPECT_EQ(q.a.renders.size(), 1u);
  EXPECT_EQ(q.a.renders.count("c"), 1u);
  if (q.job("c") && q.job("c")->state == 1) {
    ASSERT_TRUE(q.waitStarted(2));
    q.fake.release("c");
    ASSERT_TRUE(q.pumpUntil([&] { return q.job("c")->state == 2; }));
  }
  EXPECT_EQ(q.list(), "a:2 b:2 c:2");
  EXPECT_EQ(q.calls, (std::vector<std::string>{"b:ok", "c:ok"}));
  EXPECT_EQ(q.fake.startedIDs(), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(q.a.renders.empty());
}

TEST(RenderQueue, CancellingAWaitingJobThroughItsQueueEntryEndsItOnce) {
  // A source path whose copies are as large as a queue entry: had the entry
  // been used after it went, these copies would take its memory over.
  queue q;
  std::string file;
  for (size_t n = 1; n < 200; ++n) {
    file = std::string(n, 'f') + ".mp4";
    if ((q.home.Path() / "footage" / file).string().size() == 80) break;
  }
  ASSERT_EQ((q.home.Path() / "footage" / file).string().size(), 80u) << "the home folder's name is too long";
  q.trimmed("a");
  for (std::string id : {"b", "c", "d"}) {
    auto& d = q.draft(id, "Clip " + id, id + "-" + file.substr(2));
    d.Edit.In = 1;
  }
  ASSERT_TRUE(q.a.startRender(q.clip("a")));
  ASSERT_TRUE(q.waitStarted(1));
  for (std::string id : {"b", "c", "d"}) ASSERT_TRUE(q.startForUpload(id));
  ASSERT_EQ(q.list(), "a:1 d:0 c:0 b:0");

  // Removing the draft drops its waiting render.
  q.a.removeDraft(q.clip("d").Path);
  EXPECT_EQ(q.list(), "a:1 c:0 b:0");
  // Cancelling the uploads cancels the render their batch waits for.
  q.a.batch.renderFor = q.clip("c").Path;
  q.a.cancelUploads();
  EXPECT_EQ(q.list(), "a:1 b:0");
  // The queue's own entry, as the Renders page and dropRenders hand it over.
  q.a.cancelRender(q.a.renders.at("b"));
  EXPECT_EQ(q.list(), "a:1");
  EXPECT_EQ(q.calls, (std::vector<std::string>{"d:cancelled", "c:cancelled", "b:cancelled"}));
  EXPECT_EQ(q.a.renders.size(), 1u);
  EXPECT_EQ(q.fake.startedIDs(), std::vector<std::string>{"a"});
}

TEST(RenderQueue, RemovingADraftWhoseRenderRunsEndsItWhenTheTaskReports) {
  queue q;
  q.trimmed("a");
  q.trimmed("b");
  ASSERT_TRUE(q.startForUpload("a"));
  ASSERT_TRUE(q.waitStarted(1));
  ASSERT_TRUE(q.startForUpload("b"));
  q.a.removeDraft(q.clip("a").Path);
  ASSERT_EQ(q.a.library.ByID("a"), nullptr);
  EXPECT_EQ(q.list(), "a:1 b:0") << "the rendering entry stays until its task reports";
  ASSERT_TRUE(q.waitStarted(2));
  EXPECT_EQ(q.list(), "b:1");
  EXPECT_EQ(q.calls, (std::vector<std::string>{"a:cancelled"}));
}

TEST(RenderQueue, ProgressReachesTheUIThreadOncePerWholePercent) {
  // A window that counts hand-backs.
  struct counting : base::uiWindow {
    base::HeadlessWindow inner;
    std::atomic<int> updates{0};
    void Invalidate() override { inner.Invalidate(); }
    void Update(std::function<void()> fn) override {
      ++updates;
      inner.Update(std::move(fn));
    }
  };
  testing_support::ScopedHome home;
  auto saved = fernquill::renderVideo;
  fernquill::renderVideo = [](const base::Context&, const std::string&, const std::string&, const std::string& dest,
                              const media::Progress& progress, const media::Details&, const media::Edit&,
                              const media::Output&) -> base::Status {
    for (int i = 0; i <= 10000; ++i) progress(i / 10000.0);
    testing_support::WriteFile(dest, "rendered");
    return {};
  };
  {
    auto w = std::make_shared<counting>();
    fernquill::app a;
    a.window = w;
    fs::path master = *library::WorkDir("p") / "master.mp4";
    testing_support::WriteFile(master, "working copy");
    media::Details m;
    m.Width = 1920;
    m.Height = 1080;
    m.FPS = 25;
    m.FrameRate = "25/1";
    m.Duration = 12;
    auto c = library::NewClip("p", (home.Path() / "p.mp4").string(), master.string(), "fp", false, m,
                              base::Time::Now());
    c.Edit.In = 1;
    a.library.Clips.push_back(c);
    ASSERT_TRUE(a.startRender(a.library.Clips[0]));
    a.draftWrites.Wait();
    ASSERT_TRUE(w->inner.PumpUntil([&] { return a.renderList[0]->state == 2; }));
    base::WaitForTasks(10s);
    // Progress: at most one per percent from 0 to 100; then the end.
    EXPECT_LE(w->updates.load(), 101 + 1);
    EXPECT_GE(w->updates.load(), 2);
    w->inner.Stop();
  }
  fernquill::renderVideo = saved;
}

TEST(RendersPage, RowsInQueueOrderThenNewestFinishedAndClearFinished) {
  queue q;
  for (std::string id : {"a", "b", "c"}) q.trimmed(id);
  q.a.page = "Renders";
  q.frames();
  EXPECT_TRUE(q.shows("empty:No renders"));
  EXPECT_TRUE(q.a.startRender(q.clip("a")));
  ASSERT_TRUE(q.waitStarted(1));
  q.fake.release("a");
  ASSERT_TRUE(q.pumpUntil([&] { return q.job("a")->state == 2; }));
  EXPECT_TRUE(q.a.startRender(q.clip("b")));
  ASSERT_TRUE(q.waitStarted(2));
  q.fake.fail("b", "the disk is full");
  ASSERT_TRUE(q.pumpUntil([&] { return q.job("b")->state == 3; }));
  // c waits behind a render that another draft holds.
  q.trimmed("d");
  EXPECT_TRUE(q.a.startRender(q.clip("d")));
  ASSERT_TRUE(q.waitStarted(3));
  EXPECT_TRUE(q.a.startRender(q.clip("c")));
  ASSERT_TRUE(q.pumpUntil([&] { return q.job("d")->progress > 0; }));
  q.frames(3);
  auto rowC = q.find("render:c"), rowB = q.find("render:b"), rowA = q.find("render:a"), rowD = q.find("render:d");
  ASSERT_TRUE(rowA && rowB && rowC && rowD);
  EXPECT_LT(rowD->y, rowC->y);
  EXPECT_LT(rowC->y, rowB->y);
  EXPECT_LT(rowB->y, rowA->y);
  EXPECT_TRUE(q.shows("Cancel the render of c.mp4"));
  EXPECT_TRUE(q.shows("Try the render of b.mp4 again"));
  EXPECT_FALSE(q.shows("Cancel the render of a.mp4"));
  EXPECT_EQ(q.a.renderStatus(*q.job("b")), "Render failed: the disk is full");
  EXPECT_EQ(q.a.renderStatus(*q.job("c")), "Waiting");
  EXPECT_EQ(q.a.renderStatus(*q.job("d")), "Rendering \u00b7 25%");

  // The toasts over the toolbar go first.
  for (int i = 0; i < 4; ++i) {
    q.clock.Advance(5s);
    q.frames(2);
  }
  ASSERT_TRUE(q.click("Clear finished"));
  q.frames();
  EXPECT_EQ(q.list(), "d:1 c:0");
  EXPECT_FALSE(q.shows("render:a"));

  // Show draft selects the draft on the Drafts page.
  ASSERT_TRUE(q.click("Show the draft of c.mp4"));
  EXPECT_EQ(q.a.page, "Library");
  EXPECT_EQ(q.a.library.Clips[size_t(q.a.selected)].ID, "c");
  q.a.showDraft("nobody");
  EXPECT_EQ(q.a.library.Clips[size_t(q.a.selected)].ID, "c");
}

TEST(RendersPage, RenderedEditedSinceAndBackAfterUndo) {
  queue q;
  auto& d = q.trimmed("a");
  d.RemoteID.clear();
  ASSERT_TRUE(q.startForUpload("a"));
  ASSERT_TRUE(q.pumpUntil([&] { return q.job("a")->progress > 0; }));
  EXPECT_EQ(q.a.renderStatus(*q.job("a")), "Rendering \u00b7 25% \u00b7 for upload");
  q.fake.release("a");
  ASSERT_TRUE(q.pumpUntil([&] { return q.job("a")->state == 2; }));
  EXPECT_EQ(q.a.renderStatus(*q.job("a")), "Rendered");
  q.clip("a").Edit.In = 2;
  EXPECT_EQ(q.a.renderStatus(*q.job("a")), "Rendered, edited since");
  q.clip("a").Edit.In = 1;  // undone
  EXPECT_EQ(q.a.renderStatus(*q.job("a")), "Rendered");
  q.clip("a").RemoteID = "88";
  EXPECT_EQ(q.a.renderStatus(*q.job("a")), "Rendered and uploaded");
}

TEST(RenderQueue, APlanWithoutRenderEndsAtOnceAsRenderedWithAnEmptyPath) {
  queue q;
  auto& d = q.draft("n", "Plain", "n.mp4");
  d.Media->Codec = "h264";
  d.Media->BitRate = 50'000'000;
  d.Media->PixFmt = "yuv420p";
  ASSERT_FALSE(q.a.uploadPlan(d).plan.Render) << fmt::format("{}", fmt::join(q.a.uploadPlan(d).plan.Reasons, ", "));
  testing_support::WriteFile(*library::WorkDir("n") / "render-000000000000.mp4", "older");
  std::string heard = "none";
  ASSERT_TRUE(q.a.startRender(d, [&](const std::string& path, const base::Status& err) {
    heard = err ? "ok:" + path : err.error().Text();
  }));
  EXPECT_EQ(heard, "ok:");
  EXPECT_EQ(q.list(), "n:2");
  EXPECT_TRUE(fs::exists(*library::WorkDir("n") / "render-000000000000.mp4")) << "no file is deleted";
  EXPECT_TRUE(q.fake.startedIDs().empty());
  q.a.clearRenders();
  ASSERT_TRUE(q.a.startRender(d));
  EXPECT_EQ(q.lastToast(), "n.mp4 is rendered and ready to upload.");
}

// ---------------------------------------------------------------------------
// Real ffmpeg

// realDraft imports a generated clip by hand: its working copy in the work
// folder, probed.
library::Clip realDraft(const std::string& id, const fs::path& home, int width, int height) {
  fs::path master = *library::WorkDir(id) / "master.mp4";
  fs::create_directories(master.parent_path());
  testing_support::MakeClip(master, {.width = width, .height = height, .duration = 2});
  auto details = media::ProbeDetails(base::Context::Background(), master.string());
  if (!details) throw std::runtime_error(details.error().Text());
  auto c = library::NewClip(id, (home / "footage" / (id + ".mp4")).string(), master.string(), "fp-" + id, false,
                            *details, base::Time::Now());
  c.Unchecked = false;
  return c;
}

// countingRender runs the real render operation and counts its calls.
struct countingRender {
  std::atomic<int> calls{0};
  fernquill::renderOperation saved = fernquill::renderVideo;
  countingRender() {
    fernquill::renderVideo = [this](const base::Context& ctx, const std::string& source, const std::string& luts,
                                    const std::string& dest, const media::Progress& progress,
                                    const media::Details& details, const media::Edit& edit,
                                    const media::Output& plan) {
      ++calls;
      return media::Render(ctx, source, luts, dest, progress, details, edit, plan);
    };
  }
  ~countingRender() { fernquill::renderVideo = saved; }
};

TEST(RenderQueueFFmpeg, TrimmedGradedDraftRendersToItsFileAndTheOlderOneGoes) {
  pagetest::page p;
  countingRender counting;
  auto c = realDraft("r1", p.home.Path(), 1920, 1080);
  c.Edit.In = 0.5;
  c.Edit.Exposure = 0.3;
  p.a.library.Clips.push_back(c);
  auto& d = p.a.library.Clips.back();
  auto plan = p.a.uploadPlan(d).plan;
  ASSERT_TRUE(plan.Render);
  std::string want = fernquill::renderFile(d, plan);
  fs::path older = *library::WorkDir("r1") / "render-0123456789ab.mp4";
  testing_support::WriteFile(older, "an older render");

  ASSERT_TRUE(p.a.startRender(d));
  EXPECT_EQ(p.a.renderList[0]->state, 1);
  ASSERT_TRUE(p.pumpUntil([&] { return p.a.renderList[0]->state >= 2; }));
  ASSERT_EQ(p.a.renderList[0]->state, 2) << p.a.renderList[0]->err;
  EXPECT_EQ(counting.calls.load(), 1);
  ASSERT_TRUE(fs::exists(want));
  EXPECT_FALSE(fs::exists(older));
  EXPECT_EQ(fernquill::renderFiles("r1"), std::vector<std::string>{want});
  auto out = media::ProbeDetails(base::Context::Background(), want);
  ASSERT_TRUE(out) << out.error().Text();
  EXPECT_EQ(out->Width, plan.Size.W);
  EXPECT_EQ(out->Height, plan.Size.H);
  EXPECT_NEAR(out->Duration, 1.5, 0.1);
  EXPECT_EQ(p.a.uploadFile(d), std::make_pair(want, true));
  EXPECT_EQ(p.lastToast(), "r1.mp4 is rendered and ready to upload.");

  // Rendering the same edit again finds the file and ends at once.
  testing_support::WriteFile(older, "an older render");
  ASSERT_TRUE(p.a.startRender(d));
  EXPECT_EQ(p.a.renderList.back()->state, 2);
  EXPECT_EQ(counting.calls.load(), 1);
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::exists(want));
  base::WaitForTasks(30s);
  p.a.draftWrites.Wait();
}

TEST(RenderQueueFFmpeg, ZoomPastTheSourceFailsWithThePlansProblem) {
  pagetest::page p;
  countingRender counting;
  auto c = realDraft("z1", p.home.Path(), 1920, 1080);
  c.Edit.Zoom = 1.5;
  p.a.library.Clips.push_back(c);
  auto& d = p.a.library.Clips.back();
  auto plan = p.a.uploadPlan(d).plan;
  ASSERT_NE(plan.Problem, "");
  ASSERT_TRUE(p.a.startRender(d));
  ASSERT_EQ(p.a.renderList[0]->state, 3);
  EXPECT_EQ(p.a.renderList[0]->err, plan.Problem);
  EXPECT_EQ(p.lastToast(), "Render of z1.mp4 failed: " + plan.Problem);
  EXPECT_EQ(counting.calls.load(), 0);
  EXPECT_TRUE(fernquill::renderFiles("z1").empty());
  p.a.draftWrites.Wait();
}

TEST(RenderQueueFFmpeg, WithoutAWorkFolderNameTheRenderFailsBeforeFFmpeg) {
  // Ids that name no work folder: the render file has no name.
  for (std::string id : {"x/y", "..", "a\\b"}) {
    SCOPED_TRACE(id);
    pagetest::page p;
    countingRender counting;
    auto c = realDraft("w1", p.home.Path(), 320, 180);
    c.ID = id;
    c.Edit.In = 0.5;
    p.a.library.Clips.push_back(c);
    auto& d = p.a.library.Clips.back();
    ASSERT_TRUE(d.Managed());
    ASSERT_EQ(fernquill::renderFile(d, p.a.uploadPlan(d).plan), "");
    fs::path cwd = fs::current_path();
    ASSERT_TRUE(p.a.startRender(d));
    ASSERT_EQ(p.a.renderList[0]->state, 3);
    std::string why = library::WorkDir(id).error().Text();
    EXPECT_EQ(p.a.renderList[0]->err, why);
    EXPECT_EQ(p.lastToast(), "Render of w1.mp4 failed: " + why);
    EXPECT_EQ(counting.calls.load(), 0);
    for (const auto& e : fs::directory_iterator(cwd)) {
      EXPECT_FALSE(e.path().extension() == ".part" || e.path().extension() == ".trf") << e.path();
    }
    // A plan that needs no render still ends as rendered, with no path.
    d.Edit = {};
    d.Media->BitRate = 50'000'000;
    ASSERT_FALSE(p.a.uploadPlan(d).plan.Render);
    p.a.clearRenders();
    std::string heard = "none";
    ASSERT_TRUE(p.a.startRender(d, [&](const std::string& path, const base::Status& err) {
      heard = err ? "ok:" + path : err.error().Text();
    }));
    EXPECT_EQ(p.a.renderList[0]->state, 2);
    EXPECT_EQ(heard, "ok:");
    p.a.draftWrites.Wait();
  }
}

}  // namespace
