/*
 * Exercises the calls that change clips on the portal: saving metadata, setting batches,
 * submitting, deleting and curating. The payload tests build the JSON from a hand-made clip with
 * no portal involved. The others run a signed-in session against a test portal and look at the
 * returned result, the recorded requests and the clip as the portal stored it. Clips mostly come
 * from a listing first, because the writes draw on the raw object that was listed. Faults replace
 * an endpoint's reply to reach refusals and malformed answers.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/json.hpp"
#include "portal/envelope.hpp"
#include "portal/errors.hpp"
#include "portal/jsontext.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "portal/writes.hpp"

namespace {

using standin::Fault;
using testing_support::PortalStandin;

// The ID has to be read before raw is moved into the clip; the other way round it would be looked
// up in a moved-from object. Some tests pass null, a string or an array, so the lookup also has to
// cope with something that isn't an object. Other fields, such as Description and CanDelete, keep
// their defaults.
portal::Footage footageWith(base::ojson raw) {
  portal::Footage f;
  f.ID = portal::jsonText(base::Find(raw, "footageId"));
  f.raw = std::move(raw);
  return f;
}

base::Time date(int y, unsigned m, unsigned d) { return base::Time::Date(y, m, d); }

// Bundles a test portal with a session that already has an account. The portal is declared first
// so that it is built before the session and destroyed after it. The account is put straight into
// the session under its mutex, and ArgumentChecksSendNothing relies on this setup leaving no
// recorded request.
struct signedIn {
  PortalStandin portal;
  portal::Session session{base::Context()};
  explicit signedIn(const std::string& user = "demo") {
    std::lock_guard lock(session.mu);
    session.account = portal.Client(user);
  }
  // Uses EXPECT because gtest's ASSERT macros return without a value and can't be used in a
  // function that returns one. A failed listing is therefore recorded and yields an empty list, so
  // a caller that indexes the result needs its own size check or at(). Only the first 100 clips
  // are asked for.
  std::vector<portal::Footage> workspace() {
    auto page = session.Workspace(base::Context(), 0, 100);
    EXPECT_TRUE(page) << page.error().Text();
    return page ? page->Items : std::vector<portal::Footage>{};
  }
  std::vector<portal::Footage> curation() {
    auto page = session.Curation(base::Context(), 0, 100, "", "");
    EXPECT_TRUE(page) << page.error().Text();
    return page ? page->Items : std::vector<portal::Footage>{};
  }
  // Returns a copy of the clip as the portal holds it now, so later writes don't show in it. An
  // unknown ID gives a null value, which the delete test uses as proof that a clip is gone.
  base::ojson stored(const std::string& id) {
    return portal.Server().WithState([&](standin::State& st) {
      for (const auto& f : st.footage) {
        if (f.value("footageId", "") == id) return f;
      }
      return base::ojson();
    });
  }
  // The fault is taken by value so that writing the count into it leaves the caller's object
  // alone. Tests pass times = 1 when the next call should get the portal's normal reply or another
  // fault.
  std::string setFault(const std::string& endpoint, Fault f, int times = -1) {
    f.times = times;
    portal.Server().SetFault(endpoint, f);
    return endpoint;
  }
};

// The outer spaces and the second "Harbour" are deliberate: tests expect trimmed texts and five
// keywords. Five would fail the minimum of eight in validate_test.cpp, yet saving this edit
// succeeds, so the write calls don't apply that rule themselves.
portal::MetadataEdit completeEdit() {
  portal::MetadataEdit e;
  e.Title = "  Fishing boats leave the harbour at dawn  ";
  e.Description = " Small fishing boats motor out of a stone harbour as the sun rises over calm water. ";
  e.Keywords = {"harbour", "boats", "dawn", "fishing", "sea", "Harbour"};
  e.CategoryID = 7;
  e.ShootingCountry = "Greece";
  e.ShootingDate = date(2025, 4, 2);
  return e;
}

// ---- payloads ----

TEST(WritePayload, KeepsTheListedObjectWithTheEditWrittenIn) {
  // Each member probes one rule: noteToOwner and the null projectId must vanish, futureMember must
  // survive although the edit has no field for it, and editorialCity and categoryId must give way
  // to the edit.
  base::ojson raw = {{"footageId", 7301100},       {"footageTitle", "old"},      {"noteToOwner", "fix it"},
                     {"projectId", nullptr},       {"batchName", "Coastlines"},  {"thumbnail", "thumbs/1.jpg"},
                     {"futureMember", {{"a", 1}}}, {"editorialCity", "Athens"}, {"categoryId", 3}};
  portal::MetadataEdit e;
  e.Title = " New title ";
  e.Description = " About it ";
  // Keywords are cleaned before duplicates are dropped: "sunset. " loses its full stop and space
  // and then matches "Sunset", and "beach'" loses its quote. Two remain, sent both as joined text
  // and as a list.
  e.Keywords = {"sunset. ", "Sunset", "beach'"};
  e.EditorialCity = "Ignored when not editorial";
  auto text = portal::updatePayload(footageWith(raw), e);
  ASSERT_TRUE(text) << text.error().Text();
  auto got = *base::ParseOrdered(*text);
  EXPECT_FALSE(got.contains("noteToOwner"));
  EXPECT_FALSE(got.contains("projectId"));
  EXPECT_EQ(got["footageId"], 7301100);
  EXPECT_EQ(got["batchName"], "Coastlines");
  EXPECT_EQ(got["thumbnail"], "thumbs/1.jpg");
  EXPECT_EQ(got["futureMember"], (base::ojson{{"a", 1}}));
  EXPECT_EQ(got["footageTitle"], "New title");
  EXPECT_EQ(got["description"], "About it");
  EXPECT_EQ(got["keywords"], "sunset,beach");
  EXPECT_EQ(got["keyword_list"], (base::ojson{"sunset", "beach"}));
  // The edit wins even where it is unset: the listed category 3 becomes 0, and the editorial city
  // is cleared because the clip isn't editorial. Nulls taken from the listing are dropped, but the
  // nulls the edit writes for unset dates are sent.
  EXPECT_EQ(got["categoryId"], 0);
  EXPECT_EQ(got["editorial"], false);
  EXPECT_EQ(got["editorialCity"], "");
  EXPECT_TRUE(got["editorialDate"].is_null());
  EXPECT_TRUE(got["shootingDate"].is_null());
  EXPECT_EQ(got["shootingLocation"], "");

  // Null, a string and an array are all refused, since there is no listed object to write the edit
  // into.
  for (const base::ojson& bad : {base::ojson(), base::ojson("text"), base::ojson::array()}) {
    auto err = portal::updatePayload(footageWith(bad), e);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().Text(), "clip data is incomplete; refresh and try again");
  }
}

// Unlike the metadata payload, this one leaves out footageId and the joined keywords text, and
// sends the listed documents under the name releases.
TEST(WritePayload, CurationPayloadMembers) {
  // The language flags only pass on a real boolean true: the text "yes" and the missing
  // isKeywordsInLang both end up as false.
  base::ojson raw = {{"footageId", "7500300"}, {"isCaptionInLang", true}, {"isDescInLang", "yes"},
                     {"batchName", "Spring"},  {"documents", {{{"id", 9}}}}, {"secondaryCategoryId", 4},
                     {"keywords", "x"}};
  portal::CurationEdit e;
  e.Title = " T ";
  e.Description = " D ";
  e.Keywords = {"a", "A", "b."};
  e.NoteToOwner = "  nicely framed ";
  auto text = portal::curationPayload(footageWith(raw), e);
  ASSERT_TRUE(text) << text.error().Text();
  auto got = *base::ParseOrdered(*text);
  // Unset values differ from the metadata payload: a missing category is null here rather than 0,
  // and an unset editorial date becomes 1970-01-01, while an unset shooting date stays null.
  EXPECT_TRUE(got["categoryId"].is_null());
  EXPECT_EQ(got["isCaptionInLang"], true);
  EXPECT_EQ(got["isDescInLang"], false);
  EXPECT_EQ(got["isKeywordsInLang"], false);
  EXPECT_EQ(got["keyword_list"], (base::ojson{"a", "b"}));
  EXPECT_EQ(got["footageTitle"], "T");
  EXPECT_EQ(got["description"], "D");
  EXPECT_EQ(got["editorialDate"], "1970-01-01");
  EXPECT_TRUE(got["shootingDate"].is_null());
  EXPECT_EQ(got["secondaryCategoryId"], 4);
  EXPECT_EQ(got["batchName"], "Spring");
  EXPECT_EQ(got["releases"], raw["documents"]);
  EXPECT_EQ(got["noteToOwner"], "nicely framed");
  EXPECT_FALSE(got.contains("keywords"));
  EXPECT_FALSE(got.contains("footageId"));
  // These have to be present as well as false, because reading a missing member gives null, which
  // doesn't equal false.
  for (const char* key : {"applyKeywordsToBatch", "applyReleases", "applyFootageTitle", "applyShootingDate"}) {
    EXPECT_EQ(got[key], false) << key;
  }

  e.CategoryID = 12;
  e.Editorial = true;
  e.EditorialText = "A protest";
  e.EditorialDate = date(2025, 3, 9);
  e.ShootingDate = date(2025, 3, 8);
  // The two missing members are treated differently: without documents there is no releases member
  // at all, while a missing batchName is still sent as null.
  raw.erase("documents");
  raw.erase("batchName");
  got = *base::ParseOrdered(*portal::curationPayload(footageWith(raw), e));
  EXPECT_EQ(got["categoryId"], 12);
  EXPECT_EQ(got["editorialDate"], "2025-03-09");
  EXPECT_EQ(got["shootingDate"], "2025-03-08");
  EXPECT_FALSE(got.contains("releases"));
  EXPECT_TRUE(got["batchName"].is_null());

  // The raw object still has its footageId, but an empty ID alone is enough for a refusal. The
  // save path is built from ID, so it can't be blank.
  portal::Footage noID = footageWith(raw);
  noID.ID = "";
  EXPECT_EQ(portal::curationPayload(noID, e).error().Text(), "clip data is incomplete; refresh and try again");
}

// ---- argument checks send nothing ----

TEST(Writes, ArgumentChecksSendNothing) {
  PortalStandin portal;
  portal::Session signedOut{base::Context()};
  auto ctx = base::Context();
  // These come before the session is consulted.
  EXPECT_EQ(signedOut.SetBatch(ctx, "   ", {"1"}).error().Text(), "batch name and clips are required");
  EXPECT_EQ(signedOut.SetBatch(ctx, "Spring", {}).error().Text(), "batch name and clips are required");
  EXPECT_EQ(signedOut.RefuseCuration(ctx, {}, "  ").error().Text(), "say why, so the owner knows what to fix");
  // Here the session is consulted before the list: signed out, an empty list gives ErrNotSignedIn,
  // while the same call on a signed-in session below gives "no clips selected".
  EXPECT_TRUE(signedOut.Submit(ctx, {}).error().Is(portal::ErrNotSignedIn));

  signedIn s;
  portal::Footage ok = footageWith({{"footageId", "1"}, {"memberId", "M10482"}, {"uploadedBy", "M10482"}});
  // Keeps a complete raw object and lacks only the ID, which is what Delete and UpdateCuration
  // check.
  portal::Footage noID = ok;
  noID.ID = "";
  portal::Footage noRaw;
  noRaw.ID = "2";
  // The reverse of noID: ID is filled in but the raw footageId is empty. Submit takes its members
  // from the raw object, so it must refuse this clip.
  portal::Footage emptyID = footageWith({{"footageId", ""}, {"memberId", "M"}, {"uploadedBy", "M"}});
  emptyID.ID = "3";
  // The calls run while this array is being filled, so all of them have finished before the loop
  // looks at the results. In the mixed lists one bad clip refuses the whole call, and nothing goes
  // out for the good ones beside it.
  struct {
    const char* name;
    base::Status got;
    const char* want;
  } cases[] = {
      {"submit empty", s.session.Submit(ctx, {}), "no clips selected"},
      {"submit without raw", s.session.Submit(ctx, {ok, noRaw}), "clip data is incomplete; refresh and try again"},
      {"submit without footageId", s.session.Submit(ctx, {emptyID}), "clip data is incomplete; refresh and try again"},
      {"delete empty", s.session.Delete(ctx, {}), "no clips selected"},
      {"delete without ID", s.session.Delete(ctx, {ok, noID, ok}), "clip has no RuvirIve ID"},
      {"refuse empty", s.session.RefuseCuration(ctx, {}, "why"), "no clips selected"},
      {"refuse without raw", s.session.RefuseCuration(ctx, {noRaw}, "why"), "clip data is incomplete; refresh and try again"},
      {"curation without ID", s.session.UpdateCuration(ctx, noID, {}), "clip data is incomplete; refresh and try again"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << c.name;
    EXPECT_EQ(c.got.error().Text(), c.want) << c.name;
  }
  // Kept out of the table because UpdateMetadata returns a status text on success, not a plain
  // base::Status.
  auto update = s.session.UpdateMetadata(ctx, noRaw, {});
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().Text(), "clip data is incomplete; refresh and try again");
  // Checked last so that it covers every call made through s above.
  EXPECT_TRUE(s.portal.Server().Requests().empty());
}

// ---- batches ----

TEST(Batches, NamesAreFilteredAndKeptInOrder) {
  signedIn s;
  auto names = s.session.BatchNames(base::Context());
  ASSERT_TRUE(names) << names.error().Text();
  EXPECT_NE(std::find(names->begin(), names->end(), "Coastlines"), names->end());
  auto r = s.portal.Requests("batchNames");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].target, "/api/member/M10482/footage/getListBatchName?type=submit");

  // Names are trimmed, and an entry is dropped if its name is empty or its value is missing, null
  // or blank text. False and an empty object still count as values, so "Flag" and the second
  // "Coast" stay. Repeated names aren't merged.
  s.setFault("batchNames",
             Fault::Status(200, R"({"success":true,"data":[{"name":"  Coast  ","value":3},{"name":"Empty","value":" "},)"
                                R"({"name":"","value":1},{"name":"NoValue"},{"name":"Null","value":null},)"
                                R"({"name":"Flag","value":false},{"name":"Coast","value":{}}]})"),
             1);
  names = s.session.BatchNames(base::Context());
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"Coast", "Flag", "Coast"}));

  // The list itself is well formed, but success is false, so the reply is refused as a whole.
  s.setFault("batchNames", Fault::Status(200, R"({"success":false,"data":[{"name":"A","value":1}]})"), 1);
  EXPECT_EQ(s.session.BatchNames(base::Context()).error().Text(), "portal returned an unrecognized batch list");
}

TEST(Batches, AnExistingNameIsConfirmedOnce) {
  signedIn s;
  auto clips = s.workspace();
  ASSERT_GE(clips.size(), 2u);
  // A name the account already has: the portal asks, the client confirms.
  auto ok = s.session.SetBatch(base::Context(), " Coastlines ", {clips[0].ID, clips[1].ID});
  ASSERT_TRUE(ok) << ok.error().Text();
  auto r = s.portal.Requests("createBatch");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].path, "/api/footage/M10482/createBatch");
  // The name is trimmed before it is sent. The first request leaves isConfirm out, which gives the
  // portal the chance to ask, and only the repeat carries it.
  auto first = *base::Parse(r[0].body);
  auto second = *base::Parse(r[1].body);
  EXPECT_EQ(first["batchName"], "Coastlines");
  EXPECT_EQ(first["footageIds"], (base::json{clips[0].ID, clips[1].ID}));
  EXPECT_FALSE(first.contains("isConfirm"));
  EXPECT_EQ(second["isConfirm"], true);
  EXPECT_EQ(s.stored(clips[0].ID)["batchName"], "Coastlines");

  // A new name goes through at once.
  s.portal.Server().ClearRequests();
  ASSERT_TRUE(s.session.SetBatch(base::Context(), "Harbours 2026", {clips[1].ID}));
  EXPECT_EQ(s.portal.Requests("createBatch").size(), 1u);
  EXPECT_EQ(s.stored(clips[1].ID)["batchName"], "Harbours 2026");
}

// A refusal with a message is taken as a question and confirmed once; a refusal without one fails
// at once. If the confirmed request is refused too, its own message is reported with the tags
// removed, or the first message if it has none. No case sends more than two requests.
TEST(Batches, RepliesWithAndWithoutMessages) {
  struct {
    const char* name;
    std::string first, second;
    size_t requests;
    const char* want;  // null: success
  } cases[] = {
      {"done at once", R"({"success":true})", "", 1, nullptr},
      {"no message", R"({"success":false})", "", 1, "portal didn't set the batch"},
      {"confirmed", R"({"success":false,"message":"Exists. Add?"})", R"({"success":true})", 2, nullptr},
      {"confirmed, refused silently", R"({"success":false,"message":"Exists. Add?"})", R"({"success":false})", 2,
       "Exists. Add?"},
      {"confirmed, refused", R"({"success":false,"message":"Exists. Add?"})",
       R"({"success":false,"message":"<b>Batch is closed</b>"})", 2, "Batch is closed"},
      {"not JSON", "<html>", "", 1, "portal returned an unrecognized batch response"},
  };
  for (const auto& c : cases) {
    signedIn s;
    s.setFault("createBatch", Fault::Status(200, c.first), 1);
    // The two single-use replies are registered under different keys for the same endpoint, its
    // name and its path, so both can wait at once, and the one under the name is used first. An
    // empty second reply marks a case that must end after one request.
    if (!c.second.empty()) s.setFault("/api/footage/M10482/createBatch", Fault::Status(200, c.second), 1);
    auto got = s.session.SetBatch(base::Context(), "B", {"1"});
    EXPECT_EQ(s.portal.Requests("createBatch").size(), c.requests) << c.name;
    if (!c.want) {
      // gtest evaluates the text after << only when the check fails, so error() isn't called on a
      // successful result.
      EXPECT_TRUE(got) << c.name << ": " << got.error().Text();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Text(), c.want) << c.name;
    }
  }
}

// ---- metadata ----

TEST(UpdateMetadata, SavesIntoThePortalsObject) {
  signedIn s;
  auto clips = s.workspace();
  ASSERT_FALSE(clips.empty());
  const portal::Footage& clip = clips[0];
  auto status = s.session.UpdateMetadata(base::Context(), clip, completeEdit());
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_EQ(*status, "ready");

  auto r = s.portal.Requests("saveMetadata");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].method, "PUT");
  EXPECT_EQ(r[0].path, "/api/member/M10482/footage/" + clip.ID);
  // Save bodies are read through Opened(), while the batch, submit and refuse bodies in the other
  // tests are parsed directly as JSON.
  base::ojson sent = s.portal.Opened(r[0].body);
  // Every listed member went back, bar the note and nulls (unless the
  // edit wrote them).
  const std::set<std::string> edited = {"footageTitle",     "description",   "keywords",     "categoryId",
                                        "editorial",        "editorialText", "editorialCity", "editorialState",
                                        "editorialCountry", "editorialDate", "shootingLocation", "shootingDate"};
  for (const auto& [key, value] : clip.raw.items()) {
    if (edited.contains(key)) continue;
    if (key == "noteToOwner" || value.is_null()) {
      EXPECT_FALSE(sent.contains(key)) << key;
    } else {
      EXPECT_TRUE(sent.contains(key)) << key;
    }
  }
  // Five keywords are left of the six in completeEdit(), because "Harbour" repeats "harbour" and
  // the first spelling is kept.
  EXPECT_EQ(sent["keywords"], "harbour,boats,dawn,fishing,sea");
  EXPECT_EQ(sent["categoryId"], 7);

  // Looks at the portal's own copy to show that the save took effect: texts arrive trimmed, and
  // the edit's ShootingCountry is stored as shootingLocation.
  base::ojson stored = s.stored(clip.ID);
  EXPECT_EQ(stored["footageTitle"], "Fishing boats leave the harbour at dawn");
  EXPECT_EQ(stored["transitionStatus"], "ready");
  EXPECT_EQ(stored["shootingLocation"], "Greece");

  // Without a category the clip is not ready yet.
  portal::MetadataEdit partial = completeEdit();
  partial.CategoryID = 0;
  // The clip is listed again so that this save starts from the object as the first save left it,
  // not from the older copy in clips.
  EXPECT_EQ(*s.session.UpdateMetadata(base::Context(), s.workspace()[0], partial), "pending");
}

// Shows why the payload has to carry the listed members back untouched: the portal names the one
// that is missing or altered in its refusal, and that name has to reach the caller in the error
// text.
TEST(UpdateMetadata, ThePortalRefusesALostMemberOrAChangedID) {
  signedIn s;
  portal::Footage clip = s.workspace().at(0);
  portal::Footage lost = clip;
  lost.raw.erase("originalFileName");
  auto err = s.session.UpdateMetadata(base::Context(), lost, completeEdit());
  ASSERT_FALSE(err);
  EXPECT_NE(err.error().Text().find("originalFileName"), std::string::npos) << err.error().Text();

  portal::Footage changed = clip;
  changed.raw["memberId"] = "M20931";
  err = s.session.UpdateMetadata(base::Context(), changed, completeEdit());
  ASSERT_FALSE(err);
  EXPECT_NE(err.error().Text().find("memberId"), std::string::npos) << err.error().Text();
}

// Either a transitionStatus or success: true confirms a save; with success alone the returned
// status is empty. HTTP 200 is not enough by itself, since an empty object fails. A refusal shows
// the portal's message without its tags, or a fixed text if there is none.
TEST(UpdateMetadata, Replies) {
  struct {
    const char* name;
    Fault fault;
    const char* status;  // null: fails with want
    const char* want;
  } cases[] = {
      {"status only", Fault::Status(200, R"({"data":{"transitionStatus":"ready"}})"), "ready", nullptr},
      {"success only", Fault::Status(200, R"({"success":true})"), "", nullptr},
      {"empty object", Fault::Status(200, "{}"), nullptr, "the portal didn't confirm the change"},
      {"refused", Fault::Status(200, R"({"success":false,"message":"<p>Title too short</p>"})"), nullptr,
       "Title too short"},
      {"refused silently", Fault::Status(200, R"({"success":false})"), nullptr, "the portal rejected the change"},
      {"not JSON", Fault::Status(200, "<html>"), nullptr, "portal returned an unrecognized save response"},
  };
  for (const auto& c : cases) {
    // A new portal and session for each case keep one case's fault from reaching the next.
    signedIn s;
    portal::Footage clip = s.workspace().at(0);
    s.setFault("saveMetadata", c.fault);
    auto got = s.session.UpdateMetadata(base::Context(), clip, completeEdit());
    if (c.status) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
      EXPECT_EQ(*got, c.status) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Text(), c.want) << c.name;
    }
  }
  // Not gated: a 403 signs the user out.
  signedIn s;
  portal::Footage clip = s.workspace().at(0);
  s.setFault("saveMetadata", Fault::Status(403));
  EXPECT_TRUE(s.session.UpdateMetadata(base::Context(), clip, completeEdit()).error().Is(portal::ErrSignIn));
}

// ---- submit and delete ----

TEST(Submit, MovesReadyClipsAndRefusesIncompleteOnes) {
  signedIn s;
  portal::Footage clip = s.workspace().at(0);
  // The clip must be saved as complete first, or the portal would refuse it. The local copy still
  // dates from before the save, which does no harm because Submit sends only three identifying
  // members.
  ASSERT_TRUE(s.session.UpdateMetadata(base::Context(), clip, completeEdit()));
  portal::Footage incomplete;
  // Looks for a clip without a description, which the portal won't accept for submission. The
  // check after the loop stops the test if the listing has none.
  for (const auto& f : s.workspace()) {
    if (f.ID != clip.ID && f.Description.empty()) incomplete = f;
  }
  ASSERT_FALSE(incomplete.ID.empty());

  // A mixed submission is refused as a whole: the complete clip stays in the workspace too. The
  // missing '<' shows that markup was removed from the portal's message.
  auto refused = s.session.Submit(base::Context(), {clip, incomplete});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text().find('<'), std::string::npos) << refused.error().Text();
  EXPECT_NE(refused.error().Text().find("before it can be submitted"), std::string::npos);
  EXPECT_EQ(s.stored(clip.ID)["stage"], "workspace");

  auto ok = s.session.Submit(base::Context(), {clip});
  ASSERT_TRUE(ok) << ok.error().Text();
  auto r = s.portal.Requests("submit");
  // back() picks the latest request, the one that was accepted. Each entry holds exactly these
  // three members, and footageId goes out in the same JSON form as it was listed.
  auto sent = *base::ParseOrdered(r.back().body);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 3u);
  EXPECT_EQ(sent[0]["footageId"], clip.raw["footageId"]);
  EXPECT_EQ(sent[0]["memberId"], "M10482");
  EXPECT_EQ(sent[0]["uploadedBy"], "M10482");
  base::ojson stored = s.stored(clip.ID);
  EXPECT_EQ(stored["stage"], "submitted");
  EXPECT_EQ(stored["transitionStatus"], "pending review");

  // Reads the result back through the session's own listing, filtered by the new status, to show
  // that the clip can be found there after submission.
  auto submitted = s.session.Footage(base::Context(), 0, 100, "pending review", "", "");
  ASSERT_TRUE(submitted) << submitted.error().Text();
  bool found = false;
  for (const auto& f : submitted->Items) found = found || f.ID == clip.ID;
  EXPECT_TRUE(found);
}

TEST(Delete, RemovesDeletableClips) {
  signedIn s;
  auto clips = s.workspace();
  // Takes the first clip of each kind, and the asserts below stop the test if the listing lacks
  // either one.
  portal::Footage deletable, kept;
  for (const auto& f : clips) {
    if (f.CanDelete && deletable.ID.empty()) deletable = f;
    if (!f.CanDelete && kept.ID.empty()) kept = f;
  }
  ASSERT_FALSE(deletable.ID.empty());
  ASSERT_FALSE(kept.ID.empty());
  // One clip that can't be deleted refuses the whole request, so the deletable one must still be
  // stored afterwards.
  auto refused = s.session.Delete(base::Context(), {deletable, kept});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Text().find("can't be deleted"), std::string::npos) << refused.error().Text();
  EXPECT_FALSE(s.stored(deletable.ID).is_null());

  ASSERT_TRUE(s.session.Delete(base::Context(), {deletable}));
  // Compared as exact text: only the ID is sent, as a string, and not the rest of the clip.
  EXPECT_EQ(s.portal.Requests("delete").back().body, R"([{"footageId":")" + deletable.ID + R"("}])");
  EXPECT_TRUE(s.stored(deletable.ID).is_null());

  // From here on the replies are forced by faults, so it doesn't matter that the portal would not
  // delete this clip. Each call gets one text for a plain refusal and another for a reply that
  // isn't JSON.
  s.setFault("delete", Fault::Status(200, R"({"success":false})"));
  EXPECT_EQ(s.session.Delete(base::Context(), {kept}).error().Text(), "the portal could not delete the clip");
  s.setFault("delete", Fault::Status(200, "nope"));
  EXPECT_EQ(s.session.Delete(base::Context(), {kept}).error().Text(), "portal returned an unrecognized delete response");
  s.setFault("submit", Fault::Status(200, "nope"));
  EXPECT_EQ(s.session.Submit(base::Context(), {kept}).error().Text(), "portal returned an unrecognized submit response");
  s.setFault("submit", Fault::Status(200, R"({"success":false})"));
  EXPECT_EQ(s.session.Submit(base::Context(), {kept}).error().Text(), "the portal did not accept the submission");
}

// ---- curation ----

TEST(Curation, SaveAndRefuse) {
  signedIn s;
  auto queue = s.curation();
  ASSERT_GE(queue.size(), 2u);
  portal::CurationEdit edit;
  // Assigns only the MetadataEdit part of the curation edit, so the shared sample can be reused
  // and NoteToOwner is set on its own afterwards.
  static_cast<portal::MetadataEdit&>(edit) = completeEdit();
  edit.NoteToOwner = "Added keywords and a category.";
  auto ok = s.session.UpdateCuration(base::Context(), queue[0], edit);
  ASSERT_TRUE(ok) << ok.error().Text();
  auto r = s.portal.Requests("curationSave");
  ASSERT_EQ(r.size(), 1u);
  // The clip is identified by the path, which is why the curation payload can do without
  // footageId.
  EXPECT_EQ(r[0].path, "/api/member/M10482/curationFootage/" + queue[0].ID);
  EXPECT_EQ(s.portal.Opened(r[0].body)["noteToOwner"], "Added keywords and a category.");
  base::ojson saved = s.stored(queue[0].ID);
  EXPECT_EQ(saved["curationStatus"], "completed");
  EXPECT_EQ(saved["footageTitle"], "Fishing boats leave the harbour at dawn");

  // Uses the second clip because the first has just been completed. The reason is trimmed before
  // it is sent.
  ASSERT_TRUE(s.session.RefuseCuration(base::Context(), {queue[1]}, "  The horizon is tilted.  "));
  auto refuse = s.portal.Requests("curationRefuse");
  ASSERT_EQ(refuse.size(), 1u);
  auto body = *base::ParseOrdered(refuse[0].body);
  EXPECT_EQ(body["message"], "The horizon is tilted.");
  // A refusal sends the whole listed object for the clip, unlike Submit, which picks three
  // members. This is why a clip without raw data is turned away.
  EXPECT_EQ(body["footages"][0], queue[1].raw);
  EXPECT_EQ(s.stored(queue[1].ID)["curationStatus"], "refused");

  // Gated: 403 means the account may not, not that it is signed out.
  s.setFault("curationSave", Fault::Status(403));
  auto denied = s.session.UpdateCuration(base::Context(), queue[0], edit);
  ASSERT_FALSE(denied);
  // The same 403 gives ErrSignIn on a metadata save, so a caller has to tell the two errors apart
  // before asking the user to sign in again.
  EXPECT_NE(denied.error().As<portal::DeniedError>(), nullptr);
  EXPECT_FALSE(denied.error().Is(portal::ErrSignIn));
  s.setFault("curationSave", Fault::Status(200, R"({"success":false})"));
  EXPECT_EQ(s.session.UpdateCuration(base::Context(), queue[0], edit).error().Text(), "the portal rejected the change");
  // The reason may also arrive as errMsg instead of message; it is used in the same way, with the
  // tags removed.
  s.setFault("curationRefuse", Fault::Status(200, R"({"success":false,"errMsg":"<i>Too late</i>"})"));
  EXPECT_EQ(s.session.RefuseCuration(base::Context(), {queue[0]}, "x").error().Text(), "Too late");
  s.setFault("curationRefuse", Fault::Status(200, R"({"success":false})"));
  EXPECT_EQ(s.session.RefuseCuration(base::Context(), {queue[0]}, "x").error().Text(),
            "the portal didn't refuse the clips");
}

// No fault is set here: the denial comes from the portal's own handling of this account. The clip
// is built by hand with just a footageId, which is enough for RefuseCuration to send the request.
TEST(Curation, AMemberWithoutRightsIsDenied) {
  signedIn s("newcomer");
  portal::Footage clip = footageWith({{"footageId", "7500300"}});
  auto denied = s.session.RefuseCuration(base::Context(), {clip}, "no");
  ASSERT_FALSE(denied);
  EXPECT_NE(denied.error().As<portal::DeniedError>(), nullptr);
}

}  // namespace
