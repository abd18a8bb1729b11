// The member picker, which finds a RuvirIve member to share with or to
// curate, and the curator assignment that follows a curator pick: its
// confirmation dialog and the portal calls that assign the curator.
#include <fmt/format.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/errors.hpp"
#include "base/unicode.hpp"
#include "portal/collaborators.hpp"
#include "portal/session.hpp"
#include "ui/sliders.hpp"

namespace fernquill {

using namespace std::chrono_literals;

namespace {

// Finds a member, hands the pick to a callback and, for a curator, confirms and makes the
// assignment. pickSharer and pickCurator build a picker that openMemberPicker stores in
// collab.picker, where searchMembers fills it and memberPickerDialog draws it. The curator
// callback stores a curatorAssign in collab.assign for assignCuratorDialog, which starts
// assignCurator once the user confirms. Both objects are held by shared_ptr, so an answer that
// arrives late still has something to write to, and code compares its pointer with the one in
// collab before clearing it, so that a newer dialog survives.
constexpr auto kSearchLimit = 30s;
constexpr auto kAssignLimit = 60s;
constexpr int64_t kPickerPage = 10;
constexpr size_t kRememberedShown = 4;

ui::Rect text(ui::Ctx& c, std::string_view t, const ui::TextStyle& style) {
  ui::Rect r = ui::Text(c, t, style);
  ui::Name(c, t, r);
  return r;
}

// Falls back to 20 when the theme gives no spacing; a spacing of 4 gives the same height.
float sliderHeight(const ui::Ctx& c) { return c.theme.spacing > 0 ? 5 * c.theme.spacing : 20; }

}  // namespace

// ---------------------------------------------------------------------------
// The assignment's problem

std::string curatorAssign::problem() const {
  // Returns the first problem found, or an empty string when the assignment may go ahead. The
  // share is rounded as in assignCurator, so the value checked is the value sent.
  portal::Collaborator at = curator.WithShare(roundShare(share));
  for (const auto& clip : clips) {
    for (const auto& s : clip.Sharers) {
      if (s.ID == curator.ID) {
        return fmt::format("{} is already a sharer of {}; remove that share first, or they are paid twice", s.Name,
                           clip.FileName);
      }
    }
    // Each clip is checked on its own because each has its own sharers. One clip without room for
    // the share therefore blocks the whole assignment.
    if (auto p = portal::ShareProblem(clip.Sharers, {at}); !p.empty()) return clip.FileName + ": " + lowerFirst(p);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Opening and searching

void app::pickSharer(const std::vector<std::vector<portal::Collaborator>>& taken,
                     std::function<void(const portal::Collaborator&)> pick) {
  // Members in taken stay in the results but show "Added" in place of a button. kSharerShare is
  // what memberRow passes on as the default share for the member picked.
  auto p = std::make_shared<memberPicker>();
  p->role = "sharer";
  p->title = "Add a sharer";
  p->hint = "Only members who finished their RuvirIve registration, PayPal included, are listed.";
  p->share = kSharerShare;
  p->pick = std::move(pick);
  openMemberPicker(p, taken);
}

// Works on the whole checked selection when f is part of it, otherwise on f alone. Clips that have
// a curator or a project ID are dropped: with f and two others checked, one of them curated, two
// remain. The result can be empty, or lack f itself.
std::vector<portal::Footage> app::curatorTargets(const portal::Footage& f) {
  std::vector<portal::Footage> candidates;
  if (batch.wsChecked.contains(f.ID)) candidates = wsCheckedClips();
  else candidates.push_back(f);
  std::vector<portal::Footage> out;
  for (auto& t : candidates) {
    if (t.Curators.empty() && t.ProjectID.empty()) out.push_back(std::move(t));
  }
  return out;
}

void app::pickCurator(const portal::Footage& f) {
  auto targets = curatorTargets(f);
  if (targets.empty()) return;
  auto p = std::make_shared<memberPicker>();
  p->role = "curator";
  p->title = "Assign a curator";
  p->hint =
      "A curator writes the metadata for a share of the sales. Agree on the share and the deadline with them first: "
      "RuvirIve doesn't match curators at random.";
  p->share = kCuratorShare;
  // targets is captured by value, so the assignment covers the clips chosen when the picker
  // opened, even if the checkmarks change while it is up.
  p->pick = [this, targets](const portal::Collaborator& m) {
    auto a = std::make_shared<curatorAssign>();
    a->open = true;
    a->curator = m;
    // Kept as a double for the slider; roundShare turns it into a whole percentage wherever it is
    // shown, checked or sent.
    a->share = double(m.Share);
    a->clips = targets;
    collab.assign = a;
  };
  openMemberPicker(p, {});
}

void app::openMemberPicker(const std::shared_ptr<memberPicker>& p,
                           const std::vector<std::vector<portal::Collaborator>>& taken) {
  p->open = true;
  p->attr = "fullName";
  p->taken.clear();
  for (const auto& list : taken) {
    for (const auto& m : list) p->taken.insert(m.ID);
  }
  // Must come before searchMembers, which takes the picker from collab and returns if there is
  // none. This first search fills the list before anything is typed.
  collab.picker = p;
  searchMembers();
}

void app::searchMembers() {
  auto p = collab.picker;
  if (!p || !p->open || !signIn.session || !window) return;
  // Numbers each search so that only the latest answer is used. If searches 2 and 3 overlap, the
  // answer to 2 finds gen at 3 and is dropped, and loading stays on for 3.
  uint64_t gen = ++p->gen;
  p->loading = true;
  p->err.clear();
  // Carries the members from the call to the completion callback, since the status only tells
  // success from failure.
  auto page = std::make_shared<portal::MemberPage>();
  // Role, search text and attribute are copied into the call, so typing on while it runs doesn't
  // alter the request. Only the first page of ten is asked for.
  remoteCall(
      kSearchLimit,
      [role = p->role, search = p->search, attr = p->attr, page](const base::Context& ctx,
                                                                 portal::Session& session) -> base::Status {
        auto got = session.Members(ctx, role, search, attr, 0, kPickerPage);
        if (!got) return base::Fail(got.error());
        *page = std::move(*got);
        return {};
      },
      nullptr,
      [this, p, gen, page](const base::Status& result) {
        if (collab.picker != p || p->gen != gen) return;  // a newer search, or another picker
        p->loading = false;
        if (!result) {
          // Items from an earlier search stay in place, but the dialog shows the error instead of
          // them until the next search clears it.
          p->err = "Couldn't search members: " + plainErr(result.error());
        } else {
          p->loaded = true;
          p->items = std::move(page->Items);
          // Never less than the number of items received, so the note below the list can't claim
          // to show more members than there are.
          p->total = std::max<int64_t>(page->Total, int64_t(p->items.size()));
        }
        if (window) window->Invalidate();
      });
}

// ---------------------------------------------------------------------------
// The picker dialog

void app::memberRow(ui::Ctx& c, const std::shared_ptr<memberPicker>& p, std::string_view label,
                    const portal::Collaborator& member) {
  // The member's ID keeps buttons with the same label apart from row to row.
  ImGui::PushID(("member:" + member.ID).c_str());
  ui::BeginRow(c, "member-row", 8);
  avatar(c, 28, member);
  ui::NextInRow(c);
  const bool taken = p->taken.contains(member.ID);
  const std::string rating = member.Rating > 0 ? fmt::format("{:.1f}", member.Rating) : "";
  // Star 11, gap 3, the digits, then the row's gap of 8: digits 18 wide make 40.
  float ratingW = rating.empty() ? 0 : 11 + 3 + ui::MeasureText(rating, 12).x + 8;
  float endW = taken ? ui::MeasureText("Added", 12.5).x : ui::MeasureText(label, 13, ui::SemiBold).x + 28;
  // The name gets what the rating and the end of the row leave. With 400 free, a rating of 40, a
  // button of 70 and a gap of 8, that is 282; a longer name must fit on that one line.
  float nameW = std::max(1.0f, ui::RoomLeft(c) - ratingW - endW - 8);
  text(c, member.Name, {.size = 13, .oneLine = true, .width = nameW});
  if (!rating.empty()) {
    ui::NextInRow(c);
    // The star as an icon: the text fonts have no star sign.
    ui::BeginBox(c, {.width = -1}, "rating");
    ui::BeginRow(c, "rating-row", 3);
    ui::IconView(c, "star", 11, c.theme.mutedText);
    ui::NextInRow(c);
    ui::Text(c, rating, {.size = 12, .color = c.theme.mutedText, .tabular = true});
    ui::EndRow(c);
    ui::Rect r = ui::EndBox(c);
    ui::Name(c, "\u2605 " + rating, r);
    ui::Tooltip(c, "Rated by earlier collaborators");
  }
  ui::NextInRow(c);
  bool clicked = false;
  if (taken) {
    ui::Text(c, "Added", {.size = 12.5, .color = c.theme.mutedText});
  } else {
    clicked = outlineButton(c, label);
    // Adds the member's name, as the label alone is the same on many rows.
    ui::NameLastItem(c, std::string(label) + " " + member.Name);
  }
  ui::EndRow(c);
  ImGui::PopID();
  // The pick waits until the row and the ID scope are closed, so the callback runs with ImGui's ID
  // stack balanced.
  if (!clicked) return;
  portal::Collaborator picked = withDefaultShare(member, p->share);
  p->open = false;
  // Cleared before the callback runs, so that a picker opened by the callback would not be wiped
  // out here.
  if (collab.picker == p) collab.picker.reset();
  if (p->pick) p->pick(picked);
}

void app::memberPickerDialog(ui::Ctx& c) {
  // This copy keeps the picker alive to the end of the function, although memberRow may clear
  // collab.picker while the rows are being drawn.
  auto p = collab.picker;
  if (!p) return;
  const std::string button = p->role == "curator" ? "Choose" : "Add";
  modalDialog(c, p->open, p->title, [&](ui::Ctx& c) {
    ImGui::Dummy(ImVec2(480, 0));
    ui::BeginBox(c, {.width = 480, .gap = 12}, "member-picker");
    text(c, p->title, {.size = 16, .weight = ui::Bold});
    if (!p->hint.empty()) {
      ui::Gap(c);
      text(c, p->hint, {.size = 12.5, .color = c.theme.mutedText, .wrap = true});
    }
    ui::Gap(c);
    ui::BeginRow(c, "member-search", 8);
    int by = p->attr == "email" ? 1 : 0;
    const int before = by;
    ui::Select(c, "Search by", by, {"Name", "Email"}, 104);
    ui::NameLastItem(c, "Search by");
    ui::NextInRow(c);
    bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
    float boxW = std::max(80.0f, ui::RoomLeft(c) - 8 - (ui::MeasureText("Search", 13, ui::SemiBold).x + 28));
    ui::TextBox(c, "Search members", p->search, {.placeholder = "Search members", .width = boxW, .icon = "search"});
    // Must directly follow the text box, as ImGui answers for the last item. Deactivation counts
    // too, because Enter can end the editing in the same frame in which it is pressed.
    bool typing = ImGui::IsItemActive() || ImGui::IsItemDeactivated();
    ui::NextInRow(c);
    bool searchClicked = outlineButton(c, "Search", p->loading);
    ui::EndRow(c);
    if (by != before) {
      p->attr = by == 1 ? "email" : "fullName";
      // Switching between name and email searches again at once, but only if there is text to look
      // for.
      if (!base::TrimSpace(p->search).empty()) searchMembers();
    }
    // Enter starts a search even while another is loading, since the newer one replaces it; the
    // button waits for the running one.
    if ((enter && typing) || (searchClicked && !p->loading)) searchMembers();

    // Members shared with before, while nothing is searched for.
    if (p->role == "sharer" && base::TrimSpace(p->search).empty()) {
      std::vector<portal::Collaborator> before;
      for (const auto& m : settings.Collaborators) {
        // Only members not yet taken count towards the limit of four: with six remembered and the
        // first two taken, the third to the sixth are shown.
        if (!p->taken.contains(m.ID)) before.push_back(withDefaultShare(m, p->share));
        if (before.size() == kRememberedShown) break;
      }
      if (!before.empty()) {
        ui::Gap(c);
        fieldLabel(c, "Shared with before", "");
        ui::NameLastItem(c, "Shared with before");
        for (const auto& m : before) {
          ui::Gap(c);
          // The same member can also be among the results below, and this extra scope keeps the
          // two rows' IDs apart.
          ImGui::PushID("before");
          memberRow(c, p, fmt::format("Add at {}%", m.Share), m);
          ImGui::PopID();
        }
        ui::Gap(c);
        fieldLabel(c, "All members", "");
        ui::NameLastItem(c, "All members");
      }
    }

    ui::Gap(c);
    // The spinner shows only until a first search has succeeded. After that the old results stay
    // visible while a new search runs, so the list doesn't flicker.
    if (p->loading && !p->loaded && p->err.empty()) {
      ui::BeginRow(c, "member-searching", 8);
      ui::Spinner(c, 12);
      ui::NextInRow(c);
      text(c, "Searching\u2026", {.size = 12.5, .color = c.theme.mutedText});
      ui::EndRow(c);
    } else if (!p->err.empty()) {
      problemText(c, p->err, "");
    } else if (p->loaded && p->items.empty()) {
      text(c,
           std::string("No members found. They need a RuvirIve account with their registration finished") +
               (p->role == "curator"
                    ? ", the Curator role, and to have switched themselves available for curation work."
                    : "."),
           {.size = 12.5, .color = c.theme.mutedText, .wrap = true});
    } else {
      ui::BeginBox(c, {.gap = 8}, "member-results");
      bool first = true;
      for (const auto& m : p->items) {
        if (!first) ui::Gap(c);
        first = false;
        memberRow(c, p, button, m);
      }
      // Ten items out of a total of 37 give "Showing 10 of 37"; there is no paging, so a narrower
      // search is the way to the rest.
      if (int64_t(p->items.size()) < p->total) {
        ui::Gap(c);
        text(c, fmt::format("Showing {} of {}. Search to narrow them down.", p->items.size(), p->total),
             {.size = 11.5, .color = c.theme.mutedText});
      }
      ui::EndBox(c);
    }
    ui::Gap(c);
    ui::BeginRow(c, "member-picker-actions", 10);
    ui::RowSpacer(c);
    if (ui::Button(c, "Close", {.kind = ui::ButtonKind::Plain})) p->open = false;
    ui::EndRow(c);
    ui::EndBox(c);
  });
  // Covers each way of closing the dialog. The comparison spares a different picker that a pick
  // callback may have put there in the meantime.
  if (!p->open && collab.picker == p) collab.picker.reset();
}

// ---------------------------------------------------------------------------
// The assignment dialog

void app::assignCuratorDialog(ui::Ctx& c) {
  auto a = collab.assign;
  if (!a) return;
  const std::string& name = a->curator.Name;
  // Set inside the dialog and acted on after it, so that the assignment starts once drawing is
  // done.
  bool go = false;
  modalDialog(c, a->open, "Assign curator?", [&](ui::Ctx& c) {
    ImGui::Dummy(ImVec2(480, 0));
    ui::BeginBox(c, {.width = 480, .gap = 12}, "assign-curator");
    text(c, "Make " + name + " the curator?", {.size = 16, .weight = ui::Bold, .wrap = true});
    ui::Gap(c);
    std::string target = a->clips.size() == 1 ? "\u201c" + a->clips.front().FileName + "\u201d"
                                              : fmt::format("{} clips", a->clips.size());
    text(c, name + " writes the metadata of " + target + " and is paid this share of every sale.",
         {.size = 13, .color = c.theme.mutedText, .wrap = true});
    ui::Gap(c);
    ui::BeginRow(c, "curator-share", 10);
    ui::Text(c, "Curator's share", {.size = 13});
    ui::NextInRow(c);
    ImGui::BeginDisabled(a->busy);
    double value = a->share;
    // The slider leaves 10 for the gap and 40 for the percentage: with 340 free it is 290 wide,
    // and it never goes below 40.
    auto slid = ui::ValueSlider(c, "Curator's share", value, 1, 99, 1, std::max(40.0f, ui::RoomLeft(c) - 10 - 40),
                                sliderHeight(c));
    ImGui::EndDisabled();
    // The share stays put while a call runs, so the dialog keeps showing the value that was sent.
    if (slid.changed && !a->busy) a->share = value;
    ui::NextInRow(c);
    text(c, fmt::format("{}%", roundShare(a->share)),
         {.size = 13, .weight = ui::Bold, .tabular = true, .width = 40, .align = ui::Align::End});
    ui::EndRow(c);
    ui::Gap(c);
    // Worked out afresh in each frame, so moving the slider updates both the message and the
    // Assign button at once.
    std::string problem = a->problem();
    problemText(c, problem,
                fmt::format("RuvirIve recommends {}% for metadata only. Members are free to agree on another share.",
                            kCuratorShare));
    ui::Gap(c);
    ui::Color warn = c.theme.warning;
    ui::BeginBox(c, {.padding = ui::Pad::VH(10, 12), .fill = warn.Alpha(0.08), .border = warn.Alpha(0.35),
                     .borderWidth = 1, .radius = 8, .gap = 6},
                 "assign-warnings");
    bool first = true;
    for (std::string_view line : {"The curator's share can't be changed after this.",
                                  "Shared clips can't be taken down from RuvirIve unless everyone sharing in them "
                                  "agrees.",
                                  "The metadata they write is paid by this share: it isn't yours to use elsewhere "
                                  "without paying them."}) {
      if (!first) ui::Gap(c);
      first = false;
      // The line's own text serves as its ID, because the rows all use the same "warning-line"
      // name.
      ImGui::PushID(line.data(), line.data() + line.size());
      ui::BeginRow(c, "warning-line", 8);
      ui::IconView(c, "triangle-alert", 13, warn);
      ui::NextInRow(c);
      text(c, line, {.size = 12.5, .wrap = true, .width = std::max(1.0f, ui::RoomLeft(c))});
      ui::EndRow(c);
      ImGui::PopID();
    }
    ui::EndBox(c);
    ui::Gap(c);
    ui::Checkbox(c, "I have agreed the share and the deadline with " + name, a->agreed);
    ui::Gap(c);
    ui::Checkbox(c, "Remember this share for " + name, a->saveDefault);
    ui::Gap(c);
    ui::BeginRow(c, "assign-actions", 10);
    ui::RowSpacer(c);
    if (ui::Button(c, "Cancel", {.kind = ui::ButtonKind::Plain, .disabled = a->busy}) && !a->busy) a->open = false;
    ui::NextInRow(c);
    // Assign needs the agreement checked, no call running and no problem with any clip.
    // assignCurator tests the same conditions again.
    bool ready = a->agreed && !a->busy && problem.empty();
    go = ui::Button(c, a->busy ? "Assigning\u2026" : "Assign", {.kind = ui::ButtonKind::Primary, .disabled = !ready}) &&
         ready;
    ui::EndRow(c);
    ui::EndBox(c);
  });
  if (go) assignCurator();
  // An assignment closed during a call stays in collab until busy is cleared, then goes in a later
  // frame.
  if (!a->open && !a->busy && collab.assign == a) collab.assign.reset();
}

void app::assignCurator() {
  auto a = collab.assign;
  if (!a || a->busy || !a->agreed || !a->problem().empty()) return;
  // Set before the call starts, so a second attempt returns at the check above instead of
  // assigning twice.
  a->busy = true;
  // Curator, clip IDs and the save choice are copied out here; later changes in the dialog don't
  // reach the running call.
  portal::Collaborator curator = a->curator.WithShare(roundShare(a->share));
  std::vector<std::string> ids;
  for (const auto& f : a->clips) ids.push_back(f.ID);
  const bool saveDefault = a->saveDefault;
  // Holds a failure to save the default share apart from the call's status. By then the assignment
  // has been made, so reporting the whole call as failed would mislead the user.
  auto defaultErr = std::make_shared<std::optional<base::Error>>();
  remoteCall(
      kAssignLimit,
      [ids, curator, saveDefault, defaultErr](const base::Context& ctx, portal::Session& session) -> base::Status {
        // The default share is saved only after the assignment succeeded; a failure here ends the
        // call with neither reported as done.
        if (auto r = session.AssignCurator(ctx, ids, curator); !r) return r;
        if (saveDefault) {
          if (auto r = session.SaveCuratorShare(ctx, curator); !r) *defaultErr = r.error();
        }
        return {};
      },
      [a] { a->busy = false; },
      [this, a, ids, curator, defaultErr](const base::Status& result) {
        // The dialog is not closed on failure, so the user's share and checkmarks are still there
        // for another try.
        if (!result) {
          notify("error", "Couldn't assign the curator: " + plainErr(result.error()));
          return;
        }
        a->open = false;
        if (collab.assign == a) collab.assign.reset();
        // Only the clips just assigned lose their checkmarks; others checked in the meantime keep
        // theirs.
        for (const auto& id : ids) batch.wsChecked.erase(id);
        std::string message =
            fmt::format("{} is now the curator of {} and gets an email. Review their metadata here, then submit.",
                        curator.Name, plural(int64_t(ids.size()), "clip"));
        if (*defaultErr) {
          notifyAsIs("warning",
                     message + " The share wasn't saved as their default: " + plainErr(**defaultErr));
        } else {
          notifyAsIs("success", message);
        }
        // Nothing above adds the curator to the clips held in memory, and curatorTargets relies on
        // their Curators list to leave out clips already assigned.
        loadWorkspace();
      });
}

}  // namespace fernquill
