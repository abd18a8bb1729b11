// Auto-captioning on the program's pages in a real window under Xvfb,
// signed in to the stand-in program as demo, with the captioning files the
// stand-in serves and the real program as the caption worker: a draft
// imported from a generated clip shows the card, the model download ends
// ready, a suggestion runs through its phases into the review, applying it
// writes drafts.json, and a Workspace clip's applied suggestion is saved to
// the stand-in. Writes caption-card.png, caption-review.png and
// caption-workspace-review.png.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "app/app.hpp"
#include "caption/assets.hpp"
#include "library/folders.hpp"
#include "portal/session.hpp"
#include "portal/settings.hpp"
#include "portal/transport.hpp"
#include "base/json.hpp"
#include "app/shots.hpp"
#include "app/signin_helpers.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ScopedEnv;

fs::path program() { return testing_support::BinaryDir() / "src" / "app" / "fernquill"; }

// accountOf signs the member in at the stand-in and makes its account client.
std::shared_ptr<const portal::accountClient> accountOf(standin::Process& p, const std::string& user) {
  auto login = p.SignIn(user);
  if (!login) return nullptr;
  portal::Credentials c;
  c.Token = login->token;
  c.MemberID = login->memberID;
  c.SavedAt = base::Time::Now();
  for (const auto& k : login->cookies) {
    portal::StoredCookie s;
    s.Name = k.name;
    s.Value = k.value;
    s.Domain = "127.0.0.1";
    s.Path = k.path;
    s.Secure = k.secure;
    s.HTTPOnly = k.httpOnly;
    c.Cookies.push_back(s);
  }
  auto client = portal::newAccountClient(c, portal::kExchangeLimit);
  return client ? *client : nullptr;
}

TEST(CaptionRoad, DraftAndWorkspaceSuggestionsInTheProgram) {
  testing_support::ScopedHome home;
  testing_support::TempDir state, clips;
  auto standin = standin::Process::Start(
      {.executable = (testing_support::BinaryDir() / "tools" / "portal-standin" / "portal-standin").string(),
       .stateDir = state.Path().string(),
       .reset = true});
  ASSERT_TRUE(standin) << standin.error().Text();
  ScopedEnv assets(std::string(caption::kAssetsVariable), (state / "caption-assets.json").string());
  ScopedEnv worker(std::string(caption::kWorkerVariable), program().string());
  portal::Settings saved = portal::CurrentSettings();
  portal::UseSettings({.origin = (*standin)->Origin(), .passphrase = (*standin)->Passphrase(),
                       .caFile = (*standin)->CAFile()});
  auto session = std::make_shared<portal::Session>();
  session->account = accountOf(**standin, "demo");
  ASSERT_TRUE(session->account);
  fs::path clip = testing_support::MakeClip(clips / "harbour.mp4", {.duration = 3});

  ui::Application application;
  fernquill::app a;
  std::string path, wsID, readyToast, failure;
  std::set<std::string> phases, wsPhases;
  caption::Suggestion applied, wsApplied;
  bool completed = false;
  auto shotAt = std::chrono::steady_clock::now();
  auto shotDue = [&] { return std::chrono::steady_clock::now() > shotAt; };
  auto toasted = [&](const std::string& text) {
    for (const auto& t : a.toasts)
      if (t.title == text) return true;
    for (const auto& t : ui::ToastTitles(*a.shell->window()))
      if (t == text) return true;
    return false;
  };
  auto wsClip = [&]() -> const portal::Footage* {
    for (const auto& f : a.ws.items)
      if (f.ID == wsID) return &f;
    return nullptr;
  };
  auto job = [&](const std::string& key) -> std::shared_ptr<fernquill::suggestJob> {
    auto it = a.suggest.suggestJobs.find(key);
    return it == a.suggest.suggestJobs.end() ? nullptr : it->second;
  };

  // Each step runs once the one before it has shown its effect.
  struct step {
    std::function<bool()> ready;
    std::function<void(ui::Window&)> run;
  };
  std::vector<step> steps = {
      // The imported draft with its card, offering the download.
      {[&] { return a.library.Clips.size() == 1 && a.library.Clips[0].Media && a.imports.empty(); },
       [&](ui::Window&) {
         path = a.library.Clips[0].Path;
         a.selected = 0;
         shotAt = std::chrono::steady_clock::now() + 800ms;
       }},
      {[&] { return shotDue() && ui::Find(*a.shell->window(), "Download model").has_value(); },
       [&](ui::Window& w) {
         apptest::saveShot(w, "caption-card.png");
         a.installAI();
       }},
      // Ready: the suggest button once the draft's video is known.
      {[&] { return a.ai.ready && ui::Find(*a.shell->window(), "Suggest metadata from the video").has_value(); },
       [&](ui::Window&) {
         if (toasted("Auto-caption is ready.")) readyToast = "Auto-caption is ready.";
         a.suggestFor(path, path);
       }},
      {[&] {
         if (auto j = job(path)) phases.insert(j->phase);
         return a.review.open && a.review.key == path;
       },
       [&](ui::Window&) { shotAt = std::chrono::steady_clock::now() + 800ms; }},
      {shotDue,
       [&](ui::Window& w) {
         apptest::saveShot(w, "caption-review.png");
         applied = *a.suggest.suggestions[path];
         a.review.open = false;
         a.applySuggestion(path, applied, a.review.use);
         a.openWorkspace();
       }},
      // A Workspace clip: its card runs on the clip's preview.
      {[&] { return a.ws.loaded && !a.ws.loading && !a.ws.items.empty(); },
       [&](ui::Window&) {
         for (const auto& f : a.ws.items) {
           if (f.Edit().Problems().empty() && a.editFor(f)->metadata().Problems().empty()) {
             wsID = f.ID;
             break;
           }
         }
         a.ws.selected = wsID;
       }},
      {[&] { return wsClip() && !a.remoteClipVideo(*wsClip()).path.empty(); },
       [&](ui::Window&) { a.suggestFor("ws:" + wsID, a.remoteClipVideo(*wsClip()).path); }},
      {[&] {
         if (auto j = job("ws:" + wsID)) wsPhases.insert(j->phase);
         return a.review.open && a.review.key == "ws:" + wsID;
       },
       [&](ui::Window&) { shotAt = std::chrono::steady_clock::now() + 800ms; }},
      {shotDue,
       [&](ui::Window& w) {
         apptest::saveShot(w, "caption-workspace-review.png");
         // The title and keywords; the clip keeps its description and details.
         auto use = a.review.use;
         use.Description = false;
         use.Details = false;
         wsApplied = *a.suggest.suggestions["ws:" + wsID];
         a.review.open = false;
         a.applyWorkspaceSuggestion(wsApplied, *wsClip(), use);
       }},
      {[&] { return toasted("Saved to RuvirIve.") || toasted("Suggestion applied, but not saved yet: fix what's flagged, then Save to RuvirIve."); },
       [&](ui::Window&) { completed = true; }},
  };
  size_t next = 0;
  // The model runs twice on the CPU: on a machine busy with other work that
  // takes minutes.
  auto deadline = std::chrono::steady_clock::now() + 540s;
  std::function<void()> tick;
  tick = [&] {
    auto w = a.shell->window();
    w->Frame();
    if (std::chrono::steady_clock::now() > deadline) {
      failure = "timed out";
      application.Quit();
      return;
    }
    for (const auto& t : a.toasts)
      if (t.title.starts_with("Auto-caption failed")) failure = t.title;
    if (!failure.empty()) {
      application.Quit();
      return;
    }
    if (next < steps.size() && steps[next].ready()) {
      steps[next++].run(*w);
      if (completed) {
        application.Quit();
        return;
      }
    }
    application.AfterFunc(20ms, tick);
  };
  application.OnReady([&] {
    ASSERT_TRUE(apptest::openSignedIn(a, session, 1400, 900));
    a.initAI();
    a.importFiles({clip.string()});
    application.Post(tick);
  });
  auto ran = application.Run();
  EXPECT_TRUE(ran) << ran.error().Text();
  if (a.captioner) a.captioner->Close();
  a.signIn.session.reset();
  session.reset();
  base::WaitForTasks(30s);
  portal::UseSettings(saved);

  ASSERT_TRUE(completed) << "stopped at step " << next << ": " << failure;
  EXPECT_EQ(readyToast, "Auto-caption is ready.");
  EXPECT_TRUE(phases.contains("Loading model")) << "the card showed the job's phases";
  EXPECT_GT(phases.size(), 2u);
  EXPECT_FALSE(wsPhases.empty());

  // drafts.json holds the applied title and keywords.
  std::string drafts = testing_support::ReadFile(*library::ConfigFile("drafts.json"));
  ASSERT_FALSE(applied.Title.empty());
  EXPECT_NE(drafts.find(base::json(applied.Title).dump()), std::string::npos) << drafts;
  ASSERT_FALSE(applied.Keywords.empty());
  EXPECT_NE(drafts.find(base::json(applied.Keywords.front()).dump()), std::string::npos);

  // The stand-in saved the Workspace clip's new title.
  auto st = (*standin)->State();
  ASSERT_TRUE(st) << st.error().Text();
  base::json stored;
  for (const auto& f : (*st)["footage"])
    if (f.value("footageId", "") == wsID) stored = f;
  ASSERT_FALSE(stored.is_null());
  EXPECT_EQ(stored.value("footageTitle", ""), wsApplied.Title) << "the applied suggestion reached the stand-in";
}

}  // namespace
