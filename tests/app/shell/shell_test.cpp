// The window shell: layouts by sign-in state, routing, toasts, the theme
// toggle, the split's inspector width and collapsible sections.
#include <gtest/gtest.h>

#include <cmath>

#include "app/app.hpp"
#include "app/theme.hpp"
#include "support/testing.hpp"
#include "ui/harness.hpp"

namespace {

using namespace std::chrono_literals;
namespace drive = ui::drive;

// shellFixture is an app with its main window shell on the headless toolkit.
struct shellFixture {
  testing_support::ScopedHome home;
  base::FakeClock clock;
  // The order of the members matters: the home folder and the clock come before the application,
  // which keeps the clock's address, and they are destroyed after it.
  ui::Application application{{.headless = true, .clock = &clock}};
  fernquill::app a;
  std::shared_ptr<ui::Window> w;

  shellFixture() {
    a.newShell();
    w = a.shell->window();
    a.window = w;
    a.syncShell();
  }

  // The layout follows the session and the authed flag only once syncShell has run, so all three
  // steps belong together.
  void signIn() {
    a.signIn.session = std::make_shared<portal::Session>();
    a.signIn.authed = true;
    a.syncShell();
  }

  // Two frames by default, so that a change made while one is drawn can show in the next.
  void frames(int n = 2) { drive::Frames(*w, n); }
  // settle lets a dialog's fade-in pass: it takes no clicks while invisible.
  void settle() {
    // Moves the fake clock on by 3 x 100 ms, with a frame after each step because the fade
    // advances only when something is drawn.
    for (int i = 0; i < 3; ++i) {
      clock.Advance(100ms);
      frames(1);
    }
  }
  // Looks at what was last drawn, so a test that changes state must run frames before asking.
  bool shows(std::string_view name) { return ui::Find(*w, name).has_value(); }
};

TEST(Shell, WelcomeScreenWhileSignedOutSidebarWhileSignedIn) {
  shellFixture f;
  f.frames();
  EXPECT_TRUE(f.a.shell->HasPage());
  EXPECT_TRUE(f.shows("Sign in to RuvirIve"));
  EXPECT_FALSE(f.shows("Drafts"));

  // A change of sign-in state shows only after syncShell.
  f.a.signIn.session = std::make_shared<portal::Session>();
  f.a.signIn.authed = true;
  f.frames();
  EXPECT_TRUE(f.shows("Sign in to RuvirIve"));
  f.a.syncShell();
  f.frames();
  EXPECT_FALSE(f.a.shell->HasPage());
  EXPECT_TRUE(f.shows("Drafts"));
  EXPECT_TRUE(f.shows("Account"));
  EXPECT_FALSE(f.shows("Sign in to RuvirIve"));
}

// Every frame starts by clearing the window to the theme's background; the
// pages paint over it only what differs (with software OpenGL every filled
// pixel counts against the frame).
TEST(Shell, ThePagesLeaveTheBackgroundToTheFramesClear) {
  shellFixture f;
  f.signIn();
  for (const char* page : {"Drafts", "Workspace", "Account"}) {
    SCOPED_TRACE(page);
    f.a.page = page;
    f.frames();
    // The style and the draw data belong to the current ImGui context, so the window's own must be
    // selected before either is read.
    ImGui::SetCurrentContext(f.w->ImGui());
    ImU32 background = ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
    ImDrawData* dd = ImGui::GetDrawData();
    ASSERT_NE(dd, nullptr);
    double painted = 0;
    for (int l = 0; l < dd->CmdListsCount; ++l) {
      const ImDrawList* dl = dd->CmdLists[l];
      // The index buffer lists triangles, three indices for each.
      for (int k = 0; k + 2 < dl->IdxBuffer.Size; k += 3) {
        const ImDrawVert& a = dl->VtxBuffer[dl->IdxBuffer[k]];
        const ImDrawVert& b = dl->VtxBuffer[dl->IdxBuffer[k + 1]];
        const ImDrawVert& c = dl->VtxBuffer[dl->IdxBuffer[k + 2]];
        // Counts only triangles with the exact background colour at all three corners; text,
        // borders and blended edges drop out.
        if (a.col != background || b.col != background || c.col != background) continue;
        // Half the cross product of two sides is the triangle's area. A filled 100 x 50 rectangle
        // comes as two triangles of 2500, together 5000 pixels.
        painted += std::abs((b.pos.x - a.pos.x) * (c.pos.y - a.pos.y) - (c.pos.x - a.pos.x) * (b.pos.y - a.pos.y)) / 2;
      }
    }
    // A tenth of the window is allowed for small repaints: 0.1 x 1240 x 820 is 101680 pixels. One
    // fill of a whole page would exceed it.
    EXPECT_LT(painted, 0.1 * f.w->Width() * f.w->Height()) << "pixels painted the background colour again";
  }
}

TEST(Shell, SidebarRoutesToPages) {
  shellFixture f;
  f.signIn();
  f.a.ws.loaded = true;  // already loaded: a click only switches the page
  // Stands for a load already under way: the click on Submitted must not start another, which
  // would raise gen above 0.
  f.a.remote.loading = true;
  f.frames();
  struct step {
    std::string click, page, title;
  };
  // The label, the page key and the title can differ: "Submitted" opens the page "Uploaded", and
  // "Drafts" opens "Library".
  for (auto& s : std::vector<step>{{"Renders", "Renders", "Renders"},
                                   {"Workspace", "Workspace", "Workspace"},
                                   {"Submitted", "Uploaded", "Submitted"},
                                   {"Curation", "Curation", "Curation"},
                                   {"Account", "Account", "Account"},
                                   {"Drafts", "Library", "Drafts"}}) {
    ASSERT_TRUE(drive::ClickNamed(*f.w, s.click)) << s.click;
    EXPECT_EQ(f.a.page, s.page) << s.click;
    EXPECT_EQ(f.a.pageTitle().first, s.title) << s.click;
  }
  EXPECT_FALSE(f.a.ws.loading) << "a loaded list is not loaded again";
  EXPECT_EQ(f.a.remote.gen, 0) << "a loading list is not loaded again";
}

TEST(Shell, UnknownPageShowsDrafts) {
  shellFixture f;
  f.signIn();
  f.a.page = "Nowhere";
  f.frames();
  // The title falls back to Drafts together with the content, so the two cannot disagree.
  EXPECT_EQ(f.a.pageTitle().first, "Drafts");
  EXPECT_TRUE(f.shows("Choose footage to import")) << "the empty Drafts page: its drop zone";
}

TEST(Shell, Subtitles) {
  shellFixture f;
  f.a.page = "Renders";
  EXPECT_EQ(f.a.pageTitle().second, "");
  // One job in state 1 is rendering and two in state 0 are waiting; states 2 and 3 add nothing to
  // the subtitle.
  for (int state : {1, 0, 0, 2, 3}) {
    auto job = std::make_shared<fernquill::renderJob>();
    job->state = state;
    f.a.renderList.push_back(job);
  }
  EXPECT_EQ(f.a.pageTitle().second, "1 rendering · 2 waiting");
  f.a.page = "Workspace";
  EXPECT_EQ(f.a.pageTitle().second, "") << "empty until loaded";
  f.a.ws.loaded = true;
  f.a.ws.total = 1;
  EXPECT_EQ(f.a.pageTitle().second, "1 clip");
  f.a.page = "Account";
  EXPECT_EQ(f.a.pageTitle(), (std::pair<std::string, std::string>{"Account", ""}));
}

TEST(Shell, ToastsGoThroughPlainErrorInOrderAndThreeShowAtATime) {
  shellFixture f;
  f.signIn();
  // Queued before the first frame: shown on it.
  f.a.notify("error", "could not save: i/o timeout");
  // Two equal messages stay two toasts: nothing merges them, so the queue holds 4.
  f.a.notify("info", "same");
  f.a.notify("info", "same");
  f.a.notify("success", "fourth");
  ASSERT_EQ(f.a.toasts.size(), 4u);
  // Only the technical tail "i/o timeout" is replaced; the words before it stay, so the user still
  // sees what failed.
  EXPECT_EQ(f.a.toasts[0].title, "could not save: can't reach RuvirIve. Check your internet connection and try again.");
  EXPECT_EQ(f.a.toasts[0].type, "error");
  f.frames();
  EXPECT_TRUE(f.a.toasts.empty()) << "the frame hands the queue to the toolkit";
  EXPECT_EQ(ui::LiveToasts(*f.w), 4);
  // Toasts are numbered from 1 in the order they were queued and the newest comes first. The
  // oldest, toast-1, is alive but has no room.
  EXPECT_EQ(ui::VisibleToasts(*f.w), (std::vector<std::string>{"toast-4", "toast-3", "toast-2"}));
  // All of them expire about 4 seconds later, the unseen one too.
  f.clock.Advance(3900ms);
  f.frames();
  EXPECT_EQ(ui::LiveToasts(*f.w), 4);
  f.clock.Advance(200ms);
  // The clock now stands at 3900 + 200 = 4100 ms, just past the lifetime, and this frame removes
  // all four.
  f.frames();
  EXPECT_EQ(ui::LiveToasts(*f.w), 0);
}

TEST(Shell, NotifyAsksTheWindowToRedraw) {
  fernquill::app a;
  // Without a window the message must still be queued and nothing may be redrawn. Both messages
  // remain at the end, since no frame takes them.
  a.notify("info", "no window yet");
  auto win = std::make_shared<base::HeadlessWindow>();
  a.window = win;
  a.notify("info", "x");
  EXPECT_TRUE(win->TakeRedraw());
  EXPECT_EQ(a.toasts.size(), 2u);
}

TEST(Shell, ToastsAlsoShowOnTheWelcomeScreenAndPauseUnderThePointer) {
  shellFixture f;
  f.a.notify("warning", "careful");
  f.frames();
  ASSERT_EQ(ui::VisibleToasts(*f.w).size(), 1u);
  auto r = ui::Find(*f.w, "toast-1");
  ASSERT_TRUE(r);
  drive::MoveMouse(*f.w, r->Center());
  f.clock.Advance(10s);
  f.frames();
  EXPECT_EQ(ui::LiveToasts(*f.w), 1) << "paused while the pointer rests on it";
  // Moves the pointer off the toast, so its time runs again; 4100 ms is enough even for a full
  // lifetime.
  drive::MoveMouse(*f.w, ImVec2(5, 5));
  f.clock.Advance(4100ms);
  f.frames();
  EXPECT_EQ(ui::LiveToasts(*f.w), 0);
}

TEST(Shell, ThemeToggle) {
  shellFixture f;
  f.signIn();
  f.frames();
  // The button is named after the theme it switches to, so its name changes with each click.
  ASSERT_TRUE(drive::ClickNamed(*f.w, "Light theme"));
  EXPECT_TRUE(f.a.light);
  EXPECT_EQ(f.application.ThemeSource(), "light");
  ASSERT_TRUE(drive::ClickNamed(*f.w, "Dark theme"));
  EXPECT_FALSE(f.a.light);
  EXPECT_EQ(f.application.ThemeSource(), "dark");
}

TEST(Shell, WelcomeStates) {
  shellFixture f;
  // While a session is being restored the sign-in button is hidden, so that a second sign-in
  // cannot be started beside it.
  f.a.signIn.restoring = true;
  f.a.signIn.status = "Restoring your RuvirIve session…";
  f.frames();
  EXPECT_TRUE(f.shows("Restoring session…"));
  EXPECT_FALSE(f.shows("Sign in to RuvirIve"));

  f.a.signIn.restoring = false;
  // Saved credentials are what "Try again" needs; signing in afresh stays on offer next to it.
  f.a.signIn.saved = std::make_shared<portal::Credentials>();
  f.a.signIn.status = "could not reach the portal";
  f.frames();
  EXPECT_TRUE(f.shows("Try again"));
  EXPECT_TRUE(f.shows("Sign in to RuvirIve"));

  f.a.signIn.busy = true;
  f.frames();
  EXPECT_TRUE(f.shows("Waiting for sign-in…"));
  EXPECT_TRUE(f.shows("Cancel"));

  f.a.signIn.busy = false;
  // Cancel must also work when only watching is set, without busy. It ends the watching and leaves
  // a status that says so.
  f.a.signIn.watching = true;
  f.frames();
  ASSERT_TRUE(drive::ClickNamed(*f.w, "Cancel"));
  EXPECT_FALSE(f.a.signIn.watching);
  EXPECT_EQ(f.a.signIn.status, "Sign-in cancelled.");
}

TEST(Shell, WelcomeCardStandsInTheMiddleOfThePaddedPage) {
  shellFixture f;
  f.frames(3);
  auto card = ui::Find(*f.w, "Welcome");
  ASSERT_TRUE(card);
  float inset = f.a.headerInset();
  EXPECT_NEAR(card->w, 440, 0.5f);
  // A card 440 wide in a window of 1240 leaves 400 on either side.
  EXPECT_NEAR(card->x + card->w / 2, 1240 / 2.0f, 1);
  // The page's padding is (headerInset, 32, 32, 32): the middle of what is left.
  EXPECT_NEAR(card->y - inset, 820 - 32 - (card->y + card->h), 1);
  // The card centres its items across: the brand, the texts and the switch
  // with its help icon.
  auto remember = ui::Find(*f.w, "remember-login");
  ASSERT_TRUE(remember);
  EXPECT_NEAR(remember->x + remember->w / 2, card->x + card->w / 2, 1);
}

TEST(Shell, QuitDialogClosesOnEscape) {
  shellFixture f;
  f.signIn();
  f.a.confirmQuit = true;
  f.frames(3);
  EXPECT_TRUE(f.shows("Quit Fernquill?"));
  // The clock has not moved, so the dialog is still fading in: unlike a click, Escape works
  // already. It has the same effect as Cancel.
  drive::PressKey(*f.w, ImGuiKey_Escape);
  EXPECT_FALSE(f.a.confirmQuit);
}

TEST(Shell, QuitDialogListsTheLossesAndItsButtonsDecide) {
  shellFixture f;
  f.signIn();
  f.a.uploads["/w/a"] = std::make_shared<fernquill::uploadJob>();
  f.a.uploads["/w/b"] = std::make_shared<fernquill::uploadJob>();
  // A new render job counts as a loss without its state being set.
  f.a.renders["x"] = std::make_shared<fernquill::renderJob>();
  bool closed = false;
  f.w->OnClosed([&] { closed = true; });
  ASSERT_FALSE(f.a.closeRequest());
  // Without this the dialog would still be invisible and the click on Cancel would do nothing.
  f.settle();

  // One row per loss, in order, each a child of the body's column (gap 14).
  auto uploads = ui::Find(*f.w, "2 uploads in progress will be cancelled.");
  auto renders = ui::Find(*f.w, "1 render will be cancelled.");
  ASSERT_TRUE(uploads && renders);
  EXPECT_NEAR(renders->y, uploads->y + uploads->h + 14, 1);
  EXPECT_NEAR(renders->x, uploads->x, 0.5f);

  ASSERT_TRUE(drive::ClickNamed(*f.w, "Cancel"));
  // Cancel clears only the question. Nothing is confirmed and the jobs remain, which is why the
  // next close request asks again.
  EXPECT_FALSE(f.a.confirmQuit);
  EXPECT_FALSE(f.a.quitConfirmed);
  EXPECT_FALSE(closed);

  ASSERT_FALSE(f.a.closeRequest()) << "a second close request asks again";
  f.settle();
  ASSERT_TRUE(drive::ClickNamed(*f.w, "Quit"));
  f.frames();
  EXPECT_FALSE(f.a.confirmQuit);
  EXPECT_TRUE(f.a.quitConfirmed);
  EXPECT_TRUE(closed);
  // The uploads and the render are still listed as losses; quitConfirmed overrides them.
  EXPECT_TRUE(f.a.closeRequest()) << "from then on every close request passes";
}

// splitFixture draws only the split, in a window without a shell.
struct splitFixture {
  testing_support::ScopedHome home;
  ui::Application application{{.headless = true}};
  fernquill::app a;
  std::shared_ptr<ui::Window> w;

  explicit splitFixture(int contentWidth) {
    // The window is 232 wider than the width the tests name, which is the part they count as
    // content.
    w = application.NewWindow({.title = "split", .width = contentWidth + 232, .height = 600});
    w->SetTheme([] { return fernquill::catppuccin(false); });
    // The callback holds this, so the fixture must not be copied or moved while its window can
    // still draw.
    w->SetContent([this](ui::Ctx& c) {
      a.splitWithInspector(c, [](ui::Ctx& c) { ui::Text(c, "list"); }, [](ui::Ctx& c) { ui::Text(c, "inspector"); });
    });
  }
};

TEST(SplitWithInspector, WidthFollowsTheWindowUntilDragged) {
  struct tc {
    int width;
    float inspector, listWidth;
  };
  // The list gets the content width less the inspector and 40 more: 1200 - 360 - 40 = 800, 2400 -
  // 520 - 40 = 1840 and 700 - 300 - 40 = 360.
  for (auto& t : std::vector<tc>{{1200, 360, 800}, {2400, 520, 1840}, {700, 300, 360}}) {
    splitFixture f(t.width);
    f.w->Frame();
    EXPECT_FLOAT_EQ(f.a.inspectorWidth, t.inspector) << t.width;
    EXPECT_FLOAT_EQ(f.a.listWidth, t.listWidth) << t.width;
    EXPECT_FALSE(f.a.inspectorResized);
  }
}

TEST(SplitWithInspector, DraggingSetsAClampedWidth) {
  // At this width the inspector starts at 360, so dragging the grip 340 to the left asks for 360 +
  // 340 = 700.
  splitFixture f(1200);
  drive::Frames(*f.w, 2);
  auto grip = ui::Find(*f.w, "Resize inspector");
  ASSERT_TRUE(grip);
  // Drag the divider to leave an inspector of 700: the limit is 560.
  drive::Drag(*f.w, grip->Center(), ImVec2(grip->Center().x - 340, grip->Center().y));
  EXPECT_TRUE(f.a.inspectorResized);
  EXPECT_FLOAT_EQ(f.a.inspectorWidth, 560);
  // From then on the window's width no longer moves it.
  f.w->Resize(2632, 600);
  drive::Frames(*f.w, 2);
  // The new window has a content width of 2632 - 232 = 2400, where an inspector that was never
  // dragged would be 520. The dragged 560 stays.
  EXPECT_FLOAT_EQ(f.a.inspectorWidth, 560);
}

TEST(Section, FollowsItsDefaultUntilToggled) {
  testing_support::ScopedHome home;
  ui::Application application({.headless = true});
  fernquill::app a;
  auto w = application.NewWindow({.title = "s", .width = 600, .height = 400});
  bool byDefault = true;
  bool bodyDrawn = false;
  w->SetContent([&](ui::Ctx& c) {
    // Cleared at the start of each frame, so the flag tells whether the latest frame drew the body
    // and not an earlier one.
    bodyDrawn = false;
    a.section(c, "details", "Details", byDefault, fernquill::sectionHint(c, "3 set"),
              [&](ui::Ctx&) { bodyDrawn = true; });
  });
  drive::Frames(*w, 2);
  EXPECT_TRUE(bodyDrawn);
  // The content callback holds byDefault by reference, so the next frame already sees the new
  // value.
  byDefault = false;
  drive::Frames(*w, 1);
  EXPECT_FALSE(bodyDrawn) << "an untouched section follows the caller's default";
  ASSERT_TRUE(drive::ClickNamed(*w, "Details"));
  // The section was closed, so the click stores true under its id. at would throw if nothing had
  // been stored.
  EXPECT_TRUE(a.sections.at("details"));
  EXPECT_TRUE(bodyDrawn);
  byDefault = false;
  drive::Frames(*w, 1);
  // The default is still false here, so only the stored true can keep the body open.
  EXPECT_TRUE(bodyDrawn) << "after a toggle the default no longer applies";
}

}  // namespace
