// Charts and the painter in the real window under Xvfb, saved as a
// picture for people to look at.
#include <gtest/gtest.h>
#include "support/screenshot.hpp"

#include <cmath>
#include <numbers>

#include "support/testing.hpp"
#include "ui/app.hpp"
#include "ui/charts.hpp"
#include "ui/painter.hpp"
#include "ui/widgets.hpp"

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// discPixels is a small colour disc: hue around, white in the middle.
std::vector<uint8_t> discPixels(int n) {
  std::vector<uint8_t> px(size_t(n) * n * 4);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // Maps the pixel to -1..1 around the centre with y pointing up, while rows count down. For n
      // = 128, column 0 is -1, column 64 is 0 and column 127 is about 0.98.
      float x = (j - n / 2.0f) / (n / 2.0f), y = (n / 2.0f - i) / (n / 2.0f);
      // The distance is capped at 1, so the corners outside the circle keep full saturation. They
      // are cut off when the disc is drawn with a radius.
      float hue = std::atan2(y, x), sat = std::min(1.0f, std::hypot(x, y));
      uint8_t* p = &px[(size_t(i) * n + j) * 4];
      for (int k = 0; k < 3; ++k) {
        // Red, green and blue are cosines a third of a turn apart. At hue 0 they are 1, 0.25 and
        // 0.25; on the rim the mix below turns that into 255, 102 and 102, and in the centre,
        // where sat is 0, every channel is 255.
        float ch = 0.5f + 0.5f * std::cos(hue - float(k) * 2 * pi / 3);
        p[k] = uint8_t(255 * (1 - sat * (1 - ch) * 0.8f));
      }
      p[3] = 255;
    }
  }
  return px;
}

// paintCurves paints a curve plot: grid, diagonal, a lifted trace and its points.
void paintCurves(ui::Painter& p) {
  const ui::Rect& b = p.Bounds();
  p.FillRect(b, ui::Color::Hex("#0b0b0d"), 6);
  // The 10 pixel margin leaves room for the end points, whose circles reach beyond the plot area.
  ui::Rect in{b.x + 10, b.y + 10, b.w - 20, b.h - 20};
  for (int i = 0; i <= 4; ++i) {
    float x = in.x + in.w * float(i) / 4, y = in.y + in.h * float(i) / 4;
    p.Line({x, in.y}, {x, in.y + in.h}, ui::Color::RGBA(255, 255, 255).Alpha(0.09));
    p.Line({in.x, y}, {in.x + in.w, y}, ui::Color::RGBA(255, 255, 255).Alpha(0.09));
  }
  p.Line({in.x, in.y + in.h}, {in.x + in.w, in.y}, ui::Color::RGBA(255, 255, 255).Alpha(0.16));
  std::vector<ImVec2> trace;
  for (int k = 0; k <= 96; ++k) {
    // The curve is the diagonal plus a sine: 0.25 becomes 0.37, 0.75 becomes 0.63, and the middle
    // and both ends stay on the diagonal. Screen y grows downwards, hence the 1 - y when placing
    // it.
    float x = float(k) / 96, y = x + 0.12f * std::sin(x * 2 * pi);
    trace.emplace_back(in.x + x * in.w, in.y + (1 - y) * in.h);
  }
  p.Polyline(trace, ui::Color::Hex("#f38ba8"), 1.75f);
  for (float x : {0.0f, 0.25f, 0.75f, 1.0f}) {
    // Must use the same formula as the trace, or the points would sit beside the line.
    ImVec2 at(in.x + x * in.w, in.y + (1 - (x + 0.12f * std::sin(x * 2 * pi))) * in.h);
    // Filled with the background colour first, so the trace doesn't show through the ring.
    p.FillCircle(at, 4.5f, ui::Color::Hex("#0b0b0d"));
    p.StrokeCircle(at, 4.5f, ui::Color::Hex("#f38ba8"), 1.75f);
  }
}

// paintWheel paints a colour wheel: the disc clipped to a circle, a ring,
// a cross and a puck.
void paintWheel(ui::Painter& p, const ui::Bitmap& disc, const ui::Theme& t) {
  const ui::Rect& b = p.Bounds();
  ImVec2 c = b.Center();
  // The radius comes from the width alone, so the bounds have to be square for the disc to be
  // round.
  float r = b.w / 2;
  p.Image(disc, b, {.radius = r});
  p.StrokeCircle(c, r, t.border);
  p.Line({c.x - r, c.y}, {c.x + r, c.y}, ui::Color::RGBA(255, 255, 255).Alpha(0.22));
  p.Line({c.x, c.y - r}, {c.x, c.y + r}, ui::Color::RGBA(255, 255, 255).Alpha(0.22));
  // The puck sits 0.4 of the radius to the right and 0.3 up, half a radius from the centre: with a
  // radius of 60 that is 24 and 18 pixels.
  ImVec2 puck(c.x + r * 0.4f, c.y - r * 0.3f);
  p.Line(c, puck, ui::Color::RGBA(255, 255, 255).Alpha(0.7), 1.5f);
  p.FillCircle(puck, 5.5f, ui::Color::RGBA(255, 255, 255));
  p.StrokeCircle(puck, 5.5f, ui::Color::RGBA(0, 0, 0).Alpha(0.55));
  // The label is drawn below the bounds, so the caller has to leave space there.
  p.Text({b.x + b.w / 2, b.y + b.h + 6}, "Midtones", t.mutedText, {.size = 11.5f, .weight = ui::SemiBold, .align = ui::Align::Center});
}

// paintShapes paints a path with curves and a filled star.
void paintShapes(ui::Painter& p, const ui::Theme& t) {
  const ui::Rect& b = p.Bounds();
  p.MoveTo({b.x + 10, b.y + b.h - 10})
      .CurveTo({b.x + 40, b.y + 10}, {b.x + 80, b.y + 10}, {b.x + 110, b.y + b.h / 2})
      .QuadTo({b.x + 130, b.y + b.h}, {b.x + 150, b.y + 20})
      .Stroke(t.accent, 2);
  // Three points joined back to the start: two along the top and one at the bottom.
  p.MoveTo({b.x + 170, b.y + 20}).LineTo({b.x + 230, b.y + 20}).LineTo({b.x + 200, b.y + b.h - 10}).Close().Fill(t.warning);
  p.ArcTo({b.x + 280, b.y + b.h / 2}, 30, -pi / 2, pi).Stroke(t.success, 4);
  p.StrokeRect({b.x + 330, b.y + 15, 80, b.h - 30}, ui::Color::RGBA(255, 255, 255).Alpha(0.9), 1.5f);
}

TEST(RealWindow, DrawsChartsAndThePainter) {
  testing_support::ScopedHome home;
  ui::Application app;
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  // The chart states and the disc live outside the content function because it runs again for each
  // frame and they have to last between frames.
  ui::ChartState earnings, status;
  std::shared_ptr<ui::Bitmap> disc;
  app.OnReady([&] {
    auto w = app.NewWindow({.title = "Charts", .width = 900, .height = 640});
    ASSERT_NE(w, nullptr);
    disc = ui::Bitmap::FromRGBA(128, 128, discPixels(128));
    w->SetContent([&](ui::Ctx& c) {
      ui::BeginBox(c, {.padding = ui::Pad::All(24), .gap = 14});
      ui::Text(c, "Earnings per month, last 12 months", {.size = 15, .weight = ui::Bold});
      ui::Gap(c);
      std::vector<std::string> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
      // The values pair with the months by position, so both lists need twelve entries. Two months
      // are 0, which puts empty bars in the picture.
      std::vector<ui::BarSeries> series{{"earned", "Earned", {12.5, 40, 0, 88.2, 130, 96, 54, 0, 210.75, 160, 35, 72}, c.theme.accent}};
      ui::BarChart(c, "Earnings per month, last 12 months", earnings, months, series,
                   {.height = 160, .legend = false, .axisFormat = [](double v) { return "$" + std::to_string(int(v)); }});
      ui::Gap(c);
      ui::BeginRow(c, "lower", 28);
      std::vector<ui::DonutSlice> slices{{"Online", "Online 42", 42, ui::Color::Hex("#4e9f49")},
                                         {"In review", "In review 9", 9, ui::Color::Hex("#9a6fe0")},
                                         {"Offline", "Offline 3", 3, ui::Color::Hex("#b98222")},
                                         {"Rejected", "Rejected 6", 6, ui::Color::Hex("#e04f73")}};
      // The group makes the whole chart count as one item for the row's layout.
      ImGui::BeginGroup();
      ui::DonutChart(c, "Submitted footage by status", status, slices,
                     {.size = 180, .legend = false, .centerLabel = "clips"});
      ImGui::EndGroup();
      ui::NextInRow(c);
      ui::Canvas(c, "curve", {200, 180}, paintCurves);
      ui::NextInRow(c);
      ui::Canvas(c, "wheel", {120, 140}, [&](ui::Painter& p) {
        // The canvas is 120x140 but the wheel gets only the top 120x120, which keeps it round. Its
        // label starts at 126 and fits into the remaining strip.
        ui::Painter wheel(p.List(), {p.Bounds().x, p.Bounds().y, 120, 120});
        paintWheel(wheel, *disc, c.theme);
      });
      ui::EndRow(c);
      ui::Gap(c);
      ui::BeginRow(c, "legend", 28);
      // Uses the same state and slices as the donut above, but in a smaller size and without
      // turning the legend off.
      ui::DonutChart(c, "Legend", status, slices, {.size = 90, .hole = 0.55f});
      ui::NextInRow(c);
      ui::Canvas(c, "shapes", {430, 90}, [&](ui::Painter& p) { paintShapes(p, c.theme); });
      ui::EndRow(c);
      ui::EndBox(c);
    });
    // Posted so that it runs from the loop after the ready callback. Several frames are drawn
    // before the capture because layout uses sizes measured in the frame before. The window is
    // captured by value, which keeps it alive until then.
    app.Post([&, w] {
      for (int i = 0; i < 4; ++i) w->Frame();
      pixels = w->Screenshot(width, height);
      app.Quit();
    });
  });
  auto st = app.Run();
  ASSERT_TRUE(st) << st.error().Text();
  // Checked before the pixels are used, since the picture is saved with these dimensions.
  ASSERT_EQ(width, 900);
  ASSERT_EQ(height, 640);
  // The accent of the bars and the donut's green are on screen.
  auto seen = [&](ui::Color want) {
    // Looks through the RGBA pixels for one close match and ignores alpha. The tolerance of 2 per
    // channel absorbs rounding. It shows that a colour was drawn, not where, and gives false for
    // an empty picture.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
      if (std::abs(pixels[i] - want.r) <= 2 && std::abs(pixels[i + 1] - want.g) <= 2 && std::abs(pixels[i + 2] - want.b) <= 2) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(seen(ui::DefaultTheme().accent)) << "bars";
  EXPECT_TRUE(seen(ui::Color::Hex("#4e9f49"))) << "the donut's online slice";
  EXPECT_TRUE(seen(ui::Color::Hex("#e04f73"))) << "the donut's rejected slice";
  // The colour checks above don't end the test when they fail, so the picture is still written and
  // can show what went wrong.
  testing_support::SaveScreenshot("charts.png", pixels, width, height);
}

}  // namespace
