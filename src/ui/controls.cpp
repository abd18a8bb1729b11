// Buttons, tooltips, badges, switches, checkboxes, sliders, text boxes and tabs.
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
using detail::roomLeft;
using detail::state;
using detail::StateOf;
using detail::WidgetState;
using detail::wrapLines;

namespace {

// Colors of one button kind by state. An empty optional paints nothing of its own: without a hover
// or pressed color the button keeps the look it has otherwise.
struct buttonColors {
  std::optional<Color> fill, hover, pressed, border;
  Color text;
};

buttonColors colorsFor(const Theme& t, ButtonKind kind) {
  switch (kind) {
    case ButtonKind::Primary: return {t.accent, t.accentHover, t.accentPressed, std::nullopt, t.onAccent};
    case ButtonKind::Secondary: return {t.surfaceHover, t.surfacePressed, t.surfacePressed, std::nullopt, t.text};
    case ButtonKind::Outline: return {std::nullopt, t.surfaceHover.Alpha(0.6), t.surfaceHover, t.border, t.text};
    case ButtonKind::Ghost: return {std::nullopt, t.surfaceHover.Alpha(0.6), t.surfaceHover, std::nullopt, t.text};
    case ButtonKind::Plain: return {t.surface, t.surfaceHover, t.surfacePressed, t.border, t.text};
    case ButtonKind::Bare: return {std::nullopt, std::nullopt, std::nullopt, std::nullopt, t.text};
  }
  return {};
}

}  // namespace

// Dear ImGui supplies only the hit area and the interaction state, through an invisible item. The
// look is painted over it from colorsFor and the overrides in the style.
bool Button(Ctx& c, std::string_view label, const ButtonStyle& s) {
  buttonColors bc = colorsFor(c.theme, s.kind);
  // The order matters: fill sets all three states, so hoverFill has to come later to win. With
  // only a red fill the button stays red under the pointer; with a blue hoverFill as well it turns
  // blue when hovered or pressed.
  if (s.fill) bc.fill = bc.hover = bc.pressed = s.fill;
  if (s.hoverFill) bc.hover = bc.pressed = s.hoverFill;
  if (s.border) bc.border = s.border;
  if (s.color) bc.text = *s.color;
  float iconW = s.icon.empty() ? 0 : s.iconSize;
  ImVec2 textSize = label.empty() ? ImVec2(0, s.size) : MeasureText(label, s.size, s.weight);
  float gap = (iconW > 0 && !label.empty()) ? 6 : 0;
  float contentW = iconW + gap + textSize.x;
  float contentH = std::max(iconW, s.size * 1.3f);
  // fullWidth goes before a fixed width, and that before the natural one. An icon of 16, a gap of
  // 6, a label 40 wide and 12 of padding on each side give 62 + 24 = 86.
  float w = s.fullWidth ? roomLeft(c) : s.width > 0 ? s.width : contentW + s.padding.left + s.padding.right;
  float h = contentH + s.padding.top + s.padding.bottom;
  float radius = s.radius >= 0 ? s.radius : std::min(c.theme.radius, 8.0f);

  ImGui::PushID(label.data(), label.data() + label.size());
  if (s.disabled) ImGui::BeginDisabled();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  // Dear ImGui asserts on an invisible button of zero width, which an empty label without icon or
  // padding would ask for.
  bool clicked = ImGui::InvisibleButton("##button", ImVec2(std::max(w, 1.0f), h));
  bool hovered = ImGui::IsItemHovered();
  bool held = ImGui::IsItemActive();
  if (s.disabled) ImGui::EndDisabled();
  ImGui::PopID();
  if (hovered && !s.disabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

  std::optional<Color> fill = bc.fill;
  // Held and selected share the pressed color and go before hover, so a selected button does not
  // change under the pointer. Without a pressed color the hover color is tried, and failing that
  // the resting fill stays.
  if (!s.disabled && (held || s.selected) && bc.pressed) fill = bc.pressed;
  else if (!s.disabled && hovered && bc.hover) fill = bc.hover;
  float alpha = s.disabled ? 0.5f : 1.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 end(pos.x + w, pos.y + h);
  if (fill) dl->AddRectFilled(pos, end, col(fill->Alpha(alpha)), radius);
  if (bc.border) {
    float bw = s.borderWidth.value_or(1.0f);
    dl->AddRect(ImVec2(pos.x + bw / 2, pos.y + bw / 2), ImVec2(end.x - bw / 2, end.y - bw / 2),
                col(bc.border->Alpha(alpha)), radius, 0, bw);
  }
  // The ring shows only while keyboard or gamepad navigation is visible. IsItemFocused asks about
  // the last item, so no other item may be submitted between the invisible button and this line.
  if (ImGui::IsItemFocused() && ImGui::GetIO().NavVisible) {
    dl->AddRect(ImVec2(pos.x - 1, pos.y - 1), ImVec2(end.x + 1, end.y + 1), col(c.theme.focus), radius + 1, 0,
                c.theme.focusRingWidth);
  }
  float x = pos.x + (w - contentW) / 2;
  // At its natural width a bare button honors uneven padding: with 0 on the left and 8 on the
  // right, centering would shift the content by 4.
  if (s.kind == ButtonKind::Bare && !s.fullWidth && s.width <= 0) x = pos.x + s.padding.left;
  Color text = bc.text.Alpha(alpha);
  if (iconW > 0) IconGlyph(dl, s.icon, ImVec2(x, pos.y + (h - iconW) / 2), iconW, text);
  if (!label.empty()) {
    dl->AddText(Font(s.size, s.weight), s.size, ImVec2(x + iconW + gap, pos.y + (h - s.size) / 2 - s.size * 0.05f),
                col(text), label.data(), label.data() + label.size());
  }
  Name(c, label, Rect{pos.x, pos.y, w, h});
  if (!s.tooltip.empty()) Tooltip(c, s.tooltip);
  return clicked && !s.disabled;
}

// A square hit area with the icon in its middle; the label is its name and tooltip. Without an id
// the label is also the ID, so buttons that share a label in one scope need one.
bool IconButton(Ctx& c, std::string_view icon, std::string_view label, float size, float iconSize, bool disabled,
                std::string_view id) {
  std::string_view key = id.empty() ? label : id;
  ImGui::PushID(key.data(), key.data() + key.size());
  ImVec2 pos = ImGui::GetCursorScreenPos();
  if (disabled) ImGui::BeginDisabled();
  bool clicked = ImGui::InvisibleButton("##icon", ImVec2(size, size));
  bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
  if (disabled) ImGui::EndDisabled();
  ImGui::PopID();
  if (hovered && !disabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if ((held || hovered) && !disabled) {
    dl->AddRectFilled(pos, ImVec2(pos.x + size, pos.y + size),
                      col(held ? c.theme.surfaceHover : c.theme.surfaceHover.Alpha(0.6)), 8);
  }
  Color tone = disabled ? c.theme.text.Alpha(0.4) : hovered ? c.theme.text : c.theme.text.Alpha(0.85);
  IconGlyph(dl, icon, ImVec2(pos.x + (size - iconSize) / 2, pos.y + (size - iconSize) / 2), iconSize, tone);
  Name(c, label, Rect{pos.x, pos.y, size, size});
  Tooltip(c, label);
  return clicked && !disabled;
}

// Dear ImGui resets the cursor at the start of each frame, so a caller repeats this for as long as
// the shape is wanted.
void SetCursor(int cursor) { ImGui::SetMouseCursor(cursor); }

bool DoubleClicked() { return ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left); }

// Call it right after the item it belongs to. hoverSince keeps, by item ID, when the pointer
// arrived, and nothing is drawn until 0.45 seconds later; leaving the item erases the entry, so
// the next hover waits in full again. The item needs an ID of its own, as the times are kept by
// it.
void Tooltip(Ctx& c, std::string_view text) {
  if (text.empty()) return;
  auto& st = state(c);
  ImGuiID id = ImGui::GetItemID();
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    st.hoverSince.erase(id);
    return;
  }
  auto [it, fresh] = st.hoverSince.emplace(id, c.now);
  const double delay = 0.45;
  double waited = c.now - it->second;
  if (waited < delay) {
    // A resting pointer sends no input, so the frame that shows the tooltip has to be requested:
    // after 0.1 seconds of hovering, 0.35 seconds from now.
    c.RedrawIn(delay - waited);
    return;
  }
  Name(c, "tooltip:" + std::string(text), LastItem());
  // Padding and window colors are read when the tooltip window begins, so they are pushed before
  // BeginTooltip; font, text color and wrapping are set inside it.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 5));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, Vec4(c.theme.inverse));
  ImGui::PushStyleColor(ImGuiCol_Border, Vec4(c.theme.inverse));
  ImGui::BeginTooltip();
  ImFont* f = Font(12);
  if (f) ImGui::PushFont(f);
  ImGui::PushStyleColor(ImGuiCol_Text, Vec4(c.theme.onInverse));
  ImGui::PushTextWrapPos(320);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  if (f) ImGui::PopFont();
  ImGui::EndTooltip();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar();
}

// ---------------------------------------------------------------------------
// Small widgets

Rect Badge(Ctx& c, std::string_view text, const BadgeStyle& s) {
  ImVec2 ts = MeasureText(text, s.size, s.weight);
  float lineH = s.size * 1.25f;
  float w = ts.x + s.padding.left + s.padding.right;
  float h = lineH + s.padding.top + s.padding.bottom;
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The cap at half the height turns a large radius into a pill: size 12 gives a line of 15, and
  // with 2 of padding above and below a height of 19, so at most 9.5.
  float radius = std::min(s.radius, h / 2);
  Color fill = s.fill.value_or(c.theme.surfaceHover);
  dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + h), col(fill), radius);
  if (s.border) dl->AddRect(ImVec2(pos.x + .5f, pos.y + .5f), ImVec2(pos.x + w - .5f, pos.y + h - .5f), col(*s.border), radius);
  dl->AddText(Font(s.size, s.weight), s.size, ImVec2(pos.x + s.padding.left, pos.y + s.padding.top + (lineH - s.size) / 2),
              col(s.color.value_or(c.theme.text)), text.data(), text.data() + text.size());
  ImGui::PushID(text.data(), text.data() + text.size());
  ImGui::Dummy(ImVec2(w, h));
  ImGui::PopID();
  // Taken now, because the hover item added below for a tooltip becomes the last item.
  Rect r = LastItem();
  if (!s.tooltip.empty()) {
    // An item that is only hovered, for the tooltip: it takes no clicks, so
    // a click on the badge reaches what lies beneath (a table's row).
    ImGui::PushID(text.data(), text.data() + text.size());
    ImGuiID id = ImGui::GetID("##badge");
    ImGui::PopID();
    ImRect bb(pos, ImVec2(pos.x + w, pos.y + h));
    // ItemAdd does not move the layout cursor, so the area is not counted twice, and it makes this
    // the last item, the one Tooltip looks at.
    ImGui::ItemAdd(bb, id);
    // Over nothing else that is hovered it is hovered itself, so that the
    // tooltip's delay runs.
    if (GImGui->HoveredId == 0) ImGui::ItemHoverable(bb, id);
    Tooltip(c, s.tooltip);
  }
  return r;
}

// Shows the first characters of the name's words in upper case on a tinted disc: "ada lovelace"
// becomes "AL". A name without words leaves the disc empty.
void Avatar(Ctx& c, std::string_view name, float size) {
  std::string initials;
  for (auto& word : base::Fields(name)) {
    if (initials.size() >= 2) break;
    size_t len = 0;
    char32_t cp = base::DecodeAt(word, 0, len);
    initials += base::Encode(base::ToUpper(cp));
  }
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 center(pos.x + size / 2, pos.y + size / 2);
  dl->AddCircleFilled(center, size / 2, col(c.theme.accent.Alpha(0.22)), 32);
  float ts = size * 0.4f;
  ImVec2 m = MeasureText(initials, ts, SemiBold);
  dl->AddText(Font(ts, SemiBold), ts, ImVec2(center.x - m.x / 2, center.y - ts / 2 - 1), col(c.theme.accent),
              initials.c_str());
  ImGui::Dummy(ImVec2(size, size));
}

void Spinner(Ctx& c, float size, std::optional<Color> color) {
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Half of the stroke of 2 lies outside the radius. For size 16 the radius is 6.5 and the outer
  // edge 7.5 from the center, inside the square.
  float r = size / 2 - 1.5f;
  ImVec2 center(pos.x + size / 2, pos.y + size / 2);
  Color tone = color.value_or(c.theme.mutedText);
  dl->AddCircle(center, r, col(tone.Alpha(0.25)), 24, 2);
  // The angle comes from the clock alone, so no state is kept: 5.5 radians a second is a turn in
  // about 1.14 seconds. fmod keeps it small, since a float loses precision as the clock grows.
  float start = float(std::fmod(c.now * 5.5, 2 * M_PI));
  dl->PathArcTo(center, r, start, start + float(M_PI) * 0.6f, 16);
  dl->PathStroke(col(tone), 0, 2);
  ImGui::Dummy(ImVec2(size, size));
  // Each drawn frame asks for the next one, so the requests end when the spinner is no longer
  // drawn.
  c.RedrawIn(1.0 / 30);
}

void ProgressBar(Ctx& c, float fraction, float width, float height, std::optional<Color> color) {
  float w = width > 0 ? width : roomLeft(c);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + height), col(c.theme.surfacePressed), height / 2);
  // Fractions outside 0 to 1 are accepted: 1.4 draws a full bar, and at 0 or below only the track
  // shows.
  float f = std::clamp(fraction, 0.0f, 1.0f);
  if (f > 0) dl->AddRectFilled(pos, ImVec2(pos.x + w * f, pos.y + height), col(color.value_or(c.theme.accent)), height / 2);
  ImGui::Dummy(ImVec2(w, height));
}

// Flips the caller's value in place, before drawing, so the new position shows in the frame of the
// click. The label is part of the hit area.
bool Switch(Ctx& c, std::string_view label, bool& value, bool disabled) {
  ImGui::PushID(label.data(), label.data() + label.size());
  if (disabled) ImGui::BeginDisabled();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  const float tw = 32, th = 18;
  ImVec2 ls = MeasureText(label, 13);
  float w = tw + (label.empty() ? 0 : 10 + ls.x);
  float h = std::max(th, 13 * 1.3f);
  bool clicked = ImGui::InvisibleButton("##switch", ImVec2(w, h));
  bool hovered = ImGui::IsItemHovered();
  if (disabled) ImGui::EndDisabled();
  ImGui::PopID();
  if (clicked && !disabled) value = !value;
  if (hovered && !disabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float alpha = disabled ? 0.5f : 1;
  ImVec2 t0(pos.x, pos.y + (h - th) / 2);
  Color track = value ? c.theme.accent : c.theme.surfacePressed;
  dl->AddRectFilled(t0, ImVec2(t0.x + tw, t0.y + th), col(track.Alpha(alpha)), th / 2);
  float knob = th - 4;
  // The knob is 18 - 4 = 14 wide with a margin of 2, so it starts at 2 when off and at 32 - 2 - 14
  // = 16 when on.
  float kx = value ? t0.x + tw - 2 - knob : t0.x + 2;
  dl->AddCircleFilled(ImVec2(kx + knob / 2, t0.y + th / 2), knob / 2,
                      col((value ? c.theme.onAccent : c.theme.text).Alpha(alpha)), 20);
  if (!label.empty()) {
    dl->AddText(Font(13), 13, ImVec2(pos.x + tw + 10, pos.y + (h - 13) / 2), col(c.theme.text.Alpha(alpha)),
                label.data(), label.data() + label.size());
  }
  Name(c, label, Rect{pos.x, pos.y, w, h});
  return clicked && !disabled;
}

bool Checkbox(Ctx& c, std::string_view label, bool& value, bool disabled) {
  ImGui::PushID(label.data(), label.data() + label.size());
  if (disabled) ImGui::BeginDisabled();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  const float box = 16;
  ImVec2 ls = MeasureText(label, 13);
  float w = box + (label.empty() ? 0 : 8 + ls.x);
  float h = std::max(box, 13 * 1.3f);
  bool clicked = ImGui::InvisibleButton("##check", ImVec2(w, h));
  if (disabled) ImGui::EndDisabled();
  ImGui::PopID();
  if (clicked && !disabled) value = !value;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float alpha = disabled ? 0.5f : 1;
  ImVec2 b0(pos.x, pos.y + (h - box) / 2), b1(b0.x + box, b0.y + box);
  if (value) {
    dl->AddRectFilled(b0, b1, col(c.theme.accent.Alpha(alpha)), 4);
    IconGlyph(dl, "check", ImVec2(b0.x + 2, b0.y + 2), box - 4, c.theme.onAccent.Alpha(alpha));
  } else {
    dl->AddRect(b0, b1, col(c.theme.mutedText.Alpha(0.7 * alpha)), 4, 0, 1.5f);
  }
  if (!label.empty()) {
    dl->AddText(Font(13), 13, ImVec2(pos.x + box + 8, pos.y + (h - 13) / 2), col(c.theme.text.Alpha(alpha)),
                label.data(), label.data() + label.size());
  }
  Name(c, label, Rect{pos.x, pos.y, w, h});
  return clicked && !disabled;
}

// The inner label is fixed, so the pushed id is what keeps sliders in one scope apart. format is a
// printf format for the number shown.
bool Slider(Ctx& c, std::string_view id, float& value, float min, float max, float width, const char* format) {
  ImGui::PushID(id.data(), id.data() + id.size());
  ImGui::SetNextItemWidth(width > 0 ? width : roomLeft(c));
  bool changed = ImGui::SliderFloat("##slider", &value, min, max, format);
  ImGui::PopID();
  NameLastItem(c, id);
  return changed;
}

namespace {

// Lets Dear ImGui edit a std::string directly. It is called with the new length before changed
// text is copied back; UserData is the string TextBox passed along. resize may move the storage,
// so Buf has to be set again, or the copy would go to the old address.
int resizeCallback(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(size_t(data->BufTextLen));
    data->Buf = s->data();
  }
  return 0;
}

}  // namespace

// Edits value in place and returns true in frames in which the text changed. A multi-line box
// switches between a wrapped view and the real input, with the switch kept across frames in
// editStarts.
bool TextBox(Ctx& c, std::string_view id, std::string& value, const TextBoxStyle& s) {
  ImGui::PushID(id.data(), id.data() + id.size());
  float w = s.width > 0 ? s.width : roomLeft(c);
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
  if (s.password) flags |= ImGuiInputTextFlags_Password;
  if (s.readOnly) flags |= ImGuiInputTextFlags_ReadOnly;
  if (s.disabled) ImGui::BeginDisabled();
  ImGui::PushStyleColor(ImGuiCol_FrameBg, Vec4(c.theme.background));
  const float iconSize = 14;
  ImVec2 pad = ImGui::GetStyle().FramePadding;
  float padLeft = s.icon.empty() ? pad.x : pad.x + iconSize + 8;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(padLeft, pad.y));
  // A focus request is used up once. As the focus arrives a frame later, selecting starts at 2: it
  // drops to 1 in this frame and to 0 in the next, and both carry the AutoSelectAll flag.
  if (s.focus && s.focus->wanted) {
    s.focus->wanted = false;
    s.focus->selecting = 2;  // the focus arrives in the next frame
    ImGui::SetKeyboardFocusHere();
  }
  if (s.focus && s.focus->selecting > 0) {
    --s.focus->selecting;
    flags |= ImGuiInputTextFlags_AutoSelectAll;
  }
  bool changed = false;
  ImVec2 pos = ImGui::GetCursorScreenPos();
  if (s.multiline) {
    // Dear ImGui does not wrap multi-line inputs, so while the box is not
    // being edited it shows the text wrapped; a click starts editing.
    float lineH = ImGui::GetTextLineHeight();
    float inner = std::max(1.0f, w - pad.x * 2 - ImGui::GetStyle().ScrollbarSize);
    auto wrapped = wrapLines(ImGui::GetFont(), ImGui::GetFontSize(), value, inner);
    float h = s.height;
    // Without a fixed height the box follows its text: 7 wrapped lines with minLines 3 and
    // maxLines 5 give 5. maxLines is applied last and so wins; 0 means no limit.
    if (h <= 0) {
      int lines = std::max(int(wrapped.size()), s.minLines);
      if (s.maxLines > 0) lines = std::min(lines, s.maxLines);
      h = float(lines) * lineH + pad.y * 2;
    }
    ImGuiID inputID = ImGui::GetID("##text");
    int& pending = detail::StateOf(*c.window).editStarts[inputID];
    // pending carries a press over to the input. The press sets it to 2; the next frame lowers it
    // to 1, shows the input and asks for the focus; the one after lowers it to 0 while the focus
    // arrives. From then on the active ID keeps the input shown, and losing it brings back the
    // wrapped view.
    bool editing = ImGui::GetActiveID() == inputID || pending > 0;
    if (pending > 0) --pending;
    if (editing && !s.readOnly) {
      if (pending == 1) ImGui::SetKeyboardFocusHere();
      // capacity() + 1 counts the terminating zero a std::string keeps room for; longer text goes
      // through resizeCallback.
      changed = ImGui::InputTextMultiline("##text", value.data(), value.capacity() + 1, ImVec2(w, h), flags,
                                          resizeCallback, &value);
    } else {
      // Editing starts on the press, so that the box has the focus by the
      // time the click is over.
      if (ImGui::InvisibleButton("##view", ImVec2(w, h), ImGuiButtonFlags_PressedOnClick) && !s.readOnly) pending = 2;
      bool hovered = ImGui::IsItemHovered();
      if (hovered && !s.disabled) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
      ImDrawList* dl = ImGui::GetWindowDrawList();
      float radius = ImGui::GetStyle().FrameRounding;
      dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + h), col(c.theme.background), radius);
      dl->AddRect(pos, ImVec2(pos.x + w, pos.y + h), col(c.theme.border), radius);
      dl->PushClipRect(pos, ImVec2(pos.x + w, pos.y + h), true);
      float y = pos.y + pad.y;
      Color tone = c.theme.text.Alpha(s.disabled || (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) ? 0.5 : 1);
      for (auto line : wrapped) {
        dl->AddText(ImVec2(pos.x + pad.x, y), col(tone), line.data(), line.data() + line.size());
        y += lineH;
      }
      dl->PopClipRect();
    }
  } else {
    ImGui::SetNextItemWidth(w);
    changed = ImGui::InputText("##text", value.data(), value.capacity() + 1, flags, resizeCallback, &value);
  }
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  if (s.disabled) ImGui::EndDisabled();
  bool active = ImGui::IsItemActive();
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float alpha = s.disabled ? 0.5f : 1;
  if (!s.icon.empty()) {
    float y = pos.y + pad.y + (ImGui::GetTextLineHeight() - iconSize) / 2;
    IconGlyph(dl, s.icon, ImVec2(pos.x + pad.x, y), iconSize, c.theme.mutedText.Alpha(alpha));
  }
  if (value.empty() && !s.placeholder.empty() && !active) {
    ImFont* f = ImGui::GetFont();
    float size = ImGui::GetFontSize();
    // The placeholder stays inside the box, however long it is.
    ImVec2 hi = ImGui::GetItemRectMax();
    dl->PushClipRect(pos, ImVec2(hi.x - pad.x, hi.y), true);
    dl->AddText(f, size, ImVec2(pos.x + padLeft, pos.y + pad.y), col(c.theme.mutedText.Alpha(alpha)),
                s.placeholder.c_str());
    dl->PopClipRect();
  }
  NameLastItem(c, id);
  return changed;
}

// A row of ghost buttons with the one at index selected marked; an index outside the labels marks
// none. The labels serve as IDs, so they have to differ within one set.
bool Tabs(Ctx& c, std::string_view id, const std::vector<std::string>& labels, int& selected) {
  bool changed = false;
  ImGui::PushID(id.data(), id.data() + id.size());
  BeginRow(c, "##tabs", 4);
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) NextInRow(c);
    bool is = int(i) == selected;
    ButtonStyle st{.kind = ButtonKind::Ghost, .padding = Pad::VH(6, 12), .color = is ? c.theme.text : c.theme.mutedText,
                   .selected = is};
    // A click on the tab already open is no change, so true means that selected has moved.
    if (Button(c, labels[i], st) && !is) {
      selected = int(i);
      changed = true;
    }
  }
  EndRow(c);
  ImGui::PopID();
  return changed;
}

}  // namespace ui
