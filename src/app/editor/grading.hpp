// The editor's Color tab: the look grid and its swatches, the grade
// clipboard's summary, and the pure parts of the colour wheels, the curve
// plot and the hue mixer. The drawing lives in editorcolor.cpp and
// grading.cpp; what is here is shared with the Drafts page and the tests.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/editor/editor.hpp"
#include "base/context.hpp"
#include "base/error.hpp"
#include "media/curve.hpp"
#include "media/edit.hpp"
#include "media/image.hpp"
#include "media/plan.hpp"
#include "media/probe.hpp"
#include "ui/app.hpp"
#include "ui/theme.hpp"

namespace library {
struct Clip;
}

namespace fernquill {

// ---- The Color tab (editorcolor.cpp) ----

// gradeSummary names the parts of an edit's grade in one line: the camera
// profile, the look and its strength, "light", "color", "wheels", "curves",
// "mixer"; "No grade (pasting clears one)" when there is none.
std::string gradeSummary(const media::Edit& e);

// lookGrid is the look grid's shape for a side panel width: the number of
// columns and the tile width.
struct lookGrid {
  int columns = 2;
  float tile = 0;
};
lookGrid lookGridFor(float panelWidth);

// profileHint is the line under the camera profile select.
std::string profileHint(const library::Clip& d);

// chooseLook applies a click on a look tile to the edit.
void chooseLook(media::Edit& e, std::string_view id);

// swatchKeyFor is the key of the swatches an edit and plan ask for: the
// look-less edit's key, the plan's crop and the strength.
std::string swatchKeyFor(const media::Edit& e, const media::Output& plan);

// swatchTime is when the swatch still is taken: the player's position when
// it lies in the trimmed range and is not 0, else 40 % into the range.
double swatchTime(const media::Edit& e, double duration, double position);

// The swatch render: one JPEG still per look (media::Swatches). Tests
// replace it.
using swatchRender = std::function<base::Result<std::vector<std::string>>(
    const base::Context& ctx, const std::string& source, const std::vector<std::string>& lookIDs, int width,
    double time, double strength, const media::Details& details, const media::Edit& edit, const media::Output& plan,
    const std::string& lutDir, const std::string& swatchDir)>;
extern swatchRender renderSwatches;

// The swatch render's width and time limit, and the rest an edit needs
// before swatches follow it.
inline constexpr int kSwatchWidth = 240;
inline constexpr std::chrono::seconds kSwatchLimit{60};
inline constexpr std::chrono::milliseconds kSwatchRest{250};

// ---- Wheels, curves and mixer (grading.cpp) ----

// The fixed colours of the curve channels (All, Red, Green, Blue) and the
// mixer bands (in Mixer order), and the bands' names.
const std::array<ui::Color, 4>& curveColors();
const std::array<ui::Color, 6>& mixerColors();
inline constexpr std::array<std::string_view, 4> kCurveChannels{"All", "Red", "Green", "Blue"};
inline constexpr std::array<std::string_view, 6> kMixerBands{"Red", "Yellow", "Green", "Cyan", "Blue", "Magenta"};

// wheelDisc is an n × n picture of the colour disc: colours of luma 0.5,
// red up and blue to the right.
media::Image wheelDisc(int n);

// wheelDrag moves a wheel's tint by a pointer motion of (dx, dy) pixels on
// a wheel of size pixels: kept inside the unit disc, in thousandths.
void wheelDrag(media::Wheel& w, float dx, float dy, float size);

// curveEnds reads a curve text with both ends present (x 0 and x 1).
std::vector<media::CurvePoint> curveEnds(std::string_view text);

// curvePointer is what the pointer did on the curve plot in one frame:
// the plot's size, the pointer's position in it, and the button.
struct curvePointer {
  float w = 0, h = 0;
  float px = 0, py = 0;
  bool pressed = false;
  bool doubleClicked = false;
};

// curvePoints are the points the plot shows: the held copy during a press,
// else the text's points with their ends.
std::vector<media::CurvePoint> curvePoints(const gradingTools& t, std::string_view text);

// curveInput runs the plot's pointer rules for one frame on the selected
// channel's text and reports whether the text changed.
bool curveInput(gradingTools& t, std::string& text, const curvePointer& in);

// trace is one line the curve plot paints: samples in curve coordinates.
struct trace {
  std::vector<std::pair<float, float>> line;
  ui::Color color;
};
// curveTrace samples a curve's points at 97 even steps.
trace curveTrace(const std::vector<media::CurvePoint>& points, ui::Color color);

// segments draws a segmented control: one button per label, named key +
// ": " + label, with a dot where dot holds; a click selects.
void segments(ui::Ctx& c, std::string_view key, const std::vector<std::string>& labels,
              const std::function<bool(int)>& dot, int& selected);

}  // namespace fernquill
