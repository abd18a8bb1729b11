// The support panel and the updates card, driven through headless windows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/app.hpp"
#include "app/support_helpers.hpp"
#include "app/theme.hpp"
#include "app/account/updates.hpp"
#include "app/updates_helpers.hpp"
#include "support/testing.hpp"
#include "ui/harness.hpp"

namespace {

using namespace std::chrono_literals;
using fernquill::testing::fakeUpdater;
using fernquill::testing::loopback;
using fernquill::testing::ScopedRegistration;

// screen is the application state shown in a headless main window whose
// content is the support button, the panel and the updates card.
struct screen {
  // Declared before the application and the app, so the temporary home is in place before either
  // is built and goes away after both.
  testing_support::ScopedHome home;
  ui::Application application{{.headless = true}};
  fernquill::app a;
  std::shared_ptr<ui::Window> w;
  // The content closure reads this on each draw, so a test can set it after construction and the
  // card appears with the next frames.
  bool card = false;

  // Hands the window a closure that holds this, so a screen has to stay where it was built. The
  // two frames at the end draw the widgets once, which lets a test look them up by name straight
  // away.
  screen() {
    w = application.NewWindow({.title = "Fernquill", .width = 1000, .height = 700});
    w->SetTheme([] { return fernquill::catppuccin(false); });
    w->SetContent([this](ui::Ctx& c) {
      a.supportButton(c);
      if (card) a.updatesCard(c);
      a.supportWidget(c);
    });
    a.window = w;
    ui::drive::Frames(*w, 2);
  }
  // The body of a destructor runs before the members are destroyed, so the application quits while
  // the window and the app still exist.
  ~screen() { application.Quit(); }

  // Looks in what has been drawn, so a test draws frames after changing state and before asking.
  bool shown(std::string_view name) { return ui::Find(*w, name).has_value(); }

  // open shows the panel; a window that sizes itself to its content takes
  // a few frames to settle.
  void open() {
    a.supportUI.open = true;
    ui::drive::Frames(*w, 3);
  }

  // typeInto focuses a named text box and types text into it.
  void typeInto(std::string_view name, std::string_view text) {
    // A failed ASSERT in a helper returns from the helper and not from the test. A missing box is
    // therefore recorded here with its name, and the test runs on.
    ASSERT_TRUE(ui::drive::ClickNamed(*w, name)) << name;
    ui::drive::Type(*w, text);
  }

  // fill types a ready form.
  void fill(std::string_view email = "ann@example.com") {
    typeInto("Support email", email);
    typeInto("Support title", "Export fails");
    typeInto("Support description", "It stops at 40%.");
    ui::drive::Frames(*w, 2);
  }

  // runUntil steps the application (hand-backs and frames) until done holds.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    // done is asked before the first step, so a condition that already holds returns true without
    // stepping. The deadline is looked at between steps and turns a result that never comes into
    // false instead of a hang.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      application.Step();
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  // back() on an empty list is undefined, so having no toast reads as an empty string.
  std::string lastToast() const { return a.toasts.empty() ? "" : a.toasts.back().title; }
};

TEST(SupportPanel, TheButtonOpensAndClosesItAndCloseClearsOpen) {
  screen s;
  EXPECT_FALSE(s.shown("Support email"));
  ASSERT_TRUE(ui::drive::ClickNamed(*s.w, "Support"));
  EXPECT_TRUE(s.a.supportUI.open);
  // The click has already set the flag, but the panel's widgets can be found once frames have been
  // drawn with it set.
  ui::drive::Frames(*s.w, 3);
  for (auto name : {"Support email", "Support title", "Support description", "Send", "Close"}) {
    EXPECT_TRUE(s.shown(name)) << name;
  }
  ASSERT_TRUE(ui::drive::ClickNamed(*s.w, "Close"));
  EXPECT_FALSE(s.a.supportUI.open);
  ui::drive::Frames(*s.w, 1);
  EXPECT_FALSE(s.shown("Support email"));
  // The panel was closed by Close, so the first click opens it again and the second one closes it.
  ASSERT_TRUE(ui::drive::ClickNamed(*s.w, "Support"));
  ASSERT_TRUE(ui::drive::ClickNamed(*s.w, "Support"));
  EXPECT_FALSE(s.a.supportUI.open) << "a second click on the button closes it";
}

TEST(SupportPanel, StandsAtTheBottomLeftOfTheContentArea) {
  screen s;
  s.open();
  auto send = ui::Find(*s.w, "Send");
  ASSERT_TRUE(send);
  // At rest the lower edge of Send is at 700 - 16 - 16 = 668. During the entrance it starts 8
  // lower, at 676, and this check has to run before the animation has moved it by more than the
  // tolerance.
  EXPECT_NEAR(send->y + send->h, 700 - 16 - 16 + 8, 2) << "the panel enters from 8 lower";
  std::this_thread::sleep_for(250ms);  // the entrance follows the clock of the frames
  ui::drive::Frames(*s.w, 2);
  auto email = ui::Find(*s.w, "Support email");
  send = ui::Find(*s.w, "Send");
  ASSERT_TRUE(email && send);
  // In numbers, the boxes start at x = 34 and are 324 wide, and Send ends at x = 358, which is the
  // same right edge as 34 + 324.
  EXPECT_NEAR(email->x, 16 + 18, 1) << "16 from the left edge, then the padding";
  EXPECT_NEAR(email->w, 360 - 2 * 18, 1) << "the boxes fill the panel's inner width";
  EXPECT_NEAR(send->y + send->h, 700 - 16 - 16, 2) << "16 from the bottom edge, then the padding";
  EXPECT_NEAR(send->x + send->w, 16 + 360 - 18, 2) << "the send row is aligned to the end";
}

TEST(SupportPanel, SendingSucceedsClearsTheTextsAndTellsWhereTheReplyGoes) {
  loopback server;
  std::string body;
  server.srv().Post("/api/support", [&](const httplib::Request& req, httplib::Response& res) {
    // Written on the server's thread and read by the test after busy has gone false, when the
    // reply has been handled.
    body = req.body;
    // Keeps the reply back until release(), so the checks made while the send is running can't be
    // overtaken by its result.
    server.hold();
    res.set_content(R"({"email":"help@fernquill.example"})", "application/json");
  });
  screen s;
  s.open();
  // The spaces around the address are deliberate input: the request has to carry it trimmed, while
  // the text box keeps it exactly as typed.
  s.fill("  ann@example.com ");
  ASSERT_TRUE(ui::drive::ClickNamed(*s.w, "Send"));
  EXPECT_TRUE(s.a.supportUI.busy);

  // While it runs the fields are disabled and a second send is ignored.
  s.a.submitSupport("ann@example.com", "again", "again");
  ui::drive::Frames(*s.w, 2);
  ASSERT_TRUE(ui::drive::ClickNamed(*s.w, "Support title"));
  ui::drive::Type(*s.w, "!");
  EXPECT_EQ(s.a.supportUI.title, "Export fails") << "a disabled box takes no typing";

  server.release();
  ASSERT_TRUE(s.runUntil([&] { return !s.a.supportUI.busy; }));
  // Searches the raw body, so it also depends on the JSON being written without spaces after the
  // colons.
  EXPECT_NE(body.find(R"("email":"ann@example.com")"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("title":"Export fails")"), std::string::npos) << body;
  // The address in the toast comes from the server's reply (help@) and not from the one typed into
  // the form (ann@).
  EXPECT_EQ(s.lastToast(), "Sent. We'll reply to help@fernquill.example.");
  EXPECT_EQ(s.a.toasts.back().type, "success");
  EXPECT_FALSE(s.a.supportUI.open);
  EXPECT_EQ(s.a.supportUI.title, "");
  EXPECT_EQ(s.a.supportUI.description, "");
  EXPECT_EQ(s.a.supportUI.email, "  ann@example.com ") << "the address stays for the next request";
  EXPECT_EQ(s.a.supportUI.err, "");
}

TEST(SupportPanel, AnEmptyReplyGivesTheGenericText) {
  loopback server;
  // An empty body isn't valid JSON, yet status 200 still counts as sent; there is just no address
  // to name in the toast.
  server.reply(200, "");
  screen s;
  s.a.submitSupport("ann@example.com", "Crash", "It stopped.");
  ASSERT_TRUE(s.runUntil([&] { return !s.a.supportUI.busy; }));
  EXPECT_EQ(s.lastToast(), "Sent. We'll reply by email.");
}

TEST(SupportPanel, AFailureShowsUnderTheFormAndKeepsEverything) {
  loopback server;
  // Atomic because the handler reads it on the server's thread while the test changes it between
  // the two sends.
  std::atomic<int> status{429};
  server.srv().Post("/api/support", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(status == 429 ? R"({"error":"Too many requests. Try again in an hour."})" : "{}",
                    "application/json");
  });
  screen s;
  s.open();
  s.fill();
  ASSERT_TRUE(ui::drive::ClickNamed(*s.w, "Send"));
  ASSERT_TRUE(s.runUntil([&] { return !s.a.supportUI.busy; }));
  // The error text of the reply is shown word for word.
  EXPECT_EQ(s.a.supportUI.err, "Too many requests. Try again in an hour.");
  EXPECT_TRUE(s.a.supportUI.open);
  EXPECT_EQ(s.a.supportUI.title, "Export fails");
  EXPECT_EQ(s.a.supportUI.description, "It stops at 40%.");
  EXPECT_TRUE(s.a.toasts.empty());

  // Sending again clears the old failure.
  status = 200;
  // Draws the form again with busy off, so that the next click meets an enabled Send.
  ui::drive::Frames(*s.w, 2);
  ASSERT_TRUE(ui::drive::ClickNamed(*s.w, "Send"));
  // The old error is gone as soon as the send starts, before its result is known.
  EXPECT_EQ(s.a.supportUI.err, "");
  ASSERT_TRUE(s.runUntil([&] { return !s.a.supportUI.busy; }));
  EXPECT_EQ(s.lastToast(), "Sent. We'll reply by email.");
}

TEST(SupportPanel, ANetworkFailureReadsPlainly) {
  screen s;
  // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
  // without touching a real network. It has to be set before the send.
  testing_support::ScopedEnv url("FERNQUILL_SUPPORT_URL", "http://127.0.0.1:1/api/support");
  s.a.submitSupport("ann@example.com", "Crash", "It stopped.");
  ASSERT_TRUE(s.runUntil([&] { return !s.a.supportUI.busy; }));
  EXPECT_EQ(s.a.supportUI.err, "couldn't reach Fernquill: check your connection");
}

TEST(SupportPanel, SendIsRefusedUntilTheFormIsReady) {
  loopback server;
  server.reply(200, "{}");
  struct row {
    const char* email;
    std::string title;
    const char* why;
  };
  std::string title121;
  // Adds one character of two UTF-8 bytes per turn, giving 121 characters in 242 bytes.
  for (int i = 0; i < 121; i++) title121 += "\xC3\xA9";
  for (const row& r : {row{"Ann <ann@example.com>", "Crash", "display name"},
                       row{"ann@localhost", "Crash", "domain without a dot"},
                       row{"ann@example.com", title121, "121-character title"}}) {
    // A new screen per row, so a field or an error left by one case can't decide the next.
    screen s;
    s.open();
    s.a.supportUI.email = r.email;
    s.a.supportUI.title = r.title;
    s.a.supportUI.description = "It stopped.";
    ui::drive::Frames(*s.w, 2);
    // The click itself succeeds even on a refused form. The refusal shows in busy staying false
    // and in the request count after the loop.
    ASSERT_TRUE(ui::drive::ClickNamed(*s.w, "Send")) << r.why;
    EXPECT_FALSE(s.a.supportUI.busy) << r.why;
  }
  EXPECT_EQ(server.requests, 0);
}

TEST(SupportPanel, AResultArrivingAfterTheSendWasClosedStillShows) {
  loopback server;
  server.srv().Post("/api/support", [&](const httplib::Request&, httplib::Response& res) {
    server.hold();
    // The key is spelled with a capital E here and in lower case in the earlier test; both have to
    // be understood.
    res.set_content(R"({"Email":"help@example.com"})", "application/json");
  });
  screen s;
  s.a.supportUI.open = true;
  s.a.supportUI.email = "ann@example.com";
  s.a.submitSupport("ann@example.com", "Crash", "It stopped.");
  // The Support button was drawn by the constructor's frames, so it can be clicked without drawing
  // the opened panel first.
  ASSERT_TRUE(ui::drive::ClickNamed(*s.w, "Support"));
  EXPECT_FALSE(s.a.supportUI.open);
  server.release();
  ASSERT_TRUE(s.runUntil([&] { return !s.a.supportUI.busy; }));
  EXPECT_EQ(s.lastToast(), "Sent. We'll reply to help@example.com.");
}

// ---- The updates card ----

TEST(UpdatesCard, WithoutAnUpdaterSaysTheCopyDoesntUpdateItself) {
  screen s;
  // Having no registered module is a success, not an error, and shows in updater staying false.
  ASSERT_TRUE(s.a.useUpdater(s.application)) << "this platform registers nothing and nothing fails";
  EXPECT_FALSE(s.a.updater);
  s.card = true;
  ui::drive::Frames(*s.w, 2);
  EXPECT_FALSE(s.shown("Check for updates\u2026"));
  EXPECT_FALSE(s.shown("Check for updates automatically"));
}

TEST(UpdatesCard, EnabledUpdaterChecksNowAndFlipsAutomaticChecks) {
  auto module = std::make_shared<fakeUpdater>();
  module->available = "0.9.0";
  // Has to be in place before useUpdater() is called, since that call takes up the registered
  // module.
  ScopedRegistration registration(module);
  screen s;
  ASSERT_TRUE(s.a.useUpdater(s.application));
  EXPECT_TRUE(s.a.updater);
  s.card = true;
  ui::drive::Frames(*s.w, 2);
  ASSERT_TRUE(ui::drive::ClickNamed(*s.w, "Check for updates\u2026"));
  EXPECT_EQ(module->checks, 1);
  ASSERT_TRUE(ui::drive::ClickNamed(*s.w, "Check for updates automatically"));
  EXPECT_FALSE(module->automatic);
  ASSERT_TRUE(ui::drive::ClickNamed(*s.w, "Check for updates automatically"));
  EXPECT_TRUE(module->automatic);

  // Once disabled for the process, the answer is kept: the card stays as it was.
  module->enabled = false;
  ui::drive::Frames(*s.w, 2);
  EXPECT_TRUE(s.shown("Check for updates\u2026"));
  // Frames were drawn before and after the module was disabled, yet it was asked once: drawing the
  // card reuses the first answer.
  EXPECT_EQ(module->enabledAsked, 1);
}

TEST(UpdatesCard, ADisabledModuleShowsNeitherButtonNorSwitch) {
  auto module = std::make_shared<fakeUpdater>();
  module->enabled = false;
  // A version is announced on purpose, to show that a disabled module also keeps it out of the
  // status line, which falls back to name and version.
  module->available = "0.9.0";
  ScopedRegistration registration(module);
  screen s;
  ASSERT_TRUE(s.a.useUpdater(s.application));
  s.card = true;
  ui::drive::Frames(*s.w, 2);
  EXPECT_FALSE(s.shown("Check for updates\u2026"));
  EXPECT_FALSE(s.shown("Check for updates automatically"));
  EXPECT_EQ(fernquill::updateStatus(fernquill::updaterEnabled(s.a.updater), fernquill::catppuccin(false)).text,
            "Fernquill " + fernquill::appVersion());
}

TEST(UseUpdater, ARegistrationErrorIsReturned) {
  ScopedRegistration registration(std::unexpected(base::Error("no feed key")));
  screen s;
  auto st = s.a.useUpdater(s.application);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "no feed key");
  EXPECT_FALSE(s.a.updater);
}

TEST(UseUpdater, ChangeNoticesFromAnyThreadRedrawOnceTheWindowExists) {
  auto module = std::make_shared<fakeUpdater>();
  ScopedRegistration registration(module);
  testing_support::ScopedHome home;
  // Built by hand instead of through screen, because this test needs the real Run() loop and a
  // stretch in which the application is ready but has no window.
  ui::Application application({.headless = true});
  fernquill::app a;
  ASSERT_TRUE(a.useUpdater(application));
  EXPECT_EQ(module->Subscribers(), 0) << "it subscribes once the application is ready";

  int subscribed = 0;
  uint64_t before = 0;
  bool redrawn = false;
  std::shared_ptr<ui::Window> w;
  std::function<void()> waitForFrame;
  // Ends the wait below when no redraw comes, so a failure quits the loop instead of blocking the
  // test.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  application.OnReady([&] {
    subscribed = module->Subscribers();
    // Before the window exists a notice queues nothing.
    std::thread([&] { module->Change(); }).join();
    // Posted so that the window is created in a later turn of the loop, after the notice sent
    // above.
    application.Post([&] {
      w = application.NewWindow({.title = "t", .width = 320, .height = 200});
      w->SetContent([](ui::Ctx&) {});
      a.window = w;
      application.Post([&] {
        // The count is taken before the notice is sent, so a frame drawn because of it is sure to
        // be higher.
        before = w->FrameCount();
        std::thread([&] { module->Change(); }).join();
        // Re-arms itself every 2 ms until a frame has been drawn or the deadline has passed. It is
        // declared outside the callbacks because it refers to itself and has to outlive them.
        waitForFrame = [&] {
          if (w->FrameCount() > before || std::chrono::steady_clock::now() > deadline) {
            redrawn = w->FrameCount() > before;
            application.Quit();
            return;
          }
          application.AfterFunc(2ms, waitForFrame);
        };
        application.AfterFunc(2ms, waitForFrame);
      });
    });
  });
  // Blocks until waitForFrame calls Quit(), so the checks below see the final values.
  ASSERT_TRUE(application.Run());
  EXPECT_EQ(subscribed, 1);
  EXPECT_TRUE(redrawn) << "a notice redraws the window";
}

}  // namespace
