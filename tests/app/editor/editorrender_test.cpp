// The words of the Output tab: the summary of a draft's edits, the codec
// names and the upload file's details line.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/fixture.hpp"
#include "media/grade.hpp"

namespace {

// One managed draft serves every row, and each row's edit is a small function, so a case names
// only the fields it changes.
TEST(EditSummary, NamesEachEditInOrder) {
  apptest::fixture f;
  auto& d = f.managedDraft("0123456789abcdef01234567", "sea");
  // Trim lengths are measured against these 20 seconds: an Out of 30 counts as the clip's end and
  // reports nothing.
  d.Media->Duration = 20;
  struct row {
    std::string name;
    std::function<void(media::Edit&)> edit;
    std::string want;
  };
  const std::vector<row> rows = {
      {"nothing", [](media::Edit&) {}, "No edits"},
      {"zoom of exactly 1", [](media::Edit& e) { e.Zoom = 1; }, "No edits"},
      {"look none", [](media::Edit& e) { e.Look = "none"; e.Strength = 0.7; }, "No edits"},
      {"trim, straighten, grade",
       [](media::Edit& e) {
         // 15 - 2.5 gives the 12.5 s expected below.
         e.In = 2.5;
         e.Out = 15;
         e.Rotate = 1.2;
         e.Exposure = 0.1;
       },
       "Trimmed to 12.5 s, straightened, adjusted"},
      {"trim at the end only", [](media::Edit& e) { e.Out = 19.5; }, "Trimmed to 19.5 s"},
      {"out past the end is the end", [](media::Edit& e) { e.Out = 30; }, "No edits"},
      {"zoom 1.5", [](media::Edit& e) { e.Zoom = 1.5; }, "Zoomed 1.5\u00d7"},
      {"zoom 2", [](media::Edit& e) { e.Zoom = 2; }, "Zoomed 2\u00d7"},
      {"zoom 1.27", [](media::Edit& e) { e.Zoom = 1.27; }, "Zoomed 1.3\u00d7"},
      {"profile", [](media::Edit& e) { e.Profile = "slog3"; }, "Sony S-Log3 to Rec.709"},
      {"unknown profile", [](media::Edit& e) { e.Profile = "nonesuch"; }, "No edits"},
      {"wheel", [](media::Edit& e) { e.Gain.X = 0.2; }, "Adjusted"},
      {"curve", [](media::Edit& e) { e.Curves[0] = "0/0 0.5/0.6 1/1"; }, "Adjusted"},
      {"mixer", [](media::Edit& e) { e.Mixer[2].S = 0.3; }, "Adjusted"},
      {"stabilised", [](media::Edit& e) { e.Stabilize = 0.5; }, "Stabilized"},
      {"all",
       [](media::Edit& e) {
         // Out stays unset, so the trim runs to the clip's end: 20 - 1 = 19.0 s. Stabilize is set
         // before Saturation, yet "adjusted" comes first, so the wording has its own fixed order.
         e.In = 1;
         e.Zoom = 1.2;
         e.Rotate = -0.5;
         e.Profile = "hlg";
         e.Stabilize = 0.3;
         e.Saturation = 0.2;
       },
       "Trimmed to 19.0 s, zoomed 1.2\u00d7, straightened, HLG (HDR) to Rec.709, adjusted, stabilized"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Without this reset, edits from the previous row would leak into the next summary.
    d.Edit = {};
    r.edit(d.Edit);
    EXPECT_EQ(fernquill::editSummary(d), r.want);
  }
  // A look names itself with its strength.
  d.Edit = {};
  d.Edit.Look = media::Looks[1].ID;
  // 65.5 percent must round up to 66; cutting off the fraction would give 65.
  d.Edit.Strength = 0.655;
  EXPECT_EQ(fernquill::editSummary(d), fmt::format("{} look 66%", media::Looks[1].Label));

  // A draft that is not managed has no summary.
  d.Media.reset();
  // The look is still set here, so the empty text comes from the missing media. This check goes
  // last because the cases above need the duration.
  EXPECT_EQ(fernquill::editSummary(d), "");
}

TEST(UploadFileSection, CodecNamesAndTheDetailsLine) {
  EXPECT_EQ(fernquill::codecName("h264"), "H.264");
  EXPECT_EQ(fernquill::codecName("hevc"), "10-bit H.265");
  EXPECT_EQ(fernquill::codecName("prores"), "ProRes 422");
  EXPECT_EQ(fernquill::codecName("vp9"), "");

  media::Output plan;
  plan.Render = true;
  plan.Reasons = {"trimmed", "stabilized"};
  plan.Size = {1920, 1080};
  plan.Codec = "h264";
  plan.In = 1;
  plan.Out = 13.5;
  // A zero bit rate leaves the Mbps part out of the line.
  plan.BitRate = 0;
  plan.Estimated = 456'000'000;
  EXPECT_EQ(fernquill::renderReasons(plan), "Trimmed, stabilized.");
  EXPECT_EQ(fernquill::renderDetails(plan), "1920\u00d71080 \u00b7 H.264 \u00b7 12.5 s \u00b7 about 456 MB");
  // 45.9 is shown as 45: the rate is cut to whole megabits, not rounded.
  plan.BitRate = 45'900'000;
  EXPECT_EQ(fernquill::renderDetails(plan), "1920\u00d71080 \u00b7 H.264 \u00b7 12.5 s \u00b7 45 Mbps \u00b7 about 456 MB");
  // With no reasons there is not even a lone full stop, although Render is still true.
  plan.Reasons.clear();
  EXPECT_EQ(fernquill::renderReasons(plan), "");
}

}  // namespace
