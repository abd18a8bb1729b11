#include "portal/template.hpp"

#include <zip.h>

#include <sstream>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "support/testing.hpp"

namespace {

using portal::TemplateRow;
namespace ts = testing_support;

struct entry {
  std::string name;
  std::string data;
  uint16_t method;
};

// localHeader holds the fields of a zip entry's local header that tell
// whether a modification time was written.
struct localHeader {
  std::string name;
  uint16_t dosTime, dosDate, extraLength;
};

uint32_t le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// localHeaders walks the local headers from the start of the archive.
std::vector<localHeader> localHeaders(const std::string& b) {
  std::vector<localHeader> out;
  size_t at = 0;
  while (at + 30 <= b.size() && le(b, at, 4) == 0x04034b50) {
    uint16_t flags = le(b, at + 6, 2);
    uint32_t compressed = le(b, at + 18, 4);
    uint16_t nameLength = le(b, at + 26, 2), extraLength = le(b, at + 28, 2);
    out.push_back({b.substr(at + 30, nameLength), static_cast<uint16_t>(le(b, at + 10, 2)),
                   static_cast<uint16_t>(le(b, at + 12, 2)), extraLength});
    at += 30 + nameLength + extraLength + compressed;
    if (flags & 0x8) at += le(b, at, 4) == 0x08074b50 ? 16 : 12;
  }
  return out;
}

// unzip reads every entry of an archive in its stored order.
std::vector<entry> unzip(const std::string& bytes) {
  std::vector<entry> out;
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(za, nullptr) << zip_error_strerror(&err);
  if (za == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    entry e{st.name, std::string(st.size, '\0'), st.comp_method};
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, e.data.data(), e.data.size());
    zip_fclose(f);
    out.push_back(std::move(e));
  }
  zip_close(za);
  return out;
}

std::string workbook(const std::vector<TemplateRow>& rows, bool curator = false) {
  std::ostringstream out;
  auto st = curator ? portal::WriteCuratorTemplate(out, rows) : portal::WriteTemplate(out, rows);
  EXPECT_TRUE(st) << (st ? "" : st.error().Text());
  return out.str();
}

TemplateRow fullRow() {
  TemplateRow r;
  r.FileName = "beach 001.mp4";
  r.Title = "Waves <at> \"dawn\"";
  r.Description = "  Waves & foam\nroll in.  ";
  r.Keywords = {"Sea", "sea", "sky."};
  r.CategoryID = 11;
  r.BatchName = " Alps ";
  r.Editorial = true;
  r.EditorialText = "Tab\there\r";
  r.EditorialCity = "Bern";
  r.EditorialState = "BE";
  r.EditorialCountry = "United States";
  r.EditorialDate = base::Time::Date(2024, 5, 1);
  r.ShootingCountry = "Guadeloupe\u00A0(France)";
  r.ShootingDate = *base::ParseRFC3339("2024-04-30T23:00:00-02:00");
  return r;
}

TEST(Template, Cells) {
  EXPECT_EQ(fullRow().cells(),
            (std::vector<std::string>{"beach 001.mp4", "Waves & foam roll in.", "Sea, sky", "Nature", " Alps ", "TRUE",
                                      "Tab\there\r", "Bern", "BE", "United States of America (USA)", "05 01 2024",
                                      "Waves <at> \"dawn\"", "Guadeloupe (France)", "04 30 2024"}));
  TemplateRow bare;
  bare.FileName = "x.mov";
  bare.EditorialCity = "kept while not editorial";
  EXPECT_EQ(bare.cells(), (std::vector<std::string>{"x.mov", "", "", "", "", "FALSE", "", "kept while not editorial",
                                                    "", "", "", "", "", ""}));
}

TEST(Template, Headers) {
  ASSERT_EQ(portal::TemplateHeaders().size(), 14u);
  EXPECT_EQ(portal::TemplateHeaders()[1], "Description (min 15, max 200 characters, must be least 5 words)");
  EXPECT_EQ(portal::CuratorHeaders(),
            (std::vector<std::string>{"#Keep this line: File Name",
                                      "Description (min 15, max 200 characters, must be least 5 words)",
                                      "Keywords (min 8, max 49, separated by comma, and no repetition)",
                                      "Category (use dropdown menu)", "Editorial (use dropdown menu)", "Editorial Text",
                                      "Editorial City", "Editorial State", "Editorial Country (use dropdown menu)",
                                      "Editorial Date"}));
}

TEST(Template, Helpers) {
  EXPECT_EQ(portal::column(0), "A");
  EXPECT_EQ(portal::column(13), "N");
  EXPECT_EQ(portal::column(25), "Z");
  EXPECT_EQ(portal::column(26), "AA");
  EXPECT_EQ(portal::column(27), "AB");
  EXPECT_EQ(portal::column(701), "ZZ");
  EXPECT_EQ(portal::column(702), "AAA");
  EXPECT_EQ(portal::xmlEscape("a&b<c>d\"e'f\tg\nh\ri\x01j\xffk€"),
            "a&amp;b&lt;c&gt;d&#34;e&#39;f&#x9;g&#xA;h&#xD;i\uFFFDj\uFFFDk€");
  EXPECT_EQ(portal::templateDate({}), "");
  EXPECT_EQ(portal::templateDate(base::Time::Date(2024, 5, 1)), "05 01 2024");
}

TEST(Template, PackagePartsInOrder) {
  TemplateRow bare;
  bare.FileName = "a&b.mp4";
  auto bytes = workbook({bare});
  auto parts = unzip(bytes);
  std::vector<std::string> names;
  for (const auto& p : parts) {
    names.push_back(p.name);
    EXPECT_EQ(p.method, ZIP_CM_DEFLATE) << p.name;
    EXPECT_TRUE(p.data.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<")) << p.name;
  }
  ASSERT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/worksheets/sheet1.xml"}));
  // No modification time: zero DOS time and date and no timestamp extra field.
  auto headers = localHeaders(bytes);
  ASSERT_EQ(headers.size(), 6u);
  for (size_t i = 0; i < headers.size(); ++i) {
    EXPECT_EQ(headers[i].name, names[i]);
    EXPECT_EQ(headers[i].dosTime, 0) << names[i];
    EXPECT_EQ(headers[i].dosDate, 0) << names[i];
    EXPECT_EQ(headers[i].extraLength, 0) << names[i];
  }
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  EXPECT_EQ(parts[0].data,
            decl +
                R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                R"(<Default Extension="xml" ContentType="application/xml"/>)"
                R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
                R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
                R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
                R"(</Types>)");
  EXPECT_EQ(parts[1].data,
            decl +
                R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
                R"(</Relationships>)");
  EXPECT_EQ(parts[2].data,
            decl +
                R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                R"(<sheets><sheet name="template" sheetId="1" r:id="rId1"/></sheets></workbook>)");
  EXPECT_EQ(parts[3].data,
            decl +
                R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
                R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
                R"(</Relationships>)");
  EXPECT_EQ(parts[4].data,
            decl +
                R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><name val="Calibri"/></font></fonts>)"
                R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
                R"(<borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs>)"
                R"(<cellXfs count="3"><xf/><xf fontId="1" applyFont="1"/><xf applyNumberFormat="1" numFmtId="49"/></cellXfs>)"
                R"(</styleSheet>)");

  std::string header;
  const auto& h = portal::TemplateHeaders();
  for (size_t i = 0; i < h.size(); ++i) {
    header += "<c r=\"" + portal::column(i) + "1\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">" + h[i] +
              "</t></is></c>";
  }
  EXPECT_EQ(parts[5].data,
            decl + R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
                R"(<row r="1">)" + header + R"(</row>)" +
                R"(<row r="2"><c r="A2" t="inlineStr" s="2"><is><t xml:space="preserve">a&amp;b.mp4</t></is></c>)"
                R"(<c r="F2" t="inlineStr" s="2"><is><t xml:space="preserve">FALSE</t></is></c></row>)"
                R"(</sheetData></worksheet>)");
}

TEST(Template, SameRowsGiveTheSameBytes) {
  auto a = workbook({fullRow(), fullRow()});
  auto b = workbook({fullRow(), fullRow()});
  EXPECT_EQ(a, b);
}

// readBack loads the workbook with Debian's openpyxl and returns every row's cells
// as a JSON array of arrays (null for an empty cell) plus the fonts' bold
// flags of the first row.
base::json readBack(const std::string& bytes) {
  ts::TempDir dir;
  auto path = dir / "book.xlsx";
  ts::WriteFile(path, bytes);
  const char* script = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["template"]
rows = [[c.value for c in row] for row in ws.iter_rows()]
bold = [c.font.b for c in ws[1]]
fmt = [c.number_format for row in ws.iter_rows(min_row=2) for c in row if c.value is not None]
print(json.dumps({"sheets": wb.sheetnames, "rows": rows, "bold": bold, "formats": fmt}))
)";
  std::string out;
  int code = ts::RunTool({"/usr/bin/python3", "-c", script, path.string()}, &out);
  EXPECT_EQ(code, 0) << out;
  return base::json::parse(out);
}

TEST(Template, OpenpyxlReadsEveryCellBack) {
  TemplateRow bare;
  bare.FileName = "clip.mov";
  bare.Description = "<b>markup</b> & more";
  auto got = readBack(workbook({fullRow(), bare}));
  EXPECT_EQ(got["sheets"], base::json::parse(R"(["template"])"));
  auto rows = got["rows"];
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < 14; ++i) EXPECT_EQ(rows[0][i], portal::TemplateHeaders()[i]);
  auto full = fullRow().cells();
  for (size_t i = 0; i < 14; ++i) {
    if (full[i].empty()) {
      EXPECT_TRUE(rows[1][i].is_null()) << i;
    } else {
      EXPECT_EQ(rows[1][i], full[i]) << i;
    }
  }
  EXPECT_EQ(rows[2][0], "clip.mov");
  EXPECT_EQ(rows[2][1], "<b>markup</b> & more");
  EXPECT_EQ(rows[2][5], "FALSE");
  EXPECT_TRUE(rows[2][2].is_null());
  for (const auto& b : got["bold"]) EXPECT_EQ(b, true);
  for (const auto& f : got["formats"]) EXPECT_EQ(f, "@");
}

TEST(Template, CuratorVariantHasTenColumns) {
  auto got = readBack(workbook({fullRow()}, true));
  auto rows = got["rows"];
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 10u);
  EXPECT_EQ(rows[0][4], "Editorial (use dropdown menu)");
  EXPECT_EQ(rows[1][3], "Nature");
  EXPECT_EQ(rows[1][4], "TRUE");   // column E
  EXPECT_EQ(rows[1][9], "05 01 2024");  // column J
  auto parts = unzip(workbook({fullRow()}, true));
  EXPECT_NE(parts[5].data.find(R"(<c r="J2" t="inlineStr" s="2">)"), std::string::npos);
  EXPECT_EQ(parts[5].data.find(R"(r="K)"), std::string::npos);
}

TEST(Template, WriteFailureIsReported) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(portal::WriteTemplate(out, {}));
}

}  // namespace
