// The windows: content, theme and title, input, the frame, screenshots, and
// the saved window states.
#include "ui/app.hpp"
#include "ui/appimpl.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "base/json.hpp"
#include "base/log.hpp"
#include "ui/fonts.hpp"
#include "ui/keys.hpp"
#include "ui/state.hpp"
#include "ui/widgets.hpp"

namespace ui {

namespace fs = std::filesystem;

// Window states live in <config>/<name>/window-state.json, one object per key.
fs::path stateFile(const std::string& name) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path dir;
  if (xdg && *xdg) {
    dir = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = fs::path(home) / ".config";
  } else {
    return {};
  }
  return dir / name / "window-state.json";
}

base::json readStates(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return base::json::object();
  std::stringstream s;
  s << in.rdbuf();
  auto parsed = base::Parse(s.str());
  if (!parsed || !parsed->is_object()) return base::json::object();
  return *parsed;
}

void writeStates(const fs::path& file, const base::json& states) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  fs::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << base::Dump(states);
    if (!out) return;
  }
  fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, ec);
  fs::rename(tmp, file, ec);
  if (ec) fs::remove(tmp, ec);
}

// ---------------------------------------------------------------------------
// Window

Window::Window() : impl_(std::make_unique<impl>()) {}

Window::~Window() {
  if (!impl_->closed) impl_->destroy();
}

void Window::Invalidate() {
  impl_->redraw = true;
  if (auto& loop = impl_->loop) loop->queue.Invalidate();
}

void Window::Update(std::function<void()> fn) {
  if (!impl_->loop) return;
  std::weak_ptr<Window> self = weak_from_this();
  impl_->loop->queue.Update([self, fn = std::move(fn)] {
    fn();
    if (auto w = self.lock()) {
      // What a hand-back changes settles over frames as input does.
      w->impl_->redraw = true;
      w->impl_->settleFrames = std::max(w->impl_->settleFrames, kSettleFrames);
    }
  });
}

void Window::PressedAt(float x, float y) { impl_->pressAt = ImVec2(x, y); }

void Window::InvalidateAfter(std::chrono::nanoseconds d) {
  auto at = (impl_->app ? impl_->app->now() : steady::now()) + d;
  impl_->redrawAt = std::min(impl_->redrawAt, at);
}

void Ctx::RedrawIn(double seconds) const {
  if (window) window->InvalidateAfter(std::chrono::nanoseconds(int64_t(std::max(0.0, seconds) * 1e9)));
}

void Window::SetContent(std::function<void(Ctx&)> content) {
  impl_->content = std::move(content);
  Invalidate();
}

void Window::SetTheme(std::function<Theme()> theme) {
  impl_->theme = std::move(theme);
  Invalidate();
}

void Window::ClaimKeys() { impl_->claimKeys = true; }
void Window::SetKeyboardNavigation(bool on) { impl_->navDefault = on; }

void Window::SetTitle(std::string_view title) {
  impl_->title = std::string(title);
  if (impl_->sdl) SDL_SetWindowTitle(impl_->sdl, impl_->title.c_str());
}

const std::string& Window::Title() const { return impl_->title; }

void Window::Focus() {
  if (impl_->sdl) SDL_RaiseWindow(impl_->sdl);
  impl_->focused = true;
}

bool Window::Focused() const { return impl_->focused; }

bool Window::TypingText() const {
  ImGuiContext* prev = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(impl_->ctx);
  bool typing = ImGui::GetIO().WantTextInput;
  ImGui::SetCurrentContext(prev);
  return typing;
}
bool Window::IsFullScreen() const { return impl_->fullScreen; }

void Window::SetFullScreen(bool on) {
  if (impl_->sdl) SDL_SetWindowFullscreen(impl_->sdl, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  impl_->fullScreen = on;
  Invalidate();
}

void Window::ToggleFullScreen() { SetFullScreen(!impl_->fullScreen); }

float Window::Width() const { return float(impl_->width); }
float Window::Height() const { return float(impl_->height); }

void Window::Resize(int width, int height) {
  impl_->width = std::max(width, impl_->options.minWidth);
  impl_->height = std::max(height, impl_->options.minHeight);
  if (impl_->sdl) SDL_SetWindowSize(impl_->sdl, impl_->width, impl_->height);
  Invalidate();
}

void Window::OnDrop(std::function<void(std::vector<std::string>)> fn) { impl_->onDrop = std::move(fn); }
void Window::OnCloseRequest(std::function<bool()> fn) { impl_->onCloseRequest = std::move(fn); }
void Window::OnClosed(std::function<void()> fn) { impl_->onClosed = std::move(fn); }

void Window::Drop(std::vector<std::string> paths) {
  if (paths.empty() || impl_->closed) return;
  if (impl_->onDrop) impl_->onDrop(std::move(paths));
  Invalidate();
}

void Window::RequestClose() {
  if (impl_->closed) return;
  bool pass = !impl_->onCloseRequest || impl_->onCloseRequest();
  if (pass) {
    Close();
  } else {
    Invalidate();
  }
}

void Window::Close() {
  if (impl_->closed) return;
  if (impl_->inFrame) {
    // Not while this window's own frame is being built: right after it.
    impl_->closePending = true;
    return;
  }
  impl_->saveState();
  impl_->destroy();
  if (impl_->onClosed) impl_->onClosed();
}

bool Window::Closed() const { return impl_->closed; }
uint64_t Window::FrameCount() const { return impl_->frames; }
ImGuiContext* Window::ImGui() const { return impl_->ctx; }

detail::WidgetState& detail::StateOf(const Window& w) { return const_cast<Window&>(w).Impl().widgets; }

void Window::impl::saveState() {
  if (options.stateKey.empty() || closed || !app) return;
  fs::path file = stateFile(app->options.name);
  if (file.empty()) return;
  base::json state = base::json::object();
  if (sdl) {
    Uint32 flags = SDL_GetWindowFlags(sdl);
    bool maximized = flags & SDL_WINDOW_MAXIMIZED;
    state["maximized"] = maximized;
    state["fullScreen"] = fullScreen;
    if (!maximized && !fullScreen) {
      int x = 0, y = 0, w = 0, h = 0;
      SDL_GetWindowPosition(sdl, &x, &y);
      SDL_GetWindowSize(sdl, &w, &h);
      state["x"] = x;
      state["y"] = y;
      state["width"] = w;
      state["height"] = h;
    } else {
      // Keep the normal size and position from before.
      auto all = readStates(file);
      if (auto* k = base::Find(all, options.stateKey); k && k->is_object()) {
        for (const char* key : {"x", "y", "width", "height"}) {
          if (k->contains(key)) state[key] = (*k)[key];
        }
      }
    }
  } else {
    state["width"] = width;
    state["height"] = height;
    state["maximized"] = false;
    state["fullScreen"] = fullScreen;
  }
  auto all = readStates(file);
  all[options.stateKey] = state;
  writeStates(file, all);
}

void Window::impl::destroy() {
  if (closed) return;
  closed = true;
  if (ctx) {
    ImGuiContext* prev = ImGui::GetCurrentContext();
    SDL_Window* prevGL = (app && app->sdlReady) ? SDL_GL_GetCurrentWindow() : nullptr;
    ImGui::SetCurrentContext(ctx);
    if (backendReady) {
      if (sdl && app) SDL_GL_MakeCurrent(sdl, app->gl);
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL2_Shutdown();
      backendReady = false;
      // The back end deleted its own (one-pixel) font texture and cleared
      // the shared atlas's: hand the atlas the shared one again.
      if (app) {
        for (auto& other : app->windows) {
          auto& oi = *other->impl_;
          if (&oi == this || oi.closed || !oi.backendReady || !oi.fontTexture) continue;
          ImGui::GetIO().Fonts->SetTexID(oi.fontTexture);
          break;
        }
      }
    }
    ImGui::DestroyContext(ctx);
    ImGui::SetCurrentContext(prev == ctx ? nullptr : prev);
    ctx = nullptr;
    // Another window's frame may be under way: its drawable stays current.
    if (prevGL && prevGL != sdl && app->gl) SDL_GL_MakeCurrent(prevGL, app->gl);
  }
  if (sdl) {
    SDL_DestroyWindow(sdl);
    sdl = nullptr;
  }
}

void Window::Frame() {
  auto& i = *impl_;
  if (i.closed || !i.ctx) return;
  ImGui::SetCurrentContext(i.ctx);
  ImGuiIO& io = ImGui::GetIO();
  auto now = i.app->now();
  i.redrawAt = steady::time_point::max();
  i.redraw = false;
  if (i.sdl) {
    SDL_GL_MakeCurrent(i.sdl, i.app->gl);
    if (!i.fontTexture) {
      // On its first frame the back end converts the whole atlas to RGBA
      // and uploads it, for every window: tens of megabytes before the first
      // picture. It gets a one-pixel stand-in instead, and every window
      // draws with one shared single-channel texture that reads the same.
      ImFontAtlas& atlas = *io.Fonts;
      static unsigned int onePixel = 0xFFFFFFFFu;
      unsigned int* rgba = atlas.TexPixelsRGBA32;
      int tw = atlas.TexWidth, th = atlas.TexHeight;
      atlas.TexPixelsRGBA32 = &onePixel;
      atlas.TexWidth = atlas.TexHeight = 1;
      ImGui_ImplOpenGL3_NewFrame();
      atlas.TexPixelsRGBA32 = rgba;
      atlas.TexWidth = tw;
      atlas.TexHeight = th;
      i.fontTexture = i.app->fontTextureFor(atlas);
      atlas.SetTexID(i.fontTexture);
    } else {
      ImGui_ImplOpenGL3_NewFrame();
    }
    // The back end sets the pointer the last frame asked for; it knows only
    // Dear ImGui's own shapes, so the crosshair is set here instead.
    bool crosshair = ImGui::GetMouseCursor() == kCursorCrosshair;
    bool keepCursor = (io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) != 0;
    if (crosshair) io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    ImGui_ImplSDL2_NewFrame();
    // The back end asks the display server where the pointer is, and some
    // servers answer late or not at all while a button is held (a drag
    // stands still, a tooltip stays after the pointer left): the pointer's
    // own events say where it is.
    if (i.pointer) io.MousePos = *i.pointer;
    if (crosshair && !keepCursor) {
      io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
      if (!i.app->crosshair) i.app->crosshair = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
      if (i.app->crosshair) SDL_SetCursor(i.app->crosshair);
      SDL_ShowCursor(SDL_TRUE);
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(i.sdl, &w, &h);
    i.width = w;
    i.height = h;
  } else {
    io.DisplaySize = ImVec2(float(i.width), float(i.height));
    float dt = i.frames == 0 ? 1.0f / 60 : std::chrono::duration<float>(now - i.lastFrame).count();
    io.DeltaTime = std::max(dt, 1e-4f);
  }
  i.lastFrame = now;

  if (i.claimKeys || !i.navDefault) {
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
  } else {
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  }
  i.claimKeys = false;

  Ctx c;
  c.window = this;
  c.theme = i.theme ? i.theme() : DefaultTheme();
  c.now = std::chrono::duration<double>(now - i.opened).count();
  c.delta = io.DeltaTime;

  i.inFrame = true;
  ImGui::NewFrame();
  // A press seen by this frame happened where its event says, wherever the
  // pointer has gone since.
  if (i.pressAt) {
    if (io.MouseClicked[0]) io.MouseClickedPos[0] = *i.pressAt;
    i.pressAt.reset();
  }
  BeginFrame(c);
  if (i.content) i.content(c);
  EndFrame(c);
  // A frame laid out with measures that it then changed is drawn again,
  // until they hold still (a few frames at most, so that a size that
  // changes on every frame can't keep the loop busy).
  uint64_t layout = detail::LayoutSignature(i.widgets);
  if (layout != i.layout && i.relayouts < kMaxRelayouts) {
    ++i.relayouts;
    i.settleFrames = std::max(i.settleFrames, 1);
  } else if (layout == i.layout) {
    i.relayouts = 0;
  }
  i.layout = layout;
  ImGui::Render();
  i.inFrame = false;
  ++i.frames;
  // This frame has seen the keys pressed before it; what was held back for
  // it comes now, and the next frame sees that.
  if (i.keys.Holding()) i.settleFrames = std::max(i.settleFrames, kSettleFrames);
  i.keys.FrameDone(io);

  // Keep the caret blinking and held keys repeating while text is edited.
  if (io.WantTextInput) InvalidateAfter(std::chrono::milliseconds(500));

  if (i.sdl) {
    int fbw = int(io.DisplaySize.x * io.DisplayFramebufferScale.x);
    int fbh = int(io.DisplaySize.y * io.DisplayFramebufferScale.y);
    glViewport(0, 0, fbw, fbh);
    auto bg = c.theme.background;
    glClearColor(bg.r / 255.f, bg.g / 255.f, bg.b / 255.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (i.capture) {
      i.pixels.assign(size_t(fbw) * fbh * 4, 0);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, fbw, fbh, GL_RGBA, GL_UNSIGNED_BYTE, i.pixels.data());
      // OpenGL reads bottom up.
      for (int y = 0; y < fbh / 2; ++y) {
        std::swap_ranges(i.pixels.begin() + size_t(y) * fbw * 4, i.pixels.begin() + size_t(y + 1) * fbw * 4,
                         i.pixels.begin() + size_t(fbh - 1 - y) * fbw * 4);
      }
      i.pixelsW = fbw;
      i.pixelsH = fbh;
      i.capture = false;
    }
    SDL_GL_SwapWindow(i.sdl);
    // Start-up timing: the benchmark waits for this line.
    if (i.frames == 1 && std::getenv("FERNQUILL_TRACE_FIRST_FRAME")) base::Log("first frame shown: {}", i.title);
  }
  if (i.closePending) {
    i.closePending = false;
    Close();
  }
}

std::vector<uint8_t> Window::Screenshot(int& width, int& height) {
  width = height = 0;
  if (!impl_->sdl) return {};
  impl_->capture = true;
  Frame();
  width = impl_->pixelsW;
  height = impl_->pixelsH;
  return std::move(impl_->pixels);
}

}  // namespace ui
