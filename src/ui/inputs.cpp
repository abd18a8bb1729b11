/*
 * Draws form controls: buttons that look like fields, a token input, two kinds of select, a date
 * picker and a dashed outline. The selects and the date picker share one path each frame:
 * FieldButton draws the trigger and reports the click that opens the pop-up, placePopup sets its
 * position, pushPopupStyle its look, and a choice is written to the caller's variable. What must
 * last between frames sits in the caller's state or in element-local state. Each push of an ID or
 * style needs its pop whether or not a pop-up is open.
 */
#include "ui/inputs.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/unicode.hpp"
#include "ui/state.hpp"

namespace ui {

namespace {

ImU32 col(Color c) { return c.U32(); }

// triggerHeight is the height of a select's or picker's trigger: one line
// of the base font with the frame padding above and below.
float triggerHeight() { return ImGui::GetTextLineHeight() + ImGui::GetStyle().FramePadding.y * 2; }

// pushPopupStyle and popPopupStyle give lists and calendars the surface
// look of the theme.
void pushPopupStyle(Ctx& c) {
  // Three style variables and two colours are pushed here, and popPopupStyle pops those same
  // counts, so the two change together. The padding of 6 is also kPopupPadding, from which callers
  // work out their inner sizes.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, std::min(c.theme.radius, 8.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, Vec4(c.theme.surface));
  ImGui::PushStyleColor(ImGuiCol_Border, Vec4(c.theme.border));
}

void popPopupStyle() {
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
}

// The inner padding of lists and calendars (pushPopupStyle), and the room
// kept between a pop-up, its trigger and the window's edges.
constexpr float kPopupPadding = 6, kPopupGap = 4, kPopupMargin = 4;

// placePopup places the next pop-up of about size under its trigger (at
// trigger, triggerHeight high), or over it when it does not fit below and
// there is more room above, and keeps it inside the window. It gives the
// height the pop-up has room for.
float placePopup(ImVec2 trigger, float triggerHeight, ImVec2 size) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  float left = vp->WorkPos.x + kPopupMargin, right = vp->WorkPos.x + vp->WorkSize.x - kPopupMargin;
  float top = vp->WorkPos.y + kPopupMargin, bottom = vp->WorkPos.y + vp->WorkSize.y - kPopupMargin;
  // The left edge is applied last, so a pop-up wider than the window still shows its left side.
  // With left 4 and right 396, a trigger at 300 and a list 200 wide give x = 196.
  float x = std::max(left, std::min(trigger.x, right - size.x));
  float below = trigger.y + triggerHeight + kPopupGap, above = trigger.y - kPopupGap;
  float roomBelow = bottom - below, roomAbove = above - top;
  // With top 4 and bottom 596, a trigger at y 500 and 24 high leaves 68 below and 492 above: a
  // pop-up 200 high goes above, one 60 high stays below. Equal room goes below.
  if (size.y <= roomBelow || roomBelow >= roomAbove) {
    ImGui::SetNextWindowPos(ImVec2(x, below));
    return std::max(roomBelow, 0.0f);
  }
  // Anchored by its bottom edge, so that it stays on its trigger however
  // tall its content turns out.
  ImGui::SetNextWindowPos(ImVec2(x, above), ImGuiCond_Always, ImVec2(0, 1));
  return std::max(roomAbove, 0.0f);
}

}  // namespace

// ---------------------------------------------------------------------------
// Field buttons

bool FieldButton(Ctx& c, std::string_view name, std::string_view text, const FieldButtonStyle& style) {
  ImVec2 pos = ImGui::GetCursorScreenPos();
  float w = style.width > 0 ? style.width : std::max(RoomLeft(c), 1.0f);
  float h = triggerHeight();
  // A BeginDisabled around the caller counts as well, so that the painting below dims in that case
  // too.
  bool disabled = style.disabled || (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
  if (disabled) ImGui::BeginDisabled();
  // The ID is the same for every field button; the caller's PushID is what tells two of them
  // apart.
  bool clicked = ImGui::InvisibleButton("##field-button", ImVec2(w, h));
  bool hovered = ImGui::IsItemHovered();
  if (disabled) ImGui::EndDisabled();
  if (hovered && !disabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float alpha = disabled ? 0.5f : 1;
  float radius = style.radius >= 0 ? style.radius : std::min(c.theme.radius, 8.0f);
  Color fill = hovered && !disabled ? c.theme.surfaceHover : c.theme.surface;
  dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + h), col(fill), radius);
  dl->AddRect(ImVec2(pos.x + 0.5f, pos.y + 0.5f), ImVec2(pos.x + w - 0.5f, pos.y + h - 0.5f),
              col(c.theme.border.Alpha(alpha)), radius);
  float padX = ImGui::GetStyle().FramePadding.x;
  float x = pos.x + padX;
  const float iconSize = 14;
  if (!style.icon.empty()) {
    IconGlyph(dl, style.icon, ImVec2(x, pos.y + (h - iconSize) / 2), iconSize, c.theme.mutedText.Alpha(alpha));
    x += iconSize + 8;
  }
  float right = pos.x + w - padX - (style.chevron ? iconSize + 6 : 0);
  Color tone = (style.muted ? c.theme.mutedText : c.theme.text).Alpha(alpha);
  ImVec2 a(x, pos.y + (h - ImGui::GetTextLineHeight()) / 2);
  ImVec2 b(right, a.y + ImGui::GetTextLineHeight());
  // RenderTextEllipsis takes its colour from the style, hence the push. The text is passed by its
  // two ends because a view need not be zero-terminated.
  ImGui::PushStyleColor(ImGuiCol_Text, Vec4(tone));
  ImGui::RenderTextEllipsis(dl, a, b, right, right, text.data(), text.data() + text.size(), nullptr);
  ImGui::PopStyleColor();
  if (style.chevron) {
    IconGlyph(dl, "chevron-down", ImVec2(pos.x + w - padX - iconSize, pos.y + (h - iconSize) / 2), iconSize,
              c.theme.mutedText.Alpha(alpha));
  }
  Name(c, name, Rect{pos.x, pos.y, w, h});
  return clicked && !disabled;
}

// ---------------------------------------------------------------------------
// Element-local state

std::any& LocalSlot(Ctx& c, ImGuiID id) {
  auto& st = detail::StateOf(*c.window);
  // A first use creates the entry with an empty value; the stamp marks it as used in this frame.
  auto& entry = st.locals[id];
  entry.frame = st.frame;
  return entry.value;
}

// ---------------------------------------------------------------------------
// Token input

void CommitToken(TokenInputState& state, std::string_view text) {
  // Tokens are compared after trimming and letter for letter: " tag " and "tag" are one token,
  // "Tag" is another. An empty text or a repeat is dropped silently.
  std::string t = base::TrimSpace(text);
  if (t.empty()) return;
  if (std::find(state.added.begin(), state.added.end(), t) != state.added.end()) return;
  state.added.push_back(std::move(t));
}

void SplitTokens(TokenInputState& state) {
  size_t last = state.query.rfind(',');
  if (last == std::string::npos) return;
  // Only the text before the last comma is finished. "a, b,c" commits "a" and "b" and leaves "c"
  // in the query; "a,," commits just "a", as the empty part is dropped.
  std::string_view before(state.query.data(), last);
  size_t start = 0;
  while (start <= before.size()) {
    size_t comma = before.find(',', start);
    if (comma == std::string_view::npos) comma = before.size();
    CommitToken(state, before.substr(start, comma - start));
    start = comma + 1;
  }
  // before points into query, so query is replaced only after the loop.
  state.query = state.query.substr(last + 1);
}

namespace {

struct tokenEdit {
  TokenInputState* state;
};

int tokenCallback(ImGuiInputTextCallbackData* data) {
  auto* edit = static_cast<tokenEdit*>(data->UserData);
  TokenInputState& st = *edit->state;
  switch (data->EventFlag) {
    case ImGuiInputTextFlags_CallbackResize:
      // InputText works on the string's own memory: the string takes the new length, and Buf has
      // to follow because the resize may have moved it.
      st.query.resize(size_t(data->BufTextLen));
      data->Buf = st.query.data();
      break;
    case ImGuiInputTextFlags_CallbackEdit: {
      st.typed = true;
      st.highlight = -1;
      std::string_view text(data->Buf, size_t(data->BufTextLen));
      if (text.find(',') == std::string_view::npos) break;
      // While the input is being edited its text belongs to InputText, so the split runs on a copy
      // and the rest goes back through DeleteChars and InsertChars. Only the tokens are written to
      // the state directly.
      TokenInputState split;
      split.query = std::string(text);
      split.added = st.added;
      SplitTokens(split);
      st.added = std::move(split.added);
      data->DeleteChars(0, data->BufTextLen);
      data->InsertChars(0, split.query.data(), split.query.data() + split.query.size());
      break;
    }
    case ImGuiInputTextFlags_CallbackHistory:
      // offered is the count TokenInput stored in the frame before. With 3 offered, Down stops at
      // 2 and Up goes back as far as -1, which means no suggestion and leaves Enter to the typed
      // text.
      if (st.offered <= 0) break;
      if (data->EventKey == ImGuiKey_DownArrow) st.highlight = std::min(st.highlight + 1, st.offered - 1);
      if (data->EventKey == ImGuiKey_UpArrow) st.highlight = std::max(st.highlight - 1, -1);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

bool TokenInput(Ctx& c, std::string_view id, TokenInputState& st,
                const std::function<std::vector<std::string>()>& suggestions, const TokenInputStyle& style) {
  ImGui::PushID(id.data(), id.data() + id.size());
  float w = style.width > 0 ? style.width : std::max(RoomLeft(c), 1.0f);
  // SetKeyboardFocusHere applies to the next item, so it comes before InputText. refocus is a
  // one-time request left by done() in an earlier frame.
  if ((style.focus || st.refocus) && !style.disabled) ImGui::SetKeyboardFocusHere();
  st.refocus = false;
  // Counts what each branch pushes, so that the pops below match: 3 variables and 1 colour when
  // bare, 0 and 1 otherwise.
  int vars = 0, colors = 0;
  if (style.bare) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
    vars = 3;
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    colors = 1;
  } else {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, Vec4(c.theme.background));
    colors = 1;
  }
  if (style.disabled) ImGui::BeginDisabled();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::SetNextItemWidth(w);
  tokenEdit edit{&st};
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit |
                              ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_EnterReturnsTrue;
  bool enter = ImGui::InputText("##token", st.query.data(), st.query.capacity() + 1, flags, tokenCallback, &edit);
  bool active = ImGui::IsItemActive();
  Rect r = LastItem();
  if (style.disabled) ImGui::EndDisabled();
  ImGui::PopStyleColor(colors);
  ImGui::PopStyleVar(vars);
  Name(c, style.label, r);
  if (st.query.empty() && !active && !style.placeholder.empty()) {
    float padX = style.bare ? 0 : ImGui::GetStyle().FramePadding.x;
    ImGui::GetWindowDrawList()->AddText(ImVec2(pos.x + padX, pos.y + (r.h - ImGui::GetTextLineHeight()) / 2),
                                        col(c.theme.mutedText), style.placeholder.c_str());
  }

  std::vector<std::string> offered;
  // A press on a suggestion takes the focus from the input before the list is drawn; hadFocus
  // keeps the list for that one frame, so the press can still reach its row. typed keeps the list
  // shut for text that was there before any editing.
  bool show = (active || st.hadFocus) && st.typed && !base::TrimSpace(st.query).empty() && !style.disabled;
  if (show && suggestions) offered = suggestions();
  st.offered = int(offered.size());
  // The list may be shorter than in the last frame: a highlight of 4 with 3 offered is dropped,
  // which also keeps the index used on Enter in range.
  if (st.highlight >= st.offered) st.highlight = -1;

  auto done = [&] {
    st.query.clear();
    st.typed = false;
    st.highlight = -1;
    st.refocus = true;
  };
  // Enter takes the highlighted suggestion, or else the text as typed. The list is emptied so that
  // it isn't drawn for a query that is gone.
  if (enter) {
    if (st.highlight >= 0) {
      CommitToken(st, offered[size_t(st.highlight)]);
    } else {
      CommitToken(st, st.query);
    }
    done();
    offered.clear();
  }

  if (!offered.empty()) {
    const float rowH = 26;
    float listW = std::max(r.w, 220.0f);
    // Rows of 26 with 6 of padding above and below: 5 suggestions make 142, and from 9 on (246)
    // the height stays at 240 and the list scrolls.
    float listH = std::min(float(offered.size()) * rowH + 12, 240.0f);
    float room = placePopup(ImVec2(r.x, r.y), r.h + 2, ImVec2(listW, listH));
    listH = std::max(std::min(listH, room), std::min(listH, rowH + 12));
    ImGui::SetNextWindowSize(ImVec2(listW, listH));
    pushPopupStyle(c);
    // Begin opens a plain window, which ignores the Popup values set by pushPopupStyle, so its
    // rounding, border size and background are pushed as well.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, std::min(c.theme.radius, 8.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, Vec4(c.theme.surface));
    // Window names are global, so the ID taken under this input's PushID keeps the lists of two
    // token inputs apart.
    std::string name = "##suggestions" + std::to_string(ImGui::GetID("list"));
    ImGui::Begin(name.c_str(), nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    // The window doesn't take focus on appearing, so without this it could be drawn under the
    // window that has it.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (size_t i = 0; i < offered.size(); ++i) {
      ImGui::PushID(int(i));
      bool lit = int(i) == st.highlight;
      ImVec2 p = ImGui::GetCursorScreenPos();
      float itemW = ImGui::GetContentRegionAvail().x;
      // SelectOnClick reacts to the press itself. Waiting for the release would be too late, as
      // the list is gone once the input has been without focus for a frame.
      bool picked = ImGui::Selectable("##suggestion", lit, ImGuiSelectableFlags_SelectOnClick, ImVec2(itemW, rowH - 4));
      if (lit && st.typed) ImGui::SetScrollHereY();
      dl->AddText(ImVec2(p.x + 8, p.y + (rowH - 4 - ImGui::GetTextLineHeight()) / 2), col(c.theme.text),
                  offered[i].c_str());
      Name(c, offered[i], LastItem());
      ImGui::PopID();
      if (picked) {
        CommitToken(st, offered[i]);
        done();
        break;
      }
    }
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    popPopupStyle();
  }
  st.hadFocus = active;
  ImGui::PopID();
  return active;
}

// ---------------------------------------------------------------------------
// Selects

namespace {

// listRows draws the entries of a select's list, clipped to the view, and
// reports the one picked (-1 for none).
int listRows(Ctx& c, const std::vector<SelectItem>& list, std::string_view current, float width, float maxHeight) {
  const float rowH = 28;
  int picked = -1;
  float contentH = float(list.size()) * rowH;
  ImGui::BeginChild("##items", ImVec2(width, std::min(contentH, maxHeight)), false, ImGuiWindowFlags_NoSavedSettings);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGuiListClipper clipper;
  clipper.Begin(int(list.size()), rowH);
  // Only the rows the clipper asks for are submitted, so a row scrolled far out of view gets no
  // name either.
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const SelectItem& item = list[size_t(i)];
      ImGui::PushID(i);
      ImVec2 p = ImGui::GetCursorScreenPos();
      float itemW = ImGui::GetContentRegionAvail().x;
      if (ImGui::Selectable("##item", item.value == current, 0, ImVec2(itemW, rowH))) picked = i;
      ImVec2 a(p.x + 8, p.y + (rowH - ImGui::GetTextLineHeight()) / 2);
      ImVec2 b(p.x + itemW - 8, a.y + ImGui::GetTextLineHeight());
      ImGui::PushStyleColor(ImGuiCol_Text, Vec4(item.muted ? c.theme.mutedText : c.theme.text));
      ImGui::RenderTextEllipsis(dl, a, b, b.x, b.x, item.label.data(), item.label.data() + item.label.size(), nullptr);
      ImGui::PopStyleColor();
      Name(c, item.label, Rect{p.x, p.y, itemW, rowH});
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  return picked;
}

}  // namespace

bool Select(Ctx& c, std::string_view id, int& selected, const std::vector<std::string>& options, float width,
            bool searchable) {
  ImGui::PushID(id.data(), id.data() + id.size());
  auto& query = Local<std::string>(c, "query");
  // An index out of range, such as -1, counts as no choice: the trigger is empty and no row is
  // marked.
  bool valid = selected >= 0 && size_t(selected) < options.size();
  std::string_view text = valid ? std::string_view(options[size_t(selected)]) : std::string_view{};
  ImVec2 pos = ImGui::GetCursorScreenPos();
  float w = width > 0 ? width : std::max(RoomLeft(c), 1.0f);
  if (FieldButton(c, id, text, {.chevron = true, .width = w})) {
    query.clear();
    ImGui::OpenPopup("##list");
  }
  bool changed = false;
  float listW = std::max(w, 200.0f);
  const float rowH = 28, search = searchable ? triggerHeight() + 6 : 0;
  float listH = std::min(float(options.size()) * rowH, 280.0f);
  float room = placePopup(pos, triggerHeight(), ImVec2(listW, 2 * kPopupPadding + search + listH));
  float listMax = std::max(rowH, std::min(280.0f, room - 2 * kPopupPadding - search));
  ImGui::SetNextWindowSize(ImVec2(listW, 0));
  pushPopupStyle(c);
  // While the list is closed, BeginPopup discards the position and size set above, so they don't
  // reach the next window.
  if (ImGui::BeginPopup("##list", ImGuiWindowFlags_NoMove)) {
    float inner = listW - 2 * kPopupPadding;
    if (searchable) {
      if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
      TextBox(c, "Search", query, {.placeholder = "Search\u2026", .width = inner});
      VSpace(6);
    }
    std::vector<SelectItem> list;
    std::vector<int> index;
    std::string filter = base::Fold(base::TrimSpace(query));
    for (size_t i = 0; i < options.size(); ++i) {
      if (searchable && !filter.empty() && base::Fold(options[i]).find(filter) == std::string::npos) continue;
      // A row's value is its option's index as text, which listRows compares with the selected
      // one. Filtering shifts the rows, so index maps back: with red, green, blue and the filter
      // "bl", row 0 is option 2.
      list.push_back({std::to_string(i), options[i], false});
      index.push_back(int(i));
    }
    int picked = listRows(c, list, valid ? std::to_string(selected) : std::string(), inner, listMax);
    if (picked >= 0) {
      // Picking the current option again closes the list but reports no change.
      changed = index[size_t(picked)] != selected;
      selected = index[size_t(picked)];
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  popPopupStyle();
  ImGui::PopID();
  return changed;
}

// ---------------------------------------------------------------------------
// Searchable select

bool SearchSelect(Ctx& c, std::string_view label, std::string& value, std::string_view text, bool muted,
                  std::string& query, const std::function<std::vector<SelectItem>(std::string_view)>& items,
                  const SearchSelectStyle& style) {
  ImGui::PushID(label.data(), label.data() + label.size());
  ImVec2 pos = ImGui::GetCursorScreenPos();
  if (FieldButton(c, label, text, {.muted = muted, .chevron = true, .disabled = style.disabled})) {
    ImGui::OpenPopup("##list");
  }
  float h = triggerHeight();
  bool picked = false;
  // Placed for its tallest list, so that it stays put while the search
  // narrows the list.
  const float search = h + 6;
  float room = placePopup(pos, h, ImVec2(style.listWidth, 2 * kPopupPadding + search + style.listMaxHeight));
  // However little room there is, one row of 28 stays.
  float listMax = std::max(28.0f, std::min(style.listMaxHeight, room - 2 * kPopupPadding - search));
  ImGui::SetNextWindowSize(ImVec2(style.listWidth, 0));
  pushPopupStyle(c);
  if (ImGui::BeginPopup("##list", ImGuiWindowFlags_NoMove)) {
    float inner = style.listWidth - 2 * kPopupPadding;
    // The search text kept from the last opening comes back selected, so
    // that typing replaces it.
    auto& focus = Local<FocusHandle>(c, "search-focus");
    if (ImGui::IsWindowAppearing()) focus.Request();
    TextBox(c, style.searchLabel, query, {.placeholder = style.searchLabel, .width = inner, .focus = &focus});
    VSpace(6);
    std::vector<SelectItem> list = items ? items(query) : std::vector<SelectItem>{};
    if (list.empty()) {
      BeginBox(c, {.padding = Pad::VH(8, 10)}, "no-match");
      Rect r = Text(c, style.noMatch, {.size = 12, .color = c.theme.mutedText});
      EndBox(c);
      Name(c, style.noMatch, r);
    } else if (int i = listRows(c, list, value, inner, listMax); i >= 0) {
      // A pick returns true even for the value already set, unlike in Select. Only a pick clears
      // the query here; closing the list in another way keeps it for the next opening.
      value = list[size_t(i)].value;
      query.clear();
      picked = true;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  popPopupStyle();
  ImGui::PopID();
  return picked;
}

// ---------------------------------------------------------------------------
// Calendar picker

namespace {

const std::array<const char*, 12> monthNames = {"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};

unsigned daysIn(int64_t year, unsigned month) {
  // The length is the distance between two firsts of the month, so leap years come from
  // DaysFromCivil: February 2024 gives 29. December has to step into the next year.
  int64_t first = base::DaysFromCivil(year, month, 1);
  int64_t next = month == 12 ? base::DaysFromCivil(year + 1, 1, 1) : base::DaysFromCivil(year, month + 1, 1);
  return unsigned(next - first);
}

// calendarView is the month a calendar shows.
struct calendarView {
  // Month 0 means not set yet; DatePicker then takes the month of its value.
  int year = 0;
  unsigned month = 0;
};

}  // namespace

std::string DateLabel(const base::Time& t) {
  auto f = t.Fields();
  return std::to_string(f.day) + " " + monthNames[f.month - 1] + " " + std::to_string(f.year);
}

std::string ShortDateLabel(const base::Time& t) {
  auto f = t.Fields();
  return std::to_string(f.day) + " " + std::string(monthNames[f.month - 1], 3) + " " + std::to_string(f.year);
}

bool DatePicker(Ctx& c, std::string_view label, base::Time& value, const DatePickerStyle& style) {
  ImGui::PushID(label.data(), label.data() + label.size());
  auto& view = Local<calendarView>(c, "month");
  ImVec2 pos = ImGui::GetCursorScreenPos();
  // The month is shortened when the whole date does not fit the trigger
  // (its padding and the calendar icon aside).
  float width = style.width > 0 ? style.width : std::max(RoomLeft(c), 1.0f);
  // At width 160 with padding 8, 160 - 16 - 14 - 8 leaves 122 for the text. The 14 and 8 are the
  // icon size and gap in FieldButton and have to change with them.
  float room = width - 2 * ImGui::GetStyle().FramePadding.x - 14 - 8;
  std::string text = DateLabel(value);
  if (ImGui::CalcTextSize(text.c_str()).x > room) text = ShortDateLabel(value);
  if (FieldButton(c, label, text, {.icon = "calendar", .width = width, .disabled = style.disabled})) {
    auto f = value.Fields();
    view = {f.year, f.month};
    ImGui::OpenPopup("##calendar");
  }
  bool picked = false;
  // Up to 6 empty cells and 31 days make 37, more than five rows of 7 hold, so a sixth row is
  // counted. The whole height is 28 + 4 + 20 + 180 + 12 = 244.
  const float cellW = 34, cellH = 30, headerH = 28, weekdaysH = 20;
  const float gridW = cellW * 7;
  // The month header, the weekday names and six weeks.
  ImVec2 calendar(gridW + 2 * kPopupPadding, headerH + 4 + weekdaysH + 6 * cellH + 2 * kPopupPadding);
  (void)placePopup(pos, triggerHeight(), calendar);
  pushPopupStyle(c);
  if (ImGui::BeginPopup("##calendar", ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
    if (view.month < 1 || view.month > 12) {
      auto f = value.Fields();
      view = {f.year, f.month};
    }
    // Month header: previous, name and year, next.
    BeginRow(c, "header", 0);
    if (IconButton(c, "chevron-left", "Previous month", 28, 15)) {
      // The month changes first, so a result of 12 can only have come from January: January 2024
      // goes to December 2023.
      view.month = view.month == 1 ? 12 : view.month - 1;
      if (view.month == 12) --view.year;
    }
    NextInRow(c);
    std::string title = std::string(monthNames[view.month - 1]) + " " + std::to_string(view.year);
    Text(c, title, {.size = 13, .weight = SemiBold, .width = gridW - 56, .align = Align::Center});
    NextInRow(c);
    if (IconButton(c, "chevron-right", "Next month", 28, 15)) {
      view.month = view.month == 12 ? 1 : view.month + 1;
      if (view.month == 1) ++view.year;
    }
    EndRow(c);
    VSpace(4);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 p = ImGui::GetCursorScreenPos();
    static const std::array<const char*, 7> weekdays = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
    for (int i = 0; i < 7; ++i) {
      ImVec2 s = MeasureText(weekdays[size_t(i)], 11.5);
      dl->AddText(Font(11.5), 11.5, ImVec2(p.x + cellW * float(i) + (cellW - s.x) / 2, p.y),
                  col(c.theme.mutedText), weekdays[size_t(i)]);
    }
    ImGui::Dummy(ImVec2(gridW, weekdaysH));
    // Days, weeks starting on Monday (1970-01-01 was a Thursday).
    int64_t first = base::DaysFromCivil(view.year, view.month, 1);
    // Gives the column of the 1st, Monday being 0. Day 0 falls in column 3, and the added 7 keeps
    // days before 1970 from giving a negative remainder. 1 March 2024 is day 19783: 19783 % 7 = 1,
    // and (1 + 10) % 7 = 4, a Friday.
    int lead = int(((first % 7) + 7 + 3) % 7);
    unsigned days = daysIn(view.year, view.month);
    auto chosen = value.IsZero() ? base::Time::FromUnix(0).Fields() : value.Fields();
    auto today = base::Time::Now().Fields();
    ImVec2 grid = ImGui::GetCursorScreenPos();
    for (unsigned d = 1; d <= days; ++d) {
      // With lead 4, day 4 has slot 7 and so starts the second row.
      int slot = lead + int(d) - 1;
      ImVec2 cp(grid.x + cellW * float(slot % 7), grid.y + cellH * float(slot / 7));
      ImGui::SetCursorScreenPos(cp);
      ImGui::PushID(int(d));
      bool clicked = ImGui::InvisibleButton("##day", ImVec2(cellW, cellH));
      bool hovered = ImGui::IsItemHovered();
      ImGui::PopID();
      bool isChosen = !value.IsZero() && chosen.year == view.year && chosen.month == view.month && chosen.day == d;
      bool isToday = today.year == view.year && today.month == view.month && today.day == d;
      ImVec2 a(cp.x + 2, cp.y + 1), b(cp.x + cellW - 2, cp.y + cellH - 1);
      if (isChosen) {
        dl->AddRectFilled(a, b, col(c.theme.accent), 6);
      } else if (hovered) {
        dl->AddRectFilled(a, b, col(c.theme.surfaceHover), 6);
      }
      if (isToday && !isChosen) dl->AddRect(a, b, col(c.theme.accent.Alpha(0.6)), 6);
      std::string n = std::to_string(d);
      ImVec2 s = MeasureText(n, 12.5);
      dl->AddText(Font(12.5), 12.5, ImVec2(cp.x + (cellW - s.x) / 2, cp.y + (cellH - 12.5f) / 2 - 1),
                  col(isChosen ? c.theme.onAccent : c.theme.text), n.c_str());
      char key[16];
      // The recorded name is the date, such as 2024-03-05, so that a day can be found by name.
      std::snprintf(key, sizeof key, "%04d-%02u-%02u", view.year, view.month, d);
      Name(c, key, Rect{cp.x, cp.y, cellW, cellH});
      if (clicked) {
        value = base::Time::Date(view.year, view.month, d);
        picked = true;
        ImGui::CloseCurrentPopup();
      }
    }
    // The space of six rows is claimed whatever the month, so the pop-up keeps its height while
    // browsing. The Dummy makes the moved cursor count towards the content size.
    ImGui::SetCursorScreenPos(ImVec2(grid.x, grid.y + cellH * 6));
    ImGui::Dummy(ImVec2(gridW, 0));
    ImGui::EndPopup();
  }
  popPopupStyle();
  ImGui::PopID();
  return picked;
}

// ---------------------------------------------------------------------------
// Painting

void DashedRect(ImDrawList* dl, ImVec2 a, ImVec2 b, Color color, float radius, float thickness, float dash,
                float gap) {
  // PathRect lays the outline, rounded corners included, into the draw list's shared path. The
  // points are copied out and the path cleared so that they don't join the next shape.
  dl->PathRect(a, b, radius);
  std::vector<ImVec2> points(dl->_Path.Data, dl->_Path.Data + dl->_Path.Size);
  dl->PathClear();
  if (points.size() < 2) return;
  points.push_back(points.front());
  // on and left carry over from edge to edge, so the pattern runs around corners. With dash 4 and
  // gap 3, an edge of 10 gets a dash from 0 to 4, a gap to 7 and a dash to 10, whose last 1 falls
  // on the next edge.
  bool on = true;
  float left = dash;  // length left of the current dash or gap
  for (size_t i = 1; i < points.size(); ++i) {
    ImVec2 p = points[i - 1], q = points[i];
    float len = std::hypot(q.x - p.x, q.y - p.y);
    float at = 0;
    // An edge of length 0 is skipped here, which also avoids dividing by len. At least one of dash
    // and gap must be above 0, as at advances only by them.
    while (at < len) {
      float step = std::min(left, len - at);
      ImVec2 s(p.x + (q.x - p.x) * at / len, p.y + (q.y - p.y) * at / len);
      ImVec2 e(p.x + (q.x - p.x) * (at + step) / len, p.y + (q.y - p.y) * (at + step) / len);
      if (on) dl->AddLine(s, e, col(color), thickness);
      at += step;
      left -= step;
      if (left <= 0) {
        on = !on;
        left = on ? dash : gap;
      }
    }
  }
}

}  // namespace ui
