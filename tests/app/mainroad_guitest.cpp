// The main road in the real program under Xvfb, signed in to the stand-in
// as demo: a dropped 1920×1080 clip becomes a draft, is described (title
// and description typed into the form), trimmed in the editor, rendered and
// uploaded with "Render and upload", listed in the Workspace with its
// metadata, submitted through the four checks, and shown as pending review
// on the Submitted page. The stand-in's state agrees at the end. Screenshots
// go to the build's "screenshots" folder.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/gui_driver.hpp"
#include "media/probe.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "app/shots.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;

TEST(MainRoad, ImportDescribeEditRenderUploadSeeInWorkspaceAndSubmit) {
  testing_support::ScopedHome home;
  testing_support::PortalStandin portal;
  portal.Server().WithState([](standin::State& st) { st.processingDelay = std::chrono::milliseconds(500); });
  auto clip = testing_support::MakeClip(home.Path() / "footage" / "Harbour dawn.mp4",
                                        {.width = 1920, .height = 1080, .duration = 8,
                                         .extraArgs = {"-preset", "ultrafast"}})
                  .string();
  const std::string title = "Fishing boats leave the harbour at dawn";
  const std::string description = "Small fishing boats motor out of a stone harbour as the sun rises.";

  guitest::windowDriver r;
  std::string id, footageID, uploadedFile, trim;
  auto ready = [&](fernquill::app&) { r.main->Drop({clip}); };
  ASSERT_EQ(r.runProgram(portal.Client("demo"), ready, [&](fernquill::app& a) {
    // Import: the dropped clip becomes a checked draft.
    ASSERT_TRUE(r.until([&] { return a.library.Clips.size() == 1 && a.imports.empty(); }, 180s))
        << "the clip was not imported";
    id = r.ui([&] {
      a.selected = 0;
      return a.library.Clips[0].ID;
    });
    ASSERT_TRUE(r.until([&] { return !a.checking(id); }, 180s)) << "the picture check did not end";

    // Describe: title and description typed into the form; keywords and
    // category set as the keyword tools and the category list leave them.
    ASSERT_TRUE(r.typeInto("Title", title, [&] { return a.library.ByID(id)->Title; }))
        << "the typed title did not reach the draft: " << r.ui([&] { return a.library.ByID(id)->Title; });
    ASSERT_TRUE(r.typeInto("Description", description, [&] { return a.library.ByID(id)->Description; }))
        << "the typed description did not reach the draft";
    r.shot("mainroad-described.png");
    r.ui([&] {
      auto& d = *a.library.ByID(id);
      d.Keywords = {"harbour", "boats", "dawn", "fishing", "sea", "morning", "water", "coast"};
      d.Details.CategoryID = 7;
      a.libraryEdited();
    });

    // Edit: trimmed in the editor to 1–6.5 s, then Done.
    ASSERT_TRUE(r.clickUntil("Edit video", [&] { return a.editor && a.editor->clipID == id; }));
    ASSERT_TRUE(r.until([&] { return a.clipPlayer.player != nullptr; }, 60s));
    r.ui([&] {
      auto& d = *a.library.ByID(id);
      d.Edit.In = 1;
      d.Edit.Out = 6.5;
      a.editChanged();
    });
    r.shot("mainroad-editor.png");
    ASSERT_TRUE(r.clickUntil("Done", [&] { return a.editor == nullptr; }));

    // Render and upload: the trimmed draft renders first, then goes up and
    // is linked to its footage once the portal lists it.
    ASSERT_TRUE(r.clickUntil("Render and upload", [&] { return a.renders.contains(id) || a.uploadBusy(); }));
    r.shot("mainroad-uploading.png");
    ASSERT_TRUE(r.until([&] {
      auto& d = *a.library.ByID(id);
      return d.Status == "Uploaded" && !d.RemoteID.empty();
    }, 300s)) << "the draft was not uploaded and linked";
    r.ui([&] {
      auto& d = *a.library.ByID(id);
      footageID = d.RemoteID;
      uploadedFile = a.uploadFile(d).first;
      trim = fmt::format("in {} out {}", d.Edit.In, d.Edit.Out);
    });
    r.shot("mainroad-uploaded.png");

    // The Workspace lists it with the metadata typed.
    ASSERT_TRUE(r.clickUntil("Workspace", [&] { return a.page == "Workspace"; }));
    ASSERT_TRUE(r.until([&] {
      if (a.ws.loading) return false;
      for (const auto& f : a.ws.items) {
        if (f.ID == footageID) return true;
      }
      if (!a.ws.loading) a.loadWorkspace();
      return false;
    }, 120s)) << "the Workspace does not list the upload";
    r.ui([&] {
      a.ws.selected = footageID;
      for (const auto& f : a.ws.items) {
        if (f.ID == footageID) {
          EXPECT_EQ(f.Title, title);
          EXPECT_EQ(f.Description, description);
        }
      }
    });
    r.shot("mainroad-workspace.png");

    // Submit through the four checks.
    ASSERT_TRUE(r.clickUntil("Submit for review\u2026", [&] { return a.confirmSubmit; }));
    const char* const checks[4] = {
        "Metadata is accurate, in English and follows the guidelines",
        "Releases are attached for recognizable people and property, or the clip is editorial",
        "No known restrictions are breached (trademarks, locations, likenesses)",
        "The clip meets the quality standards: steady, sharp, well exposed, no noise",
    };
    for (size_t i = 0; i < 4; ++i) {
      ASSERT_TRUE(r.clickUntil(checks[i], [&] { return bool(a.submitChecks[i]); }));
    }
    r.shot("mainroad-submit.png");
    ASSERT_TRUE(r.clickUntil("Submit", [&] { return !a.confirmSubmit; }));

    // The Submitted page shows it pending review.
    ASSERT_TRUE(r.until([&] {
      for (const auto& f : a.ws.items) {
        if (f.ID == footageID) return false;
      }
      return !a.ws.loading;
    }, 60s)) << "the submitted clip stayed in the Workspace";
    ASSERT_TRUE(r.clickUntil("Submitted", [&] { return a.page == "Uploaded"; }));
    ASSERT_TRUE(r.until([&] {
      for (const auto& f : a.remote.items) {
        if (f.ID == footageID) return fernquill::statusLabel(f.Status) == "Pending review";
      }
      return false;
    }, 60s)) << "the Submitted page does not show the clip pending review";
    r.shot("mainroad-submitted.png");
  }), 0);

  // The stand-in holds the footage, submitted, with the typed metadata and
  // the rendered file's length.
  ASSERT_FALSE(footageID.empty());
  base::json footage;
  portal.Server().WithState([&](standin::State& st) {
    for (const auto& f : st.footage) {
      if (f.value("footageId", "") == footageID) footage = base::json::parse(f.dump());
    }
  });
  ASSERT_FALSE(footage.is_null());
  EXPECT_EQ(footage.value("footageTitle", ""), title);
  EXPECT_EQ(footage.value("transitionStatus", ""), "pending review");
  EXPECT_EQ(footage.value("stage", ""), "submitted");
  auto details = media::ProbeDetails(base::Context(), uploadedFile);
  ASSERT_TRUE(details) << details.error().Text();
  EXPECT_NEAR(details->Duration, 5.5, 0.1) << uploadedFile << ", " << trim;
}

}  // namespace
