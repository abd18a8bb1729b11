#include "media/framing.hpp"

#include <gtest/gtest.h>

#include "media/model_helpers.hpp"

namespace media {
namespace {

using testing_model::VideoDetails;

Details video(int64_t w, int64_t h) { return VideoDetails(w, h); }

Analysis bars(int64_t x, int64_t y, int64_t w, int64_t h) {
  Analysis a;
  a.CropX = x;
  a.CropY = y;
  a.CropW = w;
  a.CropH = h;
  return a;
}

TEST(Framing, SizeText) { EXPECT_EQ((Size{3840, 2160}.String()), "3840×2160"); }

TEST(Framing, BaseRect) {
  struct Case {
    int64_t w, h;
    Rect want;
  } cases[] = {
      {3840, 2160, {0, 0, 3840, 2160}}, {1920, 800, {249, 0, 1422, 800}},   {1080, 1920, {0, 0, 1080, 1920}},
      {1440, 1080, {0, 135, 1440, 810}}, {3840, 1600, {498, 0, 2844, 1600}}, {4096, 2160, {128, 0, 3840, 2160}},
      {2160, 3840, {0, 0, 2160, 3840}},  {1081, 1921, {0, 0, 1080, 1920}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(baseRect(std::nullopt, false, video(c.w, c.h)), c.want) << c.w << "×" << c.h;
  }
}

TEST(Framing, BaseRectInsideBars) {
  // Letterbox bars of 138 pixels in a 1920 × 1080 frame: the bar-free area
  // is wider than 16:9, so the rectangle takes its full height. The crop was
  // measured 640 wide, so each barred edge moves in by one measuring pixel
  // (3 pixels here), onto an even pixel: the area is 142 to 938.
  std::optional<Analysis> a = bars(0, 138, 1920, 804);
  Details d = video(1920, 1080);
  EXPECT_EQ(baseRect(a, true, d), (Rect{253, 142, 1414, 796}));
  // A 3840 × 1600 picture in a UHD frame measured as 276 to 1884 (6-pixel
  // measuring pixels reaching 4 rows into each bar) keeps 282 to 1878.
  EXPECT_EQ(baseRect(bars(0, 276, 3840, 1608), true, video(3840, 2160)), (Rect{502, 282, 2836, 1596}));
  // A pillarbox: only the left and right edges move.
  EXPECT_EQ(baseRect(bars(240, 0, 1440, 1080), true, d), (Rect{244, 138, 1432, 804}));
  // A crop the analysis already drew inside the bars is used as it is.
  Analysis inside = bars(0, 142, 1920, 796);
  inside.CropInside = true;
  EXPECT_EQ(baseRect(inside, true, d), (Rect{253, 142, 1414, 796}));
  inside.CropY = 138;
  inside.CropH = 804;
  EXPECT_EQ(baseRect(inside, true, d), (Rect{246, 138, 1428, 804}));
  EXPECT_EQ(baseRect(a, false, d), (Rect{0, 0, 1920, 1080}));
  // Bars without an analysis fall back to the whole frame.
  EXPECT_EQ(baseRect(std::nullopt, true, d), (Rect{0, 0, 1920, 1080}));
}

TEST(Framing, CropsBars) {
  Details d = video(1920, 1080);
  std::optional<Analysis> letterbox = bars(0, 138, 1920, 810);
  std::optional<Analysis> uneven = bars(200, 0, 1620, 1080);  // 200 left, 100 right
  std::optional<Analysis> slight = bars(10, 0, 1900, 1080);   // under 2 %
  struct Case {
    const char* name;
    std::optional<Analysis> analysis;
    std::string choice;
    bool want;
  } cases[] = {
      {"no analysis", std::nullopt, "crop", false},
      {"auto letterbox", letterbox, "", true},
      {"keep letterbox", letterbox, "keep", false},
      {"crop letterbox", letterbox, "crop", true},
      {"auto uneven", uneven, "", false},
      {"crop uneven", uneven, "crop", true},
      {"crop slight", slight, "crop", false},
      {"crop nothing found", Analysis{}, "crop", false},
  };
  for (const auto& c : cases) {
    Edit e;
    e.Bars = c.choice;
    EXPECT_EQ(CropsBars(c.analysis, d, e), c.want) << c.name;
  }
}

TEST(Framing, Straightened) {
  Details d = video(3840, 2160);
  Rect full{0, 0, 3840, 2160};
  EXPECT_EQ(straightened(full, false, 0, d), full);
  EXPECT_EQ(straightened(full, false, 2.5, d), (Rect{136, 76, 3566, 2006}));
  EXPECT_EQ(straightened(full, false, -2.5, d), (Rect{136, 76, 3566, 2006}));
  EXPECT_EQ(straightened(full, false, 1, d), (Rect{58, 32, 3724, 2094}));
  EXPECT_EQ(straightened({0, 0, 1920, 1080}, false, 1, video(1920, 1080)), (Rect{28, 16, 1862, 1046}));
  // With bars the room is the rectangle's distance from the frame's centre.
  Rect inside{0, 138, 1920, 804};
  Rect got = straightened(inside, true, 2, video(1920, 1080));
  EXPECT_LE(got.H, 804);
  EXPECT_GE(got.Y, 138);
  EXPECT_NEAR(got.Y + got.H / 2, 540, 1);
}

TEST(Framing, ZoomAreaUsesNormalisedAngle) {
  Details d = video(3840, 2160);
  Edit e;
  e.Rotate = 2.46;  // normalises to 2.5
  EXPECT_EQ(ZoomArea(std::nullopt, d, e), (Rect{136, 76, 3566, 2006}));
}

TEST(Framing, MaxZoom) {
  struct Case {
    int64_t w, h;
    double want;
  } cases[] = {{1920, 1080, 1}, {3840, 2160, 2}, {2560, 1440, 2560.0 / 1920}, {1280, 720, 1}, {2160, 3840, 2}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(MaxZoom(std::nullopt, video(c.w, c.h), Edit{}), c.want) << c.w << "×" << c.h;
  }
}

TEST(Framing, MaxStraighten) {
  EXPECT_EQ(MaxStraighten(std::nullopt, video(1920, 1080), Edit{}), 0);
  EXPECT_EQ(MaxStraighten(std::nullopt, video(3840, 2160), Edit{}), 10);
  // In between the answer is the largest tenth whose area is still HD.
  Details d = video(2200, 1238);
  double max = MaxStraighten(std::nullopt, d, Edit{});
  EXPECT_GT(max, 1);
  EXPECT_LT(max, 10);
  EXPECT_EQ(max, std::floor(max * 10 + 1e-9) / 10);
  Edit e;
  e.Rotate = max;
  EXPECT_GE(ZoomArea(std::nullopt, d, e).W, 1900);
  e.Rotate = max + 0.2;
  EXPECT_LT(ZoomArea(std::nullopt, d, e).W, 1900);
}

TEST(Framing, CropBox) {
  Rect r{100, 50, 1600, 900};
  Edit e;
  EXPECT_EQ(CropBox(r, e), (CropWindow{100, 50, 1600, 900}));
  e.Zoom = 2;
  EXPECT_EQ(CropBox(r, e), (CropWindow{500, 275, 800, 450}));
  e.PanX = -1;
  e.PanY = 5;  // clamped to the bottom
  EXPECT_EQ(CropBox(r, e), (CropWindow{100, 500, 800, 450}));
}

TEST(Framing, PanZoomForInvertsCropBox) {
  Rect r{100, 50, 1600, 900};
  Edit e;
  e.Zoom = 3;
  e.PanX = 0.4;
  PanZoomFor(e, r, 100, 50, 1600);
  EXPECT_EQ(e.Zoom, 0);
  EXPECT_EQ(e.PanX, 0);
  EXPECT_EQ(CropBox(r, e), (CropWindow{100, 50, 1600, 900}));

  PanZoomFor(e, r, 900, 50, 800);
  EXPECT_EQ(e.Zoom, 2);
  EXPECT_DOUBLE_EQ(e.PanX, 1);
  EXPECT_DOUBLE_EQ(e.PanY, -1);
  CropWindow back = CropBox(r, e);
  EXPECT_DOUBLE_EQ(back.X, 900);
  EXPECT_DOUBLE_EQ(back.Y, 50);
  EXPECT_DOUBLE_EQ(back.W, 800);

  PanZoomFor(e, r, 300, 200, 1000);
  EXPECT_EQ(e.Zoom, 1.6);
  CropWindow w = CropBox(r, e);
  EXPECT_NEAR(w.X, 300, 1e-9);
  EXPECT_NEAR(w.Y, 200, 1e-9);

  // A window drawn past the edge pans to the edge.
  PanZoomFor(e, r, -400, 2000, 800);
  EXPECT_EQ(e.PanX, -1);
  EXPECT_EQ(e.PanY, 1);
}

}  // namespace
}  // namespace media
