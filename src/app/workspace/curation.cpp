// The Curation page: the clips other members assigned to this one as
// metadata curator, in a paged and filterable table, and an inspector in
// which the curator writes the metadata and a note to the owner, saves it to
// RuvirIve or refuses the clip. Also the Account page's collaboration card.
#include <fmt/format.h>

#include <sstream>

#include "app/app.hpp"
#include "app/errors.hpp"
#include "base/unicode.hpp"
#include "portal/keywords.hpp"
#include "portal/settings.hpp"
#include "portal/template.hpp"
#include "portal/writes.hpp"

namespace fernquill {

using ui::Pad;

namespace {

// Everything on the page hangs on the list in cur and on curEdits, the map of pending edits by
// clip ID. loadCuration reads one page through fetchCuration, and the table badges, the inspector
// and the export then take their edits from curEditFor, which starts each one as a copy of the
// listed clip. Nothing records that a field changed: an edit is dirty when it differs from the
// listing. Saving and refusing run through remoteCall and, on success, erase the edit and load the
// list again. The views are drawn anew every frame, so they copy the clip and hold its edit while
// they use them.
constexpr int64_t kCurationPage = 100;
// Limits the save and the refusal; reading the list goes through loadRemote, which isn't given
// this value.
constexpr auto kCurationCallLimit = std::chrono::seconds(30);

// The first string of each pair is the status value for the query and the second is the label
// shown. The list is a function-local static, so it is built once and the returned reference stays
// valid.
const std::vector<std::pair<std::string, std::string>>& curationStatuses() {
  static const std::vector<std::pair<std::string, std::string>> options = {
      {"", "All statuses"},
      {"incomplete", "Incomplete"},
      {"partial completed", "Partly done"},
      {"completed", "Completed"},
  };
  return options;
}

// The ids tie the columns to curationList: cellOf picks what to draw by id, and fitColumns is
// given "owner" and "thumb" by name. A column whose id has no branch in cellOf gets an empty cell.
const std::vector<ui::TableColumn>& curationColumns() {
  static const std::vector<ui::TableColumn> columns = {
      {.id = "thumb", .width = 92, .fixed = true},
      {.title = "Clip", .id = "title", .width = 0, .minWidth = 150},
      {.title = "Owner", .id = "owner", .width = 120, .minWidth = 90},
      {.title = "Metadata", .id = "check", .width = 100, .minWidth = 90},
      {.title = "Curation", .id = "status", .width = 110, .minWidth = 100},
  };
  return columns;
}

// The path is appended as it stands, so it has to bring its own leading slash.
std::string portalPage(std::string_view path) { return portal::CurrentSettings().origin + std::string(path); }

// problemCount is the number of problems of an edit's metadata.
int problemCount(const wsEdit& e) { return int(e.metadata().Problems().size()); }

}  // namespace

// Case and outer spaces don't matter, so " Completed " gives "Done". Whatever isn't one of the two
// known values, an empty status included, counts as "To do".
std::string curationStatusText(std::string_view status) {
  std::string s = base::ToLower(base::TrimSpace(status));
  if (s == "completed") return "Done";
  if (s == "partial completed") return "Partly done";
  return "To do";
}

// The comparison is with the clip as listed now, not with the base the edit was opened from, so an
// edit turns clean once a reload lists the same values. Outer spaces in the note are ignored: "ok
// " against "ok" is not a change.
bool curationEditDirty(const wsEdit& e, const portal::Footage& f) {
  if (!sameMetadata(e.metadata(), f.Edit())) return true;
  return base::TrimSpace(e.note) != base::TrimSpace(f.NoteToOwner);
}

std::string curationExportName(base::Time now) {
  return "RuvirIve curation " + base::FormatDate(now) + ".xlsx";
}

std::string invitationText(double count) {
  auto n = int64_t(count);
  if (n == 1) return "1 invitation waiting for your answer on RuvirIve.";
  return fmt::format("{} invitations waiting for your answer on RuvirIve.", n);
}

// ---------------------------------------------------------------------------
// The list

base::Result<portal::FootagePage> fetchCuration(const base::Context& ctx, portal::Session& session, const remote& q) {
  // The page size sent here is the same constant that curationView hands to remotePager. The two
  // must agree, or stepping through pages would skip or repeat clips.
  return session.Curation(ctx, q.offset, kCurationPage, q.status, q.search);
}

// The remembered row states go first, because they describe clips that are about to be replaced.
// curEdits is left alone here, so loading again doesn't throw away what the curator has typed.
void app::loadCuration() {
  curationRows.clear();
  loadRemote(cur, fetchCuration);
}

// Loads on the first visit only. Coming back shows the list already held, and a load under way
// isn't started twice.
void app::openCuration() {
  page = "Curation";
  if (!cur.loaded && !cur.loading) loadCuration();
}

// The typed text reaches the query only here, so typing alone changes nothing. The offset returns
// to 0 because the old one may lie past the end of the new result: at offset 200, a search with 30
// hits would show an empty page.
void app::applyCurationQuery() {
  cur.search = base::TrimSpace(cur.searchInput);
  cur.offset = 0;
  loadCuration();
}

// Empty until the first load has finished and when there is nothing to count, so the page never
// says "0 clips".
std::string app::curationSubtitle() {
  if (!cur.loaded || cur.total == 0) return {};
  if (cur.total == 1) return "1 clip";
  return fmt::format("{} clips", cur.total);
}

// ---------------------------------------------------------------------------
// Edits

wsEdit& app::curEditFor(const portal::Footage& f) {
  // Indexing the map creates the entry, and an entry that exists but is still null is filled in
  // the same way. The reference is good only while the edit lives; code that needs it for longer
  // must hold the shared_ptr from curEdits.
  auto& slot = curEdits[f.ID];
  if (!slot) {
    slot = std::make_shared<wsEdit>();
    portal::MetadataEdit m = f.Edit();
    slot->title = m.Title;
    slot->description = m.Description;
    slot->keywords = m.Keywords;
    slot->details = static_cast<const portal::Details&>(m);
    // base and baseNote keep the values the edit was opened with, which is what wsEdit::touched
    // compares against. Later reloads don't change them.
    slot->base = m;
    slot->note = f.NoteToOwner;
    slot->baseNote = f.NoteToOwner;
  }
  return *slot;
}

// Looks the edit up with find and so, unlike curEditFor, never creates one. A clip without an edit
// can't have changes.
bool app::curationDirty(const portal::Footage& f) const {
  auto it = curEdits.find(f.ID);
  if (it == curEdits.end() || !it->second) return false;
  return curationEditDirty(*it->second, f);
}

// Gives the dirty flag and the problem count for the Metadata badge. It is called while rows are
// drawn, and normalizing and checking the metadata each time would be wasteful, so the answer is
// kept with a copy of the values it was worked out from and reused until one of them differs.
std::pair<bool, int> app::curationRowState(const portal::Footage& f) {
  auto edit = curEdits[f.ID];
  if (!edit) {
    curEditFor(f);
    edit = curEdits[f.ID];
  }
  const wsEdit& e = *edit;
  auto& row = curationRows[f.ID];
  portal::Details listed = f.Details();
  // The row holds the edit weakly, so an erased edit gives null here and can't match the new one.
  // A field that starts to count in curationEditDirty or in Problems must be added both to this
  // test and to the copies below, or the badge would show an old answer.
  bool same = row.edit.lock() == edit && row.title == e.title && row.description == e.description &&
              row.note == e.note && row.keywords == e.keywords && row.details == e.details &&
              row.listedTitle == f.Title && row.listedDescription == f.Description &&
              row.listedNote == f.NoteToOwner && row.listedKeywords == f.Keywords && row.listedDetails == listed;
  if (same) return {row.dirty, row.problems};
  row.edit = edit;
  row.title = e.title;
  row.description = e.description;
  row.note = e.note;
  row.keywords = e.keywords;
  row.details = e.details;
  row.listedTitle = f.Title;
  row.listedDescription = f.Description;
  row.listedNote = f.NoteToOwner;
  row.listedKeywords = f.Keywords;
  row.listedDetails = std::move(listed);
  row.dirty = curationEditDirty(e, f);
  row.problems = problemCount(e);
  return {row.dirty, row.problems};
}

// The tone is chosen by the displayed text, so rewording curationStatusText means changing the two
// strings here as well. Other texts get the warning tone.
void curationStatusBadge(ui::Ctx& c, std::string_view status) {
  std::string text = curationStatusText(status);
  ui::Color tone = text == "Done" ? c.theme.success : text == "Partly done" ? c.theme.accent : c.theme.warning;
  toneBadge(c, text, tone);
}

void app::saveCuration(const portal::Footage& given) {
  portal::Footage f = given;
  wsEdit& e = curEditFor(f);
  // The Save button is disabled in these cases too, but its state was worked out before the form
  // was drawn, and the form may have changed the edit since. The check here uses the current
  // values.
  if (e.busy() || !e.metadata().Problems().empty()) return;
  e.saving = true;
  portal::CurationEdit sent;
  // metadata() hands over the keywords already normalized. From here on sent is a snapshot: the
  // callbacks capture copies of it and of f, so the values applied to the list are the ones that
  // were sent.
  static_cast<portal::MetadataEdit&>(sent) = e.metadata();
  sent.Title = e.title;
  sent.Description = e.description;
  sent.NoteToOwner = e.note;
  // The edit is held by the call: a sign-out or prune may drop it from the map.
  std::shared_ptr<wsEdit> held = curEdits[f.ID];
  remoteCall(
      kCurationCallLimit,
      [f, sent](const base::Context& ctx, portal::Session& session) { return session.UpdateCuration(ctx, f, sent); },
      [held] { held->saving = false; },
      [this, f, sent](const base::Status& result) {
        if (!result) {
          notify("error", "Couldn't save: " + result.error().Text());
          return;
        }
        // Puts the sent values into the listed clip at once, so the table and a newly opened edit
        // show them while loadCuration is still waiting for an answer. Text is trimmed and
        // keywords are normalized as in the comparison, so a new edit starts out clean.
        for (auto& item : cur.items) {
          if (item.ID != f.ID) continue;
          // SetDetails would bring in the batch name held by the edit. The listed one is kept and
          // put back, because the curator's form offers no batch choice.
          std::string batchName = item.BatchName;
          item.SetDetails(sent);
          item.BatchName = batchName;
          item.Title = base::TrimSpace(sent.Title);
          item.Description = base::TrimSpace(sent.Description);
          item.Keywords = portal::NormalizeKeywords(sent.Keywords);
          item.NoteToOwner = base::TrimSpace(sent.NoteToOwner);
        }
        // Dropping the edit makes the next curEditFor start from the clip as listed. On failure
        // the function has returned before this, so the curator's text is still there for another
        // try.
        curEdits.erase(f.ID);
        // With a blank owner the message reads "The owner reviews and submits the clip."
        std::string owner = base::TrimSpace(f.Owner).empty() ? std::string("The owner") : f.Owner;
        notify("success", "Saved to RuvirIve. " + owner + " reviews and submits the clip.");
        loadCuration();
      });
}

void app::refuseCuration(const portal::Footage& given) {
  portal::Footage f = given;
  // A reason is required: one made only of spaces is trimmed to nothing and stops the call.
  std::string reason = base::TrimSpace(curation.refuseNote);
  if (curation.refusing || reason.empty()) return;
  // There is one flag for the whole page, not one per clip, so only one refusal runs at a time and
  // the inspector is locked until it ends.
  curation.refusing = true;
  remoteCall(
      kCurationCallLimit,
      [f, reason](const base::Context& ctx, portal::Session& session) {
        return session.RefuseCuration(ctx, {f}, reason);
      },
      [this] { curation.refusing = false; },
      [this, f](const base::Status& result) {
        // Returning here leaves the dialog open and the reason in its box, so the curator can send
        // it again.
        if (!result) {
          notify("error", "Couldn't refuse the clip: " + result.error().Text());
          return;
        }
        curation.refuseOpen = false;
        curation.refuseNote.clear();
        // The clip leaves the curator's hands, so whatever was typed for it goes too.
        curEdits.erase(f.ID);
        notify("success", "Refused \u201c" + f.FileName + "\u201d. It is back with its owner.");
        loadCuration();
      });
}

// Exports the page in memory, not the whole assignment: with 250 clips assigned, the first page
// gives 100 rows. Values come from the edits, so unsaved changes are included, and a clip without
// an edit gets one that equals its listing.
void app::exportCuration() {
  if (cur.items.empty()) return;
  std::vector<portal::TemplateRow> rows;
  for (const auto& f : cur.items) {
    const wsEdit& e = curEditFor(f);
    portal::TemplateRow row;
    static_cast<portal::Details&>(row) = e.details;
    row.FileName = f.FileName;
    row.Title = e.title;
    row.Description = e.description;
    row.Keywords = portal::NormalizeKeywords(e.keywords);
    rows.push_back(std::move(row));
  }
  // The workbook is built in memory first, so saveSpreadsheet is reached only with a complete
  // file.
  std::ostringstream out;
  if (auto st = portal::WriteCuratorTemplate(out, rows); !st) {
    notify("error", "Couldn't build the spreadsheet: " + st.error().Text());
    return;
  }
  saveSpreadsheet("Export curation metadata", curationExportName(base::Time::Now()), out.str(), int(rows.size()));
}

// ---------------------------------------------------------------------------
// The page

void app::curationView(ui::Ctx& c) {
  toolbar(c, [&](ui::Ctx& c) {
    remoteFilterControls(
        c, cur, "Search assigned clips", "Curation status", [this] { applyCurationQuery(); },
        [this] { loadCuration(); }, 160, curationStatuses(), [&](ui::Ctx& c) {
          if (exportButton(c, "Export the metadata as RuvirIve's curator template (XLSX)", cur.items.empty())) {
            exportCuration();
          }
        });
  });

  splitWithInspector(
      c,
      [&](ui::Ctx& c) {
        // The pager shows when the page holds fewer clips than the total, or when it isn't the
        // first page. With 80 of 80 clips at offset 0 there is none; with 50 of 250 at offset 200
        // there is. The offset test also leaves a way back if the list has shrunk to nothing
        // behind a later page.
        bool pager = int64_t(cur.items.size()) < cur.total || cur.offset > 0;
        float pagerH = pager ? 46 : 0;
        ImVec2 room = ImGui::GetContentRegionAvail();
        // The scroll area leaves 46 units for the pager, which is drawn after EndScroll and so
        // stays in place under the list. With 600 units of room the list gets 554, and it never
        // gets less than 100.
        ui::BeginScroll(c, "##curation-list", ImVec2(0, std::max(100.0f, room.y - pagerH)));
        ui::BeginBox(c, {.padding = Pad::VH(16, 20), .gap = 8}, "curation-list");
        curationList(c);
        ui::EndBox(c);
        ui::EndScroll(c);
        if (pager) remotePager(c, cur, kCurationPage, [this] { loadCuration(); });
      },
      [&](ui::Ctx& c) { curationInspector(c); });
}

void app::curationClosed(ui::Ctx& c) {
  ui::BeginBox(c, {.padding = Pad::VH(48, 24), .gap = 12, .align = ui::Align::Center}, "curation-closed");
  ImVec2 room = ImGui::GetContentRegionAvail();
  ImVec2 at = ImGui::GetCursorScreenPos();
  // Centers the 64-unit icon: in 400 units of room it starts 168 from the left. In less than 64
  // units it stays at the left edge instead of moving outside.
  float x = at.x + std::max(0.0f, (room.x - 64) / 2);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddCircleFilled(ImVec2(x + 32, at.y + 32), 32, c.theme.accent.Alpha(0.14).U32(), 48);
  dl->AddCircle(ImVec2(x + 32, at.y + 32), 32, c.theme.accent.Alpha(0.35).U32(), 48);
  ui::IconGlyph(dl, "handshake", ImVec2(x + 18, at.y + 18), 28, c.theme.accent);
  // Drawing through the draw list doesn't move ImGui's layout cursor, so this empty item claims
  // the space of the circle.
  ImGui::Dummy(ImVec2(64, 64));
  ui::Gap(c);
  constexpr std::string_view closed = "Curation isn't open to this account";
  ui::Name(c, closed, ui::Text(c, closed, {.size = 16, .weight = ui::Bold, .align = ui::Align::Center}));
  ui::Gap(c);
  ui::Text(c, "RuvirIve lists clips to curate only for members with the Curator role.",
           {.size = 13, .color = c.theme.mutedText, .wrap = true, .maxWidth = 400, .align = ui::Align::Center});
  ui::Gap(c);
  ui::BeginBox(c, {.padding = Pad::VH(12, 16), .maxWidth = 420, .fill = c.theme.accent.Alpha(0.06),
                   .border = c.theme.accent.Alpha(0.30), .radius = 10, .gap = 8, .align = ui::Align::Center},
               "steps");
  const char* steps[] = {"Add the Curator role in your RuvirIve account settings",
                         "Switch yourself available for curation work on the dashboard", "Come back and refresh"};
  // The bound is written out and must follow the number of entries in steps.
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ui::Gap(c);
    ui::BeginRow(c, fmt::format("step{}", i), 10);
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* d = ImGui::GetWindowDrawList();
    d->AddCircleFilled(ImVec2(p.x + 10, p.y + 10), 10, c.theme.accent.Alpha(0.14).U32(), 24);
    std::string n = std::to_string(i + 1);
    ImVec2 size = ui::MeasureText(n, 11, ui::Bold);
    // Moves the cursor so that the digit sits in the middle of its circle. It is then set back to
    // the start of the circle, where the 20 by 20 dummy gives the row its size whatever the width
    // of the digit.
    ImGui::SetCursorScreenPos(ImVec2(p.x + 10 - size.x / 2, p.y + 10 - size.y / 2));
    ui::Text(c, n, {.size = 11, .weight = ui::Bold, .color = c.theme.accent});
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy(ImVec2(20, 20));
    ui::NextInRow(c);
    ui::Text(c, steps[i], {.size = 12.5, .wrap = true, .width = std::max(1.0f, ui::RoomLeft(c))});
    ui::EndRow(c);
  }
  ui::EndBox(c);
  ui::Gap(c);
  // The button is centered by the measured width of its label plus 28, so the text measured here
  // must stay the same as the button's.
  ui::CenterNext(c, ui::MeasureText("Refresh", 13, ui::SemiBold).x + 28);
  if (ui::Button(c, "Refresh", {.disabled = cur.loading})) loadCuration();
  ui::EndBox(c);
}

void app::curationList(ui::Ctx& c) {
  // The explanation replaces the list only when there is nothing to show. If access is denied on a
  // later load, clips still in memory stay visible.
  if (cur.denied && cur.items.empty()) {
    curationClosed(c);
    return;
  }
  bool drew = remotePlaceholder(
      c, cur, "Couldn't load your curation work", "Loading the clips assigned to you\u2026",
      [this] { loadCuration(); },
      [&] {
        // An empty result has two meanings: with a status or search set, the filter matched
        // nothing; without one, no clips are assigned.
        if (!cur.status.empty() || !cur.search.empty()) {
          noMatches(c, "No matching clips", "Try a different status or search term.", nullptr);
          return;
        }
        emptyState(c, "handshake", "Nothing to curate",
                   "Clips other members assign to you for metadata appear here. To be found, add the Curator role "
                   "and switch yourself available on RuvirIve.");
        ui::Gap(c);
        ui::CenterNext(c, ui::MeasureText("Browse the Marketplace", 13, ui::SemiBold).x + 28);
        externalLink(c, "Browse the Marketplace", portalPage("/my-ruvirive/marketplace"));
      });
  if (drew) return;
  listError(c, cur.err);
  auto columns = fitColumns(c, curationColumns(), {"owner", "thumb"}, listWidth);
  // Every listed clip has an edit while it is shown; the badges read it.
  for (const auto& f : cur.items) curEditFor(f);
  // Rows of clips from other pages and queries pile up in the memo. Clearing it loses nothing,
  // since curationRowState works the values out again; with 100 clips listed this happens above
  // 356 rows.
  if (curationRows.size() > cur.items.size() + 256) curationRows.clear();
  auto row = [&](int i) {
    const auto& f = cur.items[size_t(i)];
    return ui::TableRow{f.ID, footageTitle(f), f.ID == cur.selected};
  };
  auto cellOf = [&](ui::Ctx& c, int i, const ui::TableColumn& col) {
    const auto& f = cur.items[size_t(i)];
    cell(c, [&](ui::Ctx& c) {
      if (col.id == "thumb") {
        thumbnailCell(c, f, col.width);
      } else if (col.id == "title") {
        footageTitleCell(c, footageTitle(f), batchAndFile(f));
      } else if (col.id == "owner") {
        ui::Text(c, f.Owner, {.size = 12.5, .color = c.theme.mutedText, .oneLine = true});
      } else if (col.id == "check") {
        auto [dirty, problems] = curationRowState(f);
        metadataStateBadge(c, dirty, problems);
      } else if (col.id == "status") {
        curationStatusBadge(c, f.CurationStatus);
      }
    });
  };
  int clicked = ui::Table(c, "curation", curTableState, columns, int(cur.items.size()), row, cellOf,
                          {.rowHeight = 57, .headerHeight = 30});
  // A negative result means no row was clicked. The selection is kept as an ID, not a row number,
  // so it still points at the same clip when a reload changes the order.
  if (clicked >= 0) cur.selected = cur.items[size_t(clicked)].ID;
}

void app::curationInspector(ui::Ctx& c) {
  const portal::Footage* found = cur.selectedItem();
  if (!found) {
    inspectorHeader(c, "Inspector", {});
    noClipSelected(c);
    return;
  }
  // A copy: a reload may replace the listed item while it is drawn.
  portal::Footage f = *found;
  inspectorHeader(c, f.FileName, {});
  wsEdit& e = curEditFor(f);
  std::shared_ptr<wsEdit> held = curEdits[f.ID];  // kept alive through this frame
  // Problems, busy and dirty are taken once, before the form is drawn. What is typed during this
  // frame therefore reaches the messages and buttons on the next one.
  auto problems = e.metadata().Problems();
  bool busy = e.busy() || curation.refusing;
  bool dirty = curationDirty(f);

  inspectorBody(c, "cur:" + f.ID, [&](ui::Ctx& c) {
    std::string video = remotePreview(c, inspectorWidth - 40, f);
    ui::Gap(c);
    std::string from;
    std::string batchName = base::TrimSpace(f.BatchName);
    if (!base::TrimSpace(f.Owner).empty()) {
      from = batchName.empty() ? "from " + f.Owner : batchName + " \u00b7 from " + f.Owner;
    } else {
      from = batchName;
    }
    clipStatusRow(
        c,
        [&](ui::Ctx& c) {
          curationStatusBadge(c, f.CurationStatus);
          ui::NextInRow(c);
          daysLeftBadge(c, f);
        },
        from);
    ui::Gap(c);
    portal::MetadataEdit current = e.metadata();
    current.Title = e.title;
    current.Description = e.description;
    current.Keywords = e.keywords;
    aiCard(c, "ws:" + f.ID, video,
           [this, f](const caption::Suggestion& s, const suggestionUse& use) { applyCurationSuggestion(f, s, use); },
           current, "");
    // The Workspace passes a batchChoice at the place of std::nullopt; here the batch is the
    // owner's, and saveCuration keeps it as listed.
    metadataForm(c, e.title, e.description, e.keywords, e.details, &problems, busy, std::nullopt, 0);
    ui::Gap(c);
    ui::BeginBox(c, {.gap = 6}, "note");
    fieldLabel(c, "Note to the owner", "Optional");
    ui::Gap(c);
    ui::TextBox(c, "Note to the owner", e.note,
                {.placeholder = "Anything they should know before submitting", .multiline = true, .minLines = 2,
                 .maxLines = 5, .readOnly = busy});
    ui::EndBox(c);
  });

  inspectorFooter(c, [&](ui::Ctx& c) {
    ui::BeginRow(c, "save-row", 8);
    // Revert is measured first so that Save can fill the rest of the row: with 320 units of room
    // and a Revert of 76, Save gets 236. It never goes below 80.
    float revertW = ui::MeasureText("Revert", 13, ui::SemiBold).x + 28;
    if (ui::Button(c, e.saving ? "Saving\u2026" : "Save to RuvirIve",
                   {.kind = ui::ButtonKind::Primary,
                    .width = std::max(80.0f, ui::RoomLeft(c) - revertW - 8),
                    .disabled = busy || !dirty || !problems.empty()})) {
      saveCuration(f);
    }
    ui::NextInRow(c);
    // Reverting is just forgetting the edit, since curEditFor makes a new one from the listing.
    // The reference e stays usable for the rest of the frame only because held still owns the old
    // edit.
    if (ui::Button(c, "Revert", {.kind = ui::ButtonKind::Ghost, .disabled = busy || !dirty})) curEdits.erase(f.ID);
    ui::EndRow(c);
    if (!busy && !problems.empty()) {
      ui::Gap(c);
      ui::Text(c, problemSummary(problems) + " RuvirIve only saves complete metadata.",
               {.size = 11.5, .color = c.theme.mutedText, .wrap = true});
    }
    ui::Gap(c);
    if (ui::Button(c, "Refuse clip\u2026",
                   {.kind = ui::ButtonKind::Ghost, .fullWidth = true, .disabled = busy, .color = c.theme.danger})) {
      curation.refuseOpen = true;
    }
    ui::Gap(c);
    ui::Text(c, "The owner reviews your metadata and submits the clip.",
             {.size = 11.5, .color = c.theme.mutedText, .wrap = true});
  });

  modalDialog(c, curation.refuseOpen, "Refuse clip?", [&](ui::Ctx& c) {
    ui::BeginBox(c, {.width = 460, .gap = 14}, "refuse");
    ui::Text(c, "Refuse clip?", {.size = 16, .weight = ui::Bold});
    ui::Gap(c);
    ui::Text(c,
             "Refusing sends \u201c" + f.FileName +
                 "\u201d back to its owner without metadata. Curators may refuse clips that don't meet the quality "
                 "standards; say what is wrong so it can be fixed.",
             {.size = 13, .color = c.theme.mutedText, .wrap = true, .width = 460});
    ui::Gap(c);
    ui::TextBox(c, "Reason", curation.refuseNote,
                {.placeholder = "For example: out of focus from 0:04, visible logo on the jacket", .width = 460, .multiline = true,
                 .minLines = 3, .maxLines = 6, .readOnly = curation.refusing});
    ui::Gap(c);
    ui::BeginRow(c, "refuse-buttons", 10);
    ui::RowSpacer(c);
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Ghost, .disabled = curation.refusing})) {
      curation.refuseOpen = false;
    }
    ui::NextInRow(c);
    if (ui::Button(c, curation.refusing ? "Sending\u2026" : "Refuse clip",
                   {.kind = ui::ButtonKind::Primary,
                    .disabled = curation.refusing || base::TrimSpace(curation.refuseNote).empty(),
                    .fill = c.theme.danger,
                    .border = c.theme.danger})) {
      refuseCuration(f);
    }
    ui::EndRow(c);
    ui::EndBox(c);
  });
}

// ---------------------------------------------------------------------------
// The Account page's collaboration card

void app::collaborationCard(ui::Ctx& c) {
  card(c, [&](ui::Ctx& c) {
    ui::Text(c, "Collaboration", {.size = 15, .weight = ui::Bold});
    ui::Gap(c);
    // The label is the lookup key into the sign-in snapshot, so it must match the wording found
    // there exactly. With no such entry or a count of zero, the line is left out.
    if (auto [count, found] = summaryValue(signIn.snapshot, "Outstanding collaborative invitations");
        found && count > 0) {
      ui::BeginRow(c, "invitations", 8);
      ui::IconView(c, "handshake", 14, c.theme.accent);
      ui::NextInRow(c);
      std::string text = invitationText(count);
      ui::Rect r = ui::Text(c, text, {.size = 12.5, .wrap = true, .width = std::max(1.0f, ui::RoomLeft(c))});
      ui::EndRow(c);
      ui::Name(c, text, r);
      ui::Gap(c);
    }
    ui::Text(c,
             "Sharers and metadata curators are set in the Workspace, and clips assigned to you are under Curation. "
             "Curation projects, the marketplace, chat and ratings are on RuvirIve.",
             {.size = 12.5, .color = c.theme.mutedText, .wrap = true});
    ui::Gap(c);
    ui::BeginRow(c, "links", 12);
    externalLink(c, "My Collaboration", portalPage("/my-ruvirive/my-collaboration"));
    ui::NextInRow(c);
    externalLink(c, "Marketplace", portalPage("/my-ruvirive/marketplace"));
    ui::EndRow(c);
  });
}

}  // namespace fernquill
