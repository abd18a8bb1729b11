// The Crop tab and the crop box on the headless toolkit, driven through
// the grips, the box and the sliders like a user; the horizon search's
// hand-backs as a table; one real search on a tilted 2560 × 1440 clip.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/app.hpp"
#include "base/task.hpp"
#include "media/framing.hpp"
#include "app/page_fixture.hpp"
#include "support/clips.hpp"
#include "support/testing.hpp"

namespace {

using namespace std::chrono_literals;
namespace drive = ui::drive;

// Drives the editor's crop controls with synthetic pointer input on a draft clip and checks what
// lands in the clip's edit. A test opens a draft, drags or clicks a widget found by name, steps
// frames so the page reacts, then reads the zoom, pans and angle through the reference that
// opening returned, which is the library's own clip. The limits are asked of the media functions
// rather than written down, so test and page share one source. Opening must come first: the
// helpers look the draft up by its id without checking that it exists.
struct cropPage : pagetest::page {
  cropPage() { w->Resize(1400, 900); }
  // This body runs before the base page's members are destroyed, so background tasks get up to 60
  // s to end while the app and window still exist.
  ~cropPage() {
    a.closePreview();
    base::WaitForTasks(60s);
    application.Step();
  }
  // open opens the editor's Crop tab on a draft of the given size (the
  // working copy is no video; the crop box needs only the details).
  library::Clip& open(int64_t width, int64_t height) {
    auto& d = draft("d1", "Harbour");
    d.Media->Width = width;
    d.Media->Height = height;
    d.Unchecked = false;
    a.selected = 0;
    a.openEditor(d);
    // An ASSERT can't be used here because it returns void from a function that returns a
    // reference; the check on the next line keeps a missing editor from being dereferenced.
    EXPECT_TRUE(a.editor);
    if (a.editor) a.editor->tab = 1;
    frames(3);
    return edited();
  }
  library::Clip& edited() { return *a.library.ByID("d1"); }
  media::Rect area() { return media::ZoomArea(edited().Analysis, *edited().Media, edited().Edit); }
  double maxZoom() { return media::MaxZoom(edited().Analysis, *edited().Media, edited().Edit); }
  // A missing widget fails the test but doesn't stop it: the caller goes on with the point (0, 0).
  ImVec2 centre(std::string_view name) {
    auto r = find(name);
    EXPECT_TRUE(r) << name;
    return r ? r->Center() : ImVec2{};
  }
  // The offset counts from the widget's centre at the time of the call, so a grip that an earlier
  // drag moved is found at its new place.
  void drag(std::string_view name, ImVec2 by) {
    ImVec2 from = centre(name);
    drive::Drag(*w, from, ImVec2(from.x + by.x, from.y + by.y));
    frames(2);
  }
  ImGuiIO& io() {
    // ImGui keeps one current context, and GetIO answers for that one, so the window's own context
    // has to be selected first.
    ImGui::SetCurrentContext(w->ImGui());
    return ImGui::GetIO();
  }
};

TEST(CropBox, GripsAndTheBoxReframeWithinTheArea) {
  cropPage p;
  auto& d = p.open(2560, 1440);
  double Z = p.maxZoom();
  ASSERT_NEAR(Z, 2560.0 / 1920, 1e-9);
  ASSERT_TRUE(p.shows("crop-box"));
  ASSERT_TRUE(p.shows("Crop area"));
  EXPECT_TRUE(p.shows("Drag the box on the video to reframe, or a corner to punch in, up to 1.3\u00d7."));

  // Inwards as far as it goes: the largest zoom, rounded to hundredths.
  p.drag("crop-grip-1-1", {-900, -900});
  // The limit is 2560 / 1920 = 1.3333. At 1.33 the crop is still 2560 / 1.33 = 1924 pixels wide;
  // 1.34 would give 1910, fewer than the 1920 allowed.
  EXPECT_DOUBLE_EQ(d.Edit.Zoom, 1.33);
  EXPECT_FALSE(p.a.editor->crop) << "the drag's window outlived the drag";

  // Past the edges: the pans hold at -1 and 1.
  p.drag("crop-box", {-900, -900});
  EXPECT_DOUBLE_EQ(d.Edit.PanX, -1);
  EXPECT_DOUBLE_EQ(d.Edit.PanY, -1);
  p.drag("crop-box", {900, 900});
  EXPECT_DOUBLE_EQ(d.Edit.PanX, 1);
  EXPECT_DOUBLE_EQ(d.Edit.PanY, 1);
  EXPECT_DOUBLE_EQ(d.Edit.Zoom, 1.33) << "moving changed the size";

  // Outwards to the full width: no zoom, no pans.
  p.drag("crop-grip--1--1", {-900, -900});
  // With both pans at 1 the box sits in the bottom right corner, so its top left grip can travel
  // to the area's far corner. Full size is stored as 0, not as 1.
  EXPECT_EQ(d.Edit.Zoom, 0);
  EXPECT_EQ(d.Edit.PanX, 0);
  EXPECT_EQ(d.Edit.PanY, 0);
  EXPECT_FALSE(p.shows("Reset crop"));
  // Every step is on the undo list.
  EXPECT_FALSE(p.a.editor->history.empty());
}

// Sets the mouse state frame by frame instead of using the drag helper, because the crop window
// being checked exists only while the button is held.
TEST(CropBox, TheTopLeftGripKeepsTheBottomRightCornerDuringTheDrag) {
  cropPage p;
  auto& d = p.open(2560, 1440);
  d.Edit.Zoom = 1.2;
  // Pans strictly between 0 and 1 leave room on every side, so the edges of the area don't hold
  // the box during the small drag.
  d.Edit.PanX = 0.5;
  d.Edit.PanY = 0.5;
  p.frames(2);
  auto area = p.area();
  auto box = media::CropBox(area, d.Edit);
  double right = box.X + box.W, bottom = box.Y + box.H, a = double(area.W) / double(area.H);
  ImVec2 from = p.centre("crop-grip--1--1");
  auto& io = p.io();
  io.MousePos = from;
  p.frames(1);
  io.MouseDown[0] = true;
  p.frames(1);
  double widths[3];
  for (int i = 1; i <= 3; ++i) {
    // Each position is counted from the starting point in fractions of a pixel, so snapping to
    // whole pixels would show up in the comparisons below.
    io.MousePos = ImVec2(from.x + 7.3f * float(i), from.y + 2.9f * float(i));
    p.frames(1);
    ASSERT_TRUE(p.a.editor->crop) << "no window during the drag";
    auto& c = *p.a.editor->crop;
    EXPECT_NEAR(c.x + c.w, right, 1e-6);
    // The height follows from the width and the area's aspect ratio, so the bottom edge is y plus
    // w / a.
    EXPECT_NEAR(c.y + c.w / a, bottom, 1e-6);
    widths[i - 1] = c.w;
  }
  // The box follows the pointer's own motion, not the rounded zoom: equal
  // steps shrink it by equal amounts.
  EXPECT_NEAR(widths[0] - widths[1], widths[1] - widths[2], 1e-6);
  EXPECT_LT(widths[2], box.W);
  io.MouseDown[0] = false;
  p.frames(2);
  EXPECT_FALSE(p.a.editor->crop);
  EXPECT_GT(d.Edit.Zoom, 1.2);
}

// ImGui's mouse delta for a frame covers the whole way since the previous frame, here from (5, 5)
// to the grip. A drag that counted it in the frame of the press would make the box jump.
TEST(CropBox, APressAfterTheMouseTravelledMovesNothing) {
  cropPage p;
  auto& d = p.open(2560, 1440);
  d.Edit.Zoom = 1.2;
  p.frames(2);
  auto& io = p.io();
  // The pointer comes from far away and presses in the same frame.
  auto pressAfterTravel = [&](std::string_view name) {
    ImVec2 at = p.centre(name);
    io.MousePos = ImVec2(5, 5);
    p.frames(1);
    io.MousePos = at;
    io.MouseDown[0] = true;
    p.frames(1);
  };
  auto release = [&] {
    io.MouseDown[0] = false;
    p.frames(2);
  };
  pressAfterTravel("crop-grip-1-1");
  EXPECT_DOUBLE_EQ(d.Edit.Zoom, 1.2) << "the travel before the press resized the box";
  release();
  pressAfterTravel("crop-box");
  // Zoom 1.2 leaves the box room to move, so a pan of 0 means the press had no effect, not that an
  // edge held it.
  EXPECT_EQ(d.Edit.PanX, 0) << "the travel before the press moved the box";
  release();
}

TEST(CropTab, TheZoomSliderAndItsReset) {
  cropPage p;
  auto& d = p.open(2560, 1440);
  d.Edit.Zoom = 1.2;
  d.Edit.PanX = 0.3;
  d.Edit.PanY = -0.4;
  p.frames(2);
  EXPECT_TRUE(p.shows("1.20\u00d7"));
  ASSERT_TRUE(p.shows("Reset crop"));
  auto slider = p.find("Zoom");
  ASSERT_TRUE(slider);
  // Towards the top: the zoom moves, the pans stay.
  drive::Drag(*p.w, slider->Center(), ImVec2(slider->x + slider->w * 0.75f, slider->Center().y));
  p.frames(1);
  EXPECT_GT(d.Edit.Zoom, 1.2);
  EXPECT_LE(d.Edit.Zoom, 1.33);
  // A value equal to its own rounding shows that the slider stores hundredths.
  EXPECT_DOUBLE_EQ(d.Edit.Zoom, std::round(d.Edit.Zoom * 100) / 100);
  EXPECT_DOUBLE_EQ(d.Edit.PanX, 0.3);
  // At 1.00 the zoom and pans clear.
  drive::Drag(*p.w, p.centre("Zoom"), ImVec2(slider->x - 200, slider->Center().y));
  p.frames(2);
  EXPECT_EQ(d.Edit.Zoom, 0);
  EXPECT_EQ(d.Edit.PanX, 0);
  EXPECT_EQ(d.Edit.PanY, 0);
  EXPECT_TRUE(p.shows("1.00\u00d7"));
  // Reset clears a zoom in one click.
  d.Edit.Zoom = 1.25;
  d.Edit.PanX = 1;
  p.frames(2);
  ASSERT_TRUE(p.click("Reset crop"));
  EXPECT_EQ(d.Edit.Zoom, 0);
  EXPECT_EQ(d.Edit.PanX, 0);
  // Either output size will do; the point is that the tab still states one after the reset.
  EXPECT_TRUE(p.shows("Output 1920\u00d71080") || p.shows("Output 2560\u00d71440"));
}

// Turning shrinks the part of the picture that has no empty corners, and the largest zoom falls
// with it. A zoom set before the turn must come down to the new limit.
TEST(CropTab, ATurnThatLowersTheLimitLowersTheZoom) {
  cropPage p;
  auto& d = p.open(2560, 1440);
  d.Edit.Zoom = 1.33;
  p.frames(2);
  auto slider = p.find("Straighten");
  ASSERT_TRUE(slider);
  // Drag the angle to the right end of the slider.
  drive::Drag(*p.w, slider->Center(), ImVec2(slider->x + slider->w + 50, slider->Center().y));
  p.frames(1);
  double L = media::MaxStraighten(d.Analysis, *d.Media, media::Edit{});
  EXPECT_DOUBLE_EQ(d.Edit.Rotate, L);
  media::Edit turned;
  // Only the angle is copied, so the limit is worked out without the clip's current zoom and pans.
  turned.Rotate = d.Edit.Rotate;
  double Z = media::MaxZoom(d.Analysis, *d.Media, turned);
  ASSERT_LT(Z, 1.33);
  // Rounds down, since rounding 1.157 to 1.16 would pass the limit. The small addition covers
  // products that land just under a whole number: 1.15 * 100 is 114.99999999999999 and would
  // otherwise become 1.14.
  double want = std::floor(Z * 100 + 1e-9) / 100;
  EXPECT_DOUBLE_EQ(d.Edit.Zoom, want <= 1.001 ? 0 : want);
  EXPECT_TRUE(p.shows(fmt::format("{:+.1f}\u00b0", L)));
  // The Straighten group's reset.
  p.frames(1);
  ASSERT_TRUE(p.click("Reset straighten"));
  EXPECT_EQ(d.Edit.Rotate, 0);
  // setRotate holds an angle to the limit, in tenths.
  p.a.setRotate(d, -40);
  EXPECT_DOUBLE_EQ(d.Edit.Rotate, -L);
  p.a.setRotate(d, 1.26);
  EXPECT_DOUBLE_EQ(d.Edit.Rotate, 1.3);
}

TEST(CropTab, FootageTooSmall) {
  struct testCase {
    std::string name;
    int64_t w, h;
    bool zoom, turn;
  };
  std::vector<testCase> cases = {
      {"HD: neither", 1920, 1080, false, false},
      {"a little larger: zoom only", 1944, 1094, true, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    cropPage p;
    auto& d = p.open(tc.w, tc.h);
    // The second case allows 1944 / 1920 = 1.0125, just over the 1.001 below which a zoom counts
    // as none.
    ASSERT_EQ(p.maxZoom() > 1.001, tc.zoom);
    ASSERT_EQ(media::MaxStraighten(d.Analysis, *d.Media, d.Edit) > 0, tc.turn);
    p.frames(2);
    if (!tc.zoom && !tc.turn) {
      EXPECT_TRUE(p.shows("Needs footage larger than HD: turning the picture or cropping in would mean upscaling, "
                          "which RuvirIve doesn't allow."));
      EXPECT_FALSE(p.shows("Straighten"));
      EXPECT_FALSE(p.shows("crop-box")) << "the crop box shows on footage that can't be cropped";
      continue;
    }
    EXPECT_TRUE(p.shows("crop-box"));
    EXPECT_TRUE(p.shows("Needs footage larger than HD: turning the picture leaves its corners empty, and cropping "
                        "them away would mean upscaling, which RuvirIve doesn't allow."));
    // The disabled slider and button change nothing.
    auto slider = p.find("Straighten");
    ASSERT_TRUE(slider);
    drive::Drag(*p.w, slider->Center(), ImVec2(slider->x + slider->w, slider->Center().y));
    EXPECT_EQ(d.Edit.Rotate, 0);
    EXPECT_TRUE(p.shows("+0.0\u00b0"));
    // The click's result is ignored on purpose, as the button is disabled; what counts is that no
    // search starts.
    p.click("Level the horizon");
    EXPECT_FALSE(p.a.editor->horizon.busy);
  }
}

// ---------------------------------------------------------------------------
// The horizon search

TEST(Horizon, HandBacks) {
  // A horizon holds whether one was found, then the angle in degrees. That angle replaces the
  // current one and isn't added to it: 1.5 with a found 0 ends at 0. An error or no find leaves
  // the angle alone.
  struct testCase {
    std::string name;
    base::Result<media::Horizon> result;
    double rotateBefore;
    std::string note;
    double rotateAfter;
  };
  std::vector<testCase> cases = {
      {"error", std::unexpected(base::Error("ffmpeg failed")), 0.5,
       "Couldn't look for the horizon: ffmpeg failed", 0.5},
      {"none found", media::Horizon{false, 0}, 0.5,
       "No clear horizon found in this clip. Straighten it by hand with the slider.", 0.5},
      {"level already", media::Horizon{true, 0}, 0, "The horizon is level already.", 0},
      {"level, but turned by hand", media::Horizon{true, 0}, 1.5, "Turned +0.0\u00b0 to level the horizon.", 0},
      {"turned", media::Horizon{true, -2.1}, 0, "Turned -2.1\u00b0 to level the horizon.", -2.1},
      {"held to the limit", media::Horizon{true, 4.3}, 0,
       "The horizon is 4.3\u00b0 off; turned +2.5\u00b0, as far as the picture's size allows.", 2.5},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    cropPage p;
    // A picture whose largest angle is 2.5°.
    auto& d = p.open(2048, 1152);
    ASSERT_DOUBLE_EQ(media::MaxStraighten(d.Analysis, *d.Media, d.Edit), 2.5);
    d.Edit.Rotate = tc.rotateBefore;
    // Stands in for a running search, so the hand-back has a busy state to clear.
    p.a.editor->horizon.busy = true;
    p.a.horizonFound(p.a.editor, "d1", tc.result);
    EXPECT_FALSE(p.a.editor->horizon.busy);
    EXPECT_EQ(p.a.editor->horizon.note, tc.note);
    EXPECT_DOUBLE_EQ(d.Edit.Rotate, tc.rotateAfter);
    p.frames(2);
    EXPECT_TRUE(p.shows(tc.note));
  }
  // A hand-back for an editor closed (or opened again) is dropped.
  cropPage p;
  auto& d = p.open(2048, 1152);
  // Both editors work on clip "d1", so the id can't tell them apart; the editor passed along with
  // the result has to.
  auto old = p.a.editor;
  p.a.closeEditor();
  p.a.openEditor(d);
  p.a.editor->horizon.busy = true;
  p.a.horizonFound(old, "d1", media::Horizon{true, 2});
  EXPECT_EQ(p.edited().Edit.Rotate, 0);
  // The busy state belongs to the new editor's own search, so a late result for the old one
  // mustn't end it.
  EXPECT_TRUE(p.a.editor->horizon.busy);
  EXPECT_TRUE(p.a.editor->horizon.note.empty());
  p.a.horizonFound(nullptr, "d1", media::Horizon{true, 2});
  EXPECT_EQ(p.edited().Edit.Rotate, 0);
}

TEST(Horizon, LevelsATiltedClip) {
  cropPage p;
  // 2560 × 1440, 1.5 s, a horizon falling 3° to the right.
  std::string path = (p.home.Path() / "tilted.mp4").string();
  // Brightness is 200 above a line through the picture's centre and 60 below it. Y grows
  // downwards, so with a slope of tan 3° = 0.0524 the line lies 1280 * 0.0524 = 67 pixels lower at
  // the right edge.
  std::string source = fmt::format(
      "color=c=black:s=2560x1440:r=25:d=1.5,format=gray,geq=lum='if(lt(Y,H/2+(X-W/2)*{:.6f}),200,60)',"
      "format=yuv420p",
      std::tan(3 * std::numbers::pi / 180));
  ASSERT_EQ(testing_support::RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", source, "-c:v",
                                      "libx264", "-preset", "ultrafast", path}),
            0);
  auto& d = p.open(2560, 1440);
  // Opening creates the draft, so only now is there a path to put the real video at; the search
  // needs actual frames there.
  std::filesystem::copy_file(path, d.Path, std::filesystem::copy_options::overwrite_existing);
  d.Media->Duration = 1.5;
  p.frames(2);
  ASSERT_TRUE(p.click("Level the horizon"));
  EXPECT_TRUE(p.a.editor->horizon.busy);
  p.frames(1);
  EXPECT_TRUE(p.shows("Looking for the horizon\u2026"));
  ASSERT_TRUE(p.pumpUntil([&] { return !p.a.editor->horizon.busy; }));
  EXPECT_NEAR(d.Edit.Rotate, -3, 0.25) << p.a.editor->horizon.note;
  // The note is built from the angle actually set, so it must match whatever value the tolerance
  // above let through.
  EXPECT_EQ(p.a.editor->horizon.note, fmt::format("Turned {:+.1f}\u00b0 to level the horizon.", d.Edit.Rotate));
}

}  // namespace
