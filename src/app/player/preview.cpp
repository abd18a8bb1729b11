// The shared clip preview of the main window: which video it holds, its
// probe, and the inline preview the Drafts page, the portal pages and the
// editor draw (frame area, chips, play badge, transport and the viewer
// button).
#include <imgui.h>

#include <algorithm>

#include "app/app.hpp"
#include "base/task.hpp"
#include "media/runtime.hpp"
#include "ui/bitmap.hpp"

namespace fernquill {

namespace {

constexpr auto kProbeLimit = std::chrono::seconds(10);

ImU32 rgba(int r, int g, int b, double a) { return IM_COL32(r, g, b, int(std::lround(a * 255))); }

// chip draws a rounded black label at pos: an optional spinner, then text.
void chip(ui::Ctx& c, ImVec2 pos, std::string_view text, bool spinner) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float size = 11.5f, spin = 12, gap = 8;
  ImVec2 t = ui::MeasureText(text, size, spinner ? ui::Regular : ui::SemiBold);
  float w = 10 + (spinner ? spin + gap : 0) + t.x + 10;
  float padV = spinner ? 5 : 4;
  float h = padV * 2 + std::max(t.y, spinner ? spin : 0.0f);
  dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + h), rgba(0, 0, 0, 0.6), 12);
  float x = pos.x + 10;
  if (spinner) {
    ImGui::SetCursorScreenPos(ImVec2(x, pos.y + (h - spin) / 2));
    ui::Spinner(c, spin, ui::Color::RGBA(255, 255, 255));
    x += spin + gap;
  }
  ImGui::SetCursorScreenPos(ImVec2(x, pos.y + (h - t.y) / 2));
  ui::Text(c, text, {.size = size, .weight = spinner ? ui::Regular : ui::SemiBold,
                     .color = ui::Color::RGBA(255, 255, 255), .oneLine = true, .width = t.x + 1});
}

}  // namespace

// fitted is the largest rectangle of the picture's aspect inside area, centred.
ui::Rect fitted(ui::Rect area, float pictureW, float pictureH) {
  if (pictureW <= 0 || pictureH <= 0 || area.w <= 0 || area.h <= 0) return area;
  float scale = std::min(area.w / pictureW, area.h / pictureH);
  float w = pictureW * scale, h = pictureH * scale;
  return {area.x + (area.w - w) / 2, area.y + (area.h - h) / 2, w, h};
}

void drawFitted(ImDrawList* dl, const ui::Bitmap& b, ui::Rect area, float radius) {
  ui::Rect r = fitted(area, float(b.Width()), float(b.Height()));
  bool fills = r.w >= area.w - 0.5f && r.h >= area.h - 0.5f;
  if (radius > 0 && fills) {
    dl->AddImageRounded(b.ID(), r.Min(), r.Max(), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, radius);
  } else {
    dl->AddImage(b.ID(), r.Min(), r.Max());
  }
}

void playBadge(ImDrawList* dl, ImVec2 center, float edge, float icon, double opacity) {
  if (opacity <= 0) return;
  dl->AddCircleFilled(center, edge / 2, rgba(0, 0, 0, 0.55 * opacity), 32);
  // The play triangle sits a little right of the centre, as its mass does.
  ui::IconGlyph(dl, "play", ImVec2(center.x - icon / 2 + icon * 0.06f, center.y - icon / 2), icon,
                ui::Color::RGBA(255, 255, 255).WithAlpha(uint8_t(std::lround(255 * opacity))));
}

videoPreview& app::previewFor(const std::string& path) {
  if (clipPlayer.path == path) return clipPlayer;
  closePreview();
  clipPlayer = videoPreview{};
  clipPlayer.path = path;
  if (window) clipPlayer.wake = [win = window] { win->Invalidate(); };
  if (path.empty() || !media::Available() || !window) return clipPlayer;
  clipPlayer.probing = true;
  auto win = window;
  base::Go([this, win, path] {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kProbeLimit);
    auto info = media::Probe(ctx, path);
    cancel();
    win->Update([this, path, info = std::move(info)] {
      if (clipPlayer.path != path) return;  // the preview moved on
      clipPlayer.probing = false;
      if (!info) {
        clipPlayer.err = info.error().Text();
        return;
      }
      clipPlayer.info = *info;
      clipPlayer.probed = true;
    });
  });
  return clipPlayer;
}

void app::closePreview() { clipPlayer.close(); }

void app::videoPreviewWith(ui::Ctx& c, const std::string& path, const std::function<void(ui::Ctx&, float, float)>& poster,
                           std::string_view busy, const builder& overlay, float width) {
  videoPreview& pv = previewFor(path);
  pv.keepRange();
  syncViewer();
  width = std::max(width, 1.0f);
  float height = width * 9 / 16;

  ui::BeginBox(c, {.width = width, .gap = 8}, "preview");
  ImVec2 p = ImGui::GetCursorScreenPos();
  ui::Rect area{p.x, p.y, width, height};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(area.Min(), area.Max(), IM_COL32(0, 0, 0, 255), 8);
  bool clicked = false;
  if (!overlay) {
    clicked = ImGui::InvisibleButton("##play-area", ImVec2(width, height));
    ui::Name(c, "Play or pause preview", area);
  } else {
    ImGui::Dummy(ImVec2(width, height));
  }
  ImVec2 after = ImGui::GetCursorScreenPos();

  dl->PushClipRect(area.Min(), area.Max(), true);
  if (pv.player || pv.held) {
    // While a start is under way the picture it replaces stays.
    auto bitmap = pv.player ? pv.player->view(c) : pv.held->bitmap;
    if (bitmap) drawFitted(dl, *bitmap, area, 8);
    if (pv.cover) drawFitted(dl, *pv.cover, area, 8);
  } else if (poster) {
    ImGui::SetCursorScreenPos(p);
    poster(c, width, height);
  }
  if (!pv.tag.empty()) chip(c, ImVec2(p.x + 10, p.y + 10), pv.tag, false);
  if (overlay) {
    ImGui::SetCursorScreenPos(p);
    ImGui::PushID("overlay");
    overlay(c);
    ImGui::PopID();
  }
  if (!busy.empty()) chip(c, ImVec2(p.x + 10, p.y + height - 34), busy, true);
  if (!overlay && pv.probed && !pv.playing()) playBadge(dl, area.Center(), 48, 22, 1);
  dl->PopClipRect();
  ImGui::SetCursorScreenPos(after);
  if (clicked) pv.togglePlay();

  if (pv.probed) {
    ui::Gap(c);
    ui::BeginRow(c, "preview-transport", 8);
    pv.transport(c, "Scrub preview", false, 11.5f, 32, 60, 30 + 8);
    // Space plays and pauses (the editor has its own keys), unless text is
    // being typed or the keyboard has moved the focus to a control, which
    // takes Space itself.
    if (!editor && ui::KeyPress(ImGui::GetKeyIndex(ImGuiKey_Space)) && !ImGui::GetIO().NavVisible) pv.togglePlay();
    ui::NextInRow(c);
    if (ui::IconButton(c, "picture-in-picture", "Open in viewer", 30, 16)) openViewer();
    ui::EndRow(c);
    if (!pv.err.empty()) {
      ui::Gap(c);
      problemText(c, pv.err, "");
    }
  } else if (!pv.err.empty()) {
    ui::Gap(c);
    problemText(c, "Preview unavailable: " + pv.err, "");
  } else if (!path.empty() && !media::Available()) {
    ui::Gap(c);
    ui::Text(c, "Install ffmpeg to preview video.", {.size = 11.5f, .color = c.theme.mutedText});
  }
  ui::EndBox(c);
}

}  // namespace fernquill
