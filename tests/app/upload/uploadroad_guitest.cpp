// The upload road in the real program under Xvfb, against the stand-in
// program as its demo member: two generated clips are imported through
// Import, described by typing (title, description, eight keywords, the
// category from its list), put in a new batch through "Set batch name…",
// checked and uploaded, the letterboxed one rendered first ("Render and
// upload"); both end "Uploaded", and the stand-in holds two clips whose
// bytes are the working copy and the render file, with the metadata and
// batch typed. Screenshots of each step, mid-upload and after, go to the
// build's "screenshots".
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <fmt/format.h>

#include <thread>

#include "app/app.hpp"
#include "app/theme.hpp"
#include "base/process.hpp"
#include "base/unicode.hpp"
#include "app/gui_driver.hpp"
#include "media/probe.hpp"
#include "portal/countryname.hpp"
#include "portal/credentials.hpp"
#include "portal/session.hpp"
#include "portal/settings.hpp"
#include "portal/standin_helpers.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"
#include "tools/portal-standin/standin.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string sha256Of(const std::string& path) {
  std::string bytes = testing_support::ReadFile(path);
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  std::string hex;
  for (unsigned char b : d) hex += fmt::format("{:02x}", b);
  return hex;
}

// topRowsLuma gives the mean luma of a video's first frame's top eight
// rows: near black where letterbox bars are left.
double topRowsLuma(const std::string& path, int width) {
  base::ProcessOptions opts;
  opts.argv = {"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-vf", fmt::format("crop={}:8:0:0", width),
               "-pix_fmt", "gray", "-f", "rawvideo", "-"};
  auto r = base::Run(base::Context(), opts);
  if (!r || !r->status.Success() || r->out.empty()) return -1;
  double sum = 0;
  for (unsigned char ch : r->out) sum += ch;
  return sum / double(r->out.size());
}

struct typed {
  std::string source, title, description, keywords;
  std::vector<std::string> keywordList;
  int64_t category = 0;
  std::string categoryName;
  std::string id;  // the draft's, once imported
};

TEST(UploadRoadWindow, TwoClipsImportedDescribedRenderedAndUploaded) {
  testing_support::ScopedHome home;
  testing_support::TempDir state;
  auto standin = standin::Process::Start(
      {.executable = (testing_support::BinaryDir() / "tools" / "portal-standin" / "portal-standin").string(),
       .stateDir = state.Path().string(),
       .reset = true});
  ASSERT_TRUE(standin) << standin.error().Text();
  // Long enough to see "Processing" on screen.
  ASSERT_TRUE((*standin)->SetProcessingDelay(3000ms));
  portal::Settings old = portal::CurrentSettings();
  portal::UseSettings({(*standin)->Origin(), (*standin)->Passphrase(), (*standin)->CAFile()});
  auto login = (*standin)->SignIn("demo");
  ASSERT_TRUE(login) << login.error().Text();
  auto client = portal::newAccountClient(testing_support::CredentialsOf(*login), portal::kExchangeLimit);
  ASSERT_TRUE(client) << client.error().Text();

  auto plain = testing_support::MakeClip(home.Path() / "footage" / "Harbour dawn.mp4",
                                         {.width = 1920, .height = 1080, .duration = 6,
                                          .extraArgs = {"-preset", "ultrafast"}})
                   .string();
  auto boxed = testing_support::MakeClip(home.Path() / "footage" / "Cinema street.mp4",
                                         {.width = 2560, .height = 1440, .duration = 6, .barsTopBottom = 180,
                                          .extraArgs = {"-preset", "ultrafast"}})
                   .string();
  ASSERT_LT(topRowsLuma(boxed, 2560), 20) << "the letterboxed clip has black bars";
  const auto& cats = portal::Categories();
  ASSERT_GE(cats.size(), 2u);
  const std::string batchName = "Coast 2026";
  std::vector<typed> clips = {
      {plain, "Fishing boats leave a stone harbour at dawn",
       "Small fishing boats motor out of a stone harbour as the sun rises over calm water.",
       "harbour, boats, dawn, fishing, sea, morning, water, coast,", {}, cats[0].ID, cats[0].Name, {}},
      {boxed, "Evening traffic on a wide city street",
       "Cars and buses pass along a wide city street under warm evening light.",
       "street, traffic, city, evening, cars, buses, urban, road,", {}, cats[1].ID, cats[1].Name, {}},
  };
  for (auto& c : clips) {
    std::string k = c.keywords;
    for (size_t p; (p = k.find(',')) != std::string::npos;) {
      c.keywordList.push_back(std::string(base::TrimSpace(k.substr(0, p))));
      k.erase(0, p + 1);
    }
    ASSERT_EQ(c.keywordList.size(), 8u);
  }

  // The file chooser hands back the two clips, as a user picks them.
  auto chooser = fernquill::openFilesDialog;
  fernquill::openFilesDialog = [&](const fernquill::fileDialog&) -> base::Result<std::vector<std::string>> {
    return std::vector<std::string>{plain, boxed};
  };

  guitest::windowDriver s;
  std::map<std::string, std::string> sentFile, sentName;  // by source: the file sent and its name
  // A session restored from the stand-in's sign-in.
  ASSERT_EQ(s.runProgram(*client, nullptr, [&](fernquill::app& a) {
    auto draft = [&](const typed& c) -> library::Clip& { return *a.library.ByID(c.id); };
    // shows draws a frame and tells whether the named item is there; on
    // the UI thread.
    auto shows = [&](std::string_view name) {
      s.main->Frame();
      return ui::Find(*s.main, name).has_value();
    };
    auto toasts = [&] {
      return s.ui([&] {
        std::string t;
        for (const auto& x : a.toasts) t += x.title + "\n";
        return t;
      });
    };

    // Import: the chooser's two files become drafts and are checked.
    ASSERT_TRUE(s.until([&] { return shows("Import"); }, 60s));
    ASSERT_TRUE(s.clickUntil("Import", [&] { return !a.imports.empty() || !a.library.Clips.empty(); }, 60s))
        << "Import started nothing; toasts: " << toasts();
    ASSERT_TRUE(s.until([&] { return a.library.Clips.size() == 2 && a.imports.empty(); }, 240s))
        << "the clips were not imported: " << s.ui([&] { return a.library.Clips.size(); }) << " drafts";
    s.ui([&] {
      for (auto& c : clips) {
        for (const auto& d : a.library.Clips) {
          if (d.SourcePath == c.source) c.id = d.ID;
        }
      }
    });
    for (const auto& c : clips) {
      ASSERT_FALSE(c.id.empty()) << c.source;
      ASSERT_TRUE(s.until([&] { return !a.checking(c.id); }, 240s)) << "the picture check did not end";
    }

    // Describe each by typing, after picking its row by the title the
    // import gave it.
    for (const auto& c : clips) {
      std::string rowTitle = s.ui([&] { return draft(c).Title; });
      ASSERT_FALSE(rowTitle.empty());
      ASSERT_TRUE(s.clickUntil(rowTitle, [&] {
        return a.selected >= 0 && a.library.Clips[size_t(a.selected)].ID == c.id;
      }, 60s)) << "the draft was not selected by its row " << rowTitle;
      ASSERT_TRUE(s.typeInto("Title", c.title, [&] { return draft(c).Title; }))
          << "typed title: " << s.ui([&] { return draft(c).Title; });
      ASSERT_TRUE(s.typeInto("Description", c.description, [&] { return draft(c).Description; }))
          << "typed description: " << s.ui([&] { return draft(c).Description; });
      // Keywords: typed with commas, each comma making a keyword.
      ASSERT_TRUE(s.typeInto("Keywords", c.keywords, [&] {
        return draft(c).Keywords == c.keywordList ? c.keywords : std::string();
      })) << "typed keywords: " << s.ui([&] { return ::testing::PrintToString(draft(c).Keywords); });
      // Category: the list opens under its field; the entry is picked.
      auto field = s.reveal("Category");
      ASSERT_TRUE(field);
      ASSERT_TRUE(s.clickUntil("Category", [&] { return ui::Find(*s.main, c.categoryName).has_value(); }, 30s))
          << "the category list did not open";
      s.shot(c.source == plain ? "upload-road-category.png" : "upload-road-category-2.png");
      ASSERT_TRUE(s.clickUntil(c.categoryName, [&] { return draft(c).Details.CategoryID == c.category; }, 30s))
          << "the category was not picked";
      s.ui([&] {
        const auto& d = draft(c);
        EXPECT_TRUE(fernquill::draftEdit(d).Problems().empty()) << "described completely";
      });
    }
    s.shot("upload-road-described.png");

    // Batch: both ticked, named through "Set batch name…" with a new name.
    for (const auto& c : clips) {
      std::string label = "Select " + c.title;
      ASSERT_TRUE(s.clickUntil(label, [&] {
        auto it = a.batch.checked.find(c.id);
        return it != a.batch.checked.end() && it->second;
      }, 30s)) << label;
    }
    ASSERT_TRUE(s.clickUntil("Set batch name\u2026", [&] { return a.batch.naming; }, 30s));
    ASSERT_TRUE(s.clickUntil("Batch name", [&] { return ui::Find(*s.main, "New batch\u2026").has_value(); }, 30s));
    ASSERT_TRUE(s.clickUntil("New batch\u2026", [&] { return ui::Find(*s.main, "New batch name").has_value(); }, 30s));
    ASSERT_TRUE(s.typeInto("New batch name", batchName, [&] { return a.batch.name; }));
    s.shot("upload-road-batch.png");
    ASSERT_TRUE(s.clickUntil("Set", [&] { return !a.batch.naming; }, 30s));
    for (const auto& c : clips) EXPECT_EQ(s.ui([&] { return draft(c).Details.BatchName; }), batchName);
    ASSERT_TRUE(s.clickUntil("Clear", [&] { return a.checkedClips().empty(); }, 30s));

    // Checked: nothing blocks either; only the letterboxed one renders.
    s.ui([&] {
      for (const auto& c : clips) {
        const auto& d = draft(c);
        EXPECT_TRUE(a.uploadBlockers(d).empty()) << ::testing::PrintToString(a.uploadBlockers(d));
        auto plan = a.uploadPlan(d).plan;
        EXPECT_EQ(plan.Render, c.source == boxed);
        if (c.source == boxed) {
          EXPECT_EQ(plan.Size.W, 1920);
          EXPECT_EQ(plan.Size.H, 1080);
        }
      }
    });

    // Upload: the plain clip straight up, the letterboxed one rendered first.
    for (const auto& c : clips) {
      bool render = c.source == boxed;
      std::string path = s.ui([&] { return draft(c).Path; });
      ASSERT_TRUE(s.clickUntil(c.title, [&] {
        return a.selected >= 0 && a.library.Clips[size_t(a.selected)].ID == c.id;
      }, 30s));
      std::string button = render ? "Render and upload" : "Upload to RuvirIve";
      ASSERT_TRUE(s.until([&] { return shows(button); }, 30s)) << button;
      // The upload check, opened as a user looks at it: the letterboxed
      // clip is to be rendered with its bars cropped.
      // The inspector may be scrolled down from the last draft: the card's
      // header is brought below the inspector's own fixed header first.
      bool opened = s.ui([&] { return a.sections.contains("check") && a.sections["check"]; });
      for (int attempt = 0; attempt < 6 && !opened; ++attempt) {
        if (s.reveal("Upload check", 80, 200)) s.clickItem("Upload check");
        opened = s.until([&] { return a.sections.contains("check") && a.sections["check"]; }, 5s);
      }
      if (!opened) s.shot("upload-road-check-closed.png");
      ASSERT_TRUE(opened) << "the upload check did not open";
      if (render) {
        auto reasons = s.ui([&] { return a.uploadPlan(draft(c)).plan.Reasons; });
        EXPECT_NE(std::find(reasons.begin(), reasons.end(), "black bars cropped"), reasons.end())
            << ::testing::PrintToString(reasons);
        std::string said = "Rendered for upload:";
        for (size_t i = 0; i < reasons.size(); ++i) said += (i ? ", " : " ") + reasons[i];
        EXPECT_TRUE(s.until([&] { return shows(said); }, 30s)) << "the check does not say: " << said;
      }
      s.shot(render ? "upload-road-check-2.png" : "upload-road-check.png");
      if (!render) {
        // Storage stops reading after the file's first MiB for a few
        // seconds, so that the sending stays on screen (the rest of a small
        // file waits in the connection's buffers).
        standin::Fault stall = standin::Fault::Stall(1 << 20);
        stall.delay = 4s;
        stall.times = 1;
        ASSERT_TRUE((*standin)->SetFault("storagePut", stall));
      }
      ASSERT_TRUE(s.clickUntil(button, [&] { return a.renders.contains(c.id) || a.uploads.contains(path); }, 60s))
          << button << "; toasts: " << toasts();
      if (!render) {
        EXPECT_TRUE(s.until([&] {
          auto it = a.uploads.find(path);
          return it != a.uploads.end() && it->second->phase == "Uploading" && it->second->sent > 0 &&
                 shows("Cancel");
        }, 60s)) << "the upload never showed its progress";
        s.shot("upload-road-uploading.png");
      }
      if (render) {
        ASSERT_TRUE(s.until([&] { return a.uploads.contains(path) || !a.renders.contains(c.id); }, 240s));
        s.shot("upload-road-rendered.png");
      }
      ASSERT_TRUE(s.until([&] { return a.uploads.contains(path); }, 240s))
          << "the upload did not start; toasts: " << toasts();
      ASSERT_TRUE(s.until([&] { return !a.uploads.contains(path) || a.uploads.at(path)->phase == "Processing"; },
                          240s));
      ASSERT_TRUE(s.until([&] { return !a.uploads.contains(path) || shows("Processing"); }, 30s));
      s.shot(render ? "upload-road-processing-2.png" : "upload-road-processing.png");
      s.ui([&] {
        const auto& d = draft(c);
        sentFile[c.source] = a.uploadFile(d).first;
        sentName[c.source] = d.SentName.empty() ? a.uploadName(d) : d.SentName;
      });
      ASSERT_TRUE(s.until([&] {
        const auto& d = draft(c);
        return !a.uploads.contains(path) && !d.RemoteID.empty() &&
               a.draftStatus(d, fernquill::catppuccin(false)).first == "Uploaded";
      }, 240s)) << "the upload did not end uploaded; toasts: " << toasts();
    }
    s.shot("upload-road-done.png");
  }), 0);
  fernquill::openFilesDialog = chooser;

  // The stand-in holds both, byte for byte, with what was typed.
  auto st = (*standin)->State();
  portal::UseSettings(old);
  ASSERT_TRUE(st) << st.error().Text();
  ASSERT_EQ(sentFile.size(), 2u);
  for (const auto& c : clips) {
    const base::json* found = nullptr;
    for (const auto& f : (*st)["footage"]) {
      if (f.value("originalFileName", "") == sentName[c.source]) found = &f;
    }
    ASSERT_NE(found, nullptr) << sentName[c.source];
    EXPECT_EQ(found->value("fileSha256", ""), sha256Of(sentFile[c.source])) << sentFile[c.source];
    EXPECT_EQ(found->value("footageTitle", ""), c.title);
    EXPECT_EQ(found->value("description", ""), c.description);
    EXPECT_EQ(found->value("batchName", ""), batchName);
    EXPECT_EQ(found->value("categoryId", int64_t(0)), c.category);
    std::string keywords = found->contains("keywords") && (*found)["keywords"].is_string()
                               ? (*found)["keywords"].get<std::string>()
                               : (*found)["keywords"].dump();
    for (const auto& k : c.keywordList) EXPECT_NE(keywords.find(k), std::string::npos) << k << " in " << keywords;
  }
  EXPECT_NE(sentFile[plain].find("master"), std::string::npos) << "the working copy itself";
  EXPECT_NE(std::filesystem::path(sentFile[boxed]).filename().string().find("render-"), std::string::npos);
  // The render is 1920×1080 with the bars cropped away.
  auto details = media::ProbeDetails(base::Context(), sentFile[boxed]);
  ASSERT_TRUE(details) << details.error().Text();
  EXPECT_EQ(details->Width, 1920);
  EXPECT_EQ(details->Height, 1080);
  EXPECT_GT(topRowsLuma(sentFile[boxed], 1920), 30) << "bars left in the render";
}

}  // namespace
