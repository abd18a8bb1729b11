// The stand-in refuses requests that differ from the portal's own: parts
// not cut at 64 MiB, dates in another form, keywords sent one way only,
// listings without their content filter.
#include <gtest/gtest.h>

#include "base/http.hpp"
#include "base/json.hpp"
#include "portal/envelope.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "portal/transport.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::PortalStandin;

// 67,108,864 bytes, the size at which uploads are cut into parts.
constexpr int64_t kPart = 64 << 20;

struct signedIn {
  PortalStandin portal;
  std::shared_ptr<const portal::accountClient> client = portal.Client();
  portal::Session session{base::Context()};
  signedIn() {
    // The account is set under the session's own mutex, which guards it against other users of the
    // session.
    std::lock_guard lock(session.mu);
    session.account = client;
  }
  // sealed is payload as the body of an enveloped save.
  std::string sealed(const base::ojson& payload) {
    auto env = portal::encodeCryptoJS(base::Compact(payload), portal.Server().Passphrase());
    EXPECT_TRUE(env);
    return base::Compact(base::json{{"data", env ? *env : ""}});
  }
  // startUpload starts an upload of size bytes and asks for parts links;
  // the upload's handle, and the links or the refusal.
  std::pair<base::json, base::Result<base::json>> startUpload(int64_t size, int64_t parts) {
    auto started = client->postJSON(base::Context(), client->base() + "/upload-multi-part-initial",
                                    base::json{{"fileName", "clip.mp4"}, {"fileSize", size}});
    EXPECT_TRUE(started) << started.error().Text();
    base::json handle = started ? (*started)["data"] : base::json::object();
    // The server's handle is sent back with the part count added. Working on a copy keeps "parts"
    // out of the handle that is returned.
    base::json body = handle;
    body["parts"] = parts;
    return {handle, client->postJSON(base::Context(), client->base() + "/presigned-urls", body)};
  }
  // put sends n bytes to a storage link; the status.
  int put(const std::string& url, int64_t n) {
    base::HTTPRequest r;
    r.method = "PUT";
    r.url = url;
    // The content is filler, because only the length decides whether a part is accepted.
    r.body = std::string(static_cast<size_t>(n), 'x');
    r.extraCAFile = portal.Server().CAFile();
    r.timeout = 30s;
    auto reply = base::HTTPDo(base::Context(), r);
    EXPECT_TRUE(reply) << reply.error().Text();
    return reply ? reply->status : 0;
  }
};

TEST(StandinStrict, PartsAreCutAt64MiB) {
  signedIn s;
  // A 100-byte file is one part, not two.
  auto [handle, two] = s.startUpload(100, 2);
  ASSERT_FALSE(two);
  // The refusal must name the wrong count, so that an unrelated error does not pass for the part
  // check.
  EXPECT_NE(two.error().Text().find("not 2"), std::string::npos) << two.error().Text();
  auto [handle1, one] = s.startUpload(100, 1);
  ASSERT_TRUE(one) << one.error().Text();
  std::string link = (*one)["data"]["parts"][0]["signedUrl"];
  EXPECT_EQ(s.put(link, 30), 400) << "a part of 30 bytes of a 100-byte file";
  // The same link is used again after the refusal, so a part of the wrong length does not spoil
  // the link.
  EXPECT_EQ(s.put(link, 100), 200);

  // Every part but the last is exactly 64 MiB; the last holds the rest.
  auto [handle2, links] = s.startUpload(kPart + 100, 2);
  // The file is 67,108,964 bytes, so its parts are 67,108,864 and 100 bytes.
  ASSERT_TRUE(links) << links.error().Text();
  std::string first = (*links)["data"]["parts"][0]["signedUrl"];
  std::string last = (*links)["data"]["parts"][1]["signedUrl"];
  EXPECT_EQ(s.put(first, 30), 400);
  // Sending the whole file to the first link is refused too: a part may be neither shorter nor
  // longer than its share.
  EXPECT_EQ(s.put(first, kPart + 100), 400);
  EXPECT_EQ(s.put(last, 99), 400);
  EXPECT_EQ(s.put(last, 100), 200);
  auto refused = s.portal.Requests("storagePut");
  // Two sends for the small file and four for the large one. The log holds accepted sends as well
  // as refused ones, and its first entry is the 30-byte part.
  ASSERT_EQ(refused.size(), 6u);
  EXPECT_EQ(refused[0].status, 400);
}

TEST(StandinStrict, TheContentListingNeedsItsFilter) {
  signedIn s;
  std::string url = s.client->base() + "/content/footage?index=1&limit=25";
  // The three requests differ only in contentFilter: missing and "A" are refused and "O" is taken,
  // so the rest of the address cannot be what is refused.
  EXPECT_FALSE(s.client->get(base::Context(), url, "application/json", 8 << 20));
  EXPECT_FALSE(s.client->get(base::Context(), url + "&contentFilter=A", "application/json", 8 << 20));
  auto ok = s.client->get(base::Context(), url + "&contentFilter=O", "application/json", 8 << 20);
  EXPECT_TRUE(ok) << ok.error().Text();
  // As the client asks.
  auto page = s.session.Footage(base::Context(), 0, 25, "", "", "");
  EXPECT_TRUE(page) << page.error().Text();
}

// alteredSave is a save the client makes, changed one way, and the words
// the refusal must hold (empty when the portal takes it).
struct alteredSave {
  std::string name;
  // Changes the payload in place; a row that does nothing checks that the unaltered save is taken.
  std::function<void(base::ojson&)> change;
  std::string want;
};

// expectRefusals sends good changed by each row through send, which gives
// the refusal's text (empty when the save was taken).
void expectRefusals(const base::ojson& good, const std::vector<alteredSave>& rows,
                    const std::function<std::string(const base::ojson&)>& send) {
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row starts from a fresh copy, so one row's change does not carry over into the next and
    // a refusal can be traced to a single field.
    base::ojson payload = good;
    r.change(payload);
    std::string refusal = send(payload);
    // An empty want needs its own branch: find("") succeeds on any text, so a refused save would
    // otherwise pass as taken.
    if (r.want.empty()) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find(r.want), std::string::npos) << refusal;
    }
  }
}

TEST(StandinStrict, MetadataSavesSendDatesAndBothKeywordForms) {
  signedIn s;
  auto page = s.session.Workspace(base::Context(), 0, 100);
  ASSERT_TRUE(page && !page->Items.empty());
  const portal::Footage& clip = page->Items[0];
  portal::MetadataEdit edit;
  edit.Title = "Fishing boats leave the harbour at dawn";
  edit.Description = "Small fishing boats motor out of a stone harbour as the sun rises over calm water.";
  edit.Keywords = {"harbour", "boats", "dawn", "fishing", "sea"};
  edit.CategoryID = 7;
  edit.ShootingCountry = "Greece";
  edit.ShootingDate = base::Time::Date(2025, 4, 2);
  auto saved = s.session.UpdateMetadata(base::Context(), clip, edit);
  ASSERT_TRUE(saved) << saved.error().Text();
  // The starting payload is what the client really sent, taken from the request log and opened,
  // not written by hand. If the client's format changes, the rows follow it.
  base::ojson good = s.portal.Opened(s.portal.Requests("saveMetadata").at(0).body);
  ASSERT_EQ(good["shootingDate"], "2025-04-02");

  // Null is allowed for the shooting date, but text must be a plain date like 2025-04-02, without
  // a time. The keywords travel twice, as text and as a list; both must be there and agree.
  std::vector<alteredSave> rows = {
      {"as the client sends it", [](base::ojson&) {}, ""},
      {"no shooting date at all", [](base::ojson& p) { p["shootingDate"] = nullptr; }, ""},
      {"a shooting date that is no date", [](base::ojson& p) { p["shootingDate"] = "not a date"; }, "shootingDate"},
      {"a shooting date with a time", [](base::ojson& p) { p["shootingDate"] = "2025-04-02T00:00:00Z"; },
       "shootingDate"},
      {"an editorial date in another form", [](base::ojson& p) { p["editorialDate"] = "02/04/2025"; },
       "editorialDate"},
      {"an editorial date as a number", [](base::ojson& p) { p["editorialDate"] = 20250402; }, "editorialDate"},
      {"keywords without their list", [](base::ojson& p) { p.erase("keyword_list"); }, "keyword_list"},
      {"the list without the keywords", [](base::ojson& p) { p.erase("keywords"); }, "keywords"},
      {"keywords that differ from the list", [](base::ojson& p) { p["keywords"] = "harbour,boats"; }, "differ"},
  };
  // Saves to the same clip each time, through the client's own write, so only the payload differs
  // from a normal save.
  expectRefusals(good, rows, [&](const base::ojson& payload) -> std::string {
    portal::portalRequest req;
    req.method = "PUT";
    req.URL = s.client->base() + "/footage/" + clip.ID;
    req.body = s.sealed(payload);
    auto got = s.client->write(base::Context(), req);
    return got ? "" : got.error().Text();
  });
}

TEST(StandinStrict, CurationSavesSendTheirDatesAndKeywordList) {
  signedIn s;
  auto queue = s.session.Curation(base::Context(), 0, 100, "", "");
  ASSERT_TRUE(queue && !queue->Items.empty());
  const portal::Footage& clip = queue->Items[0];
  portal::CurationEdit edit;
  edit.Title = "Fishing boats leave the harbour at dawn";
  edit.Keywords = {"harbour", "boats"};
  edit.NoteToOwner = "Added keywords.";
  ASSERT_TRUE(s.session.UpdateCuration(base::Context(), clip, edit));
  base::ojson good = s.portal.Opened(s.portal.Requests("curationSave").at(0).body);
  // The edit sets no editorial date, and the client then sends 1970-01-01 instead of null. That is
  // why the null row below is refused, unlike a null shooting date in a metadata save.
  ASSERT_EQ(good["editorialDate"], "1970-01-01");

  std::vector<alteredSave> rows = {
      {"as the client sends it", [](base::ojson&) {}, ""},
      {"an editorial date of null", [](base::ojson& p) { p["editorialDate"] = nullptr; }, "editorialDate"},
      {"a shooting date that is no date", [](base::ojson& p) { p["shootingDate"] = "not a date"; }, "shootingDate"},
      {"no keyword list", [](base::ojson& p) { p.erase("keyword_list"); }, "keyword_list"},
  };
  expectRefusals(good, rows, [&](const base::ojson& payload) -> std::string {
    auto got = s.client->sendGated(base::Context(), "POST", s.client->base() + "/curationFootage/" + clip.ID,
                                   s.sealed(payload));
    // A request that fails outright and a reply that is not JSON get texts of their own. Both are
    // non-empty, so neither can be mistaken for a save that was taken.
    if (!got) return "not sent: " + got.error().Text();
    auto reply = base::Parse(*got);
    if (!reply) return "no JSON: " + *got;
    // A reply can arrive and still be a refusal, so only success being true counts as taken.
    // Otherwise the whole reply is returned, for the field's name to be looked up in it.
    if ((*reply)["success"] == true) return "";
    return base::Compact(*reply);
  });
}

}  // namespace
