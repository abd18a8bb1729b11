// The Releases card of a clip on the program's Workspace page in a real
// window under Xvfb, signed in to the stand-in as demo: a property release
// uploaded from a generated JPEG and attached, a model release uploaded from
// a PDF given its details and attached, an earlier release attached and one
// detached, an unused one deleted, and the submit dialog naming what is
// attached. Writes releases-card.png, releases-model-details.png,
// releases-delete.png and releases-submit.png.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <algorithm>
#include <chrono>

#include "app/app.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "app/shots.hpp"
#include "app/signin_helpers.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string sha256(const std::string& bytes) {
  unsigned char h[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), h);
  std::string out;
  for (unsigned char c : h) out += fmt::format("{:02x}", c);
  return out;
}

TEST(ReleasesWindow, UploadsAttachesDetachesAndDeletes) {
  testing_support::ScopedHome home;
  apptest::memoryKeeper keeper;
  testing_support::PortalStandin portal;
  auto session = std::make_shared<portal::Session>();
  session->account = portal.Client("demo");

  // The scans: a JPEG that ffmpeg makes and a small PDF.
  fs::path jpeg = home.Path() / "Harbour crane.jpg";
  ASSERT_EQ(testing_support::RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x180", "-frames:v",
                                      "1", jpeg.string()}),
            0);
  fs::path pdf = home.Path() / "Ines Duarte.pdf";
  testing_support::WriteFile(pdf, "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
  std::string chosen;
  auto savedDialog = fernquill::openFilesDialog;
  fernquill::openFilesDialog = [&](const fernquill::fileDialog&) -> base::Result<std::vector<std::string>> {
    return std::vector<std::string>{chosen};
  };

  portal::Footage clip;
  ui::Application application;
  fernquill::app a;
  std::shared_ptr<fernquill::releaseState> st;
  std::string uploadedP, uploadedM, note, finalErr;
  bool completed = false, shownNote = false;
  std::chrono::steady_clock::time_point shotAt{};

  auto idle = [&] { return st && st->loaded && !st->loading && st->busy.empty(); };
  auto byName = [&](const std::string& name) {
    for (const auto* list : {&st->model, &st->property}) {
      for (const auto& r : *list) {
        if (r.Name == name) return r;
      }
    }
    return portal::Release{};
  };
  // The steps: each starts one thing; the next runs once the card is idle
  // again (under a generous limit for the whole run).
  std::vector<std::function<void(ui::Window&)>> steps = {
      [&](ui::Window&) {
        chosen = jpeg.string();
        a.uploadReleaseFile(st, "P", clip);
      },
      [&](ui::Window&) {
        uploadedP = byName("Harbour crane.jpg").ID;
        chosen = pdf.string();
        a.uploadReleaseFile(st, "M", clip);
      },
      [&](ui::Window&) {
        // The model details dialog, filled in as a user would.
        ASSERT_TRUE(st->details);
        auto& md = *st->details;
        md.ethnicity = "Southeast Asian";
        md.age = "30-39";
        md.gender = "female";
        md.dob = base::Time::Date(1991, 7, 14);
        shotAt = std::chrono::steady_clock::now() + 800ms;
      },
      [&](ui::Window& w) {
        apptest::saveShot(w, "releases-model-details.png");
        uploadedM = st->details->release.ID;
        auto details = std::move(*st->details);
        st->details.reset();
        a.saveModelDetails(st, clip, std::move(details));
      },
      [&](ui::Window&) { a.attachRelease(st, clip, byName("Lighthouse keeper's cottage")); },
      [&](ui::Window&) { a.detachRelease(st, clip, byName("Harbour crane.jpg")); },
      [&](ui::Window&) {
        st->pickKind = "open";
        st->deleting = byName("Rooftop mural - property release");
        st->deleteOpen = true;
        shotAt = std::chrono::steady_clock::now() + 800ms;
      },
      [&](ui::Window& w) {
        apptest::saveShot(w, "releases-delete.png");
        auto r = *st->deleting;
        st->deleting.reset();
        st->deleteOpen = false;
        a.deleteRelease(st, clip, r);
      },
      [&](ui::Window& w) {
        for (int i = 0; i < 3; ++i) w.Frame();
        apptest::saveShot(w, "releases-card.png");
        note = a.releaseNote(clip);
        finalErr = st->err;
        a.confirmSubmit = true;
        shotAt = std::chrono::steady_clock::now() + 800ms;
      },
      [&](ui::Window& w) {
        apptest::saveShot(w, "releases-submit.png");
        shownNote = ui::Find(w, note).has_value();
        a.confirmSubmit = false;
        completed = true;
      },
  };
  // A dialog's picture is taken once it has faded in and taken its size.
  auto shotDue = [&] { return std::chrono::steady_clock::now() > shotAt; };
  auto isAttached = [&](const std::string& name) { return byName(name).Attached(clip.ID); };
  std::vector<std::function<bool()>> done = {
      [&] { return isAttached("Harbour crane.jpg"); },
      [&] { return st->details.has_value(); },
      shotDue,
      [&] { return isAttached("Ines Duarte.pdf"); },
      [&] { return isAttached("Lighthouse keeper's cottage"); },
      [&] { return !isAttached("Harbour crane.jpg"); },
      shotDue,
      [&] { return byName("Rooftop mural - property release").ID.empty(); },
      shotDue,
  };
  size_t next = 0;
  auto deadline = std::chrono::steady_clock::now() + 90s;
  std::function<void()> tick;
  tick = [&] {
    auto w = a.shell->window();
    w->Frame();
    if (std::chrono::steady_clock::now() > deadline) {
      application.Quit();
      return;
    }
    // The clip is picked on the page once the Workspace is listed; its
    // card's state exists once the inspector has drawn it.
    if (clip.ID.empty()) {
      if (a.ws.loaded && !a.ws.loading && !a.ws.items.empty()) {
        clip = a.ws.items.front();
        for (const auto& f : a.ws.items) {
          if (!f.Title.empty()) {
            clip = f;
            break;
          }
        }
        a.ws.selected = clip.ID;
      }
      application.AfterFunc(20ms, tick);
      return;
    }
    if (auto it = a.releases.find(clip.ID); it != a.releases.end()) st = it->second;
    // Each step runs once the card is idle and the step before it has
    // shown its effect in the lists.
    bool ready = idle() && (next == 0 || done[next - 1]());
    if (idle() && !st->err.empty()) {
      finalErr = st->err;
      application.Quit();
      return;
    }
    if (ready && next < steps.size()) {
      steps[next++](*w);
      if (next == steps.size()) {
        application.Quit();
        return;
      }
    }
    application.AfterFunc(20ms, tick);
  };
  application.OnReady([&] {
    // Tall enough that the inspector shows the Releases card under the form.
    ASSERT_TRUE(apptest::openSignedIn(a, session, 1400, 2000));
    a.openWorkspace();
    application.Post(tick);
  });
  auto ran = application.Run();
  EXPECT_TRUE(ran) << ran.error().Text();
  fernquill::openFilesDialog = savedDialog;
  a.signIn.session.reset();
  session.reset();

  ASSERT_TRUE(completed) << "stopped at step " << next << ": " << finalErr;
  EXPECT_TRUE(finalErr.empty()) << finalErr;
  // The clip's own earlier release stays; the new ones are named.
  EXPECT_TRUE(note.ends_with("Ines Duarte.pdf, Lighthouse keeper's cottage.")) << note;
  EXPECT_EQ(note.find("Harbour crane.jpg"), std::string::npos) << note;
  EXPECT_TRUE(shownNote) << "the submit dialog names what is attached";

  // The stand-in agrees.
  auto docs = portal.Server().WithState([](standin::State& s) { return s.documents; });
  auto doc = [&](const std::string& id) {
    for (const auto& d : docs) {
      if (d.value("documentId", "") == id) return d;
    }
    return base::ojson();
  };
  auto attached = [&](const base::ojson& d) {
    std::vector<std::string> out;
    for (const auto& f : d.value("FootageDocuments", base::ojson::array())) {
      out.push_back(f["footageId"].is_string() ? f["footageId"].get<std::string>() : f["footageId"].dump());
    }
    return out;
  };
  auto p = doc(uploadedP), m = doc(uploadedM);
  ASSERT_FALSE(p.is_null());
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(p.value("sha256", ""), sha256(testing_support::ReadFile(jpeg)));
  EXPECT_EQ(m.value("sha256", ""), sha256(testing_support::ReadFile(pdf)));
  EXPECT_TRUE(attached(p).empty()) << "detached";
  EXPECT_EQ(attached(m), (std::vector<std::string>{clip.ID}));
  EXPECT_EQ(m.value("gender", ""), "female");
  EXPECT_EQ(m.value("DOBOfModel", ""), "1991-07-14T00:00:00Z");
  EXPECT_EQ(attached(doc("D0906")), (std::vector<std::string>{clip.ID}));
  EXPECT_TRUE(doc("D0908").is_null()) << "deleted";
}

}  // namespace
