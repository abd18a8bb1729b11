// The Drafts page: the local drafts in a filterable table and the selected
// draft in the inspector on the right (preview, editing entry point, upload
// check, captioning, metadata form, upload name and revenue sharing, or, for
// a draft already on RuvirIve, its portal status and its metadata read-only).
// While the library is empty the list shows a drop zone that opens the
// import dialog.
#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "base/unicode.hpp"
#include "portal/keywords.hpp"
#include "ui/keys.hpp"

namespace fernquill {

using ui::Pad;

namespace {

// baseName is the last element of a slash-separated path.
std::string_view baseName(std::string_view path) {
  // A path without a slash is returned whole, and one that ends in a slash gives an empty name:
  // "clips/a.mp4" gives "a.mp4", "clips/" gives "". The result is a view into the argument and
  // must not outlive it.
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// rowLabel is a draft's title, or "Untitled clip" without one.
std::string rowLabel(const library::Clip& d) {
  // Only the test trims: a title of nothing but spaces counts as missing, while a real title comes
  // back with its spaces as stored.
  return base::TrimSpace(d.Title).empty() ? std::string("Untitled clip") : d.Title;
}

// clipLength is "m:ss" of the part of the clip that will be used; empty
// without media details or a duration.
std::string clipLength(const library::Clip& d) {
  if (!d.Media || d.Media->Duration <= 0) return {};
  // The trimmed part counts only when Out lies after In; otherwise the full duration is used. In 5
  // and Out 70.9 give 65.9, cut to 65 and written "1:05". Minutes don't roll over into hours, so
  // 3700 seconds is "61:40".
  double secs = d.Edit.Out > d.Edit.In ? d.Edit.Out - d.Edit.In : d.Media->Duration;
  auto whole = int64_t(std::max(0.0, secs));
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

// The drafts table's columns, before fitting.
const std::vector<ui::TableColumn>& draftColumns() {
  // clipTable chooses what to draw in a cell by these ids and names "length" when it fits the
  // columns, so a changed id must be changed there too.
  static const std::vector<ui::TableColumn> columns = {
      {.id = "check", .width = 36, .fixed = true},
      {.id = "thumb", .width = 76, .fixed = true},
      {.title = "Clip", .id = "title", .width = 0, .minWidth = 160},
      {.title = "Length", .id = "length", .width = 88, .minWidth = 72},
      {.title = "Status", .id = "status", .width = 170, .minWidth = 120},
  };
  return columns;
}

// stack draws children one below the other with a gap between those that
// drew something.
// steadyHeight draws what draw draws and keeps its room while the pointer
// is over the window: content that goes (a finished import's row, the
// banner of an ended upload) leaves its height behind until the pointer
// has moved away, so that nothing below moves under it.
void steadyHeight(ui::Ctx& c, std::string_view id, const std::function<void()>& draw) {
  float& held = ui::Local<float>(c, id);
  float top = ImGui::GetCursorScreenPos().y;
  draw();
  float height = ImGui::GetCursorScreenPos().y - top;
  // The flags count the pointer as here over child windows too, and while a mouse button holds an
  // item active.
  bool pointerHere =
      ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  // With 120 held and 80 drawn, an empty item of 40 fills the rest and 120 stays held. Once the
  // pointer is away the held height drops to 80. Growth is taken over at once, pointer or not.
  if (pointerHere && height < held) {
    ImGui::Dummy(ImVec2(1, held - height));
    return;
  }
  held = height;
}

// Lets callers add parts that may turn out empty without asking first: a child shows that it drew
// something by moving the cursor down, and the gap before a child that didn't is taken back.
struct stack {
  float gap;
  bool drew = false;
  void add(const std::function<void()>& child) {
    ImVec2 before = ImGui::GetCursorScreenPos();
    if (drew) ui::VSpace(gap);
    // Measured after the gap, so that the gap itself doesn't count as something drawn.
    ImVec2 start = ImGui::GetCursorScreenPos();
    child();
    // An untouched cursor compares exactly equal, so no tolerance is needed. Going back to the
    // position before the gap keeps several empty children in a row from adding up their gaps.
    if (ImGui::GetCursorScreenPos().y == start.y) {
      ImGui::SetCursorScreenPos(before);
    } else {
      drew = true;
    }
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Small functions

std::string plural(int64_t n, std::string_view noun) {
  // Only exactly 1 is singular, so 0 gives "0 drafts". The plural just adds an "s", so the noun
  // must be one that forms it that way.
  if (n == 1) return "1 " + std::string(noun);
  return fmt::format("{} {}s", n, noun);
}

// The words must come in lower case, as only the texts are lowered here. Without words everything
// matches.
bool matchesAll(const std::vector<std::string>& words, const std::vector<std::string_view>& texts) {
  if (words.empty()) return true;
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    // The line break keeps a word from matching across two texts: "ab" and "cd" don't match "bc".
    if (i > 0) joined += '\n';
    joined += texts[i];
  }
  joined = base::ToLower(joined);
  return std::all_of(words.begin(), words.end(),
                     [&](const std::string& w) { return joined.find(w) != std::string::npos; });
}

double clipFPS(const library::Clip& d) { return d.Media ? d.Media->FPS : 0; }

int wholePercent(double fraction) {
  // 0.29 × 100 is 28.999… in binary; a hair more keeps it at 29.
  return int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100 + 1e-9));
}

// storedEdit is a draft's metadata as stored, keywords uncleaned.
portal::MetadataEdit storedEdit(const library::Clip& d) {
  portal::MetadataEdit e;
  // Copies everything the draft keeps in Details in one assignment. Title, description and
  // keywords are held outside it and follow one by one.
  static_cast<portal::Details&>(e) = d.Details;
  e.Title = d.Title;
  e.Description = d.Description;
  e.Keywords = d.Keywords;
  return e;
}

// Works on a copy, so the draft's own keywords stay as they were typed. checksOf judges this
// cleaned form, while the metadata form lists the problems of storedEdit.
portal::MetadataEdit draftEdit(const library::Clip& d) {
  auto e = storedEdit(d);
  e.Keywords = portal::NormalizeKeywords(e.Keywords);
  return e;
}

// ---------------------------------------------------------------------------
// The page

std::string app::librarySubtitle() {
  int64_t n = int64_t(library.Clips.size());
  if (n == 0) return {};
  int64_t shownCount = int64_t(shownDrafts().size());
  // With 12 drafts of which 3 match this gives "3 of 12 drafts". The noun follows the total, so a
  // single hidden draft reads "0 of 1 draft".
  if (shownCount < n) return fmt::format("{} of {}", shownCount, plural(n, "draft"));
  return plural(n, "draft");
}

// Gives positions in library.Clips, in library order, and keeps them until the search text,
// libraryRevision or the number of drafts changes. A change to a searched field that leaves the
// count alone must therefore raise libraryRevision, or the old rows stay. The reference is to the
// cached vector, which the next rebuild overwrites.
const std::vector<int>& app::shownDrafts() {
  if (shown.valid && shown.search == search && shown.revision == libraryRevision &&
      shown.drafts == library.Clips.size()) {
    return shown.rows;
  }
  // Lowered before it is split, because matchesAll expects lower-case words.
  auto words = base::Fields(base::ToLower(search));
  std::vector<int> rows;
  rows.reserve(library.Clips.size());
  // Declared outside the loop to reuse its memory; matchesAll gets a view of it, so it has to stay
  // unchanged during that call.
  std::string keywords;
  for (size_t i = 0; i < library.Clips.size(); ++i) {
    const auto& d = library.Clips[i];
    if (!words.empty()) {
      keywords.clear();
      for (size_t k = 0; k < d.Keywords.size(); ++k) {
        if (k > 0) keywords += ' ';
        keywords += d.Keywords[k];
      }
      // The words may be spread over the fields: "beach mp4" finds a draft with "beach" in its
      // title and ".mp4" in its file name.
      if (!matchesAll(words, {d.Title, d.Description, keywords, baseName(d.Source()), d.Details.BatchName})) continue;
    }
    rows.push_back(int(i));
  }
  shown = {true, search, libraryRevision, library.Clips.size(), std::move(rows)};
  return shown.rows;
}

void app::libraryView(ui::Ctx& c) {
  refreshUploadCount(false);
  checkLinkedDrafts(false);
  checkSentDrafts(false);
  redrawWhenDue(c, {uploadCountDue(), linkCheckDue(), lookUpDue()});
  // The edited clip is looked up again by its ID to get the library's own, changeable draft. If it
  // is gone, the list is drawn instead. While the editor is open the return skips the shortcuts,
  // toolbar and table below.
  if (const library::Clip* edited = editedClip()) {
    if (library::Clip* d = library.ByID(edited->ID)) {
      editorPage(c, *d);
      return;
    }
  }
  // The selection moves only when the search text has changed, not on every frame, so a draft
  // whose title is edited until it no longer matches stays selected. If nothing matches, the
  // selection is left as it is and the inspector keeps its draft.
  if (search != searchSeen) {
    searchSeen = search;
    const auto& rows = shownDrafts();
    if (!rows.empty() && std::find(rows.begin(), rows.end(), selected) == rows.end()) selected = rows.front();
  }

  // Shortcuts first, so that the filter box sees a focus request this frame.
  if (ui::Shortcut(c, 'I') && !choosingFiles) chooseFootage();
  if (ui::Shortcut(c, 'F')) filterBox.Request();

  toolbar(c, [&](ui::Ctx& c) {
    // Sets 320 aside for the rest of the toolbar: room of 500 gives a box of 180, room of 900 the
    // full 320, and room of 400 the least width, 140.
    float filterW = std::clamp(ui::RoomLeft(c) - 320, 140.0f, 320.0f);
    ui::TextBox(c, "Filter drafts", search, {.placeholder = "Filter drafts", .width = filterW, .icon = "search",
                                             .focus = &filterBox});
    ui::RowSpacer(c);
    quotaMeter(c);
    ui::NextInRow(c);
    if (exportButton(c, exportTip(), library.Clips.empty())) exportMetadata();
    ui::NextInRow(c);
    if (ui::Button(c, "Import", {.kind = ui::ButtonKind::Primary, .icon = "plus", .disabled = choosingFiles,
                                 .tooltip = fmt::format("Choose footage to import ({}+I)", ui::ShortcutModifier())})) {
      chooseFootage();
    }
  });

  splitWithInspector(
      c,
      [&](ui::Ctx& c) {
        ui::BeginScroll(c, "##drafts-list");
        ui::BeginBox(c, {.padding = Pad::VH(16, 20)}, "drafts-list");
        stack s{16};
        // An import that is under way has a row of its own below, so the drop zone goes as soon as
        // there is one, before the first draft exists.
        if (library.Clips.empty() && imports.empty()) s.add([&] { dropZone(c); });
        s.add([&] {
          // The inner stack is measured as one block. Room kept by steadyHeight moves the cursor,
          // so the outer stack counts the block as drawn and keeps the gap before the table as
          // well.
          steadyHeight(c, "above-table", [&] {
            stack above{16};
            above.add([&] { importRows(c); });
            above.add([&] { uploadActivity(c); });
            above.add([&] { batchToolbar(c); });
          });
        });
        s.add([&] { clipTable(c); });
        ui::EndBox(c);
        ui::EndScroll(c);
      },
      [&](ui::Ctx& c) { inspector(c); });
}

// A box that was ticked and then cleared leaves a false entry in batch.checked, so the values are
// counted and not the size of the map.
std::string app::exportTip() const {
  // Ticks are dropped with their drafts, so the ticked entries are the
  // checked drafts, filtered or not.
  int64_t checked = std::count_if(batch.checked.begin(), batch.checked.end(), [](const auto& e) { return e.second; });
  if (checked == 0) return "Export the drafts' metadata as RuvirIve's spreadsheet (XLSX)";
  return fmt::format("Export the metadata of {} as RuvirIve's spreadsheet (XLSX)", plural(checked, "checked draft"));
}

void app::dropZone(ui::Ctx& c) {
  ImGui::PushID("drop-zone");
  ImVec2 pos = ImGui::GetCursorScreenPos();
  // An invisible button must not have a zero size, hence at least 1 even when the window leaves no
  // room.
  float w = std::max(ui::RoomLeft(c), 1.0f), h = 320;
  if (choosingFiles) ImGui::BeginDisabled();
  bool clicked = ImGui::InvisibleButton("##zone", ImVec2(w, h));
  bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
  // The click is only noted above and acted on at the end of the method, so choosingFiles has the
  // same value here as at BeginDisabled and the two calls stay paired.
  if (choosingFiles) ImGui::EndDisabled();
  if (hovered && !choosingFiles) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ui::Name(c, "Choose footage to import", {pos.x, pos.y, w, h});

  ImDrawList* dl = ImGui::GetWindowDrawList();
  double fill = held ? 0.16 : hovered ? 0.10 : 0.06;
  double line = held ? 0.80 : hovered ? 0.70 : 0.45;
  dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + h), c.theme.accent.Alpha(fill).U32(), 16);
  // The inset of 0.75 is half the line's width of 1.5, which keeps the whole stroke inside the
  // filled area.
  ui::DashedRect(dl, ImVec2(pos.x + 0.75f, pos.y + 0.75f), ImVec2(pos.x + w - 0.75f, pos.y + h - 0.75f),
                 c.theme.accent.Alpha(line), 16, 1.5f);

  // The circle rises by 4 while the zone is hovered.
  float& lift = ui::Local<float>(c, "lift");
  float target = hovered ? 4.0f : 0.0f;
  if (lift != target) {
    // The full rise of 4 takes 0.15 of c.delta's unit: a delta of 0.015 gives steps of 0.4, so ten
    // frames. The min and max end exactly on the target, which makes the comparison above fail and
    // stops the redraws.
    float step = c.delta / 0.15f * 4;
    lift = lift < target ? std::min(target, lift + step) : std::max(target, lift - step);
    c.RedrawIn(1.0 / 60);
  }
  const float circle = 56, gap = 14, gapText = 4;
  float titleH = 17 * 1.3f, lineH = 12.5f * 1.3f;
  float contentH = circle + gap + titleH + gapText + lineH;
  // The heights add up to 56 + 14 + 22.1 + 4 + 16.25 = 112.35, so the content starts 103.825 below
  // the top of the zone. Only the circle's centre takes the lift; the texts stay in place.
  float top = pos.y + (h - contentH) / 2;
  ImVec2 center(pos.x + w / 2, top + circle / 2 - lift);
  dl->AddCircleFilled(center, circle / 2, c.theme.accent.Alpha(0.16).U32(), 48);
  ui::IconGlyph(dl, "upload", ImVec2(center.x - 12, center.y - 12), 24, c.theme.accent);
  auto centred = [&](std::string_view text, float size, int weight, ui::Color color, float y) {
    ImVec2 s = ui::MeasureText(text, size, weight);
    dl->AddText(ui::Font(size, weight), size, ImVec2(pos.x + (w - s.x) / 2, y), color.U32(), text.data(),
                text.data() + text.size());
  };
  float y = top + circle + gap;
  centred("Drop footage here", 17, ui::Bold, c.theme.text, y);
  centred("or click to choose \u00b7 MP4, MOV, MXF, AVI, M4V", 12.5f, ui::Regular, c.theme.mutedText,
          y + titleH + gapText);
  if (clicked && !choosingFiles) chooseFootage();
  ImGui::PopID();
}

// ---------------------------------------------------------------------------
// The table

void app::clipTable(ui::Ctx& c) {
  // Drawing nothing here lets the stack in libraryView drop the gap too. The message below is for
  // a filter that hides every draft, not for an empty library.
  if (library.Clips.empty()) return;
  const auto& rows = shownDrafts();
  if (rows.empty()) {
    noMatches(c, "No matching drafts", "No draft has that in its title, description, keywords, file or batch name.",
              [this] { search.clear(); });
    return;
  }
  auto columns = fitColumns(c, draftColumns(), {"length"}, listWidth);
  bool busy = uploadBusy();
  // A change of the drafts makes every row's checks stale; they are made
  // again within a few milliseconds a frame, the selected draft's first.
  if (checksCache.size() > library.Clips.size() + 256) checksCache.clear();
  // tableChecks compares the clock with this time before it starts a check, so one check begun
  // just in time may still run past it.
  checksUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(4);
  // Only the filling of the cache matters here, so the result is dropped. This also covers a
  // selected draft that the filter hides.
  if (selected >= 0 && size_t(selected) < library.Clips.size()) (void)tableChecks(library.Clips[size_t(selected)]);
  auto row = [&](int i) {
    const auto& d = library.Clips[size_t(rows[size_t(i)])];
    // The table counts shown rows, while selected is a position in library.Clips; rows translates
    // between the two.
    return ui::TableRow{d.ID + d.Path, rowLabel(d), rows[size_t(i)] == selected};
  };
  auto cellOf = [&](ui::Ctx& c, int i, const ui::TableColumn& col) {
    auto& d = library.Clips[size_t(rows[size_t(i)])];
    cell(c, [&](ui::Ctx& c) {
      if (col.id == "check") {
        ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(p.x + (col.width - 16) / 2, p.y));
        // Looked up with find, because the index operator would add an entry for every draft
        // drawn. Only a change of the box writes to the map.
        auto it = batch.checked.find(d.ID);
        bool on = it != batch.checked.end() && it->second;
        if (ui::Checkbox(c, "", on, busy)) batch.checked[d.ID] = on;
        ui::NameLastItem(c, "Select " + rowLabel(d));
        if (busy) ui::Tooltip(c, "Wait for the upload in progress to finish");
      } else if (col.id == "thumb") {
        ImVec2 p = ImGui::GetCursorScreenPos();
        // Centres the 64 wide picture in its column, 6 from the edge at a width of 76. With 5
        // above, 36 of picture and 5 below it fills the row height of 46.
        ImGui::SetCursorScreenPos(ImVec2(p.x + (col.width - 64) / 2, p.y + 5));
        draftThumb(c, d, 64, 36, 4);
        ui::VSpace(5);
      } else if (col.id == "title") {
        ui::BeginBox(c, {.padding = {0, 12, 0, 0}, .gap = 2}, "title");
        std::string label = rowLabel(d);
        std::string res = d.Media ? resolutionLabel(d.Media->Width, d.Media->Height) : std::string();
        // The badge takes its text's width plus 10, and 6 for the row's gap. A text 30 wide
        // reserves 46, so with room for 200 the title is cut at 154 and the badge stays visible.
        // Without media details res is empty, which also guards the use of d.Media below.
        float badgeW = res.empty() ? 0 : ui::MeasureText(res, 10, ui::Bold).x + 10 + 6;
        ui::BeginRow(c, "title-row", 6);
        ui::Text(c, label, {.size = 13, .weight = ui::SemiBold, .oneLine = true,
                            .width = std::max(1.0f, std::min(ui::MeasureText(label, 13, ui::SemiBold).x,
                                                             ui::RoomLeft(c) - badgeW))});
        if (!res.empty()) {
          ui::NextInRow(c);
          resolutionBadge(c, d.Media->Width, d.Media->Height);
        }
        ui::EndRow(c);
        ui::Gap(c);
        std::string_view file = baseName(d.Source());
        std::string meta = d.Details.BatchName.empty() ? std::string(file)
                                                       : d.Details.BatchName + " \u00b7 " + std::string(file);
        ui::Text(c, meta, {.size = 11.5, .color = c.theme.mutedText, .oneLine = true, .width = ui::RoomLeft(c)});
        ui::EndBox(c);
      } else if (col.id == "length") {
        if (auto length = clipLength(d); !length.empty()) {
          ui::Text(c, length, {.size = 12.5, .color = c.theme.mutedText, .oneLine = true, .tabular = true});
        }
      } else if (col.id == "status") {
        // The checks are handed over as a function, so a draft whose status comes from a job or
        // from the portal costs no check.
        auto [text, tone] = draftStatus(d, c.theme, [&] { return tableChecks(d); });
        toneBadge(c, text, tone);
      }
    });
  };
  int clicked = ui::Table(c, "drafts", clipTableState, columns, int(rows.size()), row, cellOf,
                          {.rowHeight = 46, .headerHeight = 30});
  // Translated back from the shown row to the position in the library; storing the row itself
  // would select the wrong draft under a filter.
  if (clicked >= 0) selected = rows[size_t(clicked)];
}

// The blockers are counted because the status shows their number; for the metadata only whether
// there is a problem is kept.
app::draftChecks app::checksOf(const library::Clip& d) {
  return {uploadBlockers(d).size(), !draftEdit(d).Problems().empty()};
}

// Folds its inputs into one number that tableChecks compares with the one stored beside a result.
// Anything new that the checks come to depend on must be mixed in here too, or the table keeps
// showing old results.
uint64_t app::checksEpoch() const {
  // Everything the checks read beyond the draft itself: the other drafts
  // (their upload names), the import, render and upload jobs, the portal
  // lists, the signed-in session and the upload counts and limits.
  uint64_t h = 1469598103934665603ull;
  // The multiplication makes the order count, so two neighbouring values that swap places don't
  // cancel out.
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(libraryRevision);
  mix(library.Clips.size());
  mix(imports.size());
  mix(renders.size());
  mix(uploads.size());
  mix(uint64_t(ws.gen));
  mix(uint64_t(remote.gen));
  mix(ws.items.size());
  mix(remote.items.size());
  // Two flags in one number: the Workspace in bit 1 and the other list in bit 0, so both loaded
  // gives 3.
  mix(uint64_t(ws.loaded) << 1 | uint64_t(remote.loaded));
  // The address serves only to tell one session from another and from none; nothing is read
  // through it.
  mix(uint64_t(reinterpret_cast<uintptr_t>(signIn.session.get())));
  // The upload limits and where each render stands.
  mix(uploadCount ? uint64_t(uploadCount->Week) << 32 ^ uint64_t(uploadCount->Month) : ~0ull);
  // The weekly limit goes into the upper 32 bits, so that the same change in both limits doesn't
  // cancel out.
  mix(uint64_t(weeklyLimit()) << 32 ^ uint64_t(monthlyLimit()));
  // Adding 1 keeps a job in state 0 apart from a missing job. The progress is left out, so a
  // render's advancing percentage doesn't make the checks stale.
  for (const auto& [id, job] : renders) mix(job ? uint64_t(job->state) + 1 : 0);
  // 0 is reserved for a cache entry that was never filled, as tableChecks tests for it.
  return h == 0 ? 1 : h;
}

app::draftChecks app::tableChecks(const library::Clip& d) {
  uint64_t epoch = checksEpoch();
  // Adds an empty entry for a draft seen for the first time. Entries of removed drafts stay until
  // clipTable clears a cache with over 256 more entries than there are drafts.
  auto& entry = checksCache[d.ID];
  if (entry.epoch == epoch) return entry.checks;
  // An outdated result is still shown once the time is up, but a draft without a result is checked
  // regardless, since there is nothing to show for it. Many new drafts at once can thus take
  // longer than the frame's share.
  if (entry.epoch != 0 && std::chrono::steady_clock::now() > checksUntil) {
    // Shown as it was for now; the next frame refreshes more rows.
    if (window) window->Invalidate();
    return entry.checks;
  }
  entry = {epoch, checksOf(d)};
  return entry.checks;
}

// The first case that fits wins: a running upload, then an import, a render, the portal link, and
// only then the checks. Uploads are found by path, renders by ID. An empty checks function makes
// it run checksOf directly.
std::pair<std::string, ui::Color> app::draftStatus(const library::Clip& d, const ui::Theme& theme,
                                                   const std::function<draftChecks()>& checks) {
  if (auto it = uploads.find(d.Path); it != uploads.end()) {
    const auto& job = *it->second;
    if (job.phase == "Uploading") {
      // Whole-number division cuts the fraction: 3 of 8 gives 37. An unknown total shows 0%, and
      // the clamp covers a sent count above the total.
      int64_t percent = job.total > 0 ? std::clamp<int64_t>(job.sent * 100 / job.total, 0, 100) : 0;
      return {fmt::format("Uploading {}%", percent), theme.accent};
    }
    return {job.phase, theme.accent};
  }
  if (auto job = importJobFor(d.ID)) return {job->copied ? "Checking" : "Importing", theme.accent};
  if (auto it = renders.find(d.ID); it != renders.end()) {
    const auto& job = *it->second;
    // States 0 and 1 give a status here; a render in another state falls through to the cases
    // below.
    if (job.state == 1) return {fmt::format("Rendering {}%", wholePercent(job.progress)), theme.accent};
    if (job.state == 0) return {"Queued", theme.accent};
  }
  if (!d.RemoteID.empty()) return {"Uploaded", theme.success};
  if (awaitsListing(d)) return {"Processing", theme.accent};
  draftChecks found = checks ? checks() : checksOf(d);
  // Blockers come before metadata problems, so a draft with two blockers and a missing title reads
  // "2 to fix".
  if (found.blockers > 0) return {fmt::format("{} to fix", found.blockers), theme.danger};
  if (found.metadataProblems) return {"Needs metadata", theme.warning};
  return {"Ready", theme.success};
}

// ---------------------------------------------------------------------------
// The inspector

void app::inspector(ui::Ctx& c) {
  if (library.Clips.empty()) {
    inspectorHeader(c, "Inspector", {});
    emptyState(c, noClipIcon, "Nothing to inspect yet",
               "Import a clip to check it against RuvirIve's rules, write its metadata and upload it.");
    return;
  }
  // The position may be left over from a longer list, or be negative; falling back to the first
  // draft makes the index below valid, as the empty library has already returned.
  if (selected < 0 || size_t(selected) >= library.Clips.size()) selected = 0;
  library::Clip& d = library.Clips[size_t(selected)];
  inspectorHeader(c, baseName(d.Source()), mediaLine(d.Media ? &*d.Media : nullptr));
  bool linked = !d.RemoteID.empty();
  footageLink link;
  if (!linked) {
    watchDraft(d);
  } else {
    link = linkedFootage(d);
    // Loads only when signed in and neither loaded, loading nor failed. Without the test of ws.err
    // a failed load would be started again on every frame.
    if (!ws.loaded && !ws.loading && ws.err.empty() && signIn.session) loadWorkspace();
  }

  inspectorBody(c, d.Path, [&](ui::Ctx& c) {
    stack s{16};
    s.add([&] {
      videoPreviewWith(
          c, playbackSource(d), [&](ui::Ctx& c, float w, float h) { draftThumb(c, d, w, h, 8); }, playProxyBadge(d),
          nullptr, inspectorWidth - 40);
    });
    s.add([&] {
      if (linked) {
        linkedDraftBody(c, d, link);
      } else {
        localDraftBody(c, d);
      }
    });
    s.add([&] { fileInfo(c, d); });
  });

  // A draft can't be removed while an upload or import job exists for it, since that job still
  // refers to it.
  bool removable = !uploads.contains(d.Path) && !importJobFor(d.ID);
  auto removeButton = [&](ui::Ctx& c) {
    // Only raises the flag; removeDraftDialog, at the end of this method, asks and removes.
    if (ui::IconButton(c, "trash-2", "Remove from drafts\u2026", 30, 16, !removable)) confirmRemove = true;
  };
  inspectorFooter(c, [&](ui::Ctx& c) {
    if (linked) {
      ui::BeginRow(c, "linked-actions", 6);
      auto opening = workspaceOpeningFor(d, link);
      // Leaves 30 for the remove button and 6 for the gap: room of 300 gives a width of 264.
      if (ui::Button(c, "Open in Workspace",
                     {.kind = ui::ButtonKind::Primary, .width = std::max(1.0f, ui::RoomLeft(c) - 30 - 6),
                      .disabled = !opening.enabled, .tooltip = opening.why})) {
        openInWorkspace(d);
      }
      ui::NextInRow(c);
      removeButton(c);
      ui::EndRow(c);
    } else {
      uploadPanel(c, d, [&](ui::Ctx& c) {
        if (ui::IconButton(c, "save", "Save draft")) saveDrafts(true);
        ui::NextInRow(c);
        removeButton(c);
      });
    }
  });
  // Must stay last: confirming removes the draft, after which the reference d can't be used.
  removeDraftDialog(c, d);
}

app::workspaceOpening app::workspaceOpeningFor(const library::Clip& d, const footageLink& link) {
  if (link.place == "workspace") return {};
  // The link check may know a clip as submitted before the list that linkedFootage searches
  // contains it, so both are asked.
  if (link.place == "submitted" || linkCheck.submitted.contains(d.RemoteID)) {
    return {false, "Submitted clips can't be edited"};
  }
  const workspaceOpening looking{false, "Looking for this clip on RuvirIve\u2026"};
  // The middle case is the one in which inspector starts a load, so the button already waits in
  // the frame before loading is set.
  if (ws.loading || (!ws.loaded && ws.err.empty() && signIn.session) || linkCheck.running) return looking;
  // Listed neither in the Workspace nor known as submitted: the link check
  // finds it in the Submitted list, or finds it gone and makes the draft
  // local again.
  if (ws.loaded && (linkCheck.sought != d.RemoteID || linkCheck.soughtIn != ws.gen)) {
    // Noted before the check starts, so that the frames that follow don't start it again for the
    // same draft and the same ws.gen. Another draft or a new generation allows one more.
    linkCheck.sought = d.RemoteID;
    linkCheck.soughtIn = ws.gen;
    checkLinkedDrafts(true);
    if (linkCheck.running) return looking;
  }
  return {};
}

// The Workspace is searched first and wins if a clip is in both lists. The result points into
// ws.items or remote.items, so it holds only until that list changes and should be looked up anew
// each frame.
app::footageLink app::linkedFootage(const library::Clip& d) const {
  for (const auto& f : ws.items) {
    if (f.ID == d.RemoteID) return {&f, "workspace", true};
  }
  for (const auto& f : remote.items) {
    if (f.ID == d.RemoteID) return {&f, "submitted", true};
  }
  return {};
}

void app::linkedDraftBody(ui::Ctx& c, library::Clip& d, const footageLink& link) {
  std::string text;
  if (link.found) text = link.place == "submitted" ? "Submitted" : "In your Workspace";
  stack s{16};
  s.add([&] {
    clipStatusRow(
        c,
        [&](ui::Ctx& c) {
          // link.footage is set only together with found, so the portal's status can't be read
          // without it.
          if (link.found) {
            remoteStatusBadge(c, link.footage->Status);
          } else {
            toneBadge(c, "Uploaded", c.theme.success);
          }
        },
        text);
  });
  s.add([&] { linkedNote(c, link); });
  s.add([&] {
    metadataForm(c, d.Title, d.Description, d.Keywords, d.Details, nullptr, true, std::nullopt, clipFPS(d));
  });
}

std::string app::linkedNoteText(const footageLink& link) const {
  if (!link.found) {
    // A clip that isn't found counts as gone only when the Workspace is loaded and no load is
    // running; before that its absence says nothing.
    return ws.loading || !ws.loaded
               ? "Uploaded to RuvirIve. Loading its current metadata from the Workspace\u2026"
               : "Uploaded to RuvirIve, but no longer in your Workspace (submitted or deleted there). These are the "
                 "last values Fernquill saw.";
  }
  if (link.place == "submitted") return "Submitted for review on RuvirIve, so its metadata can no longer be edited.";
  return "Uploaded to RuvirIve. Its metadata is edited in the Workspace now; these fields show the values there.";
}

void app::linkedNote(ui::Ctx& c, const footageLink& link) {
  std::string text = linkedNoteText(link);
  ui::BeginBox(c, {.padding = Pad::VH(10, 12), .fill = c.theme.accent.Alpha(0.06), .border = c.theme.accent.Alpha(0.30),
                   .radius = c.theme.radius},
               "linked-note");
  ui::BeginRow(c, "linked-note-row", 10);
  ui::IconView(c, "cloud-check", 16, c.theme.accent);
  ui::NextInRow(c);
  ui::Text(c, text, {.size = 12, .wrap = true});
  ui::EndRow(c);
  ui::EndBox(c);
}

void app::localDraftBody(ui::Ctx& c, library::Clip& d) {
  // While this holds, the edit button is disabled and aiCard gets an empty path instead of the
  // draft's.
  bool checks = checking(d.ID);
  stack s{16};
  if (d.Managed()) {
    s.add([&] {
      bool plain = d.Edit.IsZero();
      ui::BeginRow(c, "edit-row", 10);
      if (!plain) {
        ui::IconView(c, "scissors", 14, c.theme.accent);
        ui::NextInRow(c);
        // The button's width is set aside before the summary wraps, as the text comes first in the
        // row. With 300 of room and a button of 53 the text gets 237, after the gap of 10.
        float buttonW = ui::MeasureText("Edit", 13, ui::SemiBold).x + 28;
        ui::Text(c, editSummary(d), {.size = 12, .wrap = true, .width = std::max(1.0f, ui::RoomLeft(c) - buttonW - 10)});
        ui::NextInRow(c);
      }
      std::string caption = checks ? "Checking picture\u2026" : plain ? "Edit video" : "Edit";
      if (outlineButton(c, caption, checks || uploads.contains(d.Path), plain)) openEditor(d);
      ui::EndRow(c);
    });
  }
  s.add([&] { uploadCheckCard(c, d); });
  s.add([&] { aiCard(
        c, d.Path, checks ? std::string() : d.Path,
        [this, path = d.Path](const caption::Suggestion& s, const suggestionUse& use) { applySuggestion(path, s, use); },
        storedEdit(d), uploadStem(d)); });
  s.add([&] {
    // Worked out before the form is drawn, so what is typed in this frame is judged in the next.
    // The keywords are judged uncleaned, as the form shows them.
    auto problems = storedEdit(d).Problems();
    metadataForm(c, d.Title, d.Description, d.Keywords, d.Details, &problems, false, std::nullopt, clipFPS(d));
  });
  s.add([&] { applyToBatchButton(c, d); });
  s.add([&] { uploadNameField(c, d); });
  s.add([&] { draftSharingCard(c, d); });
}

std::string app::removeDraftText(const library::Clip& d) const {
  // The order matters: a linked draft can also be a managed one, and what stays on the portal is
  // then the more important thing to tell.
  if (!d.RemoteID.empty()) {
    std::string text =
        "The original file stays where it is, and the clip stays in your RuvirIve Workspace. Only the local draft is "
        "removed.";
    if (d.MetadataUnsaved) {
      text += " Its metadata isn't saved on RuvirIve yet and will be lost: save it in the Workspace first.";
    }
    return text;
  }
  if (awaitsListing(d)) {
    return "The file is already on RuvirIve and will appear in your Workspace without this draft's metadata, which is "
           "removed with the draft.";
  }
  if (d.Managed()) {
    return "The original file stays where it is; this draft, its metadata and Fernquill's working copy are removed.";
  }
  return "The video file stays where it is; only this draft and its metadata are removed from Fernquill.";
}

void app::removeDraftDialog(ui::Ctx& c, const library::Clip& d) {
  if (!confirmRemove) return;
  // Copied because removeDraft takes the draft out of the library, and a reference into d could be
  // gone while the removal still needs the path.
  std::string path = d.Path;
  std::string heading = "Remove \u201c" + std::string(baseName(d.Source())) + "\u201d from drafts?";
  std::string text = removeDraftText(d);
  modalDialog(c, confirmRemove, "Remove from drafts?", [&](ui::Ctx& c) {
    // The dialog fits its body; this holds the body at its width.
    ImGui::Dummy(ImVec2(420, 0));
    ui::BeginBox(c, {.width = 420, .gap = 14}, "remove-draft");
    ui::Text(c, heading, {.size = 16, .weight = ui::Bold, .wrap = true});
    ui::Gap(c);
    ui::Text(c, text, {.size = 13, .color = c.theme.mutedText, .wrap = true});
    ui::Gap(c);
    ui::BeginRow(c, "remove-actions", 10);
    ui::RowSpacer(c);
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Ghost})) confirmRemove = false;
    ui::NextInRow(c);
    bool remove = ui::Button(c, "Remove", {.kind = ui::ButtonKind::Primary, .fill = c.theme.danger,
                                           .border = c.theme.danger, .borderWidth = 1.0f});
    ui::EndRow(c);
    ui::EndBox(c);
    // Runs after the row and box are closed, so the layout calls stay paired whatever the removal
    // changes.
    if (remove) removeDraft(path);
  });
}

}  // namespace fernquill
