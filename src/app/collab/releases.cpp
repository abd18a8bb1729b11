// Model and property releases of a Workspace clip: loading the account's
// releases for the clip, the operations that change them, the Releases
// card, and its model-details and delete dialogs.
#include "app/collab/releases.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <memory>

#include "app/app.hpp"
#include "app/errors.hpp"
#include "base/task.hpp"
#include "portal/session.hpp"
#include "portal/settings.hpp"
#include "ui/inputs.hpp"

namespace fernquill {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Drawing the card drives everything here: releasesCard asks releasesFor for the clip's state,
// which starts loadReleases when nothing is loaded yet, and later frames draw whatever the state
// holds. The buttons call the operation methods, which build a remote call and hand it to
// releaseOp; that runs one operation at a time per clip and reloads both lists afterwards, whether
// it worked or not. Callbacks hold the releaseState by shared_ptr, so it outlives the frame that
// began the call. The two dialogs are part of the same state: they show while details or deleting
// is set.
constexpr auto kReleaseLoadLimit = 30s;
// This limit covers all requests of one operation together. Uploading a property release, for
// example, sends the file and then the clip's new list within these 120 seconds.
constexpr auto kReleaseOpLimit = 120s;

// withRelease is the list followed by one release.
std::vector<portal::Release> withRelease(std::vector<portal::Release> list, const portal::Release& r) {
  // The list comes by value, so the caller's own stays as it was. There is no check for
  // duplicates: a release already in the list would be in the result twice.
  list.push_back(r);
  return list;
}

// text draws a text and names it by itself, for screen readers and tests.
ui::Rect text(ui::Ctx& c, std::string_view t, const ui::TextStyle& style) {
  ui::Rect r = ui::Text(c, t, style);
  ui::Name(c, t, r);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// The state

std::vector<portal::Release> releaseState::attached(std::string_view footageID) const {
  // The result holds copies, so a caller may keep it in a callback or move from it while a reload
  // replaces model and property.
  std::vector<portal::Release> out;
  for (const auto* list : {&model, &property}) {
    for (const auto& r : *list) {
      if (r.Attached(footageID)) out.push_back(r);
    }
  }
  return out;
}

// The lists loaded for a clip hold its attached releases and the others together, and Attached
// tells them apart. Each release is thus in exactly one of the two results: of five loaded with
// two attached, three come back here.
std::vector<portal::Release> releaseState::earlier(std::string_view footageID) const {
  std::vector<portal::Release> out;
  for (const auto* list : {&model, &property}) {
    for (const auto& r : *list) {
      if (!r.Attached(footageID)) out.push_back(r);
    }
  }
  return out;
}

std::shared_ptr<releaseState> app::releasesFor(const portal::Footage& f) {
  // The lookup adds an empty pointer for a clip seen for the first time. It is filled at once, so
  // the caller never gets null.
  auto& st = releases[f.ID];
  if (!st) st = std::make_shared<releaseState>();
  // This is reached while drawing, so it must not start a load on every frame. A running load, a
  // completed one or an error in err each hold it back; without the check of err, a failing load
  // would be repeated frame after frame. With no session or window the state stays blank, and a
  // later frame tries again.
  if (!st->loaded && !st->loading && st->err.empty() && signIn.session && window) loadReleases(f.ID, st);
  return st;
}

void app::loadReleases(const std::string& id, const std::shared_ptr<releaseState>& st) {
  // Set before the call goes out, so that the next frame's releasesFor sees a load under way.
  st->loading = true;
  // The call collects its answers here and not in the releaseState, which only the UI thread may
  // touch. The result callback moves them over.
  struct lists {
    std::vector<portal::Release> model, property;
  };
  auto got = std::make_shared<lists>();
  remoteCall(
      kReleaseLoadLimit,
      [id, got](const base::Context& ctx, portal::Session& session) -> base::Status {
        auto model = session.Releases(ctx, "M", id);
        // Both kinds must load. If either request fails, got stays empty and the lists in the
        // state are left alone, so the card never mixes new model releases with old property ones.
        if (!model) return base::Fail(model.error());
        auto property = session.Releases(ctx, "P", id);
        if (!property) return base::Fail(property.error());
        got->model = std::move(*model);
        got->property = std::move(*property);
        return {};
      },
      [st] { st->loading = false; },
      [this, st, got](const base::Status& result) {
        if (!result) {
          // A load's error also takes the place of an operation's error that was still shown. With
          // opErr false, the next successful load may clear it.
          st->err = "Couldn't load releases: " + plainErr(result.error());
          st->opErr = false;
        } else {
          st->loaded = true;
          // An operation's error stays until the next operation or "Try
          // again"; a successful load clears only a load's error.
          if (!st->opErr) st->err.clear();
          st->model = std::move(got->model);
          st->property = std::move(got->property);
        }
        // The result can arrive while no input is redrawing the window, so a new frame is asked
        // for.
        if (window) window->Invalidate();
      });
}

// ---------------------------------------------------------------------------
// Operations

void app::releaseOp(const std::string& id, const std::shared_ptr<releaseState>& st, std::string label,
                    portalCall call, std::function<void()> completion) {
  // A second operation on the same clip is dropped without a message, and so is one with no
  // window. A caller can't count on its call or its completion being run.
  if (!st->busy.empty() || !window) return;
  // The label is also the flag that an operation runs. It must not be empty, or the check above
  // and the disabled buttons would not hold.
  st->busy = std::move(label);
  st->err.clear();
  st->opErr = false;
  remoteCall(
      kReleaseOpLimit, std::move(call), [st] { st->busy.clear(); },
      [this, id, st, completion = std::move(completion)](const base::Status& result) {
        if (!result) {
          st->err = plainErr(result.error());
          st->opErr = true;
        } else if (completion) {
          // The completion runs only on success and before the reload, so it still sees the lists
          // as they were before the operation.
          completion();
        }
        // The reload also follows a failure, because an operation of two requests may have got
        // halfway. If a detach went through and the list sent after it did not, only the portal
        // knows what is attached now. Clearing loaded hides the old rows until then.
        st->loaded = false;
        loadReleases(id, st);
      });
}

void app::attachRelease(const std::shared_ptr<releaseState>& st, const portal::Footage& f,
                        const portal::Release& r) {
  // The portal call gets the complete list and not just the addition: with A and B attached,
  // attaching C sends A, B and C. The list is built here, before the call starts, because the call
  // may not read the state.
  std::string id = f.ID;
  auto list = withRelease(st->attached(id), r);
  releaseOp(id, st, "Attaching", [id, list](const base::Context& ctx, portal::Session& session) {
    return session.SetAttachedReleases(ctx, id, list);
  });
}

void app::detachRelease(const std::shared_ptr<releaseState>& st, const portal::Footage& f,
                        const portal::Release& r) {
  std::string id = f.ID;
  std::vector<portal::Release> kept;
  // attached returns copies, so moving from them leaves the state as it is. The rows keep showing
  // the release until the reload.
  for (auto& a : st->attached(id)) {
    if (a.ID != r.ID) kept.push_back(std::move(a));
  }
  releaseOp(id, st, "Detaching",
            [id, doc = r.ID, kept](const base::Context& ctx, portal::Session& session) -> base::Status {
              // The release is detached first, and the remaining list is sent only if that worked.
              // A failure here ends the operation with the list not sent.
              if (auto freed = session.DetachRelease(ctx, id, doc); !freed) return base::Fail(freed.error());
              return session.SetAttachedReleases(ctx, id, kept);
            });
}

void app::deleteRelease(const std::shared_ptr<releaseState>& st, const portal::Footage& f,
                        const portal::Release& r) {
  // Only the release's own ID goes to the portal; the clip's ID is there for the reload. The name
  // is copied for the message, since the release may be gone from the lists by then.
  releaseOp(
      f.ID, st, "Deleting",
      [doc = r.ID](const base::Context& ctx, portal::Session& session) { return session.DeleteRelease(ctx, doc); },
      [this, name = r.Name] { notifyAsIs("success", "Deleted the release \u201c" + name + "\u201d."); });
}

void app::uploadReleaseFile(const std::shared_ptr<releaseState>& st, std::string kind, const portal::Footage& f) {
  if (!window) return;
  fileDialog d;
  d.title = std::string(kReleaseDialogTitle);
  fileFilter filter;
  filter.name = std::string(kReleaseFilterName);
  // Both spellings are listed for file pickers that match patterns by exact case.
  for (std::string_view ext : {"jpg", "jpeg", "pdf", "JPG", "JPEG", "PDF"}) filter.patterns.push_back("*." + std::string(ext));
  d.filters = {filter};
  d.single = true;
  std::shared_ptr<base::uiWindow> w = window;
  // The file dialog blocks until the user answers, so it runs off the UI thread. Update then
  // brings the answer back to the UI thread, where the state may be touched. The captured window
  // pointer keeps the window alive until then.
  base::Go([w, self = this, d, st, kind, id = f.ID] {
    auto chosen = std::make_shared<base::Result<std::vector<std::string>>>(openFilesDialog(d));
    w->Update([self, chosen, st, kind, id] {
      // A dialog that failed and one closed without a choice end the same way: nothing happens and
      // no error is shown.
      if (!*chosen || (*chosen)->empty()) return;
      self->uploadChosenRelease(st, kind, id, (*chosen)->front());
    });
  });
}

void app::uploadChosenRelease(const std::shared_ptr<releaseState>& st, const std::string& kind,
                              const std::string& id, const std::string& path) {
  // A file that is turned down never becomes an operation, so busy stays empty and nothing is
  // reloaded. The error is marked as an operation's, so that a load finishing later does not wipe
  // it.
  if (auto ok = portal::ReleaseFileOK(path); !ok) {
    st->err = plainErr(ok.error());
    st->opErr = true;
    return;
  }
  auto list = st->attached(id);
  // The uploaded release passes from the call to the completion through this shared object. It
  // keeps an empty ID until the upload has succeeded.
  auto made = std::make_shared<portal::Release>();
  releaseOp(
      id, st, "Uploading " + fs::path(path).filename().string(),
      [id, kind, path, list, made](const base::Context& ctx, portal::Session& session) -> base::Status {
        auto up = session.UploadRelease(ctx, kind, path);
        if (!up) return base::Fail(up.error());
        *made = *up;
        // Only a property release is attached right after its upload. Any other kind stops here; a
        // model release is attached by saveModelDetails once its details are entered.
        if (kind != "P") return {};
        return session.SetAttachedReleases(ctx, id, withRelease(list, *up));
      },
      [st, kind, made] {
        // Setting details opens the model details dialog on the next draw, with its other fields
        // still empty.
        if (kind == "M" && !made->ID.empty()) st->details = modelDetails{.release = *made};
      });
}

void app::saveModelDetails(const std::shared_ptr<releaseState>& st, const portal::Footage& f, modelDetails md) {
  std::string id = f.ID;
  // The list is taken before the call and already holds the new release, so saving the details
  // attaches it as well.
  auto list = withRelease(st->attached(id), md.release);
  releaseOp(id, st, "Saving model details",
            [id, md, list](const base::Context& ctx, portal::Session& session) -> base::Status {
              // The details go first: if the portal refuses them, the release is not attached.
              if (auto ok = session.SetModelDetails(ctx, md.release.ID, md.ethnicity, md.age, md.gender, md.dob); !ok) {
                return ok;
              }
              return session.SetAttachedReleases(ctx, id, list);
            });
}

// ---------------------------------------------------------------------------
// The summary for the submit dialog

std::string app::releaseNote(const portal::Footage& f) const {
  // find is used so that asking for the note neither adds a state nor starts a load. A clip whose
  // lists are being reloaded also counts as not loaded yet.
  auto it = releases.find(f.ID);
  if (it == releases.end() || !it->second || !it->second->loaded) return "Releases not loaded yet.";
  auto list = it->second->attached(f.ID);
  if (list.empty()) {
    return f.Editorial ? "No releases attached; the clip is marked editorial." : "No releases attached.";
  }
  std::string names;
  for (const auto& r : list) {
    if (!names.empty()) names += ", ";
    names += r.Name;
  }
  // Two releases named A and B give "2 attached: A, B."
  return fmt::format("{} attached: {}.", list.size(), names);
}

// ---------------------------------------------------------------------------
// The card

void releaseRow(ui::Ctx& c, const std::vector<releaseAction>& actions, const portal::Release& r) {
  // The release's ID goes into the widget IDs, because rows have buttons with the same labels.
  ImGui::PushID(r.ID.c_str());
  ui::BeginBox(c, {.padding = ui::Pad::VH(6, 8), .fill = c.theme.background, .border = c.theme.border,
                   .borderWidth = 1, .radius = 6},
               "release");
  ui::BeginRow(c, "release-row", 8);
  ui::IconView(c, "file", 14, c.theme.mutedText);
  ui::NextInRow(c);
  // The actions' width, so that the texts take what is left.
  float actionsW = 0;
  // Each button is counted as its label's width plus 24, and 8 more for the row's gap. A label 40
  // wide takes 72; with 300 left in the row, the texts get 228.
  for (const auto& a : actions) actionsW += ui::MeasureText(a.label, 12, ui::SemiBold).x + 24 + 8;
  float textW = std::max(0.0f, ui::RoomLeft(c) - actionsW);
  std::string first = std::string(r.Kind == "P" ? "Property release" : "Model release") + " \u00b7 " + r.Name;
  // Missing details take the place of the portal's status. A rejection reason is added after
  // either of them.
  std::string second = r.NeedsDetails() ? "needs the model's details" : r.Status;
  if (!r.Rejected.empty()) second += " \u00b7 " + r.Rejected;
  ui::BeginBox(c, {.width = std::max(1.0f, textW), .gap = 1}, "release-text");
  text(c, first, {.size = 12, .oneLine = true});
  ui::Gap(c);
  text(c, second, {.size = 11, .color = c.theme.mutedText, .oneLine = true});
  ui::EndBox(c);
  for (const auto& a : actions) {
    ui::NextInRow(c);
    // The color goes by the start of the label, so a new action whose label begins with "Delete"
    // is drawn as dangerous too.
    bool danger = a.label.starts_with("Delete");
    bool clicked = ui::Button(c, a.label,
                              {.kind = ui::ButtonKind::Ghost, .disabled = a.disabled, .size = 12,
                               .padding = ui::Pad::VH(4, 8),
                               .color = danger ? std::optional<ui::Color>(c.theme.danger) : std::nullopt});
    // A second name tells the rows' buttons apart.
    ui::NameLastItem(c, a.label + " " + r.Name);
    if (clicked && !a.disabled && a.run) a.run();
  }
  ui::EndRow(c);
  ui::EndBox(c);
  ImGui::PopID();
}

std::string app::webOrigin() const {
  // The signed-in session's own settings come first, so links lead to the origin that session
  // uses. Without a session, or if it gives no client, the current settings are used.
  if (signIn.session) {
    if (auto client = signIn.session->client(); client) return (*client)->settings().origin;
  }
  return portal::CurrentSettings().origin;
}

void app::releaseFormLinks(ui::Ctx& c) {
  text(c, "Signed in blue ink, scanned as JPG, one release per shoot. Forms:",
           {.size = 11.5, .color = c.theme.mutedText, .wrap = true});
  ui::VSpace(4);
  std::string origin = webOrigin();
  // The links wrap onto as many lines as they need.
  float full = ui::RoomLeft(c);
  // If the row reports no room, the width of the content region is used; otherwise every link
  // would get a line to itself.
  if (full <= 0) full = ImGui::GetContentRegionAvail().x;
  float startX = ImGui::GetCursorPosX();
  float x = 0;
  bool firstInLine = true;
  std::vector<releaseForm> links(std::begin(releaseForms), std::end(releaseForms));
  links.push_back(legalFormsLink);
  for (const auto& link : links) {
    // externalLink's button: its label and 14 on either side.
    float w = ui::MeasureText(link.label, 13, ui::SemiBold).x + 28;
    // x is the width used so far in this line. With 300 available, links of 150 and 120 share a
    // line (150 + 12 + 120 = 282), and one of 130 goes to the next. The first link of a line is
    // never wrapped, even if it is wider than the line.
    if (!firstInLine && x + 12 + w > full) {
      x = 0;
      firstInLine = true;
    }
    if (!firstInLine) {
      ImGui::SameLine(0, 12);
      x += 12;
    } else {
      ImGui::SetCursorPosX(startX);
    }
    externalLink(c, link.label, origin + std::string(link.page));
    x += w;
    firstInLine = false;
  }
}

void app::releasesCard(ui::Ctx& c, const portal::Footage& f) {
  // Asking for the state may start the first load. The attached releases are copied once per
  // frame, so a button that changes the state does not disturb the loop over the rows.
  auto st = releasesFor(f);
  auto attached = st->attached(f.ID);
  // The card is open by default until the lists are known, so that the loading line and a load's
  // error can be seen.
  bool openByDefault = !st->loaded || !attached.empty();
  std::string hint;
  if (st->loaded) hint = attached.empty() ? std::string("None attached") : fmt::format("{} attached", attached.size());
  builder headerHint;
  if (!hint.empty()) {
    headerHint = [hint](ui::Ctx& c) { text(c, hint, {.size = 11.5, .color = c.theme.mutedText, .oneLine = true}); };
  }
  section(c, "releases", "Releases", openByDefault, headerHint, [&](ui::Ctx& c) {
    ui::BeginBox(c, {.gap = 10}, "releases-body");
    bool busy = !st->busy.empty();
    bool first = true;
    auto next = [&] {
      if (!first) ui::Gap(c);
      first = false;
    };
    // During an operation loaded stays true, so the rows remain visible with their buttons
    // disabled. This line shows only for the first load and for reloads.
    if (st->loading && !st->loaded) {
      next();
      ui::BeginRow(c, "releases-loading", 8);
      ui::Spinner(c, 12);
      ui::NextInRow(c);
      text(c, "Loading releases\u2026", {.size = 12, .color = c.theme.mutedText});
      ui::EndRow(c);
    }
    if (st->loaded) {
      next();
      if (attached.empty()) {
        text(c,
                 "None attached. Recognizable people need a model release, and logos, private property or artwork a "
                 "property release, unless the clip is editorial.",
                 {.size = 12, .color = c.theme.mutedText, .wrap = true});
      } else {
        ui::BeginBox(c, {.gap = 6}, "attached");
        bool firstRow = true;
        for (const auto& r : attached) {
          if (!firstRow) ui::Gap(c);
          firstRow = false;
          releaseRow(c, {{"Detach", [this, st, f, r] { detachRelease(st, f, r); }, busy}}, r);
        }
        ui::EndBox(c);
      }
      next();
      ui::BeginRow(c, "release-uploads", 8);
      if (outlineButton(c, "Upload model release\u2026", busy)) uploadReleaseFile(st, "M", f);
      ui::NextInRow(c);
      if (outlineButton(c, "Upload property release\u2026", busy)) uploadReleaseFile(st, "P", f);
      ui::EndRow(c);
      auto earlier = st->earlier(f.ID);
      if (!earlier.empty()) {
        next();
        // The value from before the click is used for the rest of the frame, so the list opens or
        // closes on the next one.
        bool open = !st->pickKind.empty();
        std::string link = open ? std::string("Hide earlier releases")
                                : fmt::format("Attach or delete an earlier release ({})", earlier.size());
        if (ui::Button(c, link, {.kind = ui::ButtonKind::Bare, .size = 12, .padding = ui::Pad::All(0),
                                 .color = c.theme.accent})) {
          st->pickKind = open ? "" : "open";
        }
        if (open) {
          ui::Gap(c);
          ui::BeginBox(c, {.gap = 6}, "earlier");
          bool firstRow = true;
          for (const auto& r : earlier) {
            if (!firstRow) ui::Gap(c);
            firstRow = false;
            std::vector<releaseAction> actions = {
                {"Attach", [this, st, f, r] { attachRelease(st, f, r); }, busy || r.NeedsDetails()}};
            if (r.CanDelete) {
              actions.push_back({"Delete\u2026",
                                 [st, r] {
                                   // The release is copied, because a reload may replace the list
                                   // it came from while the dialog is open.
                                   st->deleting = r;
                                   st->deleteOpen = true;
                                 },
                                 busy});
            }
            releaseRow(c, actions, r);
          }
          ui::Gap(c);
          text(c, "New releases are needed for each shoot.",
                   {.size = 11.5, .color = c.theme.mutedText, .wrap = true});
          ui::EndBox(c);
        }
      }
    }
    if (busy) {
      next();
      ui::BeginRow(c, "releases-busy", 8);
      ui::Spinner(c, 12);
      ui::NextInRow(c);
      text(c, st->busy + "\u2026", {.size = 12, .color = c.theme.mutedText});
      ui::EndRow(c);
    }
    if (!st->err.empty()) {
      next();
      // "Try again" is for missing lists only. An operation's error above loaded lists needs no
      // such button: the next operation clears it.
      if (!st->loaded) {
        if (ui::Button(c, "Try again", {.kind = ui::ButtonKind::Bare, .size = 12, .padding = ui::Pad::All(0),
                                        .color = c.theme.accent})) {
          st->err.clear();
          st->opErr = false;
          loadReleases(f.ID, st);
        }
      }
      problemText(c, st->err, "");
    }
    next();
    releaseFormLinks(c);
    ui::EndBox(c);
  });
  modelDetailsDialog(c, st, f);
  deleteReleaseDialog(c, st, f);
}

// ---------------------------------------------------------------------------
// The dialogs

void app::deleteReleaseDialog(ui::Ctx& c, const std::shared_ptr<releaseState>& st, const portal::Footage& f) {
  if (!st->deleting) return;
  // A copy is needed, since deleting is reset below before deleteRelease uses the release.
  portal::Release r = *st->deleting;
  bool remove = false;
  modalDialog(c, st->deleteOpen, "Delete release?", [&](ui::Ctx& c) {
    ImGui::Dummy(ImVec2(420, 0));
    ui::BeginBox(c, {.width = 420, .gap = 14}, "delete-release");
    text(c, "Delete \u201c" + r.Name + "\u201d?", {.size = 16, .weight = ui::Bold, .wrap = true});
    ui::Gap(c);
    text(c,
             "The release is removed from your RuvirIve account and can't be attached to other clips any more. "
             "This can't be undone.",
             {.size = 13, .color = c.theme.mutedText, .wrap = true});
    ui::Gap(c);
    ui::BeginRow(c, "delete-release-actions", 10);
    ui::RowSpacer(c);
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Ghost})) st->deleteOpen = false;
    ui::NextInRow(c);
    remove = ui::Button(c, "Delete", {.kind = ui::ButtonKind::Primary, .fill = c.theme.danger,
                                      .border = c.theme.danger, .borderWidth = 1.0f});
    ui::EndRow(c);
    ui::EndBox(c);
  });
  if (remove) st->deleteOpen = false;
  // However the dialog was closed, by a button or by modalDialog itself, the release it asked
  // about is forgotten.
  if (!st->deleteOpen) st->deleting.reset();
  if (remove) deleteRelease(st, f, r);
}

void app::modelDetailsDialog(ui::Ctx& c, const std::shared_ptr<releaseState>& st, const portal::Footage& f) {
  if (!st->details) return;
  // There is no stored open flag for this dialog: it shows as long as details is set. modalDialog
  // clears this local one when the dialog is closed.
  bool open = true;
  bool save = false;
  bool later = false;
  modalDialog(c, open, "Model details", [&](ui::Ctx& c) {
    modelDetails& md = *st->details;
    ImGui::Dummy(ImVec2(440, 0));
    ui::BeginBox(c, {.width = 440, .gap = 12}, "model-details");
    text(c, "Model details", {.size = 16, .weight = ui::Bold});
    ui::Gap(c);
    text(c, "RuvirIve needs these for \u201c" + md.release.Name + "\u201d before reviewing it.",
             {.size = 12.5, .color = c.theme.mutedText, .wrap = true});
    // One select: "Choose" (empty) first, then the table's labels.
    auto select = [&](std::string_view name, std::string& field, const std::vector<std::pair<std::string, std::string>>& rows) {
      ui::Gap(c);
      ui::BeginBox(c, {.gap = 4}, name);
      fieldLabel(c, name, "");
      ui::Gap(c);
      std::vector<std::string> labels = {"Choose"};
      int index = 0;
      for (size_t i = 0; i < rows.size(); ++i) {
        labels.push_back(rows[i].first);
        // Position 0 is "Choose", so row i of the table is position i + 1. An age of "20-29" is
        // row 3 and selects position 4. The comparison uses the value, which for genders differs
        // from the label. A value not in the table shows as "Choose".
        if (!field.empty() && rows[i].second == field) index = int(i) + 1;
      }
      if (ui::Select(c, name, index, labels)) field = index == 0 ? std::string() : rows[size_t(index - 1)].second;
      ui::EndBox(c);
    };
    std::vector<std::pair<std::string, std::string>> ethnicities, ages, genders;
    for (auto e : modelEthnicities) ethnicities.emplace_back(e, e);
    for (auto a : modelAges) ages.emplace_back(a, a);
    for (auto [label, value] : modelGenders) genders.emplace_back(label, value);
    select("Ethnicity", md.ethnicity, ethnicities);
    select("Age", md.age, ages);
    select("Gender", md.gender, genders);
    ui::Gap(c);
    ui::BeginBox(c, {.gap = 4}, "dob");
    fieldLabel(c, "Date of birth", "");
    ui::Gap(c);
    dateField(c, md.dob, "Date of birth", true);
    ui::EndBox(c);
    ui::Gap(c);
    // Saving also waits for a running operation to end. releaseOp would drop the call, and the
    // details entered would be lost with the dialog.
    bool ready = !md.ethnicity.empty() && !md.age.empty() && !md.gender.empty() && !md.dob.IsZero() &&
                 st->busy.empty();
    ui::BeginRow(c, "model-details-actions", 10);
    ui::RowSpacer(c);
    later = ui::Button(c, "Later", {.kind = ui::ButtonKind::Ghost});
    ui::NextInRow(c);
    save = ui::Button(c, "Save and attach", {.kind = ui::ButtonKind::Primary, .disabled = !ready}) && ready;
    ui::EndRow(c);
    ui::EndBox(c);
  });
  if (save) {
    // The details are moved out before the reset destroys them. This happens after modalDialog has
    // returned, because its body works on them by reference.
    modelDetails md = std::move(*st->details);
    st->details.reset();
    saveModelDetails(st, f, std::move(md));
    return;
  }
  if (later || !open) st->details.reset();
}

}  // namespace fernquill
