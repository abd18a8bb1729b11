// Revenue sharing: the share arithmetic, the pending sharer edits of
// Workspace clips with their save and copy, the "Revenue sharing" sections
// of the Workspace and Drafts inspectors, the curator badge, and the
// remembered collaborators the member picker offers again.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "app/errors.hpp"
#include "base/unicode.hpp"
#include "portal/collaborators.hpp"
#include "portal/session.hpp"
#include "ui/sliders.hpp"

namespace fernquill {

using namespace std::chrono_literals;

namespace {

// Sharer lists live in three places, and this code keeps them in step: Footage.Sharers is what the
// portal has saved, collab.edits holds unsaved lists by clip ID, and a draft has its own Sharers
// in the library. The Workspace card shows sharersOf, stores changes with setShareEdit and sends
// them with saveSharers, which on success drops the edit, mirrors the list to matching drafts and
// remembers its members. copySharers sends one clip's saved list to others in turn. Drafts have no
// pending step: their lists change in place and are saved in the background.
constexpr auto kSaveSharersLimit = 30s;
constexpr auto kCopyPerClip = 20s;
// This bounds what is added from the earlier members. A longer list given to rememberedList is
// kept whole.
constexpr size_t kRemembered = 12;

// text draws a text and names it by itself, for screen readers and tests.
ui::Rect text(ui::Ctx& c, std::string_view t, const ui::TextStyle& style) {
  ui::Rect r = ui::Text(c, t, style);
  ui::Name(c, t, r);
  return r;
}

// sliderHeight is five spacing units of the theme, or 20.
float sliderHeight(const ui::Ctx& c) { return c.theme.spacing > 0 ? 5 * c.theme.spacing : 20; }

bool linkButton(ui::Ctx& c, std::string_view label, bool disabled) {
  return ui::Button(c, label, {.kind = ui::ButtonKind::Bare, .disabled = disabled, .size = 12.5,
                               .padding = ui::Pad::All(0), .color = c.theme.accent});
}

// Curators are not part of this sum. It serves the drafts, which have none.
int64_t sumShares(const std::vector<portal::Collaborator>& list) {
  int64_t n = 0;
  for (const auto& m : list) n += m.Share;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shares

int64_t roundShare(double value) { return static_cast<int64_t>(std::llround(value)); }

// Order counts, and only ID and share are compared. The same two members in another order are a
// difference, while a changed name is not.
bool sameShares(const std::vector<portal::Collaborator>& a, const std::vector<portal::Collaborator>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].ID != b[i].ID || a[i].Share != b[i].Share) return false;
  }
  return true;
}

std::string shareNames(const std::vector<portal::Collaborator>& sharers,
                       const std::vector<portal::Collaborator>& curators) {
  // Curators come before sharers: a curator A with 10% and a sharer B with 20% give "curator A
  // 10%, B 20%".
  std::vector<std::string> parts;
  for (const auto& m : curators) parts.push_back(fmt::format("curator {} {}%", m.Name, m.Share));
  for (const auto& m : sharers) parts.push_back(fmt::format("{} {}%", m.Name, m.Share));
  return fmt::format("{}", fmt::join(parts, ", "));
}

std::string shareSummary(const std::vector<portal::Collaborator>& sharers,
                         const std::vector<portal::Collaborator>& curators) {
  // The empty result lets a caller tell a clip that is not shared from one with a summary.
  if (sharers.empty() && curators.empty()) return {};
  return fmt::format("Shared with {}. You keep {}%.", shareNames(sharers, curators),
                     portal::OwnerShare(sharers, curators));
}

std::vector<portal::Collaborator> rememberedList(const std::vector<portal::Collaborator>& given,
                                                 const std::vector<portal::Collaborator>& earlier) {
  // The given members come first and keep their order; earlier ones fill up to 12 places, skipping
  // IDs already there. Given A and B, with B and C from earlier, the result is A, B, C, with B as
  // given now.
  std::vector<portal::Collaborator> out = given;
  std::set<std::string> ids;
  for (const auto& m : given) ids.insert(m.ID);
  for (const auto& m : earlier) {
    if (out.size() >= kRemembered) break;
    if (ids.insert(m.ID).second) out.push_back(m);
  }
  return out;
}

portal::Collaborator withDefaultShare(portal::Collaborator member, int64_t share) {
  // A share already within the limits, both ends included, is kept. The default itself is not
  // checked, so the caller must pass one that is in range.
  if (member.Share < portal::kMinShare || member.Share > portal::kMaxShare) member.Share = share;
  return member;
}

void app::rememberCollaborators(const std::vector<portal::Collaborator>& list) {
  // An empty list would change nothing, so the settings are not written for it.
  if (list.empty()) return;
  settings.Collaborators = rememberedList(list, settings.Collaborators);
  saveSettings();
}

// ---------------------------------------------------------------------------
// Pending edits

std::vector<portal::Collaborator> app::sharersOf(const portal::Footage& f) const {
  // An edit counts even when its list is empty: that means the last sharer was removed and not yet
  // saved. Only without an edit do the saved sharers show.
  if (auto it = collab.edits.find(f.ID); it != collab.edits.end() && it->second) return it->second->list;
  return f.Sharers;
}

bool app::sharingDirty(const portal::Footage& f) const {
  auto it = collab.edits.find(f.ID);
  return it != collab.edits.end() && it->second && !sameShares(it->second->list, f.Sharers);
}

void app::setShareEdit(const portal::Footage& f, std::vector<portal::Collaborator> list) {
  // An edit that exists keeps its object and only gets a new list. saveSharers compares that
  // pointer later to know whether the edit is still the one it sent.
  auto& e = collab.edits[f.ID];
  if (!e) e = std::make_shared<shareEdit>();
  e->list = std::move(list);
}

void app::carrySharers(const library::Clip& d, const portal::Footage& f) {
  // The sharers written after an upload may never have arrived (the
  // program ended while it applied them); they would be lost for good.
  if (d.Sharers.empty() || !f.Sharers.empty() || !f.CanShare() || collab.edits.contains(f.ID) ||
      uploads.contains(d.Path)) {
    return;
  }
  // The list becomes a pending edit and is not sent: the card shows it as unsaved until the user
  // saves or reverts it.
  setShareEdit(f, d.Sharers);
}

void app::mirrorSharers(const std::string& footageID, const std::vector<portal::Collaborator>& list) {
  // A clip left shared with nobody on purpose is not offered the draft's
  // old sharers again.
  std::vector<size_t> changed;
  for (size_t i = 0; i < library.Clips.size(); ++i) {
    auto& d = library.Clips[i];
    // An empty ID must match nothing, because each draft not yet uploaded has an empty RemoteID.
    // Drafts that already have this list are skipped, so they cause no write.
    if (footageID.empty() || d.RemoteID != footageID || sameShares(d.Sharers, list)) continue;
    d.Sharers = list;
    changed.push_back(i);
  }
  if (!changed.empty()) saveDraftsInBackground(&changed);
}

// ---------------------------------------------------------------------------
// Rows

bool app::shareRows(ui::Ctx& c, std::vector<portal::Collaborator>& list, bool disabled) {
  bool changed = false;
  // The removal waits until the loop is done. Erasing inside it would shift the rows still to be
  // drawn and leave m pointing at another member.
  std::optional<size_t> removed;
  for (size_t i = 0; i < list.size(); ++i) {
    auto& m = list[i];
    // Keyed by member: a slider keeps its drag while rows above it go.
    ImGui::PushID(m.ID.c_str());
    ui::BeginRow(c, "share-row", 8);
    avatar(c, 22, m);
    ui::NextInRow(c);
    // The name gets what the fixed parts leave: slider 96, percentage 34 and button 24, each with
    // a gap of 8, are 178 in all. With 300 left after the avatar, the name gets 122. These numbers
    // must change together with the widths passed below.
    float nameW = std::max(1.0f, ui::RoomLeft(c) - (96 + 8 + 34 + 8 + 24 + 8));
    text(c, m.Name, {.size = 13, .oneLine = true, .width = nameW});
    ui::NextInRow(c);
    ImGui::BeginDisabled(disabled);
    double value = double(m.Share);
    auto slid = ui::ValueSlider(c, m.Name + "'s share", value, 1, 99, 1, 96, sliderHeight(c));
    ImGui::EndDisabled();
    if (slid.changed && !disabled) {
      // The slider works on a double, the share is a whole number. Only a new whole number counts
      // as a change: from 12, a drag to 12.4 changes nothing and one to 12.6 gives 13. This saves
      // callers from storing an edit for each tiny movement.
      int64_t share = roundShare(value);
      if (share != m.Share) {
        m.Share = share;
        changed = true;
      }
    }
    ui::NextInRow(c);
    ui::Text(c, fmt::format("{}%", m.Share),
             {.size = 12.5, .color = c.theme.mutedText, .tabular = true, .width = 34, .align = ui::Align::End});
    ui::NextInRow(c);
    if (ui::IconButton(c, "x", "Remove " + m.Name, 24, 14, disabled) && !disabled) removed = i;
    ui::EndRow(c);
    ImGui::PopID();
  }
  if (removed) {
    list.erase(list.begin() + std::ptrdiff_t(*removed));
    changed = true;
  }
  return changed;
}

void app::lockedShareRow(ui::Ctx& c, std::string_view label, std::string_view tooltip,
                         const portal::Collaborator& member) {
  // The prefix keeps this row's ID apart from the one shareRows uses for the same member.
  ImGui::PushID(("locked:" + member.ID).c_str());
  ui::BeginBox(c, {}, "locked-row");
  ui::BeginRow(c, "locked", 8);
  avatar(c, 22, member);
  ui::NextInRow(c);
  // Without a label neither its width nor its gap is taken off, so the name gets that room.
  float labelW = label.empty() ? 0 : ui::MeasureText(label, 11.5).x + 8;
  float nameW = std::max(1.0f, ui::RoomLeft(c) - (12 + 8 + labelW + 34 + 8));
  text(c, member.Name, {.size = 13, .oneLine = true, .width = nameW});
  ui::NextInRow(c);
  ui::IconView(c, "lock", 12, c.theme.mutedText);
  if (!label.empty()) {
    ui::NextInRow(c);
    ui::Text(c, label, {.size = 11.5, .color = c.theme.mutedText});
  }
  ui::NextInRow(c);
  ui::Text(c, fmt::format("{}%", member.Share), {.size = 12.5, .tabular = true, .width = 34, .align = ui::Align::End});
  ui::EndRow(c);
  ui::EndBox(c);
  if (!tooltip.empty()) ui::Tooltip(c, tooltip);
  ImGui::PopID();
}

void curationBadge(ui::Ctx& c, const portal::Footage& f) {
  // A clip without a curator gets no badge. This check also makes the use of the first curator
  // below valid.
  if (f.Curators.empty()) return;
  // The status is compared in lower case. Any other status, an empty one included, reads "With
  // curator".
  bool done = base::ToLower(f.CurationStatus) == "completed";
  std::string label = done ? "Curated" : "With curator";
  ui::Rect r = toneBadge(c, label, done ? c.theme.success : c.theme.accent);
  ui::Name(c, label, r);
  ui::Tooltip(c, "Curator: " + f.Curators.front().Name);
}

// ---------------------------------------------------------------------------
// The Workspace card

std::vector<portal::Footage> app::shareTargets(const portal::Footage& f) {
  std::vector<portal::Footage> out;
  for (auto& t : wsCheckedClips()) {
    // The clip itself is left out, and so are clips of a project, because the project sets who
    // shares in them.
    if (t.ID != f.ID && t.ProjectID.empty()) out.push_back(std::move(t));
  }
  return out;
}

void app::sharingCard(ui::Ctx& c, const portal::Footage& f) {
  // An edit back at the saved list is no edit.
  if (auto it = collab.edits.find(f.ID);
      it != collab.edits.end() && it->second && !it->second->saving && sameShares(it->second->list, f.Sharers)) {
    collab.edits.erase(it);
  }
  std::vector<portal::Collaborator> shown = sharersOf(f);
  // contains is asked first, because operator[] would add an empty entry for each clip that is
  // merely shown.
  auto edit = collab.edits.contains(f.ID) ? collab.edits[f.ID] : nullptr;
  // copying is one flag for all clips, so a running copy locks the sharing controls of each card,
  // not just those of the clips it writes to.
  const bool busy = (edit && edit->saving) || collab.copying;
  // Also open while the edit is unsaved: removing the last sharer must
  // not fold away the save button.
  const bool openByDefault =
      !shown.empty() || !f.Curators.empty() || !f.NoteToOwner.empty() || sharingDirty(f);
  const std::string hint = fmt::format("You keep {}%", portal::OwnerShare(shown, f.Curators));

  section(c, "share", "Revenue sharing", openByDefault, sectionHint(c, hint), [&](ui::Ctx& c) {
    ui::BeginBox(c, {.gap = 10}, "sharing-body");
    bool first = true;
    auto next = [&] {
      if (!first) ui::Gap(c);
      first = false;
    };
    if (!f.ProjectID.empty()) {
      // A project's clip: the project decides who shares.
      for (const auto& m : f.Curators) {
        next();
        lockedShareRow(c, "Curator", "", m);
      }
      // The saved sharers are shown here and not a pending edit, and the body ends early, so a
      // project's clip gets no controls to change them.
      for (const auto& m : f.Sharers) {
        next();
        lockedShareRow(c, "", "", m);
      }
      next();
      text(c, "This clip belongs to a collaboration project, which sets who shares in it.",
           {.size = 12, .color = c.theme.mutedText, .wrap = true});
      next();
      externalLink(c, "Open My Collaboration", webOrigin() + "/my-ruvirive/my-collaboration");
      ui::EndBox(c);
      return;
    }
    if (shown.empty() && f.Curators.empty()) {
      next();
      text(c,
           "Not shared. Add the members who helped make this clip (a model, a second shooter, an editor) to pay "
           "them a percentage of every sale.",
           {.size = 12, .color = c.theme.mutedText, .wrap = true});
    }
    for (const auto& m : f.Curators) {
      next();
      lockedShareRow(c, "Curator", "A curator's share can't be changed once assigned", m);
    }
    if (!f.NoteToOwner.empty()) {
      next();
      text(c, "Curator's note: " + f.NoteToOwner, {.size = 12.5, .wrap = true});
    }
    if (!shown.empty()) {
      next();
      // The rows work on a copy, which becomes an edit only if something changed. Just looking at
      // a clip thus never creates one.
      std::vector<portal::Collaborator> rows = shown;
      ui::BeginBox(c, {.gap = 6}, "share-rows");
      bool changed = shareRows(c, rows, busy);
      ui::EndBox(c);
      if (changed) {
        setShareEdit(f, rows);
        // The rest of this frame, the check for problems above all, must see the new list.
        shown = rows;
      }
    }
    next();
    ui::BeginRow(c, "share-actions", 8);
    if (outlineButton(c, "Add sharer\u2026", busy)) {
      // The picker answers later, when the workspace may have been loaded again and f may be gone.
      // So only the ID is kept and the clip is looked up anew; if it is no longer listed, the
      // choice is dropped.
      std::string id = f.ID;
      pickSharer({shown, f.Curators}, [this, id](const portal::Collaborator& m) {
        const portal::Footage* listed = nullptr;
        for (const auto& item : ws.items) {
          if (item.ID == id) listed = &item;
        }
        if (!listed) return;
        // The list is read again at this point, so changes made since the picker opened are not
        // lost.
        auto list = sharersOf(*listed);
        list.push_back(m);
        setShareEdit(*listed, std::move(list));
      });
    }
    ui::NextInRow(c);
    const bool hasCurator = !f.Curators.empty();
    bool assign = ui::Button(c, "Assign curator\u2026",
                             {.kind = ui::ButtonKind::Outline, .disabled = busy || hasCurator,
                              .tooltip = hasCurator ? "A clip has one curator" : ""});
    if (assign && !busy && !hasCurator) pickCurator(f);
    ui::EndRow(c);

    // These branches are exclusive. Copying is offered only for a clip with no unsaved edit,
    // because copySharers sends the saved list and not the one being edited.
    if (sharingDirty(f)) {
      std::string problem = portal::ShareProblem(shown, f.Curators);
      next();
      problemText(c, problem, "Sharers are paid their percentage of every sale, for as long as the clip sells.");
      next();
      ui::BeginRow(c, "share-save", 8);
      bool saving = edit && edit->saving;
      // The button takes the row's room less the gap of 8 and the 80 of "Revert": with 300 it is
      // 212 wide.
      if (ui::Button(c, saving ? "Saving\u2026" : "Save sharing",
                     {.kind = ui::ButtonKind::Primary, .width = std::max(1.0f, ui::RoomLeft(c) - 8 - 80),
                      .disabled = busy || !problem.empty()})) {
        saveSharers(f);
      }
      ui::NextInRow(c);
      if (ui::Button(c, "Revert", {.kind = ui::ButtonKind::Plain, .width = 80, .disabled = busy}) && !busy) {
        // With the edit gone, sharersOf returns the saved sharers again.
        collab.edits.erase(f.ID);
      }
      ui::EndRow(c);
    } else if (collab.copying) {
      next();
      ui::BeginRow(c, "share-copying", 8);
      ui::Spinner(c, 12);
      ui::NextInRow(c);
      text(c, "Copying sharers\u2026", {.size = 12, .color = c.theme.mutedText});
      ui::EndRow(c);
    } else if (auto targets = shareTargets(f); !targets.empty()) {
      next();
      std::string what = targets.size() == 1 ? std::string("checked clip")
                                             : fmt::format("{} checked clips", targets.size());
      if (linkButton(c, fmt::format("Copy these sharers to the {}\u2026", what), false)) collab.copyOpen = true;
    }
    ui::EndBox(c);
  });
  copySharersDialog(c, f);
}

void app::saveSharers(const portal::Footage& f) {
  auto it = collab.edits.find(f.ID);
  if (it == collab.edits.end() || !it->second || it->second->saving) return;
  auto edit = it->second;
  // The button is disabled for a list with a problem, but the rule is checked here again, so no
  // other caller can send one.
  if (!portal::ShareProblem(edit->list, f.Curators).empty()) return;
  edit->saving = true;
  // The call and its result use this copy, so what is recorded as saved is exactly what was sent.
  auto list = edit->list;
  remoteCall(
      kSaveSharersLimit,
      [list, f](const base::Context& ctx, portal::Session& session) { return session.SetSharers(ctx, list, f); },
      [edit] { edit->saving = false; },
      [this, edit, list, id = f.ID](const base::Status& result) {
        if (!result) {
          // On failure the edit stays, with saving switched off, so the user can try again or
          // revert.
          notify("error", "Couldn't save the sharers: " + result.error().Text());
          return;
        }
        // The listed clip gets the saved sharers at once. Otherwise, with the edit dropped, the
        // card would show the old list until loadWorkspace has finished.
        for (auto& item : ws.items) {
          if (item.ID == id) item.Sharers = list;
        }
        ++wsRevision;
        // The edit is dropped only if it is still the same object. One begun for this clip after
        // the old was removed stays.
        if (auto it = collab.edits.find(id); it != collab.edits.end() && it->second == edit) collab.edits.erase(it);
        mirrorSharers(id, list);
        rememberCollaborators(list);
        notify("success", "Sharing saved to RuvirIve.");
        loadWorkspace();
      });
}

void app::copySharersDialog(ui::Ctx& c, const portal::Footage& f) {
  if (!collab.copyOpen) return;
  // The targets are worked out again on each frame from the checked clips, so the number in the
  // title and the clips copied to come from the same list.
  auto targets = shareTargets(f);
  bool copy = false;
  modalDialog(c, collab.copyOpen, "Copy sharers?", [&](ui::Ctx& c) {
    ImGui::Dummy(ImVec2(440, 0));
    ui::BeginBox(c, {.width = 440, .gap = 14}, "copy-sharers");
    text(c, fmt::format("Copy sharers to {}?", plural(int64_t(targets.size()), "clip")),
         {.size = 16, .weight = ui::Bold, .wrap = true});
    ui::Gap(c);
    std::string body = f.Sharers.empty()
                           ? std::string("They will have no sharers, like this clip.")
                           : "They will be shared with " + shareNames(f.Sharers, {}) +
                                 ", replacing the sharers they have now.";
    text(c, body + " Curators stay as they are.", {.size = 13, .color = c.theme.mutedText, .wrap = true});
    ui::Gap(c);
    ui::BeginRow(c, "copy-sharers-actions", 10);
    ui::RowSpacer(c);
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Plain})) collab.copyOpen = false;
    ui::NextInRow(c);
    copy = ui::Button(c, "Copy", {.kind = ui::ButtonKind::Primary, .disabled = targets.empty()}) && !targets.empty();
    ui::EndRow(c);
    ui::EndBox(c);
  });
  if (copy) copySharers(targets, f);
}

void app::copySharers(const std::vector<portal::Footage>& targets, const portal::Footage& source) {
  // The dialog closes even if nothing is copied, as with no targets or a copy already running.
  collab.copyOpen = false;
  if (collab.copying || targets.empty()) return;
  collab.copying = true;
  // This is the source clip's saved list, copied because the workspace may be loaded again while
  // the call runs.
  auto list = source.Sharers;
  // The clips done, and the clip that failed with its own error.
  struct progress {
    int done = 0;
    std::string failed;
    base::Error cause;
  };
  // Shared between the call and its result. The targets are handled in order, so done also tells
  // which ones succeeded: the first done of them.
  auto done = std::make_shared<progress>();
  // One limit covers the whole run and grows with it, with one share to spare: three clips get 4 x
  // 20 = 80 seconds.
  auto limit = kCopyPerClip * int64_t(targets.size() + 1);
  remoteCall(
      limit,
      [targets, list, done](const base::Context& ctx, portal::Session& session) -> base::Status {
        for (const auto& t : targets) {
          if (auto r = session.SetSharers(ctx, list, t); !r) {
            done->failed = t.FileName;
            done->cause = r.error();
            // The first failure ends the run, and the clips after it are not tried. If the third
            // of five fails, done is 2 and the message says 2 of 5.
            return base::Fail(base::Error::Wrap(t.FileName, r.error()));
          }
          ++done->done;
        }
        return {};
      },
      [this, targets] {
        collab.copying = false;
        for (const auto& t : targets) collab.edits.erase(t.ID);
      },
      [this, targets, list, done](const base::Status& result) {
        // Drafts are updated only for clips that were really written, also when the run failed
        // partway.
        for (int i = 0; i < done->done && size_t(i) < targets.size(); ++i) mirrorSharers(targets[size_t(i)].ID, list);
        if (!result) {
          // failed is empty if the call ended for a reason other than a clip's own error; then the
          // call's error is shown. Otherwise the clip's own error is used, so its name appears
          // only once.
          std::string why = done->failed.empty() ? plainErr(result.error())
                                                 : done->failed + ": " + plainErr(done->cause);
          notifyAsIs("warning", fmt::format("Copied to {} of {} clips. {}", done->done, targets.size(), why));
        } else {
          notify("success", fmt::format("Sharers copied to {}.", plural(done->done, "clip")));
        }
        // The reload follows a failed run too, since the clips before the failure have new
        // sharers.
        loadWorkspace();
      });
}

// ---------------------------------------------------------------------------
// The draft card

int app::shareWithBatch(const library::Clip& d) {
  // Drafts without a batch name are not a batch. Without this check all unnamed drafts would get
  // the same sharers.
  if (d.Details.BatchName.empty()) return 0;
  const std::string id = d.ID, batchName = d.Details.BatchName;
  const auto sharers = d.Sharers;
  int n = 0;
  for (auto& other : library.Clips) {
    // Drafts that already have a RemoteID are skipped: their sharers are changed in the Workspace.
    // The rest are overwritten, even if they have sharers of their own.
    if (other.ID == id || !other.RemoteID.empty() || other.Details.BatchName != batchName) continue;
    other.Sharers = sharers;
    ++n;
  }
  if (n > 0) saveDraftsInBackground();
  return n;
}

void app::draftSharingCard(ui::Ctx& c, library::Clip& d) {
  const bool uploading = uploads.contains(d.Path);
  const std::string hint =
      d.Sharers.empty() ? std::string("Just you") : fmt::format("You keep {}%", 100 - sumShares(d.Sharers));
  section(c, "share", "Revenue sharing", !d.Sharers.empty(), sectionHint(c, hint), [&](ui::Ctx& c) {
    ui::BeginBox(c, {.gap = 10}, "draft-sharing");
    bool first = true;
    auto next = [&] {
      if (!first) ui::Gap(c);
      first = false;
    };
    if (!d.Sharers.empty()) {
      next();
      ui::BeginBox(c, {.gap = 6}, "share-rows");
      // The draft's own list is edited in place, without a pending edit or a save button. While
      // the upload runs, the rows are locked.
      bool changed = shareRows(c, d.Sharers, uploading);
      ui::EndBox(c);
      // Written in the background: a slider drag never waits for the disk.
      if (changed) saveDraftsInBackground();
    }
    // Asked again, because shareRows may just have removed the last sharer. The hint at the end of
    // the card then shows in this same frame.
    if (!d.Sharers.empty()) {
      next();
      problemText(c, portal::ShareProblem(d.Sharers, {}),
                  "Set on RuvirIve right after the upload. A curator is assigned in the Workspace.");
    }
    next();
    if (linkButton(c, "Add sharer\u2026", uploading) && !uploading) {
      pickSharer({d.Sharers}, [this, id = d.ID](const portal::Collaborator& m) {
        // The draft is looked up by ID when the picker answers, since it may have been removed or
        // moved in the list by then. If it is gone, nothing is added.
        library::Clip* draft = library.ByID(id);
        if (!draft) return;
        draft->Sharers.push_back(m);
        saveDraftsInBackground();
      });
    }
    if (int others = batchSize(d); !d.Sharers.empty() && others >= 1) {
      next();
      std::string what = others == 1 ? std::string("other draft") : fmt::format("{} other drafts", others);
      if (linkButton(c, fmt::format("Use for the {} in \u201c{}\u201d", what, d.Details.BatchName), uploading) &&
          !uploading) {
        int n = shareWithBatch(d);
        notify("success", fmt::format("Sharers copied to {}.", plural(n, "draft")));
      }
    }
    if (d.Sharers.empty()) {
      next();
      text(c, "Members who share in this clip's sales, such as a model or a second shooter.",
           {.size = 11.5, .color = c.theme.mutedText, .wrap = true});
    }
    ui::EndBox(c);
  });
}

}  // namespace fernquill
