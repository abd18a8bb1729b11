// The Auto-caption card and the review dialog on the Drafts inspector,
// driven like a user on the headless toolkit.
#include <gtest/gtest.h>

#include "page_fixture.hpp"
#include "caption/assets.hpp"
#include "portal/countryname.hpp"
#include "support/testing.hpp"

namespace {

using pagetest::page;
using strings = std::vector<std::string>;

// captionRows names model and projector files that do not exist: enough for
// the card to be offered, and an installation that fails.
struct captionRows {
  testing_support::TempDir dir;
  std::unique_ptr<testing_support::ScopedEnv> env;
  captionRows() {
    std::string hash(64, 'a');
    testing_support::WriteFile(dir / "assets.json",
                               "{\"model\": {\"url\": \"" + (dir / "missing.gguf").string() + "\", \"sha256\": \"" +
                                   hash + "\", \"size\": 3000000000}, \"projector\": {\"url\": \"" +
                                   (dir / "missing-proj.gguf").string() + "\", \"sha256\": \"" + hash +
                                   "\", \"size\": 400000000}}");
    env = std::make_unique<testing_support::ScopedEnv>(std::string(caption::kAssetsVariable),
                                                       (dir / "assets.json").string());
  }
};

TEST(CaptionCard, StatesReviewAndApplyOnADraft) {
  captionRows rows;
  page p;
  auto& d = p.draft("000000000000000000000c01", "Old title", "harbour.mp4");
  d.Keywords = {"beach", "sunset"};
  std::string path = d.Path;
  p.a.initAI();
  ASSERT_TRUE(p.a.captioner);
  p.a.selected = 0;
  p.frames(4);

  // Not installed: the download offer.
  ASSERT_TRUE(p.shows("Download model"));

  // Ready and idle: the context field and the suggest button.
  p.a.ai.ready = true;
  p.frames(3);
  EXPECT_TRUE(p.shows("Suggest metadata from the video"));
  EXPECT_TRUE(p.shows("Context for auto-caption"));

  // A job running shows its phase; a second press starts nothing.
  auto job = std::make_shared<fernquill::suggestJob>();
  job->phase = "Reading frames";
  job->done = 3;
  job->total = 8;
  p.a.suggest.suggestJobs[path] = job;
  p.frames(3);
  EXPECT_TRUE(p.shows("Reading frames \u00b7 3 of 8"));
  p.a.suggestFor(path, path);
  EXPECT_EQ(p.a.suggest.suggestJobs[path], job) << "one job per clip";
  EXPECT_EQ(p.a.suggest.suggestRuns[path], 0);
  p.a.suggest.suggestJobs.erase(path);

  // A suggestion waiting: its summary and the review.
  caption::Suggestion s;
  s.Title = "Waves at dusk on a quiet beach";
  s.Description = "Waves roll onto a quiet beach at dusk.";
  s.Keywords = {"Sunset", "palm"};
  s.CategoryID = 16;
  p.a.suggest.suggestions[path] = std::make_shared<caption::Suggestion>(s);
  p.frames(3);
  ASSERT_TRUE(p.shows("Review suggestion"));
  EXPECT_TRUE(p.shows("2 keywords \u00b7 " + portal::CategoryName(16)));
  ASSERT_TRUE(p.click("Review suggestion"));
  p.settle();
  ASSERT_TRUE(p.a.review.open);
  EXPECT_TRUE(p.shows("3 / 49 keywords"));
  EXPECT_TRUE(p.shows("+1 new \u00b7 2 of yours kept \u00b7 click one to leave it out, drag it to reorder"));

  // Leave beach out, and apply.
  ASSERT_TRUE(p.click("beach"));
  p.frames(2);
  EXPECT_TRUE(p.a.review.use.Skip.contains("beach"));
  EXPECT_TRUE(p.shows("+1 new \u00b7 1 of yours kept \u00b7 \u22121 removed \u00b7 click one to leave it out, drag it to reorder"));
  ASSERT_TRUE(p.click("Apply"));
  p.frames(3);
  ASSERT_FALSE(p.a.review.open);
  const auto& now = p.a.library.Clips[0];
  EXPECT_EQ(now.Title, s.Title);
  EXPECT_EQ(now.Keywords, (strings{"sunset", "palm"}));
  EXPECT_EQ(now.Details.CategoryID, 16);
  EXPECT_FALSE(p.a.suggest.suggestions.contains(path));
  EXPECT_EQ(p.lastToast(), "Suggestion applied and saved to the draft.");
  std::string written = testing_support::ReadFile(*library::ConfigFile("drafts.json"));
  EXPECT_NE(written.find(s.Title), std::string::npos);
  EXPECT_NE(written.find("palm"), std::string::npos);
}

TEST(CaptionCard, AFailedInstallShowsItsErrorInTheCard) {
  captionRows rows;
  page p;
  p.draft("000000000000000000000c02", "Clip", "clip.mp4");
  p.a.initAI();
  p.a.selected = 0;
  p.frames(4);
  ASSERT_TRUE(p.click("Download model"));
  ASSERT_TRUE(p.pumpUntil([&] { return !p.a.ai.installing; }));
  EXPECT_FALSE(p.a.ai.err.empty());
  EXPECT_FALSE(p.a.ai.ready);
  p.frames(3);
  EXPECT_TRUE(p.shows("Download model")) << "offered again";
}

}  // namespace
