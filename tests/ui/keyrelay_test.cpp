// A key pressed and released between two frames is still seen, once.
#include <gtest/gtest.h>

#include <SDL_events.h>
#include <imgui.h>

#include "ui/keyrelay.hpp"

namespace {

SDL_KeyboardEvent key(Uint32 type, SDL_Scancode code, Uint16 mod) {
  SDL_KeyboardEvent ev{};
  ev.type = type;
  ev.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  ev.keysym.scancode = code;
  ev.keysym.mod = mod;
  return ev;
}

struct imguiContext {
  ImGuiContext* ctx = ImGui::CreateContext();
  ~imguiContext() { ImGui::DestroyContext(ctx); }
  ImGuiIO& io() { return ImGui::GetIO(); }
};

TEST(KeyRelay, APressReleasedBeforeTheFrameIsSeenByThatFrame) {
  imguiContext im;
  ui::KeyRelay relay;
  // xdotool key ctrl+i: all four events before one frame.
  relay.Key(im.io(), key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL));
  relay.Key(im.io(), key(SDL_KEYDOWN, SDL_SCANCODE_I, KMOD_LCTRL));
  relay.Key(im.io(), key(SDL_KEYUP, SDL_SCANCODE_I, KMOD_LCTRL));
  relay.Key(im.io(), key(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE));
  EXPECT_TRUE(im.io().KeysDown[SDL_SCANCODE_I]);
  EXPECT_TRUE(im.io().KeyCtrl) << "the modifier's release waits behind the key's";
  EXPECT_TRUE(relay.Holding());
  relay.FrameDone(im.io());
  EXPECT_FALSE(im.io().KeysDown[SDL_SCANCODE_I]);
  EXPECT_FALSE(im.io().KeyCtrl);
  EXPECT_FALSE(relay.Holding());
}

TEST(KeyRelay, AModifierLetGoBeforeItsKeyStillHoldsForThePress) {
  imguiContext im;
  ui::KeyRelay relay;
  // Ctrl seen by a frame, then A pressed, Ctrl released and A released
  // before the next one (xdotool key ctrl+a lets Ctrl go first).
  relay.Key(im.io(), key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL));
  relay.FrameDone(im.io());
  relay.Key(im.io(), key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LCTRL));
  relay.Key(im.io(), key(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE));
  relay.Key(im.io(), key(SDL_KEYUP, SDL_SCANCODE_A, KMOD_NONE));
  EXPECT_TRUE(im.io().KeysDown[SDL_SCANCODE_A]);
  EXPECT_TRUE(im.io().KeyCtrl) << "the frame sees Ctrl+A, not A";
  relay.FrameDone(im.io());
  EXPECT_FALSE(im.io().KeysDown[SDL_SCANCODE_A]);
  EXPECT_FALSE(im.io().KeysDown[SDL_SCANCODE_LCTRL]);
  EXPECT_FALSE(im.io().KeyCtrl);
  EXPECT_FALSE(relay.Holding());
}

TEST(KeyRelay, KeysAFrameHasSeenGoAtOnceAndOrderIsKept) {
  imguiContext im;
  ui::KeyRelay relay;
  relay.Key(im.io(), key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_NONE));
  relay.FrameDone(im.io());
  // A key held over a frame is released at once.
  relay.Key(im.io(), key(SDL_KEYUP, SDL_SCANCODE_A, KMOD_NONE));
  EXPECT_FALSE(im.io().KeysDown[SDL_SCANCODE_A]);
  EXPECT_FALSE(relay.Holding());

  // Two quick taps of one key in one frame: one press a frame.
  relay.Key(im.io(), key(SDL_KEYDOWN, SDL_SCANCODE_B, KMOD_NONE));
  relay.Key(im.io(), key(SDL_KEYUP, SDL_SCANCODE_B, KMOD_NONE));
  relay.Key(im.io(), key(SDL_KEYDOWN, SDL_SCANCODE_B, KMOD_NONE));
  relay.Key(im.io(), key(SDL_KEYUP, SDL_SCANCODE_B, KMOD_NONE));
  int seenDown = 0;
  for (int frame = 0; frame < 4; ++frame) {
    seenDown += im.io().KeysDown[SDL_SCANCODE_B];
    relay.FrameDone(im.io());
  }
  EXPECT_EQ(seenDown, 2);
  EXPECT_FALSE(im.io().KeysDown[SDL_SCANCODE_B]);
  EXPECT_FALSE(relay.Holding());
}

}  // namespace
