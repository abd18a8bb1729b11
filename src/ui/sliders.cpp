#include "ui/sliders.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/keys.hpp"
#include "ui/state.hpp"

namespace ui {

namespace {

ImU32 col(Color c) { return c.U32(); }

double snap(double v, double min, double max, double step) {
  if (step > 0) v = min + std::round((v - min) / step) * step;
  return std::clamp(v, min, max);
}

}  // namespace

SliderResult ValueSlider(Ctx& c, std::string_view name, double& value, double min, double max, double step,
                         float width, float height) {
  SliderResult r;
  ImGui::PushID(name.data(), name.data() + name.size());
  float w = width > 0 ? width : std::max(RoomLeft(c), 1.0f);
  if (height > 0) {
    float pad = std::max(0.0f, (height - ImGui::GetFontSize()) / 2);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, pad));
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, height);
  }
  ImGui::SetNextItemWidth(w);
  double before = value;
  bool moved = ImGui::SliderScalar("##value", ImGuiDataType_Double, &value, &min, &max, "", ImGuiSliderFlags_None);
  if (height > 0) ImGui::PopStyleVar(2);
  if (moved) value = snap(value, min, max, step);
  r.changed = moved && value != before;
  r.doubleClicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  r.active = ImGui::IsItemActive();
  r.rect = LastItem();
  ImGui::PopID();
  Name(c, name, r.rect);
  return r;
}

bool RangeSlider(Ctx& c, std::string_view id, double& lo, double& hi, double min, double max, float width,
                 std::string_view loName, std::string_view hiName) {
  ImGui::PushID(id.data(), id.data() + id.size());
  float w = width > 0 ? width : std::max(RoomLeft(c), 1.0f);
  const float h = 20, handle = 14;
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float trackX = p.x + handle / 2, trackW = std::max(w - handle, 1.0f);
  double span = max > min ? max - min : 1;
  auto xOf = [&](double v) { return trackX + float((std::clamp(v, min, max) - min) / span) * trackW; };
  auto valueAt = [&](float x) { return min + double(std::clamp((x - trackX) / trackW, 0.0f, 1.0f)) * span; };
  float cy = p.y + h / 2;
  dl->AddRectFilled(ImVec2(trackX, cy - 2), ImVec2(trackX + trackW, cy + 2), col(c.theme.border), 2);
  dl->AddRectFilled(ImVec2(xOf(lo), cy - 2), ImVec2(xOf(hi), cy + 2), col(c.theme.accent), 2);

  bool changed = false;
  auto knob = [&](const char* key, double& v, std::string_view name, bool isLo) {
    float x = xOf(v);
    Rect r{x - handle / 2, p.y + (h - handle) / 2 - 2, handle, handle + 4};
    ImGui::SetCursorScreenPos(r.Min());
    ImGui::InvisibleButton(key, ImVec2(r.w, r.h));
    bool held = ImGui::IsItemActive();
    if (ImGui::IsItemHovered() || held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (held && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0)) {
      double next = valueAt(ImGui::GetIO().MousePos.x);
      next = isLo ? std::min(next, hi) : std::max(next, lo);
      if (next != v) {
        v = next;
        changed = true;
      }
    }
    Name(c, name, r);
    dl->AddCircleFilled(ImVec2(xOf(v), cy), handle / 2, col(held ? c.theme.accentPressed : c.theme.accent), 20);
    dl->AddCircle(ImVec2(xOf(v), cy), handle / 2, col(c.theme.background), 20, 2);
  };
  knob("##lo", lo, loName, true);
  knob("##hi", hi, hiName, false);
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(w, h));
  ImGui::PopID();
  return changed;
}

void ClaimKeys(Ctx& c) {
  if (c.window) c.window->ClaimKeys();
}

bool KeyPress(int key, bool shift) {
  const ImGuiIO& io = ImGui::GetIO();
  if (key < 0 || io.WantTextInput) return false;
  if (io.KeyCtrl || io.KeyAlt || io.KeySuper || io.KeyShift != shift) return false;
  return KeyPressed(key);
}

}  // namespace ui
