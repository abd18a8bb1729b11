/*
 * Checks reading, writing, looking up and migrating the library of drafts kept in drafts.json. The
 * Load tests write JSON by hand and look at both results, the library and the error, since a load
 * can give an error together with the drafts it could read. The Save tests compare the written
 * text with the expected keys and then load it again, so reading and writing must agree. The
 * remaining tests build Library and Clip values in memory, some beside files in a temporary
 * folder, and check titles, ids, migration and the choice of new files.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "library/folders.hpp"
#include "library/library.hpp"
#include "support/testing.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(Load, MissingFileIsAnEmptyLibraryAndSavesClipsAsNull) {
  TempDir tmp;
  auto [lib, err] = library::Load(tmp / "drafts.json");
  EXPECT_FALSE(err);
  EXPECT_TRUE(lib.Clips.empty());
  // An empty list of drafts is written as null, not as [], and no "removed" key appears.
  ASSERT_TRUE(lib.Save(tmp / "drafts.json"));
  EXPECT_EQ(ReadFile(tmp / "drafts.json"), "{\n  \"clips\": null\n}");
}

TEST(Load, KeywordsGivenAsOneTextAreSplitAndWrittenBackAsAList) {
  TempDir tmp;
  WriteFile(tmp / "drafts.json", R"({"clips":[{"path":"/v/a.mp4","keywords":"sea, boat"}]})");
  auto [lib, err] = library::Load(tmp / "drafts.json");
  // The text after << is evaluated only when the check fails, so err is not dereferenced when it
  // is empty.
  ASSERT_FALSE(err) << err->Text();
  ASSERT_EQ(lib.Clips.size(), 1u);
  EXPECT_EQ(lib.Clips[0].Keywords, (library::Keywords{"sea", "boat"}));
  // The list form is written whatever form was read, so a file with the one-text form changes on
  // its next save.
  base::ojson j = library::toJSON(lib.Clips[0]);
  EXPECT_EQ(base::Compact(j["keywords"]), R"(["sea","boat"])");
}

TEST(Keywords, ReadingTable) {
  struct c {
    const char* json;
    library::Keywords want;
    bool ok;
  };
  // One text is split at commas, with spaces around a piece and empty pieces dropped; entries of a
  // list keep their inner spaces. Null, an empty list and an empty text all mean no keywords. A
  // single entry of the wrong kind, as the 1 after "a", makes the whole reading fail.
  for (const c& t : std::vector<c>{
           {R"(["a","b c"])", {"a", "b c"}, true},
           {R"(" sea ,, boat ,")", {"sea", "boat"}, true},
           {"null", {}, true},
           {"[]", {}, true},
           {R"("")", {}, true},
           {"42", {}, false},
           {R"(["a",1])", {}, false},
           {R"({"a":1})", {}, false},
       }) {
    library::Keywords got;
    auto st = library::ReadKeywords(base::json::parse(t.json), got);
    EXPECT_EQ(static_cast<bool>(st), t.ok) << t.json;
    if (t.ok) {
      EXPECT_EQ(got, t.want) << t.json;
    }
  }
}

TEST(Load, KeysMatchWithoutLetterCaseAndUnknownKeysAreIgnored) {
  TempDir tmp;
  WriteFile(tmp / "drafts.json",
            R"({"CLIPS":[{"ID":"abc","Path":"/w/master.mp4","TITLE":"Sea","somethingNew":1,"RemoteId":"77"}],"Removed":["x"]})");
  // Letter case is ignored for keys at the top level and inside a draft alike, so "RemoteId"
  // reaches RemoteID.
  auto [lib, err] = library::Load(tmp / "drafts.json");
  ASSERT_FALSE(err) << err->Text();
  ASSERT_EQ(lib.Clips.size(), 1u);
  EXPECT_EQ(lib.Clips[0].ID, "abc");
  EXPECT_EQ(lib.Clips[0].Path, "/w/master.mp4");
  EXPECT_EQ(lib.Clips[0].Title, "Sea");
  EXPECT_EQ(lib.Clips[0].RemoteID, "77");
  EXPECT_EQ(lib.Removed, std::vector<std::string>{"x"});
}

TEST(Load, BrokenFilesGiveTheErrorAndWhatWasRead) {
  TempDir tmp;
  // The list is never closed. Although its one draft is complete, a syntax error gives no drafts
  // at all.
  WriteFile(tmp / "syntax.json", R"({"clips":[{"path":"/a.mp4"})");
  auto broken = library::Load(tmp / "syntax.json");
  EXPECT_TRUE(broken.error);
  EXPECT_TRUE(broken.library.Clips.empty());

  // One field of the wrong kind costs that field only: the title after it in the same draft and
  // the "removed" list after the drafts are still read.
  WriteFile(tmp / "types.json",
            R"({"clips":[{"path":"/a.mp4","title":"A"},{"path":"/b.mp4","unchecked":"yes","title":"B"}],"removed":["r"]})");
  auto typed = library::Load(tmp / "types.json");
  ASSERT_TRUE(typed.error);
  EXPECT_NE(typed.error->Text().find("unchecked"), std::string::npos) << typed.error->Text();
  ASSERT_EQ(typed.library.Clips.size(), 2u);
  EXPECT_EQ(typed.library.Clips[1].Title, "B");
  EXPECT_EQ(typed.library.Removed, std::vector<std::string>{"r"});

  // An entry that is not an object is dropped and the later ones move up, so "/c.mp4" is found at
  // index 1, not 2.
  WriteFile(tmp / "entry.json", R"({"clips":[{"path":"/a.mp4"},"not a draft",{"path":"/c.mp4"}]})");
  auto entry = library::Load(tmp / "entry.json");
  EXPECT_TRUE(entry.error);
  ASSERT_EQ(entry.library.Clips.size(), 2u);
  EXPECT_EQ(entry.library.Clips[1].Path, "/c.mp4");

  // This is valid JSON, but the top level has to be an object.
  WriteFile(tmp / "array.json", "[]");
  EXPECT_TRUE(library::Load(tmp / "array.json").error);

  // The path exists, so this is not the missing file that counts as an empty library.
  fs::create_directories(tmp / "folder.json");
  auto folder = library::Load(tmp / "folder.json");
  EXPECT_TRUE(folder.error) << "a folder cannot be read as drafts";
}

// A large drafts file is read in pieces on several threads; what it gives,
// errors included, is what reading it as one gives.
TEST(Load, ALargeFileReadsAsAWhole) {
  TempDir tmp;
  // Makes one draft of a little over 500 bytes, most of it the description. The text in extra goes
  // in just before the closing brace, so a row can add a field of the wrong kind. Doubled braces
  // are fmt's way to write one brace, and i + 1 keeps the first id from being all zeros.
  auto draft = [](int i, std::string_view extra = "") {
    return fmt::format(R"({{"id":"{:024x}","path":"/f/clip-{}.mp4","title":"Clip {}","keywords":["sea","harbour"],)"
                       R"("description":"{}"{}}})",
                       i + 1, i, i, std::string(400, 'd'), extra);
  };
  // Joins n items into one drafts file. Items go in as they are, so a row can also break the JSON,
  // and the text in after lands between the list and the closing brace, where further top-level
  // keys belong.
  auto file = [&](int n, const std::function<std::string(int)>& item, std::string_view after = "") {
    std::string text = R"({"clips":[)";
    for (int i = 0; i < n; ++i) {
      if (i) text += ",\n";
      text += item(i);
    }
    text += "]";
    text += after;
    text += "}";
    return text;
  };
  constexpr int n = 6000;  // about 3 MB

  WriteFile(tmp / "big.json", file(n, [&](int i) { return draft(i); }, R"(,"removed":["gone"])"));
  auto big = library::Load(tmp / "big.json");
  ASSERT_FALSE(big.error) << big.error->Text();
  ASSERT_EQ(big.library.Clips.size(), size_t(n));
  // Looks at indexes 0, 1, 2000, 3000 and 5999, so pieces that were lost or joined in the wrong
  // order would show as a title that does not fit its index.
  for (int i : {0, 1, n / 3, n / 2, n - 1}) {
    EXPECT_EQ(big.library.Clips[size_t(i)].Title, fmt::format("Clip {}", i));
    EXPECT_EQ(big.library.Clips[size_t(i)].Keywords, (library::Keywords{"sea", "harbour"}));
  }
  EXPECT_EQ(big.library.Removed, std::vector<std::string>{"gone"});

  struct row {
    std::string name;
    std::string text;
    std::string want;  // in the error; empty when the file is not readable as JSON
    size_t clips;
  };
  // The expected count tells the kinds of error apart: all 6000 drafts stay when a field is wrong,
  // 5999 when one entry is no draft, none when the text is not JSON. Places in the list count from
  // 1, so index 3000 is reported as draft 3001. With wrong fields at index 5 and index 5995, the
  // error must name "Clip 5", whichever piece is finished first.
  std::vector<row> rows = {
      {"a wrong kind late in the list",
       file(n, [&](int i) { return i == n - 10 ? draft(i, R"(,"unchecked":"yes")") : draft(i); }),
       fmt::format(R"(the draft "Clip {}")", n - 10), size_t(n)},
      {"a draft without a title in the middle, named by its place",
       file(n, [&](int i) { return i == n / 2 ? R"({"unchecked":1})" : draft(i); }),
       fmt::format("draft {} of the list", n / 2 + 1), size_t(n)},
      {"the first error in the list order wins",
       file(n, [&](int i) { return i == 5 || i == n - 5 ? draft(i, R"(,"unchecked":"yes")") : draft(i); }),
       R"(the draft "Clip 5")", size_t(n)},
      {"an entry that is not a draft", file(n, [&](int i) { return i == n / 3 ? std::string("7") : draft(i); }),
       "cannot read a draft", size_t(n - 1)},
      {"a draft error comes before one of the rest",
       file(n, [&](int i) { return i == n - 1 ? draft(i, R"(,"unchecked":"yes")") : draft(i); }, R"(,"removed":[1])"),
       "unchecked", size_t(n)},
      {"two commas in a row", file(n, [&](int i) { return i == n / 2 ? "," + draft(i) : draft(i); }), "", 0},
      {"a comma after the last draft", file(n, [&](int i) { return i == n - 1 ? draft(i) + "," : draft(i); }), "", 0},
      {"a broken text in the middle", file(n, [&](int i) { return i == n / 2 ? std::string(R"({"title":"x)") : draft(i); }),
       "", 0},
      {"text after the end", file(n, [&](int i) { return draft(i); }) + "}", "", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    WriteFile(tmp / "d.json", r.text);
    auto got = library::Load(tmp / "d.json");
    ASSERT_TRUE(got.error);
    // For broken JSON the wording of the error is left open; the error itself and the empty list
    // are still checked.
    if (!r.want.empty()) {
      EXPECT_NE(got.error->Text().find(r.want), std::string::npos) << got.error->Text();
    }
    EXPECT_EQ(got.library.Clips.size(), r.clips);
  }

  // A second list of drafts under the same name is read as the JSON reader
  // reads any file: the last one counts.
  WriteFile(tmp / "twice.json", file(n, [&](int i) { return draft(i); }, R"(,"clips":[{"path":"/only.mp4"}])"));
  auto twice = library::Load(tmp / "twice.json");
  ASSERT_EQ(twice.library.Clips.size(), 1u);
  EXPECT_EQ(twice.library.Clips[0].Path, "/only.mp4");
}

TEST(Save, WritesKeysInOrderAndLeavesEmptyOnesOut) {
  TempDir tmp;
  library::Library lib;
  media::Details media;
  media.Container = "mov";
  media.Codec = "h264";
  media.Width = 320;
  media.Height = 180;
  media.FPS = 25;
  media.Duration = 4;
  media.Size = 1000;
  // The half second and the +02:00 offset must both come back from the file; a time turned into
  // UTC on saving would fail the text check below.
  library::Clip c = library::NewClip("0123456789abcdef01234567", "/in/sunset.mov", "/w/master.mov", "fp", false,
                                     media, *base::ParseRFC3339("2025-05-01T10:00:00.5+02:00"));
  // One changed value is enough for the "edit" record to be written; an untouched edit is left
  // out, as DefaultDraftFields shows.
  c.Edit.In = 1;
  c.Analysis = media::Analysis{};
  c.Analysis->Interlaced = true;
  portal::Collaborator sharer;
  sharer.ID = "42";
  sharer.Name = "Ann";
  sharer.Share = 15;
  c.Sharers = {sharer};
  c.Details.CategoryID = 3;
  c.Details.ShootingDate = base::Time::Date(2025, 4, 30);
  lib.Clips.push_back(c);
  // Filled in by hand without id, source, media or import time, so the second draft shows which
  // keys disappear when their values are empty.
  library::Clip old;
  old.Path = "/in/old.mp4";
  old.Title = "old";
  old.Status = "Uploaded";
  old.RemoteID = "123";
  old.Keywords = {"a"};
  old.Edit.Bars = "keep";  // a bars choice alone is a stored edit
  lib.Clips.push_back(old);
  lib.Removed = {"dead"};
  ASSERT_TRUE(lib.Save(tmp / "drafts.json"));
  std::string text = ReadFile(tmp / "drafts.json");
  // Each search starts where the previous key was found, so a key listed twice, such as "path",
  // has to turn up again in the second draft. A failed ASSERT in here leaves only the lambda, not
  // the test.
  auto order = [&](std::vector<std::string> keys) {
    size_t at = 0;
    for (const auto& k : keys) {
      size_t next = text.find("\"" + k + "\":", at);
      ASSERT_NE(next, std::string::npos) << k << " missing or out of order";
      at = next;
    }
  };
  order({"clips", "id", "path", "sourcePath", "fingerprint", "media", "analysis", "unchecked", "importedAt", "edit",
         "title", "description", "keywords", "status", "sharers", "categoryId", "shootingDate",
         // the second draft
         "path", "edit", "title", "description", "keywords", "status", "remoteId", "removed"});
  // Each name is searched with its opening quote only, so longer keys that begin with it are
  // caught too; "editorial" brings its own closing quote and matches just that whole key.
  for (const char* absent : {"transcoded", "uploadName", "uploadedAt", "sentName", "sentBy", "sentAt",
                             "metadataUnsaved", "batchName", "editorial\""}) {
    EXPECT_EQ(text.find(std::string("\"") + absent), std::string::npos) << absent;
  }
  EXPECT_NE(text.find("\"importedAt\": \"2025-05-01T10:00:00.5+02:00\""), std::string::npos);
  // Empty keywords are not left out like other empty values: the key stays, with null.
  EXPECT_NE(text.find("\"keywords\": null"), std::string::npos);
  EXPECT_EQ(text.back(), '}');

  auto [back, err] = library::Load(tmp / "drafts.json");
  ASSERT_FALSE(err) << err->Text();
  ASSERT_EQ(back.Clips.size(), 2u);
  EXPECT_EQ(back.Clips[0].ImportedAt, lib.Clips[0].ImportedAt) << "the zone offset survives";
  EXPECT_EQ(back.Clips[0].Media, lib.Clips[0].Media);
  EXPECT_EQ(back.Clips[0].Analysis, lib.Clips[0].Analysis);
  EXPECT_EQ(back.Clips[0].Edit, lib.Clips[0].Edit);
  EXPECT_EQ(back.Clips[0].Details, lib.Clips[0].Details);
  ASSERT_EQ(back.Clips[0].Sharers.size(), 1u);
  EXPECT_EQ(back.Clips[0].Sharers[0].ID, "42");
  EXPECT_EQ(back.Clips[0].Sharers[0].Share, 15);
  EXPECT_EQ(back.Clips[1].Edit.Bars, "keep");
  // Saving what was loaded must give the same text byte for byte, which catches a field that is
  // written but not read back, even one without a check of its own above.
  ASSERT_TRUE(back.Save(tmp / "again.json"));
  EXPECT_EQ(ReadFile(tmp / "again.json"), text);
}

// These five keys are written even when they are empty; everything else in an untouched draft is
// left out.
TEST(Save, DefaultDraftFields) {
  TempDir tmp;
  library::Library lib;
  library::Clip bare;
  bare.Path = "/in/a.mp4";
  lib.Clips.push_back(bare);
  ASSERT_TRUE(lib.Save(tmp / "drafts.json"));
  EXPECT_EQ(ReadFile(tmp / "drafts.json"), R"({
  "clips": [
    {
      "path": "/in/a.mp4",
      "title": "",
      "description": "",
      "keywords": null,
      "status": ""
    }
  ]
})");
}

TEST(NewClip, TitleIsTheFileNameWithoutItsExtension) {
  struct c {
    const char* source;
    const char* title;
  };
  // Only the last extension goes, so "beach.clip.MOV" keeps "beach.clip", and a dot at the end is
  // removed although nothing follows it.
  for (const c& t : std::vector<c>{{"/any/folder/sunset.mov", "sunset"},
                                   {"/x/beach.clip.MOV", "beach.clip"},
                                   {"/x/noext", "noext"},
                                   {"/x/trailing.", "trailing"},
                                   {"relative.mp4", "relative"}}) {
    // The argument true becomes Transcoded. Unchecked is set either way: the draft made with false
    // in WritesKeysInOrderAndLeavesEmptyOnesOut is saved with "unchecked" and without
    // "transcoded".
    library::Clip clip = library::NewClip("id", t.source, "/w/master.mp4", "", true, media::Details{}, {});
    EXPECT_EQ(clip.Title, t.title) << t.source;
    EXPECT_TRUE(clip.Unchecked);
    EXPECT_TRUE(clip.Transcoded);
    EXPECT_EQ(clip.Status, "Local draft");
  }
}

TEST(Library, ByIDNeverMatchesAnEmptyID) {
  library::Library lib;
  // The first draft keeps an empty id, so a plain comparison would return it for an empty search.
  lib.Clips.resize(2);
  lib.Clips[1].ID = "b";
  EXPECT_EQ(lib.ByID(""), nullptr);
  // The result points into Clips itself, so a change that reallocates the vector leaves it
  // dangling.
  EXPECT_EQ(lib.ByID("b"), &lib.Clips[1]);
  EXPECT_EQ(lib.ByID("B"), nullptr);
}

// A value of the wrong kind anywhere in a draft, its nested records
// included, is an error that names the draft (its title, else its file),
// and what could be read is kept.
TEST(Load, AWrongKindAnywhereInADraftIsReportedWithTheDraftsName) {
  TempDir tmp;
  // The name in the error is the title, else the file name of the source, else that of the path:
  // with both files given, "sea.mov" wins over "sea.mp4". In the first row the second "title"
  // replaces the first, and as 7 is no text there is no title left to use.
  struct row {
    const char* draft;
    const char* want;
  } rows[] = {
      {R"({"path":"/f/sea.mp4","title":"Harbour","title2":1,"title":7})", R"(the draft "sea.mp4": cannot read a draft: "title" is not a text)"},
      {R"({"path":"/f/sea.mp4","title":"Harbour","keywords":5})", R"(the draft "Harbour": cannot read keywords: number is not a text)"},
      {R"({"path":"/f/sea.mp4","sourcePath":"/in/sea.mov","keywords":5})", R"(the draft "sea.mov": cannot read keywords)"},
      {R"({"path":"/f/sea.mp4","title":"Harbour","media":{"width":"big","height":1080}})",
       R"(the draft "Harbour": cannot read a draft: in "media", "width" is not a number)"},
      {R"({"path":"/f/sea.mp4","title":"Harbour","media":{"width":1920.5}})", R"(in "media", "width" is not a whole number)"},
      {R"({"path":"/f/sea.mp4","title":"Harbour","analysis":{"lumaLow":"16"}})", R"(in "analysis", "lumaLow" is not a number)"},
      {R"({"path":"/f/sea.mp4","title":"Harbour","edit":{"exposure":"0.4"}})", R"(in "edit", "exposure" is not a number)"},
      {R"({"path":"/f/sea.mp4","title":"Harbour","edit":{"lift":[1,2]}})", R"(in "edit", "lift" is not an object)"},
      {R"({"path":"/f/sea.mp4","title":"Harbour","edit":{"curves":"soft"}})", R"(in "edit", "curves" is not a list)"},
      {R"({"path":"/f/sea.mp4","title":"Harbour","media":{"recorded":"yesterday"}})", R"(in "media", "recorded" is not a time)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.draft);
    // A good draft comes first in each file, so the count of 2 shows that the draft with the error
    // is kept beside it.
    WriteFile(tmp / "d.json", std::string(R"({"clips":[{"path":"/ok.mp4","title":"Fine"},)") + r.draft + "]}");
    auto got = library::Load(tmp / "d.json");
    ASSERT_TRUE(got.error);
    EXPECT_NE(got.error->Text().find(r.want), std::string::npos) << got.error->Text();
    EXPECT_EQ(got.library.Clips.size(), 2u) << "what could be read is kept";
  }
  // The same records with values of the right kinds, and nulls, read cleanly.
  WriteFile(tmp / "ok.json", R"({"clips":[{"path":"/f/sea.mp4","title":"Harbour","keywords":null,
      "media":{"width":1920,"height":1080.0,"duration":null},"analysis":{"lumaLow":16},
      "edit":{"exposure":0.4,"lift":{"x":0.1},"curves":["", null]}}]})");
  // A null leaves a field at its default without an error, and 1080.0 counts as a whole number
  // where 1920.5 above does not.
  auto ok = library::Load(tmp / "ok.json");
  EXPECT_FALSE(ok.error) << ok.error->Text();
  ASSERT_EQ(ok.library.Clips.size(), 1u);
  EXPECT_EQ(ok.library.Clips[0].Media->Height, 1080);
  EXPECT_DOUBLE_EQ(ok.library.Clips[0].Edit.Exposure, 0.4);
}

TEST(Library, MigrateLeavesADraftWhoseIDNamesNoFolderAsItIs) {
  library::Library lib;
  library::Clip odd;
  // Joined to the work root this id would lead out of it, so Migrate must neither list the draft
  // for copying nor fill in its source.
  odd.ID = "../../x";
  odd.Path = "/in/a.mp4";
  lib.Clips = {odd};
  EXPECT_TRUE(lib.Migrate().empty());
  EXPECT_EQ(lib.Clips[0].ID, "../../x");
  EXPECT_TRUE(lib.Clips[0].SourcePath.empty()) << "the record is not touched";
  for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(library::ValidID(bad)) << bad;
  EXPECT_TRUE(library::ValidID("0123456789abcdef01234567"));
}

TEST(Library, MigrateGivesIDsAndSourcesAndListsUncopiedDrafts) {
  library::Library lib;
  library::Clip bare;  // written before ids and working copies existed
  bare.Path = "/in/a.mp4";
  // Differs from the bare draft by its path and its remote id; the remote id is what keeps it off
  // the list of drafts to copy.
  library::Clip linked = bare;
  linked.Path = "/in/b.mp4";
  linked.RemoteID = "42";
  library::Clip managed;
  managed.ID = "0123456789abcdef01234567";
  managed.Path = "/w/master.mp4";
  managed.SourcePath = "/in/c.mp4";
  managed.Media = media::Details{};
  lib.Clips = {bare, linked, managed};

  // The result holds indexes into Clips. The bare draft at 0 is listed, the linked one gets its
  // source but is not, and the managed one already has its own id and source.
  EXPECT_EQ(lib.Migrate(), std::vector<size_t>{0});
  EXPECT_EQ(lib.Clips[0].ID.size(), 24u);
  EXPECT_EQ(lib.Clips[0].SourcePath, "/in/a.mp4");
  EXPECT_EQ(lib.Clips[1].SourcePath, "/in/b.mp4");
  EXPECT_NE(lib.Clips[0].ID, lib.Clips[1].ID);
  std::string id = lib.Clips[0].ID;
  // Ids name the work folders, so a second run must not hand out new ones.
  lib.Migrate();
  EXPECT_EQ(lib.Clips[0].ID, id) << "a second run changes nothing";
}

TEST(Library, CandidatesTable) {
  TempDir tmp;
  WriteFile(tmp / "new.mp4", "v");
  WriteFile(tmp / "CLIP.MP4", "v");
  WriteFile(tmp / "notes.txt", "t");
  WriteFile(tmp / "known.mov", "v");
  fs::create_directories(tmp / "folder.mp4");
  library::Library lib;
  lib.Clips.resize(1);
  lib.Clips[0].Path = "/w/master.mov";
  lib.Clips[0].SourcePath = (tmp / "known.mov").string();

  // The current folder belongs to the whole process. It is moved so that relative names resolve
  // inside the temporary folder, and put back before the check so that later tests are not
  // affected.
  fs::path cwd = fs::current_path();
  fs::current_path(tmp.Path());
  // The first two names are the same file and give one entry. The folder named like a video, the
  // missing file, the text file, the known source and the empty name drop out. As "sub" does not
  // exist, "./sub/../CLIP.MP4" can be found only after the path is tidied as text. Results keep
  // the order of the input.
  auto got = lib.Candidates({"new.mp4", (tmp / "new.mp4").string(), (tmp / "folder.mp4").string(),
                             (tmp / "missing.mp4").string(), (tmp / "notes.txt").string(),
                             (tmp / "known.mov").string(), "./sub/../CLIP.MP4", ""});
  fs::current_path(cwd);
  EXPECT_EQ(got, (std::vector<std::string>{(tmp / "new.mp4").string(), (tmp / "CLIP.MP4").string()}));
}

}  // namespace
