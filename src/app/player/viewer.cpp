// The viewer window: the clip preview's video, range, loop and filters in a
// second window of its own, large or full screen, with its own player,
// position and transport, and keys for playing and stepping.
#include "app/player/viewer.hpp"

#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/app.hpp"
#include "app/theme.hpp"
#include "library/folders.hpp"
#include "ui/app.hpp"
#include "ui/bitmap.hpp"
#include "ui/keys.hpp"

namespace fernquill {

namespace fs = std::filesystem;

// Drawing helpers of the inline preview (preview.cpp).
ui::Rect fitted(ui::Rect area, float pictureW, float pictureH);
void drawFitted(ImDrawList* dl, const ui::Bitmap& b, ui::Rect area, float radius);
void playBadge(ImDrawList* dl, ImVec2 center, float edge, float icon, double opacity);

namespace {

constexpr int kViewerWidth = 1920;

// toolkitWindow is a toolkit window as a viewerWindow.
class toolkitWindow : public viewerWindow {
 public:
  explicit toolkitWindow(std::shared_ptr<ui::Window> w) : w_(std::move(w)) {
    // One handler on the toolkit window fans the close out to the functions in callbacks_. The
    // loop runs on a copy because a callback may unregister itself, or drop the viewer and with it
    // a reference to this object, while the loop is still going.
    w_->OnClosed([this] {
      auto fns = callbacks_;
      for (auto& [id, fn] : fns) fn();
    });
  }
  void Close() override { w_->Close(); }
  void Focus() override { w_->Focus(); }
  void Invalidate() override { w_->Invalidate(); }
  bool IsFullScreen() const override { return w_->IsFullScreen(); }
  std::function<void()> OnClosed(std::function<void()> fn) override {
    // Ids only grow, so a returned remover erases its own callback and no later one; calling it
    // twice does nothing.
    int id = ++next_;
    callbacks_[id] = std::move(fn);
    return [this, id] { callbacks_.erase(id); };
  }
  void SetTitle(const std::string& title) override { w_->SetTitle(title); }
  void ToggleFullScreen() override { w_->ToggleFullScreen(); }

 private:
  std::shared_ptr<ui::Window> w_;
  std::map<int, std::function<void()>> callbacks_;
  int next_ = 0;
};

// Null means there is no running application or no window could be made; openViewer then creates
// no viewer.
std::shared_ptr<viewerWindow> openToolkitWindow(const windowOptions& o) {
  auto* application = ui::Application::Current();
  if (!application) return nullptr;
  auto w = application->NewWindow({.title = o.title, .width = o.width, .height = o.height, .minWidth = o.minWidth,
                                   .minHeight = o.minHeight, .stateKey = o.stateKey});
  if (!w) return nullptr;
  // The window's own keys (Space, arrows, Escape) belong to its shortcuts,
  // not to keyboard navigation between its buttons.
  w->SetKeyboardNavigation(false);
  w->SetTheme([] { return catppuccin(false); });
  w->SetContent(o.content);
  return std::make_shared<toolkitWindow>(w);
}

// follow points a viewer's preview at the clip preview's video, range and
// filters, without a player.
void follow(fernquill::viewer& v, const videoPreview& from) {
  videoPreview& pv = v.pv;
  // The old player is stopped before the assignment below forgets it. Everything set on the
  // preview earlier is lost here, so wake and the range have to be filled in again.
  pv.close();
  pv = videoPreview{};
  // v.win must be set before follow is called, or the preview gets no wake and a finished start
  // cannot ask for a frame. The lambda shares ownership of the window object.
  if (auto win = v.win) pv.wake = [win] { win->Invalidate(); };
  pv.path = from.path;
  pv.info = from.info;
  // The probe result is copied rather than made again, so callers must pass a preview that is
  // already probed.
  pv.probed = true;
  pv.width = kViewerWidth;
  pv.in = from.in;
  pv.out = from.out;
  pv.loop = from.loop;
  pv.setFilters(from.filterKey, from.pre, from.post, from.size);
}

bool pressed(int key) { return ui::KeyPressed(key); }

}  // namespace

// openViewer makes its window through this variable, so replacing it changes the viewers opened
// afterwards.
std::function<std::shared_ptr<viewerWindow>(const windowOptions&)> openWindow = openToolkitWindow;

// A path counts as a draft's when it is the draft's own path or a file directly in its work
// folder, and the name then comes from the draft's source. A play proxy is thus titled after the
// video it was made from, not "play.mp4".
std::string app::videoName(const std::string& path) const {
  fs::path p(path);
  for (const auto& d : library.Clips) {
    if (!d.Managed()) continue;
    bool inside = false;
    if (auto dir = library::WorkDir(d.ID)) {
      // The closing slash keeps "/w/ab" from matching "/w/abc/x.mp4". With the folder "/w/ab/",
      // "/w/ab/play.mp4" is inside, but "/w/ab/sub/play.mp4" is not, because another slash
      // follows.
      std::string folder = dir->string() + "/";
      inside = path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
               path.find('/', folder.size()) == std::string::npos;
    }
    if (d.Path == path || inside) return fs::path(d.Source()).filename().string();
  }
  return p.filename().string();
}

std::string app::viewerTitle(const std::string& path) const { return videoName(path) + " \u00b7 Fernquill"; }

void app::openViewer() {
  if (viewer) {
    if (viewer->win) viewer->win->Focus();
    return;
  }
  if (!clipPlayer.probed) return;
  // Both values are read before the pause below, which changes what playing() reports; the viewer
  // resumes from them.
  double at = clipPlayer.position();
  bool wasPlaying = clipPlayer.playing();
  if (wasPlaying) clipPlayer.pause();
  auto v = std::make_unique<fernquill::viewer>();
  // The window comes first: the player's first frame wakes it.
  auto win = openWindow({.title = viewerTitle(clipPlayer.path), .width = 1280, .height = 780, .minWidth = 480,
                         .minHeight = 320, .stateKey = "viewer", .content = [this](ui::Ctx& c) { viewerView(c); }});
  if (!win) return;
  v->win = win;
  follow(*v, clipPlayer);
  v->pv.startAt(!wasPlaying, at);
  // The close callback keeps the plain pointer, so closeViewer can tell this viewer from one
  // opened later.
  fernquill::viewer* opened = v.get();
  viewer = std::move(v);
  (void)win->OnClosed([this, opened] {
    if (!window) return;
    closeViewer(opened);
  });
}

// v must still be alive, as its preview is closed before the comparison. The reset destroys v when
// it is the current viewer, so callers must not use it afterwards.
void app::closeViewer(fernquill::viewer* v) {
  if (!v) return;
  v->pv.close();
  if (viewer.get() == v) viewer.reset();
}

// Runs whenever the inline preview is drawn. A new video restarts the viewer paused, at the
// range's start if a range is set (4 for 4 to 9 s), else at 0. For the same video only range, loop
// and changed filters are carried over, and the viewer keeps its own position.
void app::syncViewer() {
  if (!viewer) return;
  videoPreview& pv = viewer->pv;
  if (clipPlayer.probed && clipPlayer.path != pv.path) {
    follow(*viewer, clipPlayer);
    pv.startAt(true, clipPlayer.out > 0 ? clipPlayer.in : 0);
    if (viewer->win) {
      viewer->win->SetTitle(viewerTitle(pv.path));
      viewer->win->Invalidate();
    }
    return;
  }
  // An unprobed clip preview may already hold another video's filters (the
  // editor sets them as it switches source): only a probed one is followed.
  if (!clipPlayer.probed) return;
  pv.in = clipPlayer.in;
  pv.out = clipPlayer.out;
  pv.loop = clipPlayer.loop;
  if (clipPlayer.filterKey != pv.filterKey) {
    pv.setFilters(clipPlayer.filterKey, clipPlayer.pre, clipPlayer.post, clipPlayer.size);
    if (viewer->win) viewer->win->Invalidate();
  }
}

void app::viewerView(ui::Ctx& c) {
  if (!viewer) return;
  fernquill::viewer& v = *viewer;
  videoPreview& pv = v.pv;
  pv.keepRange();

  // Keys.
  const ImGuiIO& io = ImGui::GetIO();
  // Steps by frames and leaves the preview paused: at 25 fps, one frame from 2.0 s asks for 2.04
  // s. With Shift the count is the frame rate itself, which makes one second. Quick presses add
  // up, since position() reads the requested time while a start is under way.
  auto step = [&](double frames) {
    if (!pv.probed || pv.info.FPS <= 0) return;
    pv.startAt(true, pv.position() + frames / pv.info.FPS);
  };
  bool fullScreen = v.win && v.win->IsFullScreen();
  if (pressed(ImGui::GetKeyIndex(ImGuiKey_Space))) pv.togglePlay();
  if (pressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow))) step(io.KeyShift ? -pv.info.FPS : -1);
  if (pressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow))) step(io.KeyShift ? pv.info.FPS : 1);
  if (pressed(ui::PunctuationKey(','))) step(-1);
  if (pressed(ui::PunctuationKey('.'))) step(1);
  if (pressed(ui::LetterKey('F')) && !io.KeyCtrl && v.win) v.win->ToggleFullScreen();
  // Key repeat is off here, so holding Escape leaves full screen without going on to close the
  // window.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) && v.win) {
    if (fullScreen) {
      v.win->ToggleFullScreen();
    } else {
      v.win->Close();
      // Closing can run closeViewer, which destroys v and pv, so nothing below may touch them.
      return;
    }
  }
  if (!viewer) return;
  // Read again because F or Escape may have just toggled it; the button's icon and label depend on
  // it.
  fullScreen = v.win && v.win->IsFullScreen();

  // Layout: the picture over the bar, and the error row under it.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float width = io.DisplaySize.x, height = io.DisplaySize.y;
  dl->AddRectFilled(ImVec2(0, 0), ImVec2(width, height), IM_COL32(0, 0, 0, 255));
  // Padding, button, padding and border line: 51. In a window 780 high the picture gets 729, or
  // 699 when the error row takes its 30.
  const float barHeight = 10 + 30 + 10 + 1;
  const float errHeight = pv.err.empty() ? 0 : 6 + 18 + 6;
  float pictureH = std::max(0.0f, height - barHeight - errHeight);
  ui::Rect area{0, 0, width, pictureH};

  ImGui::SetCursorScreenPos(area.Min());
  // ImGui does not accept a button of zero size, hence the minimum of 1 when the window is too low
  // for any picture.
  if (ImGui::InvisibleButton("##viewer-picture", ImVec2(std::max(width, 1.0f), std::max(pictureH, 1.0f)))) {
    pv.togglePlay();
  }
  ui::Name(c, "Play or pause", area);
  dl->PushClipRect(area.Min(), area.Max(), true);
  // While a start is under way the picture it replaces stays.
  auto bitmap = pv.player ? pv.player->view(c) : pv.held ? pv.held->bitmap : nullptr;
  if (bitmap) drawFitted(dl, *bitmap, area, 0);
  // The badge fades out while playing and back in otherwise.
  double target = pv.playing() ? 0 : 1;
  if (v.badge != target) {
    // A full fade takes 0.18 s: at 60 frames a second each step is about 0.093, so 11 frames. The
    // floor of 1/240 s keeps the badge moving when delta is zero, and the clamp below lands
    // exactly on the target, which ends the redraws.
    double stepBy = std::max(double(c.delta), 1.0 / 240) / 0.18;
    v.badge = target > v.badge ? std::min(target, v.badge + stepBy) : std::max(target, v.badge - stepBy);
    if (v.badge != target) c.RedrawIn(1.0 / 60);
  }
  if (pv.player || pv.probed) playBadge(dl, area.Center(), 64, 28, v.badge);
  dl->PopClipRect();

  // The bar.
  ImVec2 barAt(0, pictureH);
  dl->AddRectFilled(barAt, ImVec2(width, pictureH + barHeight + errHeight), c.theme.background.U32());
  dl->AddRectFilled(barAt, ImVec2(width, pictureH + 1), c.theme.border.U32());
  ImGui::SetCursorScreenPos(ImVec2(16, pictureH + 1 + 10));
  ui::BeginBox(c, {.width = std::max(1.0f, width - 32)}, "viewer-bar");
  ui::BeginRow(c, "viewer-transport", 10);
  if (pv.probed) {
    // The last argument reserves room for the full screen button: 30 wide plus the row's gap of
    // 10.
    pv.transport(c, "Scrub", true, 12, 36, 80, 30 + 10);
    ui::NextInRow(c);
  } else {
    ui::RowSpacer(c);
  }
  if (ui::IconButton(c, fullScreen ? "minimize" : "maximize", fullScreen ? "Exit full screen (Esc)" : "Full screen (F)",
                     30, 16) &&
      v.win) {
    v.win->ToggleFullScreen();
  }
  ui::EndRow(c);
  ui::EndBox(c);
  if (!pv.err.empty()) {
    ImGui::SetCursorScreenPos(ImVec2(16, pictureH + barHeight + 6));
    ui::BeginBox(c, {.width = std::max(1.0f, width - 32)}, "viewer-error");
    problemText(c, pv.err, "");
    ui::EndBox(c);
  }
}

}  // namespace fernquill
