// The Releases card of a Workspace clip on the headless toolkit against
// the stand-in: loading, attaching, detaching, uploading, the model
// details and delete dialogs, and the submit dialog's summary line.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/page_fixture.hpp"
#include "portal/standin_helpers.hpp"
#include "app/signin_helpers.hpp"

namespace {

using namespace std::chrono_literals;
using fernquill::releaseState;
using standin::Fault;

// Builds a release with just the four fields these tests compare; the rest keep their defaults.
// attachedTo holds clip ids, and left out it gives a release attached to nothing.
portal::Release rel(std::string id, std::string kind, std::string name, std::vector<std::string> attachedTo = {}) {
  portal::Release r;
  r.ID = std::move(id);
  r.Kind = std::move(kind);
  r.Name = std::move(name);
  r.AttachedTo = std::move(attachedTo);
  return r;
}

// The id is the key of the app's releases map, so two clips made with the same id share one card
// state.
portal::Footage clipWith(std::string id, bool editorial = false) {
  portal::Footage f;
  f.ID = std::move(id);
  f.Editorial = editorial;
  return f;
}

std::string sha256(const std::string& bytes) {
  unsigned char h[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), h);
  std::string out;
  for (unsigned char c : h) out += fmt::format("{:02x}", c);
  return out;
}

// ---------------------------------------------------------------------------
// Values

TEST(ReleaseNote, Cases) {
  // hasState tells an app with no entry for the clip from one whose entry exists but has not
  // loaded; both must give the same note.
  struct tc {
    std::string name;
    bool hasState, loaded, editorial;
    std::vector<portal::Release> model, property;
    std::string want;
  };
  // The clip under test is F1. "other" belongs to F2 and must not be counted: with {m, other} the
  // note is "1 attached: Ana." The "not loaded" case also holds m in its list, which shows that
  // the loaded flag decides before the list contents do.
  auto m = rel("D1", "M", "Ana", {"F1"});
  auto p = rel("D2", "P", "Mill", {"F1"});
  auto other = rel("D3", "M", "Someone else", {"F2"});
  std::vector<tc> cases = {
      {"no state", false, false, false, {}, {}, "Releases not loaded yet."},
      {"not loaded", true, false, false, {m}, {}, "Releases not loaded yet."},
      {"editorial, none", true, true, true, {other}, {}, "No releases attached; the clip is marked editorial."},
      {"none", true, true, false, {other}, {}, "No releases attached."},
      {"one", true, true, false, {m, other}, {}, "1 attached: Ana."},
      {"model then property", true, true, false, {m}, {p}, "2 attached: Ana, Mill."},
  };
  // Each case gets a new app, so no entry for F1 is left over from the case before.
  for (const auto& t : cases) {
    fernquill::app a;
    if (t.hasState) {
      auto st = std::make_shared<releaseState>();
      st->loaded = t.loaded;
      st->model = t.model;
      st->property = t.property;
      a.releases["F1"] = st;
    }
    EXPECT_EQ(a.releaseNote(clipWith("F1", t.editorial)), t.want) << t.name;
    // The note must look the clip up without inserting it. Reading the map with operator[] would
    // add an empty entry and fail the "no state" case.
    EXPECT_EQ(a.releases.contains("F1"), t.hasState) << t.name << ": the note makes no state";
  }
}

TEST(ReleaseState, AttachedListsModelReleasesFirstInListOrder) {
  // The property list is filled first on purpose: the expected order, M2, M3, P1, P3, then has to
  // come from attached() itself. P3 is on both F and G and still counts for F. earlier() gives
  // what is left, M1 and P2, also with model releases first.
  releaseState st;
  st.property = {rel("P1", "P", "p1", {"F"}), rel("P2", "P", "p2"), rel("P3", "P", "p3", {"F", "G"})};
  st.model = {rel("M1", "M", "m1"), rel("M2", "M", "m2", {"F"}), rel("M3", "M", "m3", {"F"})};
  std::vector<std::string> got, rest;
  for (const auto& r : st.attached("F")) got.push_back(r.ID);
  for (const auto& r : st.earlier("F")) rest.push_back(r.ID);
  EXPECT_EQ(got, (std::vector<std::string>{"M2", "M3", "P1", "P3"}));
  EXPECT_EQ(rest, (std::vector<std::string>{"M1", "P2"}));
}

// ---------------------------------------------------------------------------
// The card against the stand-in

struct releasesPage : pagetest::page {
  apptest::memoryKeeper keeper;
  testing_support::PortalStandin portal;
  // The window's content reads this on every draw, so a test can switch the card to another clip
  // by assigning to it.
  portal::Footage clip;
  // What the file dialog answers: a path, or nothing (cancelled).
  std::string answer;
  // Counts the calls of the file dialog. A cancelled dialog leaves no error and no request, so a
  // change in this count is how a test knows that it was answered.
  int dialogs = 0;
  fernquill::fileDialog asked;
  // openFilesDialog is a global hook. The value found at construction is kept here and put back by
  // the destructor, so later tests don't call into a page that is gone.
  std::function<base::Result<std::vector<std::string>>(const fernquill::fileDialog&)> savedDialog;

  explicit releasesPage(std::string footageID = "7400200") : clip(clipWith(std::move(footageID))) {
    w->Resize(900, 1400);
    auto session = std::make_shared<portal::Session>();
    session->account = portal.Client("demo");
    a.signIn.session = session;
    a.signIn.authed = true;
    w->SetContent([this](ui::Ctx& c) {
      ui::BeginBox(c, {.padding = ui::Pad::All(16), .width = 420}, "inspector");
      a.releasesCard(c, clip);
      ui::EndBox(c);
    });
    savedDialog = fernquill::openFilesDialog;
    fernquill::openFilesDialog = [this](const fernquill::fileDialog& d) -> base::Result<std::vector<std::string>> {
      asked = d;
      ++dialogs;
      if (answer.empty()) return std::vector<std::string>{};
      return std::vector<std::string>{answer};
    };
  }
  ~releasesPage() {
    fernquill::openFilesDialog = savedDialog;
    a.signIn.session.reset();
    base::WaitForTasks(20s);
  }

  // Uses operator[], so it adds a null entry when the clip has no state yet. Call idle() or
  // loaded() before using the result. The shared pointer lets a test hold on to one state across a
  // reload.
  std::shared_ptr<releaseState> state() { return a.releases[clip.ID]; }
  size_t requests(std::string_view endpoint) {
    size_t n = 0;
    for (const auto& r : portal.Server().Requests()) n += r.endpoint == endpoint;
    return n;
  }
  // idle: no load and no operation runs, and the lists are loaded (or failed).
  bool idle() {
    // The last condition keeps a state that has not started its load from passing as finished: it
    // needs either loaded lists or an error. A failed load therefore also counts as idle, and
    // loaded() tells the two apart.
    return pumpUntil([&] {
      auto st = a.releases[clip.ID];
      return st && !st->loading && st->busy.empty() && (st->loaded || !st->err.empty());
    });
  }
  // Draws one frame first, because drawing the card is what creates its state and starts the load;
  // without it a newly assigned clip would have nothing to wait for. Returns false on a timeout
  // and also when the load ended in an error.
  bool loaded() {
    frames(1);
    return idle() && state()->loaded;
  }
  base::ojson document(const std::string& id) {
    return portal.Server().WithState([&](standin::State& st) {
      for (const auto& d : st.documents) {
        if (d.value("documentId", "") == id) return d;
      }
      return base::ojson();
    });
  }
  std::vector<std::string> attachedTo(const std::string& id) {
    std::vector<std::string> out;
    auto d = document(id);
    for (const auto& a : d.value("FootageDocuments", base::ojson::array())) {
      // The id may be stored as a string or as a number; dump() turns the number 7400200 into
      // "7400200", so both forms compare equal to a clip's id.
      out.push_back(a["footageId"].is_string() ? a["footageId"].get<std::string>() : a["footageId"].dump());
    }
    return out;
  }
  // uploadID is the id of the release uploaded under that file name.
  std::string uploadID(const std::string& fileName) {
    // Takes the first document with that file name and gives an empty string if there is none, so
    // callers check the result before they use it as an id.
    return portal.Server().WithState([&](standin::State& st) {
      for (const auto& d : st.documents) {
        if (d.value("fileName", "") == fileName) return d.value("documentId", "");
      }
      return std::string();
    });
  }
  // The file goes into the test's home folder. Its name matters, since the card shows it as the
  // name of the uploaded release.
  std::string file(const std::string& name, const std::string& bytes) {
    auto path = home.Path() / name;
    testing_support::WriteFile(path, bytes);
    return path.string();
  }
  void openEarlier() {
    // Stops as soon as pickKind is set and gives up after three tries without failing, so the
    // caller's next check reports it. The button's label contains the number of earlier releases,
    // which is why it is built again from the current state on each try.
    for (int i = 0; i < 3 && !a.releases[clip.ID]->pickKind.size(); ++i) {
      auto st = state();
      for (const auto& label : {fmt::format("Attach or delete an earlier release ({})", st->earlier(clip.ID).size())}) {
        click(label);
      }
      frames(2);
    }
  }
};

TEST(ReleasesCard, FirstDrawLoadsOnceAndAFailedLoadWaitsForTryAgain) {
  releasesPage p;
  p.portal.Server().SetFault("releases", Fault{.status = 500});
  p.frames(3);
  ASSERT_TRUE(p.idle());
  size_t first = p.requests("releases");
  // A full load makes two requests, models and then properties. With the first one failing the
  // second is not sent, so the count is 1 here and 3 after "Try again".
  EXPECT_EQ(first, 1u) << "one load; the property list waits for the model list";
  auto st = p.state();
  ASSERT_TRUE(st->err.starts_with("Couldn't load releases: ")) << st->err;
  // Extra frames give a card that reloads on every draw the chance to show itself in the request
  // count below.
  p.frames(5);
  EXPECT_TRUE(p.shows(st->err));
  EXPECT_TRUE(p.shows("Try again"));
  EXPECT_EQ(p.requests("releases"), first) << "no automatic retry";

  p.portal.Server().ClearFaults();
  ASSERT_TRUE(p.click("Try again"));
  ASSERT_TRUE(p.loaded());
  EXPECT_EQ(p.requests("releases"), first + 2);
  EXPECT_TRUE(st->err.empty());
  p.frames(2);
  EXPECT_TRUE(p.shows("Model release \u00b7 Ana Ribeiro - model release"));
  EXPECT_FALSE(p.shows("Try again"));
  EXPECT_EQ(p.a.releaseNote(p.clip), "1 attached: Ana Ribeiro - model release.");
}

TEST(ReleasesCard, TwoQuickAttachClicksMakeOneRequest) {
  releasesPage p;
  ASSERT_TRUE(p.loaded());
  p.openEarlier();
  ASSERT_EQ(p.state()->pickKind, "open");
  EXPECT_TRUE(p.shows("The model's signature is missing on page 2.") ||
              p.shows("rejected \u00b7 The model's signature is missing on page 2."));
  ASSERT_TRUE(p.click("Attach Harbour warehouse - property release"));
  // This click comes while the first attach is still running and must do nothing. Its result is
  // not checked, because only the single request counted below matters.
  p.click("Attach Lighthouse keeper's cottage");
  EXPECT_EQ(p.state()->busy, "Attaching");
  p.frames(1);
  EXPECT_TRUE(p.shows("Attaching\u2026"));
  ASSERT_TRUE(p.loaded());
  EXPECT_EQ(p.requests("attachReleases"), 1u);
  auto sent = base::ParseOrdered(p.portal.Requests("attachReleases")[0].body);
  ASSERT_TRUE(sent);
  std::vector<std::string> ids;
  for (const auto& r : (*sent)["listSelectedRelease"]) ids.push_back(r["documentId"].get<std::string>());
  // The attach request carries the clip's whole selection, not just the addition: D0901 was
  // attached before and D0904 is the one clicked.
  EXPECT_EQ(ids, (std::vector<std::string>{"D0901", "D0904"})) << "the kept release and the new one";
  EXPECT_EQ(p.a.releaseNote(p.clip), "2 attached: Ana Ribeiro - model release, Harbour warehouse - property release.");
}

TEST(ReleasesCard, NeedsEditsAndDeletableReleasesShowTheirActions) {
  releasesPage p;
  ASSERT_TRUE(p.loaded());
  p.openEarlier();
  p.frames(2);
  EXPECT_TRUE(p.shows("needs the model's details"));
  EXPECT_TRUE(p.shows("rejected \u00b7 The owner's name on the form doesn't match the property's records."));
  // "needs edits": Attach is there but does nothing.
  p.click("Attach Jonas Berg");
  EXPECT_TRUE(p.state()->busy.empty());
  // Delete… only on deletable releases.
  EXPECT_TRUE(p.shows("Delete\u2026 Jonas Berg"));
  EXPECT_FALSE(p.shows("Delete\u2026 Old mill - property release"));
  EXPECT_FALSE(p.shows("Delete\u2026 Ana Ribeiro - model release"));
  // And the links go to the portal's pages.
  std::vector<std::string> opened;
  // openURL is a global hook too. It is put back right after the two clicks, before the checks.
  auto savedURL = fernquill::openURL;
  fernquill::openURL = [&](const std::string& url) { opened.push_back(url); };
  p.click("Property release");
  p.click("Legal forms page");
  fernquill::openURL = savedURL;
  auto origin = p.portal.Settings().origin;
  EXPECT_EQ(opened, (std::vector<std::string>{origin + "/api/templates/6", origin + "/legal-forms"}));
}

TEST(ReleasesCard, DetachingTheOnlyReleaseSendsTheDetachThenAnEmptyList) {
  // This clip has D0904 as its only release, so the list left after detaching is empty and must
  // still be sent.
  releasesPage p("7400202");
  ASSERT_TRUE(p.loaded());
  p.frames(2);
  ASSERT_TRUE(p.click("Detach"));
  ASSERT_TRUE(p.loaded());
  std::vector<std::string> order;
  for (const auto& r : p.portal.Server().Requests()) {
    // Only these two endpoints are kept, so the list requests of the loads before and after don't
    // disturb the comparison.
    if (r.endpoint == "detachRelease" || r.endpoint == "attachReleases") order.push_back(r.endpoint);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"detachRelease", "attachReleases"}));
  auto sent = base::ParseOrdered(p.portal.Requests("attachReleases")[0].body);
  ASSERT_TRUE(sent);
  EXPECT_TRUE((*sent)["listSelectedRelease"].empty());
  EXPECT_TRUE(p.attachedTo("D0904").empty());
  EXPECT_EQ(p.a.releaseNote(p.clip), "No releases attached.");
}

TEST(ReleasesCard, APropertyUploadAttachesWithTheReleasesAlreadyAttached) {
  releasesPage p;
  ASSERT_TRUE(p.loaded());
  // The space after \xe0 is needed: a hex escape takes in every hex digit that follows, and the
  // next letter, "a", is one.
  std::string bytes = "\xff\xd8\xff\xe0 a signed property release scan";
  p.answer = p.file("Mill release.jpg", bytes);
  ASSERT_TRUE(p.click("Upload property release\u2026"));
  // The upload may start some time after the click. Without this wait loaded() could see the card
  // still idle from before and return too early.
  ASSERT_TRUE(p.pumpUntil([&] { return !p.state()->busy.empty() || p.requests("releaseUpload") > 0; }));
  ASSERT_TRUE(p.loaded());
  EXPECT_EQ(p.asked.title, "Choose a signed release");
  EXPECT_TRUE(p.asked.single);
  ASSERT_EQ(p.asked.filters.size(), 1u);
  EXPECT_EQ(p.asked.filters[0].name, "Release forms (JPG, PDF)");
  EXPECT_EQ(p.asked.filters[0].patterns,
            (std::vector<std::string>{"*.jpg", "*.jpeg", "*.pdf", "*.JPG", "*.JPEG", "*.PDF"}));
  std::string id = p.uploadID("Mill release.jpg");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(p.document(id).value("sha256", ""), sha256(bytes));
  EXPECT_EQ(p.attachedTo(id), (std::vector<std::string>{"7400200"}));
  // D0901 is attached to two clips. Sending it again for 7400200 must not take it off 7400206. The
  // ids are sorted because their order is not under test.
  auto kept = p.attachedTo("D0901");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"7400200", "7400206"}));
  EXPECT_FALSE(p.state()->details);
  EXPECT_EQ(p.a.releaseNote(p.clip), "2 attached: Ana Ribeiro - model release, Mill release.jpg.");
}

TEST(ReleasesCard, AModelUploadAsksForDetailsAndSavesThemBeforeAttaching) {
  releasesPage p;
  ASSERT_TRUE(p.loaded());
  std::string bytes = "%PDF-1.4 a signed model release";
  p.answer = p.file("Ines.pdf", bytes);
  ASSERT_TRUE(p.click("Upload model release\u2026"));
  ASSERT_TRUE(p.pumpUntil([&] { return p.state()->details.has_value(); }));
  ASSERT_TRUE(p.loaded());
  std::string id = p.uploadID("Ines.pdf");
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(p.attachedTo(id).empty()) << "a model release waits for its details";
  EXPECT_EQ(p.requests("attachReleases"), 0u);
  p.settle();
  EXPECT_TRUE(p.shows("Model details"));
  EXPECT_TRUE(p.shows("RuvirIve needs these for \u201cInes.pdf\u201d before reviewing it."));

  // A reference into the optional, valid only until the dialog closes and details is reset. It is
  // last used before the save that succeeds.
  auto& md = *p.state()->details;
  // The frames between the clicks let the opened list be drawn before an option is looked for. A
  // failed ASSERT in here leaves only the lambda, and the test goes on.
  auto pick = [&](std::string_view select, std::string_view option) {
    ASSERT_TRUE(p.click(select)) << select;
    p.frames(2);
    ASSERT_TRUE(p.click(option)) << option;
    p.frames(1);
  };
  // Judges the button by its effect: a working one starts an operation or closes the dialog. A
  // true result therefore means the save has already begun, so the test can get it only once,
  // after the checks that expect false.
  auto saveEnabled = [&] {
    p.click("Save and attach");
    return !p.state()->busy.empty() || !p.state()->details;
  };
  EXPECT_FALSE(saveEnabled());
  pick("Ethnicity", "Caucasian (White)");
  pick("Age", "70+");
  EXPECT_FALSE(saveEnabled());
  EXPECT_EQ(md.ethnicity, "Caucasian (White)");
  EXPECT_EQ(md.age, "70+");
  pick("Gender", "Female");
  EXPECT_EQ(md.gender, "female");
  EXPECT_FALSE(saveEnabled()) << "no date of birth yet";
  ASSERT_TRUE(p.click("Add date of birth"));
  p.frames(1);
  EXPECT_FALSE(md.dob.IsZero());
  // Replaces the date that the button filled in with a fixed one.
  md.dob = base::Time::Date(1948, 3, 9);
  p.frames(1);
  ASSERT_TRUE(saveEnabled());
  EXPECT_FALSE(p.state()->details) << "the dialog closes";
  EXPECT_EQ(p.state()->busy, "Saving model details");
  ASSERT_TRUE(p.loaded());
  EXPECT_TRUE(p.state()->err.empty()) << p.state()->err;
  auto doc = p.document(id);
  EXPECT_EQ(doc.value("gender", ""), "female");
  EXPECT_EQ(doc.value("age", ""), "70+");
  EXPECT_EQ(doc.value("ethnicity", ""), "Caucasian (White)");
  EXPECT_EQ(doc.value("sha256", ""), sha256(bytes));
  EXPECT_EQ(p.attachedTo(id), (std::vector<std::string>{"7400200"}));
  EXPECT_EQ(p.a.releaseNote(p.clip), "2 attached: Ana Ribeiro - model release, Ines.pdf.");
}

TEST(ReleasesCard, AFutureBirthDateLeavesTheErrorInTheCardAndAttachesNothing) {
  releasesPage p;
  ASSERT_TRUE(p.loaded());
  p.answer = p.file("Later.jpg", "\xff\xd8\xff scan");
  ASSERT_TRUE(p.click("Upload model release\u2026"));
  ASSERT_TRUE(p.pumpUntil([&] { return p.state()->details.has_value(); }));
  ASSERT_TRUE(p.loaded());
  auto& md = *p.state()->details;
  md.ethnicity = "Other";
  md.age = "20-29";
  md.gender = "other";
  // 48 hours, because the time of day is dropped afterwards. At 23:00 on the 10th this gives
  // midnight of the 12th, 25 hours ahead; adding 24 hours would leave just one.
  auto tomorrow = base::Time::Now().Add(48h).Fields();
  md.dob = base::Time::Date(tomorrow.year, tomorrow.month, tomorrow.day);
  p.settle();
  ASSERT_TRUE(p.click("Save and attach"));
  ASSERT_TRUE(p.loaded());
  EXPECT_EQ(p.state()->err, "the date of birth is in the future");
  EXPECT_EQ(p.requests("attachReleases"), 0u);
  p.frames(2);
  EXPECT_TRUE(p.shows("the date of birth is in the future")) << "the operation's error outlasts the reload";
  EXPECT_FALSE(p.state()->details) << "the dialog does not open again";
}

TEST(ReleasesCard, RejectedFilesAndACancelledDialogSendNothing) {
  releasesPage p;
  ASSERT_TRUE(p.loaded());
  struct tc {
    std::string name, bytes;
  };
  // A wrong extension, an empty file, and one byte more than 20 MiB (20 * 1024 * 1024 = 20971520).
  std::vector<tc> cases = {
      {"scan.png", "png bytes"},
      {"empty.jpg", ""},
      {"huge.pdf", std::string(20971521, 'x')},
  };
  for (const auto& t : cases) {
    p.answer = p.file(t.name, t.bytes);
    // Cleared so that the wait below ends on this case's error and not on the one left by the case
    // before.
    p.state()->err.clear();
    int before = p.dialogs;
    ASSERT_TRUE(p.click("Upload property release\u2026"));
    ASSERT_TRUE(p.pumpUntil([&] { return p.dialogs > before && !p.state()->err.empty(); })) << t.name;
    // The expected text comes from the same check on the same path, so this holds the card to
    // showing that message, whatever its wording.
    EXPECT_EQ(p.state()->err, portal::ReleaseFileOK(p.answer).error().Text()) << t.name;
    EXPECT_TRUE(p.state()->busy.empty()) << t.name;
    EXPECT_TRUE(p.state()->loaded) << t.name;
    p.frames(2);
    EXPECT_TRUE(p.shows(p.state()->err)) << t.name;
  }
  // Cancelled: nothing changes, nothing is shown.
  p.answer.clear();
  p.state()->err.clear();
  int before = p.dialogs;
  ASSERT_TRUE(p.click("Upload model release\u2026"));
  ASSERT_TRUE(p.pumpUntil([&] { return p.dialogs > before; }));
  p.frames(3);
  EXPECT_TRUE(p.state()->err.empty());
  EXPECT_TRUE(p.state()->busy.empty());
  EXPECT_EQ(p.requests("releaseUpload"), 0u);
}

TEST(ReleasesCard, AFailedOperationKeepsItsErrorAfterTheReload) {
  releasesPage p;
  ASSERT_TRUE(p.loaded());
  p.openEarlier();
  p.portal.Server().SetFault("attachReleases", Fault{.status = 400});
  ASSERT_TRUE(p.click("Attach Harbour warehouse - property release"));
  ASSERT_TRUE(p.loaded());
  // Copied, because the next operation clears the field and the text is still needed for the
  // checks on what is shown.
  std::string err = p.state()->err;
  EXPECT_FALSE(err.empty());
  p.frames(3);
  EXPECT_TRUE(p.shows(err));
  EXPECT_FALSE(p.shows("Try again")) << "the lists are loaded";
  p.portal.Server().ClearFaults();
  // The next operation clears it.
  ASSERT_TRUE(p.click("Attach Harbour warehouse - property release"));
  // Checked before waiting, so the old error has to go when the operation starts and not only when
  // it succeeds.
  EXPECT_TRUE(p.state()->err.empty());
  ASSERT_TRUE(p.loaded());
  EXPECT_TRUE(p.state()->err.empty());
}

TEST(ReleasesCard, DeletingAnEarlierReleaseToastsItsNameInQuotes) {
  releasesPage p;
  ASSERT_TRUE(p.loaded());
  p.openEarlier();
  ASSERT_TRUE(p.click("Delete\u2026 Lighthouse keeper's cottage"));
  p.settle();
  EXPECT_TRUE(p.shows("Delete \u201cLighthouse keeper's cottage\u201d?"));
  // Cancel leaves it.
  ASSERT_TRUE(p.click("Cancel"));
  p.frames(2);
  // After Cancel no release may stay marked for deletion; the dialog is then opened a second time
  // to go through with it.
  EXPECT_FALSE(p.state()->deleting);
  EXPECT_EQ(p.requests("deleteRelease"), 0u);
  ASSERT_TRUE(p.click("Delete\u2026 Lighthouse keeper's cottage"));
  p.settle();
  ASSERT_TRUE(p.click("Delete"));
  ASSERT_TRUE(p.loaded());
  EXPECT_EQ(p.requests("deleteRelease"), 1u);
  EXPECT_TRUE(p.document("D0906").is_null());
  EXPECT_EQ(p.lastToast(), "Deleted the release \u201cLighthouse keeper's cottage\u201d.");
}

TEST(ReleasesCard, SectionOpensByDefaultUntilToggled) {
  releasesPage withRelease;  // 7400200 has one attached
  // Holds back only the first list request, long enough for the loading text to be on screen after
  // two frames.
  withRelease.portal.Server().SetFault("releases", Fault{.delay = 400ms, .times = 1});
  withRelease.frames(2);
  EXPECT_TRUE(withRelease.shows("Loading releases\u2026")) << "open while loading";
  ASSERT_TRUE(withRelease.loaded());
  withRelease.frames(2);
  EXPECT_TRUE(withRelease.shows("1 attached"));
  EXPECT_TRUE(withRelease.shows("Detach"));

  // A clip without releases: closed.
  withRelease.clip = clipWith("7400201");
  ASSERT_TRUE(withRelease.loaded());
  withRelease.frames(2);
  EXPECT_TRUE(withRelease.shows("None attached"));
  EXPECT_FALSE(withRelease.shows("Upload model release\u2026"));
  // Toggled open, it stays open for every clip.
  ASSERT_TRUE(withRelease.click("Releases"));
  withRelease.frames(2);
  EXPECT_TRUE(withRelease.shows("Upload model release\u2026"));
  // This clip's lists were loaded at the start of the test, so two frames are enough and there is
  // no wait.
  withRelease.clip = clipWith("7400200");
  withRelease.frames(2);
  EXPECT_TRUE(withRelease.shows("Detach"));
  ASSERT_TRUE(withRelease.click("Releases"));
  withRelease.frames(2);
  EXPECT_FALSE(withRelease.shows("Detach")) << "closed now, also for a clip with a release";
}

TEST(ReleasesCard, SignOutDropsTheReleases) {
  releasesPage p;
  ASSERT_TRUE(p.loaded());
  p.a.signOut("Signed out.");
  // Reads the map directly: state() would insert an entry and make this check fail.
  EXPECT_TRUE(p.a.releases.empty());
}

}  // namespace
