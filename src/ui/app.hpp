// The toolkit's application and windows.
//
// One Application per process, made and run on the main thread, which
// becomes the UI thread. Windows are made by the application; each has its
// own Dear ImGui context (all sharing one font atlas) and draws its content
// through a callback on every frame. Frames are drawn only when something
// asked for one: input, Invalidate, Update, or a delayed redraw a widget
// requested (an animation, a toast's expiry). While nothing changes the
// loop sleeps.
//
// Two back ends share this interface: SDL2 with OpenGL 3.3 (the real
// program) and a headless one (tests), in which frames are built without a
// screen and input is fed by hand.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/task.hpp"
#include "base/window.hpp"
#include "ui/theme.hpp"

struct ImGuiContext;

namespace ui {

class Window;
struct Ctx;

struct ApplicationOptions {
  // name is the program's folder name under the user's configuration folder,
  // where window states are kept ("fernquill").
  std::string name = "fernquill";
  std::string version{};
  // headless builds frames without a screen (tests and benchmarks).
  bool headless = false;
  // clock gives the frames' time (animations, toast expiry); tests pass a
  // fake one. Null: the steady clock.
  base::Clock* clock = nullptr;
};

struct WindowOptions {
  std::string title{};
  int width = 800, height = 600;
  int minWidth = 0, minHeight = 0;
  // stateKey keeps position, size, maximised and full-screen state across
  // runs when not empty.
  std::string stateKey{};
};

// Placement is a window's position and size on the desktop, in pixels.
struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Placement&) const = default;
};

// FitPlacement moves a kept placement onto the visible desktop: onto the
// display it overlaps most (the first when it overlaps none), shrunk to
// that display when larger, and shifted so that the whole window shows.
Placement FitPlacement(Placement kept, const std::vector<Placement>& displays);

// Application is the toolkit's process-wide part: the main loop, ready
// callbacks, quitting, the theme source and the resources folder.
class Application {
 public:
  explicit Application(ApplicationOptions options = {});
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Current is the application made last (null when none lives).
  static Application* Current();
  // Serial tells applications apart, even one made where another was freed.
  uint64_t Serial() const;

  // ResourcesDir is the folder "resources" beside the executable, or empty
  // when there is none.
  std::string ResourcesDir() const;
  const std::string& Version() const;
  const std::string& Name() const;
  bool Headless() const;

  // OnReady queues fn to run on the UI thread once the loop starts; ready
  // callbacks run in the order they were handed over.
  void OnReady(std::function<void()> fn);

  // Run is the main loop; it blocks until Quit's request is reached, then
  // drops every later hand-back. It fails when the display cannot be opened.
  base::Status Run();

  // Quit asks the loop to stop after the hand-backs already queued. Any thread.
  void Quit();

  // Post queues fn to run on the UI thread. Any thread; dropped once the
  // loop has stopped.
  void Post(std::function<void()> fn);

  // AfterFunc runs fn on the UI thread after d (a one-shot timer).
  base::Timer AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn);

  // The theme source, "dark" or "light"; it may change the window frames.
  void SetThemeSource(std::string_view source);
  const std::string& ThemeSource() const;

  // NewWindow opens a window. UI thread only.
  std::shared_ptr<Window> NewWindow(const WindowOptions& options);
  std::vector<std::shared_ptr<Window>> Windows() const;

  // Step runs what is queued and draws the windows that want a frame,
  // without waiting; the headless loop and tests use it. Returns false once
  // the loop has been asked to quit.
  bool Step();

  struct impl;
  impl& Impl() { return *impl_; }

 private:
  std::unique_ptr<impl> impl_;
};

// Window is one top-level window. All methods except Invalidate and Update
// are for the UI thread.
class Window : public base::uiWindow, public std::enable_shared_from_this<Window> {
 public:
  ~Window() override;

  // Invalidate and Update may be called from any thread (base::uiWindow).
  void Invalidate() override;
  void Update(std::function<void()> fn) override;

  // InvalidateAfter asks for a redraw after d (animations, expiring toasts).
  void InvalidateAfter(std::chrono::nanoseconds d);

  // SetContent sets the function that builds every frame.
  void SetContent(std::function<void(Ctx&)> content);
  // SetTheme sets the function asked on every frame for the theme.
  void SetTheme(std::function<Theme()> theme);

  // ClaimKeys turns keyboard navigation off for the next frame: a page's
  // own shortcuts (Space, arrows) win. SetKeyboardNavigation sets whether
  // the window navigates by keyboard at all (on by default).
  void ClaimKeys();
  void SetKeyboardNavigation(bool on);

  void SetTitle(std::string_view title);
  const std::string& Title() const;
  void Focus();
  bool IsFullScreen() const;
  void SetFullScreen(bool on);
  void ToggleFullScreen();
  bool Focused() const;
  // TypingText tells whether a text input had the keyboard in the last
  // frame: work that ends in the background leaves the view alone then.
  bool TypingText() const;
  // Size is the window's size in logical pixels.
  float Width() const;
  float Height() const;
  // Resize changes the window's size (headless: the frame size).
  void Resize(int width, int height);

  // OnDrop is told the paths of one drop of files, all in one call.
  void OnDrop(std::function<void(std::vector<std::string>)> fn);
  // OnCloseRequest decides whether a close asked for by the user passes;
  // without a handler it passes.
  void OnCloseRequest(std::function<bool()> fn);
  // OnClosed runs once the window has closed.
  void OnClosed(std::function<void()> fn);

  // RequestClose asks as the user would (the handler may refuse); Close
  // closes at once.
  void RequestClose();
  void Close();
  bool Closed() const;

  // Frame builds and draws one frame now. The loop calls it; tests call it
  // on headless windows.
  void Frame();
  // FrameCount is the number of frames drawn so far.
  uint64_t FrameCount() const;
  // ImGui is the window's Dear ImGui context.
  ImGuiContext* ImGui() const;
  // Screenshot reads the last frame's pixels as RGBA rows, top row first
  // (empty for headless windows).
  std::vector<uint8_t> Screenshot(int& width, int& height);

  // Drops delivers a drop as the platform would (tests, and the back end).
  void Drop(std::vector<std::string> paths);

  // PressedAt records where the left button went down, for the next frame:
  // the pointer may have moved on before that frame reads it, and a drag
  // is measured from the press (io.MouseClickedPos[0]), not from where the
  // frame found the pointer.
  void PressedAt(float x, float y);

  struct impl;
  impl& Impl() { return *impl_; }

 private:
  friend class Application;
  Window();
  std::unique_ptr<impl> impl_;
};

// Ctx is what a view gets while a frame is built: the window, its theme
// and the frame's time.
struct Ctx {
  Window* window = nullptr;
  Theme theme;
  double now = 0;     // seconds since the window opened
  float delta = 0;    // seconds since the previous frame
  // RedrawIn asks for another frame after seconds (animations).
  void RedrawIn(double seconds) const;
};

// ExecutableDir is the folder of the running program.
std::string ExecutableDir();

}  // namespace ui
