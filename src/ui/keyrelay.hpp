// Key events handed to Dear ImGui so that no press is lost.
//
// Dear ImGui 1.86 reads the keys' state once a frame (io.KeysDown), so a
// key pressed and released between two frames would never be seen down: a
// quick shortcut typed by a tool or a fast hand did nothing. The relay
// holds back every release while a press is waiting for a frame to see it
// (and every key event after it, to keep their order) until the next frame
// has been drawn; then that frame sees the press once, with the modifiers
// it was made with.
#pragma once

#include <SDL_events.h>
#include <imgui.h>

#include <bitset>
#include <deque>

namespace ui {

class KeyRelay {
 public:
  // Key applies one key event (SDL_KEYDOWN or SDL_KEYUP) to io, or holds
  // it back until after the next frame. The modifiers come from the event.
  void Key(ImGuiIO& io, const SDL_KeyboardEvent& ev);
  // FrameDone says a frame has been drawn with io as it is: the events held
  // back are applied now (those that must wait again are held again).
  void FrameDone(ImGuiIO& io);
  // Holding tells that events wait for a frame.
  bool Holding() const { return !held_.empty(); }
  // Drop forgets the presses still held back and keeps their releases: a
  // click ends what keys typed before it were for, so they must not act on
  // what the click brings (text typed in a box, then a page that takes
  // letters as shortcuts).
  void Drop();

 private:
  void apply(ImGuiIO& io, const SDL_KeyboardEvent& ev);
  std::bitset<512> unseen_;  // keys pressed since the last frame
  std::deque<SDL_KeyboardEvent> held_;
};

}  // namespace ui
