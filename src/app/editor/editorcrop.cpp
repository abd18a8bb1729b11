// The editor's Crop tab and crop box: reframing by moving a box over the
// whole frame or dragging a corner to punch in, the zoom slider, the
// straighten slider and the horizon search, all held within the largest
// zoom and angle the picture's size allows without upscaling.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "ui/sliders.hpp"

namespace fernquill {

namespace {

// Reframes and straightens a clip through three routes that share one edit: the sliders, the
// horizon search and the box dragged on the preview. Slider angles and search results go through
// setRotate, which limits the angle first and then lowers a zoom that no longer fits. The search
// runs in a background task on copies and comes back through the window to horizonFound, which
// accepts it only for the editor that asked. cropTool keeps an unrounded box in the editor during
// a drag and turns it into pan and zoom after each movement.
constexpr auto kHorizonLimit = std::chrono::seconds(60);

media::Details detailsOf(const library::Clip& d) { return d.Media ? *d.Media : media::Details{}; }

// roundTo rounds v to the given fraction (10: tenths, 100: hundredths),
// halves away from zero.
double roundTo(double v, double per) { return std::round(v * per) / per; }

// Pan goes together with zoom, so no offset is left behind to shift the picture at the next
// punch-in. Zero is the stored form of "not cropped", which the zoom slider shows as 1.00.
void clearZoom(media::Edit& e) { e.Zoom = e.PanX = e.PanY = 0; }

// mutedLine is a note of the tab; the text is also its accessible name.
void mutedLine(ui::Ctx& c, const std::string& text, bool tabular = false) {
  ui::Text(c, text, {.size = 12, .color = c.theme.mutedText, .wrap = !tabular, .tabular = tabular});
  ui::NameLastItem(c, text);
}

}  // namespace

// ---------------------------------------------------------------------------
// The Crop tab

void app::zoomSection(ui::Ctx& c, library::Clip& d, const media::Output& plan) {
  media::Details details = detailsOf(d);
  double maxZoom = media::MaxZoom(d.Analysis, details, d.Edit);
  double maxAngle = media::MaxStraighten(d.Analysis, details, d.Edit);
  std::string output = "Output " + fmt::format("{}\u00d7{}", plan.Size.W, plan.Size.H);
  // Zooms up to 1.001 count as no zoom throughout, so a tiny rounding remainder does not offer a
  // crop. With room for neither zoom nor angle, the tab shows one note in place of all controls.
  if (maxZoom <= 1.001 && maxAngle <= 0) {
    group(c, "Crop and straighten", "", nullptr, [&](ui::Ctx& c) {
      mutedLine(c,
                "Needs footage larger than HD: turning the picture or cropping in would mean upscaling, which "
                "RuvirIve doesn't allow.");
      ui::Gap(c);
      mutedLine(c, output, true);
    });
    return;
  }

  // Stays empty while there is no zoom to undo, so group is given no action.
  std::function<void()> reset;
  if (d.Edit.Zoom > 1.001) {
    reset = [&] {
      clearZoom(d.Edit);
      editChanged();
    };
  }
  group(c, "Crop", "", reset, [&](ui::Ctx& c) {
    if (maxZoom <= 1.001) {
      mutedLine(c, "Needs footage larger than HD: RuvirIve doesn't allow upscaling.");
      return;
    }
    mutedLine(c, fmt::format("Drag the box on the video to reframe, or a corner to punch in, up to {:.2g}\u00d7.",
                             maxZoom));
    ui::Gap(c);
    // Lifts a stored 0 to 1 and holds an older zoom within the current limit, for display only:
    // the edit is written just when the slider changes. The clamp needs maxZoom of at least 1,
    // which the return above ensures.
    double value = std::clamp(std::max(d.Edit.Zoom, 1.0), 1.0, maxZoom);
    ui::BeginRow(c, "zoom-row", 10);
    ui::Text(c, "Zoom", {.size = 12, .oneLine = true, .width = 74});
    ui::NextInRow(c);
    float sliderW = std::max(ui::RoomLeft(c) - 10 - 38, 40.0f);
    auto s = ui::ValueSlider(c, "Zoom", value, 1, maxZoom, 0.01, sliderW);
    ui::NextInRow(c);
    std::string readout = fmt::format("{:.2f}\u00d7", value);
    ui::Text(c, readout, {.size = 12, .color = c.theme.mutedText, .oneLine = true, .tabular = true, .width = 38,
                          .align = ui::Align::End});
    ui::NameLastItem(c, readout);
    ui::EndRow(c);
    if (s.changed) {
      d.Edit.Zoom = roundTo(value, 100);
      // Sliding back to 1.00 returns the edit to its uncropped form, pan included, instead of
      // storing a zoom of 1.
      if (d.Edit.Zoom <= 1.001) clearZoom(d.Edit);
      editChanged();
    }
  });
  ui::Gap(c);
  divider(c);
  ui::Gap(c);
  straightenSection(c, d);
  ui::Gap(c);
  divider(c);
  ui::Gap(c);
  mutedLine(c, output, true);
}

void app::straightenSection(ui::Ctx& c, library::Clip& d) {
  if (!editor) return;
  auto& horizon = editor->horizon;
  double L = media::MaxStraighten(d.Analysis, detailsOf(d), d.Edit);
  std::function<void()> reset;
  if (d.Edit.Rotate != 0) {
    reset = [&] {
      d.Edit.Rotate = 0;
      // The note describes the turn the search made, so it must go once the angle is changed by
      // other means.
      horizon.note.clear();
      editChanged();
    };
  }
  group(c, "Straighten", "", reset, [&](ui::Ctx& c) {
    bool enabled = L > 0;
    // Keeps the slider's range from collapsing when no turn is allowed. With a limit of 0.6 the
    // slider still reaches 1.0, and setRotate then brings the stored angle back to 0.6.
    double span = std::max(L, 1.0);
    ui::BeginRow(c, "angle-row", 8);
    ui::Text(c, "Angle", {.size = 12, .oneLine = true, .width = 74});
    ui::NextInRow(c);
    float S = c.theme.spacing > 0 ? c.theme.spacing : 4;
    float sliderW = std::max(ui::RoomLeft(c) - 8 - 44, 40.0f);
    if (!enabled) ImGui::BeginDisabled();
    auto s = ui::ValueSlider(c, "Straighten", d.Edit.Rotate, -span, span, 0.1, sliderW, 5 * S);
    centerFill(c, s.rect, d.Edit.Rotate, -span, span);
    if (!enabled) ImGui::EndDisabled();
    ui::NextInRow(c);
    std::string readout = fmt::format("{:+.1f}\u00b0", d.Edit.Rotate);
    ui::Text(c, readout, {.size = 12, .color = c.theme.mutedText, .oneLine = true, .tabular = true, .width = 44,
                          .align = ui::Align::End});
    ui::NameLastItem(c, readout);
    ui::EndRow(c);
    // The slider works on the edit's angle directly; passing it through setRotate applies the
    // limit and the rounding and adjusts the zoom.
    if (enabled && slid(s, d.Edit.Rotate, true)) {
      horizon.note.clear();
      setRotate(d, d.Edit.Rotate);
    }

    ui::Gap(c);
    ui::BeginRow(c, "level-row", 10);
    bool level = outlineButton(c, "Level the horizon", !enabled || horizon.busy);
    if (horizon.busy) {
      ui::NextInRow(c);
      ui::Spinner(c, 14);
    }
    ui::EndRow(c);

    ui::Gap(c);
    if (!enabled) {
      mutedLine(c,
                "Needs footage larger than HD: turning the picture leaves its corners empty, and cropping them "
                "away would mean upscaling, which RuvirIve doesn't allow.");
    } else if (horizon.busy) {
      mutedLine(c, "Looking for the horizon\u2026");
    } else if (!horizon.note.empty()) {
      mutedLine(c, horizon.note);
    } else {
      mutedLine(c, "Finds the horizon and turns the picture to level it. The corners are cropped away.");
    }
    // Started after the row and its note are drawn, because levelHorizon sets busy and clears the
    // note, which would make the parts of this frame disagree.
    if (level && enabled) levelHorizon(d);
  });
}

void app::setRotate(library::Clip& d, double angle) {
  media::Details details = detailsOf(d);
  double L = media::MaxStraighten(d.Analysis, details, d.Edit);
  // Rounds to tenths after limiting: with a limit of 5, an angle of 7.3 becomes 5.0 and 3.27
  // becomes 3.3. A negative limit is treated as 0, so the clamp's bounds cannot cross.
  d.Edit.Rotate = roundTo(std::clamp(angle, -std::max(L, 0.0), std::max(L, 0.0)), 10);
  // An angle of -0.04 rounds to -0.0, which compares equal to 0 but would read "-0.0°" in the
  // signed readout.
  if (d.Edit.Rotate == 0) d.Edit.Rotate = 0;  // no negative zero
  // Asked only after the new angle is stored, because the limit is worked out from the whole edit.
  double Z = media::MaxZoom(d.Analysis, details, d.Edit);
  if (Z < d.Edit.Zoom) {
    // Rounds down, since 1.337 rounded to 1.34 would exceed the limit again. The tiny addition
    // guards against binary fractions: 1.15 × 100 comes out just below 115 and would otherwise
    // drop to 1.14.
    d.Edit.Zoom = std::floor(Z * 100 + 1e-9) / 100;
    if (d.Edit.Zoom <= 1.001) clearZoom(d.Edit);
  }
  editChanged();
}

// ---------------------------------------------------------------------------
// The horizon search

void app::levelHorizon(library::Clip& d) {
  // One search at a time per editor; a window is required because the result can only come back
  // through its update queue.
  if (!editor || editor->horizon.busy || !window) return;
  editor->horizon.busy = true;
  editor->horizon.note.clear();
  std::weak_ptr<editorState> owner = editor;
  auto win = window;
  // The clip is remembered by id and its data copied, so the task holds no reference to a draft
  // that may change or go away meanwhile.
  std::string id = d.ID, path = d.Path;
  media::Details details = detailsOf(d);
  media::Edit edit = d.Edit;
  std::optional<media::Analysis> analysis = d.Analysis;
  base::Go([this, win, owner, id, path, details, edit, analysis] {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kHorizonLimit);
    base::Result<media::Horizon> found = media::DetectHorizon(ctx, path, analysis, details, edit);
    cancel();
    // The weak pointer is locked inside the update, not in the task, so an editor closed before
    // then reaches horizonFound as null.
    win->Update([this, owner, id, found = std::move(found)] { horizonFound(owner.lock(), id, found); });
  });
}

void app::horizonFound(const std::shared_ptr<editorState>& owner, const std::string& id,
                       const base::Result<media::Horizon>& result) {
  // An editor closed or opened again since the search began takes nothing.
  if (!owner || owner != editor) return;
  library::Clip* d = library.ByID(id);
  if (!d) return;
  auto& h = owner->horizon;
  h.busy = false;
  if (!result) {
    h.note = "Couldn't look for the horizon: " + result.error().Text();
    return;
  }
  if (!result->Found) {
    h.note = "No clear horizon found in this clip. Straighten it by hand with the slider.";
    return;
  }
  // Both must be zero: if the search finds 0 while the edit is turned by 2°, the turn still has to
  // be taken back.
  if (result->Rotate == 0 && d->Edit.Rotate == 0) {
    h.note = "The horizon is level already.";
    return;
  }
  // The found angle replaces the current one; it is not added to it.
  setRotate(*d, result->Rotate);
  double stored = d->Edit.Rotate;
  // A difference from the rounded find means that setRotate cut the angle. A find of 6.24° with a
  // limit of 4° stores 4.0 against 6.2, and the note reports both numbers.
  if (stored != roundTo(result->Rotate, 10)) {
    h.note = fmt::format("The horizon is {:.1f}\u00b0 off; turned {:+.1f}\u00b0, as far as the picture's size allows.",
                         std::abs(result->Rotate), stored);
  } else {
    h.note = fmt::format("Turned {:+.1f}\u00b0 to level the horizon.", stored);
  }
}

// ---------------------------------------------------------------------------
// The crop box

void app::cropTool(ui::Ctx& c, library::Clip& d, double maxZoom, float A, float B) {
  if (!editor) return;
  auto& st = *editor;
  media::Details details = detailsOf(d);
  media::Rect area = media::ZoomArea(d.Analysis, details, d.Edit);
  // Without a usable area or size the divisions below have no meaning, so a drag in progress is
  // dropped as well.
  if (area.W <= 0 || area.H <= 0 || details.Width <= 0 || details.Height <= 0 || A <= 0 || B <= 0) {
    st.crop.reset();
    return;
  }
  const double X = double(area.X), Y = double(area.Y), W = double(area.W), H = double(area.H);
  const double a = W / H;
  double x, y, w;
  // During a drag the kept box is the truth; the edit's pan and zoom are read only when no drag
  // runs.
  if (st.crop) {
    x = st.crop->x;
    y = st.crop->y;
    w = st.crop->w;
  } else {
    media::CropWindow box = media::CropBox(area, d.Edit);
    x = box.X;
    y = box.Y;
    w = box.W;
  }

  // The whole frame fitted into the drawing area.
  const double Wf = double(details.Width), Hf = double(details.Height);
  // Screen pixels per source pixel, from the tighter direction. A 3840×2160 frame in a 960×600
  // area gives 0.25, so it is drawn 960×540 with 30 pixels free above and below.
  const double s = std::min(double(A) / Wf, double(B) / Hf);
  ImVec2 p = ImGui::GetCursorScreenPos();
  const float ow = float(Wf * s), oh = float(Hf * s);
  const float ox = p.x + (A - ow) / 2, oy = p.y + (B - oh) / 2;
  // Captures x, y and w by reference, so the same call gives the box before the drag and, later,
  // after it.
  auto windowRect = [&] {
    return ui::Rect{ox + float(x * s), oy + float(y * s), float(w * s), float(w / a * s)};
  };
  ui::Rect before = windowRect();
  const ImGuiIO& io = ImGui::GetIO();
  bool moved = false, dragging = false;

  // The grips first, so that they take the pointer over the box.
  static const int corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (const auto& corner : corners) {
    int sx = corner[0], sy = corner[1];
    float cx = before.x + (sx > 0 ? before.w : 0), cy = before.y + (sy > 0 ? before.h : 0);
    // Centres the 16-pixel grip on the corner but keeps it inside the frame: at the left edge it
    // starts at ox, not 8 pixels outside. The inner max keeps the bounds in order when the frame
    // is smaller than a grip.
    ui::Rect g{ox + std::clamp(cx - ox - 8, 0.0f, std::max(ow - 16, 0.0f)),
               oy + std::clamp(cy - oy - 8, 0.0f, std::max(oh - 16, 0.0f)), 16, 16};
    std::string key = fmt::format("crop-grip-{}-{}", sx, sy);
    ImGui::SetCursorScreenPos(g.Min());
    ImGui::InvisibleButton(key.c_str(), ImVec2(16, 16));
    bool active = ImGui::IsItemActive();
    if (ImGui::IsItemHovered() || active) {
      ImGui::SetMouseCursor(sx == sy ? ImGuiMouseCursor_ResizeNWSE : ImGuiMouseCursor_ResizeNESW);
    }
    ui::Name(c, "Resize crop", g);
    ui::Name(c, key, g);
    if (!active) continue;
    dragging = true;
    // The pointer's travel before the press is no part of the drag.
    if (ImGui::IsItemActivated()) continue;
    double dx = io.MouseDelta.x, dy = io.MouseDelta.y;
    if (dx == 0 && dy == 0) continue;
    // Averages the outward travel in both directions, with the vertical part turned into width by
    // the aspect, and converts it to source pixels. At s = 0.25 and 16:9, dragging the lower right
    // corner 16 right and 9 down gives (16 + 16) / 0.5 = 64 more. The width stays between the
    // area's full width and that width over maxZoom, which must be at least 1.
    double next = std::clamp(w + (dx * sx + dy * sy * a) / (2 * s), W / maxZoom, W);
    // A left or top grip moves the origin by the change in size, so the opposite edge stays put.
    // This must use the old w, so w is assigned afterwards.
    if (sx < 0) x += w - next;
    if (sy < 0) y += (w - next) / a;
    w = next;
    moved = true;
  }

  ImGui::SetCursorScreenPos(before.Min());
  // ImGui does not accept an invisible button of zero size, hence the minimum of one pixel.
  ImGui::InvisibleButton("crop-box", ImVec2(std::max(before.w, 1.0f), std::max(before.h, 1.0f)));
  bool boxActive = ImGui::IsItemActive();
  if (ImGui::IsItemHovered() || boxActive) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
  ui::Name(c, "Crop area", before);
  ui::Name(c, "crop-box", before);
  if (boxActive) {
    dragging = true;
    if (!ImGui::IsItemActivated() && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
      x += io.MouseDelta.x / s;
      y += io.MouseDelta.y / s;
      moved = true;
    }
  }

  if (moved) {
    // Pushes the box back inside the area after a move or a growth past its edge. The inner max
    // covers a box as large as the area, where rounding could put the upper bound just below the
    // lower one.
    x = std::clamp(x, X, std::max(X, X + W - w));
    y = std::clamp(y, Y, std::max(Y, Y + H - w / a));
    st.crop = cropBox{x, y, w};
    media::PanZoomFor(d.Edit, area, x, y, w);
    editChanged();
  }
  // Letting go drops the kept box, so the next frame takes it from the edit again and follows
  // changes made with the sliders.
  if (!dragging) st.crop.reset();

  // Dimming, box, thirds and grips as they stand after this frame's drag.
  ui::Rect r = windowRect();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 dim = ui::Color::RGBA(0, 0, 0).Alpha(0.6).U32();
  auto band = [&](float bx, float by, float bw, float bh) {
    if (bw <= 0 || bh <= 0) return;
    dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + bw, by + bh), dim);
  };
  // The upper and lower bands span the whole frame and the side bands only the box's height, so no
  // two overlap and darken a spot twice.
  band(ox, oy, ow, r.y - oy);
  band(ox, r.y + r.h, ow, oy + oh - (r.y + r.h));
  band(ox, r.y, r.x - ox, r.h);
  band(r.x + r.w, r.y, ox + ow - (r.x + r.w), r.h);
  const ImU32 thirds = ui::Color::RGBA(255, 255, 255).Alpha(0.28).U32();
  for (int i = 1; i <= 2; ++i) {
    float tx = r.x + r.w * float(i) / 3, ty = r.y + r.h * float(i) / 3;
    dl->AddLine(ImVec2(tx, r.y), ImVec2(tx, r.y + r.h), thirds, 1);
    dl->AddLine(ImVec2(r.x, ty), ImVec2(r.x + r.w, ty), thirds, 1);
  }
  dl->AddRect(r.Min(), r.Max(), ui::Color::RGBA(255, 255, 255).Alpha(0.9).U32(), 0, 0, 1.5f);
  // Uses the same clamping as the grips' hit areas, so the white squares sit where they can be
  // grabbed, but follows the box as moved in this frame.
  for (const auto& corner : corners) {
    float cx = r.x + (corner[0] > 0 ? r.w : 0), cy = r.y + (corner[1] > 0 ? r.h : 0);
    float gx = ox + std::clamp(cx - ox - 8, 0.0f, std::max(ow - 16, 0.0f));
    float gy = oy + std::clamp(cy - oy - 8, 0.0f, std::max(oh - 16, 0.0f));
    dl->AddRectFilled(ImVec2(gx, gy), ImVec2(gx + 16, gy + 16), IM_COL32(255, 255, 255, 255), 4);
  }
  // The items above moved the cursor about; returning to the start and reserving A × B makes the
  // layout see one item of the full drawing area.
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(A, B));
}

}  // namespace fernquill
