// The portal lists against the stand-in, headless and on a fake clock: the
// loader's generation rule and selection, all pages of the Workspace,
// thumbnails, previews, status labels and the Submitted page driven as a
// user would.
#include <gtest/gtest.h>

#include <future>

#include "app/page_fixture.hpp"
#include "app/standin_page.hpp"
#include "app/theme.hpp"
#include "portal/countryname.hpp"
#include "portal/errors.hpp"
#include "portal/session.hpp"
#include "portal/standin_helpers.hpp"

namespace {

using namespace std::chrono_literals;
using standin::Fault;
using testing_support::PortalStandin;

// Tests that need a signed-in page build one of these. Its Options go on to the base, so
// AllPagesDropRepeatsAndStopAtTwentyPages can bring its own data while the others run on the
// defaults.
struct lists : pagetest::standinPage {
  explicit lists(standin::Options opts = {}) : standinPage(std::move(opts)) {}
};

// Sets only the ID and a title made from it; every other field keeps its default.
portal::Footage clip(std::string id) {
  portal::Footage f;
  f.ID = std::move(id);
  f.Title = "Clip " + f.ID;
  return f;
}

// A negative total means "as many as there are ids": pageOf({"x", "y"}) reports 2, while
// pageOf({"a", "b", "c"}, 40) poses as the first page of a longer list. An explicit 0 is kept as
// 0.
portal::FootagePage pageOf(std::vector<std::string> ids, int64_t total = -1) {
  portal::FootagePage p;
  for (auto& id : ids) p.Items.push_back(clip(id));
  p.Total = total < 0 ? int64_t(p.Items.size()) : total;
  return p;
}

TEST(RemoteLists, OnlyTheLatestLoadIsApplied) {
  lists t;
  // Declared after t, so an ASSERT that returns early destroys the promise first. That makes the
  // shared state ready and wakes the slow fetch, which would otherwise block for good.
  std::promise<void> release;
  auto gate = release.get_future().share();
  auto slow = [gate](const base::Context&, portal::Session&, const fernquill::remote&) -> base::Result<portal::FootagePage> {
    gate.wait();
    return pageOf({"old-1", "old-2"});
  };
  auto fast = [](const base::Context&, portal::Session&, const fernquill::remote&) -> base::Result<portal::FootagePage> {
    return pageOf({"new-1"});
  };
  // The slow load has to start first so that it carries the older generation. The second start
  // takes gen to 2 while the first fetch is still held at the gate.
  t.a.loadRemote(t.a.remote, slow);
  t.a.loadRemote(t.a.remote, fast);
  EXPECT_EQ(t.a.remote.gen, 2);
  ASSERT_TRUE(t.pump([&] { return !t.a.remote.loading; }));
  ASSERT_EQ(t.a.remote.items.size(), 1u);
  // Opened only once "new-1" is in place, so the old answer is certain to arrive last.
  release.set_value();
  ASSERT_TRUE(base::WaitForTasks(30s));
  // Waiting for the tasks only ends the background work. This Step gives the page its chance to
  // take up the late answer, without which the checks below would prove nothing.
  t.application.Step();
  ASSERT_EQ(t.a.remote.items.size(), 1u);
  EXPECT_EQ(t.a.remote.items[0].ID, "new-1");
  EXPECT_EQ(t.a.remote.selected, "new-1");
}

TEST(RemoteLists, AFailureKeepsWhatWasShownAndEmptyPagesKeepTheSelection) {
  lists t;
  // The fetch reads this by reference, so each assignment decides what the following load gets.
  // That is sound because load returns only after loading has gone false.
  base::Result<portal::FootagePage> next = pageOf({"a", "b", "c"}, 40);
  auto fetch = [&next](const base::Context&, portal::Session&, const fernquill::remote&) { return next; };
  // Starting a load must set loading and clear the last error at once, before any answer is in.
  // The items stay up meanwhile.
  auto load = [&] {
    t.a.loadRemote(t.a.remote, fetch);
    EXPECT_TRUE(t.a.remote.loading);
    EXPECT_TRUE(t.a.remote.err.empty());
    ASSERT_TRUE(t.pump([&] { return !t.a.remote.loading; }));
  };
  load();
  EXPECT_EQ(t.a.remote.selected, "a");
  // "b" is not the first item, so a selection wrongly reset to the first would show up as "a".
  t.a.remote.selected = "b";

  next = base::Fail(base::Error("portal returned HTTP 500"));
  load();
  EXPECT_EQ(t.a.remote.err, "portal returned HTTP 500");
  EXPECT_EQ(t.a.remote.items.size(), 3u);
  EXPECT_EQ(t.a.remote.total, 40);
  EXPECT_EQ(t.a.remote.selected, "b");
  EXPECT_TRUE(t.a.remote.loaded);

  // A denial sets its own flag beside the error text, and the next successful load has to take it
  // down again.
  next = base::Fail(portal::deniedError(403));
  load();
  EXPECT_TRUE(t.a.remote.denied);

  next = pageOf({"x", "y"});
  load();
  EXPECT_EQ(t.a.remote.selected, "x") << "a vanished selection falls to the first item";
  EXPECT_FALSE(t.a.remote.denied);
  t.a.remote.selected = "y";
  // An empty page has no first item to fall back on, so "y" stays selected although no row carries
  // it.
  next = pageOf({});
  load();
  EXPECT_TRUE(t.a.remote.items.empty());
  EXPECT_EQ(t.a.remote.selected, "y") << "an empty page keeps the selection";
}

TEST(RemoteLists, AllPagesDropRepeatsAndStopAtTwentyPages) {
  // A repeated id across pages is kept once.
  std::vector<int64_t> asked;
  // The first call yields ids 0 to 99 and the second 100 to 149, where row 120 repeats id "5" from
  // the first page. That makes 150 rows but 149 clips, and reaching the total of 150 ends the loop
  // after two calls.
  auto got = fernquill::allPages([&](int64_t offset) -> base::Result<portal::FootagePage> {
    asked.push_back(offset);
    std::vector<std::string> ids;
    for (int64_t i = offset; i < std::min<int64_t>(offset + 100, 150); ++i) ids.push_back(std::to_string(i == 120 ? 5 : i));
    return pageOf(ids, 150);
  });
  ASSERT_TRUE(got);
  EXPECT_EQ(asked, (std::vector<int64_t>{0, 100}));
  EXPECT_EQ(got->Items.size(), 149u);

  // The stand-in's 2,150 Workspace clips: the first 2,000.
  standin::Options opts;
  // At 100 clips a page, 2,150 clips would take 22 requests. The limit of 20 pages ends the load
  // at 2,000 clips with no error set.
  opts.fixture = base::ojson{
      {"members", {{{"id", "M10482"}, {"username", "demo"}, {"password", "x"}, {"fullName", "Dana Moreau"}}}},
      {"bulkWorkspace", {{"member", "demo"}, {"clips", 2150}}}};
  lists t(opts);
  t.a.loadWorkspace();
  ASSERT_TRUE(t.pump([&] { return !t.a.ws.loading; }));
  ASSERT_TRUE(t.a.ws.err.empty()) << t.a.ws.err;
  EXPECT_EQ(t.a.ws.items.size(), 2000u);
  EXPECT_EQ(t.requests("workspace"), 20u);
  // A set drops duplicates, so its size shows that the 2,000 items are all different clips and not
  // a page fetched twice.
  std::set<std::string> ids;
  for (const auto& f : t.a.ws.items) ids.insert(f.ID);
  EXPECT_EQ(ids.size(), 2000u);
}

TEST(RemoteLists, ThumbnailsOncePerClipAtMostFourAtATime) {
  lists t;
  // The delay makes requests overlap; with instant answers the count of parallel requests further
  // down could stay at one.
  t.portal->Server().SetFault("thumbnail", Fault::Slow(60ms));
  t.a.loadUploads();
  ASSERT_TRUE(t.pump([&] { return !t.a.remote.loading; }));
  ASSERT_EQ(t.a.remote.items.size(), 25u);
  ASSERT_TRUE(t.pump([&] { return t.requests("thumbnail") == 25; }));
  ASSERT_TRUE(base::WaitForTasks(30s));
  t.application.Step();
  // Neither this call nor the reload below may add a request. One of the 25 clips never yields a
  // picture, so the rule must rest on what was asked for and not on what arrived.
  t.a.loadThumbnails(t.a.remote.items);  // nothing new
  t.a.loadUploads();
  ASSERT_TRUE(t.pump([&] { return !t.a.remote.loading; }));
  ASSERT_TRUE(base::WaitForTasks(30s));
  EXPECT_EQ(t.requests("thumbnail"), 25u);

  // Never more than four at once.
  std::vector<std::pair<int64_t, int>> edges;
  for (const auto& r : t.portal->Server().Requests()) {
    if (r.endpoint != "thumbnail") continue;
    edges.emplace_back(r.receivedUs, 1);
    edges.emplace_back(r.answeredUs, -1);
  }
  // Each request adds 1 when received and takes 1 away when answered. At equal times the -1 sorts
  // first, so one request ending as another begins counts as one running, not two.
  std::sort(edges.begin(), edges.end(), [](auto x, auto y) { return x.first < y.first || (x.first == y.first && x.second < y.second); });
  int running = 0, most = 0;
  // The running sum is updated inside the call to max. Its peak must not pass the limit of 4, and
  // must reach 2 to show that requests do run in parallel.
  for (auto [at, step] : edges) most = std::max(most, running += step);
  EXPECT_LE(most, 4);
  EXPECT_GE(most, 2);

  // Pictures and hashes: a flat one has no hash, a broken one no picture.
  int pictures = 0;
  // contains adds 0 or 1 for each clip: 25 less the broken one gives 24 pictures, and less the
  // flat one gives 23 hashes.
  for (const auto& f : t.a.remote.items) pictures += t.a.thumbs.contains(f.ID);
  EXPECT_EQ(pictures, 24);
  EXPECT_EQ(t.a.thumbHashes.size(), 23u);

  t.a.signOut("bye");
  EXPECT_TRUE(t.a.thumbs.empty());
  EXPECT_TRUE(t.a.thumbsRequested.empty());
}

TEST(RemoteLists, LargePicturesAreNotDecoded) {
  // A PNG header claiming 5000 × 10 pixels.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x13\x88\0\0\0\x0a\x08\x06\0\0\0", 29);
  // The explicit length keeps the zero bytes, at the first of which a plain literal would end. No
  // pixel data follows the header, so the refusal must come from the claimed size alone.
  auto got = fernquill::decodeThumbnail(png);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().Text().find("too large"), std::string::npos);
}

TEST(RemoteLists, PreviewsDownloadOnceAndRetryAfterThirtySeconds) {
  lists t;
  auto ws = t.session->Workspace(base::Context(), 0, 3);
  ASSERT_TRUE(ws);
  // A reference into ws, which therefore has to outlive every use of f below.
  const auto& f = ws->Items[0];
  auto path = fernquill::remotePreviewFile(f.ID);
  ASSERT_TRUE(path);

  t.portal->Server().SetFault("preview", Fault::Status(404, "{}"));
  // The first call only starts the download and reports it as pending. The outcome lands in
  // remoteVideo, where later calls for the same clip find it.
  auto r = t.a.remoteClipVideo(f);
  EXPECT_TRUE(r.pending);
  ASSERT_TRUE(t.pump([&] { return t.a.remoteVideo.errs.contains(f.ID); }));
  EXPECT_EQ(t.requests("preview"), 1u);
  r = t.a.remoteClipVideo(f);
  EXPECT_EQ(r.err, "Preview unavailable: preview download returned HTTP 404");
  // The fake clock moves 10 s here and 20 s below, which brings it to the 30 s at which a retry is
  // allowed.
  t.clock.Advance(10s);
  r = t.a.remoteClipVideo(f);
  EXPECT_FALSE(r.pending);
  EXPECT_TRUE(t.a.remoteVideo.fetching.empty()) << "no retry 10 s after a failure";

  // Cleared before the retry falls due, so that the second download can succeed.
  t.portal->Server().ClearFaults();
  t.clock.Advance(20s);
  r = t.a.remoteClipVideo(f);  // 30 s on: a new download, the error still shown
  EXPECT_EQ(r.err, "Preview unavailable: preview download returned HTTP 404");
  EXPECT_TRUE(t.a.remoteVideo.fetching.contains(f.ID));
  ASSERT_TRUE(t.pump([&] { return t.a.remoteVideo.files.contains(f.ID); }));
  r = t.a.remoteClipVideo(f);
  EXPECT_EQ(r.path, *path);
  EXPECT_TRUE(r.err.empty());
  EXPECT_EQ(t.requests("preview"), 2u);

  // A file left by an earlier run is used without a request.
  t.a.remoteVideo = {};
  // With the state in memory reset, only the file on disk is left to answer from, and the count
  // stays at the two requests made so far: the 404 and the success.
  r = t.a.remoteClipVideo(f);
  EXPECT_EQ(r.path, *path);
  EXPECT_EQ(t.requests("preview"), 2u);

  // An id that can't name a cache file.
  portal::Footage odd = clip("../etc");
  // The id becomes part of a file name, so one holding a path step is refused, and so is one of 65
  // characters.
  EXPECT_EQ(fernquill::remotePreviewFile(odd.ID).error().Text(), "invalid footage ID");
  EXPECT_FALSE(fernquill::remotePreviewFile(std::string(65, 'a')));
  r = t.a.remoteClipVideo(odd);
  EXPECT_EQ(r.err, "Preview unavailable for this clip.");
  // A draft linked by RemoteID changes the outcome for the same bad id: its local file is played,
  // and the reason moves from err to note.
  auto& d = t.draft("d1", "Local");
  d.RemoteID = odd.ID;
  r = t.a.remoteClipVideo(odd);
  EXPECT_EQ(r.path, d.Path);
  EXPECT_EQ(r.note, "Showing your local copy. Preview unavailable for this clip.");
  EXPECT_TRUE(r.err.empty());
}

TEST(RemoteLists, StatusLabelsTonesPlacesAndPager) {
  ui::Theme th = fernquill::catppuccin(false);
  struct tc {
    std::string status, label;
    ui::Color tone;
  };
  const tc cases[] = {
      {"", "Unknown", th.warning},
      {"pending", "Pending", th.warning},
      {"pending review", "Pending review", th.accent},
      {"ready", "Ready", th.accent},
      {"ONLINE", "Online", th.success},
      {"rejected by BB reviewers", "Rejected by RuvirIve", th.danger},
      {"rejected by agencies", "Rejected by agencies", th.danger},
      {"offline", "Offline", th.mutedText},
      {"exception", "Exception", th.danger},
      {"processing", "Processing", th.accent},
      {"approved", "Approved", th.success},
  };
  for (const auto& c : cases) {
    // The two functions differ on an empty status. statusLabel turns "" into "Unknown" itself,
    // while the tone is looked up under the word "unknown", so the row with "" passes a different
    // string to each.
    std::string s = c.status.empty() ? "unknown" : c.status;
    EXPECT_EQ(fernquill::statusLabel(c.status), c.label) << c.status;
    EXPECT_EQ(fernquill::statusColor(th, s), c.tone) << c.status;
  }

  portal::Footage f;
  EXPECT_EQ(fernquill::editorialPlace(f), "");
  // Parts are trimmed and blank ones left out: " Lisbon " loses its spaces, and the state of two
  // spaces further down counts as none. The dot appears only between a place and a date.
  f.EditorialCity = " Lisbon ";
  f.EditorialCountry = "Portugal";
  EXPECT_EQ(fernquill::editorialPlace(f), "Lisbon, Portugal");
  f.EditorialDate = base::Time::Date(2026, 3, 7);
  EXPECT_EQ(fernquill::editorialPlace(f), "Lisbon, Portugal \u00b7 Mar 7, 2026");
  f.EditorialCity = f.EditorialCountry = "";
  f.EditorialState = "  ";
  EXPECT_EQ(fernquill::editorialPlace(f), "Mar 7, 2026");

  fernquill::remote list;
  EXPECT_EQ(fernquill::remotePagerText(list), "");
  // A total without items still gives no text. The range runs from offset + 1 to offset + the item
  // count, so offset 50 with 10 items reads 51 to 60.
  list.total = 60;
  EXPECT_EQ(fernquill::remotePagerText(list), "");
  for (int i = 0; i < 25; ++i) list.items.push_back(clip(std::to_string(i)));
  EXPECT_EQ(fernquill::remotePagerText(list), "Showing 1\u201325 of 60");
  list.offset = 50;
  list.items.resize(10);
  EXPECT_EQ(fernquill::remotePagerText(list), "Showing 51\u201360 of 60");
  EXPECT_EQ(fernquill::formatDate({}), "\u2014");
}

TEST(SubmittedPage, LoadsOncePagesAndFilters) {
  lists t;
  // Sixty submitted clips.
  t.portal->Server().WithState([](standin::State& st) {
    // Dropping two clips leaves 60, which makes pages of 25, 25 and 10. erase returns the next
    // position, so the iterator is advanced only when nothing was erased.
    int dropped = 0;
    for (auto it = st.footage.begin(); it != st.footage.end() && dropped < 2;) {
      if ((*it)["stage"] == "submitted" && (*it)["ownerId"] == "M10482") {
        it = st.footage.erase(it);
        ++dropped;
      } else {
        ++it;
      }
    }
  });
  // The second call comes while the first load is running and a third after it has finished;
  // neither may send another request.
  t.a.openUploads();
  t.a.openUploads();
  EXPECT_EQ(t.a.page, "Uploaded");
  ASSERT_TRUE(t.pump([&] { return t.a.remote.loaded; }));
  t.a.openUploads();
  EXPECT_EQ(t.requests("content"), 1u) << "one load per visit";
  t.frames(3);
  EXPECT_TRUE(t.shows("Showing 1\u201325 of 60"));
  EXPECT_EQ(t.a.uploadsSubtitle(), "60 clips");

  ASSERT_TRUE(t.click("Next page"));
  ASSERT_TRUE(t.pump([&] { return !t.a.remote.loading; }));
  t.frames(2);
  EXPECT_TRUE(t.shows("Showing 26\u201350 of 60"));
  ASSERT_TRUE(t.click("Next page"));
  ASSERT_TRUE(t.pump([&] { return !t.a.remote.loading; }));
  t.frames(2);
  EXPECT_TRUE(t.shows("Showing 51\u201360 of 60"));
  size_t before = t.requests("content");
  // A click that finds nothing to press is fine here. Only one that also starts a load fails, and
  // the request count confirms it.
  EXPECT_FALSE(t.click("Next page") && t.a.remote.loading) << "the last page has no next";
  EXPECT_EQ(t.requests("content"), before);

  // A field change reloads only with text in the box.
  before = t.requests("content");
  // The box is still empty, so the new field is stored but there is nothing to search for and no
  // request goes out.
  ASSERT_TRUE(t.click("Search field"));
  t.frames(2);
  ASSERT_TRUE(t.click("Batch name"));
  t.frames(2);
  EXPECT_EQ(t.a.remote.field, "batchName");
  EXPECT_FALSE(t.a.remote.loading);
  EXPECT_EQ(t.requests("content"), before);
  ASSERT_TRUE(t.focus("Search uploaded footage"));
  t.type("Lisbon");
  t.frames(1);
  EXPECT_FALSE(t.a.remote.loading) << "typing alone applies nothing";
  ASSERT_TRUE(t.click("Search field"));
  t.frames(2);
  ASSERT_TRUE(t.click("Description"));
  // Loading is also false before the click takes effect, so the wait needs the applied search as
  // well. Typed text sits in searchInput and reaches search only when a query is applied.
  ASSERT_TRUE(t.pump([&] { return !t.a.remote.loading && t.a.remote.search == "Lisbon"; }));
  EXPECT_EQ(t.a.remote.field, "description");
  // Paging had left the offset at 50. A new query has to start from the first page, as its results
  // may be fewer than that.
  EXPECT_EQ(t.a.remote.offset, 0);
  EXPECT_EQ(t.requests("content"), before + 1);
  before = t.requests("content");
  t.a.remote.searchInput.clear();
  ASSERT_TRUE(t.focus("Search uploaded footage"));
  t.type("fjord");
  t.key(ImGuiKey_Enter);
  ASSERT_TRUE(t.pump([&] { return !t.a.remote.loading && t.a.remote.search == "fjord"; }));
  EXPECT_EQ(t.a.remote.offset, 0);
  EXPECT_EQ(t.requests("content"), before + 1);
  standin::LoggedRequest last;
  // The loop keeps the last match, which is the request sent by Enter. It must still carry the
  // field chosen before the new text.
  for (const auto& r : t.portal->Server().Requests()) {
    if (r.endpoint == "content") last = r;
  }
  EXPECT_NE(last.query.find("field=description"), std::string::npos);
  EXPECT_NE(last.query.find("keywords=fjord"), std::string::npos);
  EXPECT_NE(t.a.uploadsSubtitle().find("matching"), std::string::npos);

  // Both empty states.
  t.a.remote.searchInput = "no clip is called this";
  // Goes through the same box text and query call, without the widgets. A search that finds
  // nothing and a list with nothing in it have different empty texts.
  t.a.applyUploadsQuery();
  ASSERT_TRUE(t.pump([&] { return !t.a.remote.loading; }));
  t.frames(2);
  EXPECT_TRUE(t.shows("empty:No matching clips"));
  EXPECT_EQ(t.a.uploadsSubtitle(), "0 matching");
  t.portal->Server().WithState([](standin::State& st) {
    // Rebuilds the list without any submitted clip, so the query with an empty box finds nothing
    // either.
    base::ojson kept = base::ojson::array();
    for (const auto& f : st.footage) {
      if (f["stage"] != "submitted") kept.push_back(f);
    }
    st.footage = kept;
  });
  t.a.remote.searchInput.clear();
  t.a.applyUploadsQuery();
  ASSERT_TRUE(t.pump([&] { return !t.a.remote.loading; }));
  t.frames(2);
  EXPECT_TRUE(t.shows("empty:Nothing submitted yet"));
  EXPECT_EQ(t.a.uploadsSubtitle(), "");
}

TEST(SubmittedPage, InspectorShowsDetailRowsThatApply) {
  lists t;
  t.a.openUploads();
  ASSERT_TRUE(t.pump([&] { return t.a.remote.loaded; }));
  const portal::Footage* plain = nullptr;
  const portal::Footage* editorial = nullptr;
  auto all = t.session->Footage(base::Context(), 0, 100, "", "", "");
  ASSERT_TRUE(all);
  // plain points into remote.items, so it must not be used after the push_back below, which may
  // move the items. editorial points into all and stays valid.
  for (const auto& f : t.a.remote.items) {
    if (!f.Editorial && f.SecondaryCategoryID == 0 && !plain) plain = &f;
  }
  ASSERT_TRUE(plain);
  t.a.remote.selected = plain->ID;
  t.frames(3);
  EXPECT_TRUE(t.shows("Category: " + portal::CategoryName(plain->CategoryID)));
  EXPECT_TRUE(t.shows("Share: 100%") || t.shows(fmt::format("Share: {}%", plain->Ownership)));
  EXPECT_FALSE(t.shows("Editorial text: \u2014"));
  for (const auto& f : all->Items) {
    if (f.Editorial && f.EditorialCity.empty() && !f.EditorialDate.IsZero()) editorial = &f;
  }
  ASSERT_TRUE(editorial);
  // The editorial clip may lie beyond the loaded page, so it is added to the list before it is
  // selected.
  t.a.remote.items.push_back(*editorial);
  t.a.remote.selected = editorial->ID;
  t.frames(3);
  EXPECT_TRUE(t.shows("Editorial: " + fernquill::editorialPlace(*editorial)));
  EXPECT_EQ(fernquill::editorialPlace(*editorial).find("\u00b7"), std::string::npos) << "a date but no place";
  EXPECT_TRUE(t.shows("Loading keywords"));
}

}  // namespace
