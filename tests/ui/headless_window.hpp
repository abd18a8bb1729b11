// A headless window for widget tests: content drawn for a few frames,
// named items looked up, and the last frame's geometry checked.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string_view>

#include "support/testing.hpp"
#include "ui/harness.hpp"

namespace testing_support {

struct HeadlessWindow {
  ScopedHome home;
  ui::Application app{{.headless = true}};
  std::shared_ptr<ui::Window> w;

  explicit HeadlessWindow(int width = 800, int height = 600)
      : w(app.NewWindow({.title = "widgets", .width = width, .height = height})) {}

  // content sets what every frame draws and draws three frames.
  void content(std::function<void(ui::Ctx&)> fn) {
    w->SetContent(std::move(fn));
    ui::drive::Frames(*w, 3);
  }

  // rect is the rectangle of a named item of the last frame.
  ui::Rect rect(std::string_view name) {
    auto r = ui::Find(*w, name);
    EXPECT_TRUE(r.has_value()) << name;
    return r.value_or(ui::Rect{});
  }

  // finite tells whether every vertex of the last frame lies somewhere.
  bool finite() {
    ImGui::SetCurrentContext(w->ImGui());
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i) {
      for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) {
        if (!std::isfinite(v.pos.x) || !std::isfinite(v.pos.y)) return false;
      }
    }
    return true;
  }
};

}  // namespace testing_support
