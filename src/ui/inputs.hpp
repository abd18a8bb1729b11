// Form inputs beyond the text box: element-local state, the token input,
// the searchable select and the calendar picker.
#pragma once

#include <imgui.h>

#include <any>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "ui/widgets.hpp"

namespace ui {

// ---------------------------------------------------------------------------
// Element-local state

// LocalSlot is the state kept for the element id in the current ID scope;
// it lives as long as some frame asks for it, and is dropped after the
// first frame that does not.
std::any& LocalSlot(Ctx& c, ImGuiID id);

// Local is the element-local state of type T named name in the current ID
// scope, value-initialised the first time.
template <class T>
T& Local(Ctx& c, std::string_view name) {
  std::any& slot = LocalSlot(c, ImGui::GetID(name.data(), name.data() + name.size()));
  if (!slot.has_value() || slot.type() != typeid(T)) slot = T{};
  return *std::any_cast<T>(&slot);
}

// ---------------------------------------------------------------------------
// Field buttons

struct FieldButtonStyle {
  std::string icon{};     // a Lucide icon before the text
  bool muted = false;     // the text in the muted colour
  bool chevron = false;   // a chevron at the end (the button opens a list)
  float width = 0;        // 0: the room left
  float radius = -1;      // -1: the theme's radius, 8 at most
  bool disabled = false;  // also when drawn inside a disabled block
};

// FieldButton is a button with the look of a text box (surface fill, a
// border, the text on one line at the start), named name. It reports a click.
bool FieldButton(Ctx& c, std::string_view name, std::string_view text, const FieldButtonStyle& style = {});

// ---------------------------------------------------------------------------
// Token input

// TokenInputState is a token input's state, kept by its caller.
struct TokenInputState {
  std::vector<std::string> added;  // texts committed in this frame; the caller empties it
  std::string query;               // typed and not yet committed
  bool composing = false;          // an input-method composition is in progress
  // Kept by the widget between frames.
  bool typed = false;    // the user typed since the last commit
  int highlight = -1;    // the suggestion picked with the arrow keys
  int offered = 0;       // suggestions offered in the last frame
  bool refocus = false;  // take the focus back after a commit
  bool hadFocus = false; // the input had the keyboard focus in the last frame
};

struct TokenInputStyle {
  std::string label{};        // accessible name
  std::string placeholder{};
  float width = 0;            // 0: the room left
  bool focus = false;         // take the keyboard focus
  bool bare = false;          // no inner spacing, radius, border or background
  bool disabled = false;
};

// TokenInput is a one-line text input that turns what is typed into
// tokens. A comma commits every piece before it (the last piece stays as
// the query); Enter commits the query; picking a suggestion commits it.
// Committing trims the text and ignores it when empty or already committed
// in this frame; commits go to state.added. While the trimmed query is not
// empty and the user has typed, suggestions() is asked and offered in a
// list under the input. It reports whether the input has the keyboard
// focus.
bool TokenInput(Ctx& c, std::string_view id, TokenInputState& state,
                const std::function<std::vector<std::string>()>& suggestions, const TokenInputStyle& style = {});

// CommitToken applies the commit rule to one text.
void CommitToken(TokenInputState& state, std::string_view text);
// SplitTokens applies the comma rule to the query: every piece but the last
// is committed and the last stays.
void SplitTokens(TokenInputState& state);

// ---------------------------------------------------------------------------
// Searchable select

struct SelectItem {
  std::string value;
  std::string label;
  bool muted = false;
};

struct SearchSelectStyle {
  std::string searchLabel = "Search";  // the search box's name and placeholder
  std::string noMatch = "No matches";
  float listWidth = 280;
  float listMaxHeight = 280;
  bool disabled = false;
};

// SearchSelect is a select whose trigger shows text (muted when asked) and
// fills the width, and whose list starts with a search box bound to query.
// items(query) gives the entries to list for the query. Picking an entry
// writes its value, empties the query and closes the list; it is reported.
bool SearchSelect(Ctx& c, std::string_view label, std::string& value, std::string_view text, bool muted,
                  std::string& query, const std::function<std::vector<SelectItem>(std::string_view)>& items,
                  const SearchSelectStyle& style = {});

// ---------------------------------------------------------------------------
// Calendar picker

struct DatePickerStyle {
  float width = 0;  // 0: the room left
  bool disabled = false;
};

// DateLabel writes a calendar day as "5 March 2024"; ShortDateLabel as
// "5 Mar 2024", for the triggers too narrow for the whole month.
std::string DateLabel(const base::Time& t);
std::string ShortDateLabel(const base::Time& t);

// DatePicker shows the day of value (in value's own zone) on a trigger
// named label; a click opens a month calendar in which a click on a day
// sets value to 00:00 UTC of that day. It reports a pick. Days are named
// "YYYY-MM-DD" and the month buttons "Previous month" and "Next month".
bool DatePicker(Ctx& c, std::string_view label, base::Time& value, const DatePickerStyle& style = {});

// ---------------------------------------------------------------------------
// Painting

// DashedRect strokes a rounded rectangle with dashes.
void DashedRect(ImDrawList* dl, ImVec2 a, ImVec2 b, Color color, float radius, float thickness, float dash = 6,
                float gap = 4);

}  // namespace ui
