// The real program under Xvfb, restarted with a draft sent to the stand-in
// but not listed yet: left alone on the Drafts page, it looks for the draft
// again by itself and links it once the stand-in has processed the file.
// Nothing is clicked, typed or drawn by the test until the draft links.
#include <gtest/gtest.h>

#include <thread>

#include "app/app.hpp"
#include "app/gui_driver.hpp"
#include "library/folders.hpp"
#include "library/library.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(PeriodicWindow, ARestartedProgramLinksASentDraftWithNoInput) {
  testing_support::ScopedHome home;
  testing_support::PortalStandin portal;
  portal.Server().WithState([](standin::State& st) { st.processingDelay = 2s; });
  auto source = testing_support::MakeClip(home.Path() / "footage" / "harbour-late.mp4", {.duration = 2});

  // drafts.json as the run before the restart left it: the draft was sent
  // under its name by the demo member and is not linked yet.
  {
    fs::path master = *library::WorkDir("000000000000000000000d01") / "master.mp4";
    fs::create_directories(master.parent_path());
    fs::copy_file(source, master);
    library::Library lib;
    auto d = library::NewClip("000000000000000000000d01", source.string(), master.string(), "fp-d01", false,
                              media::Details{}, base::Time::Now());
    d.Unchecked = false;
    d.Title = "Harbour late";
    d.UploadName = "harbour-late";
    d.SentName = "harbour-late.mp4";
    d.SentBy = "M10482";
    d.SentAt = base::Time::Now();
    d.Status = "Local draft";
    lib.Clips.push_back(d);
    ASSERT_TRUE(lib.Save(*library::ConfigFile("drafts.json")));
  }

  guitest::windowDriver r;
  // Looked for every two seconds instead of thirty, to keep the test short.
  auto ready = [](fernquill::app& a) { a.uploadWaits.lookUp = 2s; };
  ASSERT_EQ(r.runProgram(portal.Client("demo"), ready, [&](fernquill::app& a) {
    // The first look-up after the start finds nothing: the portal has not
    // received the file yet.
    ASSERT_TRUE(r.until([&] { return a.sent.at != base::Clock::time_point{} && !a.sent.running; }, 60s));
    ASSERT_TRUE(r.ui([&] { return a.library.Clips.at(0).RemoteID.empty(); }));

    // The portal receives it now and lists it after its processing delay.
    auto uploader = std::make_shared<portal::Session>();
    uploader->account = portal.Client("demo");
    auto sent = uploader->UploadAs(base::Context(), source.string(), "harbour-late.mp4");
    ASSERT_TRUE(sent) << sent.error().Text();

    // The window is left alone: the draft links by itself.
    EXPECT_TRUE(r.until([&] { return !a.library.Clips.at(0).RemoteID.empty(); }, 120s))
        << "the sent draft was not looked for while the window was idle";
    r.shot("periodic-linked.png");
  }), 0);
}

}  // namespace
