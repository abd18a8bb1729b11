// Reading the account against the stand-in: listings and their queries,
// the footage reader, thumbnails, previews, keywords, counts and earnings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/process.hpp"
#include "base/unicode.hpp"
#include "media/image.hpp"
#include "portal/countryname.hpp"
#include "portal/envelope.hpp"
#include "portal/errors.hpp"
#include "portal/jsontext.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using standin::Fault;
using testing_support::PortalStandin;

std::shared_ptr<portal::Session> sessionFor(PortalStandin& p, const std::string& user = "demo") {
  auto s = std::make_shared<portal::Session>();
  s->account = p.Client(user);
  return s;
}

// sealed is value inside the envelope, as a listing reply carries it.
std::string sealed(const std::string& plain) {
  // The passphrase comes from the current settings, so a PortalStandin has to exist before this is
  // called. The encoded text is then wrapped as a JSON string, quotes included, because that is
  // the form of the reply body.
  auto text = portal::encodeCryptoJS(plain, portal::CurrentSettings().passphrase);
  // Throwing lets the helper return a plain string; the ASSERT macros work only in functions
  // returning void. GoogleTest reports the exception as a failure of the running test.
  if (!text) throw std::runtime_error(text.error().Text());
  return base::Compact(base::json(*text));
}

std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted to make the result comparable
  // with a literal list.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PortalReads, ListingQueries) {
  PortalStandin p;
  auto s = sessionFor(p);
  struct query {
    int64_t offset, limit;
    std::string status, field, search;
    std::string want;  // the query as sent
  };
  // Offsets count from 0 but the portal's index counts from 1, so offset 50 is sent as index=51
  // and -5 is raised to index=1. A limit outside 1 to 100 falls back to 25. A blank search sends
  // neither keywords nor field, while a search without a field sends field=all. The whole query is
  // compared, so the alphabetical order of its keys is pinned too.
  const query cases[] = {
      {0, 25, "", "", "", "contentFilter=O&index=1&limit=25"},
      {50, 25, "", "", "", "contentFilter=O&index=51&limit=25"},
      {-5, 10, "", "", "", "contentFilter=O&index=1&limit=10"},
      {0, 0, "", "", "", "contentFilter=O&index=1&limit=25"},
      {0, 101, "", "", "", "contentFilter=O&index=1&limit=25"},
      {0, 100, "", "", "", "contentFilter=O&index=1&limit=100"},
      {0, 25, "online", "", "", "contentFilter=O&filterStatus=online&index=1&limit=25"},
      {0, 25, "", "", "  \t ", "contentFilter=O&index=1&limit=25"},
      {0, 25, "", "", " fjord ", "contentFilter=O&field=all&index=1&keywords=fjord&limit=25"},
      {25, 25, "rejected by agencies", "originalFileName", "DJI 0",
       "contentFilter=O&field=originalFileName&filterStatus=rejected+by+agencies&index=26&keywords=DJI+0&limit=25"},
  };
  for (const auto& c : cases) {
    // Emptying the log first means the single entry expected below belongs to this case. The size
    // check also guards the log[0] accesses.
    p.Server().ClearRequests();
    auto got = s->Footage(base::Context(), c.offset, c.limit, c.status, c.field, c.search);
    ASSERT_TRUE(got) << got.error().Text();
    auto log = p.Server().Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].endpoint, "content");
    EXPECT_EQ(log[0].query, c.want) << c.offset << " " << c.limit << " '" << c.search << "'";
    EXPECT_EQ(log[0].Header("Referer"), p.Server().Origin() + "/my-ruvirive/submitted-content/footage");
  }

  // These two listings use the same index and limit rules, so a limit of 0 becomes 25 here as
  // well, but they send no contentFilter. Curation trims its search text and, unlike Footage, adds
  // no field.
  p.Server().ClearRequests();
  ASSERT_TRUE(s->Workspace(base::Context(), 50, 0));
  ASSERT_TRUE(s->Curation(base::Context(), 0, 100, "pending", " sea "));
  auto log = p.Server().Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].target, "/api/member/M10482/contribute/footage?index=51&limit=25");
  EXPECT_EQ(log[1].target, "/api/member/M10482/curationFootage?filterStatus=pending&index=1&keywords=sea&limit=100");
  EXPECT_EQ(log[1].Header("Referer"), p.Server().Origin() + "/my-ruvirive/curation");
}

TEST(PortalReads, PagesThroughSubmittedWorkspaceAndCuration) {
  PortalStandin p;
  auto s = sessionFor(p);
  std::set<std::string> seen;
  int64_t total = -1;
  // The total is unknown until a page has arrived, so -1 forces the first pass; after that the
  // latest reported total bounds the loop. An empty page before that point fails the test instead
  // of going unnoticed.
  for (int64_t offset = 0; total < 0 || offset < total; offset += 25) {
    auto page = s->Footage(base::Context(), offset, 25, "", "", "");
    ASSERT_TRUE(page) << page.error().Text();
    total = page->Total;
    ASSERT_FALSE(page->Items.empty());
    for (const auto& f : page->Items) {
      // A failed insert means two pages overlapped. Together with the size comparison after the
      // loop, this shows that paging neither repeats nor loses an item.
      EXPECT_TRUE(seen.insert(f.ID).second) << f.ID;
      EXPECT_TRUE(f.Keywords.empty()) << "submitted items carry no keywords";
      EXPECT_FALSE(f.Status.empty());
      EXPECT_TRUE(f.raw.is_object());
      EXPECT_EQ(portal::jsonText(base::Find(f.raw, "footageId")), f.ID);
    }
  }
  EXPECT_GE(total, 60);
  EXPECT_EQ(static_cast<int64_t>(seen.size()), total);

  // Narrowed by status and by a file-name search.
  auto online = s->Footage(base::Context(), 0, 100, "online", "", "");
  ASSERT_TRUE(online);
  ASSERT_GT(online->Total, 0);
  for (const auto& f : online->Items) EXPECT_EQ(f.Status, "online");
  auto named = s->Footage(base::Context(), 0, 100, "", "originalFileName", "dji");
  ASSERT_TRUE(named);
  ASSERT_GT(named->Total, 0);
  EXPECT_LT(named->Total, total);
  // The search text is lower case and the names are lowered before comparing, so files named with
  // "DJI" count as matches.
  for (const auto& f : named->Items) EXPECT_NE(base::ToLower(f.FileName).find("dji"), std::string::npos);

  auto ws = s->Workspace(base::Context(), 0, 100);
  ASSERT_TRUE(ws) << ws.error().Text();
  EXPECT_EQ(ws->Total, 12);
  int withKeywords = 0, past = 0, fixed = 0, project = 0, shared = 0;
  for (const auto& f : ws->Items) {
    if (!f.Keywords.empty()) ++withKeywords;
    auto [days, ok] = f.DaysLeft(base::Time::Now());
    EXPECT_TRUE(ok);
    if (days <= 0) ++past;
    if (!f.CanDelete) ++fixed;
    if (!f.ProjectID.empty()) {
      // Belonging to a project is enough to make an item unshareable.
      ++project;
      EXPECT_EQ(f.ProjectID, "4471");
      EXPECT_FALSE(f.CanShare());
    }
    if (!f.Sharers.empty()) ++shared;
    EXPECT_TRUE(f.HasThumbnail());
  }
  EXPECT_GT(withKeywords, 6);
  EXPECT_EQ(past, 1);
  EXPECT_EQ(fixed, 1);
  EXPECT_EQ(project, 1);
  EXPECT_GE(shared, 2);

  auto queue = s->Curation(base::Context(), 0, 100, "", "");
  ASSERT_TRUE(queue) << queue.error().Text();
  EXPECT_GE(queue->Total, 5);
  for (const auto& f : queue->Items) {
    ASSERT_FALSE(f.Curators.empty());
    // M10482 is the member ID seen in demo's request paths, so the queue holds items this account
    // curates while somebody else owns them.
    EXPECT_EQ(f.Curators[0].ID, "M10482");
    EXPECT_NE(f.Owner, "Dana Moreau");
  }

  // Refusal and emptiness must stay distinct: a denied listing fails with a typed DeniedError,
  // while an account without footage gets a successful page with a total of 0.
  auto newcomer = sessionFor(p, "newcomer");
  auto denied = newcomer->Curation(base::Context(), 0, 100, "", "");
  ASSERT_FALSE(denied);
  EXPECT_TRUE(denied.error().As<portal::DeniedError>()) << denied.error().Text();
  auto nothing = newcomer->Footage(base::Context(), 0, 25, "", "", "");
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->Total, 0);
}

TEST(PortalReads, ParseFootage) {
  PortalStandin p;  // for the envelope's passphrase
  // Six entries, of which the first and last survive. The second has no ID, the third an empty
  // one, the fourth a number where the title's text belongs, and the fifth is not an object. The
  // surviving ones carry odd but readable members, checked one by one below.
  const std::string items = R"({"success":true,"data":{"list":[
      {"footageId":"1","footageTitle":"One","keywords":"a, b ,,c","submissionDate":null,
       "createdAt":"2025-06-01T10:00:00.5+02:00","shootingDate":"2025-05-30","editorialDate":1717000000,
       "projectId":42,"ownership":99.9,"categoryId":11,"folder":2025,"thumbnail":"t.jpg",
       "sharers":[{"id":7,"fullName":"S","collabShare":20}],"unknownMember":{"x":1},"curationStatus":null},
      {"footageTitle":"No id"},
      {"footageId":"","footageTitle":"Empty id"},
      {"footageId":"4","footageTitle":7},
      "not an object",
      {"FOOTAGEID":"5","SubmissionDate":"junk","createdAt":"2025-01-02","projectId":" p9 "}
    ],"pageInfo":{"totalRecords":3}}})";

  // The same JSON is refused when it arrives without the envelope, even though it is well formed.
  // Inside the envelope, data that is not an object with a list is refused with the same text.
  auto plain = portal::parseFootage(items);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().Text(), "portal returned an unrecognized footage list");
  auto notList = portal::parseFootage(sealed(R"({"success":true,"data":"nothing"})"));
  ASSERT_FALSE(notList);
  EXPECT_EQ(notList.error().Text(), "portal returned an unrecognized footage list");

  auto page = portal::parseFootage(sealed(items));
  ASSERT_TRUE(page) << page.error().Text();
  // The reply claims 3 records but sends 6 entries, so the larger number wins.
  EXPECT_EQ(page->Total, 6);  // never below the items sent, never lowered for the skipped
  ASSERT_EQ(page->Items.size(), 2u);
  const auto& one = page->Items[0];
  EXPECT_EQ(one.ID, "1");
  EXPECT_EQ(one.Keywords, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(base::FormatRFC3339(one.UploadedAt), "2025-06-01T10:00:00.5+02:00");
  // submissionDate is null, so the submission time falls back to createdAt. The upload time keeps
  // its fraction and its +02:00 offset, and a bare date such as shootingDate is read as midnight
  // UTC.
  EXPECT_TRUE(one.SubmittedAt.Equal(one.UploadedAt));
  EXPECT_EQ(base::FormatRFC3339(one.ShotAt), "2025-05-30T00:00:00Z");
  // editorialDate was sent as a number. That leaves the date unset without costing the item,
  // unlike the numeric title of the fourth entry.
  EXPECT_TRUE(one.EditorialDate.IsZero());
  EXPECT_EQ(one.ProjectID, "42");
  EXPECT_FALSE(one.CanShare());
  // The fraction is cut off, not rounded: 99.9 becomes 99.
  EXPECT_EQ(one.Ownership, 99);
  EXPECT_EQ(one.CategoryID, 11);
  EXPECT_EQ(one.folder, 2025);
  ASSERT_EQ(one.Sharers.size(), 1u);
  EXPECT_EQ(one.Sharers[0].ID, "7");
  EXPECT_TRUE(one.raw.contains("unknownMember"));
  // FOOTAGEID and SubmissionDate are found despite their case. "junk" is no date, so the
  // submission time again comes from createdAt, and the project ID " p9 " is trimmed.
  const auto& five = page->Items[1];
  EXPECT_EQ(five.ID, "5");
  EXPECT_EQ(base::FormatRFC3339(five.SubmittedAt), "2025-01-02T00:00:00Z");
  EXPECT_EQ(five.ProjectID, "p9");
  EXPECT_FALSE(five.CanShare());
  EXPECT_FALSE(five.HasThumbnail());
}

TEST(PortalReads, ItemWithUnreadableTextIsSkipped) {
  PortalStandin p;
  auto s = sessionFor(p);
  // Texts that are no valid UTF-8, or whose escapes name no character,
  // spoil only their own item; a replacement character sent as such is
  // an ordinary text.
  const std::string list = std::string(R"({"success":true,"data":{"list":[)") +
                           R"({"footageId":"1","footageTitle":"Fjord at dawn"},)" +
                           "{\"footageId\":\"2\",\"footageTitle\":\"caf\xE9\"}," +
                           "{\"footageId\":\"3\",\"description\":\"\xED\xA0\x80\"}," +
                           R"({"footageId":"4","footageTitle":"half \ud83c pair"},)" +
                           R"({"footageId":"5","sharers":[{"id":7,"fullName":"lone \udc00"}]},)" +
                           "{\"footageId\":\"6\",\"x\xC0\x80\":1}," +
                           R"({"footageId":"7","footageTitle":"sea \ud83c\udf0a \ufffd \" quote"},)" +
                           "{\"footageId\":\"8\",\"footageTitle\":\"tab\tinside\"}," +
                           R"({"footageId":"9","footageTitle":"Harbour \\ud800"})" +
                           R"(],"pageInfo":{"totalRecords":9}}})";
  p.Server().SetFault("workspace", Fault::Status(200, sealed(list)));
  auto page = s->Workspace(base::Context(), 0, 25);
  ASSERT_TRUE(page) << page.error().Text();
  std::vector<std::string> ids, titles;
  for (const auto& f : page->Items) {
    ids.push_back(f.ID);
    titles.push_back(f.Title);
  }
  // Compared in order, so the readable items must also keep their places relative to each other.
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "7", "9"}));
  EXPECT_EQ(titles, (std::vector<std::string>{"Fjord at dawn", "sea \U0001F30A \uFFFD \" quote", "Harbour \\ud800"}));
  EXPECT_EQ(page->Total, 9) << "skipped items still count";

  // A list whose every text is readable but which is broken otherwise
  // is still no list.
  p.Server().SetFault("workspace", Fault::Status(200, sealed("{\"list\":[{\"footageId\":\"1\"}")));
  auto broken = s->Workspace(base::Context(), 0, 25);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Text(), "portal returned an unrecognized footage list");
}

TEST(PortalReads, DaysLeft) {
  base::Time now = base::Time::FromUnix(1'750'000'000);
  struct tc {
    std::chrono::seconds uploadedAgo;
    int want;
  };
  // An upload has 30 days, and the remainder is rounded up to whole days. After 23 hours 29 days
  // and 1 hour remain, giving 30; after 29 days and 1 hour 23 hours remain, giving 1. Rounding up
  // applies below zero too, so 12 hours past gives 0 and 36 hours past, which is -1.5 days, gives
  // -1.
  const tc cases[] = {
      {std::chrono::hours(23), 30},                // 29 days and 1 hour left
      {std::chrono::hours(24 * 30), 0},            // exactly 30 days ago
      {std::chrono::hours(24 * 30 + 12), 0},       // past by 12 hours
      {std::chrono::hours(24 * 30 + 36), -1},      // past by 36 hours
      {std::chrono::hours(24 * 29 + 1), 1},
      {std::chrono::seconds(0), 30},
  };
  for (const auto& c : cases) {
    portal::Footage f;
    f.UploadedAt = now.Add(-c.uploadedAgo);
    auto [days, ok] = f.DaysLeft(now);
    EXPECT_TRUE(ok);
    EXPECT_EQ(days, c.want) << c.uploadedAgo.count();
  }
  // Without an upload time there is nothing to count from, so the second member is false and the
  // day count must not be used.
  EXPECT_FALSE(portal::Footage{}.DaysLeft(now).second);
}

TEST(PortalReads, Thumbnails) {
  PortalStandin p;
  auto s = sessionFor(p);
  auto ws = s->Workspace(base::Context(), 0, 25);
  ASSERT_TRUE(ws && !ws->Items.empty());
  // This reference points into ws, which therefore has to stay alive and unchanged for the rest of
  // the test.
  const auto& f = ws->Items[0];
  auto bytes = s->Thumbnail(base::Context(), f);
  ASSERT_TRUE(bytes) << bytes.error().Text();
  auto img = media::DecodeImage(*bytes);
  ASSERT_TRUE(img) << img.error().Text();
  EXPECT_EQ(img->Width, 320);
  EXPECT_EQ(img->Height, 180);
  auto log = p.Server().Requests();
  EXPECT_EQ(log.back().path, "/api/M10482/thumbnail/" + f.ID);
  EXPECT_EQ(log.back().Header("Accept"), "image/*");

  // Only the item's own reference and folder are served.
  portal::Footage other = f;
  // The ID and thumbnail reference are untouched, so the 404 shows that the folder is part of what
  // is requested.
  other.folder += 1;
  auto wrong = s->Thumbnail(base::Context(), other);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Text(), "portal returned HTTP 404");

  portal::Footage none = f;
  none.thumbnail.clear();
  EXPECT_EQ(s->Thumbnail(base::Context(), none).error().Text(), "no thumbnail");

  struct typed {
    std::string contentType;
    bool ok;
  };
  // The body is not an image in any of these cases, so acceptance depends on the declared type
  // alone: text/html is refused, while an empty or generic type passes. Callers still have to
  // decode the bytes to know that they form a picture.
  for (const auto& c : {typed{"text/html", false}, typed{"application/octet-stream", true}, typed{"", true},
                        typed{"image/png", true}}) {
    Fault fault = Fault::Status(200, "bytes");
    fault.headers.emplace_back("Content-Type", c.contentType);
    p.Server().SetFault("thumbnail", fault);
    auto got = s->Thumbnail(base::Context(), f);
    EXPECT_EQ(static_cast<bool>(got), c.ok) << c.contentType;
    if (!c.ok) {
      EXPECT_EQ(got.error().Text(), "thumbnail is not an image");
    }
  }
}

TEST(PortalReads, PreviewDownload) {
  testing_support::TempDir tmp;
  PortalStandin p;
  auto s = sessionFor(p);
  auto ws = s->Workspace(base::Context(), 0, 25);
  ASSERT_TRUE(ws && !ws->Items.empty());
  const auto& f = ws->Items[0];
  // Nothing here creates cache/previews, so the download has to make the missing parent
  // directories itself.
  fs::path dir = tmp.Path() / "cache" / "previews";
  std::string dest = (dir / (f.ID + ".mp4")).string();

  ASSERT_TRUE(s->DownloadPreview(base::Context(), dest, f));
  base::ProcessOptions ffprobe;
  // ffprobe must be installed for this test. It prints the stream's codec and width as one CSV
  // line, which shows that the saved file is playable video and not merely some bytes.
  ffprobe.argv = {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width", "-of", "csv=p=0", dest};
  auto probe = base::Run(base::Context(), ffprobe);
  ASSERT_TRUE(probe);
  EXPECT_EQ(base::TrimSpace(probe->out), "h264,320");
  auto log = p.Server().Requests();
  EXPECT_EQ(log.back().Header("Accept"), "video/*");
  EXPECT_EQ(log.back().Header("Referer"), "");
  EXPECT_EQ(log.back().Header("X-Requested-With"), "");
  // Listing the whole directory, not just testing for dest, also catches a temporary file left
  // behind.
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{f.ID + ".mp4"});
  // This size is the baseline for the refusals below, which must leave the earlier download in
  // place.
  auto before = fs::file_size(dest);

  portal::Footage noID = f;
  noID.ID.clear();
  EXPECT_EQ(s->DownloadPreview(base::Context(), dest, noID).error().Text(), "clip has no RuvirIve ID");

  struct refusal {
    Fault fault;
    std::string want;
  };
  Fault textual = Fault::Status(200, "<html></html>");
  textual.headers.emplace_back("Content-Type", "text/html");
  Fault empty = Fault::Status(200, "");
  empty.headers.emplace_back("Content-Type", "video/mp4");
  // 500u << 20 is 524288000 bytes, so the first case is a single byte over the limit. The
  // interrupted case ends in a colon and a space because the detail after it is not pinned, which
  // is why the loop compares beginnings only.
  const refusal cases[] = {
      {Fault::Oversized((500u << 20) + 1), "the preview is unexpectedly large"},
      {Fault::Cut(2000), "preview download interrupted: "},
      {Fault::Status(404, "{}"), "preview download returned HTTP 404"},
      {Fault::Status(401, "{}"), std::string(portal::ErrSignIn.name)},
      {textual, "the portal returned no video for this clip"},
      {empty, "the portal returned an empty preview"},
  };
  for (const auto& c : cases) {
    p.Server().SetFault("preview", c.fault);
    auto got = s->DownloadPreview(base::Context(), dest, f);
    ASSERT_FALSE(got) << c.want;
    EXPECT_TRUE(got.error().Text().starts_with(c.want)) << got.error().Text();
    // dest already holds a good preview when the download fails. An unchanged size and a lone file
    // in the directory show that the failed attempt neither overwrote it nor left a partial file.
    EXPECT_EQ(fs::file_size(dest), before) << c.want;
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{f.ID + ".mp4"}) << c.want;
  }

  // Exactly 500 MiB is kept; it streams to disk.
  p.Server().SetFault("preview", Fault::Oversized(500u << 20));
  ASSERT_TRUE(s->DownloadPreview(base::Context(), dest, f));
  // The size now differs from the earlier download, so a successful run replaces the existing
  // file.
  EXPECT_EQ(fs::file_size(dest), 500u << 20);
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{f.ID + ".mp4"});
}

TEST(PortalReads, KeywordsCountsEarnings) {
  PortalStandin p;
  auto s = sessionFor(p);
  auto page = s->Footage(base::Context(), 0, 100, "", "", "");
  ASSERT_TRUE(page);
  int with = 0, without = 0;
  for (const auto& f : page->Items) {
    // A clip without keywords gives a successful empty list, not an error; both kinds have to
    // occur in this listing for the counts below to hold.
    auto kw = s->Keywords(base::Context(), f.ID);
    ASSERT_TRUE(kw) << kw.error().Text();
    (kw->empty() ? without : with)++;
  }
  EXPECT_GT(with, 40);
  EXPECT_GT(without, 0);
  EXPECT_EQ(s->Keywords(base::Context(), "").error().Text(), "clip has no RuvirIve ID");

  struct reply {
    std::string body;
    std::string want;  // keywords joined by "|", or the error
  };
  // The first reply goes through keyword normalizing: "HARBOUR." repeats "Harbour", the blank
  // entry goes, and "boats'" loses its quote. In the second the tags turn into spaces, giving "No
  // metadata"; a refusal without a message gets a fixed text instead.
  const reply replies[] = {
      {R"({"success":true,"data":{"keywords":"Harbour, HARBOUR., , boats'"}})", "Harbour|boats"},
      {R"({"success":false,"message":"<b>No</b>metadata"})", "No metadata"},
      {R"({"success":false})", "the portal has no metadata for this clip"},
      {R"(not json)", "portal returned an unrecognized metadata response"},
      {R"({"success":true,"data":{"keywords":5}})", "portal returned an unrecognized metadata response"},
  };
  for (const auto& r : replies) {
    p.Server().SetFault("keywords", Fault::Status(200, r.body));
    auto kw = s->Keywords(base::Context(), page->Items[0].ID);
    std::string got;
    if (kw) {
      for (const auto& k : *kw) got += (got.empty() ? "" : "|") + k;
    } else {
      got = kw.error().Text();
    }
    EXPECT_EQ(got, r.want) << r.body;
  }
  p.Server().SetFault("keywords", Fault::RateLimit("120"));
  auto limited = s->Keywords(base::Context(), page->Items[0].ID);
  ASSERT_FALSE(limited);
  ASSERT_TRUE(limited.error().As<portal::RateLimitError>());
  EXPECT_EQ(limited.error().As<portal::RateLimitError>()->RetryAfter, 120s);
  // Removes the rate limit so that it cannot affect the requests that follow.
  p.Server().ClearFaults();

  auto counts = sessionFor(p, "curator")->UploadCount(base::Context());
  ASSERT_TRUE(counts) << counts.error().Text();
  // A range is accepted here instead of one exact count, and the month can never be smaller than
  // the week it contains.
  EXPECT_GE(counts->Week, 45);
  EXPECT_LT(counts->Week, 50);
  EXPECT_GE(counts->Month, counts->Week);
  p.Server().SetFault("uploadCount", Fault::Status(200, R"({"success":false})"));
  EXPECT_EQ(s->UploadCount(base::Context()).error().Text(), "portal returned an unrecognized upload count");
  p.Server().ClearFaults();

  base::Time now = base::Time::Now();
  // The span of 500 days yields 14 entries, so months without income do not appear as zeros, as
  // the next check confirms. The entries come in ascending order of Period.
  auto earned = s->Earnings(base::Context(), now.Add(-std::chrono::hours(24 * 500)), now);
  ASSERT_TRUE(earned) << earned.error().Text();
  EXPECT_EQ(earned->size(), 14u);
  for (const auto& m : *earned) EXPECT_GT(m.Earned, 0);
  EXPECT_TRUE(std::is_sorted(earned->begin(), earned->end(),
                             [](const auto& a, const auto& b) { return a.Period < b.Period; }));
  auto query = p.Server().Requests().back().query;
  EXPECT_NE(query.find("fromDate=" + base::FormatDate(now.Add(-std::chrono::hours(24 * 500)))), std::string::npos);
  EXPECT_NE(query.find("period=other"), std::string::npos);
  EXPECT_NE(query.find("type=footage"), std::string::npos);
  // No income is a successful empty list, whereas a reply whose items are null is refused as
  // unrecognized.
  auto none = sessionFor(p, "curator")->Earnings(base::Context(), now.Add(-std::chrono::hours(24 * 500)), now);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  p.Server().SetFault("earnings", Fault::Status(200, R"({"items":null})"));
  EXPECT_EQ(s->Earnings(base::Context(), now, now).error().Text(), "portal returned unrecognized earnings");
  // This body is sent without the envelope that footage lists require, and it is still accepted.
  p.Server().SetFault("earnings", Fault::Status(200, R"({"items":[{"period":"2025-01","earned":1.5}]})"));
  auto plain = s->Earnings(base::Context(), now, now);
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->size(), 1u);
  EXPECT_EQ((*plain)[0].Earned, 1.5);
}

TEST(PortalReads, UploadedBefore) {
  PortalStandin p;
  p.Server().ClearRequests();
  auto demo = sessionFor(p);
  auto early = demo->UploadedBefore(base::Context(), portal::LegacyCutoff);
  ASSERT_TRUE(early) << early.error().Text();
  EXPECT_TRUE(*early);
  auto log = p.Server().Requests();
  // demo needs two requests, the second asking for a single item. An account without footage is
  // settled by the first, as the newcomer check below shows.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[1].query.find("limit=1"), std::string::npos);

  auto curator = sessionFor(p, "curator");
  EXPECT_FALSE(*curator->UploadedBefore(base::Context(), portal::LegacyCutoff));
  p.Server().ClearRequests();
  EXPECT_FALSE(*sessionFor(p, "newcomer")->UploadedBefore(base::Context(), portal::LegacyCutoff));
  EXPECT_EQ(p.Server().Requests().size(), 1u);
  // One clip, uploaded before the time: one request.
  p.Server().ClearRequests();
  EXPECT_TRUE(*curator->UploadedBefore(base::Context(), base::Time::Now().Add(24h)));
}

TEST(PortalReads, UploadedBeforeCountsEitherDate) {
  PortalStandin p;
  auto s = sessionFor(p);
  const std::string before = "2025-03-01T00:00:00Z", after = "2025-06-01T00:00:00Z";
  struct dated {
    std::string createdAt, submissionDate;  // empty: the key is left out
    bool want;
  };
  // The two dates lie on either side of the cutoff. One early date is enough, whichever member
  // holds it, and an item with no dates at all does not count as early.
  const dated cases[] = {
      {after, before, true},  // submitted before it was uploaded: still an early account
      {before, after, true},
      {before, "", true},
      {"", before, true},
      {after, after, false},
      {after, "", false},
      {"", after, false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    base::ojson item = {{"footageId", "77"}, {"originalFileName", "a.mp4"}};
    if (!c.createdAt.empty()) item["createdAt"] = c.createdAt;
    if (!c.submissionDate.empty()) item["submissionDate"] = c.submissionDate;
    // A total of 1 makes this item the whole account, so the answer depends on its dates alone.
    // The explicit array() keeps the list an array even though it has one element.
    base::ojson reply = {{"success", true},
                         {"data", {{"list", base::ojson::array({item})}, {"pageInfo", {{"totalRecords", 1}}}}}};
    p.Server().SetFault("content", Fault::Status(200, sealed(base::Compact(reply))));
    auto got = s->UploadedBefore(base::Context(), portal::LegacyCutoff);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got, c.want) << "created " << c.createdAt << ", submitted " << c.submissionDate;
  }
}

TEST(PortalReads, StatusCounts) {
  PortalStandin p;
  auto s = sessionFor(p);
  // The result carries counts and an error side by side, so a failure need not discard the
  // statuses that were read.
  auto all = s->StatusCounts(base::Context());
  ASSERT_FALSE(all.err) << all.err->Text();
  ASSERT_EQ(all.counts.size(), 8u);
  int64_t sum = 0;
  for (const auto& [status, n] : all.counts) {
    EXPECT_GT(n, 0) << status;
    sum += n;
  }
  auto total = s->Footage(base::Context(), 0, 1, "", "", "");
  ASSERT_TRUE(total);
  // The sum matching the unfiltered total shows that the eight statuses cover the account with no
  // clip missing or counted twice.
  EXPECT_EQ(sum, total->Total);

  Fault once = Fault::Status(500, "{}");
  // Limiting the fault to one use makes a single request fail while the others go through, so 7 of
  // the 8 counts remain and the error is still reported.
  once.times = 1;
  p.Server().SetFault("content", once);
  auto partial = s->StatusCounts(base::Context());
  ASSERT_TRUE(partial.err);
  EXPECT_EQ(partial.err->Text(), "portal returned HTTP 500");
  EXPECT_EQ(partial.counts.size(), 7u);

  // This session never gets an account, so both calls must report ErrNotSignedIn; StatusCounts
  // does so through its err member.
  portal::Session signedOut;
  EXPECT_TRUE(signedOut.Workspace(base::Context(), 0, 25).error().Is(portal::ErrNotSignedIn));
  auto none = signedOut.StatusCounts(base::Context());
  EXPECT_TRUE(none.err && none.err->Is(portal::ErrNotSignedIn));
}

}  // namespace
