// The Submitted page: the clips submitted to RuvirIve, 25 a page, filtered
// by status and searched in one field by the portal, with a read-only
// inspector.
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/errors.hpp"
#include "base/unicode.hpp"
#include "portal/countryname.hpp"
#include "ui/fonts.hpp"

namespace fernquill {

namespace {

// The step remotePager moves the offset by, so pages start at 0, 25, 50 and so on. fetchSubmitted
// returns 25 clips from the offset; if the two numbers differ, paging skips or repeats clips.
constexpr int64_t kUploadsPage = 25;

// The search fields of the portal's submitted list: value, label.
const std::vector<std::pair<std::string, std::string>>& searchFields() {
  // Built on the first call and kept, since uploadsView asks for it every frame. The first value
  // is empty like the default remote.field, so a new list shows "All fields".
  static const std::vector<std::pair<std::string, std::string>> fields = {
      {"", "All fields"},
      {"originalFileName", "File name"},
      {"description", "Description"},
      {"batchName", "Batch name"},
  };
  return fields;
}

const std::vector<std::pair<std::string, std::string>>& statusOptions() {
  static const std::vector<std::pair<std::string, std::string>> options = [] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& row : portal::StatusFilters) out.emplace_back(std::string(row.value), std::string(row.label));
    return out;
  }();
  return options;
}

// The ids are what cellOf in uploadsList compares, and "submitted" is also passed to fitColumns
// there. An id changed only here leaves its cells blank.
const std::vector<ui::TableColumn>& uploadsColumns() {
  static const std::vector<ui::TableColumn> columns = {
      {.id = "thumb", .width = 92, .fixed = true},
      {.title = "Clip", .id = "title", .width = 0, .minWidth = 180},
      {.title = "Submitted", .id = "submitted", .width = 104, .minWidth = 90},
      {.title = "Status", .id = "status", .width = 170, .minWidth = 120},
  };
  return columns;
}

// Zero gives an empty text, so the subtitle of an unfiltered empty list stays blank instead of
// reading "0 clips".
std::string clipsText(int64_t n) {
  if (n == 0) return {};
  if (n == 1) return "1 clip";
  return fmt::format("{} clips", n);
}

// utcDay is "Mar 7, 2026" of the calendar day in UTC.
std::string utcDay(base::Time t) {
  // Months count from 1, hence the minus one below: month 3 takes entry 2, "Mar".
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto f = t.UTC().Fields();
  return fmt::format("{} {}, {}", months[f.month - 1], f.day, f.year);
}

}  // namespace

// Blank parts are skipped before a comma is added, so "Lyon", "" and "France" give "Lyon, France".
// The date is taken in UTC because local time could shift the day: midnight UTC on Mar 7 is still
// Mar 6 at UTC-5. With neither place nor date the result is empty, which detailRow shows as a
// dash.
std::string editorialPlace(const portal::Footage& f) {
  std::string place;
  for (const auto& part : {f.EditorialCity, f.EditorialState, f.EditorialCountry}) {
    std::string p = base::TrimSpace(part);
    if (p.empty()) continue;
    if (!place.empty()) place += ", ";
    place += p;
  }
  if (f.EditorialDate.IsZero()) return place;
  return place.empty() ? utcDay(f.EditorialDate) : place + " \u00b7 " + utcDay(f.EditorialDate);
}

void detailRow(ui::Ctx& c, std::string_view label, std::string_view value) {
  // Only the blank test trims; a value with text is shown with its spacing unchanged.
  std::string shown = base::TrimSpace(value).empty() ? std::string("\u2014") : std::string(value);
  ui::BeginRow(c, label, 12);
  ui::Text(c, label, {.size = 12, .color = c.theme.mutedText, .width = 88});
  ui::NextInRow(c);
  // The floor of 1 keeps the wrap width positive when the label has used up the row.
  ui::Text(c, shown, {.size = 12.5, .wrap = true, .width = std::max(1.0f, ui::RoomLeft(c))});
  ui::EndRow(c);
  ui::NameLastItem(c, std::string(label) + ": " + shown);
}

void app::openUploads() {
  page = "Uploaded";
  // Loads only until one load has succeeded, so coming back keeps the page and filters. After a
  // failed first load, opening the page tries again.
  if (!remote.loaded && !remote.loading) loadUploads();
}

void app::applyUploadsQuery() {
  remote.search = base::TrimSpace(remote.searchInput);
  // Must be reset before the load: from offset 50, a search with 10 hits would ask for a page past
  // its end.
  remote.offset = 0;
  loadUploads();
}

std::string app::uploadsSubtitle() {
  if (!remote.loaded) return {};
  // Tests the applied search, not the text being typed, because total belongs to the last query. A
  // filter without hits reads "0 matching".
  if (!remote.status.empty() || !remote.search.empty()) return fmt::format("{} matching", remote.total);
  return clipsText(remote.total);
}

void app::uploadsView(ui::Ctx& c) {
  toolbar(c, [&](ui::Ctx& c) {
    // The search field: a change applies the search only with text typed.
    std::vector<std::string> labels;
    // A stored field that matches no entry falls back to the first, "All fields".
    int chosen = 0;
    for (size_t i = 0; i < searchFields().size(); ++i) {
      labels.push_back(searchFields()[i].second);
      if (searchFields()[i].first == remote.field) chosen = int(i);
    }
    int before = chosen;
    ui::Select(c, "Search field", chosen, labels, 140);
    ui::NameLastItem(c, "Search field");
    if (chosen != before) {
      // Stored even when no load follows, so the next load sends the new field.
      remote.field = searchFields()[size_t(chosen)].first;
      if (!base::TrimSpace(remote.searchInput).empty()) applyUploadsQuery();
    }
    ui::NextInRow(c);
    // The two callbacks differ: applyUploadsQuery takes up the typed text and returns to the first
    // page, while loadUploads repeats the current query at the current offset.
    remoteFilterControls(
        c, remote, "Search uploaded footage", "Status", [this] { applyUploadsQuery(); }, [this] { loadUploads(); },
        190, statusOptions(), nullptr);
  });

  splitWithInspector(
      c,
      [&](ui::Ctx& c) {
        float pagerH = 46;
        ImVec2 room = ImGui::GetContentRegionAvail();
        // The list scrolls in the room left above the pager, which stays in view: a height of 600
        // gives 554. Below 146 the minimum of 100 applies.
        ui::BeginScroll(c, "##uploads-list", ImVec2(0, std::max(100.0f, room.y - pagerH)));
        ui::BeginBox(c, {.padding = ui::Pad::VH(16, 20), .gap = 8}, "uploads-list");
        uploadsList(c);
        ui::EndBox(c);
        ui::EndScroll(c);
        uploadsPager(c);
      },
      [&](ui::Ctx& c) { remoteInspector(c); });
}

void app::uploadsList(ui::Ctx& c) {
  bool drew = remotePlaceholder(
      c, remote, "Couldn't load your footage", "Loading your footage from RuvirIve\u2026", [this] { loadUploads(); },
      [&] {
        // An empty result under a status or search means nothing matched; without either, nothing
        // has been submitted.
        if (!remote.status.empty() || !remote.search.empty()) {
          noMatches(c, "No matching clips", "Try a different status or search term.", nullptr);
        } else {
          emptyState(c, "upload-cloud", "Nothing submitted yet",
                     "Clips you submit for review from the Workspace are listed here.");
        }
      });
  if (drew) return;
  // Reached only when the placeholder drew nothing, so an error here sits above the table instead
  // of replacing it.
  listError(c, remote.err);
  auto columns = fitColumns(c, uploadsColumns(), {"submitted"}, listWidth);
  auto row = [&](int i) {
    const auto& f = remote.items[size_t(i)];
    return ui::TableRow{f.ID, footageTitle(f), f.ID == remote.selected};
  };
  auto cellOf = [&](ui::Ctx& c, int i, const ui::TableColumn& col) {
    const auto& f = remote.items[size_t(i)];
    cell(c, [&](ui::Ctx& c) {
      if (col.id == "thumb") {
        thumbnailCell(c, f, col.width);
      } else if (col.id == "title") {
        footageTitleCell(c, footageTitle(f), batchAndFile(f));
      } else if (col.id == "status") {
        remoteStatusBadge(c, f.Status);
      } else if (col.id == "submitted") {
        ui::Text(c, formatDate(f.SubmittedAt), {.size = 12.5, .color = c.theme.mutedText, .oneLine = true});
      }
    });
  };
  int clicked = ui::Table(c, "uploads", remoteTableState, columns, int(remote.items.size()), row, cellOf,
                          {.rowHeight = 57, .headerHeight = 30});
  // A negative result means no row was clicked. The id is kept rather than the index, so the
  // selection still names the same clip when a reload changes the order.
  if (clicked >= 0) remote.selected = remote.items[size_t(clicked)].ID;
}

void app::uploadsPager(ui::Ctx& c) { remotePager(c, remote, kUploadsPage, [this] { loadUploads(); }); }

void app::remoteInspector(ui::Ctx& c) {
  // Null both when nothing is selected and when the selected id is not on the loaded page, as can
  // happen after paging; the selection itself is left alone.
  const portal::Footage* found = remote.selectedItem();
  if (!found) {
    inspectorHeader(c, "Inspector", {});
    noClipSelected(c);
    return;
  }
  // A copy: the keyword fetch may change the listed item while it is drawn.
  portal::Footage f = *found;
  inspectorHeader(c, f.FileName, "Read-only after submission");
  inspectorBody(c, f.ID, [&](ui::Ctx& c) {
    remotePreview(c, inspectorWidth - 40, f);
    ui::Gap(c);

    ui::BeginBox(c, {.gap = 8}, "title");
    if (!base::TrimSpace(f.Title).empty()) {
      ui::Text(c, f.Title, {.size = 15, .weight = ui::Bold, .wrap = true});
      ui::Gap(c);
    }
    ui::BeginRow(c, "badges", 8);
    remoteStatusBadge(c, f.Status);
    if (f.Editorial) {
      ui::NextInRow(c);
      ui::Badge(c, "Editorial", {.size = 11.5});
    }
    ui::EndRow(c);
    ui::EndBox(c);
    ui::Gap(c);

    ui::BeginBox(c, {.gap = 6}, "description");
    fieldLabel(c, "Description", "");
    ui::Gap(c);
    ui::Text(c, f.Description.empty() ? "No description." : f.Description, {.size = 13, .wrap = true});
    ui::EndBox(c);
    ui::Gap(c);

    ui::BeginBox(c, {.gap = 8}, "keywords");
    remoteKeywords(c, f);
    ui::EndBox(c);
    ui::Gap(c);

    ui::BeginBox(c, {.gap = 8}, "details");
    fieldLabel(c, "Details", "");
    ui::Gap(c);
    detailRow(c, "Category", portal::CategoryName(f.CategoryID));
    ui::Gap(c);
    // Category 0 stands for no second category; the row and its gap are left out together, so the
    // spacing stays even.
    if (f.SecondaryCategoryID != 0) {
      detailRow(c, "Secondary", portal::CategoryName(f.SecondaryCategoryID));
      ui::Gap(c);
    }
    detailRow(c, "Batch", f.BatchName);
    ui::Gap(c);
    detailRow(c, "Submitted", formatDate(f.SubmittedAt));
    ui::Gap(c);
    detailRow(c, "Shot", formatDate(f.ShotAt));
    ui::Gap(c);
    detailRow(c, "Location", f.Location);
    ui::Gap(c);
    detailRow(c, "Owner", f.Owner);
    ui::Gap(c);
    // Ownership is already a percentage and is not scaled: 50 shows as "50%".
    detailRow(c, "Share", fmt::format("{}%", f.Ownership));
    // Here the gap comes before each row, since "Share" leaves none after it; a clip that is not
    // editorial then ends without a trailing gap.
    if (f.Editorial) {
      ui::Gap(c);
      detailRow(c, "Editorial", editorialPlace(f));
      ui::Gap(c);
      detailRow(c, "Editorial text", f.EditorialText);
    }
    ui::EndBox(c);
  });
}

}  // namespace fernquill
