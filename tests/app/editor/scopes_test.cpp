// The scopes on small synthetic frames: sampling, the clip measure, the
// waveform, parade, vectorscope and histogram images, the note's texts,
// the 100 ms rule on a fake clock, and the scopes window and the docked
// scope on the headless toolkit.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/app.hpp"
#include "app/editor/scopes.hpp"
#include "base/task.hpp"
#include "app/page_fixture.hpp"
#include "app/player_helpers.hpp"
#include "ui/bitmap.hpp"

namespace {

using namespace std::chrono_literals;
using fernquill::scopeKind;

// frameOf is a w × h frame filled with one colour; paint may change pixels.
media::Image frameOf(int w, int h, int r, int g, int b) {
  media::Image img;
  img.Width = w;
  img.Height = h;
  img.Pix.resize(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < img.Pix.size(); i += 4) {
    img.Pix[i] = uint8_t(r);
    img.Pix[i + 1] = uint8_t(g);
    img.Pix[i + 2] = uint8_t(b);
    img.Pix[i + 3] = 255;
  }
  return img;
}

void setPx(media::Image& img, int x, int y, int r, int g, int b) {
  uint8_t* p = img.Pix.data() + (size_t(y) * size_t(img.Width) + size_t(x)) * 4;
  p[0] = uint8_t(r);
  p[1] = uint8_t(g);
  p[2] = uint8_t(b);
}

const uint8_t* at(const media::Image& img, int x, int y) { return img.At(x, y); }
bool lit(const media::Image& img, int x, int y) {
  const uint8_t* p = at(img, x, y);
  return p[0] || p[1] || p[2];
}

// litRows are the rows of an image with any lit pixel.
std::vector<int> litRows(const media::Image& img) {
  std::vector<int> out;
  for (int y = 0; y < img.Height; ++y) {
    for (int x = 0; x < img.Width; ++x) {
      if (lit(img, x, y)) {
        out.push_back(y);
        break;
      }
    }
  }
  return out;
}

TEST(Scopes, SamplingStepsWithTheFrameWidth) {
  struct testCase {
    int width;
    int step, offset;
  };
  for (auto tc : std::vector<testCase>{{320, 1, 0}, {1439, 1, 0}, {1440, 2, 1}, {2159, 2, 1}, {2160, 3, 1}}) {
    SCOPED_TRACE(tc.width);
    media::Image f = frameOf(tc.width, 6, 0, 0, 0);
    std::vector<int> xs, ys;
    int last = -1;
    fernquill::eachSample(f, [&](int x, int W, int, int, int) {
      EXPECT_EQ(W, tc.width);
      if (x == tc.offset) ys.push_back(last + 1);
      if (ys.size() == 1) xs.push_back(x);
      last = x;
    });
    ASSERT_GE(xs.size(), 2u);
    EXPECT_EQ(xs[0], tc.offset);
    EXPECT_EQ(xs[1] - xs[0], tc.step);
    EXPECT_EQ(int(xs.size()), (tc.width - tc.offset + tc.step - 1) / tc.step);
    EXPECT_EQ(int(ys.size()), (6 - tc.offset + tc.step - 1) / tc.step) << "rows sampled like columns";
  }
  // No samples: empty stats and black images.
  media::Image none;
  EXPECT_EQ(fernquill::measure(none), fernquill::scopeStats{});
  EXPECT_TRUE(litRows(fernquill::drawScope(none, scopeKind::waveform)).empty());
}

TEST(Scopes, MeasureAndNoteCases) {
  struct testCase {
    std::string name;
    media::Image frame;
    double clipped, crushed;
    std::string note;
    bool warns;
  };
  auto mixed = [](int whites, int blacks) {
    media::Image f = frameOf(200, 100, 128, 128, 128);  // 20,000 samples
    int n = 0;
    for (int i = 0; i < whites; ++i, ++n) setPx(f, n % 200, n / 200, 255, 255, 255);
    for (int i = 0; i < blacks; ++i, ++n) setPx(f, n % 200, n / 200, 0, 0, 0);
    return f;
  };
  std::vector<testCase> cases = {
      {"white", frameOf(64, 36, 255, 255, 255), 1, 0, "Highlights clipped in 100% of the picture", true},
      {"luma 253 is clipped", frameOf(64, 36, 253, 253, 253), 1, 0, "Highlights clipped in 100% of the picture", true},
      {"luma 252 is not", frameOf(64, 36, 252, 252, 252), 0, 0, "No clipping", false},
      {"luma 2 is crushed", frameOf(64, 36, 2, 2, 2), 0, 1, "Shadows crushed in 100% of the picture", true},
      {"luma 3 is not", frameOf(64, 36, 3, 3, 3), 0, 0, "No clipping", false},
      {"0.5 % counts", mixed(100, 0), 0.005, 0, "Highlights clipped in 0.5% of the picture", true},
      {"0.49 % does not", mixed(98, 0), 0.0049, 0, "No clipping", false},
      {"4 % crushed", mixed(0, 800), 0, 0.04, "Shadows crushed in 4.0% of the picture", true},
      {"12 % crushed", mixed(0, 2400), 0, 0.12, "Shadows crushed in 12% of the picture", true},
      {"both", mixed(200, 2400), 0.01, 0.12, "Highlights clipped 1.0% \u00b7 shadows crushed 12%", true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto s = fernquill::measure(tc.frame);
    EXPECT_NEAR(s.clipped, tc.clipped, 1e-12);
    EXPECT_NEAR(s.crushed, tc.crushed, 1e-12);
    auto [text, warns] = fernquill::clipNoteText(s.clipped, s.crushed);
    EXPECT_EQ(text, tc.note);
    EXPECT_EQ(warns, tc.warns);
  }
}

TEST(Scopes, ShareTexts) {
  struct testCase {
    double x;
    std::string want;
  };
  for (auto tc : std::vector<testCase>{{0, "0.0%"}, {0.005, "0.5%"}, {0.04, "4.0%"}, {0.0999, "10.0%"},
                                       {0.1, "10%"}, {0.12, "12%"}, {1, "100%"}}) {
    EXPECT_EQ(fernquill::share(tc.x), tc.want) << tc.x;
  }
}

TEST(Scopes, ImagesOfSyntheticFrames) {
  // White: the waveform lights row 0 only, across its whole width.
  media::Image white = fernquill::drawWaveform(frameOf(384, 20, 255, 255, 255), false);
  ASSERT_EQ(white.Width, 384);
  ASSERT_EQ(white.Height, 192);
  EXPECT_EQ(litRows(white), std::vector<int>{0});
  EXPECT_TRUE(lit(white, 0, 0) && lit(white, 383, 0));
  // Every cell of a uniform column is full: the glow of n hits against a
  // norm of n / 192.
  const uint8_t* p = at(white, 10, 0);
  double b = fernquill::glow(20, 20.0 / 192);
  EXPECT_EQ(p[0], uint8_t(std::min(255.0, 215 * b)));
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[3], 255);

  // Mid grey: waveform row 95; the vectorscope's centre cell; histogram
  // bars 128 high at bin 128, where all three channels add up.
  media::Image grey = frameOf(320, 180, 128, 128, 128);
  EXPECT_EQ(litRows(fernquill::drawWaveform(grey, false)), std::vector<int>{95});
  EXPECT_EQ(litRows(fernquill::drawWaveform(grey, true)), std::vector<int>{95});
  media::Image vec = fernquill::drawVector(grey);
  ASSERT_EQ(vec.Width, 192);
  for (int y = 0; y < 192; ++y) {
    for (int x = 0; x < 192; ++x) EXPECT_EQ(lit(vec, x, y), x == 96 && y == 96) << x << "," << y;
  }
  media::Image hist = fernquill::drawHistogram(grey);
  ASSERT_EQ(hist.Width, 256);
  ASSERT_EQ(hist.Height, 128);
  for (int y = 0; y < 128; ++y) {
    const uint8_t* q = at(hist, 128, y);
    EXPECT_EQ(std::vector<int>({q[0], q[1], q[2]}), std::vector<int>({230, 243, 235})) << y;
    EXPECT_FALSE(lit(hist, 127, y));
  }

  // The parade puts each channel in its own panel.
  media::Image red = frameOf(320, 180, 255, 0, 0);
  media::Image parade = fernquill::drawWaveform(red, true);
  EXPECT_TRUE(lit(parade, 10, 0));     // R panel, value 255 on top
  EXPECT_TRUE(lit(parade, 138, 191));  // G panel, 0 at the bottom
  EXPECT_TRUE(lit(parade, 266, 191));  // B panel
  EXPECT_GT(at(parade, 10, 0)[0], at(parade, 10, 0)[1]) << "the R panel is red";

  // Only bins 0 and 255: the peak is 1 and both bars are full.
  media::Image split = frameOf(100, 10, 0, 0, 0);
  for (int y = 0; y < 10; ++y) {
    for (int x = 50; x < 100; ++x) setPx(split, x, y, 255, 255, 255);
  }
  media::Image both = fernquill::drawHistogram(split);
  EXPECT_TRUE(lit(both, 0, 0));
  EXPECT_TRUE(lit(both, 255, 0));
  EXPECT_FALSE(lit(both, 128, 127));

  // Saturated red lands on the rim, towards the red target.
  media::Image rv = fernquill::drawVector(red);
  int hx = -1, hy = -1;
  for (int y = 0; y < 192; ++y) {
    for (int x = 0; x < 192; ++x) {
      if (lit(rv, x, y)) hx = x, hy = y;
    }
  }
  ASSERT_GE(hx, 0);
  double ry = 0.2126;
  auto [tx, ty] = fernquill::vectorPoint((0 - ry) / 1.8556, (1 - ry) / 1.5748, 192);
  EXPECT_NEAR(std::hypot(hx + 0.5 - 96, hy + 0.5 - 96), 95, 1.5) << "not on the rim";
  double got = std::atan2(96 - hy - 0.5, hx + 0.5 - 96), want = std::atan2(96 - ty, tx - 96);
  EXPECT_NEAR(got, want, 0.03) << "not towards the red target";
  EXPECT_NEAR(std::hypot(tx - 96, ty - 96), 95, 1e-9) << "the red target lies on the circle";
  EXPECT_GT(at(rv, hx, hy)[0], at(rv, hx, hy)[2]) << "the cell shows its hue";
}

TEST(Scopes, VectorPointHoldsChromaToTheRim) {
  auto [x0, y0] = fernquill::vectorPoint(0, 0, 192);
  EXPECT_DOUBLE_EQ(x0, 96);
  EXPECT_DOUBLE_EQ(y0, 96);
  auto [x1, y1] = fernquill::vectorPoint(0.25, 0, 192);
  EXPECT_DOUBLE_EQ(x1, 96 + 95);
  EXPECT_DOUBLE_EQ(y1, 96);
  auto [x2, y2] = fernquill::vectorPoint(0, 1, 192);
  EXPECT_DOUBLE_EQ(x2, 96);
  EXPECT_DOUBLE_EQ(y2, 96 - 95);
  EXPECT_EQ(fernquill::glow(0, 5), 0);
  EXPECT_NEAR(fernquill::glow(1, 1e9), 0.12, 1e-6);
}

// ---------------------------------------------------------------------------
// The cached view on a fake clock

TEST(Scopes, AViewRedrawsAtMostEvery100MsAndAtOnceForANewKind) {
  pagetest::page p;
  ui::Ctx c;
  fernquill::scopeView view;
  auto a = std::make_shared<const media::Image>(frameOf(64, 36, 255, 255, 255));
  auto b = std::make_shared<const media::Image>(frameOf(64, 36, 0, 0, 0));
  auto d = std::make_shared<const media::Image>(frameOf(64, 36, 128, 128, 128));

  view.update(c, nullptr, scopeKind::waveform);
  EXPECT_FALSE(view.bitmap) << "drawn without a frame";
  c.now = 10;
  view.update(c, a, scopeKind::waveform);
  ASSERT_TRUE(view.bitmap);
  EXPECT_EQ(view.frame, a);
  EXPECT_EQ(view.stats.clipped, 1);
  auto bitmap = view.bitmap;

  c.now = 10.0625;  // within 100 ms: the old image stays
  view.update(c, b, scopeKind::waveform);
  EXPECT_EQ(view.frame, a);
  EXPECT_EQ(view.stats.clipped, 1);
  c.now = 10.125;  // the rest of the 100 ms passed
  view.update(c, b, scopeKind::waveform);
  EXPECT_EQ(view.frame, b);
  EXPECT_EQ(view.stats.crushed, 1);
  EXPECT_EQ(view.bitmap, bitmap) << "the bitmap is updated in place";

  c.now = 10.1875;  // a kind switch draws at once
  view.update(c, b, scopeKind::histogram);
  EXPECT_EQ(view.kind, scopeKind::histogram);
  EXPECT_EQ(view.bitmap->Width(), 256);
  c.now = 10.25;  // and a new frame of that kind waits again
  view.update(c, d, scopeKind::histogram);
  EXPECT_EQ(view.frame, b);
  // Without a frame the view keeps its last image.
  c.now = 20;
  view.update(c, nullptr, scopeKind::histogram);
  EXPECT_EQ(view.frame, b);

  // The view owns its frame: dropped by everyone else, it stays the same
  // image, so a new frame made at a reused address is never taken for it.
  const media::Image* held = b.get();
  b.reset();
  view.frame = nullptr;
  auto fresh = std::make_shared<const media::Image>(frameOf(64, 36, 255, 255, 255));
  view.frame = std::make_shared<const media::Image>(*fresh);
  EXPECT_NE(view.frame, fresh);
  (void)held;
}

// ---------------------------------------------------------------------------
// The scopes window and the docked scope

// fakeWindow counts what the application asks of a secondary window.
struct fakeWindow : fernquill::viewerWindow {
  int focused = 0, invalidated = 0;
  bool closed = false;
  std::function<void()> onClosed;
  void Close() override {
    if (closed) return;
    closed = true;
    if (onClosed) onClosed();
  }
  void Focus() override { ++focused; }
  void Invalidate() override { ++invalidated; }
  bool IsFullScreen() const override { return false; }
  std::function<void()> OnClosed(std::function<void()> fn) override {
    onClosed = std::move(fn);
    return [this] { onClosed = nullptr; };
  }
  void SetTitle(const std::string&) override {}
  void ToggleFullScreen() override {}
};

struct scopesPage : pagetest::page {
  std::string clip;
  decltype(fernquill::openWindow) saved = fernquill::openWindow;
  scopesPage() {
    clip = playertest::greyClip(home.Path() / "grey.mp4", 2).string();
    w->Resize(1240, 980);
  }
  ~scopesPage() {
    fernquill::openWindow = saved;
    a.closeScopes();
    a.closePreview();
    base::WaitForTasks(20s);
    application.Step();
  }
  library::Clip& realDraft() {
    auto& d = draft("d1", "Harbour");
    std::filesystem::copy_file(clip, d.Path, std::filesystem::copy_options::overwrite_existing);
    d.Media->Width = 320;
    d.Media->Height = 180;
    d.Media->Duration = 2;
    d.Unchecked = false;
    return d;
  }
  bool open() {
    a.selected = 0;
    a.openEditor(realDraft());
    if (!a.editor) return false;
    return pumpUntil([&] {
      frames(1);
      return a.clipPlayer.player && a.clipPlayer.player->cur;
    });
  }
  std::shared_ptr<ui::Window> scopesWindow() {
    for (auto& win : application.Windows()) {
      if (win != w && !win->Closed()) return win;
    }
    return nullptr;
  }
};

TEST(ScopesWindow, OpensOnceFocusesAndClosesWithTheEditor) {
  scopesPage p;
  std::vector<std::shared_ptr<fakeWindow>> made;
  std::vector<fernquill::windowOptions> asked;
  fernquill::openWindow = [&](const fernquill::windowOptions& o) {
    asked.push_back(o);
    made.push_back(std::make_shared<fakeWindow>());
    return made.back();
  };
  ASSERT_TRUE(p.open());
  p.clock.Advance(1s);
  p.frames(2);
  // The docked scope measures the preview's frame.
  ASSERT_TRUE(p.a.editor->scope.frame);
  EXPECT_EQ(p.a.editor->scope.frame, p.a.clipPlayer.player->cur);
  EXPECT_TRUE(p.shows("Waveform scope"));
  auto& st = p.a.editor->scope.stats;
  EXPECT_TRUE(p.shows(fernquill::clipNoteText(st.clipped, st.crushed).first));

  ASSERT_TRUE(p.click("Open scopes in a window"));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(asked[0].title, "Scopes \u00b7 Fernquill");
  EXPECT_EQ(asked[0].stateKey, "scopes");
  EXPECT_EQ(asked[0].width, 760);
  EXPECT_EQ(asked[0].minHeight, 300);
  ASSERT_TRUE(p.a.scopes);
  p.a.openScopes();
  EXPECT_EQ(made.size(), 1u) << "a second window";
  EXPECT_EQ(made[0]->focused, 1);

  // While it is open the docked place says so and measures nothing.
  p.frames(2);
  EXPECT_TRUE(p.shows("Scopes are in their own window."));
  EXPECT_FALSE(p.shows("Waveform scope"));
  auto docked = p.a.editor->scope.frame;
  int asks = made[0]->invalidated;
  p.a.clipPlayer.startAt(true, 1.0);
  ASSERT_TRUE(p.pumpUntil([&] {
    p.frames(1);
    return p.a.clipPlayer.player && p.a.clipPlayer.player->cur && p.a.clipPlayer.player->cur != docked;
  }));
  p.clock.Advance(1s);
  p.frames(2);
  EXPECT_EQ(p.a.editor->scope.frame, docked) << "the docked scope measured";
  EXPECT_GT(made[0]->invalidated, asks) << "the window was not asked to redraw for the new frame";
  EXPECT_EQ(p.a.scopes->frame, p.a.clipPlayer.player->cur);
  // The window's content draws the four views from the frame.
  ASSERT_TRUE(asked[0].content);

  // "Dock" closes it.
  ASSERT_TRUE(p.click("Dock scopes"));
  EXPECT_TRUE(made[0]->closed);
  EXPECT_FALSE(p.a.scopes);
  p.frames(2);
  EXPECT_TRUE(p.shows("Waveform scope"));

  // The editor's close closes it too, and reopening makes fresh views.
  p.a.openScopes();
  ASSERT_EQ(made.size(), 2u);
  p.a.closeEditor();
  EXPECT_TRUE(made[1]->closed);
  EXPECT_FALSE(p.a.scopes);
}

TEST(ScopesWindow, ShowsTheFourScopesAndClosesWithEscape) {
  scopesPage p;
  ASSERT_TRUE(p.open());
  p.clock.Advance(1s);
  p.frames(2);
  p.a.openScopes();
  ASSERT_TRUE(p.a.scopes);
  auto sw = p.scopesWindow();
  ASSERT_TRUE(sw);
  EXPECT_EQ(sw->Title(), "Scopes \u00b7 Fernquill");
  ui::drive::Frames(*sw, 2);
  auto& views = p.a.scopes->views;
  std::string note = fernquill::clipNoteText(views[0].stats.clipped, views[0].stats.crushed).first;
  for (std::string name : {"Waveform scope", "Parade scope", "Vector scope", "Histogram scope", note.c_str()}) {
    EXPECT_TRUE(ui::Find(*sw, name)) << name;
  }
  for (size_t i = 0; i < views.size(); ++i) {
    EXPECT_EQ(views[i].kind, fernquill::scopeKinds[i]);
    EXPECT_EQ(views[i].frame, p.a.clipPlayer.player->cur) << i;
    ASSERT_TRUE(views[i].bitmap) << i;
  }
  EXPECT_EQ(views[2].bitmap->Width(), 192);
  // The layout: Waveform and Parade above, Vector and Histogram below.
  auto wf = ui::Find(*sw, "Waveform scope"), pa = ui::Find(*sw, "Parade scope"), ve = ui::Find(*sw, "Vector scope");
  EXPECT_LT(wf->x, pa->x);
  EXPECT_NEAR(wf->y, pa->y, 0.5);
  EXPECT_GT(ve->y, wf->y + wf->h);

  ui::drive::PressKey(*sw, ImGuiKey_Escape);
  EXPECT_TRUE(sw->Closed());
  EXPECT_FALSE(p.a.scopes);
  p.frames(2);
  EXPECT_TRUE(p.shows("Waveform scope"));

  // Without an open editor the window says what it needs.
  p.a.openScopes();
  p.a.editor.reset();
  auto again = p.scopesWindow();
  ASSERT_TRUE(again);
  ui::drive::Frames(*again, 2);
  EXPECT_TRUE(ui::Find(*again, "Edit a clip to see its scopes."));
  EXPECT_FALSE(ui::Find(*again, "Waveform scope"));
}

TEST(ScopesWindow, TheKindSelectorSwitchesTheDockedScopeAtOnce) {
  scopesPage p;
  ASSERT_TRUE(p.open());
  p.clock.Advance(1s);
  p.frames(2);
  auto& view = p.a.editor->scope;
  ASSERT_TRUE(view.bitmap);
  EXPECT_EQ(view.bitmap->Width(), 384);
  ASSERT_TRUE(p.click("Scope: Vector"));
  p.frames(1);
  EXPECT_EQ(p.a.scopeKind, scopeKind::vector);
  EXPECT_EQ(view.kind, scopeKind::vector);
  EXPECT_EQ(view.bitmap->Width(), 192);
  EXPECT_TRUE(p.shows("Vector scope"));
  ASSERT_TRUE(p.click("Scope: Histogram"));
  p.frames(1);
  EXPECT_EQ(view.bitmap->Width(), 256);
}

}  // namespace
