// The application and its windows: the loop, hand-backs, redraw requests,
// window state, and the two back ends (SDL2 + OpenGL 3.3, and headless).
#include "ui/app.hpp"
#include "ui/keyrelay.hpp"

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
using steady = std::chrono::steady_clock;

// Frames drawn after input or a hand-back: Dear ImGui settles hover and
// active states, and sizes measured in one frame, over the next.
constexpr int kSettleFrames = 2;
// Frames drawn in a row because the frame before measured new sizes.
constexpr int kMaxRelayouts = 4;

namespace {

Application* currentApp = nullptr;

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

// Built font atlases are kept in <cache>/<name>/fonts.
fs::path fontCacheFolder(const std::string& name) {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg) return fs::path(xdg) / name / "fonts";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".cache" / name / "fonts";
  return {};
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
// Implementation records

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
  // A page claimed the keys in the last frame (ui::ClaimKeys): keyboard
  // navigation is off in this one. navDefault is the window's own setting.
  bool claimKeys = false;
  bool navDefault = true;

  void saveState();
  void destroy();
};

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
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        wi.width = ev.window.data1;
        wi.height = ev.window.data2;
        break;
      default: break;
    }
  }
  ImGui::SetCurrentContext(wi.ctx);
  if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) {
    // Through the relay, so that a press released before a frame still counts.
    wi.keys.Key(ImGui::GetIO(), ev.key);
  } else {
    // Keys still held back were typed before this click, for what had the
    // focus then (a frame at a time, a fast typist's keys can lag far
    // behind their text); they must not act on what the click opens.
    if (ev.type == SDL_MOUSEBUTTONDOWN) wi.keys.Drop();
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
