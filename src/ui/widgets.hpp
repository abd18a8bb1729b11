// The widget library on Dear ImGui.
//
// Widgets take their state by reference from the caller, draw, and report
// what the user did; none owns application data. Every widget takes the
// frame's Ctx (for the theme and redraw requests). Layout follows Dear
// ImGui's cursor: widgets are placed one below the other, SameLine-style
// rows are made with Row/NextInRow, and boxes (padding, fill, border,
// radius, shadow) wrap whatever is drawn between Begin and End.
#pragma once

#include <imgui.h>

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app.hpp"
#include "ui/fonts.hpp"
#include "ui/theme.hpp"

namespace ui {

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  ImVec2 Min() const { return {x, y}; }
  ImVec2 Max() const { return {x + w, y + h}; }
  ImVec2 Center() const { return {x + w / 2, y + h / 2}; }
  bool Contains(ImVec2 p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
};

// Padding in the order (top, right, bottom, left).
struct Pad {
  float top = 0, right = 0, bottom = 0, left = 0;
  static Pad All(float v) { return {v, v, v, v}; }
  static Pad VH(float v, float h) { return {v, h, v, h}; }
};

// ---------------------------------------------------------------------------
// Frames (called by the window around its content)

void BeginFrame(Ctx& c);
void EndFrame(Ctx& c);

// Named items: widgets record the rectangle of every element that carries
// an accessible name, so tests (and accessibility) can find them.
void Name(Ctx& c, std::string_view name, Rect r);
void NameLastItem(Ctx& c, std::string_view name);
// Find looks a name up in the last finished frame of the window.
std::optional<Rect> Find(const Window& w, std::string_view name);

// LastItem is the rectangle of the last item ImGui placed.
Rect LastItem();
// Available is the room left right of and below the cursor in the window;
// RoomLeft is the width left in the innermost box or row.
ImVec2 Available();
float RoomLeft(Ctx& c);

// ---------------------------------------------------------------------------
// Text and icons

enum class Align { Start, Center, End };

struct TextStyle {
  float size = 14;
  int weight = Regular;
  std::optional<Color> color{};  // default: the theme's text colour
  bool wrap = false;           // wrap at the width (or the space left)
  bool oneLine = false;        // cut with an ellipsis at the width
  bool tabular = false;        // digits of one width
  float width = 0;             // 0: the space left
  float maxWidth = 0;          // 0: no limit
  Align align = Align::Start;  // within the width
  float letterSpacing = 0;
};

// Text draws a text and returns its rectangle.
Rect Text(Ctx& c, std::string_view text, const TextStyle& style = {});
// MeasureText is the size a text takes in one line.
ImVec2 MeasureText(std::string_view text, float size, int weight = Regular, float letterSpacing = 0);

// IconGlyph draws a Lucide icon of the given edge at pos.
void IconGlyph(ImDrawList* dl, std::string_view name, ImVec2 pos, float size, Color color);
// IconView places a Lucide icon as an item.
Rect IconView(Ctx& c, std::string_view name, float size, Color color);

// ---------------------------------------------------------------------------
// Boxes and rows

struct Shadow {
  float offsetY = 0, blur = 0, spread = 0;
  Color color = Color::RGBA(0, 0, 0, 0);
};

struct BoxStyle {
  Pad padding{};
  float width = 0;        // 0: the space left; negative: fit the content
  float height = 0;       // 0: fit the content
  float maxWidth = 0;     // 0: no limit
  std::optional<Color> fill{};
  std::optional<Color> border{};
  float borderWidth = 1;
  bool borderBottomOnly = false;
  float radius = 0;
  Shadow shadow{};
  float gap = 0;          // between the children placed with Gap
  Align align = Align::Start;  // the box's own place across its parent
};

// BeginBox starts a box: its children are drawn inside the padding; EndBox
// paints the fill, border and shadow behind them and returns the box.
void BeginBox(Ctx& c, const BoxStyle& style, std::string_view id = {});
Rect EndBox(Ctx& c);
// InnerWidth is the width inside the innermost box.
float InnerWidth();
// Gap adds the innermost box's gap before the next child.
void Gap(Ctx& c);

// Spacer and divider lines.
void VSpace(float height);
void Divider(Ctx& c);

// Row places items on one line: BeginRow, then items with NextInRow before
// each item but the first. Items are centred across when the row's height
// is known from the last frame.
void BeginRow(Ctx& c, std::string_view id, float gap = 8);
void NextInRow(Ctx& c);
void EndRow(Ctx& c);
// RowSpacer takes the free width of the row: the items after it stand at
// the row's end (their width is known from the last frame). Several
// spacers in one row share the free width equally.
void RowSpacer(Ctx& c);
// RowFree is the width the current row left free in the last frame,
// spacers not counted (negative when its items overflowed it); a large
// width before the row was first laid out.
float RowFree(Ctx& c);
// PushRight moves the cursor so that width more fits at the end of the
// line (the rest of a row stands at its end).
void PushRight(float width);

// Centered places content of a known size in the middle of the space left.
void CenterNext(Ctx& c, float width);

// ---------------------------------------------------------------------------
// Buttons

enum class ButtonKind { Primary, Secondary, Outline, Ghost, Plain, Bare };

struct ButtonStyle {
  ButtonKind kind = ButtonKind::Secondary;
  std::string icon{};           // a Lucide icon before the label
  float iconSize = 15;
  bool fullWidth = false;
  float width = 0;            // 0: fit the label
  bool disabled = false;
  std::string tooltip{};
  float size = 13;            // label size
  int weight = SemiBold;
  Pad padding = Pad::VH(7, 14);
  float radius = -1;          // -1: the theme's radius (8 at most)
  std::optional<Color> fill{}, border{}, color{}, hoverFill{};
  std::optional<float> borderWidth{};
  bool selected = false;      // drawn as pressed/selected
};

// Button draws a button and reports a click.
bool Button(Ctx& c, std::string_view label, const ButtonStyle& style = {});
// IconButton is a square ghost button holding an icon; label names it and
// is its tooltip. A button whose label changes with what it does (Play,
// Pause) gives an id that stays, so that it keeps the keyboard focus.
bool IconButton(Ctx& c, std::string_view icon, std::string_view label, float size = 30, float iconSize = 16,
                bool disabled = false, std::string_view id = {});

// kCursorCrosshair is the crosshair pointer, a shape Dear ImGui does not
// have; SetCursor takes it besides ImGuiMouseCursor values.
inline constexpr int kCursorCrosshair = ImGuiMouseCursor_COUNT;
// SetCursor sets the pointer's shape for this frame.
void SetCursor(int cursor);

// DoubleClicked reports a double-click of the left button on the last item
// (a canvas element, a button).
bool DoubleClicked();

// Tooltip shows text while the last item is hovered (after a short delay);
// while shown it is named "tooltip:" + text.
void Tooltip(Ctx& c, std::string_view text);

// ---------------------------------------------------------------------------
// Small widgets

struct BadgeStyle {
  float size = 11.5;
  int weight = SemiBold;
  Pad padding = Pad::VH(2, 7);
  std::optional<Color> fill{}, color{}, border{};
  float radius = 999;  // pill
  std::string tooltip{};
};
Rect Badge(Ctx& c, std::string_view text, const BadgeStyle& style = {});

// Avatar draws a round badge with the initials of name.
void Avatar(Ctx& c, std::string_view name, float size = 28);

void Spinner(Ctx& c, float size, std::optional<Color> color = {});
void ProgressBar(Ctx& c, float fraction, float width = 0, float height = 6, std::optional<Color> color = {});

bool Switch(Ctx& c, std::string_view label, bool& value, bool disabled = false);
bool Checkbox(Ctx& c, std::string_view label, bool& value, bool disabled = false);

// SliderFloat edits value within [min, max].
bool Slider(Ctx& c, std::string_view id, float& value, float min, float max, float width = 0, const char* format = "%.2f");

// Select picks one of options; searchable adds a filter box to its list.
bool Select(Ctx& c, std::string_view id, int& selected, const std::vector<std::string>& options, float width = 0,
            bool searchable = false);

// FocusHandle lets a caller give a text box the keyboard focus: Request,
// and the box takes the focus (its text selected) when next drawn.
struct FocusHandle {
  bool wanted = false;
  int selecting = 0;  // frames left in which the box selects all as it takes the focus
  void Request() { wanted = true; }
};

struct TextBoxStyle {
  std::string placeholder{};
  float width = 0;    // 0: the space left
  bool multiline = false;
  float height = 0;   // multi-line height; 0: from the lines below
  int minLines = 3, maxLines = 0;  // multi-line height by the text's lines (0: no limit)
  bool password = false;
  bool disabled = false;
  bool readOnly = false;   // shows and selects, changes nothing
  std::string icon{};      // a Lucide icon inside, before the text
  FocusHandle* focus = nullptr;
};
// TextBox edits value; id is also its accessible name.
bool TextBox(Ctx& c, std::string_view id, std::string& value, const TextBoxStyle& style = {});

// Tabs draws a row of tabs and reports a change of the selected one.
bool Tabs(Ctx& c, std::string_view id, const std::vector<std::string>& labels, int& selected);

// ---------------------------------------------------------------------------
// Tables

// TableColumn is one column of a table: width 0 takes the free width; a
// fixed column keeps its width exactly.
struct TableColumn {
  std::string title{};
  std::string id{};
  float width = 0, minWidth = 0, maxWidth = 0;
  Align align = Align::Start;
  bool sortable = false, fixed = false, rowHeader = false, frozen = false;
};

// ---------------------------------------------------------------------------
// Scroll views and splits

void BeginScroll(Ctx& c, std::string_view id, ImVec2 size = {0, 0});
void EndScroll(Ctx& c);

// HSplit lays two panes side by side with a draggable divider. position is
// the first pane's width; it reports whether the user moved the divider in
// this frame. Draw the first pane between BeginHSplit and NextPane, the
// second between NextPane and EndHSplit.
struct SplitStyle {
  float minFirst = 0, minSecond = 0;
  std::string label = "Resize";
};
void BeginHSplit(Ctx& c, std::string_view id, float& position, const SplitStyle& style = {});
void NextPane(Ctx& c);
bool EndHSplit(Ctx& c);

// ---------------------------------------------------------------------------
// Modal dialogs

struct ModalStyle {
  float width = 0;  // 0: fit the body
  Pad padding = Pad::All(22);
  std::optional<Color> fill{}, border{};
  Shadow shadow{};
  Color scrim = Color::RGBA(0, 0, 0, 97);
  float fadeSeconds = 0.18f;
};

// BeginModal draws the scrim and the panel while open holds; a click
// outside the panel or Escape clears open. Call EndModal only when it
// returned true.
bool BeginModal(Ctx& c, bool& open, std::string_view title, const ModalStyle& style = {});
void EndModal(Ctx& c);

// ---------------------------------------------------------------------------
// Toasts

enum class ToastKind { Info, Success, Warning, Error };
ToastKind ToastKindOf(std::string_view kind);

struct Toast {
  std::string id{};           // given by the window when empty ("toast-N")
  std::string title{};
  std::string description{};
  std::string type{};         // "error", "warning", "success" or "info"
  double duration = 0;      // seconds; 0: the default of 4
  std::string actionLabel{};
  std::function<void()> action{};
  std::function<void()> onClose{};
  std::any data{};
};

// ShowToast hands a toast to the window's toast area.
void ShowToast(Ctx& c, Toast toast);
// DrawToasts shows the three newest toasts in the top right corner, top
// inset below the window's top edge; called once per frame.
void DrawToasts(Ctx& c, float top, float right = 16);
// VisibleToasts lists the ids of the toasts shown in the last frame.
std::vector<std::string> VisibleToasts(const Window& w);
// LiveToasts is the number of toasts the window holds, shown or not.
int LiveToasts(const Window& w);
// ToastTitles are the titles of the toasts the window holds, oldest first.
std::vector<std::string> ToastTitles(const Window& w);

// ---------------------------------------------------------------------------
// Animation helpers

// Since returns the seconds since the key was first seen in a run of
// consecutive frames (0 in the first); keys not seen in a frame start over.
double Since(Ctx& c, std::string_view key);
// Fade is Since / duration clamped to 1, asking for redraws until it is done.
float Fade(Ctx& c, std::string_view key, double duration);
// Transition eases a colour towards target under key (the standard colour
// transition, 150 ms).
Color Transition(Ctx& c, std::string_view key, Color target);

// ImColor converts for Dear ImGui.
inline ImVec4 Vec4(Color c) { return {c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f}; }

}  // namespace ui
