#include "ui/harness.hpp"

#include <string>

namespace ui::drive {

namespace {

ImGuiIO& io(Window& w) {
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
    io(w).MousePos = ImVec2(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
    w.Frame();
  }
  io(w).MouseDown[0] = false;
  w.Frame();
}

void PressKey(Window& w, int key) {
  io(w).KeysDown[key] = true;
  w.Frame();
  io(w).KeysDown[key] = false;
  w.Frame();
}

void Type(Window& w, std::string_view text) {
  io(w).AddInputCharactersUTF8(std::string(text).c_str());
  w.Frame();
}

}  // namespace ui::drive
