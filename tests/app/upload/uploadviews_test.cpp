// The upload road's views on the Drafts page, headless: the quota meter's
// tones and legacy limits, the check card's badge and rows, the bars
// switch, the file-name field, the activity banner of a batch and the
// upload panel's states; and the readiness rules they show: the blockers
// in their order and the duplicate-shot warnings.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/theme.hpp"
#include "app/page_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using fernquill::quotaLevel;

// ready gives a draft metadata without problems.
void ready(library::Clip& d) {
  // Fills in title, description, keywords and category. The upload name is left alone, so a test
  // about names sets it for itself.
  d.Title = "Fishing boats in a small harbour";
  d.Description = "Fishing boats rest in a small harbour while the sun sets behind the hills.";
  d.Keywords = {"harbour", "boats", "sunset", "sea", "evening", "water", "reflection", "sky"};
  d.Details.CategoryID = 16;
}

// clean makes a draft's media an H.264 1080p clip that needs no render.
void clean(library::Clip& d) {
  // Media is dereferenced here, so the draft must already have it, as the drafts made by the page
  // fixture do.
  d.Media->Codec = "h264";
  d.Media->PixFmt = "yuv420p";
  d.Media->BitRate = 40'000'000;
}

// hover rests the pointer on a named item long enough for its tooltip.
void hover(pagetest::page& p, std::string_view name) {
  auto r = p.find(name);
  // On a missing item this leaves hover alone. The test goes on and then also fails at its tooltip
  // check.
  ASSERT_TRUE(r) << name;
  // Aims at the middle of the item's rectangle, so the pointer rests well inside its edges.
  pagetest::drive::MoveMouse(*p.w, ImVec2(r->x + r->w / 2, r->y + r->h / 2));
  // Moves the test clock on by 900 ms in three steps, with a frame after each, so the page is
  // drawn with the pointer at rest while time passes.
  for (int i = 0; i < 3; ++i) {
    p.clock.Advance(300ms);
    p.frames(1);
  }
}

TEST(QuotaMeter, Tones) {
  struct row {
    int64_t week, month;
    quotaLevel want;
  };
  // The limits are 50 a week and 200 a month. 40 of 50 is 80% and warns, while 39 is 78% and does
  // not. A count that reaches its limit means danger by itself, as 0 and 200 or 50 and 60 show,
  // however low the other one is.
  for (auto [week, month, want] : std::vector<row>{{40, 40, quotaLevel::warning},
                                                   {39, 39, quotaLevel::normal},
                                                   {10, 120, quotaLevel::normal},
                                                   {0, 200, quotaLevel::danger},
                                                   {50, 60, quotaLevel::danger}}) {
    EXPECT_EQ(fernquill::quotaTone(week, month, 50, 200), want) << week << " / " << month;
  }
  // The same 50 uploads are about 71% of a weekly limit of 70, so the tone falls back to normal.
  EXPECT_EQ(fernquill::quotaTone(50, 60, 70, 280), quotaLevel::normal);
}

TEST(QuotaMeter, ShownOnceCountsAreKnownWithTheLimitsInForce) {
  pagetest::page p;
  p.draft("d1", "One");
  p.frames(2);
  EXPECT_FALSE(p.shows("Uploads this week: 0 / 50 (normal)")) << "nothing before the counts";
  // 40 of 50 is exactly the 80% at which the meter starts to warn. The month has no label of its
  // own here and appears in the tooltip.
  p.a.uploadCount = portal::UploadCount{40, 120};
  p.frames(2);
  EXPECT_TRUE(p.shows("Uploads this week: 40 / 50 (warning)"));
  hover(p, "Uploads this week: 40 / 50 (warning)");
  EXPECT_TRUE(p.shows("tooltip:120 of 200 uploads this month \u00b7 the week resets Monday 00:00 UTC"));
  // The setting raises the limits from 50 and 200 to 70 and 280. 40 of 70 is about 57%, so the
  // unchanged count reads as normal again.
  p.a.settings.LegacyLimits = true;
  p.frames(2);
  EXPECT_TRUE(p.shows("Uploads this week: 40 / 70 (normal)"));
  hover(p, "Uploads this week: 40 / 70 (normal)");
  EXPECT_TRUE(p.shows("tooltip:120 of 280 uploads this month \u00b7 the week resets Monday 00:00 UTC"));
}

TEST(CheckCard, Badges) {
  using fernquill::app;
  using spec::Issue;
  Issue pass{spec::LevelInfo, "fps", "ok"}, render{spec::LevelOnRender, "codec", "r"},
      warn{spec::LevelWarning, "black", "w"}, block{spec::LevelBlocking, "duration", "b"};
  // An issue that a render will deal with is not counted as a tip; warnings are. The second
  // argument is true while checks are still running.
  EXPECT_EQ(app::uploadCheckBadge({pass, render}, false).text, "File ready");
  EXPECT_EQ(app::uploadCheckBadge({pass, warn}, false).text, "File ready \u00b7 1 tip");
  EXPECT_EQ(app::uploadCheckBadge({warn, pass, warn}, false).text, "File ready \u00b7 2 tips");
  EXPECT_EQ(app::uploadCheckBadge({warn}, true).text, "Checking");
  // A blocking issue decides the badge even while checks are running, since later results can't
  // make the file uploadable.
  auto blocked = app::uploadCheckBadge({warn, block}, true);
  EXPECT_EQ(blocked.text, "Fix before uploading");
  EXPECT_EQ(blocked.tone, app::checkBadge::danger);
}

TEST(CheckCard, LimitRowPassedToggleAndTheButtonsReason) {
  pagetest::page p;
  auto& d = p.draft("d1", "One");
  clean(d);
  ready(d);
  p.frames(3);
  EXPECT_TRUE(p.shows("Upload to RuvirIve"));
  // The number of tips for this clip is not what is tested, so the badge that is shown gets
  // recorded. Further down it has to be the same one.
  std::string badge;
  for (auto b : {"Upload check: File ready", "Upload check: File ready \u00b7 1 tip",
                 "Upload check: File ready \u00b7 2 tips"}) {
    if (p.shows(b)) badge = b;
  }
  ASSERT_FALSE(badge.empty()) << "a clean clip's card says it is ready";

  // A section has no entry until the user toggles it, and the card then follows its default. The
  // click stores an explicit true.
  EXPECT_FALSE(p.a.sections.contains("check")) << "closed by default without blocking issues";
  ASSERT_TRUE(p.click("Upload check"));
  EXPECT_TRUE(p.a.sections["check"]);
  // 50 of 50 reaches the weekly limit, and the waiting render below adds a second blocker. That
  // makes the line under the button read "(+1 more)".
  p.a.uploadCount = portal::UploadCount{50, 120};
  auto waiting = std::make_shared<fernquill::renderJob>();
  waiting->clipID = "d1";
  p.a.renders["d1"] = waiting;
  p.frames(2);
  EXPECT_TRUE(p.shows("Weekly upload limit reached.")) << "a blocking row in the card";
  EXPECT_FALSE(p.shows("Waiting to render…")) << "only the limit blockers are rows of the card";
  EXPECT_TRUE(p.shows("Weekly upload limit reached. (+1 more)")) << "the first reason under the button";
  // The badge speaks for the file's own checks, and neither an upload limit nor a waiting render
  // is one of them.
  EXPECT_TRUE(p.shows(badge)) << "the header badge does not change";
  hover(p, "Upload to RuvirIve");
  EXPECT_TRUE(p.shows("tooltip:Weekly upload limit reached."));
  // The result of the click is not checked. What matters is that no upload job comes of it.
  p.click("Upload to RuvirIve");
  EXPECT_TRUE(p.a.uploads.empty()) << "a blocked button starts nothing";
  p.a.renders.clear();

  // Passed checks: counted, then listed.
  int passed = 0;
  // Counts the passed checks from the plan itself, so the label to click stays right when checks
  // are added or removed.
  for (const auto& i : p.a.uploadPlan(d).issues) passed += i.Level == spec::LevelInfo;
  ASSERT_TRUE(p.click(fmt::format("{} passed", passed)));
  EXPECT_TRUE(p.a.showAllChecks);
  p.frames(2);
  EXPECT_TRUE(p.shows("Hide passed"));
}

TEST(CheckCard, UnmanagedDraftShowsWhyOnlyAfterItsImport) {
  pagetest::page p;
  auto& d = p.draft("d1", "One");
  d.SourcePath.clear();  // the working copy is its own source: not managed
  p.frames(3);
  EXPECT_TRUE(p.shows("Original file missing. Remove the draft and import it again."));
  EXPECT_FALSE(p.shows("Upload check"));
  // While the draft is being imported a missing source is expected, so the job with its ID has to
  // hide the message about the missing original.
  auto job = std::make_shared<fernquill::importJob>();
  job->id = "d1";
  p.a.imports.push_back(job);
  p.frames(2);
  EXPECT_FALSE(p.shows("Original file missing. Remove the draft and import it again."));
  EXPECT_FALSE(p.shows("Upload check"));
  p.a.imports.clear();
}

TEST(BarsSwitch, BackToTheAutomaticChoiceStoresNothing) {
  pagetest::page p;
  auto& d = p.draft("d1", "Letterboxed");
  clean(d);
  media::Analysis an;
  an.CropW = 1920;
  an.CropH = 800;
  an.CropX = 0;
  an.CropY = 140;
  d.Analysis = an;
  ASSERT_TRUE(an.Letterboxed(1920, 1080)) << "centred bars on one axis";
  p.a.sections["check"] = true;
  p.frames(3);
  ASSERT_TRUE(p.click("Crop black bars"));
  // An empty value means automatic, which crops a letterboxed clip. The first click therefore
  // stores the exception "keep", and the second removes it and does not store a choice equal to
  // the automatic one.
  EXPECT_EQ(p.a.library.Clips[0].Edit.Bars, "keep");
  p.frames(2);
  ASSERT_TRUE(p.click("Crop black bars"));
  EXPECT_EQ(p.a.library.Clips[0].Edit.Bars, "") << "back to automatic";

  // A render or an upload holds it.
  auto job = std::make_shared<fernquill::renderJob>();
  job->clipID = "d1";
  p.a.renders["d1"] = job;
  p.frames(2);
  // With the render job present the click must leave the value as it was.
  p.click("Crop black bars");
  EXPECT_EQ(p.a.library.Clips[0].Edit.Bars, "");
  p.a.renders.clear();
}

TEST(UploadNameField, CounterProblemAndNameFromTitle) {
  pagetest::page p;
  p.w->Resize(1240, 1800);  // the whole inspector in view
  auto& d = p.draft("d1", "Harbour at dawn");
  clean(d);
  // The ".mp4" ending counts towards the limit: 47 letters and 4 characters make 51, one more than
  // allowed.
  d.UploadName = std::string(47, 'a');
  p.frames(3);
  EXPECT_TRUE(p.shows("51 / 50"));
  EXPECT_TRUE(p.shows("Use at most 50 characters including \u201c.mp4\u201d (now 51)."));
  d.UploadName = "harbour";
  p.frames(2);
  EXPECT_TRUE(p.shows("Can't be changed after upload."));
  ASSERT_TRUE(p.click("Name from title"));
  EXPECT_EQ(p.a.library.Clips[0].UploadName, "Harbour at dawn");
  // An empty name is filled from the source file.
  p.a.library.Clips[0].UploadName.clear();
  // The empty name is filled in while the page is drawn, so frames have to run before the check.
  p.frames(2);
  EXPECT_EQ(p.a.library.Clips[0].UploadName, "d1");
}

TEST(UploadNameField, ANameTypedIsTakenForTheOtherDraftsAtOnce) {
  pagetest::page p;
  p.w->Resize(1240, 1800);
  for (auto [id, name] : {std::pair{"d1", "harbour"}, std::pair{"d2", "harbou"}}) {
    auto& d = p.draft(id, "Harbour");
    clean(d);
    ready(d);
    d.UploadName = name;
  }
  // Selects the second draft by its index, so the name field edits d2 while the checks below ask
  // about d1.
  p.a.selected = 1;
  p.frames(3);
  // The first draft's check has seen the names in use.
  EXPECT_TRUE(p.a.uploadBlockers(p.a.library.Clips[0]).empty());
  ASSERT_TRUE(p.focus("File name on RuvirIve"));
  // The letter turns "harbou" into "harbour", the name d1 already has. Nothing in d1 changed, so a
  // set of names kept from the check above has to be renewed by the edit to d2.
  p.type("r");
  ASSERT_EQ(p.a.library.Clips[1].UploadName, "harbour");
  EXPECT_EQ(p.a.uploadBlockers(p.a.library.Clips[0]),
            std::vector<std::string>{"File name: Another clip already uses this name."});
}

TEST(ActivityBanner, SecondOfABatchOfThree) {
  pagetest::page p;
  p.draft("d1", "One");
  p.draft("d2", "Two");
  p.draft("d3", "Three");
  const library::Clip& second = p.a.library.Clips[1];
  const library::Clip& third = p.a.library.Clips[2];
  auto job = std::make_shared<fernquill::uploadJob>();
  job->phase = "Uploading";
  job->total = 1000;
  // 250 of 1000 bytes give the 25% expected below.
  job->sent = 250;
  bool cancelled = false;
  job->cancel = [&] { cancelled = true; };
  // Uploads are keyed by the draft's path, and the queue holds paths too. With a total of 3 and
  // one draft still waiting, the running upload is 3 - 1 = 2 of 3.
  p.a.uploads[second.Path] = job;
  p.a.batch.total = 3;
  p.a.batch.uploadNext = {third.Path};
  p.frames(3);
  EXPECT_TRUE(p.shows("Uploading batch \u00b7 2 of 3 \u00b7 d2.mp4"));
  EXPECT_TRUE(p.shows("25%"));
  hover(p, "Cancel all");
  EXPECT_TRUE(p.shows("tooltip:Stops this upload and drops the 1 draft waiting behind it"));

  // Between two uploads the position moves on.
  p.a.uploads.clear();
  p.frames(2);
  EXPECT_TRUE(p.shows("Uploading batch \u00b7 3 of 3"));
  EXPECT_TRUE(p.shows("Starting the next upload"));

  // Applying metadata can't be cancelled, here or in the panel.
  job->phase = "Applying metadata";
  // Clearing the batch gives the banner of a single upload, which names the file without a
  // position.
  p.a.batch = {};
  p.a.uploads[second.Path] = job;
  p.a.selected = 1;
  p.frames(3);
  EXPECT_TRUE(p.shows("Uploading d2.mp4"));
  EXPECT_TRUE(p.shows("Applying metadata"));
  // The button is found and clicked, but the job's cancel function must not be called in this
  // phase.
  ASSERT_TRUE(p.click("Cancel"));
  p.frames(1);
  EXPECT_FALSE(cancelled);
  p.a.uploads.clear();
}

TEST(UploadPanel, StatesOfAJobASentDraftAndProblems) {
  pagetest::page p;
  auto& d = p.draft("d1", "One");
  clean(d);
  std::string path = d.Path;
  p.frames(3);
  // Metadata problems: the outlined button and the count.
  EXPECT_TRUE(p.shows("Upload without metadata"));
  // Takes the number of problems from the draft itself, so the expected text follows the metadata
  // rules and not a fixed count.
  size_t problems = fernquill::draftEdit(d).Problems().size();
  EXPECT_TRUE(p.shows(fernquill::plural(int64_t(problems), "metadata problem") +
                      ". The clip would wait in the Workspace until fixed there."));

  // A job: its status, bytes and note.
  auto job = std::make_shared<fernquill::uploadJob>();
  job->phase = "Uploading";
  job->cancel = [] {};
  // The three samples are dated back from now, so no real waiting is needed. 200 MB in 4 seconds
  // is 50 MB/s, and the 300 MB left take about 6 seconds. 200 of 500 MB is 40%.
  auto t0 = fernquill::uploadClock::now();
  job->observe(t0 - 4s, 0, 500'000'000, 0);
  job->observe(t0 - 2s, 100'000'000, 500'000'000, 0);
  job->observe(t0, 200'000'000, 500'000'000, 0);
  p.a.uploads[path] = job;
  p.frames(2);
  EXPECT_TRUE(p.shows("Uploading 40% \u00b7 200 of 500 MB"));
  EXPECT_TRUE(p.shows("50 MB/s \u00b7 less than a minute left"));
  job->phase = "Processing";
  p.frames(2);
  EXPECT_TRUE(p.shows("Processing"));
  p.a.uploads.clear();

  // Sent and waiting for its listing.
  auto& sent = p.a.library.Clips[0];
  sent.SentName = "one.mp4";
  // The sender is the member signed in, as it would be after an upload made in this session.
  sent.SentBy = p.a.signIn.session->MemberID();
  p.frames(2);
  EXPECT_TRUE(p.shows("Sent to RuvirIve as \u201cone.mp4\u201d, which is still processing it. The draft's metadata is "
                      "applied when it appears in your Workspace."));
  // Uploading again begins by forgetting the sent name. That takes the panel back to the button it
  // showed at the start.
  ASSERT_TRUE(p.click("Upload again"));
  EXPECT_TRUE(p.a.library.Clips[0].SentName.empty());
  p.frames(2);
  EXPECT_TRUE(p.shows("Upload without metadata"));
}

// ---------------------------------------------------------------------------
// Readiness

TEST(UploadBlockers, InTheirOrder) {
  pagetest::page p;
  p.draft("d0", "Other").UploadName = "taken";
  auto& d = p.draft("d1", "One");
  d.UploadName = "taken";
  // From here on the draft gets one blocker of each kind: a clip too short, a name in use, a share
  // of 100 where 99 is the most, a monthly count of 200 out of 200, and a render in progress. The
  // week, at 10 of 50, stays within its limit.
  d.Media->Duration = 2;  // too short: a blocking check
  portal::Collaborator sharer;
  sharer.ID = "M1";
  sharer.Name = "Ann";
  sharer.Share = 100;
  d.Sharers = {sharer};
  p.a.uploadCount = portal::UploadCount{10, 200};
  auto job = std::make_shared<fernquill::renderJob>();
  job->clipID = "d1";
  job->state = fernquill::renderRendering;
  p.a.renders["d1"] = job;
  // The order is part of the rule, because the button shows the first blocker and merely counts
  // the rest. The file comes first, then its name, the sharing, the limit and the render.
  auto blockers = p.a.uploadBlockers(d);
  ASSERT_EQ(blockers.size(), 5u) << ::testing::PrintToString(blockers);
  EXPECT_TRUE(blockers[0].find("seconds") != std::string::npos) << blockers[0];
  EXPECT_EQ(blockers[1], "File name: Another clip already uses this name.");
  EXPECT_EQ(blockers[2], "Revenue sharing: Each share must be between 1% and 99%.");
  EXPECT_EQ(blockers[3], "Monthly upload limit reached.");
  EXPECT_EQ(blockers[4], "Rendering\u2026");
  job->state = fernquill::renderWaiting;
  // 50 of 50 for the week and 120 of 200 for the month move the limit blocker from the month to
  // the week, in the same place of the list.
  p.a.uploadCount = portal::UploadCount{50, 120};
  blockers = p.a.uploadBlockers(d);
  EXPECT_EQ(blockers[3], "Weekly upload limit reached.");
  EXPECT_EQ(blockers[4], "Waiting to render\u2026");
  p.a.settings.LegacyLimits = true;
  // Against 70 and 280 the counts of 50 and 120 are within bounds, so the limit blocker goes and
  // four of the five remain.
  EXPECT_EQ(p.a.uploadBlockers(d).size(), 4u) << "no limit under the higher limits";
  p.a.renders.clear();

  // Earlier states stand alone.
  d.SentName = "one.mp4";
  d.SentBy = p.a.signIn.session->MemberID();
  EXPECT_EQ(p.a.uploadBlockers(d), std::vector<std::string>{"Already sent to RuvirIve, which is still processing it."});
  auto check = std::make_shared<fernquill::importJob>();
  check->id = "d1";
  check->copied = true;
  p.a.imports.push_back(check);
  EXPECT_EQ(p.a.uploadBlockers(d), std::vector<std::string>{"Still checking the picture."});
  // With the source path gone the draft is not managed yet, so the same job now reads as an import
  // and not as a picture check.
  d.SourcePath.clear();
  EXPECT_EQ(p.a.uploadBlockers(d), std::vector<std::string>{"Still importing."});
  p.a.imports.clear();
}

TEST(DuplicateShots, OneWayHalfMatchAndListedClips) {
  pagetest::page p;
  p.draft("d1", "Short");
  p.draft("d2", "Long");
  p.draft("d3", "Unlike");
  const library::Clip& d = p.a.library.Clips[0];
  const library::Clip& longer = p.a.library.Clips[1];
  auto h = [](uint64_t v) { return media::Hash{v}; };
  // Hashes at least 32 bits apart from each other.
  const uint64_t A = 0x5555555555555555, B = 0xAAAAAAAAAAAAAAAA, C = 0x00000000FFFFFFFF, D = 0xFFFFFFFF00000000,
                 E = 0x0000FFFF0000FFFF, F = 0xFFFF0000FFFF0000, G = 0x00FF00FF00FF00FF, H = 0xFF00FF00FF00FF00,
                 I = 0x0F0F0F0F0F0F0F0F, J = 0xF0F0F0F0F0F0F0F0, K = 0x3333333333333333, L = 0xCCCCCCCCCCCCCCCC;
  // d1's two stills are both among d2's eight: all of one side, a quarter of the other.
  p.a.frameHashes["d1"] = {h(A), h(B)};
  p.a.frameHashes["d2"] = {h(A), h(B), h(C), h(D), h(E), h(F), h(G), h(H)};
  // d3 has one of d1's two stills (exactly half of d1), a quarter the other way.
  p.a.frameHashes["d3"] = {h(A ^ 0x3FF), h(I), h(J), h(K)};
  // Collects the texts for a clip and checks the level and key of each issue on the way.
  auto texts = [&](const library::Clip& c) {
    std::vector<std::string> out;
    for (const auto& i : p.a.duplicateIssues(c)) {
      EXPECT_EQ(i.Level, spec::LevelWarning);
      EXPECT_EQ(i.Key, "duplicate");
      out.push_back(i.Text);
    }
    return out;
  };
  EXPECT_EQ(texts(longer), std::vector<std::string>{"Same shot as \u201cShort\u201d. Upload only the best one."})
      << "one way is enough";
  // d1 against d3: half of d1's stills are in d3.
  EXPECT_EQ(texts(d), (std::vector<std::string>{"Same shot as \u201cLong\u201d. Upload only the best one.",
                                                "Same shot as \u201cUnlike\u201d. Upload only the best one."}));
  p.a.frameHashes["d3"] = {h(I), h(J), h(K), h(L)};
  // Marks the frame hashes as changed, so the next question does not rest on what was worked out
  // from the old set.
  p.a.hashesRevision++;
  EXPECT_EQ(texts(p.a.library.Clips[2]), std::vector<std::string>{});

  // Listed clips: within 8 bits of a still.
  portal::Footage rejected, online, mine;
  rejected.ID = "f1";
  rejected.FileName = "old.mov";
  rejected.Status = "Rejected by agencies";
  online.ID = "f2";
  online.FileName = "live.mp4";
  online.Status = "online";
  // The rejected clip comes from the Workspace list and the online one from the remote list, so
  // both sources are covered.
  p.a.ws.items = {rejected};
  p.a.remote.items = {online};
  p.a.ws.gen++;
  // Flipping 8 bits is exactly the distance still accepted for a listed clip's thumbnail. This is
  // tighter than for stills, where 10 bits passed above.
  p.a.thumbHashes["f1"] = h(A ^ 0xFF);  // 8 bits off
  p.a.thumbHashes["f2"] = h(B);
  p.a.thumbHashes["f3"] = h(B ^ 0x1FF);  // 9 bits off: not listed, and too far anyway
  auto got = texts(p.a.library.Clips[0]);
  // The three are the draft "Long", the rejected clip and the online one. d3 no longer shares a
  // still with d1.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], "Same shot as \u201cold.mov\u201d, which was rejected. It can't be resubmitted, even edited.");
  EXPECT_EQ(got[2], "Same shot as \u201clive.mp4\u201d, already on RuvirIve (Online).");
  // Its own footage is not a duplicate.
  p.a.library.Clips[0].RemoteID = "f2";
  // Linking the draft to f2 makes the online clip its own, which leaves "Long" and the rejected
  // clip.
  EXPECT_EQ(texts(p.a.library.Clips[0]).size(), 2u);
}

}  // namespace

namespace {

TEST(DraftsTable, CachedChecksFollowTheCountsAndTheLimits) {
  pagetest::page p;
  auto theme = fernquill::catppuccin(false);
  auto& d = p.draft("d1", "Harbour");
  clean(d);
  ready(d);
  // Fetches the draft anew for each call and hands the checks over as a function for draftStatus
  // to call. The first part of the result is the text shown in the table.
  auto shown = [&] {
    auto& c = p.a.library.Clips[0];
    return p.a.draftStatus(c, theme, [&] { return p.a.tableChecks(c); }).first;
  };
  p.frames(2);
  // Kept as the reference for the end of the test, so the exact wording of a status without
  // problems is not fixed here.
  std::string before = shown();
  EXPECT_EQ(before.find("to fix"), std::string::npos) << before;
  // From here on the draft itself stays unchanged; just the counts and then the limits do. Checks
  // cached by the draft alone would go on showing the old status.
  p.a.uploadCount = portal::UploadCount{50, 120};
  p.frames(2);
  EXPECT_EQ(shown(), "1 to fix") << "the weekly limit reached";
  // 50 of 70 is under the raised weekly limit, so the status has to return to what it was at
  // first.
  p.a.settings.LegacyLimits = true;
  p.frames(2);
  EXPECT_EQ(shown(), before) << "under the higher limits";
}

}  // namespace
