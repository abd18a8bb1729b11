// The portal's metadata spreadsheet template, written as an Office Open XML
// workbook: one sheet "template", a bold header row and one row per clip.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/time.hpp"
#include "portal/details.hpp"

namespace portal {

// TemplateRow is one clip of the workbook.
struct TemplateRow : Details {
  std::string FileName;
  std::string Title;
  std::string Description;
  std::vector<std::string> Keywords;

  // cells are the 14 texts under TemplateHeaders, in column order.
  std::vector<std::string> cells() const;
};

// TemplateHeaders are the portal's 14 header texts, typos included;
// CuratorHeaders the 10 of the curator variant (no batch name, title,
// shooting country or shooting date).
const std::vector<std::string>& TemplateHeaders();
const std::vector<std::string>& CuratorHeaders();

// WriteTemplate and WriteCuratorTemplate write the whole workbook to out.
base::Status WriteTemplate(std::ostream& out, const std::vector<TemplateRow>& rows);
base::Status WriteCuratorTemplate(std::ostream& out, const std::vector<TemplateRow>& rows);

// templateDate writes "05 01 2024" (month, day, year) for 1 May 2024 in the
// date's own zone; empty for the zero time.
std::string templateDate(const base::Time& t);

// The parts of the writer, exposed for tests.
base::Status writeWorkbook(std::ostream& out, const std::vector<std::string>& headers,
                           const std::vector<std::vector<std::string>>& rows);
std::string sheetXML(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);
// column gives the letters of a 0-based column index: A … Z, AA, AB, …
std::string column(size_t index);
// xmlEscape escapes text for XML character data and attribute values;
// characters XML does not allow become U+FFFD.
std::string xmlEscape(std::string_view text);

}  // namespace portal
