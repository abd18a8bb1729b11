// The metadata export of the Drafts page: the checked drafts or all of
// them, the save dialog (replaced here), the file name and the messages.
#include <gtest/gtest.h>
#include <zip.h>

#include <regex>

#include "app/app.hpp"
#include "app/page_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// sheetOf reads the worksheet part of a workbook file.
std::string sheetOf(const fs::path& path) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return {};
  std::string out;
  zip_stat_t st;
  if (zip_stat(za, "xl/worksheets/sheet1.xml", 0, &st) == 0) {
    out.resize(st.size);
    zip_file_t* f = zip_fopen(za, "xl/worksheets/sheet1.xml", 0);
    zip_fread(f, out.data(), out.size());
    zip_fclose(f);
  }
  zip_close(za);
  return out;
}

// Data rows are rows 2 and on; column A holds the upload name.
std::vector<std::string> fileNames(const std::string& sheet) {
  std::vector<std::string> names;
  std::regex cell(R"re(<c r="A([0-9]+)"[^>]*><is><t[^>]*>([^<]*)</t>)re");
  for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), cell); it != std::sregex_iterator(); ++it) {
    if ((*it)[1] != "1") names.push_back((*it)[2]);
  }
  return names;
}

// exportPage replaces the save dialog with one that answers answer (or
// fails with failure) and records what it was asked.
struct exportPage : pagetest::page {
  std::string answer;
  std::string failure;
  fernquill::fileDialog asked;
  int dialogs = 0;
  decltype(fernquill::saveFileDialog) saved = fernquill::saveFileDialog;

  exportPage() {
    fernquill::saveFileDialog = [this](const fernquill::fileDialog& d) -> base::Result<std::string> {
      asked = d;
      ++dialogs;
      if (!failure.empty()) return base::Failf("{}", failure);
      return answer;
    };
  }
  ~exportPage() { fernquill::saveFileDialog = saved; }

  // exportNow runs the export and waits for its hand-back.
  void exportNow() {
    size_t before = toasts().size();
    int dialogsBefore = dialogs;
    a.exportMetadata();
    pumpUntil([&] { return toasts().size() > before; });
    // A cancelled dialog says nothing: give its hand-back time to run.
    if (dialogs > dialogsBefore) pumpUntil([&] { return !a.toasts.empty() || toasts().size() > before; });
  }
};

TEST(ExportMetadata, CheckedDraftsOrAllInLibraryOrder) {
  exportPage p;
  for (int i = 0; i < 10; ++i) p.draft("d" + std::to_string(i), "Draft " + std::to_string(i), "clip" + std::to_string(i) + ".mp4");
  p.a.batch.checked = {{"d7", true}, {"d2", true}, {"d5", true}, {"d9", false}};
  auto out = p.home.Path() / "exports" / "report";
  fs::create_directories(out.parent_path());
  p.answer = out.string();
  p.exportNow();
  EXPECT_EQ(p.asked.title, "Export metadata");
  EXPECT_EQ(p.asked.defaultName, "RuvirIve metadata " + base::FormatDate(base::Time::Now()) + ".xlsx");
  fs::path written = out.string() + ".xlsx";
  ASSERT_TRUE(fs::exists(written));
  EXPECT_FALSE(fs::exists(written.string() + ".part"));
  EXPECT_EQ(fileNames(sheetOf(written)), (std::vector<std::string>{"clip2.mp4", "clip5.mp4", "clip7.mp4"}));
  EXPECT_EQ(p.lastToast(), "Exported 3 clips to " + written.string() + ".");

  p.a.batch.checked.clear();
  p.answer = (p.home.Path() / "exports" / "ALL.XLSX").string();
  p.exportNow();
  fs::path all = p.home.Path() / "exports" / "ALL.XLSX";
  ASSERT_TRUE(fs::exists(all)) << "an upper-case extension is kept";
  EXPECT_EQ(fileNames(sheetOf(all)).size(), 10u);
}

TEST(ExportMetadata, OneClipIsCountedInTheSingular) {
  exportPage p;
  p.draft("d1", "Harbour", "harbour.mp4");
  p.answer = (p.home.Path() / "one.xlsx").string();
  p.exportNow();
  EXPECT_EQ(p.lastToast(), "Exported 1 clip to " + p.answer + ".");
}

TEST(ExportMetadata, CancelFailureAndNothingToExport) {
  exportPage p;
  p.a.exportMetadata();  // an empty library: nothing happens
  p.frames(2);
  EXPECT_EQ(p.dialogs, 0);

  p.draft("d1", "Harbour");
  p.answer = "";  // cancelled
  p.a.exportMetadata();
  ASSERT_TRUE(p.pumpUntil([&] { return p.dialogs == 1; }));
  for (int i = 0; i < 20; ++i) p.application.Step();
  EXPECT_TRUE(p.toasts().empty());

  p.failure = "zenity: cannot open display";
  p.exportNow();
  EXPECT_EQ(p.lastToast(), "Couldn't export: zenity: cannot open display");

  p.failure.clear();
  p.answer = (p.home.Path() / "no such folder" / "x.xlsx").string();
  p.exportNow();
  EXPECT_TRUE(p.lastToast().starts_with("Couldn't export: could not write ")) << p.lastToast();
  EXPECT_FALSE(fs::exists(p.home.Path() / "no such folder"));
}

TEST(ExportMetadata, TheButtonAndItsTooltip) {
  exportPage p;
  p.frames(2);
  ASSERT_TRUE(p.shows("Export\u2026"));
  p.click("Export\u2026");  // disabled without drafts
  EXPECT_EQ(p.dialogs, 0);
  p.draft("d1", "Harbour");
  p.answer = (p.home.Path() / "button.xlsx").string();
  p.frames(2);
  ASSERT_TRUE(p.click("Export\u2026"));
  ASSERT_TRUE(p.pumpUntil([&] { return !p.toasts().empty(); }));
  EXPECT_TRUE(fs::exists(p.answer));
}

}  // namespace
