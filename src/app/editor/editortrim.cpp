// The trim strip under the editor's preview: the strip stills with the part
// outside the trim dimmed and the playhead, the two-handled trim slider,
// the In and Out clocks with their buttons, and the verdict on the length.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "app/app.hpp"
#include "media/image.hpp"
#include "ui/bitmap.hpp"
#include "ui/motion.hpp"
#include "ui/sliders.hpp"

namespace fernquill {

std::string clockFrac(double t) {
  // Rounded to hundredths first, so that 59.996 s reads 1:00.00.
  double total = std::round(std::max(t, 0.0) * 100) / 100;
  auto minutes = int64_t(total / 60);
  double seconds = total - double(minutes) * 60;
  if (seconds < 0) seconds = 0;
  return fmt::format("{}:{:05.2f}", minutes, seconds);
}

std::pair<std::string, bool> trimVerdict(double length) {
  std::string text = fmt::format("{:.1f} s", length);
  if (length < 5) return {text + " \u00b7 at least 5 s", true};
  if (length > 59) return {text + " \u00b7 at most 59 s", true};
  if (length >= 10 && length <= 20) text += " \u00b7 in the 10\u201320 s sweet spot";
  return {text, false};
}

namespace {

// loadStrip decodes the draft's strip stills, skipping unreadable ones.
std::vector<std::shared_ptr<ui::Bitmap>> loadStrip(const library::Clip& d) {
  std::vector<std::shared_ptr<ui::Bitmap>> out;
  for (const auto& file : clipFiles(d, "strip", "strip-*.jpg")) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto img = media::DecodeImage(bytes.str());
    if (!img) continue;
    out.push_back(ui::Bitmap::FromRGBA(img->Width, img->Height, img->Pix));
  }
  return out;
}

// cover draws a bitmap scaled to cover a rectangle, cut to it.
void cover(ImDrawList* dl, const ui::Bitmap& b, ui::Rect r, double opacity) {
  if (b.Width() <= 0 || b.Height() <= 0 || r.w <= 0) return;
  float scale = std::max(r.w / float(b.Width()), r.h / float(b.Height()));
  float w = float(b.Width()) * scale, h = float(b.Height()) * scale;
  float u = (w - r.w) / 2 / w, v = (h - r.h) / 2 / h;
  dl->AddImage(b.ID(), r.Min(), r.Max(), ImVec2(u, v), ImVec2(1 - u, 1 - v),
               IM_COL32(255, 255, 255, int(std::lround(255 * opacity))));
}

}  // namespace

void app::trimStrip(ui::Ctx& c, library::Clip& d, float V) {
  if (!editor) return;
  double D = d.Media ? d.Media->Duration : 0;
  double fps = clipFPS(d);
  auto [in, out] = d.Edit.Range(D);
  auto [verdict, warns] = trimVerdict(out - in);
  if (!editor->stripLoaded) {
    editor->stripLoaded = true;
    editor->strip = loadStrip(d);
  }

  ui::BeginBox(c, {.width = V, .gap = 8}, "trim-strip");
  // The still strip.
  ImVec2 p = ImGui::GetCursorScreenPos();
  ui::Rect box{p.x, p.y, V, 48};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(box.Min(), box.Max(), c.theme.surface.U32(), 6);
  dl->PushClipRect(box.Min(), box.Max(), true);
  size_t n = editor->strip.size();
  for (size_t i = 0; i < n; ++i) {
    float x0 = box.x + V * float(i) / float(n), x1 = box.x + V * float(i + 1) / float(n);
    double t = (double(i) + 0.5) * D / double(n);
    bool inside = t >= in && t <= out;
    // The dimming eases over 160 ms when a still moves in or out of the
    // trim; a strip that appears shows each still as it stands.
    double opacity = ui::Spring(c, fmt::format("strip-{}", i), inside ? 1.0f : 0.3f, 0.16);
    cover(dl, *editor->strip[i], {x0, box.y, x1 - x0, 48}, opacity);
  }
  if (D > 0) {
    double at = clipPlayer.position() + (editor->playRender ? in : 0);
    float x = box.x + float(std::clamp(at / D, 0.0, 1.0)) * (V - 2);
    dl->AddRectFilled(ImVec2(x, box.y), ImVec2(x + 2, box.y + 48), IM_COL32(255, 255, 255, 255));
  }
  dl->PopClipRect();
  ImGui::Dummy(ImVec2(V, 48));
  ui::Gap(c);

  // The trim slider.
  double lo = in, hi = out;
  if (ui::RangeSlider(c, "trim", lo, hi, 0, std::max(D, 0.0), V, "Trim in", "Trim out")) {
    lo = snapToFrame(lo, fps);
    hi = snapToFrame(hi, fps);
    // Within half a frame of the end counts as the end; at frame rate 0
    // half a frame is 0.5 s, as the player counts frames.
    double half = 0.5 / std::max(fps, 1.0);
    d.Edit.In = lo;
    d.Edit.Out = hi >= D - half ? 0 : hi;
    editChanged();
  }
  ui::Gap(c);

  // The controls.
  auto inGroup = [&] {
    ui::Text(c, "In " + clockFrac(in), {.size = 12, .color = c.theme.mutedText, .oneLine = true, .tabular = true,
                                        .width = ui::MeasureText("In 0:00.00", 12).x + 6});
    ui::NextInRow(c);
    if (outlineButton(c, "Set in")) setTrim(d, false);
    ui::Tooltip(c, "Start at the playhead (I)");
    ui::NextInRow(c);
    if (outlineButton(c, "Set out")) setTrim(d, true);
    ui::Tooltip(c, "End at the playhead (O)");
    ui::NextInRow(c);
    if (toolButtonText(c, "repeat", "Loop the trim", "", "Loop playback inside the trim (L)", loopTrim, true)) {
      loopTrim = !loopTrim;
    }
  };
  auto outGroup = [&] {
    ui::Text(c, "Out " + clockFrac(out), {.size = 12, .color = c.theme.mutedText, .oneLine = true, .tabular = true,
                                          .width = ui::MeasureText("Out 0:00.00", 12).x + 6});
    ui::NextInRow(c);
    ImGui::PushID("clear-trim");
    if (ui::Button(c, "Clear", {.kind = ui::ButtonKind::Ghost, .disabled = !d.Edit.Trimmed(D)})) {
      d.Edit.In = 0;
      d.Edit.Out = 0;
      editChanged();
    }
    ImGui::PopID();
    ui::NameLastItem(c, "Clear trim");
  };
  ui::Color tone = warns ? c.theme.warning : c.theme.mutedText;
  // The verdict may shrink to nothing: between the groups it takes at most
  // the width it had plus what the row left free last frame.
  float& verdictW = ui::Local<float>(c, "trim-verdict-width");
  auto verdictText = [&](float room) {
    float w = std::max(std::min(ui::MeasureText(verdict, 12).x + 1, room), 0.0f);
    verdictW = w;
    if (w < 1) return;
    ui::Text(c, verdict, {.size = 12, .color = tone, .oneLine = true, .width = w});
    ui::NameLastItem(c, "Trim verdict");
  };
  ui::BeginRow(c, "trim-controls", 8);
  inGroup();
  ui::NextInRow(c);
  ui::RowSpacer(c);
  if (V >= 520) {
    float room = verdictW + ui::RowFree(c);
    ui::NextInRow(c);
    verdictText(room);
    ui::NextInRow(c);
    ui::RowSpacer(c);
  }
  ui::NextInRow(c);
  outGroup();
  ui::EndRow(c);
  if (V < 520) {
    ui::Gap(c);
    verdictText(std::max(ui::RoomLeft(c), 1.0f));
  }
  ui::EndBox(c);
}

}  // namespace fernquill
