// The real window under Xvfb: SDL2 + OpenGL 3.3.
#include <gtest/gtest.h>
#include "support/screenshot.hpp"

#include <GL/gl.h>
#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "support/testing.hpp"
#include "ui/app.hpp"
#include "ui/bitmap.hpp"
#include "ui/keys.hpp"
#include "ui/sliders.hpp"
#include "ui/widgets.hpp"

namespace {

TEST(RealWindow, DrawsFramesAndTakesAScreenshot) {
  testing_support::ScopedHome home;
  ui::Application app;
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  int clicks = 0;
  app.OnReady([&] {
    auto w = app.NewWindow({.title = "Toolkit", .width = 640, .height = 400, .stateKey = "toolkit"});
    ASSERT_NE(w, nullptr);
    w->SetContent([&](ui::Ctx& c) {
      ui::BeginBox(c, {.padding = ui::Pad::All(24), .gap = 12});
      ui::Text(c, "Toolkit window", {.size = 26, .weight = ui::Bold});
      ui::Gap(c);
      ui::BeginRow(c, "buttons", 10);
      if (ui::Button(c, "Primary", {.kind = ui::ButtonKind::Primary, .icon = "clapperboard"})) ++clicks;
      ui::NextInRow(c);
      ui::Button(c, "Outline", {.kind = ui::ButtonKind::Outline});
      ui::NextInRow(c);
      ui::Badge(c, "UHD", {.color = c.theme.accent});
      ui::EndRow(c);
      ui::EndBox(c);
    });
    app.Post([&, w] {
      for (int i = 0; i < 3; ++i) w->Frame();
      pixels = w->Screenshot(width, height);
      app.Quit();
    });
  });
  auto st = app.Run();
  ASSERT_TRUE(st) << st.error().Text();
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 400);
  // The frame is not blank: the theme's background and drawn text differ.
  bool varied = false;
  for (size_t i = 4; i < pixels.size(); i += 4) {
    if (pixels[i] != pixels[0]) varied = true;
  }
  EXPECT_TRUE(varied);
  testing_support::SaveScreenshot("toolkit.png", pixels, width, height);
}

// A window whose kept placement lies partly off the display (the display
// is 1600x1000) opens wholly on it.
TEST(RealWindow, KeptPlacementOffTheDisplayOpensOnIt) {
  testing_support::ScopedHome home;
  auto dir = home.Path() / ".config" / "fernquill";
  std::filesystem::create_directories(dir);
  {
    std::ofstream out(dir / "window-state.json");
    out << R"({"kept": {"x": 1100, "y": 700, "width": 900, "height": 700, "maximized": false, "fullScreen": false},
               "big": {"x": 0, "y": 0, "width": 2400, "height": 1500, "maximized": false, "fullScreen": false}})";
  }
  ui::Application app;
  struct seen {
    int x = 0, y = 0, w = 0, h = 0;
  } kept, big;
  app.OnReady([&] {
    auto a = app.NewWindow({.title = "Kept", .width = 640, .height = 400, .stateKey = "kept"});
    auto b = app.NewWindow({.title = "Big", .width = 640, .height = 400, .stateKey = "big"});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    app.Post([&, a, b] {
      for (int i = 0; i < 3; ++i) {
        a->Frame();
        b->Frame();
      }
      for (auto [title, out] : {std::pair{"Kept", &kept}, std::pair{"Big", &big}}) {
        for (uint32_t id = 1; id < 64; ++id) {
          SDL_Window* w = SDL_GetWindowFromID(id);
          if (!w || std::string_view(SDL_GetWindowTitle(w)) != title) continue;
          SDL_GetWindowPosition(w, &out->x, &out->y);
          SDL_GetWindowSize(w, &out->w, &out->h);
        }
      }
      app.Quit();
    });
  });
  auto st = app.Run();
  ASSERT_TRUE(st) << st.error().Text();
  for (auto [name, s] : {std::pair{"kept", kept}, std::pair{"big", big}}) {
    EXPECT_GT(s.w, 0) << name;
    EXPECT_GE(s.x, 0) << name;
    EXPECT_GE(s.y, 0) << name;
    EXPECT_LE(s.x + s.w, 1600) << name;
    EXPECT_LE(s.y + s.h, 1000) << name;
  }
  EXPECT_EQ(kept.w, 900);
  EXPECT_EQ(kept.h, 700);
}

// A shortcut typed faster than a frame (all of ctrl+i's events between two
// frames, as xdotool sends them) fires once.
TEST(RealWindow, AShortcutTypedBetweenTwoFramesFiresOnce) {
  testing_support::ScopedHome home;
  ui::Application app;
  int fired = 0, framesAfter = 0;
  bool sent = false;
  app.OnReady([&] {
    auto w = app.NewWindow({.title = "Keys", .width = 320, .height = 200, .stateKey = "keys"});
    ASSERT_NE(w, nullptr);
    w->SetContent([&](ui::Ctx& c) {
      ui::Text(c, "Keys");
      if (ui::Shortcut(c, 'i')) ++fired;
      if (sent && ++framesAfter > 20) app.Quit();
      c.window->Invalidate();
    });
    app.Post([&, w] {
      Uint32 id = 0;
      for (int i = 0; i < 3; ++i) w->Frame();
      id = SDL_GetWindowID(SDL_GL_GetCurrentWindow());  // its frames make it current
      auto send = [&](Uint32 type, SDL_Scancode code, Uint16 mod) {
        SDL_Event ev{};
        ev.key.type = type;
        ev.key.windowID = id;
        ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        ev.key.keysym.scancode = code;
        ev.key.keysym.mod = mod;
        SDL_PushEvent(&ev);
      };
      send(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
      send(SDL_KEYDOWN, SDL_SCANCODE_I, KMOD_LCTRL);
      send(SDL_KEYUP, SDL_SCANCODE_I, KMOD_LCTRL);
      send(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE);
      sent = true;
    });
  });
  auto st = app.Run();
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(fired, 1);
}

// Keys typed faster than frames are drawn wait in line, a frame each; a
// click ends them: none of them acts on what the click brings (a page
// whose letters are shortcuts after a text box took their text).
TEST(RealWindow, KeysTypedBeforeAClickDoNotActAfterIt) {
  testing_support::ScopedHome home;
  ui::Application app;
  int before = 0, after = 0, framesAfter = 0;
  bool clicked = false, sent = false;
  app.OnReady([&] {
    auto w = app.NewWindow({.title = "Keys", .width = 320, .height = 200, .stateKey = "keys"});
    ASSERT_NE(w, nullptr);
    w->SetContent([&](ui::Ctx& c) {
      ui::Text(c, "Keys");
      bool press = ui::KeyPress(ui::LetterKey('I'));
      if (clicked) {
        after += press;
      } else {
        before += press;
      }
      if (ImGui::IsMouseClicked(0)) clicked = true;
      if (sent && ++framesAfter > 40) app.Quit();
      c.window->Invalidate();
    });
    app.Post([&, w] {
      for (int i = 0; i < 3; ++i) w->Frame();
      Uint32 id = SDL_GetWindowID(SDL_GL_GetCurrentWindow());  // its frames make it current
      // "ixixix…", as typing a word sends it.
      for (int i = 0; i < 12; ++i) {
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
          SDL_Event ev{};
          ev.key.type = type;
          ev.key.windowID = id;
          ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
          ev.key.keysym.scancode = i % 2 == 0 ? SDL_SCANCODE_I : SDL_SCANCODE_X;
          SDL_PushEvent(&ev);
        }
      }
      for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event ev{};
        ev.button.type = type;
        ev.button.windowID = id;
        ev.button.button = SDL_BUTTON_LEFT;
        ev.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        ev.button.clicks = 1;
        SDL_PushEvent(&ev);
      }
      sent = true;
    });
  });
  auto st = app.Run();
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_TRUE(clicked);
  EXPECT_GE(before, 1);
  EXPECT_EQ(after, 0) << "keys typed before the click acted after it";
}

GLuint textureOf(const ui::Bitmap& b) { return GLuint(reinterpret_cast<intptr_t>(b.ID())); }

// A bitmap kept past its application (a cached picture, say) must not take
// a texture of the next application with it when it goes: each application
// has a graphics context of its own, whose texture names start over.
TEST(Bitmap, OutlivingItsApplicationLeavesTheNextOnesTexturesAlone) {
  testing_support::ScopedHome home;
  const std::vector<uint8_t> red = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  std::shared_ptr<ui::Bitmap> old;
  {
    ui::Application first;
    first.OnReady([&] {
      auto w = first.NewWindow({.title = "first", .width = 200, .height = 100});
      old = ui::Bitmap::FromRGBA(2, 2, red);
      first.Quit();
    });
    ASSERT_TRUE(first.Run());
  }
  ASSERT_TRUE(old);
  bool kept = false;
  ui::Application second;
  second.OnReady([&] {
    auto w = second.NewWindow({.title = "second", .width = 200, .height = 100});
    auto fresh = ui::Bitmap::FromRGBA(2, 2, red);
    ASSERT_TRUE(glIsTexture(textureOf(*fresh)));
    old.reset();
    kept = glIsTexture(textureOf(*fresh));
    second.Quit();
  });
  ASSERT_TRUE(second.Run());
  EXPECT_TRUE(kept);
}

}  // namespace
