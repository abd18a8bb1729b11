// Driving the real program in tests under Xvfb: a script on its own thread
// that runs pieces on the UI thread, clicks with xdotool and sends keys as
// SDL events to the window with a given title.
#pragma once

#include <SDL.h>
#include <imgui.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "app/app.hpp"
#include "base/process.hpp"
#include "portal/session.hpp"
#include "app/player_helpers.hpp"
#include "app/shots.hpp"
#include "ui/app.hpp"
#include "ui/widgets.hpp"

namespace guitest {

using namespace std::chrono_literals;

// driver runs a script on its own thread against the program's UI thread.
struct driver {
  ui::Application* application = nullptr;

  // ui runs fn on the UI thread and waits for its result.
  template <typename F>
  auto ui(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    auto done = std::make_shared<std::promise<R>>();
    auto result = done->get_future();
    application->Post([fn, done]() mutable {
      if constexpr (std::is_void_v<R>) {
        fn();
        done->set_value();
      } else {
        done->set_value(fn());
      }
    });
    if (result.wait_for(60s) != std::future_status::ready) throw std::runtime_error("the UI thread did not answer");
    return result.get();
  }

  // until polls cond on the UI thread.
  bool until(const std::function<bool()>& cond, std::chrono::seconds limit = 60s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (ui(cond)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  static std::optional<std::string> tool(const std::vector<std::string>& argv) {
    base::ProcessOptions opts;
    opts.argv = argv;
    auto [ctx, cancel] = base::WithTimeout(base::Context(), 20s);
    auto r = base::Run(ctx, opts);
    cancel();
    if (!r || !r->status.Success()) return std::nullopt;
    return r->out;
  }
  static bool run(const std::vector<std::string>& argv) { return tool(argv).has_value(); }

  // click presses the left button at a point of the main window. The press
  // waits until the window's frames have seen the pointer there, and the
  // click returns once they have seen the release: a busy window handles
  // its input seconds after the display server took it, and a script that
  // went on at once would read the page, or click again, before this click
  // had done its work.
  void click(ui::Rect r) {
    movePointer(r.Center());
    press();
  }

  // press presses and lets go of the left button where the pointer stands,
  // and returns once the window's frames have seen both.
  void press() {
    double before = ui([&] { return mouse().pressedAt; });
    ASSERT_TRUE(run({"xdotool", "mousedown", "1"}));
    std::this_thread::sleep_for(80ms);
    ASSERT_TRUE(run({"xdotool", "mouseup", "1"}));
    waitForWindow([&] {
      auto m = mouse();
      return m.pressedAt != before && !m.down;
    });
  }

  // movePointer moves the pointer to a point of the main window and waits
  // until the window's frames have seen it there, so that everything sent
  // to the window before (wheel turns, keys) has been handled as well.
  void movePointer(ImVec2 p) {
    auto ids = searchWindows("^Fernquill$");
    ASSERT_FALSE(ids.empty());
    auto [x, y] = windowOrigin(ids.front());
    // Two moves, so that the last one is a motion even when the pointer
    // already stands at the point.
    for (int dx : {1, 0}) {
      ASSERT_TRUE(run({"xdotool", "mousemove", std::to_string(x + int(p.x) + dx), std::to_string(y + int(p.y))}));
    }
    ImVec2 want(float(int(p.x)), float(int(p.y)));
    waitForWindow([&] {
      auto m = mouse();
      return m.pos.x == want.x && m.pos.y == want.y;
    });
  }

  // waitForWindow polls cond on the UI thread until it holds, under a
  // generous limit for a machine under load.
  void waitForWindow(const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end && !ui(cond)) std::this_thread::sleep_for(10ms);
  }

  // mainImGui is the Dear ImGui context of the main window (null when closed).
  ImGuiContext* mainImGui() {
    for (auto& w : application->Windows()) {
      if (!w->Closed() && w->Title() == "Fernquill") return w->ImGui();
    }
    return nullptr;
  }
  // mouse is the pointer as the main window's frames last saw it: where it
  // stood, when the left button last went down and whether it is held. A
  // closed window has seen everything.
  struct mouseSeen {
    ImVec2 pos;
    double pressedAt = -2;
    bool down = false;
  };
  mouseSeen mouse() {
    ImGuiContext* ctx = mainImGui();
    if (!ctx) return {};
    ImGuiContext* was = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx);
    const ImGuiIO& io = ImGui::GetIO();
    mouseSeen m{io.MousePos, io.MouseClickedTime[0], io.MouseDown[0]};
    ImGui::SetCurrentContext(was);
    return m;
  }

  static std::vector<std::string> searchWindows(const std::string& pattern) {
    auto out = tool({"xdotool", "search", "--onlyvisible", "--name", pattern});
    std::vector<std::string> ids;
    if (!out) return ids;
    std::istringstream in(*out);
    for (std::string id; in >> id;) ids.push_back(id);
    return ids;
  }

  static std::pair<int, int> windowOrigin(const std::string& id) {
    auto out = tool({"xdotool", "getwindowgeometry", "--shell", id});
    int x = 0, y = 0;
    if (!out) return {0, 0};
    std::istringstream in(*out);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("X=", 0) == 0) x = std::stoi(line.substr(2));
      if (line.rfind("Y=", 0) == 0) y = std::stoi(line.substr(2));
    }
    return {x, y};
  }

  // xkey types a key combination ("ctrl+z") through the X server into the
  // window under the pointer.
  void xkey(const std::string& combo) {
    auto ids = searchWindows("^Fernquill$");
    ASSERT_FALSE(ids.empty());
    run({"xdotool", "windowfocus", "--sync", ids.front()});
    ASSERT_TRUE(run({"xdotool", "key", "--window", ids.front(), combo}));
    std::this_thread::sleep_for(200ms);
  }

  // key sends a key press and release to the SDL window with that title,
  // with the modifiers held around it.
  void key(const std::string& title, SDL_Scancode code, SDL_Keymod mods = KMOD_NONE) {
    for (bool down : {true, false}) {
      ui([&] {
        if (down) SDL_SetModState(mods);
        for (uint32_t id = 1; id < 64; ++id) {
          SDL_Window* w = SDL_GetWindowFromID(id);
          if (!w || title != SDL_GetWindowTitle(w)) continue;
          SDL_Event ev{};
          ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
          ev.key.windowID = id;
          ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
          ev.key.keysym.scancode = code;
          ev.key.keysym.sym = SDL_GetKeyFromScancode(code);
          ev.key.keysym.mod = uint16_t(mods);
          SDL_PushEvent(&ev);
        }
      });
      std::this_thread::sleep_for(100ms);
    }
    ui([&] { SDL_SetModState(KMOD_NONE); });
  }
};

// windowDriver drives the main window by the names of its items.
struct windowDriver : driver {
  std::shared_ptr<ui::Window> main;

  // find draws a frame and gives where the named item is.
  std::optional<ui::Rect> find(std::string_view name) {
    return ui([&] {
      main->Frame();
      return ui::Find(*main, name);
    });
  }

  // clickItem clicks the named item where it stands once the pointer is
  // over it: while the layout still moves (a preview loading above the
  // item, a hand-back), the pointer follows the item. False when the item
  // is not on the page.
  bool clickItem(std::string_view name) {
    auto r = find(name);
    for (int attempt = 0; r && attempt < 20; ++attempt) {
      ImVec2 at = r->Center();
      movePointer(at);
      r = find(name);
      if (r && r->Contains(ImVec2(float(int(at.x)), float(int(at.y))))) {
        press();
        return true;
      }
    }
    return false;
  }

  // clickUntil clicks a named item until cond holds.
  bool clickUntil(std::string_view name, const std::function<bool()>& cond, std::chrono::seconds limit = 60s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      clickItem(name);
      if (until(cond, 5s)) return true;
    }
    return false;
  }

  // attach takes the program's main window and gives the app a signed-in
  // session with this account (none: signed in without portal calls), as
  // the sign-in hand-off or a restored session leaves it. For afterReady.
  void attach(fernquill::app& a, ui::Application& app,
              std::shared_ptr<const portal::accountClient> account = nullptr) {
    application = &app;
    main = app.Windows().at(0);
    auto session = std::make_shared<portal::Session>();
    session->account = std::move(account);
    a.signIn.session = session;
    a.signIn.authed = true;
    a.syncShell();
  }

  // runProgram runs the program with this driver attached to its window
  // and signed in with account. ready runs on the UI thread once the window
  // is up; steps then runs on a thread of its own, and the window closes
  // when it returns (a failed assertion returns early). It gives the
  // program's exit code.
  int runProgram(std::shared_ptr<const portal::accountClient> account,
                 const std::function<void(fernquill::app&)>& ready,
                 const std::function<void(fernquill::app&)>& steps) {
    fernquill::app* app = nullptr;
    std::thread script;
    fernquill::startOptions opts;
    opts.afterReady = [&](fernquill::app& a, ui::Application& application) {
      app = &a;
      attach(a, application, account);
      if (ready) ready(a);
      script = std::thread([&] {
        try {
          steps(*app);
        } catch (const std::exception& e) {
          ADD_FAILURE() << e.what();
        }
        ui([&] {
          if (!main->Closed()) main->Close();
        });
      });
    };
    int code = fernquill::run({}, opts);
    if (script.joinable()) script.join();
    return code;
  }

  // windowSize gives the main window's width and height in pixels.
  std::pair<int, int> windowSize() {
    return ui([&] {
      int w = 0, h = 0;
      for (uint32_t id = 1; id < 64; ++id) {
        SDL_Window* win = SDL_GetWindowFromID(id);
        if (win && std::string_view(SDL_GetWindowTitle(win)) == "Fernquill") SDL_GetWindowSize(win, &w, &h);
      }
      return std::make_pair(w, h);
    });
  }

  // reveal turns the mouse wheel over the named item's pane, as a user
  // scrolls, until the item lies inside the window, clear of its bottom
  // margin (where a pane's fixed footer sits) and of its top margin (where
  // a pane's fixed header sits).
  std::optional<ui::Rect> reveal(std::string_view name, float margin = 80, float top = 0) {
    auto r = find(name);
    auto [w, h] = windowSize();
    auto ids = searchWindows("^Fernquill$");
    if (!r || ids.empty() || h == 0) return r;
    auto [x, y] = windowOrigin(ids.front());
    for (int i = 0; i < 40 && r && (r->y + r->h > float(h) - margin || r->y < top); ++i) {
      bool down = r->y + r->h > float(h) - margin;
      // No --sync: xdotool waits for a motion that never comes when the
      // pointer is already there.
      run({"xdotool", "mousemove", std::to_string(x + int(r->Center().x)), std::to_string(y + h / 2)});
      std::this_thread::sleep_for(60ms);
      run({"xdotool", "click", down ? "5" : "4"});
      // The pointer's next move is seen after the turn: the item is looked
      // for where the turn left it.
      movePointer(ImVec2(r->Center().x, float(h / 2)));
      r = find(name);
    }
    return r;
  }

  // typeInto clicks a named text box, selects its text and types over it
  // through the X server until got() reads the text: a busy display can
  // take the keys before the click has given the box the focus.
  bool typeInto(std::string_view box, const std::string& text, const std::function<std::string()>& got) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (!reveal(box) || !clickItem(box)) return false;
      std::this_thread::sleep_for(300ms);
      if (!run({"xdotool", "key", "ctrl+a"})) return false;
      std::this_thread::sleep_for(200ms);
      if (!run({"xdotool", "type", "--delay", "15", text})) return false;
      if (until([&] { return got() == text; }, 10s)) return true;
    }
    return false;
  }

  // shot saves a screenshot of the main window once its frames settle.
  void shot(const std::string& name) {
    ui([&] {
      for (int i = 0; i < 3; ++i) main->Frame();
      apptest::saveShot(*main, name);
    });
  }
};

// centreFrame reads the frame number shown in a rectangle of a screenshot,
// below the play badge in its middle.
inline int centreFrame(const std::vector<uint8_t>& px, int width, ui::Rect r) {
  int x = int(r.Center().x), y = int(r.y + r.h * 0.8f);
  return playertest::greyFrame(px[(size_t(y) * width + x) * 4 + 1]);
}

}  // namespace guitest
