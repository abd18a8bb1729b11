// Private to the application and window files: the loop state they share,
// the implementation records of Application and Window, and the saved
// window states.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "ui/app.hpp"
#include "ui/keyrelay.hpp"
#include "ui/state.hpp"

namespace ui {

using steady = std::chrono::steady_clock;

// Frames drawn after input or a hand-back: Dear ImGui settles hover and
// active states, and sizes measured in one frame, over the next.
inline constexpr int kSettleFrames = 2;
// Frames drawn in a row because the frame before measured new sizes.
inline constexpr int kMaxRelayouts = 4;

// loopState is shared by the application and its windows, so a background
// task holding a window can still hand work back (or have it dropped)
// whatever the order of destruction.
struct loopState {
  base::uiQueue queue;
  std::atomic<bool> sdl{false};
  std::atomic<uint32_t> wakeType{0};
  std::atomic<bool> wakePending{false};

  loopState() : queue([this] { wake(); }) {}

  void wake() {
    if (!sdl) return;  // the headless loop waits on the queue itself
    if (wakePending.exchange(true)) return;
    SDL_Event ev{};
    ev.type = wakeType;
    SDL_PushEvent(&ev);
  }
};

// Window states live in <config>/<name>/window-state.json, one object per
// key (window.cpp): the file, its states (none when missing or damaged) and
// the replacing write.
std::filesystem::path stateFile(const std::string& name);
base::json readStates(const std::filesystem::path& file);
void writeStates(const std::filesystem::path& file, const base::json& states);

struct Application::impl {
  ApplicationOptions options;
  uint64_t serial = 0;
  std::shared_ptr<loopState> loop = std::make_shared<loopState>();
  std::vector<std::function<void()>> ready;
  bool running = false;
  bool quitting = false;
  std::string themeSource = "dark";
  std::vector<std::shared_ptr<Window>> windows;
  // SDL back end
  bool sdlReady = false;
  SDL_Window* hidden = nullptr;  // owner of the shared GL context
  SDL_GLContext gl = nullptr;
  SDL_Cursor* crosshair = nullptr;  // made on first use
  unsigned int fontTexture = 0;     // the atlas's pixels, shared by every window

  steady::time_point now() const { return options.clock ? options.clock->Now() : steady::now(); }
  base::Status initSDL();
  void shutdownSDL();
  ImFontAtlas* fonts();
  ImTextureID fontTextureFor(ImFontAtlas& atlas);
  void handle(const SDL_Event& ev);
  std::shared_ptr<Window> windowFor(uint32_t sdlID);
  void drawDue();
  steady::time_point nextDue();
};

struct Window::impl {
  Application::impl* app = nullptr;
  std::shared_ptr<loopState> loop;
  WindowOptions options;
  std::string title;
  ImGuiContext* ctx = nullptr;
  SDL_Window* sdl = nullptr;
  bool backendReady = false;
  // The shared font texture, set on this window's first frame; the atlas
  // gets it back when another window's back end shuts down.
  ImTextureID fontTexture = nullptr;
  bool closed = false;
  bool closePending = false;
  bool inFrame = false;
  bool fullScreen = false;
  bool focused = true;
  int width = 0, height = 0;
  std::atomic<bool> redraw{true};
  int settleFrames = 0;  // frames still to draw after input or a hand-back
  // The last frame's layout signature, and how many frames in a row were
  // drawn again because the one before measured new sizes.
  uint64_t layout = 0;
  int relayouts = 0;
  steady::time_point redrawAt = steady::time_point::max();
  steady::time_point opened = steady::now();
  steady::time_point lastFrame{};
  uint64_t frames = 0;
  std::function<void(Ctx&)> content;
  std::function<Theme()> theme;
  std::function<void(std::vector<std::string>)> onDrop;
  std::function<bool()> onCloseRequest;
  std::function<void()> onClosed;
  std::vector<std::string> dropping;
  bool inDrop = false;
  bool capture = false;
  std::vector<uint8_t> pixels;
  int pixelsW = 0, pixelsH = 0;
  detail::WidgetState widgets;
  KeyRelay keys;
  // Where the left button last went down, until a frame takes it.
  std::optional<ImVec2> pressAt;
  // The pointer as its last event put it (off the window once it left);
  // unset until the first event.
  std::optional<ImVec2> pointer;
  // A page claimed the keys in the last frame (ui::ClaimKeys): keyboard
  // navigation is off in this one. navDefault is the window's own setting.
  bool claimKeys = false;
  bool navDefault = true;

  void saveState();
  void destroy();
};
}  // namespace ui
