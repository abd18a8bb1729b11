// The Auto-caption card and the review dialog on the Drafts inspector,
// driven like a user on the headless toolkit.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <httplib.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "app/page_fixture.hpp"
#include "app/standin_page.hpp"
#include "base/json.hpp"
#include "base/unicode.hpp"
#include "caption/assets.hpp"
#include "portal/countryname.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;
using pagetest::page;
using strings = std::vector<std::string>;
namespace fs = std::filesystem;

// captionRows names model and projector files that do not exist: enough for
// the card to be offered, and an installation that fails.
struct captionRows {
  // Declared before env, so on destruction the variable is restored first and the directory it
  // points into is removed afterwards.
  testing_support::TempDir dir;
  std::unique_ptr<testing_support::ScopedEnv> env;
  captionRows() {
    // 64 characters is the length of a SHA-256 digest in hex, so the rows are well formed although
    // the files are missing.
    std::string hash(64, 'a');
    testing_support::WriteFile(dir / "assets.json",
                               "{\"model\": {\"url\": \"" + (dir / "missing.gguf").string() + "\", \"sha256\": \"" +
                                   hash + "\", \"size\": 3000000000}, \"projector\": {\"url\": \"" +
                                   (dir / "missing-proj.gguf").string() + "\", \"sha256\": \"" + hash +
                                   "\", \"size\": 400000000}}");
    // Set once assets.json has been written, which is why the member is a pointer filled in here
    // and not a plain member.
    env = std::make_unique<testing_support::ScopedEnv>(std::string(caption::kAssetsVariable),
                                                       (dir / "assets.json").string());
  }
};

// portalPage is the page signed in to the in-process stand-in as demo.
struct portalPage : pagetest::standinPage {
  portalPage() { w->Resize(1400, 900); }
  // Searches the whole list of toasts, so a text is still found when a later toast has followed
  // it.
  bool toasted(std::string_view text) {
    auto all = toasts();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  // review files the suggestion under key and opens its review.
  void review(const std::string& key, const caption::Suggestion& s) {
    // Stores a copy, so the caller's suggestion stays unchanged for comparing after the review has
    // altered or removed the filed one.
    a.suggest.suggestions[key] = std::make_shared<caption::Suggestion>(s);
    a.reviewSuggestion(key);
    frames(3);
    settle();
  }
};

TEST(CaptionCard, StatesReviewAndApplyOnADraft) {
  // Declared before the page, so the assets variable is set when initAI() runs and is restored
  // after the page is gone.
  captionRows rows;
  page p;
  auto& d = p.draft("000000000000000000000c01", "Old title", "harbour.mp4");
  d.Keywords = {"beach", "sunset"};
  // Copied because the path is the key for jobs and suggestions through the rest of the test.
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
  // The job is put into the map by hand with no worker behind it, so it stands still at 3 of 8
  // while the card is checked.
  job->phase = "Reading frames";
  job->done = 3;
  job->total = 8;
  p.a.suggest.suggestJobs[path] = job;
  p.frames(3);
  EXPECT_TRUE(p.shows("Reading frames \u00b7 3 of 8"));
  p.a.suggestFor(path, path);
  EXPECT_EQ(p.a.suggest.suggestJobs[path], job) << "one job per clip";
  // The run count is still 0, so the refused press didn't count as a run either.
  EXPECT_EQ(p.a.suggest.suggestRuns[path], 0);
  // Nothing will finish this job, so it has to be taken out by hand before the card can show the
  // next state.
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
  // Counts the suggestion's own keywords, before any merging with those of the draft.
  EXPECT_TRUE(p.shows("2 keywords \u00b7 " + portal::CategoryName(16)));
  ASSERT_TRUE(p.click("Review suggestion"));
  p.settle();
  ASSERT_TRUE(p.a.review.open);
  // beach and sunset are the draft's, "Sunset" matches one of them and palm is new, which makes 3
  // of 49 with 1 new and 2 kept.
  EXPECT_TRUE(p.shows("3 / 49 keywords"));
  EXPECT_TRUE(p.shows("+1 new \u00b7 2 of yours kept \u00b7 click one to leave it out, drag it to reorder"));

  // Leave beach out, and apply.
  ASSERT_TRUE(p.click("beach"));
  p.frames(2);
  // The click on a chip doesn't delete the keyword. It puts it into Skip, and the counts and the
  // applied result follow from that set.
  EXPECT_TRUE(p.a.review.use.Skip.contains("beach"));
  EXPECT_TRUE(p.shows("+1 new \u00b7 1 of yours kept \u00b7 \u22121 removed \u00b7 click one to leave it out, drag it to reorder"));
  ASSERT_TRUE(p.click("Apply"));
  p.frames(3);
  ASSERT_FALSE(p.a.review.open);
  const auto& now = p.a.library.Clips[0];
  EXPECT_EQ(now.Title, s.Title);
  // beach was left out, sunset keeps the draft's lower-case spelling, and palm joins at the end.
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
  // The install runs in the background and fails on the missing files. The error is checked after
  // installing has gone false.
  ASSERT_TRUE(p.pumpUntil([&] { return !p.a.ai.installing; }));
  EXPECT_FALSE(p.a.ai.err.empty());
  EXPECT_FALSE(p.a.ai.ready);
  p.frames(3);
  EXPECT_TRUE(p.shows("Download model")) << "offered again";
}

// The download offer names its size in megabytes below a gigabyte, so a
// small download does not read "0.0 GB".
TEST(CaptionCard, DownloadOfferNamesItsSizeInMegabytesBelowAGigabyte) {
  struct tc {
    int64_t archive, model, projector;
    std::string size;
  };
  // The sizes of the three rows are added up before rounding: 39 MB + 2.9 GB + 460 MB is 3.399 GB,
  // shown as 3.4. The last case adds up to 999.6 MB, which would round to 1000 MB and is therefore
  // shown as 1.0 GB.
  const std::vector<tc> cases = {
      {39'000'000, 2'900'000'000, 460'000'000, "3.4 GB"},
      {9'000'000, 20'000'000, 10'000'000, "39 MB"},
      {1'000'000, 1'000'000, 1'000'000, "3 MB"},
      {100'000'000, 800'000'000, 99'600'000, "1.0 GB"},
  };
  for (const auto& t : cases) {
    testing_support::TempDir dir;
    std::string hash(64, 'a');
    // Builds one JSON row. The doubled braces are how fmt writes a literal brace, and no file
    // exists under the path given as the address.
    auto row = [&](std::string_view name, int64_t size) {
      return fmt::format(R"({{"name": "{}", "url": "{}", "sha256": "{}", "size": {}}})", name,
                         (dir / std::string(name)).string(), hash, size);
    };
    testing_support::WriteFile(dir / "assets.json",
                               fmt::format(R"({{"archive": {}, "model": {}, "projector": {}}})",
                                           row("llama.tar.gz", t.archive), row("model.gguf", t.model),
                                           row("projector.gguf", t.projector)));
    // Set per case and before the page, so each card reads the sizes of its own assets file.
    testing_support::ScopedEnv env(std::string(caption::kAssetsVariable), (dir / "assets.json").string());
    page p;
    p.draft("000000000000000000000c04", "Clip", "clip.mp4");
    p.a.initAI();
    p.a.selected = 0;
    p.frames(4);
    ASSERT_TRUE(p.shows("Download model")) << t.size;
    EXPECT_TRUE(p.shows("Writes the title, description and keywords. Runs on this computer. One-time download: " +
                        t.size + "."))
        << t.size;
  }
}

TEST(DownloadText, MegabytesBelowAGigabyte) {
  struct tc {
    int64_t bytes;
    std::string want;
  };
  // The switch happens at 999.5 MB and not at a full gigabyte: 999.4 rounds to 999 MB, while 999.5
  // would read as 1000 MB. From there one decimal is shown.
  const std::vector<tc> cases = {
      {0, "0 MB"},           {39'000'000, "39 MB"},   {49'000'000, "49 MB"},         {999'400'000, "999 MB"},
      {999'500'000, "1.0 GB"}, {3'400'000'000, "3.4 GB"}, {12'340'000'000, "12.3 GB"},
  };
  for (const auto& t : cases) EXPECT_EQ(fernquill::downloadText(t.bytes), t.want) << t.bytes;
}

// The review's keyword chips: adding typed keywords, leaving chips out and
// dragging one to the front.
TEST(CaptionCard, ReviewKeywordsAddLeaveOutAndDrag) {
  captionRows rows;
  page p;
  auto& d = p.draft("000000000000000000000c03", "Old title", "harbour.mp4");
  d.Keywords = {"beach", "sunset"};
  std::string path = d.Path;
  p.a.initAI();
  p.a.ai.ready = true;
  p.a.selected = 0;
  caption::Suggestion s;
  s.Title = "Palms at dusk";
  s.Keywords = {"palm", "sand"};
  p.a.suggest.suggestions[path] = std::make_shared<caption::Suggestion>(s);
  p.a.reviewSuggestion(path);
  p.frames(3);
  p.settle();
  // The draft's two keywords and the two suggested ones don't overlap, so the total is 4.
  ASSERT_TRUE(p.shows("4 / 49 keywords"));
  auto title = p.find("Suggested title");
  ASSERT_TRUE(title);
  EXPECT_GT(title->w, 600) << "the dialog is 720 wide";
  // Refers to the filed suggestion and not to s, because keywords typed in the review are added to
  // the filed one. The reference holds as long as the entry stays in the map, and this test never
  // applies it.
  auto& waiting = *p.a.suggest.suggestions[path];

  // Typing two keywords and Enter appends both, in lower case.
  p.a.review.use.Skip.insert("sunset");
  p.frames(2);
  ASSERT_TRUE(p.focus("Add a keyword"));
  // The text is split at the comma, trimmed and lowered. It also names sunset, which is in the
  // draft and was just left out, to show that typing a keyword brings it back in.
  p.type("Sunset, Golden Hour ");
  p.key(ImGuiKey_Enter);
  p.frames(3);
  EXPECT_EQ(waiting.Keywords, (strings{"palm", "sand", "sunset", "golden hour"}));
  EXPECT_FALSE(p.a.review.use.Skip.contains("sunset"));
  EXPECT_TRUE(p.a.review.newKeyword.empty());
  // The suggestion now repeats sunset, but the merged list holds it once: beach, sunset, palm,
  // sand and golden hour.
  EXPECT_TRUE(p.shows("5 / 49 keywords"));

  // The button adds too.
  ASSERT_TRUE(p.focus("Add a keyword"));
  p.type("Waves");
  p.frames();
  ASSERT_TRUE(p.click("Add"));
  p.frames(2);
  EXPECT_EQ(waiting.Keywords.back(), "waves");

  // Dragging the third chip to the front orders the list; a keyword added
  // afterwards goes to the end.
  auto third = p.find("+ palm"), first = p.find("beach");
  ASSERT_TRUE(third && first);
  // Drops two pixels inside the left edge of the first chip, so that palm lands in front of it and
  // not behind it.
  pagetest::drive::Drag(*p.w, third->Center(), ImVec2(first->x + 2, first->Center().y));
  p.frames(2);
  EXPECT_EQ(p.a.review.use.Order.front(), "palm");
  ASSERT_TRUE(p.focus("Add a keyword"));
  p.type("Dusk");
  p.key(ImGuiKey_Enter);
  p.frames(2);
  // Merges with the same inputs the review holds. dusk was typed after the drag, so the recorded
  // order doesn't name it and it goes last.
  auto merged = fernquill::appliedKeywords(p.a.library.Clips[0].Keywords, waiting.Keywords, p.a.review.use.Skip,
                                            p.a.review.use.Order);
  EXPECT_EQ(merged, (strings{"palm", "beach", "sunset", "sand", "golden hour", "waves", "dusk"}));
}

// A Workspace clip: with only File name ticked Apply does nothing; a title
// over the limit is applied but not saved, with the warning; a clean
// suggestion is saved to RuvirIve at once.
TEST(CaptionCard, WorkspaceApplyWarnsOrSaves) {
  captionRows rows;
  portalPage t;
  t.a.initAI();
  t.a.ai.ready = true;
  t.a.openWorkspace();
  // Waits for both flags, since the list has to be loaded and no further load may be under way
  // when a clip is picked.
  ASSERT_TRUE(t.pumpUntil([&] { return t.a.ws.loaded && !t.a.ws.loading; }));
  std::string id;
  for (const auto& f : t.a.ws.items) {
    // Takes a clip without problems both as stored and as edited. Otherwise the save at the end
    // could be held back by something other than the title under test.
    if (f.Edit().Problems().empty() && t.a.editFor(f)->metadata().Problems().empty()) {
      id = f.ID;
      break;
    }
  }
  ASSERT_FALSE(id.empty());
  t.a.ws.selected = id;
  t.frames(3);
  ASSERT_TRUE(t.shows("Context for auto-caption") || t.shows("Suggest again\u2026")) << "the card";
  // Clips of the portal are keyed by "ws:" and their ID, while drafts are keyed by their path.
  std::string key = "ws:" + id;

  caption::Suggestion longTitle;
  // The text has 95 characters and is padded with nine exclamation marks to 104, which is 4 over
  // the limit of 100. It is plain ASCII, so bytes and characters are the same here.
  longTitle.Title = "Container cranes unload a cargo ship in a busy harbour while gulls circle over the quay at dusk";
  while (longTitle.Title.size() < 104) longTitle.Title += "!";
  longTitle.Description = "Cranes unload a cargo ship at dusk.";
  longTitle.Keywords = {"crane", "cargo ship"};
  longTitle.CategoryID = 16;
  t.review(key, longTitle);
  ASSERT_TRUE(t.a.review.open);
  EXPECT_TRUE(t.shows("104 / 100 characters"));
  EXPECT_FALSE(t.shows("Use suggested file name")) << "no file name in the Workspace";

  // Only File name ticked: Apply is disabled.
  for (auto name : {"Use suggested title", "Use suggested description", "Use suggested keywords",
                    "Use suggested details"})
    ASSERT_TRUE(t.click(name)) << name;
  t.frames(2);
  // The file name is still marked for use although the dialog doesn't offer it here, so that mark
  // alone must not enable Apply.
  EXPECT_TRUE(t.a.review.use.FileName);
  // The result of the click isn't checked; what counts is that the review is still open
  // afterwards.
  t.click("Apply");
  t.frames(2);
  EXPECT_TRUE(t.a.review.open) << "Apply did nothing";

  // Everything ticked again: applied, flagged, not saved.
  for (auto name : {"Use suggested title", "Use suggested description", "Use suggested keywords",
                    "Use suggested details"})
    ASSERT_TRUE(t.click(name)) << name;
  t.frames(2);
  ASSERT_TRUE(t.click("Apply"));
  t.frames(2);
  EXPECT_FALSE(t.a.review.open);
  EXPECT_TRUE(t.toasted("Suggestion applied, but not saved yet: fix what's flagged, then Save to RuvirIve."));
  // Looked up again by ID, so that the check uses the clip as it is listed after applying.
  auto listed = std::find_if(t.a.ws.items.begin(), t.a.ws.items.end(), [&](const auto& f) { return f.ID == id; });
  ASSERT_NE(listed, t.a.ws.items.end());
  EXPECT_EQ(t.a.editFor(*listed)->title, longTitle.Title);
  EXPECT_FALSE(t.a.suggest.suggestions.contains(key));
  // Lets background work finish first, because a save sent by mistake could otherwise arrive after
  // the count was taken.
  base::WaitForTasks(30s);
  EXPECT_EQ(t.requests("saveMetadata"), 0u);

  // A clean suggestion is saved at once.
  caption::Suggestion clean = longTitle;
  // Differs from the suggestion before in the title alone, so the length of the title is what
  // decides between warning and saving.
  clean.Title = "Container cranes unload a cargo ship at dusk";
  t.review(key, clean);
  ASSERT_TRUE(t.click("Apply"));
  ASSERT_TRUE(t.pumpUntil([&] { return t.toasted("Saved to RuvirIve."); }));
  // The count covers the whole test, so exactly one also confirms that the flagged suggestion was
  // never sent.
  ASSERT_EQ(t.requests("saveMetadata"), 1u);
  auto stored = t.portal->Server().WithState([&](standin::State& st) {
    for (const auto& f : st.footage) {
      if (f.value("footageId", "") == id) return f;
    }
    return base::ojson();
  });
  ASSERT_FALSE(stored.is_null());
  EXPECT_EQ(stored.value("footageTitle", ""), clean.Title);
  EXPECT_NE(stored.dump().find("cargo ship"), std::string::npos) << stored.dump();
}

// A curation clip: the suggestion goes into the curator's edit, the owner's
// batch stays, and nothing is sent.
TEST(CaptionCard, CurationApplyKeepsTheBatchAndSendsNothing) {
  captionRows rows;
  portalPage t;
  t.a.initAI();
  t.a.ai.ready = true;
  t.a.openCuration();
  // loading is also false before the first load has begun, so gen > 0 is needed to know that a
  // load has taken place.
  ASSERT_TRUE(t.pumpUntil([&] { return t.a.cur.gen > 0 && !t.a.cur.loading; }));
  ASSERT_FALSE(t.a.cur.items.empty());
  // A copy, so it stays usable whatever happens to the list while the test runs.
  portal::Footage f = t.a.cur.items.front();
  t.a.cur.selected = f.ID;
  t.frames(3);
  ASSERT_TRUE(t.shows("Context for auto-caption") || t.shows("Suggest again\u2026")) << "the card";
  // Read before applying, to have the owner's value to compare with.
  std::string batch = t.a.curEditFor(f).details.BatchName;
  // Counts requests with a method other than GET. The count before applying is the baseline, so
  // requests made while signing in and opening the page don't matter.
  auto writes = [&] {
    size_t n = 0;
    for (const auto& r : t.portal->Server().Requests()) n += r.method != "GET";
    return n;
  };
  size_t before = writes();

  caption::Suggestion s;
  s.Title = "Lavender rows sway in a summer breeze";
  s.Description = "Rows of lavender move in the wind.";
  s.Keywords = {"lavender", "breeze"};
  t.review("ws:" + f.ID, s);
  ASSERT_TRUE(t.click("Apply"));
  t.frames(2);
  auto& e = t.a.curEditFor(f);
  EXPECT_EQ(e.title, s.Title);
  EXPECT_EQ(e.description, s.Description);
  EXPECT_NE(std::find(e.keywords.begin(), e.keywords.end(), "lavender"), e.keywords.end());
  EXPECT_EQ(e.details.BatchName, batch);
  // The edit differs from the stored clip, so the suggestion is waiting for the curator to save
  // it.
  EXPECT_TRUE(t.a.curationDirty(f));
  EXPECT_FALSE(t.a.suggest.suggestions.contains("ws:" + f.ID));
  EXPECT_EQ(t.lastToast(), "Suggestion applied. Check it, then Save to RuvirIve.");
  // Gives a request sent in the background the time to show up before the counts are compared.
  base::WaitForTasks(30s);
  EXPECT_EQ(writes(), before) << "nothing is sent";
}

// The card's jobs against the scripted worker: two presses start one job,
// a cancelled job ends quietly, a finished one opens the review; the first
// run of a clip is seeded 0, the next with an odd time-based seed.
TEST(CaptionCard, JobsAgainstAScriptedWorker) {
  captionRows rows;
  testing_support::TempDir dir;
  fs::path log = dir / "worker.log";
  testing_support::ScopedEnv worker(std::string(caption::kWorkerVariable),
                                    (testing_support::SourceDir() / "tests" / "caption" / "fake_worker.py").string());
  testing_support::ScopedEnv logVar("FQ_FAKE_LOG", log.string());
  page p;
  p.a.initAI();
  p.a.ai.ready = true;
  const std::string key = "ws:F9";
  // The text tells the scripted worker what to do: "hold" keeps the job running and "ok" lets it
  // finish. The content closure refers to this variable, so a new value counts from the next frame
  // on.
  std::string video = "hold";
  // Replaces the content of the page with the card alone, so the button names in this test can't
  // match anything else.
  p.w->SetContent([&](ui::Ctx& c) {
    ui::BeginBox(c, {.padding = ui::Pad::All(20), .width = 420});
    p.a.aiCard(c, key, video, nullptr, {}, "");
    ui::EndBox(c);
  });
  p.frames(3);
  // Reads the requests the worker has logged. A log entry is JSON whose "line" member holds the
  // request as JSON text, so it is parsed twice. Entries that don't parse or aren't caption
  // requests are skipped, which also covers a line that is still being written.
  auto jobs = [&] {
    std::vector<base::json> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      auto v = base::Parse(line);
      if (!v || !v->contains("line")) continue;
      auto req = base::Parse((*v)["line"].get<std::string>());
      if (req && req->value("op", "") == "caption") out.push_back(*req);
    }
    return out;
  };

  ASSERT_TRUE(p.click("Suggest metadata from the video"));
  // Stands for the second press. It finds the job already registered under the key, so neither the
  // number of jobs nor the run count grows.
  p.a.suggestFor(key, video);
  EXPECT_EQ(p.a.suggest.suggestJobs.size(), 1u);
  EXPECT_EQ(p.a.suggest.suggestRuns[key], 1);
  // Waits until the worker has the request, so that Cancel ends a job in progress and not one that
  // has yet to be sent.
  ASSERT_TRUE(p.pumpUntil([&] { return jobs().size() == 1; }));
  p.frames(2);
  ASSERT_TRUE(p.shows("Cancel"));
  ASSERT_TRUE(p.click("Cancel"));
  // Cancelling takes effect in the background, and the job leaves the map when it has ended.
  ASSERT_TRUE(p.pumpUntil([&] { return p.a.suggest.suggestJobs.empty(); }));
  p.frames(2);
  EXPECT_TRUE(p.toasts().empty()) << "a cancelled job ends quietly";
  EXPECT_TRUE(p.shows("Suggest metadata from the video"));

  video = "ok";
  p.frames(2);
  ASSERT_TRUE(p.click("Suggest metadata from the video"));
  ASSERT_TRUE(p.pumpUntil([&] { return p.a.review.open; }));
  ASSERT_TRUE(p.a.suggest.suggestions.contains(key));
  EXPECT_TRUE(p.a.suggest.suggestions[key]->Title.starts_with("Title "));
  EXPECT_EQ(p.a.ai.device, "CPU");
  auto sent = jobs();
  ASSERT_EQ(sent.size(), 2u);
  // The seed of the first run is 0 and is left out of the request altogether.
  EXPECT_FALSE(sent[0].contains("seed")) << "the first run is greedy";
  ASSERT_TRUE(sent[1].contains("seed"));
  auto seed = sent[1]["seed"].get<uint64_t>();
  EXPECT_NE(seed, 0u);
  // With the lowest bit set the seed can't be 0, so a repeated run can't fall back to the result
  // of the first.
  EXPECT_EQ(seed & 1, 1u);
  p.a.captioner->Close();
}

// heldDownload serves a file that sends its first 1.5 MB and then holds
// the rest until the test ends, listed as the archive row of an assets file.
struct heldDownload {
  testing_support::TempDir dir;
  httplib::Server server;
  std::thread thread;
  // Guards released, which the destructor sets while a server thread may be waiting for it.
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  std::unique_ptr<testing_support::ScopedEnv> env;

  heldDownload() {
    // 8 << 20 is 8 MiB for the whole file, and 3 << 19 is 1572864 bytes, or 1.5 MiB, for the part
    // that is sent.
    const size_t size = 8 << 20, sent = 3 << 19;
    server.Get("/llama.tar.gz", [this, size, sent](const httplib::Request&, httplib::Response& res) {
      // Announces the full size, so the client goes on waiting for the rest after the first part
      // has arrived.
      res.set_content_provider(size, "application/octet-stream",
                               [this, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The first call comes with offset 0 and sends the 1.5 MiB block.
                                 // The next comes with the offset at its end and goes on to the
                                 // wait below.
                                 if (offset < sent) {
                                   std::string block(sent - offset, 'a');
                                   return sink.write(block.data(), block.size());
                                 }
                                 std::unique_lock lock(mu);
                                 // Checks the flag before sleeping, so a release that came earlier
                                 // isn't missed. The limit of 60 s keeps the thread from waiting
                                 // for ever.
                                 cv.wait_for(lock, 60s, [this] { return released; });
                                 // Returning false breaks off the response, so the download never
                                 // completes, whether it was released or timed out.
                                 return false;
                               });
    });
    // Binding comes before the thread starts, because the port the system picks is needed for the
    // address in assets.json.
    int port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    std::string hash(64, 'a');
    auto row = [&](const std::string& url, size_t bytes) {
      return "{\"url\": \"" + url + "\", \"sha256\": \"" + hash + "\", \"size\": " + std::to_string(bytes) + "}";
    };
    testing_support::WriteFile(dir / "assets.json",
                               "{\"archive\": " + row(fmt::format("http://127.0.0.1:{}/llama.tar.gz", port), size) +
                                   ", \"model\": " + row((dir / "missing.gguf").string(), 3000000000) +
                                   ", \"projector\": " + row((dir / "missing-proj.gguf").string(), 400000000) + "}");
    env = std::make_unique<testing_support::ScopedEnv>(std::string(caption::kAssetsVariable),
                                                       (dir / "assets.json").string());
  }
  // The order matters: the flag is set under the mutex and the waiter woken, so that stop()
  // doesn't have to sit out a held response. The thread is joined last, since destroying a running
  // std::thread ends the program.
  ~heldDownload() {
    {
      std::lock_guard lock(mu);
      released = true;
    }
    cv.notify_all();
    server.stop();
    thread.join();
  }
};

// Pausing the model download, or cancelling a library update, leaves the
// card offering it again with its toast.
TEST(CaptionCard, ACancelledDownloadShowsItsToast) {
  struct row {
    bool libsOnly;
    std::string pause, toast, offer;
  };
  for (const auto& r : std::vector<row>{
           {false, "Pause download", "Model download paused. Downloading again resumes where it stopped.",
            "Download model"},
           {true, "Cancel", "Update cancelled. Auto-caption needs it before it runs again.", "Update auto-caption"}}) {
    // A new server and a new page per case, with the server first, so it outlives the page that
    // downloads from it.
    heldDownload held;
    page p;
    p.draft("000000000000000000000c05", "Clip", "clip.mp4");
    p.a.initAI();
    // Set after initAI() and before the first frames, so the card offers the library update
    // instead of the model.
    p.a.ai.libsOnly = r.libsOnly;
    p.a.selected = 0;
    p.frames(3);
    ASSERT_TRUE(p.click(r.offer)) << r.offer;
    ASSERT_TRUE(p.a.ai.installing);
    // Waits for the first bytes, so that the button interrupts a download that is really under
    // way.
    ASSERT_TRUE(p.pumpUntil([&] { return p.a.ai.done > 0; })) << "some of it arrived";
    p.frames(2);
    ASSERT_TRUE(p.click(r.pause)) << r.pause;
    ASSERT_TRUE(p.pumpUntil([&] { return !p.a.ai.installing; }));
    EXPECT_EQ(p.lastToast(), r.toast);
    // Stopping a download is the user's choice, not a failure, so it is reported in a toast and
    // leaves no error in the card.
    EXPECT_TRUE(p.a.ai.err.empty());
    EXPECT_FALSE(p.a.ai.ready);
    p.frames(3);
    EXPECT_TRUE(p.shows(r.offer)) << "offered again";
  }
}

// Signing out ends the caption work on the account's clips and forgets
// their suggestions, contexts and an open review; drafts' work and the batch
// contexts stay.
TEST(CaptionCard, SignOutForgetsThePortalClipsCaptioning) {
  page p;
  auto& d = p.draft("000000000000000000000c06", "Clip", "clip.mp4");
  std::string path = d.Path;
  int cancelled = 0;
  // One job belongs to a portal clip and one to a draft, and both raise the same counter when
  // cancelled. The expected 1 means that signing out cancels the first and leaves the second
  // running.
  for (std::string key : {std::string("ws:F1"), path}) {
    auto job = std::make_shared<fernquill::suggestJob>();
    job->cancel = [&cancelled] { ++cancelled; };
    p.a.suggest.suggestJobs[key] = job;
  }
  for (std::string key : {std::string("ws:F2"), path}) {
    p.a.suggest.suggestions[key] = std::make_shared<caption::Suggestion>();
    p.a.contextFor(key) = "Filmed at the " + key;
  }
  p.a.suggest.batchContext["Harbour"] = "Filmed in Bergen";
  // Opens the review of a portal clip, so that signing out has an open dialog to close.
  p.a.reviewSuggestion("ws:F2");

  p.a.signOut(fernquill::kSignedOut);

  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(p.a.suggest.suggestJobs.contains("ws:F1"));
  // The draft's job is still registered, since drafts don't depend on the account.
  EXPECT_TRUE(p.a.suggest.suggestJobs.contains(path));
  EXPECT_FALSE(p.a.suggest.suggestions.contains("ws:F2"));
  EXPECT_TRUE(p.a.suggest.suggestions.contains(path));
  EXPECT_FALSE(p.a.suggest.suggestContext.contains("ws:F2"));
  EXPECT_EQ(p.a.contextFor(path), "Filmed at the " + path);
  EXPECT_EQ(p.a.suggest.batchContext["Harbour"], "Filmed in Bergen");
  EXPECT_FALSE(p.a.review.open);
}

}  // namespace
