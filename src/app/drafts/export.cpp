// The metadata export of the Drafts page: the rows of the workbook, the
// workbook itself and the save dialog with its messages.
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.hpp"
#include "base/task.hpp"
#include "base/unicode.hpp"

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

// writeWhole writes bytes to path through "<path>.part", moved into place
// once written; the part file is removed on every other way out.
base::Status writeWhole(const std::string& path, const std::string& bytes) {
  std::string part = path + ".part";
  std::error_code ec;
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return base::Failf("could not write {}: {}", path, std::strerror(errno));
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.flush();
    if (!out) {
      int err = errno;
      std::filesystem::remove(part, ec);
      return base::Failf("could not write {}: {}", path, std::strerror(err));
    }
  }
  std::filesystem::rename(part, path, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    return base::Failf("could not write {}: {}", path, ec.message());
  }
  return {};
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

void app::exportMetadata() {
  auto rows = templateRows();
  if (rows.empty()) return;
  std::ostringstream out;
  if (auto st = portal::WriteTemplate(out, rows); !st) {
    notify("error", "Couldn't build the spreadsheet: " + st.error().Text());
    return;
  }
  std::string name = "RuvirIve metadata " + base::FormatDate(base::Time::Now()) + ".xlsx";
  saveSpreadsheet("Export metadata", name, out.str(), int(rows.size()));
}

void app::saveSpreadsheet(std::string title, std::string suggested, std::string bytes, int count) {
  std::shared_ptr<base::uiWindow> w = window;
  if (!w) return;
  auto dialog = saveFileDialog;
  base::Go([this, w, dialog, title = std::move(title), suggested = std::move(suggested), bytes = std::move(bytes),
            count] {
    fileDialog options;
    options.title = title;
    options.defaultName = suggested;
    std::string path;
    base::Status st;
    if (auto chosen = dialog(options); !chosen) {
      st = std::unexpected(chosen.error());
    } else if (!chosen->empty()) {
      path = *chosen;
      if (!base::ToLower(path).ends_with(".xlsx")) path += ".xlsx";
      st = writeWhole(path, bytes);
    }
    w->Update([this, st, path, count] {
      if (!st) {
        notify("error", "Couldn't export: " + st.error().Text());
      } else if (!path.empty()) {
        notifyAsIs("success", fmt::format("Exported {} to {}.", plural(count, "clip"), path));
      }
    });
  });
}

}  // namespace fernquill
