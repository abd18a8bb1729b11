// Timing one page's frames in the headless toolkit.
#pragma once

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "ui/app.hpp"
#include "ui/widgets.hpp"

namespace benchsupport {

// pageFrameMs settles the window's layouts, atlas and fades, makes sure the
// page shows every named item (the figure means something only when the
// page is really there; the benchmark stops otherwise) and gives the CPU
// milliseconds of one frame.
inline double pageFrameMs(ui::Window& w, const std::string& bench, const std::vector<std::string>& names) {
  for (int i = 0; i < 20; ++i) w.Frame();
  for (const auto& name : names) {
    if (!ui::Find(w, name)) {
      fmt::print(stderr, "{}: the page does not show \"{}\"\n", bench, name);
      std::exit(1);
    }
  }
  const int frames = sized(300, 10);
  double start = cpuSeconds();
  for (int i = 0; i < frames; ++i) w.Frame();
  return (cpuSeconds() - start) * 1000 / frames;
}

}  // namespace benchsupport
