// Revenue sharing and curation in the real program on a real window under
// Xvfb, against the stand-in. As demo: a Workspace clip gets two sharers
// through the member picker, the next clip one from "Shared with before",
// and a curator is assigned to two ticked clips. Signed in as that curator:
// the Curation page lists both, one is saved with a note and one refused.
// The stand-in's state is checked after each step. Writes sharing-picker.png,
// sharing-card.png, sharing-picker-before.png, sharing-assign.png,
// curation-page.png and collaboration-card.png.
#include <gtest/gtest.h>

#include <thread>

#include "app/app.hpp"
#include "app/gui_driver.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "app/shots.hpp"
#include "app/signin_helpers.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;

struct road : guitest::driver {
  std::shared_ptr<ui::Window> main;
  fernquill::app* a = nullptr;
  testing_support::PortalStandin* portal = nullptr;

  // find draws a frame first, so that what it finds is current.
  std::optional<ui::Rect> find(const std::string& name) {
    return ui([&] {
      main->Frame();
      return ui::Find(*main, name);
    });
  }
  // shown: named in the last frame and inside the window, above the
  // inspector's foot.
  bool shown(const std::string& name) {
    return ui([&] {
      main->Frame();
      auto r = ui::Find(*main, name);
      return r && r->y > 40 && r->y + r->h < main->Height() - 100;
    });
  }
  // reveal scrolls the inspector with the wheel until name is in view and
  // stays there: the page may still move while its figures arrive.
  void reveal(const std::string& name) {
    for (int i = 0; i < 80; ++i) {
      if (shown(name)) {
        std::this_thread::sleep_for(300ms);
        if (shown(name)) return;
        continue;
      }
      auto r = find(name);
      if (!r) {
        std::this_thread::sleep_for(50ms);
        continue;
      }
      auto ids = searchWindows("^Fernquill$");
      ASSERT_FALSE(ids.empty());
      auto [x, y] = windowOrigin(ids.front());
      int h = int(ui([&] { return main->Height(); }));
      run({"xdotool", "mousemove", std::to_string(x + int(r->Center().x)), std::to_string(y + h / 2)});
      run({"xdotool", "click", r->y > float(h) / 2 ? "5" : "4"});
      std::this_thread::sleep_for(120ms);
    }
    auto r = find(name);
    FAIL() << name << " not shown: at " << (r ? r->y : -1) << " in " << ui([&] { return main->Height(); });
  }
  void press(const std::string& name) {
    auto r = find(name);
    ASSERT_TRUE(r) << name;
    click(*r);
  }
  // pressUntil reveals and clicks name until cond holds: the inspector's
  // layout may still shift while a clip's keywords and preview arrive.
  bool pressUntil(const std::string& name, const std::function<bool()>& cond) {
    for (int i = 0; i < 4; ++i) {
      reveal(name);
      press(name);
      if (until(cond, 30s)) return true;
    }
    return false;
  }
  // settled waits for a dialog to have faded in.
  void settled() {
    std::this_thread::sleep_for(500ms);
    ui([&] { main->Frame(); });
  }
  void shot(const std::string& name) {
    ui([&] {
      for (int i = 0; i < 3; ++i) main->Frame();
      apptest::saveShot(*main, name);
    });
  }
  base::ojson stored(const std::string& id) {
    return portal->Server().WithState([&](standin::State& st) {
      for (const auto& f : st.footage) {
        if (f.value("footageId", "") == id) return f;
      }
      return base::ojson();
    });
  }
  std::vector<std::string> names(const std::string& id, const std::string& key) {
    std::vector<std::string> out;
    auto f = stored(id);
    if (const auto* list = base::Find(f, key); list && list->is_array()) {
      for (const auto& m : *list) out.push_back(m.value("fullName", ""));
    }
    return out;
  }
  void signInAs(const std::string& who) {
    ui([&] {
      if (a->signedIn()) a->signOut("");
      a->restore(portal->Credentials(who));
    });
    ASSERT_TRUE(until([&] { return a->signedIn() && !a->signIn.restoring; })) << who;
  }
};

TEST(SharingWindow, SharersCuratorAndCurationRoad) {
  testing_support::ScopedHome home;
  apptest::memoryKeeper keeper;
  testing_support::PortalStandin portal;
  road s;
  s.portal = &portal;
  std::thread steps;
  std::function<void()> body;
  fernquill::startOptions opts;
  opts.afterReady = [&](fernquill::app& a, ui::Application& application) {
    s.a = &a;
    s.application = &application;
    s.main = application.Windows().at(0);
    steps = std::thread([&] {
      body();
      s.ui([&] { s.main->Close(); });
    });
  };
  std::string first, second, third, curator;
  body = [&] {
    auto& a = *s.a;
    s.signInAs("demo");
    s.ui([&] { a.openWorkspace(); });
    ASSERT_TRUE(s.until([&] { return a.ws.loaded && !a.ws.loading; }));
    // Three clips nobody shares in yet; the last two take the curator.
    s.ui([&] {
      std::vector<std::string> free;
      for (const auto& f : a.ws.items) {
        if (f.ProjectID.empty() && f.Curators.empty() && f.Sharers.empty()) free.push_back(f.ID);
      }
      ASSERT_GE(free.size(), 3u);
      first = free[0];
      second = free[1];
      third = free[2];
      a.ws.selected = first;
    });
    ASSERT_FALSE(third.empty());

    // Two sharers through the picker.
    s.reveal("Revenue sharing");
    if (!s.find("Add sharer\u2026")) s.press("Revenue sharing");
    std::vector<std::string> added;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(s.pressUntil("Add sharer\u2026", [&] { return a.collab.picker != nullptr; }));
      ASSERT_TRUE(s.until([&] { return a.collab.picker && a.collab.picker->loaded && !a.collab.picker->loading; }));
      s.settled();
      std::string name = s.ui([&] {
        for (const auto& m : a.collab.picker->items) {
          // Not the member who curates later on.
          if (!a.collab.picker->taken.contains(m.ID) && m.Name.find("Aalto") == std::string::npos) return m.Name;
        }
        return std::string();
      });
      ASSERT_FALSE(name.empty());
      if (i == 1) s.shot("sharing-picker.png");
      s.press("Add " + name);
      ASSERT_TRUE(s.until([&] { return !a.collab.picker; }));
      added.push_back(name);
    }
    ASSERT_TRUE(s.pressUntil("Save sharing", [&] { return !a.collab.edits.contains(first) && !a.ws.loading; }));
    EXPECT_EQ(s.names(first, "sharers"), added);
    s.reveal("Add sharer\u2026");
    s.shot("sharing-card.png");

    // The next clip: one from "Shared with before".
    s.ui([&] { a.ws.selected = second; });
    s.reveal("Revenue sharing");
    if (!s.find("Add sharer\u2026")) s.press("Revenue sharing");
    ASSERT_TRUE(s.pressUntil("Add sharer\u2026", [&] { return a.collab.picker != nullptr; }));
    ASSERT_TRUE(s.until([&] { return a.collab.picker && a.collab.picker->loaded; }));
    s.settled();
    std::string remembered = s.ui([&] { return a.settings.Collaborators.front().Name; });
    int64_t share = s.ui([&] { return a.settings.Collaborators.front().Share; });
    std::string addAt = fmt::format("Add at {}% {}", share, remembered);
    ASSERT_TRUE(s.find("Shared with before"));
    ASSERT_TRUE(s.find(addAt)) << addAt;
    s.shot("sharing-picker-before.png");
    s.press(addAt);
    ASSERT_TRUE(s.until([&] { return !a.collab.picker; }));
    ASSERT_TRUE(s.pressUntil("Save sharing", [&] { return !a.collab.edits.contains(second) && !a.ws.loading; }));
    EXPECT_EQ(s.names(second, "sharers"), std::vector<std::string>{remembered});

    // A curator for two ticked clips.
    s.ui([&] { a.batch.wsChecked = {second, third}; });
    ASSERT_TRUE(
        s.pressUntil("Assign curator\u2026", [&] { return a.collab.picker && a.collab.picker->role == "curator"; }));
    s.settled();
    s.press("Search members");
    s.run({"xdotool", "type", "--delay", "40", "Aalto"});
    s.xkey("Return");
    ASSERT_TRUE(s.until([&] {
      auto p = a.collab.picker;
      return p && p->loaded && !p->loading && p->items.size() == 1;
    }));
    curator = s.ui([&] { return a.collab.picker->items.front().Name; });
    s.ui([&] { s.main->Frame(); });
    s.press("Choose " + curator);
    ASSERT_TRUE(s.until([&] { return a.collab.assign != nullptr; }));
    s.settled();
    s.press("I have agreed the share and the deadline with " + curator);
    ASSERT_TRUE(s.until([&] { return a.collab.assign && a.collab.assign->agreed; }));
    s.shot("sharing-assign.png");
    s.press("Assign");
    ASSERT_TRUE(s.until([&] { return !a.collab.assign && !a.ws.loading; }));
    EXPECT_EQ(s.names(second, "curators"), std::vector<std::string>{curator});
    EXPECT_EQ(s.names(third, "curators"), std::vector<std::string>{curator});
    EXPECT_TRUE(s.names(first, "curators").empty());

    // The curator's side.
    s.signInAs("curator");
    s.ui([&] { a.openCuration(); });
    ASSERT_TRUE(s.until([&] { return a.cur.loaded && !a.cur.loading; }));
    bool both = s.ui([&] {
      int n = 0;
      for (const auto& f : a.cur.items) n += f.ID == second || f.ID == third;
      return n == 2;
    });
    EXPECT_TRUE(both);
    s.ui([&] { a.cur.selected = second; });
    s.shot("curation-page.png");
    // Saved with a note, the metadata completed as a curator would.
    s.ui([&] {
      const portal::Footage* f = a.cur.selectedItem();
      ASSERT_NE(f, nullptr);
      auto& e = a.curEditFor(*f);
      e.title = "Fishing boats leave a quiet harbour at dawn";
      e.description = "Fishing boats leave a quiet harbour at dawn while gulls circle over the calm water.";
      e.keywords = {"harbour", "boats", "fishing", "dawn", "sea", "gulls", "water", "morning", "calm", "coast"};
      if (e.details.CategoryID == 0) {
        // Any category the form offers.
        e.details.CategoryID = 1;
      }
      e.note = "Wrote the description and keywords.";
      auto problems = e.metadata().Problems();
      for (const auto& [k, v] : problems) ADD_FAILURE() << k << ": " << v;
      a.saveCuration(*f);
    });
    ASSERT_TRUE(s.until([&] { return !a.curEditFor(*a.cur.selectedItem()).saving && !a.cur.loading; }));
    auto saved = s.stored(second);
    EXPECT_EQ(saved.value("noteToOwner", ""), "Wrote the description and keywords.");
    EXPECT_EQ(saved.value("curationStatus", ""), "completed");
    // The other one refused with a reason.
    s.ui([&] {
      a.cur.selected = third;
      a.curation.refuseNote = "Outside what I curate: I write about wildlife only.";
      a.refuseCuration(*a.cur.selectedItem());
    });
    ASSERT_TRUE(s.until([&] { return !a.curation.refusing && !a.cur.loading; }));
    EXPECT_TRUE(s.names(third, "curators").empty()) << "given back to its owner";
    s.shot("curation-page-after.png");

    s.ui([&] { a.page = "Account"; });
    s.ui([&] { s.main->Frame(); });
    s.reveal("My Collaboration");
    s.shot("collaboration-card.png");
  };
  ASSERT_EQ(fernquill::run({}, opts), 0);
  if (steps.joinable()) steps.join();
}

}  // namespace
