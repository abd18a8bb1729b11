// The portal client's changes against the stand-in program as scripts/run
// starts it: demo uploads a generated 150 MB clip (part 2 failing once),
// finds it in the Workspace once processed, saves its metadata, puts it
// into an existing batch through the confirmation and submits it; deletes
// another clip; saves one curation clip and refuses another. The stand-in's
// state shows each change.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/process.hpp"
#include "media/image.hpp"
#include "portal/errors.hpp"
#include "portal/session.hpp"
#include "portal/settings.hpp"
#include "portal/upload.hpp"
#include "support/testing.hpp"
#include "standin/program_helpers.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct program : testing_support::StandinProgram {
  base::json item(const std::string& id) {
    auto st = p->State();
    if (!st) throw std::runtime_error(st.error().Text());
    for (const auto& f : (*st)["footage"]) {
      if (f.value("footageId", "") == id) return f;
    }
    return nullptr;
  }

  size_t logged(std::string_view endpoint) {
    auto log = p->Requests();
    if (!log) throw std::runtime_error(log.error().Text());
    size_t n = 0;
    for (const auto& r : *log) n += r.endpoint == endpoint;
    return n;
  }
};

// quickRetries makes the upload's retry waits short for one test.
struct quickRetries {
  portal::uploadWaits old = portal::currentUploadWaits();
  quickRetries() {
    portal::uploadWaits w = old;
    w.partRetryDelays = {100ms, 100ms, 100ms, 100ms};
    portal::setUploadWaits(w);
  }
  ~quickRetries() { portal::setUploadWaits(old); }
};

portal::MetadataEdit completeEdit() {
  portal::MetadataEdit e;
  e.Title = "Test pattern drifting across a dark frame";
  e.Description = "A colourful test pattern with a moving gradient, generated for a round trip through the portal.";
  e.Keywords = {"test pattern", "colour", "gradient", "motion", "abstract", "background"};
  e.CategoryID = 4;
  e.ShootingCountry = "Norway";
  e.ShootingDate = base::Time::Date(2025, 5, 14);
  return e;
}

TEST(StandinProgram, DemoUploadsEditsBatchesSubmitsAndCurates) {
  program prog;
  quickRetries retries;
  auto demo = prog.session("demo");
  base::Context ctx;

  // A 150 MB clip: uncompressed frames, so that it is quick to make.
  fs::path clip = prog.dir.Path() / "harbour-dawn.mov";
  ASSERT_EQ(testing_support::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                      "testsrc2=size=320x180:rate=25", "-t", "70", "-c:v", "rawvideo", "-pix_fmt",
                                      "yuv420p", clip.string()}),
            0);
  ASSERT_GE(fs::file_size(clip), 150'000'000u);

  standin::Fault once = standin::Fault::Status(500);
  once.times = 1;
  ASSERT_TRUE(prog.p->SetFault("^/storage/[^/]+/2$", once));
  std::mutex mu;
  portal::UploadProgress last;
  auto sent = demo->UploadAs(ctx, clip.string(), "harbour-dawn.mov", [&](const portal::UploadProgress& p) {
    std::lock_guard lock(mu);
    last = p;
  });
  ASSERT_TRUE(sent) << sent.error().Text();
  EXPECT_EQ(last.Retries, 1);
  EXPECT_EQ(last.Sent, static_cast<int64_t>(fs::file_size(clip)));
  EXPECT_EQ(prog.logged("storagePut"), 4u);  // three parts, part 2 twice

  // Listed once processed (five seconds), with pictures of its own.
  portal::Footage uploaded;
  for (auto until = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < until;) {
    auto ws = demo->Workspace(ctx, 0, 100);
    ASSERT_TRUE(ws) << ws.error().Text();
    for (const auto& f : ws->Items) {
      if (f.FileName == "harbour-dawn.mov") uploaded = f;
    }
    if (!uploaded.ID.empty()) break;
    std::this_thread::sleep_for(250ms);
  }
  ASSERT_FALSE(uploaded.ID.empty()) << "the upload never showed up in the Workspace";
  auto thumb = demo->Thumbnail(ctx, uploaded);
  ASSERT_TRUE(thumb) << thumb.error().Text();
  auto image = media::DecodeImage(*thumb);
  ASSERT_TRUE(image) << image.error().Text();

  // Metadata, then an existing batch (the portal asks; the client confirms).
  auto status = demo->UpdateMetadata(ctx, uploaded, completeEdit());
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_EQ(*status, "ready");
  auto batches = demo->BatchNames(ctx);
  ASSERT_TRUE(batches) << batches.error().Text();
  ASSERT_FALSE(batches->empty());
  ASSERT_TRUE(demo->SetBatch(ctx, batches->front(), {uploaded.ID}));
  EXPECT_EQ(prog.logged("createBatch"), 2u);

  // Submitted, it is in Submitted as pending review.
  ASSERT_TRUE(demo->Submit(ctx, {uploaded}));
  auto submitted = demo->Footage(ctx, 0, 100, "pending review", "", "");
  ASSERT_TRUE(submitted) << submitted.error().Text();
  bool found = false;
  for (const auto& f : submitted->Items) found = found || (f.ID == uploaded.ID && f.Status == "pending review");
  EXPECT_TRUE(found);

  // Another clip deleted.
  auto ws = demo->Workspace(ctx, 0, 100);
  ASSERT_TRUE(ws);
  portal::Footage other;
  for (const auto& f : ws->Items) {
    if (f.CanDelete && other.ID.empty()) other = f;
  }
  ASSERT_FALSE(other.ID.empty());
  ASSERT_TRUE(demo->Delete(ctx, {other}));

  // The curation queue: one saved, one refused.
  auto queue = demo->Curation(ctx, 0, 100, "incomplete", "");
  ASSERT_TRUE(queue) << queue.error().Text();
  ASSERT_GE(queue->Items.size(), 2u);
  portal::CurationEdit curated;
  static_cast<portal::MetadataEdit&>(curated) = completeEdit();
  curated.NoteToOwner = "Added a category and keywords.";
  ASSERT_TRUE(demo->UpdateCuration(ctx, queue->Items[0], curated));
  ASSERT_TRUE(demo->RefuseCuration(ctx, {queue->Items[1]}, "The horizon is tilted; please straighten it."));

  // The stand-in's state shows each change.
  base::json mine = prog.item(uploaded.ID);
  ASSERT_TRUE(mine.is_object());
  EXPECT_EQ(mine["stage"], "submitted");
  EXPECT_EQ(mine["transitionStatus"], "pending review");
  EXPECT_EQ(mine["batchName"], batches->front());
  EXPECT_EQ(mine["footageTitle"], "Test pattern drifting across a dark frame");
  EXPECT_TRUE(prog.item(other.ID).is_null());
  EXPECT_EQ(prog.item(queue->Items[0].ID)["curationStatus"], "completed");
  EXPECT_EQ(prog.item(queue->Items[0].ID)["noteToOwner"], "Added a category and keywords.");
  EXPECT_EQ(prog.item(queue->Items[1].ID)["curationStatus"], "refused");
  auto st = prog.p->State();
  ASSERT_TRUE(st);
  bool completed = false;
  for (const auto& u : (*st)["uploads"]) {
    completed = completed || (u.value("footageId", "") == uploaded.ID && u.value("status", "") == "completed");
  }
  EXPECT_TRUE(completed);
}

}  // namespace
