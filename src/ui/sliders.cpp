#include "ui/sliders.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/inputs.hpp"
#include "ui/keys.hpp"
#include "ui/state.hpp"

namespace ui {

namespace {

ImU32 col(Color c) { return c.U32(); }

// rangeGrab is a range slider's hold on one of its handles.
struct rangeGrab {
  int which = 0;      // none, the low or high handle, or either until the pointer moves
  float pressX = 0;   // where the press was
  float offset = 0;   // pointer x less the held handle's centre
  bool moved = false; // the pointer has moved since the press
};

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

  // The grab: which handle a press took and how far from its centre, so
  // that the handle keeps its place under the pointer instead of jumping
  // to it. A press where both handles lie takes neither until the pointer
  // moves: left takes the low handle, right the high one.
  enum grab : int { none, low, high, either };
  auto& g = Local<rangeGrab>(c, "grab");
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  auto handleRect = [&](double v) { return Rect{xOf(v) - handle / 2, p.y + (h - handle) / 2 - 2, handle, handle + 4}; };
  Rect loRect = handleRect(lo), hiRect = handleRect(hi);
  bool held = false;
  auto button = [&](const char* key, const Rect& r, std::string_view name, int which) {
    ImGui::SetCursorScreenPos(r.Min());
    ImGui::InvisibleButton(key, ImVec2(r.w, r.h));
    if (ImGui::IsItemActivated()) {
      bool onBoth = loRect.Contains(mouse) && hiRect.Contains(mouse);
      g.which = onBoth ? either : which;
      g.pressX = mouse.x;
      g.moved = false;
      g.offset = mouse.x - (r.x + r.w / 2);
    }
    if (ImGui::IsItemActive()) held = true;
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    Name(c, name, r);
  };
  button("##lo", loRect, loName, low);
  button("##hi", hiRect, hiName, high);
  if (!held) g.which = none;

  bool changed = false;
  // Nothing moves until the pointer does: a press alone changes no value.
  if (held && !g.moved && mouse.x != g.pressX) {
    g.moved = true;
    if (g.which == either) {
      g.which = mouse.x < g.pressX ? low : high;
      g.offset = g.pressX - xOf(g.which == low ? lo : hi);
    }
  }
  if (held && g.moved) {
    double& v = g.which == low ? lo : hi;
    double next = valueAt(mouse.x - g.offset);
    next = g.which == low ? std::min(next, hi) : std::max(next, lo);
    if (next != v) {
      v = next;
      changed = true;
    }
  }
  auto knob = [&](double v, bool pressed) {
    dl->AddCircleFilled(ImVec2(xOf(v), cy), handle / 2, col(pressed ? c.theme.accentPressed : c.theme.accent), 20);
    dl->AddCircle(ImVec2(xOf(v), cy), handle / 2, col(c.theme.background), 20, 2);
  };
  knob(lo, held && g.which != high);
  knob(hi, held && g.which != low);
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
