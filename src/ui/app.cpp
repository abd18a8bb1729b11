// The application: the loop, hand-backs, redraw requests and the two back
// ends (SDL2 + OpenGL 3.3, and headless). The windows are in window.cpp.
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
#include <cfloat>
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

namespace {

Application* currentApp = nullptr;

// Built font atlases are kept in <cache>/<name>/fonts.
fs::path fontCacheFolder(const std::string& name) {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg) return fs::path(xdg) / name / "fonts";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".cache" / name / "fonts";
  return {};
}

// usableDisplays gives the desktop area of each display, without panels.
std::vector<Placement> usableDisplays() {
  std::vector<Placement> out;
  int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r{};
    if (SDL_GetDisplayUsableBounds(i, &r) != 0 && SDL_GetDisplayBounds(i, &r) != 0) continue;
    if (r.w > 0 && r.h > 0) out.push_back({r.x, r.y, r.w, r.h});
  }
  return out;
}

// keepGLDriverLoaded: in a build with AddressSanitizer, the OpenGL driver
// that the context loaded (Mesa's "*_dri.so") stays loaded until exit. The
// leak check runs at exit, and only a module still loaded can be named in
// its report, and so be told apart from our own code. Elsewhere it does
// nothing.
void keepGLDriverLoaded() {
#if defined(__SANITIZE_ADDRESS__)
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        if (name.ends_with("_dri.so")) (void)dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
#endif
}

}  // namespace

Placement FitPlacement(Placement kept, const std::vector<Placement>& displays) {
  if (displays.empty()) return kept;
  auto overlap = [&](const Placement& d) {
    int64_t w = std::min(kept.x + kept.width, d.x + d.width) - std::max(kept.x, d.x);
    int64_t h = std::min(kept.y + kept.height, d.y + d.height) - std::max(kept.y, d.y);
    return w > 0 && h > 0 ? w * h : 0;
  };
  const Placement* best = &displays.front();
  for (const auto& d : displays) {
    if (overlap(d) > overlap(*best)) best = &d;
  }
  const Placement& d = *best;
  Placement out = kept;
  out.width = std::min(kept.width, d.width);
  out.height = std::min(kept.height, d.height);
  out.x = std::clamp(kept.x, d.x, d.x + d.width - out.width);
  out.y = std::clamp(kept.y, d.y, d.y + d.height - out.height);
  return out;
}

// ---------------------------------------------------------------------------
// Application

Application::Application(ApplicationOptions options) : impl_(std::make_unique<impl>()) {
  static std::atomic<uint64_t> serials{0};
  impl_->options = std::move(options);
  impl_->serial = ++serials;
  currentApp = this;
}

uint64_t Application::Serial() const { return impl_->serial; }

Application::~Application() {
  impl_->loop->queue.Stop();
  for (auto& w : impl_->windows) {
    if (!w->Closed()) {
      w->impl_->saveState();
      w->impl_->destroy();
    }
  }
  impl_->windows.clear();
  impl_->shutdownSDL();
  if (currentApp == this) currentApp = nullptr;
}

Application* Application::Current() { return currentApp; }

std::string ExecutableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

std::string Application::ResourcesDir() const {
  std::string exeDir = ExecutableDir();
  if (exeDir.empty()) return {};
  fs::path dir = fs::path(exeDir) / "resources";
  std::error_code ec;
  return fs::is_directory(dir, ec) ? dir.string() : std::string();
}

const std::string& Application::Version() const { return impl_->options.version; }
const std::string& Application::Name() const { return impl_->options.name; }
bool Application::Headless() const { return impl_->options.headless; }

void Application::OnReady(std::function<void()> fn) {
  if (impl_->running) {
    Post(std::move(fn));
  } else {
    impl_->ready.push_back(std::move(fn));
  }
}

void Application::Quit() {
  impl_->loop->queue.Update([i = impl_.get()] {
    i->quitting = true;
    i->loop->queue.Stop();  // drops whatever was queued behind the request
  });
}

void Application::Post(std::function<void()> fn) { impl_->loop->queue.Update(std::move(fn)); }

base::Timer Application::AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn) {
  std::weak_ptr<loopState> loop = impl_->loop;
  return base::AfterFunc(d, [loop, fn = std::move(fn)]() mutable {
    if (auto l = loop.lock()) l->queue.Update(std::move(fn));
  });
}

void Application::SetThemeSource(std::string_view source) { impl_->themeSource = std::string(source); }
const std::string& Application::ThemeSource() const { return impl_->themeSource; }

std::vector<std::shared_ptr<Window>> Application::Windows() const { return impl_->windows; }

// One atlas serves every window of the process; it is built once.
ImFontAtlas* Application::impl::fonts() {
  static ImFontAtlas* shared = [this] {
    auto* atlas = new ImFontAtlas();
    // Headless frames (tests, benchmarks) start too rarely to keep one.
    BuildFonts(*atlas, options.headless ? fs::path() : fontCacheFolder(options.name));
    return atlas;
  }();
  return shared;
}

base::Status Application::impl::initSDL() {
  if (sdlReady) return {};
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return base::Failf("could not open the display: {}", SDL_GetError());
  }
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  // A hidden window owns the GL context every real window shares.
  hidden = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!hidden) {
    std::string err = SDL_GetError();
    SDL_Quit();
    return base::Failf("could not open a window: {}", err);
  }
  gl = SDL_GL_CreateContext(hidden);
  if (!gl) {
    std::string err = SDL_GetError();
    SDL_DestroyWindow(hidden);
    hidden = nullptr;
    SDL_Quit();
    return base::Failf("could not start OpenGL 3.3: {}", err);
  }
  SDL_GL_MakeCurrent(hidden, gl);
  SDL_GL_SetSwapInterval(0);
  keepGLDriverLoaded();
  uint32_t type = SDL_RegisterEvents(1);
  loop->wakeType = type;
  loop->sdl = true;
  sdlReady = true;
  return {};
}

// fontTextureFor uploads the atlas's alpha pixels once as a red texture read
// as white with that alpha, the same texels the back end's RGBA copy holds.
ImTextureID Application::impl::fontTextureFor(ImFontAtlas& atlas) {
  if (!fontTexture) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    GLint lastTexture = 0, lastAlignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &lastTexture);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &lastAlignment);
    glGenTextures(1, &fontTexture);
    glBindTexture(GL_TEXTURE_2D, fontTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, lastAlignment);
    glBindTexture(GL_TEXTURE_2D, GLuint(lastTexture));
  }
  return reinterpret_cast<ImTextureID>(intptr_t(fontTexture));
}

void Application::impl::shutdownSDL() {
  if (!sdlReady) return;
  loop->sdl = false;
  if (crosshair) SDL_FreeCursor(crosshair);
  crosshair = nullptr;
  if (fontTexture && gl) {
    SDL_GL_MakeCurrent(hidden, gl);
    glDeleteTextures(1, &fontTexture);
    fontTexture = 0;
  }
  if (gl) SDL_GL_DeleteContext(gl);
  if (hidden) SDL_DestroyWindow(hidden);
  gl = nullptr;
  hidden = nullptr;
  SDL_Quit();
  sdlReady = false;
}

std::shared_ptr<Window> Application::NewWindow(const WindowOptions& options) {
  if (!impl_->options.headless) {
    if (auto st = impl_->initSDL(); !st) {
      base::Log("{}", st.error().Text());
      return nullptr;
    }
  }
  auto w = std::shared_ptr<Window>(new Window());
  auto& wi = *w->impl_;
  wi.app = impl_.get();
  wi.loop = impl_->loop;
  wi.options = options;
  wi.title = options.title;
  wi.width = std::max(options.width, options.minWidth);
  wi.opened = impl_->now();
  wi.height = std::max(options.height, options.minHeight);

  // Restore the kept state.
  base::json kept;
  fs::path states = stateFile(impl_->options.name);
  if (!options.stateKey.empty() && !states.empty()) {
    auto all = readStates(states);
    if (auto* k = base::Find(all, options.stateKey); k && k->is_object()) kept = *k;
  }
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  bool maximized = false, fullScreen = false;
  if (kept.is_object()) {
    int kw = 0, kh = 0;
    if (base::Read(kept, "width", kw) && base::Read(kept, "height", kh) && kw > 0 && kh > 0) {
      wi.width = std::max(kw, options.minWidth);
      wi.height = std::max(kh, options.minHeight);
    }
    int kx = 0, ky = 0;
    bool placed = base::Read(kept, "x", kx) && base::Read(kept, "y", ky);
    // A kept placement may lie partly off today's desktop (a display
    // unplugged, a size kept from full screen): it is brought back whole.
    if (!impl_->options.headless) {
      auto displays = usableDisplays();
      if (!placed && !displays.empty()) {
        kx = displays.front().x + (displays.front().width - wi.width) / 2;
        ky = displays.front().y + (displays.front().height - wi.height) / 2;
      }
      Placement fit = FitPlacement({kx, ky, wi.width, wi.height}, displays);
      wi.width = fit.width;
      wi.height = fit.height;
      if (placed) {
        kx = fit.x;
        ky = fit.y;
      }
    }
    if (placed) {
      x = kx;
      y = ky;
    }
    base::Read(kept, "maximized", maximized);
    base::Read(kept, "fullScreen", fullScreen);
  }

  // A window may be opened while another builds its frame: that window's
  // Dear ImGui context and GL drawable are current again afterwards.
  ImGuiContext* prevCtx = ImGui::GetCurrentContext();
  SDL_Window* prevGL = impl_->sdlReady ? SDL_GL_GetCurrentWindow() : nullptr;
  auto restore = [&] {
    ImGui::SetCurrentContext(prevCtx);
    if (prevGL && impl_->gl) SDL_GL_MakeCurrent(prevGL, impl_->gl);
  };
  wi.ctx = ImGui::CreateContext(impl_->fonts());
  ImGui::SetCurrentContext(wi.ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;

  if (!impl_->options.headless) {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (maximized) flags |= SDL_WINDOW_MAXIMIZED;
    SDL_GL_MakeCurrent(impl_->hidden, impl_->gl);
    wi.sdl = SDL_CreateWindow(wi.title.c_str(), x, y, wi.width, wi.height, flags);
    if (!wi.sdl) {
      base::Log("could not open a window: {}", SDL_GetError());
      ImGui::DestroyContext(wi.ctx);
      wi.ctx = nullptr;
      restore();
      return nullptr;
    }
    if (options.minWidth > 0 || options.minHeight > 0) {
      SDL_SetWindowMinimumSize(wi.sdl, options.minWidth, options.minHeight);
    }
    SDL_GL_MakeCurrent(wi.sdl, impl_->gl);
    ImGui_ImplSDL2_InitForOpenGL(wi.sdl, impl_->gl);
    ImGui_ImplOpenGL3_Init("#version 330");
    wi.backendReady = true;
    if (fullScreen) w->SetFullScreen(true);
  } else {
    io.DisplaySize = ImVec2(float(wi.width), float(wi.height));
    io.DeltaTime = 1.0f / 60;
    // The same key indexes as the SDL back end, so shortcuts and the
    // harness name keys one way whatever draws the window.
    MapKeys(io);
  }
  impl_->windows.push_back(w);
  if (prevCtx) restore();
  w->Invalidate();
  return w;
}

std::shared_ptr<Window> Application::impl::windowFor(uint32_t sdlID) {
  for (auto& w : windows) {
    if (w->impl_->sdl && SDL_GetWindowID(w->impl_->sdl) == sdlID) return w;
  }
  return nullptr;
}

steady::time_point Application::impl::nextDue() {
  auto due = steady::time_point::max();
  for (auto& w : windows) {
    if (w->impl_->closed) continue;
    if (w->impl_->redraw || w->impl_->settleFrames > 0) return now();
    due = std::min(due, w->impl_->redrawAt);
  }
  return due;
}

void Application::impl::drawDue() {
  auto now = this->now();
  auto list = windows;  // a frame may open or close windows
  for (auto& w : list) {
    auto& wi = *w->impl_;
    if (wi.closed) continue;
    bool due = wi.redraw.exchange(false) || wi.settleFrames > 0 || wi.redrawAt <= now;
    if (!due) continue;
    if (wi.settleFrames > 0) --wi.settleFrames;
    w->Frame();
  }
  std::erase_if(windows, [](const std::shared_ptr<Window>& w) { return w->impl_->closed; });
}

void Application::impl::handle(const SDL_Event& ev) {
  if (ev.type == loop->wakeType) {
    loop->wakePending = false;
    return;
  }
  if (ev.type == SDL_QUIT) {
    // The session or a signal asks to quit: as if every window were closed.
    for (auto& w : std::vector(windows)) w->RequestClose();
    return;
  }
  uint32_t id = 0;
  switch (ev.type) {
    case SDL_WINDOWEVENT: id = ev.window.windowID; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: id = ev.key.windowID; break;
    case SDL_TEXTINPUT: id = ev.text.windowID; break;
    case SDL_MOUSEMOTION: id = ev.motion.windowID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: id = ev.button.windowID; break;
    case SDL_MOUSEWHEEL: id = ev.wheel.windowID; break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE: id = ev.drop.windowID; break;
    default: return;
  }
  auto w = windowFor(id);
  if (!w) {
    if (ev.type == SDL_DROPFILE) SDL_free(ev.drop.file);
    return;
  }
  auto& wi = *w->impl_;
  switch (ev.type) {
    case SDL_DROPBEGIN:
      wi.inDrop = true;
      wi.dropping.clear();
      return;
    case SDL_DROPFILE:
      if (ev.drop.file) {
        wi.dropping.emplace_back(ev.drop.file);
        SDL_free(ev.drop.file);
      }
      if (!wi.inDrop) {  // a drop without its bracket: deliver it alone
        w->Drop(std::exchange(wi.dropping, {}));
      }
      return;
    case SDL_DROPTEXT:
      SDL_free(ev.drop.file);
      return;
    case SDL_DROPCOMPLETE:
      wi.inDrop = false;
      w->Drop(std::exchange(wi.dropping, {}));
      return;
    default: break;
  }
  if (ev.type == SDL_WINDOWEVENT) {
    switch (ev.window.event) {
      case SDL_WINDOWEVENT_CLOSE: w->RequestClose(); return;
      case SDL_WINDOWEVENT_FOCUS_GAINED: wi.focused = true; break;
      case SDL_WINDOWEVENT_FOCUS_LOST: wi.focused = false; break;
      case SDL_WINDOWEVENT_LEAVE:
        // A drag goes on outside the window; its motion keeps coming.
        if (SDL_GetMouseState(nullptr, nullptr) == 0) wi.pointer = ImVec2(-FLT_MAX, -FLT_MAX);
        break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        wi.width = ev.window.data1;
        wi.height = ev.window.data2;
        break;
      default: break;
    }
  }
  if (ev.type == SDL_MOUSEMOTION) wi.pointer = ImVec2(float(ev.motion.x), float(ev.motion.y));
  if (ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) {
    wi.pointer = ImVec2(float(ev.button.x), float(ev.button.y));
  }
  ImGui::SetCurrentContext(wi.ctx);
  if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) {
    // Through the relay, so that a press released before a frame still counts.
    wi.keys.Key(ImGui::GetIO(), ev.key);
  } else {
    // Keys still held back were typed before this click, for what had the
    // focus then (a frame at a time, a fast typist's keys can lag far
    // behind their text); they must not act on what the click opens.
    if (ev.type == SDL_MOUSEBUTTONDOWN) {
      wi.keys.Drop();
      if (ev.button.button == SDL_BUTTON_LEFT) w->PressedAt(float(ev.button.x), float(ev.button.y));
    }
    ImGui_ImplSDL2_ProcessEvent(&ev);
  }
  // Dear ImGui settles hover and active states one frame after input.
  wi.settleFrames = std::max(wi.settleFrames, kSettleFrames);
}

base::Status Application::Run() {
  auto& i = *impl_;
  if (!i.options.headless) {
    if (auto st = i.initSDL(); !st) return st;
  }
  i.running = true;
  for (auto& fn : std::exchange(i.ready, {})) fn();
  while (!i.quitting) {
    if (i.options.headless) {
      auto due = i.nextDue();
      auto now = i.now();
      if (due > now) {
        auto wait = due == steady::time_point::max() ? std::chrono::milliseconds(1000)
                                                     : std::chrono::duration_cast<std::chrono::nanoseconds>(due - now);
        i.loop->queue.WaitFor(std::min<std::chrono::nanoseconds>(wait, std::chrono::milliseconds(1000)));
      }
    } else {
      auto due = i.nextDue();
      auto now = i.now();
      int timeout = 1000;
      if (due <= now) {
        timeout = 0;
      } else if (due != steady::time_point::max()) {
        auto ms = std::chrono::duration_cast<std::chrono::microseconds>(due - now).count();
        // Round up: a zero time-out for a redraw due in under a millisecond spins.
        timeout = int(std::clamp<int64_t>((ms + 999) / 1000, 1, 1000));
      }
      SDL_Event ev;
      bool got = timeout == 0 ? SDL_PollEvent(&ev) : SDL_WaitEventTimeout(&ev, timeout);
      while (got) {
        i.handle(ev);
        got = SDL_PollEvent(&ev);
      }
    }
    Step();
  }
  i.loop->queue.Stop();
  for (auto& w : i.windows) w->impl_->saveState();
  i.running = false;
  return {};
}

bool Application::Step() {
  auto& i = *impl_;
  if (i.quitting) return false;
  i.loop->queue.TakeRedraw();
  i.loop->queue.RunQueued();
  if (i.quitting) return false;
  i.drawDue();
  return !i.quitting;
}

}  // namespace ui
