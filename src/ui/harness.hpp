// Driving headless windows by hand: frames, pointer and keys fed through
// Dear ImGui's io, and named items found by the names widgets record. Used
// by tests and benchmarks.
#pragma once

#include <imgui.h>

#include <string_view>

#include "ui/app.hpp"
#include "ui/widgets.hpp"

namespace ui::drive {

// Frames draws n frames of the window now.
void Frames(Window& w, int n = 1);
// MoveMouse puts the pointer at pos and draws a frame.
void MoveMouse(Window& w, ImVec2 pos);
// Click presses and releases the left button at pos (three frames: hover,
// press, release) and draws one more frame for the result.
void Click(Window& w, ImVec2 pos);
// DoubleClick clicks twice at pos, quickly enough to count as a double-click.
void DoubleClick(Window& w, ImVec2 pos);
// RightClick presses and releases the right button at pos (context menus).
void RightClick(Window& w, ImVec2 pos);
// ClickNamed clicks the middle of a named item of the last frame; false
// when no item carries that name.
bool ClickNamed(Window& w, std::string_view name);
// Drag presses at from, moves to to and releases.
void Drag(Window& w, ImVec2 from, ImVec2 to);
// PressMoving presses the left button at press while the pointer moves on
// to to before the next frame reads it (a press and its motion in one
// frame), then releases.
void PressMoving(Window& w, ImVec2 press, ImVec2 to);
// PressKey presses and releases a named key (an ImGuiKey_ value), with
// the modifiers (ImGuiKeyModFlags_ values) held around it.
void PressKey(Window& w, int key, int mods = 0);
// PressLetter presses and releases a letter key with the modifiers held.
void PressLetter(Window& w, char letter, int mods = 0);
// Type enters text into the focused input.
void Type(Window& w, std::string_view text);

}  // namespace ui::drive
