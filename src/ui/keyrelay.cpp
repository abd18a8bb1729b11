#include "ui/keyrelay.hpp"

#include <vector>

namespace ui {

void KeyRelay::apply(ImGuiIO& io, const SDL_KeyboardEvent& ev) {
  int key = ev.keysym.scancode;
  if (key >= 0 && key < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[key] = ev.type == SDL_KEYDOWN;
  Uint16 mod = ev.keysym.mod;
  io.KeyShift = (mod & KMOD_SHIFT) != 0;
  io.KeyCtrl = (mod & KMOD_CTRL) != 0;
  io.KeyAlt = (mod & KMOD_ALT) != 0;
  io.KeySuper = (mod & KMOD_GUI) != 0;
}

void KeyRelay::Key(ImGuiIO& io, const SDL_KeyboardEvent& ev) {
  size_t key = size_t(ev.keysym.scancode);
  // Any release waits behind a press no frame has seen: a modifier let go
  // before the key it was held for would change what that press means.
  if (!held_.empty() || (ev.type == SDL_KEYUP && unseen_.any())) {
    held_.push_back(ev);
    return;
  }
  apply(io, ev);
  if (ev.type == SDL_KEYDOWN && key < unseen_.size()) unseen_[key] = true;
}

void KeyRelay::Drop() {
  // The releases stay in line, so that every key comes up in its turn.
  std::erase_if(held_, [](const SDL_KeyboardEvent& ev) { return ev.type == SDL_KEYDOWN; });
}

void KeyRelay::FrameDone(ImGuiIO& io) {
  unseen_.reset();
  std::deque<SDL_KeyboardEvent> waiting;
  waiting.swap(held_);
  for (const auto& ev : waiting) Key(io, ev);
}

}  // namespace ui
