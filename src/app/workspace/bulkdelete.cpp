// The Workspace selection: the ticks of the Workspace table, the toolbar
// of the ticked clips, and deleting clips from the portal.
#include <fmt/format.h>

#include <algorithm>

#include "app/app.hpp"
#include "base/unicode.hpp"

namespace fernquill {

// Gathers the ticked clips from the loaded list on each call. A tick whose clip is busy or no
// longer listed stays in wsChecked but is left out here, so counts and deletions cover only clips
// that can be acted on.
std::vector<portal::Footage> app::wsCheckedClips() {
  std::vector<portal::Footage> out;
  for (const auto& f : ws.items) {
    if (batch.wsChecked.contains(f.ID) && !editFor(f)->busy()) out.push_back(f);
  }
  return out;
}

void app::wsCheckbox(ui::Ctx& c, const std::string& label, const portal::Footage& f) {
  bool on = batch.wsChecked.contains(f.ID);
  // The box alone, centred in its column; the label only names it.
  ImVec2 p = ImGui::GetCursorScreenPos();
  // Half of the room left beside the 16 px box goes in front of it: 100 px of room gives an offset
  // of 42. The clamp keeps the box from moving left in a narrower column.
  ImGui::SetCursorScreenPos(ImVec2(p.x + std::max(0.0f, (ui::RoomLeft(c) - 16) / 2), p.y));
  bool changed = ui::Checkbox(c, "", on, editFor(f)->busy());
  ui::NameLastItem(c, "Select " + label);
  if (changed) {
    if (on) batch.wsChecked.insert(f.ID);
    else batch.wsChecked.erase(f.ID);
  }
}

void app::wsBatchToolbar(ui::Ctx& c) {
  auto ticked = wsCheckedClips();
  if (!ticked.empty()) {
    const auto shown = wsShown();
    // Offers to tick more only while a shown clip is neither ticked nor busy, the same test that
    // decides below which clips get ticked.
    bool more = std::any_of(shown.begin(), shown.end(), [&](const portal::Footage* f) {
      return !batch.wsChecked.contains(f->ID) && !editFor(*f)->busy();
    });
    bool all = selectionBar(c, "ws-selection", ticked.size(), more, [&](ui::Ctx& c) {
      if (ui::Button(c, fmt::format("Delete {} from RuvirIve\u2026", ticked.size()),
                     {.kind = ui::ButtonKind::Ghost, .color = c.theme.danger})) {
        // Only raises the flag; modalDialog further down reads it in this same call.
        batch.wsDeleting = true;
      }
      ui::NextInRow(c);
      if (ui::Button(c, "Clear", {.kind = ui::ButtonKind::Ghost})) batch.wsChecked.clear();
    });
    if (all) {
      for (const auto* f : shown) {
        if (!editFor(*f)->busy()) batch.wsChecked.insert(f->ID);
      }
    }
    ui::Gap(c);
  }

  // Stands outside the block for ticked clips, so an open dialog is still drawn when no clip is
  // left to count.
  modalDialog(c, batch.wsDeleting, "Delete from RuvirIve?", [&](ui::Ctx& c) {
    // Gathered anew on each draw, so the number shown and the clips handed to deleteClips are the
    // same list.
    auto clips = wsCheckedClips();
    size_t n = clips.size();
    ImGui::Dummy(ImVec2(420, 0));
    ui::BeginBox(c, {.width = 420, .gap = 14}, "ws-delete-checked");
    ui::Text(c, "Delete " + plural(int64_t(n), "clip") + " from RuvirIve?",
             {.size = 16, .weight = ui::Bold, .wrap = true});
    ui::Gap(c);
    ui::Text(c,
             n == 1 ? "It and its metadata will be removed from your Workspace. This can't be undone. Your local file "
                      "is not affected."
                    : "They and their metadata will be removed from your Workspace. This can't be undone. Your local "
                      "files are not affected.",
             {.size = 13, .color = c.theme.mutedText, .wrap = true});
    ui::Gap(c);
    ui::BeginRow(c, "ws-delete-checked-actions", 10);
    ui::RowSpacer(c);
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Ghost})) batch.wsDeleting = false;
    ui::NextInRow(c);
    // The click is kept and acted on after EndRow and EndBox, so the layout is closed before the
    // deletion starts.
    bool del = ui::Button(c, fmt::format("Delete {}", n), {.kind = ui::ButtonKind::Primary, .fill = c.theme.danger,
                                                            .border = c.theme.danger, .borderWidth = 1.0f});
    ui::EndRow(c);
    ui::EndBox(c);
    if (del) deleteClips(clips);
  });
}

// Closes the dialog, marks the clips as being deleted and sends them to the portal in one call.
// Clips that are busy are skipped, and if none remain nothing is sent.
void app::deleteClips(const std::vector<portal::Footage>& clips) {
  batch.wsDeleting = false;
  std::vector<portal::Footage> kept;
  // Shared pointers, so the callback can still clear the deleting flag after forgetDeleted has
  // erased the entries from wsEdits.
  std::vector<std::shared_ptr<wsEdit>> edits;
  for (const auto& f : clips) {
    auto e = editFor(f);
    if (e->busy()) continue;
    kept.push_back(f);
    edits.push_back(e);
  }
  if (kept.empty()) return;
  for (auto& e : edits) e->deleting = true;
  auto limit = kept.size() == 1 ? std::chrono::seconds(30) : std::chrono::seconds(60);
  remoteCall(
      limit,
      [kept](const base::Context& ctx, portal::Session& session) -> base::Status { return session.Delete(ctx, kept); },
      [edits] {
        // Clears the mark on the same edit objects that were marked above, without looking them up
        // by ID again.
        for (auto& e : edits) e->deleting = false;
      },
      [this, kept](const base::Status& result) {
        if (!result) {
          notify("error", "Couldn't delete: " + result.error().Text());
        } else {
          // Local state is dropped only after success; a failed deletion leaves ticks, edits and
          // draft links as they were.
          forgetDeleted(kept);
          if (kept.size() == 1) {
            notify("success",
                   fmt::format("Deleted \u201c{}\u201d from your RuvirIve Workspace.", kept.front().FileName));
          } else {
            notify("success", fmt::format("Deleted {} clips from your RuvirIve Workspace.", kept.size()));
          }
        }
        // Reloads after a failure too, so the table is refreshed from the portal whatever the
        // outcome.
        loadWorkspace();
      });
}

void app::forgetDeleted(const std::vector<portal::Footage>& clips) {
  std::set<std::string> ids;
  for (const auto& f : clips) {
    wsEdits.erase(f.ID);
    batch.wsChecked.erase(f.ID);
    ids.insert(f.ID);
  }
  // The IDs are collected first, so the drafts are unlinked in one call for the whole batch.
  unlinkDrafts(ids);
}

}  // namespace fernquill
