#include "ui/motion.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/fonts.hpp"
#include "ui/inputs.hpp"

namespace ui {

namespace {

struct springState {
  bool started = false;
  float value = 0, velocity = 0;
  double last = 0;
};

struct colorSpringState {
  bool started = false;
  float value[4]{}, velocity[4]{};
  double last = 0;
};

struct figureState {
  std::string shown, old;
  double since = -1;  // when the text last changed; -1: not fading
};

// Within a thousandth of its target and nearly still, a spring stops.
constexpr float kRest = 1e-3f, kRestSpeed = 1e-2f;

}  // namespace

void SpringStep(float& value, float& velocity, float target, double dt, double duration) {
  if (duration <= 0 || dt <= 0) {
    if (duration <= 0) {
      value = target;
      velocity = 0;
    }
    return;
  }
  // x(t) = target + (x0 + (v0 + ω·x0)·t)·e^(−ωt) with x measured from the
  // target; ω puts the remaining distance under 0.1 % after duration.
  double omega = 9.23 / duration;
  double x0 = value - target, v0 = velocity;
  double e = std::exp(-omega * dt);
  double k = v0 + omega * x0;
  double x = (x0 + k * dt) * e;
  double v = (k - omega * (x0 + k * dt)) * e;
  value = float(target + x);
  velocity = float(v);
  if (std::abs(value - target) < kRest && std::abs(velocity) < kRestSpeed) {
    value = target;
    velocity = 0;
  }
}

float Spring(Ctx& c, std::string_view key, float target, double duration) {
  auto& s = Local<springState>(c, key);
  if (!s.started) {
    s = {true, target, 0, c.now};
    return target;
  }
  double dt = std::max(0.0, c.now - s.last);
  s.last = c.now;
  SpringStep(s.value, s.velocity, target, dt, duration);
  if (s.value != target) c.RedrawIn(1.0 / 60);
  return s.value;
}

Color SpringColor(Ctx& c, std::string_view key, Color target, double duration) {
  auto& s = Local<colorSpringState>(c, key);
  const float want[4] = {float(target.r), float(target.g), float(target.b), float(target.a)};
  if (!s.started) {
    s.started = true;
    for (int i = 0; i < 4; ++i) {
      s.value[i] = want[i];
      s.velocity[i] = 0;
    }
    s.last = c.now;
    return target;
  }
  double dt = std::max(0.0, c.now - s.last);
  s.last = c.now;
  bool moving = false;
  uint8_t out[4];
  for (int i = 0; i < 4; ++i) {
    // Channels run on the 0–255 scale: the spring's rest threshold is a
    // thousandth of a level, far below one visible step.
    SpringStep(s.value[i], s.velocity[i], want[i], dt, duration);
    if (s.value[i] != want[i]) moving = true;
    out[i] = uint8_t(std::clamp(std::lround(s.value[i]), 0L, 255L));
  }
  if (moving) c.RedrawIn(1.0 / 60);
  return Color::RGBA(out[0], out[1], out[2], out[3]);
}

Rect Figure(Ctx& c, std::string_view key, std::string_view text, const TextStyle& style) {
  auto& s = Local<figureState>(c, key);
  if (s.shown != text) {
    if (!s.shown.empty()) {
      s.old = s.shown;
      s.since = c.now;
    }
    s.shown = std::string(text);
  }
  double t = 1;
  if (s.since >= 0) {
    t = (c.now - s.since) / kFigureFade;
    if (t >= 1) {
      t = 1;
      s.since = -1;
      s.old.clear();
    } else {
      c.RedrawIn(1.0 / 60);
    }
  }
  Color color = style.color.value_or(c.theme.text);
  if (t < 1 && !s.old.empty()) {
    // The old figure where the new one goes, on one line.
    ImFont* f = Font(style.size, style.weight, style.tabular);
    ImVec2 pos = ImGui::GetCursorScreenPos();
    float y = pos.y + (style.size * 1.3f - style.size) / 2;
    if (f) {
      ImGui::GetWindowDrawList()->AddText(f, style.size, ImVec2(pos.x, y), color.Alpha(1 - t).U32(), s.old.data(),
                                          s.old.data() + s.old.size());
    }
  }
  TextStyle now = style;
  now.color = color.Alpha(t);
  return Text(c, text, now);
}

}  // namespace ui
