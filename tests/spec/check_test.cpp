/*
 * Checks the upload rules for clips against fixed expected values: first the size, frame rate and
 * blocking helpers, then the findings that spec::Check derives from an analysis, source details,
 * an edit and an output plan. The Check tests share one fixture, a clip that passes. A test
 * changes a few of its fields and looks up a finding by key, and since the findings are computed
 * anew on each lookup, a change takes effect at once. Many rows sit exactly on a limit or just
 * past it, because the displayed numbers are rounded while the limits apply to the raw values.
 */
#include <gtest/gtest.h>

#include "spec/check.hpp"

namespace {

// Kilobytes are cut off, so 999'999 bytes stay at 999 KB, while megabytes are rounded, so
// 999'999'999 bytes give 1000 MB. The unit is chosen from the raw byte count before rounding,
// which is why that value doesn't turn into 1.00 GB. Units are decimal, and two decimals appear
// from a billion bytes on.
TEST(Size, HumanSize) {
  struct Case {
    int64_t bytes;
    const char* want;
  } cases[] = {
      {0, "0 KB"},
      {999'999, "999 KB"},
      {1'000'000, "1 MB"},
      {1'499'999, "1 MB"},
      {999'999'999, "1000 MB"},
      {1'000'000'000, "1.00 GB"},
      {3'456'000'000, "3.46 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(spec::HumanSize(c.bytes), c.want) << c.bytes;
}

// Labels have at most two decimals, without trailing zeros: 24000/1001 is 23.976 and gives 23.98,
// 29.5 stays 29.5, and 120.001 rounds to 120.00 and is shown as 120.
TEST(Size, FpsLabel) {
  struct Case {
    double fps;
    const char* want;
  } cases[] = {
      {24000.0 / 1001, "23.98"}, {29.97, "29.97"}, {60000.0 / 1001, "59.94"}, {25, "25"},
      {29.5, "29.5"},            {29.83, "29.83"}, {0, "0"},                  {120.001, "120"},
  };
  for (const auto& c : cases) EXPECT_EQ(spec::fpsLabel(c.fps), c.want) << c.fps;
}

// One blocking issue is enough, wherever it stands in the list. Warnings and things the render
// takes care of don't block, nor does an empty list.
TEST(Size, Blocking) {
  EXPECT_FALSE(spec::Blocking({}));
  EXPECT_FALSE(spec::Blocking({{spec::LevelWarning, "a", "x"}, {spec::LevelOnRender, "b", "y"}}));
  EXPECT_TRUE(spec::Blocking({{spec::LevelInfo, "a", "x"}, {spec::LevelBlocking, "b", "y"}}));
}

}  // namespace

namespace {

using spec::Issue;

// A clean HD clip that is uploaded as it is.
struct clip {
  // Empty by default, which stands for a clip that has not been analyzed. Tests of interlacing,
  // bars, flatness, black ends or stillness must set it first.
  std::optional<media::Analysis> analysis;
  media::Details details;
  media::Edit edit;
  // Filled in by hand rather than by media::Plan, so a test can combine values freely. A change to
  // details or edit doesn't carry over to the plan unless the test updates it too.
  media::Output plan;

  clip() {
    details.Codec = "h264";
    details.Width = 1920;
    details.Height = 1080;
    details.FPS = 25;
    details.BitRate = 50'000'000;
    details.Duration = 15;
    plan.Size = {1920, 1080};
    plan.Codec = "h264";
    plan.BitRate = 50'000'000;
    plan.Out = 15;
    // Agrees with the rate and length above: 50'000'000 bits/s × 15 s / 8 = 93'750'000 bytes,
    // shown as 94 MB.
    plan.Estimated = 93'750'000;
  }

  std::vector<Issue> check() const { return spec::Check(analysis, details, edit, plan); }
  // finding is the issue of a key, or a level -1 issue when absent.
  Issue finding(const std::string& key) const {
    // The first issue with the key wins. Returning a placeholder when there is none lets a test
    // compare a missing finding like any other, so it fails with a plain mismatch.
    for (const auto& i : check()) {
      if (i.Key == key) return i;
    }
    return {static_cast<spec::Level>(-1), key, ""};
  }
};

// Compares the whole list, so an extra finding, a changed text or a different order fails here.
// The seven keys are reported even when there is nothing to object to.
TEST(Check, CleanClipListsTheAlwaysPresentFindingsInOrder) {
  clip c;
  EXPECT_EQ(c.check(), (std::vector<Issue>{
                           {spec::LevelInfo, "duration", "15.0 s long."},
                           {spec::LevelInfo, "fps", "25 fps."},
                           {spec::LevelInfo, "interlace", "Progressive."},
                           {spec::LevelInfo, "resolution", "1920×1080."},
                           {spec::LevelInfo, "audio", "No audio track."},
                           {spec::LevelInfo, "codec", "H.264, accepted as is."},
                           {spec::LevelInfo, "size", "About 94 MB (limit 3.0 GB)."},
                       }));
  EXPECT_FALSE(spec::Blocking(c.check()));
}

// The length is out minus in, and the limits apply before rounding. 4.96 s reads as 5.0 s but
// blocks, while 1 to 6 is exactly 5 s and only warns. 59 s still passes with a warning and 59.04 s
// blocks, though both read 59.0 s. The recommended range includes both of its ends, 10 and 20 s.
TEST(Check, Duration) {
  struct Case {
    double in, out;
    spec::Level level;
    const char* text;
  } cases[] = {
      {0, 4.96, spec::LevelBlocking, "5.0 s long: clips must be at least 5 seconds."},
      {1, 6, spec::LevelWarning, "5.0 s long. Clips of 10–20 s (about 15) sell best."},
      {0, 10, spec::LevelInfo, "10.0 s long."},
      {2, 22, spec::LevelInfo, "20.0 s long."},
      {0, 59, spec::LevelWarning, "59.0 s long. Clips of 10–20 s (about 15) sell best."},
      {0, 59.04, spec::LevelBlocking, "59.0 s long: trim it to 59 seconds or less."},
  };
  for (const auto& k : cases) {
    clip c;
    c.plan.In = k.in;
    c.plan.Out = k.out;
    EXPECT_EQ(c.finding("duration"), (Issue{k.level, "duration", k.text})) << k.out;
  }
}

TEST(Check, FrameRate) {
  clip c;
  c.details.FPS = 30000.0 / 1001;
  // A value other than zero means the import evened out the frame rate. The finding then names the
  // old rate but stays informational, because the rate that counts is the one in FPS.
  c.details.RetimedFrom = 29.83;
  EXPECT_EQ(c.finding("fps"),
            (Issue{spec::LevelInfo, "fps",
                   "29.97 fps. The original's uneven 29.83 fps was evened out on import: every frame kept, nothing "
                   "re-encoded."}));
  c.details.RetimedFrom = 0;
  c.details.FPS = 29.5;
  EXPECT_EQ(c.finding("fps"),
            (Issue{spec::LevelBlocking, "fps", "29.5 fps isn't accepted. Use 23.98, 24, 25, 29.97, 30, 50, 59.94 or 60."}));
  // A rate of zero gets the same blocking text as an unaccepted one and is not passed over as
  // unknown.
  c.details.FPS = 0;
  EXPECT_TRUE(c.finding("fps").Text.starts_with("0 fps isn't accepted."));
  EXPECT_TRUE(spec::Blocking(c.check()));
}

// The warning comes from the analysis, and a plan that deinterlaces turns it into something the
// render handles. Without an analysis the clip is reported as progressive.
TEST(Check, Interlace) {
  clip c;
  c.analysis = media::Analysis{};
  c.analysis->Interlaced = true;
  EXPECT_EQ(c.finding("interlace"), (Issue{spec::LevelWarning, "interlace", "Looks interlaced. Check for combing at full size."}));
  c.plan.Deinterlace = true;
  EXPECT_EQ(c.finding("interlace").Level, spec::LevelOnRender);
  c.analysis.reset();
  c.plan.Deinterlace = false;
  EXPECT_EQ(c.finding("interlace").Text, "Progressive.");
}

TEST(Check, Resolution) {
  clip c;
  // The plan's own problem text is passed on word for word as a blocking issue, even though the
  // sizes in the fixture are fine.
  c.plan.Problem = "No acceptable size.";
  EXPECT_EQ(c.finding("resolution"), (Issue{spec::LevelBlocking, "resolution", "No acceptable size."}));
  c = clip();
  c.details.Width = 2704;
  c.details.Height = 1520;
  // The plan still has the fixture's 1920×1080, so the finding names both the source size and the
  // rendered one.
  c.plan.Render = true;
  EXPECT_EQ(c.finding("resolution"), (Issue{spec::LevelOnRender, "resolution", "2704×1520: rendered as 1920×1080."}));
  c = clip();
  c.details.Width = 1280;
  c.details.Height = 720;
  c.plan.Size = {1280, 720};
  EXPECT_EQ(c.finding("resolution"),
            (Issue{spec::LevelWarning, "resolution", "1280×720 is below HD; some agencies may decline it."}));
  // Source and plan are turned together. The short side of 1080 would fall below HD if the width
  // were compared with 1920.
  c.details.Width = 1080;
  c.details.Height = 1920;
  c.plan.Size = {1080, 1920};
  EXPECT_EQ(c.finding("resolution").Text, "1080×1920.");  // the long side counts
}

// Here the plan comes from media::Plan, so the test covers how planning and checking work together
// on a UHD source with bars.
TEST(Check, LetterboxedUHDCroppedToHD) {
  clip c;
  c.details.Width = 3840;
  c.details.Height = 2160;
  c.details.Duration = 12;
  c.analysis = media::Analysis{};
  c.analysis->CropW = 3840;
  c.analysis->CropH = 1600;
  c.analysis->CropX = 0;
  // The picture is 1600 of 2160 lines high, which leaves 560 lines of black: 280 above and 280
  // below.
  c.analysis->CropY = 280;
  c.analysis->LumaLow = 10;
  c.analysis->LumaHigh = 220;
  c.plan = media::Plan(c.analysis, c.details, c.edit);
  ASSERT_TRUE(c.plan.Render);
  ASSERT_EQ(c.plan.Size, (media::Size{1920, 1080}));
  // This is a warning rather than a plain note about rendering, because the crop costs the clip
  // its UHD size.
  EXPECT_EQ(c.finding("resolution"), (Issue{spec::LevelWarning, "resolution", "Cropping bars drops it to 1920×1080."}));
  EXPECT_EQ(c.finding("bars"), (Issue{spec::LevelOnRender, "bars", "Black bars found: cropped out when rendered."}));

  // Bars that the plan does not crop block the upload.
  auto uncropped = c;
  uncropped.plan.Crop = {};
  EXPECT_EQ(uncropped.finding("bars"),
            (Issue{spec::LevelBlocking, "bars", "Black bars (letterboxing or pillarboxing) aren't allowed."}));

  // Kept bars are a warning; without an analysis there is no bars finding.
  c.edit.Bars = "keep";
  // The plan has to be made again after the edit changes, or it would still hold the crop from
  // before.
  c.plan = media::Plan(c.analysis, c.details, c.edit);
  EXPECT_EQ(c.finding("bars"), (Issue{spec::LevelWarning, "bars", "Black bars kept. Reviewers may reject them."}));
  c.analysis.reset();
  EXPECT_EQ(c.finding("bars").Level, -1);
}

// Rows with render set are judged by the planned codec and rate, and the source's rate of 1 has no
// effect. Planned rates are cut to whole Mbps, so 60.9 gives 60. Without a render the source
// counts and its rate is rounded: 39.6 Mbps reads as 40 yet still warns, since the raw value is
// below 40'000'000. At 950'000 the text says 1 Mbps, and at 900'000 it says under 1. A source rate
// of 0 gives no warning, and the H.265 row at 10 Mbps shows that the recommendation is for H.264.
TEST(Check, Codec) {
  struct Case {
    bool render;
    std::string planCodec;
    int64_t planRate;
    std::string sourceCodec;
    int64_t sourceRate;
    spec::Level level;
    std::string text;
  } cases[] = {
      {true, "prores", 0, "h264", 1, spec::LevelOnRender, "Rendered as ProRes 422."},
      {true, "h264", 60'900'000, "h264", 1, spec::LevelOnRender, "Rendered as H.264 at 60 Mbps."},
      {true, "hevc", 100'000'000, "h264", 1, spec::LevelOnRender, "Rendered as 10-bit H.265 at 100 Mbps."},
      {false, "h264", 0, "h264", 39'600'000, spec::LevelWarning, "40 Mbps H.264; 40 Mbps or more is recommended."},
      {false, "h264", 0, "h264", 900'000, spec::LevelWarning, "Under 1 Mbps H.264; 40 Mbps or more is recommended."},
      {false, "h264", 0, "h264", 950'000, spec::LevelWarning, "1 Mbps H.264; 40 Mbps or more is recommended."},
      {false, "h264", 0, "h264", 40'000'000, spec::LevelInfo, "H.264, accepted as is."},
      {false, "h264", 0, "h264", 0, spec::LevelInfo, "H.264, accepted as is."},
      {false, "hevc", 0, "hevc", 10'000'000, spec::LevelInfo, "H.265, accepted as is."},
      {false, "prores", 0, "prores", 1, spec::LevelInfo, "ProRes 422, accepted as is."},
      {false, "vp9", 0, "vp9", 1, spec::LevelInfo, "vp9, accepted as is."},
  };
  for (const auto& k : cases) {
    clip c;
    c.plan.Render = k.render;
    c.plan.Codec = k.planCodec;
    c.plan.BitRate = k.planRate;
    c.details.Codec = k.sourceCodec;
    c.details.BitRate = k.sourceRate;
    EXPECT_EQ(c.finding("codec"), (Issue{k.level, "codec", k.text})) << k.text;
  }
}

// The limit itself is allowed, and one byte more blocks, although both sizes print as 3.00 GB. The
// size of the planned output selects the limit, so setting the plan to 3840×2160 is enough to get
// the 4K one while the source stays HD.
TEST(Check, Size) {
  clip c;
  c.plan.Estimated = 3'000'000'000;
  EXPECT_EQ(c.finding("size"), (Issue{spec::LevelInfo, "size", "About 3.00 GB (limit 3.0 GB)."}));
  c.plan.Estimated = 3'000'000'001;
  EXPECT_EQ(c.finding("size"), (Issue{spec::LevelBlocking, "size", "About 3.00 GB: over the 3.0 GB limit for HD clips."}));
  c.plan.Size = {3840, 2160};
  c.plan.Estimated = 4'123'000'000;
  EXPECT_EQ(c.finding("size"), (Issue{spec::LevelBlocking, "size", "About 4.12 GB: over the 3.9 GB limit for 4K clips."}));
}

TEST(Check, Stabilize) {
  clip c;
  EXPECT_EQ(c.finding("stabilize").Level, -1);
  c.plan.Stabilize = 0.5;
  EXPECT_EQ(c.finding("stabilize"),
            (Issue{spec::LevelWarning, "stabilize", "Stabilizing at full resolution softens the picture. Check the render."}));
  // With a crop in the plan the softening warning gives way to a plain note that the render
  // stabilizes.
  c.plan.Crop = {0, 0, 1800, 1012};
  EXPECT_EQ(c.finding("stabilize"), (Issue{spec::LevelOnRender, "stabilize", "Stabilized when rendered."}));
}

TEST(Check, HDRAndFlat) {
  clip c;
  c.analysis = media::Analysis{};
  c.analysis->LumaLow = 60;
  c.analysis->LumaHigh = 160;
  // Makes sure the luma range of 60 to 160 really counts as flat, so the expectations below rest
  // on the rule they mean to test.
  ASSERT_TRUE(c.analysis->Flat());
  EXPECT_EQ(c.finding("flat"), (Issue{spec::LevelWarning, "flat", "Looks flat, like ungraded log. Try a camera profile in Edit."}));
  c.details.Transfer = "arib-std-b67";
  EXPECT_EQ(c.finding("hdr"),
            (Issue{spec::LevelWarning, "hdr", "HDR (HLG): convert to Rec.709 in Edit, or it looks washed out."}));
  // The HDR finding replaces the flat one: the analysis is unchanged and still flat, but only one
  // of the two is reported.
  EXPECT_EQ(c.finding("flat").Level, -1);
  c.details.Transfer = "smpte2084";
  EXPECT_EQ(c.finding("hdr").Text, "HDR (PQ): convert to Rec.709 in Edit, or it looks washed out.");
  // Choosing any profile is taken as handling the HDR source, so the finding goes away while the
  // transfer stays PQ.
  c.edit.Profile = "some-profile";
  EXPECT_EQ(c.finding("hdr").Level, -1);
}

TEST(Check, BlackEndsAndStatic) {
  clip c;
  c.analysis = media::Analysis{};
  c.analysis->BlackHead = 1.24;
  c.analysis->BlackTail = 0.6;
  c.analysis->Frozen = 0.85;
  auto keys = [&] {
    std::vector<std::string> out;
    for (const auto& i : c.check()) out.push_back(i.Key);
    return out;
  };
  // Findings from the analysis follow the seven fixed ones. An otherwise default analysis adds
  // neither bars nor flat.
  EXPECT_EQ(keys(), (std::vector<std::string>{"duration", "fps", "interlace", "resolution", "audio", "codec", "size",
                                              "black", "black-tail", "static"}));
  EXPECT_EQ(c.finding("black").Text, "Starts with 1.2 s of black: trim it.");
  EXPECT_EQ(c.finding("black-tail").Text, "Ends with 0.6 s of black: trim it.");
  EXPECT_EQ(c.finding("static").Text, "Barely any motion. Static clips are rejected.");
  // The trim may fall slightly short of the black: In is 0.01 s before the head ends at 1.24, and
  // Out is 0.02 s after the tail starts at 15 − 0.6 = 14.4.
  c.plan.In = 1.23;   // within the slack
  c.plan.Out = 14.42;
  EXPECT_EQ(c.finding("black").Level, -1);
  EXPECT_EQ(c.finding("black-tail").Level, -1);
  c.analysis->BlackHead = 0.05;  // not worth mentioning
  c.plan.In = 0;
  EXPECT_EQ(c.finding("black").Level, -1);
  c.analysis.reset();
  EXPECT_EQ(c.check().size(), 7u);
}

}  // namespace
