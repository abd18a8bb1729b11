// Scroll views, splits, modal dialogs and toasts.
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/unicode.hpp"
#include "ui/state.hpp"

namespace ui {

using detail::col;
using detail::drawShadow;
using detail::state;
using detail::StateOf;

// ---------------------------------------------------------------------------
// Scroll views and splits

void BeginScroll(Ctx& c, std::string_view id, ImVec2 size) {
  (void)c;
  // The name is copied because BeginChild needs a terminating zero, which a string_view need not
  // have.
  ImGui::BeginChild(std::string(id).c_str(), size, false, ImGuiWindowFlags_NoSavedSettings);
}

void EndScroll(Ctx& c) {
  (void)c;
  // Dear ImGui wants EndChild after each BeginChild, even when the child is clipped away, so
  // callers pair the two unconditionally.
  ImGui::EndChild();
}

namespace {

// What BeginHSplit hands on to NextPane and EndHSplit. position points at the caller's float,
// which has to stay alive until EndHSplit, since a drag writes to it there.
struct splitFrame {
  float* position;
  SplitStyle style;
  ImVec2 origin;
  float total, height;
  std::string id;
};
// A stack, so that a split can be nested in a pane of another; the innermost is at the back.
std::vector<splitFrame> splits;

}  // namespace

void BeginHSplit(Ctx& c, std::string_view id, float& position, const SplitStyle& style) {
  (void)c;
  ImVec2 avail = ImGui::GetContentRegionAvail();
  splitFrame f{&position, style, ImGui::GetCursorScreenPos(), avail.x, avail.y, std::string(id)};
  splits.push_back(f);
  // Whole units keep the divider sharp: 240.7 becomes 240. NextPane and EndHSplit repeat this
  // rounding and have to agree with it, or panes and divider would drift apart.
  float first = std::max(0.0f, std::floor(position));
  ImGui::BeginChild((f.id + "#first").c_str(), ImVec2(first, f.height), false, ImGuiWindowFlags_NoSavedSettings);
}

void NextPane(Ctx& c) {
  (void)c;
  auto& f = splits.back();
  ImGui::EndChild();
  float first = std::max(0.0f, std::floor(*f.position));
  ImGui::SetCursorScreenPos(ImVec2(f.origin.x + first + 1, f.origin.y));
  // With a total of 800 and a first pane of 240, the second starts at 241 and is 559 wide. The
  // minimum of 1 matters because BeginChild takes a width of 0 as all the room left.
  ImGui::BeginChild((f.id + "#second").c_str(), ImVec2(std::max(1.0f, f.total - first - 1), f.height), false,
                    ImGuiWindowFlags_NoSavedSettings);
}

// Returns true in frames in which a drag moved the divider. Both panes are already laid out by
// then, so the new position takes effect in the next frame.
bool EndHSplit(Ctx& c) {
  auto f = splits.back();
  splits.pop_back();
  ImGui::EndChild();
  // The divider: a 1-wide line with a wider grip over both panes' edges,
  // drawn in a window of its own so that it stays above them.
  float first = std::max(0.0f, std::floor(*f.position));
  ImVec2 a(f.origin.x + first - 3, f.origin.y);
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(f.origin.x + first, f.origin.y),
                                            ImVec2(f.origin.x + first + 1, f.origin.y + f.height), col(c.theme.border));
  // The parent's ID is part of the grip's name, so splits with the same id in two windows get
  // separate grips.
  ImGuiWindow* parent = ImGui::GetCurrentWindow();
  ImGui::SetNextWindowPos(a);
  ImGui::SetNextWindowSize(ImVec2(7, f.height));
  std::string gripName = "##grip" + f.id + std::to_string(parent->ID);
  ImGui::Begin(gripName.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  ImGui::InvisibleButton("##divider", ImVec2(7, f.height));
  bool moved = false;
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.x != 0) {
    float pos = ImGui::GetIO().MousePos.x - f.origin.x;
    // With a total of 800, minFirst 200 and minSecond 300 the position stays within 200 to 500.
    // With a total of 400 the upper bound would be 100, below the lower one, which std::clamp does
    // not allow; the max makes it 200, so the first pane's minimum wins.
    float lo = f.style.minFirst, hi = f.total - f.style.minSecond;
    *f.position = std::clamp(pos, lo, std::max(lo, hi));
    moved = true;
  }
  Name(c, f.style.label, LastItem());
  ImGui::End();
  // The panes and the grip moved the cursor about; one Dummy over the whole split lets the layout
  // go on below it.
  ImGui::SetCursorScreenPos(f.origin);
  ImGui::Dummy(ImVec2(f.total, f.height));
  return moved;
}

// ---------------------------------------------------------------------------
// Modal dialogs

namespace {

struct modalFrame {
  bool* open;
  std::string title;
  ModalStyle style;
  // The boxes and rows of the page around the call: the dialog is a window
  // of its own, laid out apart from them until EndModal.
  std::vector<detail::boxFrame*> boxes{};
  std::vector<detail::rowFrame> rows{};
};
std::vector<modalFrame> modals;

}  // namespace

// Returns false, with nothing begun, when the dialog is closed, so EndModal is called only after
// true. Escape or a click outside clears open but still returns true: this frame is drawn to its
// end. The title identifies the dialog in window names and stored state, so dialogs open together
// need different titles.
bool BeginModal(Ctx& c, bool& open, std::string_view title, const ModalStyle& style) {
  if (!open) return false;
  std::string t(title);
  float fade = Fade(c, "scrim:" + t, style.fadeSeconds);
  ImGuiIO& io = ImGui::GetIO();
  // The scrim: a window over everything, taking the pointer.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin(("##scrim:" + t).c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNav);
  // A list opened from the dialog (a select's) stays in front of it.
  bool listOpen = ImGui::IsPopupOpen(static_cast<const char*>(nullptr), ImGuiPopupFlags_AnyPopupId);
  if (!listOpen) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(0, 0), io.DisplaySize, col(style.scrim.Alpha(fade)));
  auto& st = state(c);
  ImGuiID panelID = ImHashStr(("panel:" + t).c_str());
  // The panel sizes itself to its content, so its size is known only from the last frame, as
  // EndModal stored it. On a display of 1000 by 800 a panel of 400 by 300 starts at (300, 250); in
  // the first frame there is no size and no shadow.
  ImVec2 last = st.sizes.count(panelID) ? st.sizes[panelID] : ImVec2(0, 0);
  ImVec2 p0((io.DisplaySize.x - last.x) / 2, (io.DisplaySize.y - last.y) / 2);
  float radius = c.theme.radius;
  if (last.x > 0) drawShadow(dl, p0, ImVec2(p0.x + last.x, p0.y + last.y), radius, style.shadow);
  // Not the click that opened the dialog: only from its second frame on.
  bool settled = Since(c, "modal-open:" + t) > 0;
  // IsWindowHovered asks about the scrim, so this has to come before its End; over the panel the
  // scrim is not hovered, and such clicks do not close the dialog.
  bool outside = settled && ImGui::IsWindowHovered() && ImGui::IsMouseClicked(0);
  ImGui::End();

  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (style.width > 0) ImGui::SetNextWindowSize(ImVec2(style.width, 0));
  // The four style variables and two colors pushed from here on are popped in EndModal, whose
  // counts have to match.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(style.padding.left, style.padding.top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, radius);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.0f + fade);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, Vec4(style.fill.value_or(c.theme.surface)));
  ImGui::PushStyleColor(ImGuiCol_Border, Vec4(style.border.value_or(c.theme.border)));
  ImGui::Begin(("##modal:" + t).c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoMove);
  // Raised after the scrim, so the panel ends up above it; a nested dialog raises its own pair
  // later still.
  if (!listOpen) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  if (ImGui::IsWindowAppearing()) ImGui::FocusWindow(ImGui::GetCurrentWindow());
  // Escape is for the dialog in front (drawn last in the last frame).
  st.frontModal = t;
  bool front = st.frontModalPrev.empty() || st.frontModalPrev == t;
  // No key repeat, so holding Escape does not close stacked dialogs one after another.
  bool escape = front && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  if (outside || escape) open = false;
  modals.push_back({&open, t, style, std::move(st.boxes), std::move(st.rowStack)});
  // A moved-from vector has no guaranteed content, so both are cleared to start the dialog's
  // layout empty.
  st.boxes.clear();
  st.rowStack.clear();
  Name(c, t, Rect{p0.x, p0.y, last.x, last.y});
  ImGui::PushID(int(panelID));
  return true;
}

void EndModal(Ctx& c) {
  auto m = std::move(modals.back());
  modals.pop_back();
  ImGui::PopID();
  // Remember the panel's size so the scrim's shadow sits under it.
  auto& st = state(c);
  // Has to be read before End, while the panel is still the current window.
  st.sizes[ImHashStr(("panel:" + m.title).c_str())] = ImGui::GetCurrentWindow()->Size;
  st.boxes = std::move(m.boxes);
  st.rowStack = std::move(m.rows);
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
}

// ---------------------------------------------------------------------------
// Toasts

ToastKind ToastKindOf(std::string_view kind) {
  // The match is exact; anything else, the empty string included, becomes Info.
  if (kind == "error") return ToastKind::Error;
  if (kind == "warning") return ToastKind::Warning;
  if (kind == "success") return ToastKind::Success;
  return ToastKind::Info;
}

void ShowToast(Ctx& c, Toast toast) {
  auto& st = state(c);
  // The id tells toasts apart when drawing and dismissing, so one without gets a number: "toast-3"
  // if the counter stands at 3.
  if (toast.id.empty()) toast.id = "toast-" + std::to_string(st.nextToast++);
  double d = toast.duration > 0 ? toast.duration : 4.0;
  st.toasts.push_back({std::move(toast), d});
  c.window->Invalidate();
}

int LiveToasts(const Window& w) { return int(StateOf(w).toasts.size()); }

std::vector<std::string> ToastTitles(const Window& w) {
  std::vector<std::string> out;
  for (const auto& t : StateOf(w).toasts) out.push_back(t.toast.title);
  return out;
}
// The ids drawn by the last DrawToasts, newest first and at most three, while LiveToasts also
// counts those waiting behind them.
std::vector<std::string> VisibleToasts(const Window& w) { return StateOf(w).visibleToasts; }

void DrawToasts(Ctx& c, float top, float right) {
  auto& st = state(c);
  // Count down, except while the pointer rests on the toast area.
  ImGuiIO& io = ImGui::GetIO();
  bool paused = !st.toasts.empty() && st.toastArea.w > 0 && st.toastArea.Contains(io.MousePos);
  // The time since the last frame is skipped also in the first frame after a pause, because the
  // pointer rested on the toasts during it. A negative toastsLast means there is no earlier frame
  // to count from.
  if (st.toastsLast >= 0 && !paused && !st.toastsPaused) {
    double elapsed = c.now - st.toastsLast;
    for (auto& t : st.toasts) t.remaining -= elapsed;
  }
  st.toastsPaused = paused;
  st.toastsLast = c.now;
  for (auto it = st.toasts.begin(); it != st.toasts.end();) {
    if (it->remaining <= 0) {
      // Copied first, because erasing the toast destroys its callback.
      auto onClose = it->toast.onClose;
      it = st.toasts.erase(it);
      if (onClose) onClose();
    } else {
      ++it;
    }
  }
  st.visibleToasts.clear();
  st.toastArea = {};
  if (st.toasts.empty()) return;
  double next = 1e9;
  for (auto& t : st.toasts) next = std::min(next, t.remaining);
  if (!paused) c.RedrawIn(next);

  const float width = 340;
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - right - width, top + 12));
  ImGui::SetNextWindowSize(ImVec2(width, 0));
  ImGui::Begin("##toasts", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  int shown = 0;
  std::string closeID;
  // Newest first, three at most. Older toasts are not drawn but still count down above.
  for (auto it = st.toasts.rbegin(); it != st.toasts.rend() && shown < 3; ++it, ++shown) {
    const Toast& t = it->toast;
    if (shown > 0) VSpace(8);
    ImGui::PushID(t.id.c_str());
    ToastKind kind = ToastKindOf(t.type);
    Color tone = kind == ToastKind::Error     ? c.theme.danger
                 : kind == ToastKind::Warning ? c.theme.warning
                 : kind == ToastKind::Success ? c.theme.success
                                              : c.theme.accent;
    const char* icon = kind == ToastKind::Error     ? "circle-x"
                       : kind == ToastKind::Warning ? "triangle-alert"
                       : kind == ToastKind::Success ? "circle-check"
                                                    : "info";
    BeginBox(c, {.padding = {12, 12, 12, 14}, .width = width, .fill = c.theme.surface, .border = c.theme.border,
                 .radius = 10, .shadow = {8, 24, 0, Color::RGBA(0, 0, 0, 70)}}, t.id);
    BeginRow(c, "row", 10);
    IconView(c, icon, 16, tone);
    NextInRow(c);
    // What is left for the text: 340 less the side paddings 14 and 12, the icon 16, the button 24
    // and two gaps of 10 is 254.
    BeginBox(c, {.width = width - 14 - 12 - 16 - 10 - 24 - 10});
    Text(c, t.title, {.size = 13, .weight = Medium, .wrap = true});
    if (!t.description.empty()) Text(c, t.description, {.size = 12, .color = c.theme.mutedText, .wrap = true});
    if (!t.actionLabel.empty() && t.action) {
      VSpace(6);
      if (Button(c, t.actionLabel, {.kind = ButtonKind::Outline, .size = 12, .padding = Pad::VH(4, 10)})) {
        t.action();
        // Only noted here; erasing inside the loop would invalidate its iterator, so the toast is
        // removed after the window ends.
        closeID = t.id;
      }
    }
    EndBox(c);
    NextInRow(c);
    if (IconButton(c, "x", "Dismiss", 24, 14)) closeID = t.id;
    EndRow(c);
    Rect r = EndBox(c);
    Name(c, t.id, r);
    st.visibleToasts.push_back(t.id);
    ImGui::PopID();
  }
  ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
  // Used in the next frame to decide whether the pointer pauses the countdown.
  st.toastArea = {wp.x, wp.y, ws.x, ws.y};
  ImGui::End();
  if (!closeID.empty()) {
    for (auto it = st.toasts.begin(); it != st.toasts.end(); ++it) {
      if (it->toast.id == closeID) {
        auto onClose = it->toast.onClose;
        st.toasts.erase(it);
        if (onClose) onClose();
        break;
      }
    }
    c.window->Invalidate();
  }
}
}  // namespace ui
