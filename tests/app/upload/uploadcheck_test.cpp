/*
 * Checks how a draft's upload is worked out: whether it must be rendered, which file is sent,
 * under what name, and what it puts in a metadata template. The tests call the app directly, with
 * no window or portal, and fill its library and its two portal lists by hand. The plan comes
 * first, since the file and extension follow from it; the extension then completes the stem into
 * the name that is compared with those of other drafts and listed footage. A portal list counts
 * only once its loaded flag is set.
 */
#include "app/upload/uploadcheck.hpp"

#include <regex>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "library/folders.hpp"
#include "support/testing.hpp"

namespace {

namespace ts = testing_support;
using fernquill::app;
using library::Clip;

// draft makes a managed draft of a clean 1920×1080 H.264 clip, or of a
// 2704×1520 one that must be rendered.
Clip draft(const std::string& id, const std::string& source, bool needsRender = false) {
  // The source differs from the working copy in Path, which makes the draft a managed one. The
  // upper-case .MOV lets the tests see that the extension sent is lower-cased.
  Clip c;
  c.ID = id;
  c.SourcePath = source;
  c.Path = "/data/clips/" + id + "/master.MOV";
  c.Status = "Local draft";
  media::Details d;
  d.Codec = "h264";
  d.Width = needsRender ? 2704 : 1920;
  d.Height = needsRender ? 1520 : 1080;
  d.FPS = 25;
  d.BitRate = 50'000'000;
  d.Duration = 15;
  c.Media = d;
  return c;
}

// Only the ID and the file name are filled in, as the name checks and template rows here need no
// more.
portal::Footage footage(const std::string& id, const std::string& fileName) {
  portal::Footage f;
  f.ID = id;
  f.FileName = fileName;
  return f;
}

// The temporary home is declared before the app, so it is in place when the app is built and
// outlasts it.
class UploadCheck : public ::testing::Test {
 protected:
  ts::ScopedHome home;
  app a;
};

TEST_F(UploadCheck, PlanOnlyForManagedDrafts) {
  auto managed = draft("aaaaaaaaaaaaaaaaaaaaaaaa", "/in/beach.mov");
  auto p = a.uploadPlan(managed);
  EXPECT_TRUE(p.valid);
  // Issues and rendering are separate answers: this clip has a duration issue, yet needs no
  // render.
  EXPECT_FALSE(p.plan.Render);
  ASSERT_FALSE(p.issues.empty());
  EXPECT_EQ(p.issues.front().Key, "duration");

  auto unmanaged = managed;
  unmanaged.SourcePath = "";  // the working copy is the source itself
  p = a.uploadPlan(unmanaged);
  EXPECT_FALSE(p.valid);
  EXPECT_TRUE(p.issues.empty());
  EXPECT_EQ(p.plan, media::Output{});
}

TEST_F(UploadCheck, RenderFileNameFollowsEditAndPlanOnly) {
  auto c = draft("aaaaaaaaaaaaaaaaaaaaaaaa", "/in/beach.mov", true);
  auto plan = a.uploadPlan(c).plan;
  ASSERT_TRUE(plan.Render);
  auto path = fernquill::renderFile(c, plan);
  auto dir = library::WorkDir(c.ID);
  ASSERT_TRUE(dir);
  EXPECT_EQ(std::filesystem::path(path).parent_path(), *dir);
  // The name is render-, twelve hex digits and the plan's extension. The extension's dot is
  // escaped first, so .mp4 would enter the pattern as \.mp4 and match only a real dot.
  EXPECT_TRUE(std::regex_match(std::filesystem::path(path).filename().string(),
                               std::regex("render-[0-9a-f]{12}" + std::regex_replace(plan.Ext, std::regex("\\."), "\\."))))
      << path;

  auto same = plan;
  // Reasons and the estimated size describe the plan without changing the output, so an existing
  // render stays usable.
  same.Reasons = {"something else"};
  same.Estimated = 1;
  EXPECT_EQ(fernquill::renderFile(c, same), path);

  auto rate = plan;
  // A different bit rate or trim makes a different file, so it needs another name; otherwise an
  // outdated render would be taken for the current one.
  rate.BitRate += 1'000'000;
  EXPECT_NE(fernquill::renderFile(c, rate), path);

  auto trimmed = c;
  trimmed.Edit.In = 1;
  EXPECT_NE(fernquill::renderFile(trimmed, plan), path);
  EXPECT_EQ(fernquill::renderFile(c, plan), path);  // stable

  auto bad = c;
  // The ID becomes part of the path, so one that would climb out of its folder gives an empty
  // path.
  bad.ID = "../x";
  EXPECT_EQ(fernquill::renderFile(bad, plan), "");
}

TEST_F(UploadCheck, UploadFileAndExtension) {
  auto plain = draft("aaaaaaaaaaaaaaaaaaaaaaaa", "/in/beach.mov");
  // The pair holds the path to send and whether it is ready. A draft without a render sends its
  // working copy at once.
  EXPECT_EQ(a.uploadFile(plain), std::make_pair(plain.Path, true));
  EXPECT_EQ(a.uploadExt(plain), ".mov");  // the working copy's, lower-cased

  auto rendered = draft("bbbbbbbbbbbbbbbbbbbbbbbb", "/in/harbour.mov", true);
  auto plan = a.uploadPlan(rendered).plan;
  auto target = fernquill::renderFile(rendered, plan);
  EXPECT_EQ(a.uploadFile(rendered), std::make_pair(target, false));
  std::filesystem::create_directories(std::filesystem::path(target).parent_path());
  // The render's presence at the expected path is what turns the answer to true; one byte is
  // enough here.
  ts::WriteFile(target, "x");
  EXPECT_EQ(a.uploadFile(rendered), std::make_pair(target, true));
  EXPECT_EQ(a.uploadExt(rendered), plan.Ext);

  auto unmanaged = plain;
  // Without media details nothing can be planned, so the working copy's path comes back as not
  // ready.
  unmanaged.Media.reset();
  EXPECT_EQ(a.uploadFile(unmanaged), std::make_pair(plain.Path, false));
  unmanaged.Path = "/in/no-extension";
  EXPECT_EQ(a.uploadExt(unmanaged), "");
  // The dot in the folder's name must not be read as the start of an extension.
  unmanaged.Path = "/in/dir.d/file";
  EXPECT_EQ(a.uploadExt(unmanaged), "");
}

TEST_F(UploadCheck, StemFromStoredNameOrCleanedSource) {
  auto c = draft("aaaaaaaaaaaaaaaaaaaaaaaa", "/in/Café – Straße (night).clip.mov");
  // Only the last extension is cut off. Then é becomes e, ß becomes ss, the dash and its spaces
  // shrink to one space, and the inner period turns into a space.
  EXPECT_EQ(a.uploadStem(c), "Cafe Strasse (night) clip");
  EXPECT_EQ(a.uploadName(c), "Cafe Strasse (night) clip.mov");
  c.UploadName = " My name ";  // kept as typed, spaces included
  EXPECT_EQ(a.uploadName(c), " My name .mov");
  EXPECT_EQ(spec::FileNameProblem(a.uploadName(c), a.nameTaken(c)), "Remove spaces at the start or end.");
  // A stored name of nothing but spaces counts as none, so the stem comes from the source again.
  c.UploadName = "   ";
  EXPECT_EQ(a.uploadStem(c), "Cafe Strasse (night) clip");
}

TEST_F(UploadCheck, NamesOfOtherDraftsAndPortalListsAreTaken) {
  auto mine = draft("aaaaaaaaaaaaaaaaaaaaaaaa", "/in/beach.mov");
  auto named = draft("bbbbbbbbbbbbbbbbbbbbbbbb", "/other/x.mov");
  named.UploadName = "BEACH";
  auto sent = draft("cccccccccccccccccccccccc", "/other/y.mov");
  sent.SentName = "beach 001.mov";
  auto linked = draft("dddddddddddddddddddddddd", "/other/z.mov");
  linked.UploadName = "beach 002";
  linked.RemoteID = "f-linked";
  // For mine, beach is taken by BEACH with .mov added, and beach 001 by the sent name, which
  // leaves beach 002 as the first free stem.
  a.library.Clips = {mine, named, sent, linked};

  // Another unlinked draft's stored name plus its extension, and a sent
  // name, ignoring case; the linked draft only counts through the lists.
  EXPECT_EQ(a.uploadStem(mine), "beach 002");
  auto taken = a.nameTaken(mine);
  EXPECT_TRUE(taken("beach.mov"));
  EXPECT_TRUE(taken("Beach 001.MOV"));
  // Whole names are compared, so the same stem with another extension is free.
  EXPECT_FALSE(taken("beach.mp4"));
  EXPECT_FALSE(taken("beach 002.mov"));
  EXPECT_FALSE(a.nameTaken(named)("beach.mov"));  // its own name

  // Loaded portal lists: every footage but the draft's own.
  a.ws.items = {footage("f-linked", "beach 002.mov"), footage("f-other", "BEACH 003.MOV")};
  EXPECT_EQ(a.uploadStem(mine), "beach 002");  // not loaded yet
  a.ws.loaded = true;
  a.remote.items = {footage("f-sub", "Beach 004.mov")};
  a.remote.loaded = true;
  // With both lists loaded, 002 and 003 are taken in the Workspace and 004 in the other list, so
  // the count goes on to 005.
  EXPECT_EQ(a.uploadStem(mine), "beach 005");
  EXPECT_FALSE(a.nameTaken(a.library.Clips[3])("beach 002.mov"));  // its own footage
  EXPECT_TRUE(a.nameTaken(a.library.Clips[3])("beach 003.mov"));

  EXPECT_EQ(spec::FileNameProblem("Beach.mov", a.nameTaken(mine)), "Another clip already uses this name.");

  // Simple case folding, beyond ASCII.
  a.library.Clips[1].UploadName = "ÄRGER";
  // A clip changed in place is followed by libraryEdited before names are asked for again.
  a.libraryEdited();
  EXPECT_TRUE(a.nameTaken(mine)("ärger.mov"));
}

TEST_F(UploadCheck, TakenNamesGoByEachDraftsOwnExtension) {
  auto mine = draft("aaaaaaaaaaaaaaaaaaaaaaaa", "/in/beach.mov");
  auto dotted = draft("bbbbbbbbbbbbbbbbbbbbbbbb", "/in/x.mov");
  dotted.UploadName = "Harbour.v2";  // a period of its own before the extension
  auto rendered = draft("cccccccccccccccccccccccc", "/in/y.mov", true);
  rendered.UploadName = "dawn";  // sent as the render's file
  auto bare = draft("dddddddddddddddddddddddd", "/in/z");
  bare.Media.reset();
  bare.SourcePath.clear();
  bare.Path = "/in/no-extension";
  bare.UploadName = "raw";
  a.library.Clips = {mine, dotted, rendered, bare};
  std::string renderExt = a.uploadExt(rendered);
  // If renders were .mov too, the rows for dawn below would contradict each other.
  ASSERT_NE(renderExt, ".mov");
  struct {
    std::string name;
    bool taken;
  } cases[] = {
      {"harbour.v2.mov", true}, {"HARBOUR.V2.MOV", true}, {"harbour.mov", false}, {"harbour.v2", false},
      {"harbour.v2.mp4", false}, {"dawn" + renderExt, true}, {"dawn.mov", false}, {"raw", true},
      {"raw.mov", false},
  };
  // One predicate serves all the rows, as the library doesn't change between them.
  auto taken = a.nameTaken(a.library.Clips[0]);
  for (const auto& c : cases) EXPECT_EQ(taken(c.name), c.taken) << c.name;
  // A draft's own name is never taken for itself.
  EXPECT_FALSE(a.nameTaken(a.library.Clips[1])("harbour.v2.mov"));
  // Renamed through the program, the old name is free and the new one taken.
  a.library.Clips[1].UploadName = "Harbour.v3";
  // After the edit a new predicate is asked for; the one above was made for the old names.
  a.libraryEdited();
  EXPECT_FALSE(a.nameTaken(a.library.Clips[0])("harbour.v2.mov"));
  EXPECT_TRUE(a.nameTaken(a.library.Clips[0])("harbour.v3.mov"));
}

TEST_F(UploadCheck, TemplateRowsOfCheckedDraftsInLibraryOrder) {
  for (int i = 0; i < 10; ++i) {
    auto c = draft(std::string(23, 'a') + std::to_string(i), "/in/clip" + std::to_string(i) + ".mov");
    c.Title = "Title " + std::to_string(i);
    c.Description = "Description " + std::to_string(i);
    c.Keywords = {"Sea", "sea", "sky"};
    c.Details.CategoryID = 11;
    a.library.Clips.push_back(c);
  }
  // With no draft checked, the template covers the whole library.
  EXPECT_EQ(a.templateRows().size(), 10u);

  a.batch.checked[a.library.Clips[7].ID] = true;
  a.batch.checked[a.library.Clips[2].ID] = true;
  a.batch.checked[a.library.Clips[4].ID] = true;
  // An entry that is false counts as unchecked. The ticks were set in the order 7, 2, 4, but the
  // rows come out as 2, 4, 7.
  a.batch.checked[a.library.Clips[5].ID] = false;
  auto rows = a.templateRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Title, "Title 2");
  EXPECT_EQ(rows[1].Title, "Title 4");
  EXPECT_EQ(rows[2].Title, "Title 7");
  EXPECT_EQ(rows[0].FileName, "clip2.mov");
  // Keywords that differ only in case are merged and the first spelling is kept: Sea, sea, sky
  // gives "Sea, sky".
  EXPECT_EQ(rows[0].cells()[2], "Sea, sky");
  EXPECT_EQ(rows[0].CategoryID, 11);

  // A linked draft goes by its footage's file name once a list holds it.
  a.library.Clips[4].RemoteID = "f4";
  a.remote.items = {footage("f4", "submitted name.mov")};
  a.remote.loaded = true;
  EXPECT_EQ(a.templateRows()[1].FileName, "submitted name.mov");
  // When both lists hold the footage, the Workspace's name wins.
  a.ws.items = {footage("f4", "workspace name.mov")};
  a.ws.loaded = true;
  EXPECT_EQ(a.templateRows()[1].FileName, "workspace name.mov");
  // An empty Workspace name falls back to the draft's own name, although the other list still has
  // "submitted name.mov".
  a.ws.items = {footage("f4", "")};
  EXPECT_EQ(a.templateRows()[1].FileName, "clip4.mov");
}

}  // namespace
