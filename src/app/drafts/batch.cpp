// The Drafts page's batch tools: the selection toolbar with its dialogs,
// the batch-name chooser, the portal's batch names, "Apply to batch" and
// removing the ticked drafts.
#include <fmt/format.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/editor/grading.hpp"
#include "base/unicode.hpp"

namespace fernquill {

namespace {

// Keeps the ticks of the Drafts page in batch.checked by clip id and turns them into bulk actions
// on library.Clips. Each frame batchToolbar takes its counts from tickedFigures, draws the bar,
// and lets button presses set flags in batch that batchDialogs then shows as modal dialogs; a
// confirmed dialog runs removeChecked or setCheckedBatch. Clips with a RemoteID count as uploaded:
// they can be ticked and removed, but naming, grading and applying fields reach local drafts only.
// Batch names for the chooser are merged from the library, both portal lists and a background
// request that hands its result back through the window. Two memos spare the per-frame work, so
// their keys must cover whatever the figures and names depend on.
const char* const kUploadBusyTip = "Wait for the upload in progress to finish";

// elide shortens a label with an ellipsis until it fits the width.
std::string elide(const std::string& label, float size, int weight, float width) {
  // Cuts whole code points from the end and measures again with the ellipsis added, so a
  // multi-byte character is never split. The size and weight must be those the label is drawn
  // with, or the fit is wrong.
  if (ui::MeasureText(label, size, weight).x <= width) return label;
  std::u32string runes = base::Decode(label);
  while (!runes.empty()) {
    runes.pop_back();
    std::string cut = base::Encode(runes) + "\u2026";
    if (ui::MeasureText(cut, size, weight).x <= width) return cut;
  }
  // Reached when even the ellipsis alone is wider than the room; it is returned anyway, so the
  // result can exceed width but is never empty here.
  return "\u2026";
}

// The 28 is the room kept beside the text. batchToolbar subtracts the same 28 before eliding, so
// the two must change together.
float buttonWidth(std::string_view label) { return ui::MeasureText(label, 13, ui::SemiBold).x + 28; }

}  // namespace

// Returns true only in the frame "Select all" is pressed and changes no ticks itself; the caller
// applies them. actions runs inside the open row, after the spacer, so it must put NextInRow
// between its own widgets and leave the row open.
bool selectionBar(ui::Ctx& c, std::string_view id, size_t count, bool offerSelectAll, const builder& actions) {
  bool all = false;
  ui::BeginBox(c, {.padding = ui::Pad::VH(8, 12), .fill = c.theme.accent.Alpha(0.08),
                   .border = c.theme.accent.Alpha(0.30), .borderWidth = 1, .radius = c.theme.radius},
               id);
  ui::BeginRow(c, "selection-row", 10);
  ui::Text(c, fmt::format("{} selected", count), {.size = 13, .weight = ui::SemiBold});
  if (offerSelectAll) {
    ui::NextInRow(c);
    all = ui::Button(c, "Select all", {.kind = ui::ButtonKind::Plain, .color = c.theme.accent});
  }
  ui::RowSpacer(c);
  actions(c);
  ui::EndRow(c);
  ui::EndBox(c);
  return all;
}

// The flag tells whether the drafts agree, which the name alone cannot: two unnamed drafts give
// {"", true}, while "Oslo" and an unnamed one give {"", false}. An empty list counts as agreeing.
// The pointers must not be null.
std::pair<std::string, bool> commonBatch(const std::vector<library::Clip*>& drafts) {
  if (drafts.empty()) return {"", true};
  const std::string& first = drafts.front()->Details.BatchName;
  for (const library::Clip* d : drafts) {
    if (d->Details.BatchName != first) return {"", false};
  }
  return {first, true};
}

// ---------------------------------------------------------------------------
// Selections

std::vector<const library::Clip*> app::checkedClips() const {
  // The pointers lead into library.Clips, so they last only until clips are added or removed.
  // Order is the library's, not the order of ticking.
  std::vector<const library::Clip*> out;
  for (const auto& d : library.Clips) {
    // An unticked box may leave an entry holding false, so presence in the map is not enough; the
    // value is checked too.
    if (auto it = batch.checked.find(d.ID); it != batch.checked.end() && it->second) out.push_back(&d);
  }
  return out;
}

std::vector<library::Clip*> app::checkedLocal() {
  std::vector<library::Clip*> out;
  for (auto& d : library.Clips) {
    // Uploaded clips are left out even when ticked, so callers can edit the returned drafts
    // without changing an uploaded clip.
    if (!d.RemoteID.empty()) continue;
    if (auto it = batch.checked.find(d.ID); it != batch.checked.end() && it->second) out.push_back(&d);
  }
  return out;
}

int app::batchSize(const library::Clip& d) const {
  // Without this, all unnamed drafts would count as one batch. A result of 0 also keeps
  // applyToBatchButton from offering anything.
  if (d.Details.BatchName.empty()) return 0;
  int n = 0;
  for (const auto& o : library.Clips) {
    // The draft itself is not counted: three local drafts and one uploaded clip named "Kyoto" give
    // 2 for each of the local ones.
    if (o.ID == d.ID || !o.RemoteID.empty()) continue;
    if (o.Details.BatchName == d.Details.BatchName) ++n;
  }
  return n;
}

// ---------------------------------------------------------------------------
// Batch names

const std::vector<std::string>& app::knownBatchNames() {
  // The returned reference is to the memo's list, which the next rebuild overwrites, so callers
  // should not keep it across frames.
  auto& m = batchNamesMemo;
  // Loading is folded into the generation: generation 4 is remembered as 4 when idle and as -5
  // while loading, and the extra -1 keeps an idle 0 apart from a loading 0. Sizes and data
  // pointers catch lists that were replaced or grew. The same expressions are stored below, and
  // both places must match or the memo never hits.
  if (m.revision == libraryRevision && m.wsGen == (ws.loading ? -ws.gen - 1 : ws.gen) &&
      m.remoteGen == (remote.loading ? -remote.gen - 1 : remote.gen) && m.wsRevision == wsRevision &&
      m.wsCount == ws.items.size() && m.wsData == ws.items.data() && m.remoteCount == remote.items.size() &&
      m.remoteData == remote.items.data() && m.names == batch.remoteNames.size() + (batch.namesLoading ? 1u << 31 : 0) &&
      m.libraryCount == library.Clips.size()) {
    return m.list;
  }
  std::vector<std::pair<std::string, std::string>> names;  // lower-case form, first form met
  std::set<std::string> seen;
  auto add = [&](std::string_view name) {
    std::string trimmed = base::TrimSpace(name);
    if (trimmed.empty()) return;
    std::string key = base::ToLower(trimmed);
    // Names differing only in case or outer spaces are one batch here: "Oslo" followed by " oslo"
    // lists just "Oslo". The first spelling met wins, so the order of the loops below gives local
    // drafts precedence over the portal's names.
    if (!seen.insert(key).second) return;
    names.emplace_back(std::move(key), std::move(trimmed));
  };
  for (const auto& d : library.Clips) add(d.Details.BatchName);
  for (const auto& f : ws.items) add(f.BatchName);
  for (const auto& f : remote.items) add(f.BatchName);
  for (const auto& n : batch.remoteNames) add(n);
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  m.list.clear();
  for (auto& [key, name] : names) m.list.push_back(std::move(name));
  m.revision = libraryRevision;
  m.libraryCount = library.Clips.size();
  m.wsGen = ws.loading ? -ws.gen - 1 : ws.gen;
  m.remoteGen = remote.loading ? -remote.gen - 1 : remote.gen;
  m.wsRevision = wsRevision;
  m.wsCount = ws.items.size();
  m.wsData = ws.items.data();
  m.remoteCount = remote.items.size();
  m.remoteData = remote.items.data();
  // The loading flag is added as a high bit, so the start and the end of a request each change the
  // key, even when the new names are as many as the old.
  m.names = batch.remoteNames.size() + (batch.namesLoading ? 1u << 31 : 0);
  return m.list;
}

void app::loadBatchNames() {
  // batchNameField calls this on every frame it is drawn, so these checks are what keep it to one
  // request at a time.
  if (!signedIn() || !window || batch.namesLoading) return;
  auto now = clock->Now();
  // A default time_point means no request has finished yet, so the first one is not held back by
  // the interval.
  if (batch.namesAt != base::Clock::time_point{} && now - batch.namesAt < kBatchNamesEvery) return;
  batch.namesLoading = true;
  std::shared_ptr<portal::Session> session = signIn.session;
  // The worker holds its own reference to the session and gathers into a local set. It leaves the
  // app's fields alone until the callback given to w->Update.
  base::Go([self = this, w = window, session] {
    // Both requests share this one time limit, so a slow first one leaves less for the second.
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kBatchNamesLimit);
    std::set<std::string> names;
    // Either request may fail without stopping the other; the names of whichever succeeded are
    // used.
    if (auto page = session->Workspace(ctx, 0, 100)) {
      for (const auto& f : page->Items) {
        if (std::string n = base::TrimSpace(f.BatchName); !n.empty()) names.insert(n);
      }
    }
    if (auto listed = session->BatchNames(ctx)) {
      for (const auto& n : *listed) {
        if (std::string t = base::TrimSpace(n); !t.empty()) names.insert(t);
      }
    }
    cancel();
    w->Update([self, names = std::vector<std::string>(names.begin(), names.end())] {
      self->batch.namesLoading = false;
      // Set whatever the outcome, so after a failure too the next request waits for
      // kBatchNamesEvery.
      self->batch.namesAt = self->clock->Now();
      self->batch.remoteNames = names;
    });
  });
}

// A select box of known names that turns into a text box for a new one. Whether a form is in
// typing mode is kept in batch.typing under formID, since name alone cannot tell an empty new name
// from no batch. name is edited in place, and saving it is left to the caller.
void app::batchNameField(ui::Ctx& c, const std::string& formID, std::string& name, bool allowNone) {
  // Runs before the names are fetched, so a request started now already shows in the memo's key
  // and in the loading line below.
  loadBatchNames();
  const auto& names = knownBatchNames();
  ImGui::PushID(formID.c_str());
  bool typing = false;
  if (auto it = batch.typing.find(formID); it != batch.typing.end()) typing = it->second;
  std::string current = typing ? newBatchChoice : name;

  std::vector<std::string> values, labels;
  // An empty name needs an entry to show as selected, so "No batch" is listed for it even where it
  // may not be chosen.
  if (allowNone || name.empty()) {
    values.emplace_back();
    labels.emplace_back("No batch");
  }
  bool known = false;
  for (const auto& n : names) {
    values.push_back(n);
    labels.push_back(n);
    known = known || n == name;
  }
  // The comparison is exact, so a name whose other spelling won in knownBatchNames, or one just
  // typed, is missing from the list. It gets its own entry so that the box still shows the current
  // value.
  if (!name.empty() && !known && !typing) {
    values.push_back(name);
    labels.push_back(name);
  }
  values.push_back(newBatchChoice);
  labels.emplace_back("New batch\u2026");

  int index = -1;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] == current) index = int(i);
  }
  // Both the return value and a changed index count as a pick, and values is parallel to labels,
  // so the index works for either.
  int picked = index;
  if (ui::Select(c, "Batch name", picked, labels) || picked != index) {
    const std::string& value = values[size_t(picked)];
    // "No batch" only stands in for an empty name where none may be chosen.
    if (!(value.empty() && !allowNone)) {
      bool fresh = value == newBatchChoice;
      batch.typing[formID] = fresh;
      // Choosing "New batch…" empties the name, so the text box starts blank instead of holding
      // the old batch.
      name = fresh ? std::string() : value;
    }
  }
  if (batch.typing[formID]) {
    ui::Gap(c);
    ui::TextBox(c, "New batch name", name, {.placeholder = "e.g. a shoot or trip"});
  }
  if (batch.namesLoading) {
    ui::Gap(c);
    ui::Text(c, "Loading batches from RuvirIve\u2026", {.size = 11.5, .color = c.theme.mutedText});
  }
  ImGui::PopID();
}

// ---------------------------------------------------------------------------
// Apply to batch and remove

int app::applyToBatch(const library::Clip& source, const std::array<bool, 5>& fields) {
  // A copy: the source is a draft of the library being changed.
  const library::Clip src = source;
  int n = 0;
  for (auto& d : library.Clips) {
    if (d.ID == src.ID || !d.RemoteID.empty() || d.Details.BatchName != src.Details.BatchName) continue;
    // The indexes follow the order of applyFields, whose labels the dialog shows beside
    // batch.fields. Reordering one without the other would copy the wrong field.
    if (fields[0]) d.Description = src.Description;
    if (fields[1]) d.Keywords = src.Keywords;
    if (fields[2]) d.Details.CategoryID = src.Details.CategoryID;
    // The editorial flag travels with its text, place and date as one choice, so a draft does not
    // end up with the flag of one clip and the caption details of another.
    if (fields[3]) {
      d.Details.Editorial = src.Details.Editorial;
      d.Details.EditorialText = src.Details.EditorialText;
      d.Details.EditorialCity = src.Details.EditorialCity;
      d.Details.EditorialState = src.Details.EditorialState;
      d.Details.EditorialCountry = src.Details.EditorialCountry;
      d.Details.EditorialDate = src.Details.EditorialDate;
    }
    if (fields[4]) {
      d.Details.ShootingCountry = src.Details.ShootingCountry;
      d.Details.ShootingDate = src.Details.ShootingDate;
    }
    ++n;
  }
  // One notice after the loop covers all the changed drafts, and none is given when no draft
  // matched.
  if (n > 0) libraryEdited();
  return n;
}

void app::removeChecked() {
  batch.removing = false;
  // The paths are copied out before anything is dropped, because pointers into library.Clips do
  // not survive the removal of clips.
  std::vector<std::string> paths;
  for (const library::Clip* d : checkedClips()) paths.push_back(d->Path);
  int removed = 0;
  for (const auto& p : paths) {
    if (dropDraft(p).second) ++removed;
  }
  // When nothing could be dropped the ticks stay and nothing is saved. Once at least one was
  // dropped, every tick is cleared, including those of drafts that remained.
  if (removed == 0) return;
  batch.checked.clear();
  saveDrafts(false);
  notify("success", "Removed " + plural(removed, "draft") + ". " +
                        (removed == 1 ? "The original file is unchanged." : "The original files are unchanged."));
}

void app::applyToBatchButton(ui::Ctx& c, library::Clip& d) {
  // Counts the other drafts, so a draft alone in its batch gets no button. The early return also
  // skips the dialog.
  int n = batchSize(d);
  if (n < 1) return;
  if (ui::Button(c, fmt::format("Apply to batch ({} more)\u2026", n),
                 {.kind = ui::ButtonKind::Plain, .padding = ui::Pad::VH(4, 0), .color = c.theme.accent})) {
    batch.applying = true;
    // Each opening starts from the defaults again, so choices from an earlier draft do not carry
    // over.
    for (size_t i = 0; i < applyFields.size(); ++i) batch.fields[i] = applyFields[i].byDefault;
  }
  modalDialog(c, batch.applying, "Apply to batch", [&](ui::Ctx& c) {
    ImGui::Dummy(ImVec2(420, 0));
    ui::BeginBox(c, {.width = 420, .gap = 12}, "apply-batch");
    ui::Text(c, "Apply to \u201c" + d.Details.BatchName + "\u201d", {.size = 16, .weight = ui::Bold, .wrap = true});
    ui::Gap(c);
    ui::Text(c,
             "Copy these fields from this draft to the " +
                 (n == 1 ? std::string("other draft") : fmt::format("{} other drafts", n)) + " in the batch:",
             {.size = 12.5, .color = c.theme.mutedText, .wrap = true});
    for (size_t i = 0; i < applyFields.size(); ++i) {
      ui::Gap(c);
      ui::Checkbox(c, applyFields[i].label, batch.fields[i]);
    }
    ui::Gap(c);
    ui::Text(c, "Similar clips still need descriptions that say how they differ.",
             {.size = 11.5, .color = c.theme.mutedText, .wrap = true});
    ui::Gap(c);
    ui::BeginRow(c, "apply-batch-actions", 10);
    ui::RowSpacer(c);
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Ghost})) batch.applying = false;
    ui::NextInRow(c);
    bool apply = ui::Button(c, "Apply", {.kind = ui::ButtonKind::Primary});
    ui::EndRow(c);
    ui::EndBox(c);
    // The press is acted on after the row and box are closed, so the layout calls stay paired.
    if (apply) {
      int changed = applyToBatch(d, batch.fields);
      batch.applying = false;
      saveDrafts(false);
      notify("success", fmt::format("Applied to {} drafts.", changed));
    }
  });
}

// ---------------------------------------------------------------------------
// The selection toolbar of the Drafts page

uint64_t app::readinessKey() {
  // Beyond checksEpoch, the jobs by name: a job ending as another starts
  // keeps the counts.
  uint64_t h = checksEpoch();
  // Each value is xored in and the result multiplied, so the order of the values matters as well
  // as the values.
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  // The array's address changes when the clips are reallocated, which makes the remembered
  // per-index readiness void.
  mix(uint64_t(reinterpret_cast<uintptr_t>(library.Clips.data())));
  for (const auto& [path, job] : uploads) mix(std::hash<std::string>{}(path));
  // The copied flag is mixed with the job's address, so an import that finishes copying changes
  // the key while the job is still listed. A null job adds 0.
  for (const auto& job : imports) mix(uint64_t(reinterpret_cast<uintptr_t>(job.get())) ^ uint64_t(job && job->copied));
  return h == 0 ? 1 : h;
}

// Works in two stages: readiness per clip, kept while readinessKey holds, and the totals over the
// ticks, kept while ticks and search hold too. The selected draft is then corrected on every call,
// so edits to it show without recounting the rest.
app::selectionFigures app::tickedFigures() {
  auto& m = selectionMemo;
  auto ticked = [this](const library::Clip& d) {
    auto it = batch.checked.find(d.ID);
    return it != batch.checked.end() && it->second;
  };
  const size_t n = library.Clips.size();
  uint64_t key = readinessKey();
  if (m.readinessKey != key || m.ready.size() != n) {
    m.readinessKey = key;
    // -1 means not yet checked. uploadable is asked only for ticked clips, so ticking one more
    // costs one check, not one for the whole library.
    m.ready.assign(n, -1);
    // Zero forces the recount below, because h is never left at 0.
    m.tickedKey = 0;
  }
  const auto& shown = shownDrafts();
  uint64_t h = key;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  std::hash<std::string> text;
  // The search decides which drafts are shown, and with them the unticked count.
  mix(text(search));
  for (const auto& [id, on] : batch.checked) mix(text(id) ^ uint64_t(on));
  if (h == 0) h = 1;
  if (m.tickedKey != h) {
    m.tickedKey = h;
    m.checked = m.local = m.unticked = 0;
    m.readyCount = 0;
    m.batchAt.assign(n, std::string());
    m.batches.clear();
    for (size_t i = 0; i < n; ++i) {
      const auto& d = library.Clips[i];
      if (!ticked(d)) continue;
      ++m.checked;
      // Asked before the test for uploaded clips, so ready covers all ticked clips while local and
      // batches cover local ones only.
      if (m.ready[i] < 0) m.ready[i] = uploadable(d) ? 1 : 0;
      m.readyCount += m.ready[i];
      if (!d.RemoteID.empty()) continue;
      ++m.local;
      m.batchAt[i] = d.Details.BatchName;
      ++m.batches[d.Details.BatchName];
    }
    // Counts shown drafts alone: "Select all" is offered for what the search lists, not for hidden
    // drafts.
    for (int i : shown) m.unticked += !ticked(library.Clips[size_t(i)]);
  }

  selectionFigures out;
  out.checked = m.checked;
  out.local = m.local;
  out.ready = m.readyCount;
  out.someUnchecked = m.unticked > 0;
  // The selected draft as it is now: its readiness and batch name.
  std::string_view was, now;
  bool mine = selected >= 0 && size_t(selected) < n && ticked(library.Clips[size_t(selected)]);
  if (mine) {
    const auto& d = library.Clips[size_t(selected)];
    // Swaps the remembered answer for the current one: with 5 ready including this draft, which
    // now fails, 5 + 0 - 1 gives 4. The remembered value cannot be -1 here, since the recount
    // checked every ticked clip.
    out.ready += (uploadable(d) ? 1 : 0) - m.ready[size_t(selected)];
    if (d.RemoteID.empty()) {
      was = m.batchAt[size_t(selected)];
      now = d.Details.BatchName;
    }
  }
  // The names the local drafts hold, with the selected one's changed.
  size_t names = m.batches.size();
  // Takes the old name out if only this draft held it and adds the new one if nobody did. With A
  // held once and B twice, renaming the A draft to B goes from 2 names to 1, so the selection
  // becomes shared.
  if (was != now) {
    auto old = m.batches.find(std::string(was));
    if (old != m.batches.end() && old->second == 1) --names;
    if (!m.batches.contains(std::string(now))) ++names;
  }
  out.shared = out.local == 0 || names == 1;
  // If the name changed and just one is left, it must be the new one, as the selected draft holds
  // it. Otherwise the map's single entry is the common name.
  if (out.local > 0 && out.shared) out.common = was != now ? std::string(now) : m.batches.begin()->first;
  return out;
}

void app::batchToolbar(ui::Ctx& c) {
  selectionFigures figures = tickedFigures();
  // The toolbar's room stays while drafts are listed, so that ticking the
  // first one shows it without moving the rows under the pointer.
  float& height = ui::Local<float>(c, "selection-height");
  const float top = ImGui::GetCursorScreenPos().y;
  if (figures.checked == 0 && !library.Clips.empty()) {
    if (height <= 0) {
      const ui::ButtonStyle button;
      // A first estimate before any bar has been measured: one line of button text, its padding,
      // and the 8 above and below that selectionBar's box adds.
      height = button.size * 1.3f + button.padding.top + button.padding.bottom + 2 * 8;
    }
    ImGui::Dummy(ImVec2(1, height));
  }
  if (figures.checked > 0) {
    const bool busy = uploadBusy();
    const bool noLocal = figures.local == 0;
    const int ready = figures.ready;
    const bool shared = figures.shared;
    const std::string& common = figures.common;
    std::string batchLabel = !shared ? "Batch: mixed" : common.empty() ? "Set batch name\u2026" : "Batch: " + common;

    bool selectAll = selectionBar(c, "drafts-selection", figures.checked, figures.someUnchecked && !busy, [&](ui::Ctx& c) {
      // The batch button gives way to the buttons after it.
      float after = 10 + buttonWidth(fmt::format("Upload {}", ready)) + 10 + buttonWidth("Remove\u2026") + 10 +
                    buttonWidth("Clear");
      if (gradeClip) after += 10 + buttonWidth("Paste grade");
      float room = std::max(80.0f, ui::RoomLeft(c) - after);
      std::string label = elide(batchLabel, 13, ui::SemiBold, room - 28);
      std::string tip = busy ? kUploadBusyTip : noLocal ? "Uploaded clips' batches are set in the Workspace" : "";
      if (ui::Button(c, label, {.kind = ui::ButtonKind::Outline, .width = std::min(buttonWidth(batchLabel), room),
                                .disabled = busy || noLocal, .tooltip = tip})) {
        batch.naming = true;
        // A mixed selection starts with an empty name, so no draft's batch is suggested for the
        // others.
        batch.name = shared ? common : std::string();
        // Leftover typing mode from an earlier dialog would open the text box at once; erasing it
        // starts with the list.
        batch.typing.erase("dialog");
        loadBatchNames();
      }
      if (gradeClip) {
        ui::NextInRow(c);
        if (ui::Button(c, "Paste grade",
                       {.kind = ui::ButtonKind::Outline, .disabled = busy || noLocal,
                        .tooltip = "The grade copied in the editor: " + gradeSummary(*gradeClip)})) {
          pasteGrade(checkedLocal());
        }
      }
      ui::NextInRow(c);
      std::string uploadTip = busy ? kUploadBusyTip
                              : size_t(ready) < figures.checked ? "Only drafts that pass the upload check"
                                                            : "";
      if (ui::Button(c, fmt::format("Upload {}", ready),
                     {.kind = ui::ButtonKind::Primary, .disabled = busy || ready == 0, .tooltip = uploadTip})) {
        uploadChecked();
      }
      ui::NextInRow(c);
      if (ui::Button(c, "Remove\u2026", {.kind = ui::ButtonKind::Ghost, .disabled = busy,
                                          .tooltip = busy ? kUploadBusyTip : "", .color = c.theme.danger})) {
        batch.removing = true;
      }
      ui::NextInRow(c);
      if (ui::Button(c, "Clear", {.kind = ui::ButtonKind::Ghost})) batch.checked.clear();
    });
    // Measured from the drawn bar, so the placeholder matches it once the ticks are cleared.
    height = ImGui::GetCursorScreenPos().y - top;
    // Applied after the bar is finished and only to shown drafts; ticks on drafts hidden by the
    // search are kept.
    if (selectAll) {
      for (int i : shownDrafts()) batch.checked[library.Clips[size_t(i)].ID] = true;
    }
  }
  // Called even with nothing ticked, since the dialogs depend on their own flags and not on the
  // bar.
  batchDialogs(c);
}

void app::setCheckedBatch() {
  // A name of only spaces becomes empty, which takes the drafts out of their batch.
  std::string name = base::TrimSpace(batch.name);
  for (library::Clip* d : checkedLocal()) d->Details.BatchName = name;
  batch.naming = false;
  batch.typing.erase("dialog");
  saveDrafts(false);
  notify("success", "Batch name set.");
}

void app::batchDialogs(ui::Ctx& c) {
  modalDialog(c, batch.removing, "Remove drafts?", [&](ui::Ctx& c) {
    // Looked up afresh on each frame, so the count and the wording follow the current ticks.
    auto checked = checkedClips();
    size_t n = checked.size();
    bool linked = std::any_of(checked.begin(), checked.end(), [](const library::Clip* d) { return !d->RemoteID.empty(); });
    ImGui::Dummy(ImVec2(420, 0));
    ui::BeginBox(c, {.width = 420, .gap = 14}, "remove-drafts");
    ui::Text(c, "Remove " + plural(int64_t(n), "draft") + "?", {.size = 16, .weight = ui::Bold, .wrap = true});
    ui::Gap(c);
    std::string text = n == 1 ? "The original file stays where it is; this draft, its metadata and Fernquill's working "
                                "copy are removed."
                              : "The original files stay where they are; these drafts, their metadata and Fernquill's "
                                "working copies are removed.";
    if (linked) text += " Uploaded clips stay in your RuvirIve Workspace.";
    ui::Text(c, text, {.size = 13, .color = c.theme.mutedText, .wrap = true});
    ui::Gap(c);
    ui::BeginRow(c, "remove-drafts-actions", 10);
    ui::RowSpacer(c);
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Ghost})) batch.removing = false;
    ui::NextInRow(c);
    bool remove = ui::Button(c, fmt::format("Remove {}", n), {.kind = ui::ButtonKind::Primary, .fill = c.theme.danger,
                                                              .border = c.theme.danger, .borderWidth = 1.0f});
    ui::EndRow(c);
    ui::EndBox(c);
    // Left until the dialog is fully drawn, because removing drafts invalidates the pointers in
    // checked.
    if (remove) removeChecked();
  });

  modalDialog(c, batch.naming, "Set batch name", [&](ui::Ctx& c) {
    auto local = checkedLocal();
    ImGui::Dummy(ImVec2(400, 0));
    ui::BeginBox(c, {.width = 400, .gap = 12}, "set-batch");
    ui::Text(c, "Set batch name", {.size = 16, .weight = ui::Bold, .wrap = true});
    ui::Gap(c);
    ui::Text(c,
             "For " + plural(int64_t(local.size()), "draft") +
                 ". Batches organize your clips on RuvirIve; agencies don't see them.",
             {.size = 12.5, .color = c.theme.mutedText, .wrap = true});
    ui::Gap(c);
    // Edits batch.name, not the drafts, so Cancel leaves their names as they were; setCheckedBatch
    // copies it over.
    batchNameField(c, "dialog", batch.name, true);
    ui::Gap(c);
    ui::BeginRow(c, "set-batch-actions", 10);
    ui::RowSpacer(c);
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Ghost})) batch.naming = false;
    ui::NextInRow(c);
    bool set = ui::Button(c, "Set", {.kind = ui::ButtonKind::Primary});
    ui::EndRow(c);
    ui::EndBox(c);
    if (set) setCheckedBatch();
  });
}

}  // namespace fernquill
