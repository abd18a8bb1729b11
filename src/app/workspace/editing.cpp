// Pending metadata edits of portal clips and what a draft carries over to
// its footage.
#include "app/workspace/editing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "app/errors.hpp"
#include "ui/keys.hpp"

#include "base/unicode.hpp"
#include "portal/keywords.hpp"

namespace fernquill {

namespace {

// Holds the rules for pending metadata edits and the Workspace page that shows them. editFor keeps
// one shared wsEdit per clip in wsEdits, made from the listing by newEdit and completed from the
// local draft by fillFromDraft, while revertEdit puts in one without the draft's values. Dirtiness
// is worked out by sameMetadata, not recorded. saveEdit and submitClip send their work through
// remoteCall and load the list again on success. wsShown and wsRowState remember answers between
// frames, so code that changes listed clips in place must raise wsRevision, as savedEdit does.
std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ",";
    out += list[i];
  }
  return out;
}

}  // namespace

// The form's title, description and keywords live beside details, so they are put together here.
// Only the keywords are normalized; title and description go out as typed, and comparing or
// storing code trims them itself.
portal::MetadataEdit wsEdit::metadata() const {
  portal::MetadataEdit m;
  static_cast<portal::Details&>(m) = details;
  m.Title = title;
  m.Description = description;
  m.Keywords = portal::NormalizeKeywords(keywords);
  return m;
}

// Compares with the values the edit was opened from, whereas isDirty compares with the clip as
// listed now. The two can differ after a reload.
bool wsEdit::touched() const {
  return !sameMetadata(metadata(), base) || base::TrimSpace(note) != base::TrimSpace(baseNote);
}

// Differences that don't matter are removed from both sides first: outer spaces in the title,
// spacing in the description, and whatever NormalizeKeywords evens out. Keywords are compared as
// one joined string, so after normalizing their order still counts.
bool sameMetadata(const portal::MetadataEdit& a, const portal::MetadataEdit& b) {
  return base::TrimSpace(a.Title) == base::TrimSpace(b.Title) &&
         portal::collapseSpace(a.Description) == portal::collapseSpace(b.Description) &&
         joined(portal::NormalizeKeywords(a.Keywords)) == joined(portal::NormalizeKeywords(b.Keywords)) &&
         static_cast<const portal::Details&>(a).Equal(b);
}

// The title is left out on purpose of the test: a clip with a title but neither description nor
// keywords still counts as pending, which lets carryOver replace that title.
bool metadataPending(const portal::Footage& f) {
  return base::TrimSpace(f.Description).empty() && f.Keywords.empty();
}

// Starts from the listed values and fills the gaps from the draft, so what the portal already has
// wins, apart from the title of a pending clip. The flag in the result tells whether the draft
// supplied anything.
std::pair<portal::MetadataEdit, bool> carryOver(const library::Clip& draft, const portal::Footage& f) {
  portal::MetadataEdit m = f.Edit();
  const portal::Details d = draft.Details.Normalized();
  bool filled = false;
  std::string title = base::TrimSpace(draft.Title);
  if (!title.empty()) {
    std::string has = base::TrimSpace(m.Title);
    // A listed title gives way only while the clip has neither description nor keywords. Listed
    // "clip_01" with draft "Harbour at dawn" then becomes the draft's title; once the clip has a
    // description, "clip_01" stays.
    if (has.empty() || (metadataPending(f) && has != title)) {
      m.Title = draft.Title;
      filled = true;
    }
  }
  if (base::TrimSpace(m.Description).empty() && !base::TrimSpace(draft.Description).empty()) {
    m.Description = draft.Description;
    filled = true;
  }
  if (m.Keywords.empty() && !portal::NormalizeKeywords(draft.Keywords).empty()) {
    m.Keywords = draft.Keywords;
    filled = true;
  }
  if (m.CategoryID == 0 && d.CategoryID != 0) {
    m.CategoryID = d.CategoryID;
    filled = true;
  }
  if (base::TrimSpace(m.BatchName).empty() && !d.BatchName.empty()) {
    m.BatchName = d.BatchName;
    filled = true;
  }
  // The editorial fields move as one group, so text, place and date come from the same source. A
  // draft that isn't editorial never clears the mark on the clip.
  if (!m.Editorial && d.Editorial) {
    m.Editorial = true;
    m.EditorialText = d.EditorialText;
    m.EditorialCity = d.EditorialCity;
    m.EditorialState = d.EditorialState;
    m.EditorialCountry = d.EditorialCountry;
    m.EditorialDate = d.EditorialDate;
    filled = true;
  }
  if (m.ShootingCountry.empty() && !d.ShootingCountry.empty()) {
    m.ShootingCountry = d.ShootingCountry;
    filled = true;
  }
  if (m.ShootingDate.IsZero() && !d.ShootingDate.IsZero()) {
    m.ShootingDate = d.ShootingDate;
    filled = true;
  }
  return {m, filled};
}

// A draft matters while the portal has no real metadata for the clip, or when the draft holds
// changes marked as unsaved. Otherwise the listing stands alone.
bool carries(const library::Clip& draft, const portal::Footage& f) {
  return metadataPending(f) || draft.MetadataUnsaved;
}

// Leaves note and baseNote at their equal defaults, so the note can't make such an edit count as
// touched. The curation page, which does use the note, fills its edits in curEditFor.
std::shared_ptr<wsEdit> newEdit(const portal::Footage& f) {
  auto e = std::make_shared<wsEdit>();
  e->title = f.Title;
  e->description = f.Description;
  e->keywords = f.Keywords;
  e->details = f.Details();
  e->base = f.Edit();
  return e;
}

namespace {

struct problemField {
  const char* key;
  const char* label;
};

// The order decides which problem is named when there are several: problemSummary takes the first
// key that has a message. The keys must match those in FieldMessages.
constexpr problemField problemFields[] = {
    {"title", "Title"},
    {"description", "Description"},
    {"keywords", "Keywords"},
    {"category", "Category"},
    {"editorialText", "Editorial text"},
    {"editorialCity", "Editorial city"},
    {"editorialCountry", "Editorial country"},
    {"editorialDate", "Editorial date"},
    {"shootingCountry", "Shooting country"},
    {"shootingDate", "Shooting date"},
};

}  // namespace

// Prepares a sentence to follow a label. Only an upper-case letter followed by a lower-case one is
// changed, so "Add a title" becomes "add a title" while "URL missing" and "A title" stay as they
// are. It works on code points, so a first letter outside ASCII isn't cut apart.
std::string lowerFirst(std::string_view text) {
  std::u32string runes = base::Decode(text);
  if (runes.size() < 2 || !base::IsUpper(runes[0]) || !base::IsLower(runes[1])) return std::string(text);
  runes[0] = base::ToLower(runes[0]);
  return base::Encode(runes);
}

// Three problems with "Add a title" under the title key give "Title: add a title (+2 more)".
std::string problemSummary(const portal::FieldMessages& problems) {
  if (problems.empty()) return {};
  std::string line;
  bool found = false;
  for (const auto& field : problemFields) {
    auto it = problems.find(field.key);
    if (it == problems.end() || it->second.empty()) continue;
    line = std::string(field.label) + ": " + lowerFirst(it->second);
    found = true;
    break;
  }
  // No known field had a message, so the first entry is shown as it is, without a label, rather
  // than hiding that something blocks saving.
  if (!found) line = problems.begin()->second;
  if (problems.size() > 1) line += fmt::format(" (+{} more)", problems.size() - 1);
  return line;
}

// Gives the badge text and whether it is urgent. Nothing is shown above 10 days or when no day
// count is available. 10 down to 4 days are a warning, 3 and below are urgent, and from 0 on the
// text is "Over 30 days".
std::optional<std::pair<std::string, bool>> daysLeftText(const portal::Footage& f, base::Time now) {
  auto [days, ok] = f.DaysLeft(now);
  if (!ok || days > 10) return std::nullopt;
  if (days <= 0) return std::pair<std::string, bool>{"Over 30 days", true};
  if (days == 1) return std::pair<std::string, bool>{"1 day left", true};
  return std::pair<std::string, bool>{fmt::format("{} days left", days), days <= 3};
}

void daysLeftBadge(ui::Ctx& c, const portal::Footage& f) {
  auto badge = daysLeftText(f, base::Time::Now());
  if (!badge) return;
  // The accessible name is set on the rectangle toneBadge returns, so the badge can be found by
  // its text.
  ui::Rect r = toneBadge(c, badge->first, badge->second ? c.theme.danger : c.theme.warning);
  ui::Tooltip(c, "RuvirIve removes unsubmitted clips after 30 days");
  ui::Name(c, badge->first, r);
}

// Decides the footer from plain values, without drawing. Saving needs a change and no problems,
// reverting needs a change, and submitting needs the opposite: no unsaved metadata or sharing and
// no problems, since the portal's own copy is what gets submitted.
wsFooter footerGate(const wsEdit& e, bool dirty, bool sharingDirty, const portal::FieldMessages& problems) {
  const bool busy = e.busy();
  wsFooter out;
  out.saveLabel = e.saving ? "Saving\u2026" : "Save to RuvirIve";
  out.deleteLabel = e.deleting ? "Deleting\u2026" : "Delete from RuvirIve\u2026";
  out.saveOff = busy || !dirty || !problems.empty();
  out.revertOff = busy || !dirty;
  out.deleteOff = busy;
  out.submitOff = busy || dirty || sharingDirty || !problems.empty();
  // While a call runs, the button labels tell what is happening, so no hint is added. Below, only
  // the first obstacle is named, in the order in which it has to be cleared: problems, unsaved
  // metadata, sharing.
  if (busy) return out;
  if (!problems.empty()) {
    out.hint = problemSummary(problems);
    if (dirty) out.hint += " RuvirIve only saves complete metadata.";
    out.tip = "Fix the metadata first";
  } else if (dirty) {
    out.tip = "Save your changes first";
    out.hint = "Save your changes to submit the clip.";
  } else if (sharingDirty) {
    out.tip = "Save or revert the sharing first";
    out.hint = "Save or revert the sharing to submit the clip.";
  }
  return out;
}

// Sizes the status column to the widest set of badges among the shown clips, estimating text at
// 6.4 units a character instead of measuring it.
std::vector<ui::TableColumn> wsColumns(const std::vector<const portal::Footage*>& shown) {
  auto chars = [](std::string_view s) { return float(base::CodePointCount(s)); };
  const base::Time now = base::Time::Now();
  float widest = 0;
  for (const auto* f : shown) {
    std::string label = f->Status.empty() ? std::string("unknown") : statusLabel(f->Status);
    // A label of 8 characters takes 18 + 51.2 = 69.2. A days badge or a curator badge adds 6 + 18
    // + 76.8 = 100.8, as both sample texts have 12 characters.
    float w = 18 + 6.4f * chars(label);
    auto [days, ok] = f->DaysLeft(now);
    if (ok && days <= 10) w += 6 + 18 + 6.4f * chars("10 days left");
    if (!f->Curators.empty()) w += 6 + 18 + 6.4f * chars("With curator");
    widest = std::max(widest, w);
  }
  // The margin of 24 is added before the limits apply: 69.2 alone gives 93.2 and is raised to 130,
  // with one extra badge it is 194, and with both 294.8 is cut to 250.
  float status = std::clamp(widest + 24, 130.0f, 250.0f);
  return {
      {.id = "select", .width = 36, .fixed = true},
      {.id = "thumb", .width = 92, .fixed = true},
      {.title = "Clip", .id = "title", .width = 0, .minWidth = 140},
      {.title = "Metadata", .id = "check", .width = 110, .minWidth = 90},
      {.title = "Status", .id = "status", .width = status, .minWidth = 130},
  };
}

// ---------------------------------------------------------------------------
// Pending edits

const library::Clip* app::draftOf(const std::string& footageID) const {
  // An empty ID must not match, because a draft without a remote ID would otherwise be taken for
  // the clip's. The pointer leads into library.Clips and holds only until that list changes.
  if (footageID.empty()) return nullptr;
  for (const auto& d : library.Clips) {
    if (d.RemoteID == footageID) return &d;
  }
  return nullptr;
}

void app::fillFromDraft(wsEdit& e, const portal::Footage& f) {
  const library::Clip* d = draftOf(f.ID);
  if (!d) return;
  // Sharers are handed over before the metadata test, so they are carried even when the listed
  // metadata is complete and the draft has nothing unsaved.
  carrySharers(*d, f);
  if (!carries(*d, f)) return;
  portal::MetadataEdit m = carryOver(*d, f).first;
  e.title = m.Title;
  e.description = m.Description;
  e.keywords = m.Keywords;
  e.details = static_cast<const portal::Details&>(m);
}

// Creates the edit on first use and returns the same one afterwards, so the table, the inspector
// and running calls all see the same values. The draft is read only at creation; a later change to
// it doesn't reach an existing edit.
std::shared_ptr<wsEdit> app::editFor(const portal::Footage& f) {
  auto it = wsEdits.find(f.ID);
  if (it != wsEdits.end() && it->second) return it->second;
  auto e = newEdit(f);
  fillFromDraft(*e, f);
  wsEdits[f.ID] = e;
  return e;
}

// Never creates an edit. One filled from a draft counts as dirty straight away when the draft
// added something, because the listing doesn't have it yet.
bool app::isDirty(const portal::Footage& f) const {
  auto it = wsEdits.find(f.ID);
  if (it == wsEdits.end() || !it->second) return false;
  return !sameMetadata(it->second->metadata(), f.Edit());
}

// Stores a fresh edit instead of erasing the old one. With no entry, the next editFor would fill
// the edit from the draft again and bring back what was just reverted.
void app::revertEdit(const portal::Footage& f) {
  auto e = newEdit(f);
  const library::Clip* d = draftOf(f.ID);
  e->reverted = metadataPending(f) || (d && d->MetadataUnsaved);
  wsEdits[f.ID] = e;
}

// Does nothing while the metadata has problems or a save is already running. Saving can take two
// calls, first the metadata and then the batch, and the second may fail after the first has
// succeeded.
void app::saveEdit(const portal::Footage& footage) {
  portal::Footage f = footage;
  auto e = editFor(f);
  portal::MetadataEdit m = e->metadata();
  if (!m.Problems().empty() || e->saving) return;
  e->saving = true;
  std::string batch = base::TrimSpace(m.BatchName);
  // remoteCall passes only a Status on to the result callback. These shared strings carry the new
  // clip status and a batch error from the call to it.
  auto status = std::make_shared<std::string>();
  auto batchErr = std::make_shared<std::string>();
  remoteCall(
      std::chrono::seconds(30),
      [f, m, batch, status, batchErr](const base::Context& ctx, portal::Session& session) -> base::Status {
        auto r = session.UpdateMetadata(ctx, f, m);
        if (!r) return std::unexpected(r.error());
        *status = *r;
        // The batch is set only when it differs from the listed one apart from case and outer
        // spaces, so "harbour " on a clip in "Harbour" makes no call. An empty name makes none
        // either, so clearing the field doesn't take a clip out of its batch.
        if (!batch.empty() && base::ToLower(batch) != base::ToLower(base::TrimSpace(f.BatchName))) {
          // A batch failure is kept aside and not returned, since the metadata is already saved by
          // then and the user must not be told that the save failed.
          if (auto s = session.SetBatch(ctx, batch, {f.ID}); !s) *batchErr = s.error().Text();
        }
        return {};
      },
      [e] { e->saving = false; },
      [this, f, m, batch, status, batchErr](const base::Status& result) {
        if (!result) {
          notify("error", "Couldn't save: " + result.error().Text());
          return;
        }
        // On this path savedEdit isn't called, so the edit with the wanted batch name isn't
        // dropped here and the user can try again.
        if (!batchErr->empty()) {
          notify("warning", fmt::format("Saved, but not added to batch \u201c{}\u201d: {}", batch, *batchErr));
        } else {
          savedEdit(f.ID, *status, m);
          notify("success", "Saved to RuvirIve.");
        }
        loadWorkspace();
      });
}

// Brings the memory in line with a finished save, so the page is right before the reload arrives:
// the listed clip, the local draft of the same clip, and last the pending edit, which is no longer
// needed.
void app::savedEdit(const std::string& id, const std::string& status, const portal::MetadataEdit& m) {
  auto keywords = portal::NormalizeKeywords(m.Keywords);
  const portal::Details details = static_cast<const portal::Details&>(m).Normalized();
  for (auto& f : ws.items) {
    if (f.ID != id) continue;
    f.Title = base::TrimSpace(m.Title);
    f.Description = base::TrimSpace(m.Description);
    f.Keywords = keywords;
    f.SetDetails(details);
    // An empty status or "upload", in any case, leaves the listed status as it was.
    if (!status.empty() && base::ToLower(status) != "upload") f.Status = status;
  }
  // The clips were changed in place, so the address and size of the list are the same as before.
  // Without a new revision wsShown would go on using its old matches and column widths.
  ++wsRevision;
  // Drafts without a remote ID would all match an empty ID, and the first would be overwritten
  // with another clip's metadata.
  if (!id.empty()) {
    for (auto& d : library.Clips) {
      if (d.RemoteID != id) continue;
      d.Title = base::TrimSpace(m.Title);
      d.Description = base::TrimSpace(m.Description);
      d.Keywords = keywords;
      d.Details = details;
      saveDrafts(false);
      break;
    }
  }
  wsEdits.erase(id);
}

// Closes the dialog first, whatever follows. The checks are then made again, because the edit or
// the sharing may have changed since the dialog was opened, and unsaved changes wouldn't be part
// of what is submitted.
void app::submitClip(const portal::Footage& footage) {
  portal::Footage f = footage;
  auto e = editFor(f);
  confirmSubmit = false;
  if (e->submitting || isDirty(f) || sharingDirty(f)) return;
  e->submitting = true;
  remoteCall(
      std::chrono::seconds(30),
      [f](const base::Context& ctx, portal::Session& session) -> base::Status { return session.Submit(ctx, {f}); },
      [e] { e->submitting = false; },
      [this, f](const base::Status& result) {
        if (!result) {
          notify("error", "Couldn't submit: " + result.error().Text());
          return;
        }
        wsEdits.erase(f.ID);
        notify("success", "Submitted for review. It's now listed under Submitted.");
        remote.loaded = false;
        loadWorkspace();
      });
}

// ---------------------------------------------------------------------------
// The Workspace page

namespace {

// Zero gives an empty text, so the subtitle disappears instead of saying "0 clips".
std::string clipCount(int64_t n) {
  if (n == 0) return {};
  if (n == 1) return "1 clip";
  return fmt::format("{} clips", n);
}

// The dialog reads these by the index of submitChecks, so the two must have the same length. A new
// entry here needs a new check there.
const char* const kSubmitChecklist[4] = {
    "Metadata is accurate, in English and follows the guidelines",
    "Releases are attached for recognizable people and property, or the clip is editorial",
    "No known restrictions are breached (trademarks, locations, likenesses)",
    "The clip meets the quality standards: steady, sharp, well exposed, no noise",
};

}  // namespace

void app::openWorkspace() {
  page = "Workspace";
  if (!ws.loaded && !ws.loading) loadWorkspace();
}

// Returns pointers to the listed clips that match every word of the filter. They lead into
// ws.items, so they are valid only until that list is replaced and must not be kept beyond it.
std::vector<const portal::Footage*> app::wsShown() {
  auto& memo = wsShownMemo;
  // The filter text alone isn't enough as a key. The load generation, loading state, address and
  // size show that the list was replaced, which would leave the kept pointers dangling, and the
  // revision shows changes made in place.
  if (memo.filter == wsSearch && memo.gen == ws.gen && memo.loading == ws.loading && memo.data == ws.items.data() &&
      memo.count == ws.items.size() && memo.revision == wsRevision) {
    return memo.items;
  }
  std::vector<std::string> words = base::Fields(base::ToLower(wsSearch));
  std::vector<const portal::Footage*> out;
  out.reserve(ws.items.size());
  for (const auto& f : ws.items) {
    if (words.empty()) {
      out.push_back(&f);
      continue;
    }
    // The keywords become one text separated by spaces, so each word of the filter can match in
    // any of the fields: one in the title, another in the keywords or the status label.
    std::string keywords;
    for (size_t i = 0; i < f.Keywords.size(); ++i) {
      if (i > 0) keywords += ' ';
      keywords += f.Keywords[i];
    }
    std::string label = f.Status.empty() ? std::string("unknown") : statusLabel(f.Status);
    if (matchesAll(words, {f.Title, f.Description, keywords, f.FileName, f.BatchName, label})) out.push_back(&f);
  }
  memo.filter = wsSearch;
  memo.gen = ws.gen;
  memo.count = ws.items.size();
  memo.revision = wsRevision;
  memo.loading = ws.loading;
  memo.data = ws.items.data();
  memo.items = out;
  // The widths were worked out for the former set of clips. Clearing them makes workspaceList ask
  // wsColumns again.
  memo.columns.clear();
  return out;
}

// Works like curationRowState: the badge's answer is kept with copies of all its inputs and reused
// while they are equal. Notes play no part here, because Workspace edits are compared by metadata
// only.
std::pair<bool, int> app::wsRowState(const portal::Footage& f) {
  std::shared_ptr<wsEdit> edit = editFor(f);
  const wsEdit& e = *edit;
  auto& row = wsRows[f.ID];
  portal::Details listed = f.Details();
  // The weak pointer tells a replaced edit from the old one, as after revertEdit. Every value that
  // sameMetadata or Problems reads must be compared here, or the badge goes stale.
  bool same = row.edit.lock() == edit && row.title == e.title && row.description == e.description &&
              row.keywords == e.keywords && row.details == e.details && row.listedTitle == f.Title &&
              row.listedDescription == f.Description && row.listedKeywords == f.Keywords &&
              row.listedDetails == listed;
  if (same) return {row.dirty, row.problems};
  row.edit = edit;
  row.title = e.title;
  row.description = e.description;
  row.keywords = e.keywords;
  row.details = e.details;
  row.listedTitle = f.Title;
  row.listedDescription = f.Description;
  row.listedKeywords = f.Keywords;
  row.listedDetails = std::move(listed);
  row.dirty = !sameMetadata(e.metadata(), f.Edit());
  row.problems = int(e.metadata().Problems().size());
  // The answer is copied before the pruning below, which may erase entries of wsRows and with them
  // what row refers to.
  const std::pair<bool, int> out{row.dirty, row.problems};
  if (wsRows.size() > ws.items.size() + 256) {
    // Drop the rows of clips no longer listed.
    std::set<std::string> listedIDs;
    for (const auto& item : ws.items) listedIDs.insert(item.ID);
    std::erase_if(wsRows, [&](const auto& r) { return !listedIDs.contains(r.first); });
  }
  return out;
}

std::string app::workspaceSubtitle() {
  if (!ws.loaded) return {};
  // While filtering, the first number is the matches among the loaded clips and the second the
  // portal's total, as in "3 of 12 clips".
  if (!base::TrimSpace(wsSearch).empty()) return fmt::format("{} of {}", wsShown().size(), clipCount(ws.total));
  return clipCount(ws.total);
}

void app::workspaceView(ui::Ctx& c) {
  // Keep the selection visible when the filter changes.
  if (wsSearch != wsSearchSeen) {
    // Done before anything is drawn, so the table and the inspector agree on the selection within
    // the frame. If the selected clip was filtered out, the first match takes its place; with no
    // match the selection is kept. The filter box comes later, so new text is acted on in the next
    // frame.
    wsSearchSeen = wsSearch;
    auto shown = wsShown();
    if (!shown.empty() && std::none_of(shown.begin(), shown.end(),
                                       [&](const portal::Footage* f) { return f->ID == ws.selected; })) {
      ws.selected = shown.front()->ID;
    }
  }
  if (ui::Shortcut(c, 'F')) wsFilterBox.Request();

  toolbar(c, [&](ui::Ctx& c) {
    float filterW = std::clamp(ui::RoomLeft(c) - 80, 140.0f, 320.0f);
    ui::TextBox(c, "Filter Workspace clips", wsSearch,
                {.placeholder = "Filter clips", .width = filterW, .icon = "search", .focus = &wsFilterBox});
    ui::RowSpacer(c);
    if (ws.loading) {
      ui::Spinner(c, 16);
      ui::NextInRow(c);
    }
    refreshButton(c, ws.loading, [this] { loadWorkspace(); });
  });

  splitWithInspector(
      c,
      [&](ui::Ctx& c) {
        ui::BeginScroll(c, "##workspace-list");
        ui::BeginBox(c, {.padding = ui::Pad::VH(16, 20), .gap = 8}, "workspace-list");
        workspaceList(c);
        ui::EndBox(c);
        ui::EndScroll(c);
      },
      [&](ui::Ctx& c) { workspaceInspector(c); });
}

void app::workspaceList(ui::Ctx& c) {
  bool drew = remotePlaceholder(
      c, ws, "Couldn't load your Workspace", "Loading your Workspace\u2026", [this] { loadWorkspace(); },
      [&] { emptyState(c, "inbox", "Workspace is empty", "Uploaded clips wait here until you submit them."); });
  if (drew) return;
  // A failed reload keeps the clips listed before it, and says so.
  listError(c, ws.err);
  auto shown = wsShown();
  if (shown.empty()) {
    noMatches(c, "No matching clips",
              "No Workspace clip has that in its title, description, keywords, file or batch name.",
              [this] { wsSearch.clear(); });
    return;
  }
  wsBatchToolbar(c);
  // Column widths are remembered along with the filtered list. fitColumns still runs every frame,
  // since the available width can change at any time.
  if (wsShownMemo.columns.empty()) wsShownMemo.columns = wsColumns(shown);
  auto columns = fitColumns(c, wsShownMemo.columns, {"thumb"}, listWidth);
  auto row = [&](int i) {
    const auto& f = *shown[size_t(i)];
    return ui::TableRow{f.ID, footageTitle(f), f.ID == ws.selected};
  };
  auto cellOf = [&](ui::Ctx& c, int i, const ui::TableColumn& col) {
    const auto& f = *shown[size_t(i)];
    cell(c, [&](ui::Ctx& c) {
      if (col.id == "select") {
        wsCheckbox(c, base::TrimSpace(f.Title).empty() ? f.FileName : f.Title, f);
      } else if (col.id == "thumb") {
        thumbnailCell(c, f, col.width);
      } else if (col.id == "title") {
        footageTitleCell(c, footageTitle(f), f.FileName);
      } else if (col.id == "check") {
        auto [dirty, problems] = wsRowState(f);
        metadataStateBadge(c, dirty, problems);
      } else if (col.id == "status") {
        ui::BeginRow(c, "status", 6);
        daysLeftBadge(c, f);
        ui::NextInRow(c);
        remoteStatusBadge(c, f.Status);
        ui::NextInRow(c);
        curationBadge(c, f);
        ui::EndRow(c);
      }
    });
  };
  int clicked = ui::Table(c, "workspace", wsTableState, columns, int(shown.size()), row, cellOf,
                          {.rowHeight = 57, .headerHeight = 30});
  // The row number counts the filtered clips, so it has to be looked up in shown and not in
  // ws.items.
  if (clicked >= 0) ws.selected = shown[size_t(clicked)]->ID;
  if (int64_t(ws.items.size()) < ws.total) {
    ui::Gap(c);
    ui::Text(c,
             fmt::format("Showing the first {} of {} clips. Submit or delete some to see the rest.", ws.items.size(),
                         ws.total),
             {.size = 12, .color = c.theme.mutedText, .wrap = true});
  }
}

void app::workspaceInspector(ui::Ctx& c) {
  const portal::Footage* found = ws.selectedItem();
  if (!found) {
    inspectorHeader(c, "Inspector", {});
    noClipSelected(c);
    return;
  }
  // A copy: a completion may change the list while the clip is drawn.
  portal::Footage f = *found;
  auto e = editFor(f);
  const bool busy = e->busy();
  const bool dirty = isDirty(f);
  const bool shareDirty = sharingDirty(f);
  portal::MetadataEdit m = e->metadata();
  // The messages under the form are checked against cleanKeywords of the typed list, while
  // saveEdit checks and sends the normalized one from metadata().
  m.Keywords = portal::cleanKeywords(e->keywords);
  const portal::FieldMessages problems = m.Problems();

  inspectorHeader(c, f.FileName, {});
  inspectorBody(c, f.ID, [&](ui::Ctx& c) {
    std::string played = remotePreview(c, inspectorWidth - 40, f);
    ui::Gap(c);
    clipStatusRow(
        c,
        [&](ui::Ctx& c) {
          remoteStatusBadge(c, f.Status);
          ui::NextInRow(c);
          curationBadge(c, f);
          ui::NextInRow(c);
          daysLeftBadge(c, f);
        },
        f.BatchName);
    ui::Gap(c);
    std::string local = localCopy(f.ID);
    portal::MetadataEdit current = e->metadata();
    // The local file is preferred for the suggestions, and the preview from the portal serves when
    // there is none.
    aiCard(c, "ws:" + f.ID, local.empty() ? played : local,
           [this, f](const caption::Suggestion& s, const suggestionUse& use) { applyWorkspaceSuggestion(s, f, use); },
           current, {});
    ui::Gap(c);
    // The empty batch is offered only while the clip has no batch, which fits saveEdit: it never
    // sends an empty batch name.
    metadataForm(c, e->title, e->description, e->keywords, e->details, &problems, busy,
                 batchChoice{.formID = "ws:" + f.ID, .allowNone = base::TrimSpace(f.BatchName).empty()}, 0);
    ui::Gap(c);
    releasesCard(c, f);
    ui::Gap(c);
    sharingCard(c, f);
  });

  inspectorFooter(c, [&](ui::Ctx& c) {
    const wsFooter gate = footerGate(*e, dirty, shareDirty, problems);
    ui::BeginRow(c, "ws-actions", 8);
    float deleteW = 30;
    // Save takes what Revert (90), the delete button (30) and two gaps of 8 leave over: 264 of 400
    // units.
    if (ui::Button(c, gate.saveLabel,
                   {.kind = ui::ButtonKind::Primary, .width = std::max(1.0f, ui::RoomLeft(c) - 8 - 90 - 8 - deleteW),
                    .disabled = gate.saveOff})) {
      saveEdit(f);
    }
    ui::NextInRow(c);
    if (ui::Button(c, "Revert", {.width = 90, .disabled = gate.revertOff})) revertEdit(f);
    ui::NextInRow(c);
    if (ui::IconButton(c, "trash-2", gate.deleteLabel, 30, 16, gate.deleteOff)) confirmDelete = true;
    ui::EndRow(c);
    ui::Gap(c);
    if (ui::Button(c, "Submit for review\u2026",
                   {.kind = ui::ButtonKind::Outline, .fullWidth = true, .disabled = gate.submitOff, .tooltip = gate.tip})) {
      // The checklist starts unticked each time, so ticks made for one clip can't count for the
      // next.
      submitChecks = {};
      confirmSubmit = true;
    }
    if (!gate.hint.empty()) {
      ui::Gap(c);
      ui::Text(c, gate.hint, {.size = 11.5, .color = c.theme.mutedText, .wrap = true});
    }
  });

  modalDialog(c, confirmDelete, "Delete from RuvirIve?", [&](ui::Ctx& c) {
    ImGui::Dummy(ImVec2(420, 0));
    ui::BeginBox(c, {.width = 420, .gap = 14}, "ws-delete");
    ui::Text(c, "Delete from RuvirIve?", {.size = 16, .weight = ui::Bold, .wrap = true});
    ui::Gap(c);
    ui::Text(c,
             "\u201c" + f.FileName +
                 "\u201d and its metadata will be removed from your Workspace. This can't be undone. Your local "
                 "file is not affected.",
             {.size = 13, .color = c.theme.mutedText, .wrap = true});
    ui::Gap(c);
    ui::BeginRow(c, "ws-delete-actions", 10);
    ui::RowSpacer(c);
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Secondary})) confirmDelete = false;
    ui::NextInRow(c);
    bool del = ui::Button(c, "Delete", {.kind = ui::ButtonKind::Primary, .fill = c.theme.danger,
                                        .border = c.theme.danger, .borderWidth = 1.0f});
    ui::EndRow(c);
    ui::EndBox(c);
    // The click is only remembered while the buttons are drawn and acted on after the row and box
    // are closed, so each Begin has its End before the clip is deleted.
    if (del) {
      confirmDelete = false;
      deleteClips({f});
    }
  });

  modalDialog(c, confirmSubmit, "Submit for review?", [&](ui::Ctx& c) {
    ImGui::Dummy(ImVec2(480, 0));
    ui::BeginBox(c, {.width = 480, .gap = 14}, "ws-submit");
    ui::Text(c, "Submit for review?", {.size = 16, .weight = ui::Bold, .wrap = true});
    ui::Gap(c);
    ui::Text(c,
             "\u201c" + f.Title +
                 "\u201d will be sent to RuvirIve reviewers. This is the point of no return: metadata and releases "
                 "can't be changed afterwards.",
             {.size = 13, .color = c.theme.mutedText, .wrap = true});
    ui::Gap(c);
    std::string attachedNote = releaseNote(f);
    ui::Name(c, attachedNote, ui::Text(c, attachedNote, {.size = 13, .wrap = true}));
    // Sharers and curators come from the listed clip. That is the state being submitted, because
    // submitClip stops while the sharing has unsaved changes.
    std::string shares = shareSummary(f.Sharers, f.Curators);
    if (!shares.empty()) {
      ui::Gap(c);
      ui::Text(c, shares + " Shared clips can't be taken down unless everyone sharing in them agrees.",
               {.size = 13, .wrap = true});
    }
    ui::Gap(c);
    ui::BeginBox(c, {.gap = 8}, "ws-checklist");
    for (size_t i = 0; i < submitChecks.size(); ++i) {
      if (i > 0) ui::Gap(c);
      ui::Checkbox(c, kSubmitChecklist[i], submitChecks[i]);
    }
    ui::EndBox(c);
    ui::Gap(c);
    // Submit stays disabled until every box is ticked, since submitting can't be taken back.
    bool all = std::all_of(submitChecks.begin(), submitChecks.end(), [](bool b) { return b; });
    ui::BeginRow(c, "ws-submit-actions", 10);
    ui::RowSpacer(c);
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Secondary})) confirmSubmit = false;
    ui::NextInRow(c);
    bool go = ui::Button(c, "Submit", {.kind = ui::ButtonKind::Primary, .disabled = !all});
    ui::EndRow(c);
    ui::EndBox(c);
    if (go) submitClip(f);
  });
}

}  // namespace fernquill
