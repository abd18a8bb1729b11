// Keys: the key indexes both back ends feed Dear ImGui, and window
// shortcuts made of the platform's shortcut modifier and a letter.
#pragma once

#include <imgui.h>

#include "ui/app.hpp"

namespace ui {

// MapKeys fills io.KeyMap with the key indexes the SDL back end uses (SDL
// scancodes); the headless back end uses the same ones.
void MapKeys(ImGuiIO& io);

// LetterKey is the io.KeysDown index of a letter key ('A' to 'Z', either
// case); -1 for anything else.
int LetterKey(char letter);

// PunctuationKey is the io.KeysDown index of ',' or '.'; -1 for anything else.
int PunctuationKey(char c);

// KeyPressed reports a press of a key index, and with repeat its repeats
// while held. Dear ImGui counts the first frame after a press as a repeat
// when that frame comes late (a busy or idle window draws its next frame
// long after the press), which would act twice on one tap; here a repeat
// needs the key held through a whole frame after the one of its press.
bool KeyPressed(int key, bool repeat = true);

// ShortcutModifier names the shortcut modifier in tooltips ("Ctrl").
const char* ShortcutModifier();

// Shortcut reports a press (not a repeat) of the letter with the shortcut
// modifier held and no other modifier, anywhere in the window.
bool Shortcut(Ctx& c, char letter);

}  // namespace ui
