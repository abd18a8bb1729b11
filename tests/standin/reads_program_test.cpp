// The portal client's reads against the stand-in program as scripts/run
// starts it: demo pages through its submitted clips, reads the Workspace
// and the curation queue, a thumbnail, a preview, keywords, counts and
// earnings; the newcomer is refused the curation queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "base/process.hpp"
#include "base/unicode.hpp"
#include "media/image.hpp"
#include "portal/countryname.hpp"
#include "portal/errors.hpp"
#include "portal/session.hpp"
#include "portal/settings.hpp"
#include "support/testing.hpp"
#include "standin/program_helpers.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

namespace fs = std::filesystem;

using program = testing_support::StandinProgram;

TEST(StandinProgram, DemoReadsEverything) {
  program prog;
  auto demo = prog.session("demo");
  base::Context ctx;

  // Submitted, 25 at a time.
  std::set<std::string> ids;
  int64_t total = 0;
  // Total is 0 until the first reply, so offset == 0 lets the first pass run. After that the
  // latest Total sets the end: with 60 clips the offsets are 0, 25 and 50, and 75 stops the loop.
  for (int64_t offset = 0; offset == 0 || offset < total; offset += 25) {
    auto page = demo->Footage(ctx, offset, 25, "", "", "");
    ASSERT_TRUE(page) << page.error().Text();
    total = page->Total;
    for (const auto& f : page->Items) ids.insert(f.ID);
  }
  EXPECT_GE(total, 60);
  // The set drops repeated IDs, so equality with Total shows both that no page left a clip out and
  // that no clip came back on two pages.
  EXPECT_EQ(static_cast<int64_t>(ids.size()), total);
  auto counts = demo->StatusCounts(ctx);
  ASSERT_FALSE(counts.err);
  EXPECT_EQ(counts.counts.size(), 8u);

  auto ws = demo->Workspace(ctx, 0, 100);
  ASSERT_TRUE(ws) << ws.error().Text();
  EXPECT_EQ(ws->Items.size(), 12u);
  auto queue = demo->Curation(ctx, 0, 100, "", "");
  ASSERT_TRUE(queue) << queue.error().Text();
  EXPECT_FALSE(queue->Items.empty());
  auto denied = prog.session("newcomer")->Curation(ctx, 0, 100, "", "");
  // The refusal has to be established before error() is read. The type matters as well as the
  // failure: a transport error would also be false, but it would not be a DeniedError.
  ASSERT_FALSE(denied);
  EXPECT_TRUE(denied.error().As<portal::DeniedError>());

  auto thumb = demo->Thumbnail(ctx, ws->Items[0]);
  ASSERT_TRUE(thumb) << thumb.error().Text();
  auto image = media::DecodeImage(*thumb);
  ASSERT_TRUE(image) << image.error().Text();
  EXPECT_GT(image->Width, 0);

  std::string video = (prog.dir.Path() / "previews" / (ws->Items[0].ID + ".mp4")).string();
  ASSERT_TRUE(demo->DownloadPreview(ctx, video, ws->Items[0]));
  base::ProcessOptions ffprobe;
  ffprobe.argv = {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", video};
  auto probe = base::Run(ctx, ffprobe);
  ASSERT_TRUE(probe);
  EXPECT_TRUE(probe->status.Success()) << probe->err;
  // ffprobe prints one line per stream, so after trimming the final newline an exact match means
  // the preview holds a single stream, and that it is H.264. A second stream would add a line and
  // fail here.
  EXPECT_EQ(base::TrimSpace(probe->out), "h264");

  // One online clip is enough, as it is only needed for its ID in the keywords call. The check
  // tests the result before it looks into Items.
  auto submitted = demo->Footage(ctx, 0, 1, "online", "", "");
  ASSERT_TRUE(submitted && !submitted->Items.empty());
  auto keywords = demo->Keywords(ctx, submitted->Items[0].ID);
  ASSERT_TRUE(keywords) << keywords.error().Text();
  EXPECT_FALSE(keywords->empty());

  auto uploads = demo->UploadCount(ctx);
  ASSERT_TRUE(uploads) << uploads.error().Text();
  EXPECT_GT(uploads->Month, 0);
  auto early = demo->UploadedBefore(ctx, portal::LegacyCutoff);
  ASSERT_TRUE(early);
  EXPECT_TRUE(*early);
  base::Time now = base::Time::Now();
  auto earned = demo->Earnings(ctx, now.Add(-std::chrono::hours(24 * 430)), now);
  ASSERT_TRUE(earned) << earned.error().Text();
  EXPECT_EQ(earned->size(), 14u);
}

}  // namespace
