// Sliders that report more than a change: a value slider that tells a
// double-click and a drag still under way, and a two-handled range slider.
// And keys a page claims: plain and Shift shortcuts that win over Dear
// ImGui's keyboard navigation.
#pragma once

#include <string_view>

#include "ui/app.hpp"
#include "ui/widgets.hpp"

namespace ui {

// SliderResult is what a value slider did in this frame.
struct SliderResult {
  bool changed = false;        // the value moved
  bool doubleClicked = false;  // the slider was double-clicked
  bool active = false;         // the slider is held (a drag still under way)
  Rect rect;                   // the slider's rectangle
};

// ValueSlider edits value within [min, max] in steps of step; name is its
// accessible label. height 0: the frame's own height.
SliderResult ValueSlider(Ctx& c, std::string_view name, double& value, double min, double max, double step,
                         float width, float height = 0);

// RangeSlider edits lo and hi within [min, max] with two handles, each
// named for accessibility; it reports whether either moved.
bool RangeSlider(Ctx& c, std::string_view id, double& lo, double& hi, double min, double max, float width,
                 std::string_view loName, std::string_view hiName);

// ClaimKeys hands the window's keys to the page's shortcuts for the next
// frame: keyboard navigation (Space, arrows) is off while a page claims them.
void ClaimKeys(Ctx& c);
// KeyPress reports a press of a key index (repeats included) with Shift as
// asked and no Ctrl, Alt or Super, unless text is being typed.
bool KeyPress(int key, bool shift = false);

}  // namespace ui
