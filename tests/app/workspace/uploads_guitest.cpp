// The Submitted page in a real window under Xvfb, signed in to the
// stand-in's demo account: the first page with thumbnails and status
// badges, narrowed by "Online" and by a file-name search, the next page,
// the selected clip's preview and details; then a draft linked to a
// Workspace clip in the Drafts inspector. Writes PNGs for people to look at.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "library/folders.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "app/shots.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;

TEST(SubmittedWindow, PagesFiltersPreviewsAndALinkedDraft) {
  testing_support::ScopedHome home;
  testing_support::PortalStandin portal;
  auto session = std::make_shared<portal::Session>();
  session->account = portal.Client("demo");
  auto ws = session->Workspace(base::Context(), 0, 100);
  ASSERT_TRUE(ws && !ws->Items.empty());
  const portal::Footage linked = ws->Items[0];

  ui::Application application;
  fernquill::app a;
  std::shared_ptr<ui::Window> w;
  std::vector<std::string> seen;  // what each step found, for the checks below

  // step runs fn once cond holds, drawing frames meanwhile (60 s at most).
  std::function<void(std::function<bool()>, std::function<void()>, std::chrono::steady_clock::time_point)> step;
  step = [&](std::function<bool()> cond, std::function<void()> fn, std::chrono::steady_clock::time_point until) {
    w->Frame();
    if (cond()) {
      for (int i = 0; i < 3; ++i) w->Frame();
      fn();
      return;
    }
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "timed out waiting";
      application.Quit();
      return;
    }
    application.AfterFunc(30ms, [&, cond, fn, until] { step(cond, fn, until); });
  };
  auto after = [&](std::function<bool()> cond, std::function<void()> fn) {
    step(std::move(cond), std::move(fn), std::chrono::steady_clock::now() + 60s);
  };
  auto loaded = [&] { return !a.remote.loading && a.remote.loaded; };
  // Every picture but the fixture's broken one has arrived.
  auto pictures = [&] {
    size_t have = 0;
    for (const auto& f : a.remote.items) have += a.thumbs.contains(f.ID);
    return have + 1 >= a.remote.items.size();
  };
  auto found = [&](std::string_view name) { return ui::Find(*w, name).has_value(); };

  application.OnReady([&] {
    ASSERT_TRUE(a.newShell());
    w = a.shell->window();
    a.window = w;
    a.signIn.session = session;
    a.signIn.authed = true;
    a.syncShell();
    a.openUploads();
    after([&] { return loaded() && pictures() && a.remoteVideo.files.contains(a.remote.selected); }, [&] {
      apptest::saveShot(*w, "submitted.png");
      if (found("Showing 1\u201325 of 62")) seen.push_back("first page");
      a.remote.status = "online";
      a.applyUploadsQuery();
      after(loaded, [&] {
        apptest::saveShot(*w, "submitted-online.png");
        bool online = !a.remote.items.empty();
        for (const auto& f : a.remote.items) online = online && f.Status == "online";
        if (online) seen.push_back("online");
        a.remote.status.clear();
        a.remote.field = "originalFileName";
        a.remote.searchInput = "DJI";
        a.applyUploadsQuery();
        after(loaded, [&] {
          apptest::saveShot(*w, "submitted-search.png");
          bool named = !a.remote.items.empty();
          for (const auto& f : a.remote.items) named = named && f.FileName.starts_with("DJI");
          if (named) seen.push_back("search");
          a.remote.field.clear();
          a.remote.searchInput.clear();
          a.remote.search.clear();
          a.remote.offset = 25;
          a.loadUploads();
          after([&] { return loaded() && pictures(); }, [&] {
            apptest::saveShot(*w, "submitted-page2.png");
            if (found("Showing 26\u201350 of 62")) seen.push_back("next page");

            // A draft linked to a Workspace clip, in the Drafts inspector.
            std::filesystem::path master = *library::WorkDir("d1") / "master.mp4";
            testing_support::WriteFile(master, "working copy");
            library::Clip d = library::NewClip("d1", (home.Path() / "footage" / "shot.mp4").string(), master.string(),
                                               "fp-d1", false, media::Details{}, base::Time::Now());
            d.Title = "My local title";
            d.RemoteID = linked.ID;
            d.Status = "Uploaded";
            a.library.Clips.push_back(d);
            a.libraryEdited();
            a.selected = 0;
            a.page = "Library";
            after([&] { return a.ws.loaded && !a.ws.loading; }, [&] {
              apptest::saveShot(*w, "drafts-linked.png");
              if (a.library.Clips[0].Title == linked.Title) seen.push_back("linked draft");
              application.Quit();
            });
          });
        });
      });
    });
  });
  auto st = application.Run();
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(seen, (std::vector<std::string>{"first page", "online", "search", "next page", "linked draft"}));
  a.signIn.session.reset();
  session.reset();
}

}  // namespace
