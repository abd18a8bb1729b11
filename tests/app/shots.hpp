// Looking at frames in tests: PNG screenshots of real windows for people to
// look at, and the colours a headless frame drew.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/screenshot.hpp"
#include "ui/app.hpp"

namespace apptest {

// saveShot writes the window's last frame to the build's "screenshots".
inline void saveShot(ui::Window& w, const std::string& name) {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels = w.Screenshot(width, height);
  ASSERT_GT(width, 0);
  testing_support::SaveScreenshot(name, pixels, width, height);
}

// drawnColors lists the colours of every vertex of the last frame.
inline std::vector<uint32_t> drawnColors(ui::Window& w) {
  ImGui::SetCurrentContext(w.ImGui());
  std::vector<uint32_t> out;
  ImDrawData* dd = ImGui::GetDrawData();
  for (int i = 0; dd && i < dd->CmdListsCount; ++i) {
    for (auto& v : dd->CmdLists[i]->VtxBuffer) out.push_back(v.col);
  }
  return out;
}

}  // namespace apptest
