// One round of collaboration and releases through the portal client
// against the stand-in program, as the application drives it.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "base/time.hpp"
#include "portal/session.hpp"
#include "portal/settings.hpp"
#include "support/testing.hpp"
#include "portal/standin_helpers.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

// Gives the digest as 64 lower-case hex digits. The 02 in the format keeps leading zeros, so a
// byte of 10 becomes 0a.
std::string sha256(const std::string& bytes) {
  unsigned char h[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), h);
  std::string out;
  for (unsigned char c : h) out += fmt::format("{:02x}", c);
  return out;
}

// Lookups in the stand-in's state.
const base::json* footage(const base::json& state, const std::string& id) {
  // The result points into the state passed in, so it is valid only until that JSON is reassigned
  // or destroyed.
  for (const auto& f : state["footage"]) {
    // An entry whose id is not a string is skipped.
    if (f["footageId"].is_string() && f["footageId"] == id) return &f;
  }
  return nullptr;
}

// Null means there is no such document, which the test also uses to confirm a deletion.
const base::json* document(const base::json& state, const std::string& id) {
  for (const auto& d : state["documents"]) {
    if (d["documentId"] == id) return &d;
  }
  return nullptr;
}

const base::json* memberOf(const base::json& state, const std::string& id) {
  for (const auto& m : state["members"]) {
    if (m["id"] == id) return &m;
  }
  return nullptr;
}

std::vector<std::string> attachedTo(const base::json& doc) {
  std::vector<std::string> out;
  for (const auto& a : doc["FootageDocuments"]) out.push_back(a["footageId"].get<std::string>());
  return out;
}

TEST(CollaborationRound, AgainstTheStandinProgram) {
  testing_support::TempDir dir;
  standin::Process::Options opts;
  opts.executable = FQ_STANDIN_EXE;
  opts.stateDir = (dir / "standin").string();
  auto p = standin::Process::Start(opts);
  ASSERT_TRUE(p) << p.error().Text();
  standin::Process& standin = **p;
  portal::Settings old = portal::CurrentSettings();
  portal::UseSettings({standin.Origin(), standin.Passphrase(), standin.CAFile()});
  // The settings are shared by the whole process. Restoring them in a destructor also covers the
  // early returns of failed ASSERT checks.
  struct restore {
    portal::Settings s;
    ~restore() { portal::UseSettings(s); }
  } restoreSettings{old};

  auto login = standin.SignIn("demo");
  ASSERT_TRUE(login) << login.error().Text();
  auto client = portal::newAccountClient(testing_support::CredentialsOf(*login));
  ASSERT_TRUE(client) << client.error().Text();
  portal::Session session;
  session.account = *client;
  base::Context ctx;
  // Each call fetches a new snapshot. After st is assigned again, pointers such as item and doc
  // must be looked up again before use. EXPECT is used because ASSERT can't return from a function
  // that has a result.
  auto state = [&] {
    auto s = standin.State();
    EXPECT_TRUE(s) << s.error().Text();
    return s ? *s : base::json();
  };

  // A clip of the Workspace with no one sharing in it yet.
  auto ws = session.Workspace(ctx, 0, 100);
  ASSERT_TRUE(ws) << ws.error().Text();
  // Points into ws->Items, so ws must stay alive and unchanged for the rest of the test.
  const portal::Footage* clip = nullptr;
  for (const auto& f : ws->Items) {
    if (f.ProjectID.empty() && f.Sharers.empty() && f.Curators.empty()) {
      clip = &f;
      break;
    }
  }
  ASSERT_NE(clip, nullptr);

  // Search, and set two sharers.
  auto sharers = session.Members(ctx, "sharer", "", "email", 0, 100);
  ASSERT_TRUE(sharers) << sharers.error().Text();
  std::vector<portal::Collaborator> two;
  for (const auto& c : sharers->Items) {
    // The first match gets 20 and the second 15. The different shares reveal a mix-up of the two
    // sharers in the checks below.
    if (c.ID == "M31007" || c.ID == "30117") two.push_back(c.WithShare(two.empty() ? 20 : 15));
  }
  ASSERT_EQ(two.size(), 2u);
  ASSERT_TRUE(session.SetSharers(ctx, two, *clip));
  auto st = state();
  const auto* item = footage(st, clip->ID);
  ASSERT_NE(item, nullptr);
  ASSERT_EQ((*item)["sharers"].size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    // Each id in the JSON kind the search gave it.
    EXPECT_EQ((*item)["sharers"][i]["id"].dump(), two[i].memberID().dump());
    EXPECT_EQ((*item)["sharers"][i]["collabShare"], two[i].Share);
  }

  // Assign a curator found by name, then save its default share.
  auto curators = session.Members(ctx, "curator", "aalto", "fullName", 0, 10);
  ASSERT_TRUE(curators) << curators.error().Text();
  ASSERT_EQ(curators->Items.size(), 1u);
  portal::Collaborator tomas = curators->Items[0].WithShare(10);
  ASSERT_TRUE(session.AssignCurator(ctx, {clip->ID}, tomas));
  // The default is saved as 12 after the clip was assigned at 10. The clip must keep its 10, while
  // the member record and a new search show 12.
  ASSERT_TRUE(session.SaveCuratorShare(ctx, tomas.WithShare(12)));
  st = state();
  item = footage(st, clip->ID);
  ASSERT_EQ((*item)["curators"].size(), 1u);
  EXPECT_EQ((*item)["curators"][0]["id"], "M20931");
  EXPECT_EQ((*item)["curators"][0]["collabShare"], 10);
  EXPECT_EQ((*item)["curationStatus"], "incomplete");
  EXPECT_EQ((*memberOf(st, "M20931"))["curatorShare"], 12);
  auto again = session.Members(ctx, "curator", "aalto", "fullName", 0, 10);
  ASSERT_TRUE(again && again->Items.size() == 1u);
  EXPECT_EQ(again->Items[0].Share, 12);

  // The clip is now in the curator's curation queue.
  {
    // A second session signed in as the curator, separate from the first, shows the assignment
    // from the other side.
    auto curatorLogin = standin.SignIn("curator");
    ASSERT_TRUE(curatorLogin) << curatorLogin.error().Text();
    auto curatorClient = portal::newAccountClient(testing_support::CredentialsOf(*curatorLogin));
    ASSERT_TRUE(curatorClient);
    portal::Session asCurator;
    asCurator.account = *curatorClient;
    auto queue = asCurator.Curation(ctx, 0, 100, "", "");
    ASSERT_TRUE(queue) << queue.error().Text();
    bool listed = false;
    for (const auto& f : queue->Items) listed = listed || f.ID == clip->ID;
    EXPECT_TRUE(listed);
  }

  // Upload a model release, fill in the model's details, attach, detach
  // and delete it.
  std::string bytes = "\xFF\xD8\xFF\xE0";
  // Pads the JPEG-like start to 65'536 bytes, so the size and digest checks cover more than a few
  // bytes.
  bytes.resize(64 * 1024, 'r');
  testing_support::WriteFile(dir / "model release Ana.jpg", bytes);
  auto up = session.UploadRelease(ctx, "M", dir / "model release Ana.jpg");
  ASSERT_TRUE(up) << up.error().Text();
  EXPECT_TRUE(up->NeedsDetails());
  st = state();
  const auto* doc = document(st, up->ID);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ((*doc)["sha256"], sha256(bytes));
  EXPECT_EQ((*doc)["size"], bytes.size());
  EXPECT_EQ((*doc)["fileName"], "model release Ana.jpg");
  EXPECT_EQ((*doc)["status"], "needs edits");

  // Until the details are in, the portal won't attach it.
  auto early = session.SetAttachedReleases(ctx, clip->ID, {*up});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().Text(), "model release Ana.jpg  needs the model's details before it can be attached.");

  ASSERT_TRUE(session.SetModelDetails(ctx, up->ID, "Hispanic", "30-39", "female", base::Time::Date(1994, 5, 17)));
  st = state();
  doc = document(st, up->ID);
  EXPECT_EQ((*doc)["status"], "pending review");
  EXPECT_EQ((*doc)["DOBOfModel"], "1994-05-17T00:00:00Z");

  // The release in up still dates from the upload and would report missing details. The list gives
  // the current one, which can be attached.
  auto listed = session.Releases(ctx, "M", clip->ID);
  ASSERT_TRUE(listed) << listed.error().Text();
  std::vector<portal::Release> chosen;
  for (const auto& r : *listed) {
    if (r.ID == up->ID) chosen.push_back(r);
  }
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_FALSE(chosen[0].NeedsDetails());
  ASSERT_TRUE(session.SetAttachedReleases(ctx, clip->ID, chosen));
  st = state();
  EXPECT_EQ(attachedTo(*document(st, up->ID)), std::vector<std::string>{clip->ID});
  // A release can't be deleted while it is attached to a clip, so it has to be detached first.
  EXPECT_EQ((*document(st, up->ID))["canDelete"], false);

  // A successful result carries whether the release can be deleted now, so both the call and its
  // value are checked.
  auto canDelete = session.DetachRelease(ctx, clip->ID, up->ID);
  ASSERT_TRUE(canDelete) << canDelete.error().Text();
  EXPECT_TRUE(*canDelete);
  // Setting an empty list when nothing is attached any more must succeed and change nothing.
  ASSERT_TRUE(session.SetAttachedReleases(ctx, clip->ID, {}));
  st = state();
  EXPECT_TRUE(attachedTo(*document(st, up->ID)).empty());

  ASSERT_TRUE(session.DeleteRelease(ctx, up->ID));
  st = state();
  EXPECT_EQ(document(st, up->ID), nullptr);
  // The fixture's releases are still there, the locked one among them.
  EXPECT_NE(document(st, "D0905"), nullptr);
  // A refused deletion comes back as an error with a text for the user, unlike the successful one
  // above.
  auto locked = session.DeleteRelease(ctx, "D0905");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().Text(), "This release covers clips on sale and can't be deleted.");
}

}  // namespace
