// The metadata export of the Drafts page: the rows of the workbook.
#include <algorithm>

#include "app/app.hpp"

namespace fernquill {

namespace {

// listed finds a footage by id in a loaded portal list.
const portal::Footage* listed(const remote& list, const std::string& id) {
  if (!list.loaded) return nullptr;
  for (const auto& f : list.items) {
    if (f.ID == id) return &f;
  }
  return nullptr;
}

}  // namespace

std::vector<portal::TemplateRow> app::templateRows() const {
  auto checked = [&](const library::Clip& c) {
    auto it = batch.checked.find(c.ID);
    return it != batch.checked.end() && it->second;
  };
  bool anyChecked = std::any_of(library.Clips.begin(), library.Clips.end(), checked);
  std::vector<portal::TemplateRow> rows;
  for (const auto& c : library.Clips) {
    if (anyChecked && !checked(c)) continue;
    portal::TemplateRow row;
    static_cast<portal::Details&>(row) = c.Details;
    row.FileName = uploadName(c);
    row.Title = c.Title;
    row.Description = c.Description;
    row.Keywords = c.Keywords;
    // A linked draft goes by the name its footage carries on the portal.
    if (!c.RemoteID.empty()) {
      const portal::Footage* f = listed(ws, c.RemoteID);
      if (f == nullptr) f = listed(remote, c.RemoteID);
      if (f != nullptr && !f->FileName.empty()) row.FileName = f->FileName;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace fernquill
