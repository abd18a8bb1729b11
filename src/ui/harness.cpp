/*
 * Plays pointer and keyboard input into a window by writing Dear ImGui's io between frames. Dear
 * ImGui reads io at the start of a frame and finds presses and releases by comparing it with the
 * frame before, so a press and its release must fall in separate frames.
 */
#include "ui/harness.hpp"

#include <string>

#include "ui/keys.hpp"

namespace ui::drive {

namespace {

ImGuiIO& io(Window& w) {
  // GetIO works on the current context, so the window's own is made current first.
  ImGui::SetCurrentContext(w.ImGui());
  return ImGui::GetIO();
}

}  // namespace

void Frames(Window& w, int n) {
  for (int i = 0; i < n; ++i) w.Frame();
}

void MoveMouse(Window& w, ImVec2 pos) {
  io(w).MousePos = pos;
  w.Frame();
}

void Click(Window& w, ImVec2 pos) {
  io(w).MousePos = pos;
  w.Frame();
  io(w).MouseDown[0] = true;
  w.Frame();
  io(w).MouseDown[0] = false;
  w.Frame();
  w.Frame();
}

void DoubleClick(Window& w, ImVec2 pos) {
  io(w).MousePos = pos;
  w.Frame();
  io(w).MouseDown[0] = true;
  w.Frame();
  io(w).MouseDown[0] = false;
  w.Frame();
  io(w).MouseDown[0] = true;
  w.Frame();
  io(w).MouseDown[0] = false;
  w.Frame();
  w.Frame();
}

void RightClick(Window& w, ImVec2 pos) {
  io(w).MousePos = pos;
  w.Frame();
  io(w).MouseDown[1] = true;
  w.Frame();
  io(w).MouseDown[1] = false;
  w.Frame();
  w.Frame();
}

bool ClickNamed(Window& w, std::string_view name) {
  auto r = Find(w, name);
  if (!r) return false;
  Click(w, r->Center());
  return true;
}

void Drag(Window& w, ImVec2 from, ImVec2 to) {
  io(w).MousePos = from;
  w.Frame();
  io(w).MouseDown[0] = true;
  w.Frame();
  const int steps = 4;
  for (int i = 1; i <= steps; ++i) {
    // In four even steps from 0 to 100 the pointer passes 25, 50, 75 and 100, so the item sees
    // motion while held.
    io(w).MousePos = ImVec2(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
    w.Frame();
  }
  io(w).MouseDown[0] = false;
  w.Frame();
}

void PressMoving(Window& w, ImVec2 press, ImVec2 to) {
  w.PressedAt(press.x, press.y);
  io(w).MousePos = to;
  io(w).MouseDown[0] = true;
  w.Frame();
  io(w).MouseDown[0] = false;
  w.Frame();
}

namespace {

void setMods(ImGuiIO& io, int mods) {
  io.KeyCtrl = (mods & ImGuiKeyModFlags_Ctrl) != 0;
  io.KeyShift = (mods & ImGuiKeyModFlags_Shift) != 0;
  io.KeyAlt = (mods & ImGuiKeyModFlags_Alt) != 0;
  io.KeySuper = (mods & ImGuiKeyModFlags_Super) != 0;
}

void pressIndex(Window& w, int index, int mods) {
  // KeyMap holds -1 for a key without a mapping.
  if (index < 0) return;
  setMods(io(w), mods);
  io(w).KeysDown[index] = true;
  w.Frame();
  if (w.Closed()) return;  // the key closed the window
  io(w).KeysDown[index] = false;
  w.Frame();
  // The modifiers are cleared after the release frame, so both frames see them held.
  setMods(io(w), 0);
}

}  // namespace

void PressKey(Window& w, int key, int mods) { pressIndex(w, io(w).KeyMap[key], mods); }

void PressLetter(Window& w, char letter, int mods) { pressIndex(w, LetterKey(letter), mods); }

void Type(Window& w, std::string_view text) {
  // The copy adds the terminator that AddInputCharactersUTF8 needs.
  io(w).AddInputCharactersUTF8(std::string(text).c_str());
  w.Frame();
}

}  // namespace ui::drive
