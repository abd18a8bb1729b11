// The editor's Color tab: the camera profile and its hint, the look grid
// with live swatches of the clip's own frame, the Light and Color sliders,
// the wheels, curves and mixer (grading.cpp), and the grade clipboard that
// carries one grade to other drafts, in the editor or from the Drafts page.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/app.hpp"
#include "app/editor/grading.hpp"
#include "base/file.hpp"
#include "library/folders.hpp"
#include "media/grade.hpp"
#include "media/profiles.hpp"
#include "media/proxy.hpp"
#include "ui/bitmap.hpp"
#include "ui/motion.hpp"
#include "ui/painter.hpp"

namespace fernquill {

// Draws the colour controls anew each frame, writes changes straight into the draft's edit and
// reports them through editChanged. colorSection also compares a key built from the edit and the
// crop with the key of the last swatch render; once they differ and the edit has rested,
// loadSwatches starts a background render, one at a time. The task works on copies and hands
// decoded pixels back through the window, where bitmaps are made and swapped into the open editor.
// The key is stored after a failure too, so a failing render is not repeated every frame. The
// copied grade is held outside editorState, so it survives closing the editor.
swatchRender renderSwatches = media::Swatches;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  for (auto& ch : out) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// adjustment is one slider of a slider group.
struct adjustment {
  std::string_view label;
  // Points into the edit the row was built from, so a slider or a reset writes that edit directly;
  // the edit must outlive the row.
  double* v;
};

std::vector<adjustment> lightRows(media::Edit& e) {
  return {{"Exposure", &e.Exposure}, {"Contrast", &e.Contrast}, {"Highlights", &e.Highlights},
          {"Shadows", &e.Shadows},   {"Whites", &e.Whites},     {"Blacks", &e.Blacks},
          {"Dehaze", &e.Dehaze}};
}

std::vector<adjustment> colorRows(media::Edit& e) {
  return {{"Warmth", &e.Warmth}, {"Tint", &e.Tint}, {"Saturation", &e.Saturation}, {"Vibrance", &e.Vibrance}};
}

// swatchResult is what the swatch task hands back: the decoded stills by
// look id, or the render's error.
struct swatchResult {
  // A look whose still cannot be read or decoded is left out, so its tile finds no bitmap and the
  // other looks still get theirs.
  std::vector<std::pair<std::string, media::Image>> images;
  std::string err;
};

}  // namespace

// ---------------------------------------------------------------------------
// Pure pieces

std::string gradeSummary(const media::Edit& e) {
  // Collects the parts in a fixed order: profile, look, then the adjusted groups. A profile or
  // look id that the tables do not know is left out rather than shown raw.
  std::vector<std::string> parts;
  if (!e.Profile.empty()) {
    if (auto [p, ok] = media::ProfileByID(e.Profile); ok) parts.emplace_back(p.Label);
  }
  if (!e.Look.empty()) {
    if (auto [look, ok] = media::LookByID(e.Look); ok) {
      // Adding 0.5 before the cut to int rounds to the nearest percent: a strength of 0.456 gives
      // 46.1 and reads 46%.
      parts.push_back(fmt::format("{} {}%", look.Label, int(100 * e.Strength + 0.5)));
    }
  }
  if (e.LightAdjusted()) parts.emplace_back("light");
  if (e.ColorAdjusted()) parts.emplace_back("color");
  if (e.WheelsAdjusted()) parts.emplace_back("wheels");
  if (e.CurvesAdjusted()) parts.emplace_back("curves");
  if (e.MixerAdjusted()) parts.emplace_back("mixer");
  if (parts.empty()) return "No grade (pasting clears one)";
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out;
}

lookGrid lookGridFor(float panelWidth) {
  float w = panelWidth - 44;
  // A tile needs at least 96 pixels plus the gap of 8, hence 104; the added 8 makes up for the
  // last tile having no gap after it. A panel of 360 leaves 316, so 324 / 104 gives 3 columns of
  // (316 - 16) / 3 = 100 pixels. The minimum of two columns wins on a narrow panel, where tiles
  // may fall below 96.
  int n = std::max(2, int(std::floor((w + 8) / 104)));
  return {n, std::floor((w - 8 * float(n - 1)) / float(n))};
}

std::string profileHint(const library::Clip& d) {
  const media::Edit& e = d.Edit;
  // The file's own transfer tag is checked before the picture analysis, so a tagged file gets the
  // definite advice. Once the tagged profile is chosen, or if its id is unknown, the later cases
  // decide.
  std::string_view tagged = d.Media ? media::SuggestProfile(d.Media->Transfer) : std::string_view{};
  if (!tagged.empty() && e.Profile != tagged) {
    auto [p, ok] = media::ProfileByID(tagged);
    if (ok) return fmt::format("This file is tagged {}; choose it to convert to Rec.709.", p.Label);
  }
  // Flatness only matters while no profile is chosen; after that the hint is the chosen profile's
  // description.
  if (d.Analysis && d.Analysis->Flat() && e.Profile.empty()) {
    std::string camera = d.Media ? lower(d.Media->Make + " " + d.Media->Model) : std::string();
    if (camera.find("gopro") != std::string::npos) {
      return "The picture looks flat. If it was shot with Color set to Flat, choose GoPro Flat here.";
    }
    return "The picture looks flat. If it was shot in a log profile, choose it here.";
  }
  auto [p, ok] = media::ProfileByID(e.Profile);
  return ok ? std::string(p.Description) : std::string();
}

void chooseLook(media::Edit& e, std::string_view id) {
  // No look is stored as an empty id with zero strength, not as the id "none"; colorSection relies
  // on this when it marks the selected tile.
  if (id == "none") {
    e.Look.clear();
    e.Strength = 0;
    return;
  }
  e.Look = std::string(id);
  // A strength the user has set carries over from look to look: 0.4 stays 0.4. Only zero, as left
  // by "none", becomes 0.7, since the new look would otherwise start at no strength.
  if (e.Strength == 0) e.Strength = 0.7;
}

std::string swatchKeyFor(const media::Edit& e, const media::Output& plan) {
  // The look is erased from the key because every look is rendered anyway, so switching between
  // two looks keeps the swatches. Strength is added back separately to two decimals, so it does
  // cause a new render, as does a changed crop.
  media::Edit lookless = e;
  lookless.Look.clear();
  lookless.Strength = 0;
  return fmt::format("{}|{},{},{},{}|{:.2f}", lookless.Key(), plan.Crop.X, plan.Crop.Y, plan.Crop.W, plan.Crop.H,
                     e.Strength);
}

double swatchTime(const media::Edit& e, double duration, double position) {
  auto [start, end] = e.Range(duration);
  // A position of 0 counts as no position, even when the range starts there. For a range of 10 to
  // 20 seconds, playback at 12 gives 12, while 0 or 25 gives 10 + 0.4 × 10 = 14.
  if (position != 0 && start <= position && position <= end) return position;
  return start + 0.4 * (end - start);
}

// ---------------------------------------------------------------------------
// The tab

void app::colorSection(ui::Ctx& c, library::Clip& d, const media::Output& plan) {
  media::Edit& e = d.Edit;
  ui::BeginBox(c, {.gap = 14}, "color-tab");

  // Camera profile.
  group(c, "Camera profile", "", nullptr, [&](ui::Ctx& c) {
    std::vector<std::string> labels;
    // Stays -1 when the edit's profile matches no entry, so nothing is selected and the guard
    // below keeps -1 from being used as an index.
    int index = -1;
    for (size_t i = 0; i < media::CameraProfiles.size(); ++i) {
      labels.emplace_back(media::CameraProfiles[i].Label);
      if (media::CameraProfiles[i].ID == e.Profile) index = int(i);
    }
    if (ui::Select(c, "Camera profile", index, labels) && index >= 0) {
      e.Profile = std::string(media::CameraProfiles[size_t(index)].ID);
      editChanged();
    }
    std::string hint = profileHint(d);
    if (!hint.empty()) {
      ui::Gap(c);
      ui::Text(c, hint, {.size = 11.5f, .color = c.theme.mutedText, .wrap = true});
    }
  });

  // Swatches follow the edit once it has rested.
  if (editor) {
    std::string key = swatchKeyFor(e, plan);
    auto& st = *editor;
    // All three conditions matter: a new key, no render under way, and an edit left alone for
    // kSwatchRest. An edit made during a render is picked up later, because the finished render
    // stores its own key and that differs from the current one.
    if (key != st.swatchKey && !st.swatchLoading && clock->Now() - st.changedAt >= kSwatchRest) {
      media::Edit lookless = e;
      lookless.Look.clear();
      lookless.Strength = 0;
      loadSwatches(d, key, lookless, plan);
    }
  }

  ui::Gap(c);
  divider(c);
  ui::Gap(c);
  group(c, "Look", "Subtle looks sell best", nullptr, [&](ui::Ctx& c) {
    lookGrid grid = lookGridFor(editorPanelW(c));
    float labelH = ui::MeasureText("Ag", 11, ui::SemiBold).y;
    // The 11 pixels are the border of 1.5 and the padding of 4 on both sides. A tile of 100 leaves
    // a picture 89 wide and about 50 high; tileH must add up the same insets that the drawing
    // below uses.
    float boxW = grid.tile - 11, boxH = boxW * 9 / 16;
    float tileH = 1.5f + 4 + boxH + 4 + labelH + 4 + 1.5f;
    for (size_t row = 0; row * size_t(grid.columns) < media::Looks.size(); ++row) {
      if (row > 0) ImGui::Dummy(ImVec2(1, 8 - ImGui::GetStyle().ItemSpacing.y));
      ui::BeginRow(c, fmt::format("looks-{}", row), 8);
      for (size_t k = 0; k < size_t(grid.columns); ++k) {
        size_t i = row * size_t(grid.columns) + k;
        if (i >= media::Looks.size()) break;
        const auto& look = media::Looks[i];
        std::string id(look.ID);
        if (k > 0) ui::NextInRow(c);
        // The buttons share the label "##look", so the pushed look id is what keeps their ImGui
        // identities apart.
        ImGui::PushID(id.c_str());
        bool clicked = ImGui::InvisibleButton("##look", ImVec2(grid.tile, tileH));
        bool hover = ImGui::IsItemHovered();
        if (hover) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::PopID();
        ui::Rect r = ui::LastItem();
        std::string name = "Look: " + std::string(look.Label);
        ui::Name(c, name, r);
        bool selected = e.Look == look.ID || (e.Look.empty() && look.ID == "none");
        ui::Color bg = selected ? c.theme.accent.Alpha(0.12) : hover ? c.theme.surfaceHover : c.theme.background;
        ui::Color border = selected ? c.theme.accent : c.theme.border;
        bg = ui::SpringColor(c, "look-bg-" + id, bg, 0.5);
        border = ui::SpringColor(c, "look-border-" + id, border, 0.5);
        {
          ui::Painter p(ImGui::GetWindowDrawList(), r);
          p.FillRect(r, bg, 8);
          p.StrokeRect({r.x + 0.75f, r.y + 0.75f, r.w - 1.5f, r.h - 1.5f}, border, 1.5f, 8);
          ui::Rect box{r.x + 1.5f + 4, r.y + 1.5f + 4, boxW, boxH};
          p.FillRect(box, ui::Color::Hex("#000000"), 5);
          std::shared_ptr<ui::Bitmap> img;
          if (editor) {
            if (auto it = editor->swatches.find(id); it != editor->swatches.end()) img = it->second;
          }
          if (img) {
            p.PushClip(box);
            p.Image(*img, box, {.radius = 5, .fit = ui::ImageFit::Cover});
            p.PopClip();
          }
          std::string label(look.Label);
          ImVec2 t = ui::Painter::TextSize(label, {.size = 11, .weight = ui::SemiBold});
          p.PushClip({r.x + 5.5f, r.y, r.w - 11, r.h});
          p.Text(ImVec2(box.x, box.y + boxH + 4 + (labelH - t.y) / 2), label, c.theme.text,
                 {.size = 11, .weight = ui::SemiBold});
          p.PopClip();
          if (!img) {
            // The spinner is placed over the finished tile, so the cursor is saved and put back to
            // keep the row's layout where the button left it.
            ImVec2 keep = ImGui::GetCursorScreenPos();
            ImGui::SetCursorScreenPos(ImVec2(box.x + (boxW - 14) / 2, box.y + (boxH - 14) / 2));
            ui::Spinner(c, 14);
            ImGui::SetCursorScreenPos(keep);
          }
        }
        // Applied after the tile is drawn, so the new selection shows from the next frame and each
        // tile is drawn from one consistent state.
        if (clicked) {
          chooseLook(e, look.ID);
          editChanged();
        }
      }
      ui::EndRow(c);
    }
    if (editor && !editor->swatchErr.empty()) {
      ui::Gap(c);
      problemText(c, editor->swatchErr, "");
    }
    if (!e.Look.empty()) {
      ui::Gap(c);
      if (adjustRow(c, "Strength", e.Strength, false, 0)) editChanged();
    }
  });

  ui::Gap(c);
  divider(c);
  ui::Gap(c);
  auto sliderGroup = [&](std::string_view title, bool adjusted, std::vector<adjustment> rows) {
    // Copies the rows, whose pointers lead into the edit, so zeroing them resets exactly this
    // group's sliders. The action is passed on only while the group is adjusted; otherwise group
    // gets none.
    auto reset = [&, rows] {
      for (const auto& a : rows) *a.v = 0;
      editChanged();
    };
    group(c, title, "", adjusted ? std::function<void()>(reset) : nullptr, [&](ui::Ctx& c) {
      ui::BeginBox(c, {.gap = 6}, "rows");
      for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) ui::Gap(c);
        if (adjustRow(c, rows[i].label, *rows[i].v, true, -1)) editChanged();
      }
      ui::EndBox(c);
    });
  };
  sliderGroup("Light", e.LightAdjusted(), lightRows(e));
  ui::Gap(c);
  divider(c);
  ui::Gap(c);
  sliderGroup("Color", e.ColorAdjusted(), colorRows(e));
  ui::Gap(c);
  divider(c);
  ui::Gap(c);
  wheelsSection(c, e);
  ui::Gap(c);
  divider(c);
  ui::Gap(c);
  curvesSection(c, e);
  ui::Gap(c);
  divider(c);
  ui::Gap(c);
  mixerSection(c, e);
  ui::Gap(c);
  divider(c);
  ui::Gap(c);
  gradeClipboard(c, d);
  ui::EndBox(c);
}

// ---------------------------------------------------------------------------
// Swatches

void app::loadSwatches(const library::Clip& d, const std::string& key, const media::Edit& lookless,
                       const media::Output& plan) {
  if (!editor) return;
  auto& st = *editor;
  // Set before the task starts, so the next frames do not start a second render for the same key.
  st.swatchLoading = true;
  st.swatchErr.clear();
  // Only the first load begins with an empty map; later ones leave the old pictures in place until
  // the new set arrives.
  if (st.swatchKey.empty()) st.swatches.clear();
  auto dir = library::WorkDir(d.ID);
  if (!dir) {
    st.swatchLoading = false;
    // Recording the key although nothing was rendered stops colorSection from trying the same
    // failing folder again every frame.
    st.swatchKey = key;
    st.swatchErr = dir.error().Text();
    return;
  }
  media::Details details = d.Media ? *d.Media : media::Details{};
  double at = swatchTime(d.Edit, details.Duration, clipPlayer.position());
  std::vector<std::string> ids;
  for (const auto& look : media::Looks) ids.emplace_back(look.ID);
  // A weak pointer lets the editor close while the render runs; the task must not keep its state
  // alive.
  std::weak_ptr<editorState> owner = editor;
  auto win = window;
  std::string source = d.Path, swatchDir = (*dir / "swatches").string(), luts = lutDir();
  double strength = d.Edit.Strength;
  auto render = renderSwatches;
  auto handBack = [this, owner, key](swatchResult res) {
    auto ed = owner.lock();
    // The editor may have closed, or another may have opened, since the render began. Comparing
    // with the current one keeps this clip's pictures out of a different editor.
    if (!ed || ed != editor) return;
    ed->swatchLoading = false;
    ed->swatchKey = key;
    // An error leaves the earlier swatches in place and only adds the message.
    if (!res.err.empty()) {
      ed->swatchErr = res.err;
      return;
    }
    std::map<std::string, std::shared_ptr<ui::Bitmap>> images;
    for (auto& [id, img] : res.images) {
      if (auto b = ui::Bitmap::FromRGBA(img.Width, img.Height, img.Pix)) images[id] = std::move(b);
    }
    ed->swatches = std::move(images);
    if (window) window->Invalidate();
  };
  base::Go([win, render, handBack, source, ids, at, strength, details, lookless, plan, luts, swatchDir] {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kSwatchLimit);
    swatchResult res;
    auto files = render(ctx, source, ids, kSwatchWidth, at, strength, details, lookless, plan, luts, swatchDir);
    cancel();
    if (!files) {
      res.err = files.error().Text();
    } else {
      // Files match looks by index, so the loop stops at the shorter list. A bad file is skipped
      // without shifting the ids of those after it.
      for (size_t i = 0; i < files->size() && i < ids.size(); ++i) {
        auto bytes = base::ReadFile((*files)[i]);
        if (!bytes) continue;
        auto img = media::DecodeImage(*bytes);
        if (!img) continue;
        res.images.emplace_back(ids[i], std::move(*img));
      }
    }
    // The pixels are moved, not copied, into the update, and the lambda is mutable so that it can
    // move them on into handBack.
    if (win) win->Update([handBack, res = std::move(res)]() mutable { handBack(std::move(res)); });
  });
}

// ---------------------------------------------------------------------------
// The grade clipboard

void app::gradeClipboard(ui::Ctx& c, library::Clip& d) {
  ui::BeginBox(c, {.gap = 6}, "grade-clipboard");
  // Splits the row into two equal buttons with a gap of 8: 316 pixels of room give 154 each. The
  // lower bound of 16 keeps the width positive in a very narrow panel.
  float half = std::floor((std::max(ui::RoomLeft(c), 16.0f) - 8) / 2);
  ui::BeginRow(c, "grade-clipboard-buttons", 8);
  ui::ButtonStyle style{.kind = ui::ButtonKind::Outline, .width = half, .border = c.theme.text.Alpha(0.28),
                        .borderWidth = 1.0f};
  if (ui::Button(c, "Copy grade", style)) copyGrade(d);
  ui::NextInRow(c);
  // Read after the Copy button has run, so Paste becomes available in the same frame as the first
  // copy.
  style.disabled = !gradeClip;
  if (ui::Button(c, "Paste grade", style) && gradeClip) {
    d.Edit = d.Edit.WithGrade(*gradeClip);
    editChanged();
  }
  ui::EndRow(c);
  if (gradeClip) {
    ui::Gap(c);
    std::string text = "Copied: " + gradeSummary(*gradeClip);
    ui::Rect r = ui::Text(c, text, {.size = 11.5f, .color = c.theme.mutedText, .wrap = true});
    ui::Name(c, text, r);
  }
  ui::EndBox(c);
}

void app::copyGrade(const library::Clip& d) {
  gradeClip = d.Edit.Grade();
  notify("success", "Grade copied. Paste it in another clip's editor, or onto checked drafts.");
}

void app::pasteGrade(const std::vector<library::Clip*>& drafts) {
  if (!gradeClip) return;
  int count = 0;
  for (library::Clip* d : drafts) {
    // Skips null entries, unmanaged drafts, those that already have a remote id and those whose
    // path is in uploads. Such drafts do not add to the count, so the message names only the
    // drafts really changed.
    if (!d || !d->Managed() || !d->RemoteID.empty() || uploads.count(d->Path)) continue;
    d->Edit = d->Edit.WithGrade(*gradeClip);
    ++count;
  }
  if (count == 0) {
    notify("info", "None of these drafts can be edited.");
    return;
  }
  // One save after the loop covers all changed drafts; when none changed, the return above avoids
  // it.
  saveDrafts(false);
  notify("success", fmt::format("Grade pasted onto {}.", plural(count, "draft")));
}

}  // namespace fernquill
