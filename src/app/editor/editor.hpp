// The clip editor's state (clip import, playback and editing): the one
// open editor, the preferences that last while the program runs, and the
// records of its preview pipeline.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/editor/scopes.hpp"
#include "app/player/player.hpp"
#include "app/viewkit.hpp"
#include "base/context.hpp"
#include "base/task.hpp"
#include "library/library.hpp"
#include "media/curve.hpp"
#include "media/edit.hpp"
#include "media/framing.hpp"
#include "media/horizon.hpp"
#include "media/plan.hpp"
#include "media/probe.hpp"
#include "ui/widgets.hpp"

namespace ui {
class Bitmap;
}

namespace fernquill {

// stabPreview is the stabilised preview proxy of the open editor.
struct stabPreview {
  std::string ready;  // the proxy the preview may play
  std::string want;   // the proxy being prepared
  double progress = 0;
  base::CancelFunc cancel;
  std::string failed;
  std::string err;

  // stop cancels the running preparation and forgets the wanted proxy.
  void stop() {
    if (cancel) cancel();
    cancel = nullptr;
    want.clear();
  }
};

// cropBox is the crop window while the user drags it on the preview, in
// source pixels of the whole frame (its height is w over the framing
// area's aspect); unrounded, so the box follows the pointer exactly.
struct cropBox {
  double x = 0, y = 0, w = 0;
};

// horizonSearch is the automatic levelling of the Crop tab.
struct horizonSearch {
  bool busy = false;  // a search runs
  std::string note;   // the last result's message; empty when none
};

// gradingTools is the state of the wheels, curves and mixer while the
// editor is open.
struct gradingTools {
  std::shared_ptr<ui::Bitmap> disc;  // the colour disc the wheels share; made on first use
  int curveChannel = 0;              // the curve shown: 0 All, 1 Red, 2 Green, 3 Blue
  bool curveHeld = false;            // a press on the curve plot has been taken up
  int curveDrag = -1;                // the curve point being dragged; -1 none
  // The points as the press left them: a held point stays held even when
  // the text it writes collapses.
  std::optional<std::vector<media::CurvePoint>> curvePts;
  int mixerHue = 0;  // the mixer band shown, in Mixer order
};

// stillJob is one request to extract (and perhaps grade) the paused frame.
struct stillJob {
  std::string key;
  std::shared_ptr<framePlayer> player;  // the frame player paused when it was made
  std::string video;
  media::Info info;  // the decoded picture's size, frame rate and duration
  double at = 0;
  int width = 0;
  std::vector<std::string> pre;
  std::vector<std::string> post;  // empty: extract only
};

// previewStill keeps the paused frame as a still file.
struct previewStill {
  std::string key;   // the still last extracted
  bool ready = false;
  bool busy = false;
  std::optional<stillJob> want;
  std::string seen;
  base::Clock::time_point seenAt{};
};

// clipOverlay caches the clipping stripes of one frame.
struct clipOverlay {
  std::shared_ptr<ui::Bitmap> bitmap;
  frameImage frame;
  double at = 0;  // the UI frame time it was made at
};

// editorState is the open editor; app holds at most one.
struct editorState {
  std::string clipID;
  std::map<std::string, std::shared_ptr<ui::Bitmap>> swatches;  // by look id
  std::string swatchKey;
  bool swatchLoading = false;
  std::string swatchErr;
  base::Clock::time_point changedAt{};
  std::vector<std::shared_ptr<ui::Bitmap>> strip;
  bool stripLoaded = false;
  std::string previewApplied;
  base::Clock::time_point previewAt{};
  bool playRender = false;
  bool stabilize = false;
  std::optional<cropBox> crop;
  int tab = 0;  // 0 Color, 1 Crop, 2 Output
  stabPreview stab;
  scopeView scope;
  double* zeroed = nullptr;  // the value held at zero after a double-click
  gradingTools grading;
  horizonSearch horizon;
  std::vector<media::Edit> history;  // undo steps, oldest first
  std::vector<media::Edit> future;   // redo steps, the next last
  media::Edit last;
  int compare = 0;  // 0 off, 1 before, 2 split
  clipOverlay clip;
  previewStill still;
};

// editorPrefs last while the program runs.
struct editorPrefs {
  float editorPanelWidth = 0;  // 0: automatic
  fernquill::scopeKind scopeKind = fernquill::scopeKind::waveform;
  std::optional<media::Edit> gradeClip;
  bool loopTrim = false;
  bool showClipping = false;
};

// previewSource is what the editor's preview plays.
struct previewSource {
  std::string path;
  media::Details details;
  double scale = 1;
  bool render = false;
  bool ownFile = false;
};

// previewGeometryResult is the preview's filter key, geometry filters and
// decoded picture size (0 × 0: the video's own size).
struct previewGeometryResult {
  std::string key;
  std::vector<std::string> pre;
  media::Size size;
};
previewGeometryResult previewGeometry(bool whole, int width, int compare, const previewSource& src,
                                      const media::Edit& edit, const media::Output& plan);

// The undo history's limits.
inline constexpr size_t kUndoSteps = 200;
inline constexpr std::chrono::milliseconds kUndoBurst{500};

// Small pure pieces of the editor, shared with its tests.
// clockFrac writes seconds as "m:ss.ff".
std::string clockFrac(double t);
// snapToFrame rounds t to the nearest frame of the rate (unchanged at 0).
double snapToFrame(double t, double fps);
// trimVerdict is the trim length's text and whether it warns.
std::pair<std::string, bool> trimVerdict(double length);
// scaleRect scales a crop rectangle to a video the preview plays.
media::Rect scaleRect(media::Rect r, int64_t videoW, int64_t videoH, double scale);
// isStabProxy: the path names a stabilised preview proxy.
bool isStabProxy(const std::string& path);
// previewSourceFor picks the preview's file among the candidates.
previewSource previewSourceFor(const std::string& workingCopy, const std::string& render,
                               const std::string& stabilized, const std::string& playProxy,
                               const media::Details& details);
// clippingImage stripes the clipped highlights and crushed shadows of a frame.
media::Image clippingImage(const media::Image& frame);
// stillFile is the draft's paused-frame still; lutDir the grade tables' folder.
std::string stillFile(const std::string& id);
std::string lutDir();

// The editor panel's building blocks (editor.cpp): a titled group with an
// optional reset action or hint, a divider, and the zero-centred fill of a
// signed slider.
void group(ui::Ctx& c, std::string_view title, std::string_view hint, const std::function<void()>& reset,
           const builder& body);
void divider(ui::Ctx& c);
void centerFill(ui::Ctx& c, ui::Rect slider, double value, double min, double max);
// codecName is the name of a plan's codec as the Output tab shows it.
std::string codecName(std::string_view codec);
// renderReasons is the sentence of why a plan renders; renderDetails the
// line of its size, codec, length, bit rate and estimated file size.
std::string renderReasons(const media::Output& plan);
std::string renderDetails(const media::Output& plan);
// editSummary names a draft's edits in one sentence: "No edits" without
// any, empty for a draft that is not managed.
std::string editSummary(const library::Clip& d);

}  // namespace fernquill
