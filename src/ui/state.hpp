// Per-window widget state: named items, animation keys, row measures,
// boxes under construction and toasts. Private to the widget library.
#pragma once

#include <imgui.h>

#include <any>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/widgets.hpp"

namespace ui::detail {

struct boxFrame {
  BoxStyle style;
  ImVec2 origin;       // top left of the box
  float outerWidth;    // 0 while fitting the content
  float innerRight;    // right edge of the content area
  ImDrawListSplitter splitter;
  ImDrawList* drawList;
  ImGuiID id;
  bool first = true;
};

struct rowFrame {
  ImGuiID id;
  ImVec2 origin;
  float right;        // right edge of the row's space
  float gap;
  int index = 0;
  float height = 0;   // tallest item this frame
  int spacerAt = -1;  // index of the item after the spacer
  float restWidth = 0;
  bool restStarted = false;  // an item after the spacer took room
  bool lastEmpty = false;    // the item just closed drew nothing
  // The free width the spacer took this frame: items after it may use it
  // when they size themselves to the room left (their width from the last
  // frame is not yet known, or their content grew).
  float spacerSlack = 0;
  int spacers = 0;
  size_t boxDepth = 0;  // boxes open when the row began
  std::vector<float> heights;
};

struct rowMeasure {
  bool measured = false;  // a frame has laid the row out
  float height = 0;
  float restWidth = 0;
  // With several spacers: the row's width without their free width, and
  // how many there were.
  float used = 0;
  int spacers = 0;
  std::vector<float> heights;
};

struct toastEntry {
  Toast toast;
  double remaining = 4;
};

struct colorTransition {
  Color current;
  Color target;
  double last = 0;
};

// localEntry is one element-local state and the frame that last used it.
struct localEntry {
  std::any value;
  uint64_t frame = 0;
};

struct WidgetState {
  std::unordered_map<std::string, Rect> names, namesPrev;
  std::unordered_map<std::string, double> seen, seenPrev;
  std::unordered_map<std::string, colorTransition> transitions;
  std::unordered_map<ImGuiID, rowMeasure> rows;
  std::unordered_map<ImGuiID, ImVec2> sizes;  // measured sizes from the last frame
  std::unordered_map<ImGuiID, double> hoverSince;
  std::vector<boxFrame*> boxes;
  std::vector<rowFrame> rowStack;
  std::deque<toastEntry> toasts;
  uint64_t nextToast = 1;
  bool toastsPaused = false;
  double toastsLast = -1;
  std::vector<std::string> visibleToasts;
  // The modal dialog drawn last (in front) in this frame and in the last.
  std::string frontModal, frontModalPrev;
  Rect toastArea;
  // Element-local states; an entry not used in a frame is dropped.
  std::unordered_map<ImGuiID, localEntry> locals;
  // Multi-line text boxes about to be edited: frames until they take the focus.
  std::unordered_map<ImGuiID, int> editStarts;
  uint64_t frame = 0;
};

WidgetState& StateOf(const Window& w);

// Shared by the widget files: the state of the context's window, a colour
// as Dear ImGui packs it, the room left in the innermost box or row, and a
// soft shadow under a rounded box.
inline WidgetState& state(Ctx& c) { return StateOf(*c.window); }
inline ImU32 col(Color c) { return c.U32(); }
float roomLeft(Ctx& c);
void drawShadow(ImDrawList* dl, ImVec2 a, ImVec2 b, float radius, const Shadow& s);
// wrapLines splits a text into the lines it wraps into at width.
std::vector<std::string_view> wrapLines(ImFont* f, float size, std::string_view text, float width);

// LayoutSignature sums up the sizes a frame measured for the next one (box
// sizes, row measures, Dear ImGui's windows and whether they show): when
// it differs from the last frame's, that frame was laid out with stale
// measures. Called with the window's Dear ImGui context current.
uint64_t LayoutSignature(const WidgetState& st);

}  // namespace ui::detail
