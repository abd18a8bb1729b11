/*
 * Checks the rules that turn a caption suggestion into clip metadata: which frames are sent, how
 * keywords are ranked and merged, which details are filled in and where a country or date comes
 * from. The first tests are tables over free functions. The later ones use a fixture with drafts
 * in a library and follow a suggestion into the clip, the toast and the saved file. A rule runs
 * through the merging and filling tests: what the user already entered wins over what is
 * suggested.
 */
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/fixture.hpp"
#include "portal/countryname.hpp"
#include "support/clips.hpp"

namespace {

using apptest::fixture;
using fernquill::suggestionUse;
using strings = std::vector<std::string>;

// In the harbour case sky, sea and boat are each in two lists and each come first in one of them,
// so the order of first meeting decides. harbour is in one list and goes last.
TEST(SeriesKeywords, TopKeywordsCountListsThenBestPositionThenFirstMet) {
  struct tc {
    std::string name;
    std::vector<strings> lists;
    strings want;
  };
  // Fifteen keywords w0 to w14 and then "late", which puts it just past the 15 that are read per
  // list. With "late" counted once, w3 is the sole keyword with two lists and leads.
  strings long16;
  for (int i = 0; i < 15; ++i) long16.push_back("w" + std::to_string(i));
  long16.push_back("late");
  std::vector<tc> cases = {
      {"the sky, sea, boat, harbour case", {{"sky", "sea", "boat"}, {"Sea", "sky"}, {"boat", "harbour"}},
       {"sky", "sea", "boat", "harbour"}},
      // "late" is the 16th of the first list: it counts once, not twice.
      {"the 16th keyword never counts", {long16, {"late", "w3"}}, {"w3", "w0", "late", "w1", "w2", "w4", "w5", "w6", "w7", "w8"}},
      {"duplicates and blanks in one list count once", {{"Sky", " sky ", "", "sea"}, {"sea"}}, {"sea", "sky"}},
      {"no lists", {}, {}},
  };
  // 15 is how many keywords of each list are read, 10 how many are returned. The long case fills
  // the 10 exactly and ends at w8.
  for (const auto& c : cases) EXPECT_EQ(fernquill::topKeywords(c.lists, 15, 10), c.want) << c.name;
}

TEST(CaptionFrames, PicksTheFramesOfTheTrimWindow) {
  auto files = [](int n) {
    strings out;
    for (int i = n - 1; i >= 0; --i) out.push_back(fmt::format("/f/frame{:02d}.jpg", i));  // unsorted on purpose
    return out;
  };
  auto names = [](int from, int to) {
    strings out;
    for (int i = from; i <= to; ++i) out.push_back(fmt::format("/f/frame{:02d}.jpg", i));
    return out;
  };
  struct tc {
    std::string name;
    strings files;
    double d, in, out;
    strings want;
  };
  // The number of files has to match what the length calls for: 9.2 s rounds up to ten, 30 s stops
  // at sixteen, and 9 or 11 files for 10 s give an empty result. With one frame per second, a trim
  // of 4 to 8 keeps frames 4 to 7, so the end is exclusive. A range that is empty or reversed is
  // ignored.
  std::vector<tc> cases = {
      {"0.4 s expects one frame", files(1), 0.4, 0, 0, names(0, 0)},
      {"9.2 s expects ten", files(10), 9.2, 0, 0, names(0, 9)},
      {"30 s expects sixteen", files(16), 30, 0, 0, names(0, 15)},
      {"trim 4-8 s of 10 s", files(10), 10, 4, 8, names(4, 7)},
      {"out 0 is the end", files(10), 10, 4, 0, names(4, 9)},
      {"in at out sends all", files(10), 10, 8, 8, names(0, 9)},
      {"in past out sends all", files(10), 10, 9, 3, names(0, 9)},
      {"a missing frame sends none", files(9), 10, 0, 0, {}},
      {"too many frames send none", files(11), 10, 0, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(fernquill::captionFramesFor(c.files, c.d, c.in, c.out), c.want) << c.name;
}

TEST(ShortDevice, DropsSuffixesAndCutsLongNames) {
  struct tc {
    std::string in, want;
  };
  // The limit is 34 characters, measured after the suffixes are gone: the Radeon name has 40 with
  // its suffix and 31 without. A cut name keeps 33 characters plus the ellipsis. The laptop name
  // would fit in 34 with "Laptop GPU", so that part is dropped for being a suffix, not for length.
  std::vector<tc> cases = {
      {"NVIDIA GeForce RTX 4060 (Vulkan)", "NVIDIA GeForce RTX 4060"},
      {"NVIDIA GeForce RTX 4060 Laptop GPU (Vulkan)", "NVIDIA GeForce RTX 4060"},
      {"AMD Radeon Graphics RX 7900 XTX (Vulkan)", "AMD Radeon Graphics RX 7900 XTX"},  // 40 with the suffix
      {std::string(50, 'x'), std::string(33, 'x') + "\u2026"},
      {std::string(34, 'y'), std::string(34, 'y')},
      {"CPU", "CPU"},
  };
  for (const auto& c : cases) EXPECT_EQ(fernquill::shortDevice(c.in), c.want) << c.in;
}

TEST(KeywordMerge, AppliedAndDiffKeywords) {
  using fernquill::diffKeywords;
  // The arguments are the clip's keywords, the suggested ones, the ones left out and the order.
  // "Sunset" matches "sunset" whatever the case, and the clip's own spelling stays.
  auto d = diffKeywords({"beach", "sunset"}, {"Sunset", "palm"}, {}, {});
  EXPECT_EQ(d.result, (strings{"beach", "sunset", "palm"}));
  EXPECT_EQ(d.kept, (strings{"beach", "sunset"}));
  EXPECT_EQ(d.added, (strings{"palm"}));

  d = diffKeywords({"beach", "sunset"}, {"Sunset", "palm"}, {"beach"}, {});
  EXPECT_EQ(d.result, (strings{"sunset", "palm"}));
  EXPECT_EQ(d.removed, (strings{"beach"}));

  d = diffKeywords({"beach", "sunset"}, {"Sunset", "palm"}, {"palm"}, {});
  // Leaving out a suggested keyword makes it declined. notAdded is for those that found no room,
  // so the two lists must not mix.
  EXPECT_EQ(d.declined, (strings{"palm"}));
  EXPECT_TRUE(d.notAdded.empty());

  // 45 current and 10 new: four fit, six are listed as not added, and an
  // order naming them does not bring them in.
  strings current, suggested, order;
  // The limit is 49, so of 45 + 10 keywords new0 to new3 get in and new4 to new9 don't.
  for (int i = 0; i < 45; ++i) current.push_back(fmt::format("current{}", i));
  for (int i = 0; i < 10; ++i) suggested.push_back(fmt::format("new{}", i));
  // Runs from new9 down to new0. The first six name keywords that found no room and are skipped,
  // which leaves new3 at the front.
  for (int i = 9; i >= 0; --i) order.push_back(fmt::format("new{}", i));
  d = diffKeywords(current, suggested, {}, order);
  EXPECT_EQ(d.result.size(), 49u);
  EXPECT_EQ(d.added.size(), 4u);
  EXPECT_EQ(d.notAdded.size(), 6u);
  EXPECT_EQ(d.result.front(), "new3") << "ordered keys first, in their order";

  // The order puts the dragged ones first; a keyword added later goes last.
  auto r = fernquill::appliedKeywords({"river", "forest", "canyon"}, {"waterfall"}, {}, {"canyon", "river", "forest"});
  EXPECT_EQ(r, (strings{"canyon", "river", "forest", "waterfall"}));
}

TEST(ApplyDetails, FillsOnlyWhatIsEmpty) {
  caption::Suggestion s;
  s.CategoryID = 7;
  s.ShootingDate = base::Time::Date(2024, 3, 5);
  s.ShootingCountry = "IS";
  s.Description = "A crowd at a festival.";

  portal::Details empty;
  fernquill::applyDetails(empty, s);
  EXPECT_EQ(empty.CategoryID, 7);
  EXPECT_TRUE(empty.ShootingDate.Equal(s.ShootingDate));
  EXPECT_EQ(empty.ShootingCountry, "IS");
  EXPECT_FALSE(empty.Editorial) << "not editorial: the flag stays";

  portal::Details filled;
  filled.CategoryID = 3;
  filled.ShootingCountry = "PE";
  filled.Editorial = true;
  filled.EditorialCountry = "FR";
  // The target has a category and countries but no dates, so one call shows both sides: entered
  // values stay, while the shooting date is filled in and then also serves as the editorial date.
  s.Editorial = true;
  fernquill::applyDetails(filled, s);
  EXPECT_EQ(filled.CategoryID, 3);
  EXPECT_EQ(filled.ShootingCountry, "PE");
  EXPECT_EQ(filled.EditorialCountry, "FR") << "an editorial country stays";
  EXPECT_TRUE(filled.EditorialDate.Equal(s.ShootingDate)) << "the editorial date follows the shooting date";
  EXPECT_EQ(filled.EditorialText, s.Description);

  portal::Details plain;
  plain.Editorial = true;
  s.Editorial = false;
  fernquill::applyDetails(plain, s);
  EXPECT_TRUE(plain.Editorial) << "a suggestion that is not editorial never clears the flag";
}

// Turns an English country name into the value the clips store, so the test doesn't spell out
// codes. An unknown name gives "?" instead of throwing.
std::string country(std::string_view name) { return portal::CountryIn(name).value_or("?"); }

TEST(FallbackCountry, SiblingsThenNames) {
  fixture f;
  auto add = [&](const std::string& id, const std::string& source, const std::string& batch,
                 const std::string& shot) -> std::string {
    auto& c = f.managedDraft(id, id);
    c.SourcePath = source;
    c.Details.BatchName = batch;
    c.Details.ShootingCountry = shot;
    // Returned as a copy, so the keys used below don't depend on the reference c staying valid
    // while more drafts are added.
    return c.Path;
  };
  std::string iceland = country("Iceland"), peru = country("Peru"), chile = country("Chile");
  // The drafts are laid out so that one source decides per case: 1 and 2 share a batch but no
  // folder, 3 and 4 share a folder but no batch, and 5 and 6 have neither sibling and depend on
  // their paths.
  add("000000000000000000000001", "/m/a/one.mp4", "Iceland", iceland);
  std::string newer = add("000000000000000000000002", "/m/b/two.mp4", "Iceland", "");
  add("000000000000000000000003", "/m/c/three.mp4", "", chile);
  std::string folder = add("000000000000000000000004", "/m/c/four.mp4", "", "");
  std::string trip = add("000000000000000000000005", "/Trips/Peru/Day 2/clip.mp4", "", "");
  std::string named = add("000000000000000000000006", "/Trips/Peru/Chile harbour.mp4", "", "");

  struct tc {
    std::string name, key, preset, want, source;
  };
  // Together the rows give the order of sources: a country already set, then the batch, then the
  // folder, then names in the path. In the last Trips row the file says Chile and the folder says
  // Peru, and the file name wins.
  std::vector<tc> cases = {
      {"GPS kept", newer, peru, peru, "gps"},
      {"the Iceland batch", newer, "", iceland, "same as other clips in \u201cIceland\u201d"},
      {"same folder", folder, "", chile, "same as other clips in this folder"},
      {"Trips/Peru/Day 2", trip, "", peru, "from the folder name \u201cPeru\u201d"},
      {"file name before folder", named, "", chile, "from the file name \u201cChile harbour.mp4\u201d"},
      {"a curation clip outside the Workspace", "ws:9999", "", "", ""},
  };
  for (const auto& c : cases) {
    caption::Suggestion s;
    if (!c.preset.empty()) {
      s.ShootingCountry = c.preset;
      s.CountrySource = "gps";
    }
    f.a.fallbackCountry(c.key, s);
    EXPECT_EQ(s.ShootingCountry, c.want) << c.name;
    EXPECT_EQ(s.CountrySource, c.source) << c.name;
  }
  // A key that belongs to no known clip gives an empty list, not an error.
  EXPECT_TRUE(f.a.seriesKeywords("ws:9999").empty());
}

TEST(ApplySuggestion, WritesTheDraftAndSaves) {
  fixture f;
  auto& c = f.managedDraft("00000000000000000000000a", "sea");
  c.Keywords = {"beach", "sunset"};
  std::string path = c.Path;
  caption::Suggestion s;
  s.Title = "Waves at dusk";
  s.Description = "Waves roll onto a beach at dusk.";
  s.Keywords = {"Sunset", "palm"};
  // Filed as a separate copy. Applying removes the entry from the map, and s, which is passed by
  // reference, has to survive that.
  f.a.suggest.suggestions[path] = std::make_shared<caption::Suggestion>(s);
  suggestionUse use;
  // Leaves out one of the draft's own keywords, so applying removes beach, keeps sunset in the
  // draft's spelling and adds palm.
  use.Skip.insert("beach");
  f.a.applySuggestion(path, s, use);
  EXPECT_EQ(f.a.library.Clips[0].Title, "Waves at dusk");
  EXPECT_EQ(f.a.library.Clips[0].Keywords, (strings{"sunset", "palm"}));
  EXPECT_FALSE(f.a.suggest.suggestions.contains(path));
  EXPECT_EQ(f.lastToast(), "Suggestion applied and saved to the draft.");
  // Read back from disk, because the change in memory alone wouldn't show that the draft was
  // saved.
  std::string written = testing_support::ReadFile(f.draftsFile());
  EXPECT_NE(written.find("Waves at dusk"), std::string::npos);
  EXPECT_NE(written.find("palm"), std::string::npos);
}

TEST(FileDetails, RecordingTimeTakenInUTCAndGPSCountry) {
  fixture f;
  // Writes a one-second clip with both tags. The mov writer of FFmpeg drops keys it doesn't know
  // unless use_metadata_tags is set, and the location key is one of those.
  auto clip = testing_support::MakeClip(
      f.home.Path() / "gps.mov",
      {.duration = 1,
       .tags = {{"creation_time", "2024-03-05T00:30:00+02:00"},
                {"com.apple.quicktime.location.ISO6709", "+64.1466-021.9426/"}},
       .extraArgs = {"-movflags", "use_metadata_tags"}});
  caption::Suggestion s;
  fernquill::fileDetails(base::Context::Background(), clip.string(), s);
  // 00:30 at +02:00 is 22:30 UTC on the day before, so the date is 4 March and not 5 March.
  EXPECT_TRUE(s.ShootingDate.Equal(base::Time::Date(2024, 3, 4))) << base::FormatRFC3339(s.ShootingDate);
  EXPECT_EQ(s.DateSource, "from the file's recording time");
  EXPECT_EQ(s.ShootingCountry, country("Iceland"));
  EXPECT_EQ(s.CountrySource, "from the file's GPS position");

  // The same file as a cached portal preview tells nothing.
  auto previews = library::CacheFile("previews");
  ASSERT_TRUE(previews);
  fs::create_directories(*previews);
  // The bytes are the same as before, so the place in the previews cache alone makes the
  // difference.
  fs::copy_file(clip, *previews / "f1.mov");
  caption::Suggestion p;
  fernquill::fileDetails(base::Context::Background(), (*previews / "f1.mov").string(), p);
  EXPECT_TRUE(p.ShootingDate.IsZero());
  EXPECT_TRUE(p.ShootingCountry.empty());
}

}  // namespace
