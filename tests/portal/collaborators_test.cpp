#include <gtest/gtest.h>

#include "portal/collaborators.hpp"
#include "portal/errors.hpp"
#include "portal/jsontext.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "support/testing.hpp"

namespace {

using testing_support::PortalStandin;

// Builds a collaborator without raw, so requests made from it carry the id as text.
portal::Collaborator member(std::string id, std::string name, int64_t share) {
  portal::Collaborator c;
  c.ID = std::move(id);
  c.Name = std::move(name);
  c.Share = share;
  return c;
}

std::shared_ptr<portal::Session> signedIn(PortalStandin& portal, const std::string& username = "demo") {
  auto s = std::make_shared<portal::Session>();
  s->account = portal.Client(username);
  return s;
}

// workspaceClip puts a clip into demo's Workspace and returns it as listed.
portal::Footage workspaceClip(PortalStandin& portal, base::ojson id, base::ojson extra = base::ojson::object()) {
  base::ojson item = {{"footageId", id},       {"footageTitle", "Harbour at dawn"}, {"ownerId", "M10482"},
                      {"stage", "workspace"},  {"submissionDate", nullptr},         {"sharers", base::ojson::array()},
                      {"curators", base::ojson::array()}, {"projectId", nullptr}};
  // Entries of extra replace the defaults, so {"projectId", 31} turns the null project into 31.
  for (auto& [k, v] : extra.items()) item[k] = v;
  portal.Server().WithState([&](standin::State& st) { st.footage.push_back(item); });
  portal::Footage f;
  // A numeric id such as 9002 becomes the text "9002" here, while raw keeps the number, which
  // SetSharers needs to send the id back in its own kind.
  f.ID = id.is_string() ? id.get<std::string>() : id.dump();
  f.raw = item;
  f.Curators = portal::parseCollaborators(item["curators"]);
  // A null project leaves ProjectID empty, which SetSharers takes as belonging to no project.
  if (item["projectId"].is_string() || item["projectId"].is_number()) f.ProjectID = portal::jsonText(item["projectId"]);
  return f;
}

base::ojson footageItem(PortalStandin& portal, const std::string& id) {
  return portal.Server().WithState([&](standin::State& st) {
    for (const auto& f : st.footage) {
      if (portal::jsonText(f["footageId"]) == id) return f;
    }
    return base::ojson();
  });
}

// Drops the value and keeps the error, which lets calls with different result types share one
// table.
template <class T>
base::Status status(const base::Result<T>& r) {
  if (!r) return base::Fail(r.error());
  return {};
}

// Gives the body of the latest request, so it has to be read before another call is made.
base::ojson lastBody(PortalStandin& portal) {
  auto log = portal.Server().Requests();
  return log.empty() ? base::ojson() : base::ojson::parse(log.back().body);
}

TEST(ShareProblem, Cases) {
  struct tc {
    std::string name;
    std::vector<portal::Collaborator> sharers, curators;
    std::string want;
  };
  auto a = member("A", "Ana", 60), b = member("B", "Ben", 30), c = member("C", "Cleo", 10);
  // Shares are range-checked first, then duplicates, then the sum. Duplicates go by id, not name:
  // "Ana again" has the id of "Ana" and is the one named. The owner needs 1% left, so 60 + 30 + 10
  // is refused and 60 + 30 + 9 passes. Curators' shares count in the sum without a range check, as
  // in 5 + 120 = 125.
  std::vector<tc> cases = {
      {"none", {}, {}, ""},
      {"zero share", {member("A", "Ana", 0)}, {}, "Each share must be between 1% and 99%"},
      {"hundred share", {member("A", "Ana", 100)}, {}, "Each share must be between 1% and 99%"},
      {"sharer is a curator", {member("C", "Cleo", 5)}, {c}, "Cleo is listed twice"},
      {"sharer twice", {a.WithShare(10), member("A", "Ana again", 10)}, {}, "Ana again is listed twice"},
      {"range before duplicate", {a.WithShare(10), member("A", "Ana", 0)}, {}, "Each share must be between 1% and 99%"},
      {"owner keeps nothing", {a, b}, {c}, "The shares add up to 100%; you must keep at least 1%"},
      {"owner keeps 1", {a, b}, {c.WithShare(9)}, ""},
      {"curators are not range-checked", {member("A", "Ana", 5)}, {c.WithShare(0)}, ""},
      {"curators alone over", {member("A", "Ana", 5)}, {c.WithShare(120)}, "The shares add up to 125%; you must keep at least 1%"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(portal::ShareProblem(t.sharers, t.curators), t.want) << t.name;
  }
  EXPECT_EQ(portal::OwnerShare({a, b}, {c.WithShare(9)}), 1);
  EXPECT_EQ(portal::OwnerShare({}, {}), 100);
}

TEST(Members, QueryAndPaging) {
  PortalStandin portal;
  auto s = signedIn(portal);
  struct tc {
    int64_t offset, limit;
    std::string index, sentLimit;
  };
  // The portal counts from 1, so offset 20 is sent as index 21, and a negative offset as 1. A
  // limit of 0 or 500 falls back to 10, while 100 is still sent unchanged.
  for (const auto& t : std::vector<tc>{{0, 0, "1", "10"}, {0, 500, "1", "10"}, {-3, 5, "1", "5"}, {20, 100, "21", "100"}}) {
    auto page = s->Members(base::Context(), "sharer", "  ", "", t.offset, t.limit);
    ASSERT_TRUE(page) << page.error().Text();
    auto r = portal.Server().Requests().back();
    EXPECT_EQ(r.endpoint, "members");
    EXPECT_EQ(r.path, "/api/M10482/members/sharer");
    // The blank search text is trimmed to nothing, and the attribute defaults to email. The
    // searching member's own id is sent so that the portal leaves them out.
    EXPECT_EQ(r.query, "filter=&index=" + t.index + "&limit=" + t.sentLimit + "&memberAttribute=email&notMemberId=M10482");
    EXPECT_EQ(r.Header("Referer"), portal.Server().Origin() + "/my-ruvirive/workspace");
  }
  auto page = s->Members(base::Context(), "curator", " INGRID ", "fullName", 0, 10);
  ASSERT_TRUE(page) << page.error().Text();
  ASSERT_EQ(page->Items.size(), 1u);
  EXPECT_EQ(page->Items[0].Name, "Ingrid Solberg");
  EXPECT_EQ(page->Items[0].Share, 10);
  EXPECT_EQ(portal.Server().Requests().back().query,
            "filter=INGRID&index=1&limit=10&memberAttribute=fullName&notMemberId=M10482");
}

TEST(Members, MixedShapesAndTheIdlessMember) {
  PortalStandin portal;
  auto s = signedIn(portal);
  // Every sharer of the directory, over pages of 7.
  std::vector<portal::Collaborator> all;
  int64_t total = -1;
  // total is unknown until the first page arrives, and -1 forces that first round. The offset
  // moves by 7 whatever the page returned, because the client may drop a record and moving by the
  // number of items would then fetch one twice.
  for (int64_t offset = 0; total < 0 || offset < total; offset += 7) {
    auto page = s->Members(base::Context(), "sharer", "", "email", offset, 7);
    ASSERT_TRUE(page) << page.error().Text();
    total = page->Total;
    all.insert(all.end(), page->Items.begin(), page->Items.end());
  }
  EXPECT_GT(total, 40);
  // The portal counted the record without an id; the client dropped it.
  EXPECT_EQ(static_cast<int64_t>(all.size()), total - 1);
  bool numeric = false, textShare = false;
  for (const auto& c : all) {
    EXPECT_FALSE(c.ID.empty());
    EXPECT_FALSE(c.Name.empty()) << c.ID;
    EXPECT_NE(c.ID, "M10482");  // never the member who searches
    EXPECT_NE(c.Name, "Samuel Osei");
    if (c.raw.contains("collabMemberId") && c.raw["collabMemberId"].is_number()) numeric = true;
    // Some records carry the share as text. At least one of those has to come out above 0, or text
    // shares are being lost.
    if (c.raw.contains("collabShare") && c.raw["collabShare"].is_string()) textShare = c.Share > 0 || textShare;
  }
  EXPECT_TRUE(numeric);
  EXPECT_TRUE(textShare);

  // Curators are only those who take curation work.
  auto curators = s->Members(base::Context(), "curator", "marek", "email", 0, 100);
  ASSERT_TRUE(curators);
  EXPECT_TRUE(curators->Items.empty());

  // A successful status with a body of an unexpected shape must be an error, not an empty list.
  portal.Server().SetFault("members", standin::Fault::Status(200, R"({"rows": []})"));
  auto bad = s->Members(base::Context(), "sharer", "", "", 0, 10);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "portal returned an unrecognized member list");
}

TEST(SetSharers, ChecksComeFirstAndSendNothing) {
  PortalStandin portal;
  auto s = signedIn(portal);
  portal::Footage none;
  portal::Footage project;
  project.ID = "F1";
  project.ProjectID = "12";
  portal::Footage curated;
  curated.ID = "F2";
  curated.Curators = {member("C", "Cleo", 20)};
  struct tc {
    std::vector<portal::Collaborator> sharers;
    portal::Footage footage;
    std::string want;
  };
  // In the third row 80 plus the clip's curator at 20 makes 100, which shows that curators already
  // on the clip count against new sharers. The project row fails even with an empty list of
  // sharers.
  std::vector<tc> cases = {
      {{member("A", "Ana", 10)}, none, "clip has no RuvirIve ID"},
      {{}, project, "this clip belongs to a collaboration project, which sets its sharers"},
      {{member("A", "Ana", 80)}, curated, "The shares add up to 100%; you must keep at least 1%"},
      {{member("C", "Cleo", 5)}, curated, "Cleo is listed twice"},
  };
  for (const auto& t : cases) {
    auto err = s->SetSharers(base::Context(), t.sharers, t.footage);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().Text(), t.want);
  }
  portal::Session signedOut;
  // With the curator removed the clip passes the other checks, leaving the missing account as the
  // reason to fail.
  curated.Curators.clear();
  auto out = signedOut.SetSharers(base::Context(), {}, curated);
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().Is(portal::ErrNotSignedIn));

  // A missing curator is reported before missing clips, and both before a share out of range.
  EXPECT_FALSE(s->AssignCurator(base::Context(), {}, portal::Collaborator{}));
  EXPECT_EQ(s->AssignCurator(base::Context(), {}, portal::Collaborator{}).error().Text(), "no curator chosen");
  EXPECT_EQ(s->AssignCurator(base::Context(), {}, member("C", "Cleo", 10)).error().Text(), "no clips selected");
  EXPECT_EQ(s->AssignCurator(base::Context(), {"F1"}, member("C", "Cleo", 0)).error().Text(),
            "the curator's share must be between 1% and 99%");
  EXPECT_EQ(s->SaveCuratorShare(base::Context(), member("C", "Cleo", 100)).error().Text(),
            "the share must be between 1% and 99%");
  // This covers every call above: a check that ran after sending would leave a request in the log.
  EXPECT_TRUE(portal.Server().Requests().empty());
}

TEST(SetSharers, SavesAndClears) {
  PortalStandin portal;
  auto s = signedIn(portal);
  auto clip = workspaceClip(portal, "F9001");
  auto page = s->Members(base::Context(), "sharer", "", "", 0, 100);
  ASSERT_TRUE(page);
  std::vector<portal::Collaborator> two;
  for (const auto& c : page->Items) {
    // The choice is made before the push, so the first match gets 20 and the second 15.
    if (c.Name == "Kofi Mensah" || c.Name == "Ingrid Solberg") two.push_back(c.WithShare(two.empty() ? 20 : 15));
  }
  ASSERT_EQ(two.size(), 2u);
  // The member search is cleared away, leaving the log to the save that follows.
  portal.Server().ClearRequests();
  ASSERT_TRUE(s->SetSharers(base::Context(), two, clip));
  auto r = portal.Server().Requests().back();
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.path, "/api/member/M10482/footage/F9001/change_sharer");
  auto body = base::ojson::parse(r.body);
  EXPECT_EQ(body["footageId"], "F9001");
  ASSERT_EQ(body["sharers"].size(), 2u);
  auto sharers = footageItem(portal, "F9001")["sharers"];
  ASSERT_EQ(sharers.size(), 2u);
  EXPECT_EQ(portal::jsonText(sharers[0]["collabShare"]) + portal::jsonText(sharers[1]["collabShare"]), "2015");
  // The owner keeps what the sharers do not take.
  EXPECT_EQ(footageItem(portal, "F9001")["ownership"], 65);

  // An empty list is a real request that removes the sharers; it must send an empty array, and the
  // owner returns from 65 to 100.
  ASSERT_TRUE(s->SetSharers(base::Context(), {}, clip));
  EXPECT_EQ(lastBody(portal)["sharers"], base::ojson::array());
  EXPECT_TRUE(footageItem(portal, "F9001")["sharers"].empty());
  EXPECT_EQ(footageItem(portal, "F9001")["ownership"], 100);

  // A clip listed with a numeric id goes back as that number.
  auto numbered = workspaceClip(portal, 9002);
  ASSERT_TRUE(s->SetSharers(base::Context(), {}, numbered));
  EXPECT_EQ(lastBody(portal)["footageId"], 9002);
}

TEST(AssignCurator, StoredNumericIdGoesOutAsANumber) {
  PortalStandin portal;
  auto s = signedIn(portal);
  workspaceClip(portal, "F9001");
  workspaceClip(portal, "F9003");
  portal::Collaborator kofi;
  // Loaded from the stored form, where 77 is a number. The portal has to receive that number and
  // not the text "77".
  ASSERT_TRUE(kofi.UnmarshalJSON(base::json::parse(R"({"id": 77, "name": "Ama Owusu", "share": 12})")));
  ASSERT_TRUE(s->AssignCurator(base::Context(), {"F9001", "F9003"}, kofi));
  auto r = portal.Server().Requests().back();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/api/footage/M10482/assignCurator");
  auto body = base::ojson::parse(r.body);
  EXPECT_TRUE(body["collabMemberId"].is_number());
  EXPECT_EQ(body["collabMemberId"], 77);
  EXPECT_EQ(body["collabShare"], 12);
  // Both clips travel in one request body, unlike SetSharers, which names its single clip in the
  // path.
  EXPECT_EQ(body["footageIds"], base::ojson::array({"F9001", "F9003"}));
  for (auto id : {"F9001", "F9003"}) {
    auto item = footageItem(portal, id);
    ASSERT_EQ(item["curators"].size(), 1u);
    EXPECT_EQ(item["curators"][0]["id"], 77);
    EXPECT_EQ(item["curationStatus"], "incomplete");
  }

  // Changes the share kept for the curator, not the share on one clip: the body names no clip, and
  // the next member search lists 22.
  ASSERT_TRUE(s->SaveCuratorShare(base::Context(), kofi.WithShare(22)));
  body = lastBody(portal);
  EXPECT_EQ(body, base::ojson::parse(R"({"memberId": 77, "collabType": "curator", "collabShare": 22})"));
  auto again = s->Members(base::Context(), "curator", "ama owusu", "fullName", 0, 10);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->Items.size(), 1u);
  EXPECT_EQ(again->Items[0].Share, 22);
}

TEST(Collaborators, RefusalsAreCleaned) {
  PortalStandin portal;
  auto s = signedIn(portal);
  auto clip = workspaceClip(portal, "F9001");
  auto project = workspaceClip(portal, "F9004", {{"projectId", 31}});
  project.ProjectID.clear();  // as if the listing had missed it: the portal still says no
  workspaceClip(portal, "F9005", {{"curators", base::ojson::parse(R"([{"id":"M31136","fullName":"Rina Takahashi","collabShare":30}])")}});
  workspaceClip(portal, "F9006", {{"stage", "submitted"}, {"submissionDate", "2026-01-05T10:00:00Z"}});
  // Built by hand with just an id, so nothing here tells the client that the clip has already been
  // submitted.
  portal::Footage submitted;
  submitted.ID = "F9006";
  portal::Footage full;
  full.ID = "F9005";  // its curators as the listing had them before the curator came

  auto noor = member("M31068", "Noor Al-Sayed", 10);
  auto marek = member("M31045", "Marek Dvořák", 10);
  auto ingrid = member("M31007", "Ingrid Solberg", 10);
  struct tc {
    std::string name;
    std::function<base::Status()> call;
    std::string want;
  };
  // The doubled spaces and the space before the full stop belong to the expected texts, so a
  // change in how messages are cleaned shows up here.
  std::vector<tc> cases = {
      {"project clip", [&] { return s->SetSharers(base::Context(), {ingrid}, project); },
       "The sharers of a collaboration project's clip are set by the project."},
      {"unpaid sharer", [&] { return s->SetSharers(base::Context(), {noor}, clip); },
       "Noor Al-Sayed  can't be paid yet: their payout details are missing."},
      {"over 100 with the curators", [&] { return s->SetSharers(base::Context(), {ingrid.WithShare(70)}, full); },
       "The shares of sharers and curators must add up to  less than 100% ."},
      {"clip has a curator", [&] { return s->AssignCurator(base::Context(), {"F9005"}, ingrid); },
       "F9001"},
      {"unavailable curator", [&] { return s->AssignCurator(base::Context(), {"F9001"}, marek); },
       "Marek Dvořák  is not taking curation work right now."},
  };
  // This goes by position: a case inserted before the fourth would receive the wrong text. The
  // message names the clip by its title, the default one from workspaceClip.
  cases[3].want = "Harbour at dawn  already has a curator.";
  for (const auto& t : cases) {
    auto err = t.call();
    ASSERT_FALSE(err) << t.name;
    EXPECT_EQ(err.error().Text(), t.want) << t.name;
    // These refusals concern the clip or the people chosen. DeniedError is kept for an account
    // that isn't allowed, as in the 403 below.
    EXPECT_EQ(err.error().As<portal::DeniedError>(), nullptr) << t.name;
  }
  // None of the refused calls may have changed the clip they named.
  EXPECT_TRUE(footageItem(portal, "F9001")["sharers"].empty());

  // A clip outside the Workspace: the account may not.
  auto outside = s->SetSharers(base::Context(), {ingrid}, submitted);
  ASSERT_FALSE(outside);
  ASSERT_NE(outside.error().As<portal::DeniedError>(), nullptr);
  EXPECT_EQ(outside.error().As<portal::DeniedError>()->Status, 403);
  EXPECT_EQ(outside.error().Text(), "RuvirIve refused this for your account (HTTP 403)");

  // A refusal without a text reads as the fallback.
  portal.Server().SetFault("curatorShare", standin::Fault::Status(200, R"({"success": false})"));
  EXPECT_EQ(s->SaveCuratorShare(base::Context(), ingrid).error().Text(), "the portal didn't save the share");
  // The message is nothing but a tag, so no text is left to show and the fallback is used.
  portal.Server().SetFault("assignCurator", standin::Fault::Status(200, R"({"success": false, "message": "<br>"})"));
  EXPECT_EQ(s->AssignCurator(base::Context(), {"F9001"}, ingrid).error().Text(), "the portal didn't assign the curator");
  // This reply has no success member and the save counts as done. The next one says success is
  // false and gives no reason, so the fallback appears.
  portal.Server().SetFault("changeSharer", standin::Fault::Status(200, R"({"errMsg": ""  , "error": ""})"));
  EXPECT_TRUE(s->SetSharers(base::Context(), {}, clip));
  portal.Server().SetFault("changeSharer", standin::Fault::Status(200, R"({"success": false})"));
  EXPECT_EQ(s->SetSharers(base::Context(), {}, clip).error().Text(), "the portal didn't save the sharers");
}

TEST(Collaborators, UnfinishedRegistrationIsDenied) {
  PortalStandin portal;
  // The member has to exist before signedIn asks for a client under that name. The lookup avoids
  // adding a second member with the same username.
  portal.Server().WithState([](standin::State& st) {
    standin::Member m;
    m.id = "M90001";
    m.username = "newcomer";
    m.fullName = "Nell Newcomer";
    m.raw = {{"id", m.id}, {"registrationFinished", false}};
    if (!st.FindUser("newcomer")) st.members.push_back(m);
  });
  auto s = signedIn(portal, "newcomer");
  portal::Footage clip;
  clip.ID = "F9001";
  // This test adds no clip, because the denial is expected for the account whatever the ids refer
  // to.
  std::vector<std::pair<std::string, std::function<base::Status()>>> calls = {
      {"members", [&] { return status(s->Members(base::Context(), "sharer", "", "", 0, 10)); }},
      {"sharers", [&] { return s->SetSharers(base::Context(), {}, clip); }},
      {"curator", [&] { return s->AssignCurator(base::Context(), {"F9001"}, member("M31007", "Ingrid", 10)); }},
      {"share", [&] { return s->SaveCuratorShare(base::Context(), member("M31007", "Ingrid", 10)); }},
      {"avatar", [&] { return status(s->Avatar(base::Context(), "M31007")); }},
  };
  for (const auto& [name, call] : calls) {
    auto err = call();
    ASSERT_FALSE(err) << name;
    const auto* denied = err.error().As<portal::DeniedError>();
    ASSERT_NE(denied, nullptr) << name << ": " << err.error().Text();
    EXPECT_EQ(denied->Status, 403);
    // The session itself is valid, so the error mustn't read as a need to sign in again. The
    // Releases call below succeeds with the same session.
    EXPECT_FALSE(err.error().Is(portal::ErrSignIn));
  }
  // Releases are open to every account.
  auto releases = s->Releases(base::Context(), "P", "F9001");
  ASSERT_TRUE(releases) << releases.error().Text();
}

TEST(Avatar, Cases) {
  PortalStandin portal;
  auto s = signedIn(portal);
  auto png = s->Avatar(base::Context(), "M31007");
  ASSERT_TRUE(png) << png.error().Text();
  // The eight bytes that begin each PNG file, so the image arrived as raw bytes.
  EXPECT_TRUE(png->starts_with("\x89PNG\r\n\x1a\n"));
  auto r = portal.Server().Requests().back();
  EXPECT_EQ(r.path, "/api/member/M31007/B/avatar");
  EXPECT_EQ(r.Header("Accept"), "image/*");

  portal.Server().ClearRequests();
  // The id becomes a segment of the request path, where a slash would lead to another address.
  // Such an id is refused before anything is sent.
  EXPECT_EQ(s->Avatar(base::Context(), "M31/007").error().Text(), "no member");
  EXPECT_EQ(s->Avatar(base::Context(), "").error().Text(), "no member");
  EXPECT_TRUE(portal.Server().Requests().empty());

  // One member's avatar comes back with a type that isn't an image, the other's with a 404; each
  // has its own error.
  EXPECT_EQ(s->Avatar(base::Context(), "M31113").error().Text(), "avatar is not an image");
  EXPECT_EQ(s->Avatar(base::Context(), "M31068").error().Text(), "portal returned HTTP 404");

  // No Content-Type at all is taken as an image.
  auto untyped = s->Avatar(base::Context(), "M31205");
  ASSERT_TRUE(untyped) << untyped.error().Text();
  EXPECT_EQ(portal.Server().Requests().back().status, 200);
  // The declared type decides, not the content: the same five letters pass as image/webp or
  // application/octet-stream and fail as text/plain.
  for (std::string type : {"application/octet-stream", "image/webp", "text/plain"}) {
    standin::Fault f = standin::Fault::Status(200, "bytes");
    f.headers = {{"Content-Type", type}};
    portal.Server().SetFault("avatar", f);
    auto got = s->Avatar(base::Context(), "M31007");
    if (type == "text/plain") {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Text(), "avatar is not an image");
    } else {
      ASSERT_TRUE(got) << type << ": " << got.error().Text();
      EXPECT_EQ(*got, "bytes");
    }
  }
}

}  // namespace
