/*
 * Works in SDL scancodes throughout: the same numbers fill io.KeyMap, index io.KeysDown and come
 * back from the character lookups. A failed lookup gives -1, which both press tests report as no
 * press.
 */
#include "ui/keys.hpp"

#include <SDL_scancode.h>

namespace ui {

void MapKeys(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
  io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
  io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
  io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
  io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
  io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
  io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
  io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
  io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
  io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

int LetterKey(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return -1;
  // SDL numbers the letter scancodes in a row from A, so 'c' becomes 'C' and gives SDL_SCANCODE_A
  // + 2.
  return SDL_SCANCODE_A + (letter - 'A');
}

int PunctuationKey(char c) {
  if (c == ',') return SDL_SCANCODE_COMMA;
  if (c == '.') return SDL_SCANCODE_PERIOD;
  return -1;
}

bool KeyPressed(int key, bool repeat) {
  if (key < 0 || key >= int(IM_ARRAYSIZE(ImGuiIO::KeysDown))) return false;
  if (ImGui::IsKeyPressed(key, false)) return true;
  if (!repeat) return false;
  // The previous duration is 0 in the first frame after the press, even one 0.5 s late, so that
  // frame cannot repeat; from the next one on, Dear ImGui's repeat delay and rate decide.
  return ImGui::GetIO().KeysDownDurationPrev[key] > 0 && ImGui::IsKeyPressed(key, true);
}

const char* ShortcutModifier() { return "Ctrl"; }

bool Shortcut(Ctx& c, char letter) {
  (void)c;
  int key = LetterKey(letter);
  if (key < 0) return false;
  const ImGuiIO& io = ImGui::GetIO();
  // The match is exact, so Ctrl+Shift+C does not also fire Ctrl+C.
  if (!io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper) return false;
  return ImGui::IsKeyPressed(key, false);
}

}  // namespace ui
