/*
 * Builds the metadata spreadsheet as a ZIP archive of XML parts in memory and writes it to a
 * stream. Each clip becomes a list of cell texts, cut down to ten columns for the curator variant,
 * and sheetXML turns headers and rows into the worksheet part. writeWorkbook joins that part with
 * the fixed XML parts below, buildZip packs them, and clearTimes blanks the time fields so that
 * the moment of writing leaves no trace there. The output stream is touched only once the whole
 * archive exists, so a packing failure leaves it as it was.
 */
#include "portal/template.hpp"

#include <zip.h>

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "portal/countryname.hpp"
#include "portal/keywords.hpp"

namespace portal {

namespace {

// The columns of the curator variant: A to D and F to K of the full one.
constexpr size_t curatorColumns[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10};

// Style numbers are 0-based positions in the cellXfs list of stylesXML. Reordering or inserting xf
// entries there means changing these too.
constexpr int kHeaderStyle = 1;  // bold
constexpr int kTextStyle = 2;    // the text number format

// Prepended by writeWorkbook to every part, which is why the XML constants below start straight at
// their root element.
constexpr const char* xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The part names here must match the entry names in writeWorkbook, with a leading slash added. A
// part moved in one place only would leave the workbook without a valid type for it.
constexpr const char* contentTypesXML =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";

constexpr const char* packageRelsXML =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/>"
    "</Relationships>";

// The sheet is found through its r:id, which must equal the Id of the worksheet relationship in
// workbookRelsXML.
constexpr const char* workbookXML =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"template\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
    "</workbook>";

constexpr const char* workbookRelsXML =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "</Relationships>";

// The cellXfs entries are, in order, the default, the bold font (fontId 1, the second font) and
// number format 49, the built-in text format. Text format keeps a value that looks like a number
// or date from being reinterpreted when the cell is edited. The two fills are the ones spreadsheet
// programs expect in the first two places.
constexpr const char* stylesXML =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"2\">"
    "<font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font>"
    "</fonts>"
    "<fills count=\"2\">"
    "<fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill>"
    "</fills>"
    "<borders count=\"1\"><border/></borders>"
    "<cellStyleXfs count=\"1\"><xf/></cellStyleXfs>"
    "<cellXfs count=\"3\">"
    "<xf/>"
    "<xf fontId=\"1\" applyFont=\"1\"/>"
    "<xf applyNumberFormat=\"1\" numFmtId=\"49\"/>"
    "</cellXfs>"
    "</styleSheet>";

// The character ranges of XML 1.0. Surrogates, U+FFFE, U+FFFF and control characters other than
// tab, line feed and carriage return fall outside, and even an escaped reference to one of them
// would make the document invalid.
bool xmlAllowed(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The row number is 1-based, as in cell references. Texts are stored inline, so the archive needs
// no shared strings part.
void writeRow(std::string& out, size_t number, const std::vector<std::string>& cells, int style) {
  out += fmt::format("<row r=\"{}\">", number);
  for (size_t i = 0; i < cells.size(); ++i) {
    // Skipping an empty text does not shift its neighbours, because each cell carries its own
    // reference: with the texts "a", "", "c" in row 2 only A2 and C2 are written.
    if (cells[i].empty()) continue;
    // Without xml:space="preserve" a reader may drop leading and trailing spaces of the text.
    out += fmt::format("<c r=\"{}{}\" t=\"inlineStr\" s=\"{}\"><is><t xml:space=\"preserve\">{}</t></is></c>",
                       column(i), number, style, xmlEscape(cells[i]));
  }
  out += "</row>";
}

// Picks by position without a bounds check, so the list needs at least 11 entries. Headers and
// rows both pass through here, which keeps the curator columns aligned.
std::vector<std::string> curatorCells(const std::vector<std::string>& cells) {
  std::vector<std::string> out;
  for (size_t i : curatorColumns) out.push_back(cells[i]);
  return out;
}

std::string zipError(zip_error_t* err) { return zip_error_strerror(err); }

// Reads a little-endian number of up to 4 bytes, starting from the highest byte: 50 4b 05 06 gives
// 0x06054b50. The caller must make sure that the bytes lie inside b.
uint32_t readLE(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// clearTimes zeroes the DOS modification time and date of every entry, in
// the central directory and in the local headers. libzip always writes a
// date, and the earliest it can express is 1980-01-01; the fields are not
// covered by any checksum.
bool clearTimes(std::string& b) {
  // With no comment the end record is exactly the last 22 bytes, so it can be addressed directly
  // instead of searched for. An archive comment would make the signature check below fail.
  constexpr size_t kEndRecord = 22;  // no archive comment
  if (b.size() < kEndRecord) return false;
  size_t end = b.size() - kEndRecord;
  if (readLE(b, end, 4) != 0x06054b50) return false;
  // The end record holds the number of entries at offset 10 and the start of the central directory
  // at offset 16.
  size_t count = readLE(b, end + 10, 2);
  size_t at = readLE(b, end + 16, 4);
  for (size_t i = 0; i < count; ++i) {
    // A central header has 46 fixed bytes and must end before the end record. The size check comes
    // first so that the signature is never read out of bounds.
    if (at + 46 > end || readLE(b, at, 4) != 0x02014b50) return false;
    size_t local = readLE(b, at + 42, 4);
    if (local + 30 > b.size() || readLE(b, local, 4) != 0x04034b50) return false;
    // Time and date are two bytes each and adjacent, at offset 12 in the central header and 10 in
    // the local one. Both copies are cleared so that they agree.
    std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at + 12), 4, '\0');
    std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(local + 10), 4, '\0');
    // The name, extra field and comment follow the fixed part, with their lengths at offsets 28,
    // 30 and 32. A 13-byte name with neither of the others puts the next header 59 bytes on.
    at += 46 + readLE(b, at + 28, 2) + readLE(b, at + 30, 2) + readLE(b, at + 32, 2);
  }
  return true;
}

// buildZip writes the entries, in order, deflated and without modification
// times, into one archive in memory.
base::Result<std::string> buildZip(const std::vector<std::pair<const char*, std::string>>& entries) {
  zip_error_t err;
  zip_error_init(&err);
  // An empty, growable memory buffer that libzip writes the archive into.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (buffer == nullptr) {
    auto e = base::Errorf("could not start the archive: {}", zipError(&err));
    zip_error_fini(&err);
    return base::Fail(e);
  }
  // On success the archive takes over the buffer's reference; on failure it stays with the caller,
  // hence the explicit free below.
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
  if (archive == nullptr) {
    auto e = base::Errorf("could not start the archive: {}", zipError(&err));
    zip_source_free(buffer);
    zip_error_fini(&err);
    return base::Fail(e);
  }
  zip_error_fini(&err);
  // The second reference is ours. Closing or discarding the archive drops the first, so every
  // later exit has to free the buffer once more.
  zip_source_keep(buffer);  // read back after the archive is closed

  // The message is formatted before zip_discard because zip_strerror returns text owned by the
  // archive.
  auto fail = [&](const char* name) {
    auto e = base::Errorf("could not add {} to the archive: {}", name, zip_strerror(archive));
    zip_discard(archive);
    zip_source_free(buffer);
    return base::Fail(e);
  };
  for (const auto& [name, data] : entries) {
    // The data is not copied (last argument 0). It is read only during zip_close, so the entries
    // must stay alive and unchanged until then.
    zip_source_t* part = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (part == nullptr) return fail(name);
    zip_int64_t index = zip_file_add(archive, name, part, 0);
    if (index < 0) {
      // zip_file_add takes ownership of the part only when it succeeds.
      zip_source_free(part);
      return fail(name);
    }
    auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) != 0) return fail(name);
  }
  // Compression and writing happen here. A failed close leaves the archive open, so it still has
  // to be discarded; a successful one frees it.
  if (zip_close(archive) != 0) {
    auto e = base::Errorf("could not finish the archive: {}", zip_strerror(archive));
    zip_discard(archive);
    zip_source_free(buffer);
    return base::Fail(e);
  }

  std::string bytes;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0) {
    auto e = base::Errorf("could not read the archive back: {}", zip_error_strerror(zip_source_error(buffer)));
    zip_source_free(buffer);
    return base::Fail(e);
  }
  bytes.resize(st.size);
  zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  // A short read counts as a failure, so a cut-off archive is never returned.
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return base::Failf("could not read the archive back");
  if (!clearTimes(bytes)) return base::Failf("could not read the archive back: unexpected layout");
  return bytes;
}

}  // namespace

// The order must follow TemplateHeaders, since curatorColumns also selects by position. Keywords
// are normalised first and then joined, so "sea" and "sun" share one cell as "sea, sun".
std::vector<std::string> TemplateRow::cells() const {
  std::string keywords;
  for (const auto& k : NormalizeKeywords(Keywords)) {
    if (!keywords.empty()) keywords += ", ";
    keywords += k;
  }
  return {
      FileName,
      collapseSpace(Description),
      keywords,
      CategoryName(CategoryID),
      BatchName,
      Editorial ? "TRUE" : "FALSE",
      EditorialText,
      EditorialCity,
      EditorialState,
      CountryLabel(EditorialCountry),
      templateDate(EditorialDate),
      Title,
      CountryLabel(ShootingCountry),
      templateDate(ShootingDate),
  };
}

const std::vector<std::string>& TemplateHeaders() {
  static const std::vector<std::string> headers = {
      "#Keep this line: File Name",
      "Description (min 15, max 200 characters, must be least 5 words)",
      "Keywords (min 8, max 49, separated by comma, and no repetition)",
      "Category (use dropdown menu)",
      "Batch name (Batch name is not applicable for curator)",
      "Editorial (use dropdown menu)",
      "Editorial Text",
      "Editorial City",
      "Editorial State",
      "Editorial Country (use dropdown menu)",
      "Editorial Date",
      "Title (Optional)",
      "Shooting Country (Optional)",
      "Shooting Date (Optional)",
  };
  return headers;
}

// Derived from the full headers on first use. Function-local statics make this independent of
// initialisation order between source files.
const std::vector<std::string>& CuratorHeaders() {
  static const std::vector<std::string> headers = curatorCells(TemplateHeaders());
  return headers;
}

// No rows is valid input and gives a workbook with the header row alone.
base::Status WriteTemplate(std::ostream& out, const std::vector<TemplateRow>& rows) {
  std::vector<std::vector<std::string>> cells;
  for (const auto& row : rows) cells.push_back(row.cells());
  return writeWorkbook(out, TemplateHeaders(), cells);
}

base::Status WriteCuratorTemplate(std::ostream& out, const std::vector<TemplateRow>& rows) {
  std::vector<std::vector<std::string>> cells;
  for (const auto& row : rows) cells.push_back(curatorCells(row.cells()));
  return writeWorkbook(out, CuratorHeaders(), cells);
}

// The empty text for a zero time makes writeRow leave the cell out.
std::string templateDate(const base::Time& t) {
  if (t.IsZero()) return {};
  auto f = t.Fields();
  return fmt::format("{:02} {:02} {:04}", f.month, f.day, f.year);
}

base::Status writeWorkbook(std::ostream& out, const std::vector<std::string>& headers,
                           const std::vector<std::vector<std::string>>& rows) {
  auto part = [](std::string_view body) { return std::string(xmlDeclaration) + std::string(body); };
  // The list is a temporary that lives until buildZip returns, long enough for libzip to read the
  // uncopied data.
  auto bytes = buildZip({
      {"[Content_Types].xml", part(contentTypesXML)},
      {"_rels/.rels", part(packageRelsXML)},
      {"xl/workbook.xml", part(workbookXML)},
      {"xl/_rels/workbook.xml.rels", part(workbookRelsXML)},
      {"xl/styles.xml", part(stylesXML)},
      {"xl/worksheets/sheet1.xml", part(sheetXML(headers, rows))},
  });
  if (!bytes) return base::Fail(bytes.error());
  out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  // Flushing before the check brings out errors that would otherwise stay hidden in the stream's
  // buffer.
  out.flush();
  if (!out) return base::Failf("could not write the spreadsheet");
  return {};
}

std::string sheetXML(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
  std::string out = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  writeRow(out, 1, headers, kHeaderStyle);
  // Rows count from 1 and the header takes the first, so the clip at index 0 lands in row 2.
  for (size_t i = 0; i < rows.size(); ++i) writeRow(out, i + 2, rows[i], kTextStyle);
  out += "</sheetData></worksheet>";
  return out;
}

std::string column(size_t index) {
  std::string letters;
  // Letters have no zero digit, so 1 is taken off before each division. Index 27 starts with n =
  // 28: 27 % 26 gives B, n becomes 1 and gives A, and the result is "AB". Index 25 gives "Z" and
  // stops.
  for (size_t n = index + 1; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters;
}

std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : base::Decode(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      // Tab, line feed and carriage return are written as references because an XML parser turns a
      // literal carriage return into a line feed, and all three into spaces inside attribute
      // values.
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default: out += base::Encode(xmlAllowed(c) ? c : base::kReplacement);
    }
  }
  return out;
}

}  // namespace portal
