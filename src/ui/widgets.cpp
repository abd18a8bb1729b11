#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/unicode.hpp"
#include "ui/state.hpp"

namespace ui {

using detail::StateOf;
using detail::WidgetState;

namespace {

constexpr ImGuiWindowFlags rootFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoScrollWithMouse;

WidgetState& state(Ctx& c) { return StateOf(*c.window); }

ImU32 col(Color c) { return c.U32(); }

// applyStyle maps the theme onto Dear ImGui's own style, for the parts of
// ImGui (inputs, scrollbars, tooltips) drawn by ImGui itself.
void applyStyle(const Theme& t) {
  ImGuiStyle& s = ImGui::GetStyle();
  s.WindowPadding = ImVec2(0, 0);
  s.WindowRounding = 0;
  s.WindowBorderSize = 0;
  s.ChildBorderSize = 0;
  s.ChildRounding = 0;
  s.PopupRounding = 8;
  s.PopupBorderSize = 1;
  s.FramePadding = ImVec2(10, 7);
  s.FrameRounding = 8;
  s.FrameBorderSize = 1;
  s.ItemSpacing = ImVec2(0, 0);
  s.ItemInnerSpacing = ImVec2(6, 6);
  s.ScrollbarSize = 10;
  s.ScrollbarRounding = 8;
  s.GrabRounding = 8;
  s.GrabMinSize = 16;
  s.TabRounding = 6;
  s.Alpha = 1;
  s.DisabledAlpha = 0.5f;
  s.AntiAliasedFill = s.AntiAliasedLines = true;
  ImVec4* c = s.Colors;
  c[ImGuiCol_Text] = Vec4(t.text);
  c[ImGuiCol_TextDisabled] = Vec4(t.mutedText);
  c[ImGuiCol_WindowBg] = Vec4(t.background);
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = Vec4(t.surface);
  c[ImGuiCol_Border] = Vec4(t.border);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = Vec4(t.background);
  c[ImGuiCol_FrameBgHovered] = Vec4(t.background);
  c[ImGuiCol_FrameBgActive] = Vec4(t.background);
  c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ScrollbarGrab] = Vec4(t.scrollbar.Alpha(0.6));
  c[ImGuiCol_ScrollbarGrabHovered] = Vec4(t.scrollbar);
  c[ImGuiCol_ScrollbarGrabActive] = Vec4(t.scrollbar);
  c[ImGuiCol_CheckMark] = Vec4(t.accent);
  c[ImGuiCol_SliderGrab] = Vec4(t.accent);
  c[ImGuiCol_SliderGrabActive] = Vec4(t.accentPressed);
  c[ImGuiCol_Button] = Vec4(t.surfaceHover);
  c[ImGuiCol_ButtonHovered] = Vec4(t.surfacePressed);
  c[ImGuiCol_ButtonActive] = Vec4(t.surfacePressed);
  c[ImGuiCol_Header] = Vec4(t.selection);
  c[ImGuiCol_HeaderHovered] = Vec4(t.surfaceHover);
  c[ImGuiCol_HeaderActive] = Vec4(t.surfacePressed);
  c[ImGuiCol_Separator] = Vec4(t.border);
  c[ImGuiCol_TextSelectedBg] = Vec4(t.selection);
  c[ImGuiCol_NavHighlight] = Vec4(t.focus);
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.38f);
  c[ImGuiCol_Tab] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_TabHovered] = Vec4(t.surfaceHover);
  c[ImGuiCol_TabActive] = Vec4(t.surfaceHover);
  c[ImGuiCol_TableHeaderBg] = Vec4(t.surface);
  c[ImGuiCol_TableBorderLight] = Vec4(t.border);
  c[ImGuiCol_TableBorderStrong] = Vec4(t.border);
  c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_TableRowBgAlt] = ImVec4(0, 0, 0, 0);
}

detail::boxFrame* innerBox(Ctx& c) {
  auto& st = state(c);
  return st.boxes.empty() ? nullptr : st.boxes.back();
}

detail::rowFrame* innerRow(Ctx& c) {
  auto& st = state(c);
  return st.rowStack.empty() ? nullptr : &st.rowStack.back();
}

// rightEdge is where the space of the innermost box or row ends.
float rightEdge(Ctx& c) {
  float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  auto* r = innerRow(c);
  // A row's own right edge already holds the boxes around it; only a box
  // opened inside the row limits it further.
  bool rowInside = r && r->boxDepth == state(c).boxes.size();
  if (auto* b = innerBox(c); b && b->outerWidth > 0 && !rowInside) right = std::min(right, b->innerRight);
  if (r) right = std::min(right, r->right + (rowInside ? r->spacerSlack : 0));
  return right;
}

// skipping is true while the current window lays no items out.
bool skipping() { return ImGui::GetCurrentWindowRead()->SkipItems; }

float roomLeft(Ctx& c) { return std::max(0.0f, rightEdge(c) - ImGui::GetCursorScreenPos().x); }

void drawShadow(ImDrawList* dl, ImVec2 a, ImVec2 b, float radius, const Shadow& s) {
  if (s.color.a == 0) return;
  // The shadow is the box moved down by offsetY and grown by spread, its
  // edge blurred over blur: layers from blur/2 inside that edge to blur/2
  // outside it, whose stack ramps the colour from full to nothing.
  const int layers = s.blur > 0 ? 12 : 1;
  double each = 1 - std::pow(1 - s.color.a / 255.0, 1.0 / layers);
  Color layer = s.color.WithAlpha(uint8_t(std::clamp(std::lround(each * 255), 1L, 255L)));
  float innermost = 1 - std::min(b.x - a.x, b.y - a.y) / 2;  // a layer never turns inside out
  for (int i = 0; i < layers; ++i) {
    float t = layers == 1 ? 0.5f : float(i) / float(layers - 1);
    float grow = std::max(s.spread + s.blur * (t - 0.5f), innermost);
    dl->AddRectFilled(ImVec2(a.x - grow, a.y - grow + s.offsetY), ImVec2(b.x + grow, b.y + grow + s.offsetY),
                      col(layer), std::max(0.0f, radius + grow));
  }
}

[[maybe_unused]] std::string key(std::string_view a, std::string_view b = {}) {
  std::string k(a);
  k += b;
  return k;
}

}  // namespace

// ---------------------------------------------------------------------------
// Frames

void BeginFrame(Ctx& c) {
  auto& st = state(c);
  ++st.frame;
  st.names.clear();
  st.seenPrev = std::move(st.seen);
  st.seen.clear();
  st.boxes.clear();
  st.rowStack.clear();
  st.frontModalPrev = std::move(st.frontModal);
  st.frontModal.clear();
  applyStyle(c.theme);
  ImFont* base = Font(c.theme.fontSize);
  if (base) ImGui::PushFont(base);
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##root", nullptr, rootFlags);
}

void EndFrame(Ctx& c) {
  ImGui::End();
  if (Font(c.theme.fontSize)) ImGui::PopFont();
  auto& st = state(c);
  // Lookups by name see the frame just finished.
  st.namesPrev.swap(st.names);
  std::erase_if(st.locals, [&](const auto& entry) { return entry.second.frame != st.frame; });
  // Keep measures of items that still exist only.
  for (auto it = st.hoverSince.begin(); it != st.hoverSince.end();) {
    if (!ImGui::IsAnyItemHovered()) {
      it = st.hoverSince.erase(it);
    } else {
      ++it;
    }
  }
}

namespace {

// mix folds a value into a running hash.
void mix(uint64_t& h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}

uint64_t bits(float f) {
  uint32_t u = 0;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

}  // namespace

uint64_t detail::LayoutSignature(const WidgetState& st) {
  // The maps are unordered: their entries are summed, so order doesn't count.
  uint64_t sizes = 0;
  for (const auto& [id, size] : st.sizes) {
    uint64_t h = id;
    mix(h, bits(size.x));
    mix(h, bits(size.y));
    sizes += h;
  }
  uint64_t rows = 0;
  for (const auto& [id, m] : st.rows) {
    uint64_t h = id;
    mix(h, m.measured);
    mix(h, bits(m.height));
    mix(h, bits(m.restWidth));
    mix(h, bits(m.used));
    mix(h, uint64_t(m.spacers));
    for (float height : m.heights) mix(h, bits(height));
    rows += h;
  }
  uint64_t out = 0;
  mix(out, sizes);
  mix(out, rows);
  // Windows that fit their content (popups, tooltips, auto-sized children)
  // take a frame to measure it and one to show at the new size.
  const ImGuiContext& g = *GImGui;
  for (const ImGuiWindow* w : g.Windows) {
    if (!w->Active && !w->WasActive) continue;
    mix(out, w->ID);
    mix(out, uint64_t(w->Active) | uint64_t(w->Hidden) << 1);
    for (float f : {w->Pos.x, w->Pos.y, w->SizeFull.x, w->SizeFull.y, w->ContentSize.x, w->ContentSize.y}) {
      mix(out, bits(f));
    }
  }
  return out;
}

void Name(Ctx& c, std::string_view name, Rect r) { state(c).names[std::string(name)] = r; }
void NameLastItem(Ctx& c, std::string_view name) { Name(c, name, LastItem()); }

std::optional<Rect> Find(const Window& w, std::string_view name) {
  auto& st = StateOf(w);
  auto it = st.namesPrev.find(std::string(name));
  if (it == st.namesPrev.end()) return std::nullopt;
  return it->second;
}

Rect LastItem() {
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return {a.x, a.y, b.x - a.x, b.y - a.y};
}

ImVec2 Available() { return ImGui::GetContentRegionAvail(); }
float RoomLeft(Ctx& c) { return roomLeft(c); }

// ---------------------------------------------------------------------------
// Text and icons

ImVec2 MeasureText(std::string_view text, float size, int weight, float letterSpacing) {
  ImFont* f = Font(size, weight);
  if (!f) return {0, size};
  ImVec2 s = f->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
  if (letterSpacing != 0) s.x += letterSpacing * float(base::CodePointCount(text));
  return s;
}

namespace {

// lines splits a text into the lines it wraps into at width.
std::vector<std::string_view> wrapLines(ImFont* f, float size, std::string_view text, float width) {
  std::vector<std::string_view> out;
  const char* s = text.data();
  const char* end = s + text.size();
  float scale = size / f->FontSize;
  while (s < end) {
    const char* nl = static_cast<const char*>(memchr(s, '\n', size_t(end - s)));
    const char* lineEnd = nl ? nl : end;
    if (width <= 0) {
      out.emplace_back(s, size_t(lineEnd - s));
    } else {
      const char* p = s;
      while (p < lineEnd) {
        const char* cut = f->CalcWordWrapPositionA(scale, p, lineEnd, width);
        if (cut == p) {  // not even one character fits: take one anyway
          size_t len = 1;
          base::DecodeAt(std::string_view(p, size_t(lineEnd - p)), 0, len);
          cut = p + std::max<size_t>(len, 1);
        }
        const char* e = cut;
        while (e > p && (e[-1] == ' ' || e[-1] == '\t')) --e;
        out.emplace_back(p, size_t(e - p));
        p = cut;
        while (p < lineEnd && (*p == ' ' || *p == '\t')) ++p;
      }
      if (s == lineEnd) out.emplace_back(s, 0);
    }
    s = nl ? nl + 1 : end;
  }
  if (out.empty()) out.emplace_back(text.data(), 0);
  return out;
}

}  // namespace

Rect Text(Ctx& c, std::string_view text, const TextStyle& style) {
  ImFont* f = Font(style.size, style.weight, style.tabular);
  Color color = style.color.value_or(c.theme.text);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  float room = style.width > 0 ? style.width : roomLeft(c);
  if (style.maxWidth > 0) room = std::min(room, style.maxWidth);
  if (!f) {
    ImGui::Dummy(ImVec2(0, style.size));
    return LastItem();
  }
  float lineH = style.size * 1.3f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  std::vector<std::string_view> lines;
  if (style.wrap) {
    lines = wrapLines(f, style.size, text, room);
  } else {
    lines.push_back(text);
  }
  float widest = 0;
  std::vector<float> widths;
  for (auto line : lines) {
    float w = f->CalcTextSizeA(style.size, FLT_MAX, 0, line.data(), line.data() + line.size()).x;
    widths.push_back(w);
    widest = std::max(widest, w);
  }
  bool fill = style.wrap || style.align != Align::Start || style.width > 0;
  float boxW = fill ? room : std::min(widest, room);
  if (!style.wrap && !style.oneLine && style.align == Align::Start && style.width <= 0) boxW = widest;
  float y = pos.y + (lineH - style.size) / 2;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto line = lines[i];
    float w = std::min(widths[i], boxW);
    float x = pos.x;
    if (style.align == Align::Center) x += (boxW - w) / 2;
    if (style.align == Align::End) x += boxW - w;
    if (style.oneLine && widths[i] > boxW) {
      ImGui::PushFont(f);
      ImVec2 a(x, y), b(pos.x + boxW, y + lineH);
      ImGui::PushStyleColor(ImGuiCol_Text, Vec4(color));
      float fontSize = ImGui::GetFontSize();
      (void)fontSize;
      ImGui::RenderTextEllipsis(dl, a, b, b.x, b.x, line.data(), line.data() + line.size(), nullptr);
      ImGui::PopStyleColor();
      ImGui::PopFont();
    } else {
      dl->AddText(f, style.size, ImVec2(x, y), col(color), line.data(), line.data() + line.size());
    }
    y += lineH;
  }
  ImGui::Dummy(ImVec2(boxW, lineH * float(lines.size())));
  return LastItem();
}

void IconGlyph(ImDrawList* dl, std::string_view name, ImVec2 pos, float size, Color color) {
  ImFont* f = IconFont(size);
  std::string glyph = Icon(name);
  if (!f || glyph.empty()) return;
  dl->AddText(f, size, pos, col(color), glyph.c_str());
}

Rect IconView(Ctx& c, std::string_view name, float size, Color color) {
  (void)c;
  ImVec2 pos = ImGui::GetCursorScreenPos();
  IconGlyph(ImGui::GetWindowDrawList(), name, pos, size, color);
  ImGui::Dummy(ImVec2(size, size));
  return LastItem();
}

// ---------------------------------------------------------------------------
// Boxes and rows

void BeginBox(Ctx& c, const BoxStyle& style, std::string_view id) {
  auto& st = state(c);
  ImGuiID bid = ImGui::GetID(id.empty() ? "##box" : std::string(id).c_str());
  float room = roomLeft(c);
  float width = style.width > 0 ? style.width : style.width < 0 ? 0 : room;
  if (style.maxWidth > 0 && width > 0) width = std::min(width, style.maxWidth);
  if (width > room && style.width > 0) width = std::max(room, 0.0f);
  ImVec2 origin = ImGui::GetCursorScreenPos();
  if (style.align != Align::Start) {
    float w = width > 0 ? width : st.sizes.count(bid) ? st.sizes[bid].x : 0;
    float off = style.align == Align::Center ? (room - w) / 2 : room - w;
    origin.x += std::max(0.0f, off);
  }
  auto* b = new detail::boxFrame{style, origin, width, 0, {}, ImGui::GetWindowDrawList(), bid};
  float fitRight = rightEdge(c) - style.padding.right;
  b->innerRight = width > 0 ? origin.x + width - style.padding.right : fitRight;
  b->splitter.Split(b->drawList, 2);
  b->splitter.SetCurrentChannel(b->drawList, 1);
  st.boxes.push_back(b);
  ImGui::SetCursorScreenPos(ImVec2(origin.x + style.padding.left, origin.y + style.padding.top));
  ImGui::BeginGroup();
  if (width > 0) ImGui::PushTextWrapPos(b->innerRight);
}

Rect EndBox(Ctx& c) {
  auto& st = state(c);
  detail::boxFrame* b = st.boxes.back();
  st.boxes.pop_back();
  if (b->outerWidth > 0) ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  ImVec2 contentMax = ImGui::GetItemRectMax();
  const BoxStyle& s = b->style;
  float w = b->outerWidth > 0 ? b->outerWidth : contentMax.x - b->origin.x + s.padding.right;
  float h = s.height > 0 ? s.height : contentMax.y - b->origin.y + s.padding.bottom;
  ImVec2 a = b->origin, z(a.x + w, a.y + h);
  b->splitter.SetCurrentChannel(b->drawList, 0);
  drawShadow(b->drawList, a, z, s.radius, s.shadow);
  if (s.fill) b->drawList->AddRectFilled(a, z, col(*s.fill), s.radius);
  if (s.border && s.borderWidth > 0) {
    if (s.borderBottomOnly) {
      b->drawList->AddRectFilled(ImVec2(a.x, z.y - s.borderWidth), z, col(*s.border));
    } else {
      float half = s.borderWidth / 2;
      b->drawList->AddRect(ImVec2(a.x + half, a.y + half), ImVec2(z.x - half, z.y - half), col(*s.border), s.radius,
                           0, s.borderWidth);
    }
  }
  b->splitter.Merge(b->drawList);
  if (!skipping()) st.sizes[b->id] = ImVec2(w, h);
  delete b;
  ImGui::SetCursorScreenPos(a);
  ImGui::Dummy(ImVec2(w, h));
  return {a.x, a.y, w, h};
}

float InnerWidth() { return ImGui::GetContentRegionAvail().x; }

void Gap(Ctx& c) {
  auto* b = innerBox(c);
  if (b && b->style.gap > 0) VSpace(b->style.gap);
}

void VSpace(float height) {
  if (height > 0) ImGui::Dummy(ImVec2(0, height));
}

void Divider(Ctx& c) {
  ImVec2 p = ImGui::GetCursorScreenPos();
  float w = roomLeft(c);
  ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + w, p.y + 1), col(c.theme.border));
  ImGui::Dummy(ImVec2(w, 1));
}

namespace {

// itemDrop centres item i across the row by last frame's heights; an item
// that was empty then stays at the top, where it cannot stretch the row.
float itemDrop(const detail::rowMeasure& m, int i) {
  if (i < 0 || size_t(i) >= m.heights.size() || m.heights[i] <= 0 || m.height <= m.heights[i]) return 0;
  return (m.height - m.heights[i]) / 2;
}

}  // namespace

void BeginRow(Ctx& c, std::string_view id, float gap) {
  auto& st = state(c);
  detail::rowFrame r;
  r.id = ImGui::GetID(id.empty() ? "##row" : std::string(id).c_str());
  r.origin = ImGui::GetCursorScreenPos();
  r.right = rightEdge(c);
  r.gap = gap;
  r.boxDepth = st.boxes.size();
  st.rowStack.push_back(r);
  ImGui::BeginGroup();
  if (float dy = itemDrop(st.rows[r.id], 0); dy > 0) ImGui::SetCursorScreenPos(ImVec2(r.origin.x, r.origin.y + dy));
  ImGui::BeginGroup();
}

namespace {

// An item that drew nothing (zero size) takes no room: no height, no gap.
void closeRowItem(Ctx& c) {
  auto& r = state(c).rowStack.back();
  ImGui::EndGroup();
  ImVec2 size = ImGui::GetItemRectSize();
  r.heights.push_back(size.y);
  r.height = std::max(r.height, size.y);
  r.lastEmpty = size.x <= 0 && size.y <= 0;
  if (r.spacerAt >= 0 && r.index >= r.spacerAt && !r.lastEmpty) {
    r.restWidth += size.x + (r.restStarted ? r.gap : 0);
    r.restStarted = true;
  }
}

// The gap before the next item: none after an item that took no room (the
// gap before that one, if any, stands for both).
float gapAfter(const detail::rowFrame& r) { return r.lastEmpty ? 0 : r.gap; }

}  // namespace

void NextInRow(Ctx& c) {
  auto& st = state(c);
  closeRowItem(c);
  auto& r = st.rowStack.back();
  ++r.index;
  ImGui::SameLine(0, gapAfter(r));
  float x = ImGui::GetCursorScreenPos().x;
  float y = r.origin.y + itemDrop(st.rows[r.id], r.index);
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ImGui::BeginGroup();
}

void EndRow(Ctx& c) {
  auto& st = state(c);
  closeRowItem(c);
  auto r = st.rowStack.back();
  st.rowStack.pop_back();
  ImGui::EndGroup();
  // A frame in which the window lays nothing out (a window fading in from
  // nothing, say) measures nothing either: keep what the last one measured.
  if (skipping()) return;
  auto& m = st.rows[r.id];
  m.height = r.height;
  m.heights = r.heights;
  m.restWidth = r.restWidth;
  m.used = ImGui::GetItemRectMax().x - r.origin.x - r.spacerSlack;
  m.spacers = r.spacers;
  m.measured = true;
}

namespace {
const float kUnmeasuredRoom = 1e6f;
}  // namespace

float RowFree(Ctx& c) {
  auto* r = innerRow(c);
  if (!r) return 0;
  const auto& m = state(c).rows[r->id];
  return m.measured ? r->right - r->origin.x - m.used : kUnmeasuredRoom;
}

void RowSpacer(Ctx& c) {
  auto& st = state(c);
  closeRowItem(c);
  auto& r = st.rowStack.back();
  ++r.index;
  r.spacerAt = r.index;
  auto& m = st.rows[r.id];
  ImGui::SameLine(0, 0);
  float from = ImGui::GetCursorScreenPos().x;
  // Until the items after the spacer have been measured once they follow
  // the items before it, inside the row, rather than past its end. Several
  // spacers share the free width equally.
  float x = from;
  if (m.measured && m.spacers > 1) {
    x = from + std::max(0.0f, (r.right - r.origin.x - m.used) / float(m.spacers));
  } else if (m.measured) {
    x = std::max(from, r.right - m.restWidth);
  }
  r.spacerSlack += x - from;
  ++r.spacers;
  float y = r.origin.y + itemDrop(m, r.index);
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ImGui::BeginGroup();
}

void PushRight(float width) {
  ImVec2 p = ImGui::GetCursorScreenPos();
  float room = ImGui::GetContentRegionAvail().x;
  if (room > width) ImGui::SetCursorScreenPos(ImVec2(p.x + room - width, p.y));
}

void CenterNext(Ctx& c, float width) {
  ImVec2 p = ImGui::GetCursorScreenPos();
  float room = roomLeft(c);
  if (room > width) ImGui::SetCursorScreenPos(ImVec2(p.x + (room - width) / 2, p.y));
}

// ---------------------------------------------------------------------------
// Buttons

namespace {

struct buttonColors {
  std::optional<Color> fill, hover, pressed, border;
  Color text;
};

buttonColors colorsFor(const Theme& t, ButtonKind kind) {
  switch (kind) {
    case ButtonKind::Primary: return {t.accent, t.accentHover, t.accentPressed, std::nullopt, t.onAccent};
    case ButtonKind::Secondary: return {t.surfaceHover, t.surfacePressed, t.surfacePressed, std::nullopt, t.text};
    case ButtonKind::Outline: return {std::nullopt, t.surfaceHover.Alpha(0.6), t.surfaceHover, t.border, t.text};
    case ButtonKind::Ghost: return {std::nullopt, t.surfaceHover.Alpha(0.6), t.surfaceHover, std::nullopt, t.text};
    case ButtonKind::Plain: return {t.surface, t.surfaceHover, t.surfacePressed, t.border, t.text};
    case ButtonKind::Bare: return {std::nullopt, std::nullopt, std::nullopt, std::nullopt, t.text};
  }
  return {};
}

}  // namespace

bool Button(Ctx& c, std::string_view label, const ButtonStyle& s) {
  buttonColors bc = colorsFor(c.theme, s.kind);
  if (s.fill) bc.fill = bc.hover = bc.pressed = s.fill;
  if (s.hoverFill) bc.hover = bc.pressed = s.hoverFill;
  if (s.border) bc.border = s.border;
  if (s.color) bc.text = *s.color;
  float iconW = s.icon.empty() ? 0 : s.iconSize;
  ImVec2 textSize = label.empty() ? ImVec2(0, s.size) : MeasureText(label, s.size, s.weight);
  float gap = (iconW > 0 && !label.empty()) ? 6 : 0;
  float contentW = iconW + gap + textSize.x;
  float contentH = std::max(iconW, s.size * 1.3f);
  float w = s.fullWidth ? roomLeft(c) : s.width > 0 ? s.width : contentW + s.padding.left + s.padding.right;
  float h = contentH + s.padding.top + s.padding.bottom;
  float radius = s.radius >= 0 ? s.radius : std::min(c.theme.radius, 8.0f);

  ImGui::PushID(label.data(), label.data() + label.size());
  if (s.disabled) ImGui::BeginDisabled();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  bool clicked = ImGui::InvisibleButton("##button", ImVec2(std::max(w, 1.0f), h));
  bool hovered = ImGui::IsItemHovered();
  bool held = ImGui::IsItemActive();
  if (s.disabled) ImGui::EndDisabled();
  ImGui::PopID();
  if (hovered && !s.disabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

  std::optional<Color> fill = bc.fill;
  if (!s.disabled && (held || s.selected) && bc.pressed) fill = bc.pressed;
  else if (!s.disabled && hovered && bc.hover) fill = bc.hover;
  float alpha = s.disabled ? 0.5f : 1.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 end(pos.x + w, pos.y + h);
  if (fill) dl->AddRectFilled(pos, end, col(fill->Alpha(alpha)), radius);
  if (bc.border) {
    float bw = s.borderWidth.value_or(1.0f);
    dl->AddRect(ImVec2(pos.x + bw / 2, pos.y + bw / 2), ImVec2(end.x - bw / 2, end.y - bw / 2),
                col(bc.border->Alpha(alpha)), radius, 0, bw);
  }
  if (ImGui::IsItemFocused() && ImGui::GetIO().NavVisible) {
    dl->AddRect(ImVec2(pos.x - 1, pos.y - 1), ImVec2(end.x + 1, end.y + 1), col(c.theme.focus), radius + 1, 0,
                c.theme.focusRingWidth);
  }
  float x = pos.x + (w - contentW) / 2;
  if (s.kind == ButtonKind::Bare && !s.fullWidth && s.width <= 0) x = pos.x + s.padding.left;
  Color text = bc.text.Alpha(alpha);
  if (iconW > 0) IconGlyph(dl, s.icon, ImVec2(x, pos.y + (h - iconW) / 2), iconW, text);
  if (!label.empty()) {
    dl->AddText(Font(s.size, s.weight), s.size, ImVec2(x + iconW + gap, pos.y + (h - s.size) / 2 - s.size * 0.05f),
                col(text), label.data(), label.data() + label.size());
  }
  Name(c, label, Rect{pos.x, pos.y, w, h});
  if (!s.tooltip.empty()) Tooltip(c, s.tooltip);
  return clicked && !s.disabled;
}

bool IconButton(Ctx& c, std::string_view icon, std::string_view label, float size, float iconSize, bool disabled) {
  ImGui::PushID(label.data(), label.data() + label.size());
  ImVec2 pos = ImGui::GetCursorScreenPos();
  if (disabled) ImGui::BeginDisabled();
  bool clicked = ImGui::InvisibleButton("##icon", ImVec2(size, size));
  bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
  if (disabled) ImGui::EndDisabled();
  ImGui::PopID();
  if (hovered && !disabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if ((held || hovered) && !disabled) {
    dl->AddRectFilled(pos, ImVec2(pos.x + size, pos.y + size),
                      col(held ? c.theme.surfaceHover : c.theme.surfaceHover.Alpha(0.6)), 8);
  }
  Color tone = disabled ? c.theme.text.Alpha(0.4) : hovered ? c.theme.text : c.theme.text.Alpha(0.85);
  IconGlyph(dl, icon, ImVec2(pos.x + (size - iconSize) / 2, pos.y + (size - iconSize) / 2), iconSize, tone);
  Name(c, label, Rect{pos.x, pos.y, size, size});
  Tooltip(c, label);
  return clicked && !disabled;
}

void SetCursor(int cursor) { ImGui::SetMouseCursor(cursor); }

bool DoubleClicked() { return ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left); }

void Tooltip(Ctx& c, std::string_view text) {
  if (text.empty()) return;
  auto& st = state(c);
  ImGuiID id = ImGui::GetItemID();
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    st.hoverSince.erase(id);
    return;
  }
  auto [it, fresh] = st.hoverSince.emplace(id, c.now);
  const double delay = 0.45;
  double waited = c.now - it->second;
  if (waited < delay) {
    c.RedrawIn(delay - waited);
    return;
  }
  Name(c, "tooltip:" + std::string(text), LastItem());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 5));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, Vec4(c.theme.inverse));
  ImGui::PushStyleColor(ImGuiCol_Border, Vec4(c.theme.inverse));
  ImGui::BeginTooltip();
  ImFont* f = Font(12);
  if (f) ImGui::PushFont(f);
  ImGui::PushStyleColor(ImGuiCol_Text, Vec4(c.theme.onInverse));
  ImGui::PushTextWrapPos(320);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  if (f) ImGui::PopFont();
  ImGui::EndTooltip();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar();
}

// ---------------------------------------------------------------------------
// Small widgets

Rect Badge(Ctx& c, std::string_view text, const BadgeStyle& s) {
  ImVec2 ts = MeasureText(text, s.size, s.weight);
  float lineH = s.size * 1.25f;
  float w = ts.x + s.padding.left + s.padding.right;
  float h = lineH + s.padding.top + s.padding.bottom;
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float radius = std::min(s.radius, h / 2);
  Color fill = s.fill.value_or(c.theme.surfaceHover);
  dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + h), col(fill), radius);
  if (s.border) dl->AddRect(ImVec2(pos.x + .5f, pos.y + .5f), ImVec2(pos.x + w - .5f, pos.y + h - .5f), col(*s.border), radius);
  dl->AddText(Font(s.size, s.weight), s.size, ImVec2(pos.x + s.padding.left, pos.y + s.padding.top + (lineH - s.size) / 2),
              col(s.color.value_or(c.theme.text)), text.data(), text.data() + text.size());
  ImGui::PushID(text.data(), text.data() + text.size());
  ImGui::Dummy(ImVec2(w, h));
  ImGui::PopID();
  Rect r = LastItem();
  if (!s.tooltip.empty()) {
    // An item that is only hovered, for the tooltip: it takes no clicks, so
    // a click on the badge reaches what lies beneath (a table's row).
    ImGui::PushID(text.data(), text.data() + text.size());
    ImGuiID id = ImGui::GetID("##badge");
    ImGui::PopID();
    ImRect bb(pos, ImVec2(pos.x + w, pos.y + h));
    ImGui::ItemAdd(bb, id);
    // Over nothing else that is hovered it is hovered itself, so that the
    // tooltip's delay runs.
    if (GImGui->HoveredId == 0) ImGui::ItemHoverable(bb, id);
    Tooltip(c, s.tooltip);
  }
  return r;
}

void Avatar(Ctx& c, std::string_view name, float size) {
  std::string initials;
  for (auto& word : base::Fields(name)) {
    if (initials.size() >= 2) break;
    size_t len = 0;
    char32_t cp = base::DecodeAt(word, 0, len);
    initials += base::Encode(base::ToUpper(cp));
  }
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 center(pos.x + size / 2, pos.y + size / 2);
  dl->AddCircleFilled(center, size / 2, col(c.theme.accent.Alpha(0.22)), 32);
  float ts = size * 0.4f;
  ImVec2 m = MeasureText(initials, ts, SemiBold);
  dl->AddText(Font(ts, SemiBold), ts, ImVec2(center.x - m.x / 2, center.y - ts / 2 - 1), col(c.theme.accent),
              initials.c_str());
  ImGui::Dummy(ImVec2(size, size));
}

void Spinner(Ctx& c, float size, std::optional<Color> color) {
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float r = size / 2 - 1.5f;
  ImVec2 center(pos.x + size / 2, pos.y + size / 2);
  Color tone = color.value_or(c.theme.mutedText);
  dl->AddCircle(center, r, col(tone.Alpha(0.25)), 24, 2);
  float start = float(std::fmod(c.now * 5.5, 2 * M_PI));
  dl->PathArcTo(center, r, start, start + float(M_PI) * 0.6f, 16);
  dl->PathStroke(col(tone), 0, 2);
  ImGui::Dummy(ImVec2(size, size));
  c.RedrawIn(1.0 / 30);
}

void ProgressBar(Ctx& c, float fraction, float width, float height, std::optional<Color> color) {
  float w = width > 0 ? width : roomLeft(c);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + height), col(c.theme.surfacePressed), height / 2);
  float f = std::clamp(fraction, 0.0f, 1.0f);
  if (f > 0) dl->AddRectFilled(pos, ImVec2(pos.x + w * f, pos.y + height), col(color.value_or(c.theme.accent)), height / 2);
  ImGui::Dummy(ImVec2(w, height));
}

bool Switch(Ctx& c, std::string_view label, bool& value, bool disabled) {
  ImGui::PushID(label.data(), label.data() + label.size());
  if (disabled) ImGui::BeginDisabled();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  const float tw = 32, th = 18;
  ImVec2 ls = MeasureText(label, 13);
  float w = tw + (label.empty() ? 0 : 10 + ls.x);
  float h = std::max(th, 13 * 1.3f);
  bool clicked = ImGui::InvisibleButton("##switch", ImVec2(w, h));
  bool hovered = ImGui::IsItemHovered();
  if (disabled) ImGui::EndDisabled();
  ImGui::PopID();
  if (clicked && !disabled) value = !value;
  if (hovered && !disabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float alpha = disabled ? 0.5f : 1;
  ImVec2 t0(pos.x, pos.y + (h - th) / 2);
  Color track = value ? c.theme.accent : c.theme.surfacePressed;
  dl->AddRectFilled(t0, ImVec2(t0.x + tw, t0.y + th), col(track.Alpha(alpha)), th / 2);
  float knob = th - 4;
  float kx = value ? t0.x + tw - 2 - knob : t0.x + 2;
  dl->AddCircleFilled(ImVec2(kx + knob / 2, t0.y + th / 2), knob / 2,
                      col((value ? c.theme.onAccent : c.theme.text).Alpha(alpha)), 20);
  if (!label.empty()) {
    dl->AddText(Font(13), 13, ImVec2(pos.x + tw + 10, pos.y + (h - 13) / 2), col(c.theme.text.Alpha(alpha)),
                label.data(), label.data() + label.size());
  }
  Name(c, label, Rect{pos.x, pos.y, w, h});
  return clicked && !disabled;
}

bool Checkbox(Ctx& c, std::string_view label, bool& value, bool disabled) {
  ImGui::PushID(label.data(), label.data() + label.size());
  if (disabled) ImGui::BeginDisabled();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  const float box = 16;
  ImVec2 ls = MeasureText(label, 13);
  float w = box + (label.empty() ? 0 : 8 + ls.x);
  float h = std::max(box, 13 * 1.3f);
  bool clicked = ImGui::InvisibleButton("##check", ImVec2(w, h));
  if (disabled) ImGui::EndDisabled();
  ImGui::PopID();
  if (clicked && !disabled) value = !value;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float alpha = disabled ? 0.5f : 1;
  ImVec2 b0(pos.x, pos.y + (h - box) / 2), b1(b0.x + box, b0.y + box);
  if (value) {
    dl->AddRectFilled(b0, b1, col(c.theme.accent.Alpha(alpha)), 4);
    IconGlyph(dl, "check", ImVec2(b0.x + 2, b0.y + 2), box - 4, c.theme.onAccent.Alpha(alpha));
  } else {
    dl->AddRect(b0, b1, col(c.theme.mutedText.Alpha(0.7 * alpha)), 4, 0, 1.5f);
  }
  if (!label.empty()) {
    dl->AddText(Font(13), 13, ImVec2(pos.x + box + 8, pos.y + (h - 13) / 2), col(c.theme.text.Alpha(alpha)),
                label.data(), label.data() + label.size());
  }
  Name(c, label, Rect{pos.x, pos.y, w, h});
  return clicked && !disabled;
}

bool Slider(Ctx& c, std::string_view id, float& value, float min, float max, float width, const char* format) {
  ImGui::PushID(id.data(), id.data() + id.size());
  ImGui::SetNextItemWidth(width > 0 ? width : roomLeft(c));
  bool changed = ImGui::SliderFloat("##slider", &value, min, max, format);
  ImGui::PopID();
  NameLastItem(c, id);
  return changed;
}

namespace {

int resizeCallback(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(size_t(data->BufTextLen));
    data->Buf = s->data();
  }
  return 0;
}

}  // namespace

bool TextBox(Ctx& c, std::string_view id, std::string& value, const TextBoxStyle& s) {
  ImGui::PushID(id.data(), id.data() + id.size());
  float w = s.width > 0 ? s.width : roomLeft(c);
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
  if (s.password) flags |= ImGuiInputTextFlags_Password;
  if (s.readOnly) flags |= ImGuiInputTextFlags_ReadOnly;
  if (s.disabled) ImGui::BeginDisabled();
  ImGui::PushStyleColor(ImGuiCol_FrameBg, Vec4(c.theme.background));
  const float iconSize = 14;
  ImVec2 pad = ImGui::GetStyle().FramePadding;
  float padLeft = s.icon.empty() ? pad.x : pad.x + iconSize + 8;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(padLeft, pad.y));
  if (s.focus && s.focus->wanted) {
    s.focus->wanted = false;
    s.focus->selecting = 2;  // the focus arrives in the next frame
    ImGui::SetKeyboardFocusHere();
  }
  if (s.focus && s.focus->selecting > 0) {
    --s.focus->selecting;
    flags |= ImGuiInputTextFlags_AutoSelectAll;
  }
  bool changed = false;
  ImVec2 pos = ImGui::GetCursorScreenPos();
  if (s.multiline) {
    // Dear ImGui does not wrap multi-line inputs, so while the box is not
    // being edited it shows the text wrapped; a click starts editing.
    float lineH = ImGui::GetTextLineHeight();
    float inner = std::max(1.0f, w - pad.x * 2 - ImGui::GetStyle().ScrollbarSize);
    auto wrapped = wrapLines(ImGui::GetFont(), ImGui::GetFontSize(), value, inner);
    float h = s.height;
    if (h <= 0) {
      int lines = std::max(int(wrapped.size()), s.minLines);
      if (s.maxLines > 0) lines = std::min(lines, s.maxLines);
      h = float(lines) * lineH + pad.y * 2;
    }
    ImGuiID inputID = ImGui::GetID("##text");
    int& pending = detail::StateOf(*c.window).editStarts[inputID];
    bool editing = ImGui::GetActiveID() == inputID || pending > 0;
    if (pending > 0) --pending;
    if (editing && !s.readOnly) {
      if (pending == 1) ImGui::SetKeyboardFocusHere();
      changed = ImGui::InputTextMultiline("##text", value.data(), value.capacity() + 1, ImVec2(w, h), flags,
                                          resizeCallback, &value);
    } else {
      // Editing starts on the press, so that the box has the focus by the
      // time the click is over.
      if (ImGui::InvisibleButton("##view", ImVec2(w, h), ImGuiButtonFlags_PressedOnClick) && !s.readOnly) pending = 2;
      bool hovered = ImGui::IsItemHovered();
      if (hovered && !s.disabled) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
      ImDrawList* dl = ImGui::GetWindowDrawList();
      float radius = ImGui::GetStyle().FrameRounding;
      dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + h), col(c.theme.background), radius);
      dl->AddRect(pos, ImVec2(pos.x + w, pos.y + h), col(c.theme.border), radius);
      dl->PushClipRect(pos, ImVec2(pos.x + w, pos.y + h), true);
      float y = pos.y + pad.y;
      Color tone = c.theme.text.Alpha(s.disabled || (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) ? 0.5 : 1);
      for (auto line : wrapped) {
        dl->AddText(ImVec2(pos.x + pad.x, y), col(tone), line.data(), line.data() + line.size());
        y += lineH;
      }
      dl->PopClipRect();
    }
  } else {
    ImGui::SetNextItemWidth(w);
    changed = ImGui::InputText("##text", value.data(), value.capacity() + 1, flags, resizeCallback, &value);
  }
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  if (s.disabled) ImGui::EndDisabled();
  bool active = ImGui::IsItemActive();
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float alpha = s.disabled ? 0.5f : 1;
  if (!s.icon.empty()) {
    float y = pos.y + pad.y + (ImGui::GetTextLineHeight() - iconSize) / 2;
    IconGlyph(dl, s.icon, ImVec2(pos.x + pad.x, y), iconSize, c.theme.mutedText.Alpha(alpha));
  }
  if (value.empty() && !s.placeholder.empty() && !active) {
    ImFont* f = ImGui::GetFont();
    float size = ImGui::GetFontSize();
    // The placeholder stays inside the box, however long it is.
    ImVec2 hi = ImGui::GetItemRectMax();
    dl->PushClipRect(pos, ImVec2(hi.x - pad.x, hi.y), true);
    dl->AddText(f, size, ImVec2(pos.x + padLeft, pos.y + pad.y), col(c.theme.mutedText.Alpha(alpha)),
                s.placeholder.c_str());
    dl->PopClipRect();
  }
  NameLastItem(c, id);
  return changed;
}

bool Tabs(Ctx& c, std::string_view id, const std::vector<std::string>& labels, int& selected) {
  bool changed = false;
  ImGui::PushID(id.data(), id.data() + id.size());
  BeginRow(c, "##tabs", 4);
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) NextInRow(c);
    bool is = int(i) == selected;
    ButtonStyle st{.kind = ButtonKind::Ghost, .padding = Pad::VH(6, 12), .color = is ? c.theme.text : c.theme.mutedText,
                   .selected = is};
    if (Button(c, labels[i], st) && !is) {
      selected = int(i);
      changed = true;
    }
  }
  EndRow(c);
  ImGui::PopID();
  return changed;
}

// ---------------------------------------------------------------------------
// Scroll views and splits

void BeginScroll(Ctx& c, std::string_view id, ImVec2 size) {
  (void)c;
  ImGui::BeginChild(std::string(id).c_str(), size, false, ImGuiWindowFlags_NoSavedSettings);
}

void EndScroll(Ctx& c) {
  (void)c;
  ImGui::EndChild();
}

namespace {

struct splitFrame {
  float* position;
  SplitStyle style;
  ImVec2 origin;
  float total, height;
  std::string id;
};
std::vector<splitFrame> splits;

}  // namespace

void BeginHSplit(Ctx& c, std::string_view id, float& position, const SplitStyle& style) {
  (void)c;
  ImVec2 avail = ImGui::GetContentRegionAvail();
  splitFrame f{&position, style, ImGui::GetCursorScreenPos(), avail.x, avail.y, std::string(id)};
  splits.push_back(f);
  float first = std::max(0.0f, std::floor(position));
  ImGui::BeginChild((f.id + "#first").c_str(), ImVec2(first, f.height), false, ImGuiWindowFlags_NoSavedSettings);
}

void NextPane(Ctx& c) {
  (void)c;
  auto& f = splits.back();
  ImGui::EndChild();
  float first = std::max(0.0f, std::floor(*f.position));
  ImGui::SetCursorScreenPos(ImVec2(f.origin.x + first + 1, f.origin.y));
  ImGui::BeginChild((f.id + "#second").c_str(), ImVec2(std::max(1.0f, f.total - first - 1), f.height), false,
                    ImGuiWindowFlags_NoSavedSettings);
}

bool EndHSplit(Ctx& c) {
  auto f = splits.back();
  splits.pop_back();
  ImGui::EndChild();
  // The divider: a 1-wide line with a wider grip over both panes' edges,
  // drawn in a window of its own so that it stays above them.
  float first = std::max(0.0f, std::floor(*f.position));
  ImVec2 a(f.origin.x + first - 3, f.origin.y);
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(f.origin.x + first, f.origin.y),
                                            ImVec2(f.origin.x + first + 1, f.origin.y + f.height), col(c.theme.border));
  ImGuiWindow* parent = ImGui::GetCurrentWindow();
  ImGui::SetNextWindowPos(a);
  ImGui::SetNextWindowSize(ImVec2(7, f.height));
  std::string gripName = "##grip" + f.id + std::to_string(parent->ID);
  ImGui::Begin(gripName.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  ImGui::InvisibleButton("##divider", ImVec2(7, f.height));
  bool moved = false;
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.x != 0) {
    float pos = ImGui::GetIO().MousePos.x - f.origin.x;
    float lo = f.style.minFirst, hi = f.total - f.style.minSecond;
    *f.position = std::clamp(pos, lo, std::max(lo, hi));
    moved = true;
  }
  Name(c, f.style.label, LastItem());
  ImGui::End();
  ImGui::SetCursorScreenPos(f.origin);
  ImGui::Dummy(ImVec2(f.total, f.height));
  return moved;
}

// ---------------------------------------------------------------------------
// Modal dialogs

namespace {

struct modalFrame {
  bool* open;
  std::string title;
  ModalStyle style;
  // The boxes and rows of the page around the call: the dialog is a window
  // of its own, laid out apart from them until EndModal.
  std::vector<detail::boxFrame*> boxes{};
  std::vector<detail::rowFrame> rows{};
};
std::vector<modalFrame> modals;

}  // namespace

bool BeginModal(Ctx& c, bool& open, std::string_view title, const ModalStyle& style) {
  if (!open) return false;
  std::string t(title);
  float fade = Fade(c, "scrim:" + t, style.fadeSeconds);
  ImGuiIO& io = ImGui::GetIO();
  // The scrim: a window over everything, taking the pointer.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin(("##scrim:" + t).c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNav);
  // A list opened from the dialog (a select's) stays in front of it.
  bool listOpen = ImGui::IsPopupOpen(static_cast<const char*>(nullptr), ImGuiPopupFlags_AnyPopupId);
  if (!listOpen) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(0, 0), io.DisplaySize, col(style.scrim.Alpha(fade)));
  auto& st = state(c);
  ImGuiID panelID = ImHashStr(("panel:" + t).c_str());
  ImVec2 last = st.sizes.count(panelID) ? st.sizes[panelID] : ImVec2(0, 0);
  ImVec2 p0((io.DisplaySize.x - last.x) / 2, (io.DisplaySize.y - last.y) / 2);
  float radius = c.theme.radius;
  if (last.x > 0) drawShadow(dl, p0, ImVec2(p0.x + last.x, p0.y + last.y), radius, style.shadow);
  // Not the click that opened the dialog: only from its second frame on.
  bool settled = Since(c, "modal-open:" + t) > 0;
  bool outside = settled && ImGui::IsWindowHovered() && ImGui::IsMouseClicked(0);
  ImGui::End();

  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (style.width > 0) ImGui::SetNextWindowSize(ImVec2(style.width, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(style.padding.left, style.padding.top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, radius);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.0f + fade);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, Vec4(style.fill.value_or(c.theme.surface)));
  ImGui::PushStyleColor(ImGuiCol_Border, Vec4(style.border.value_or(c.theme.border)));
  ImGui::Begin(("##modal:" + t).c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoMove);
  if (!listOpen) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  if (ImGui::IsWindowAppearing()) ImGui::FocusWindow(ImGui::GetCurrentWindow());
  // Escape is for the dialog in front (drawn last in the last frame).
  st.frontModal = t;
  bool front = st.frontModalPrev.empty() || st.frontModalPrev == t;
  bool escape = front && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  if (outside || escape) open = false;
  modals.push_back({&open, t, style, std::move(st.boxes), std::move(st.rowStack)});
  st.boxes.clear();
  st.rowStack.clear();
  Name(c, t, Rect{p0.x, p0.y, last.x, last.y});
  ImGui::PushID(int(panelID));
  return true;
}

void EndModal(Ctx& c) {
  auto m = std::move(modals.back());
  modals.pop_back();
  ImGui::PopID();
  // Remember the panel's size so the scrim's shadow sits under it.
  auto& st = state(c);
  st.sizes[ImHashStr(("panel:" + m.title).c_str())] = ImGui::GetCurrentWindow()->Size;
  st.boxes = std::move(m.boxes);
  st.rowStack = std::move(m.rows);
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
}

// ---------------------------------------------------------------------------
// Toasts

ToastKind ToastKindOf(std::string_view kind) {
  if (kind == "error") return ToastKind::Error;
  if (kind == "warning") return ToastKind::Warning;
  if (kind == "success") return ToastKind::Success;
  return ToastKind::Info;
}

void ShowToast(Ctx& c, Toast toast) {
  auto& st = state(c);
  if (toast.id.empty()) toast.id = "toast-" + std::to_string(st.nextToast++);
  double d = toast.duration > 0 ? toast.duration : 4.0;
  st.toasts.push_back({std::move(toast), d});
  c.window->Invalidate();
}

int LiveToasts(const Window& w) { return int(StateOf(w).toasts.size()); }

std::vector<std::string> ToastTitles(const Window& w) {
  std::vector<std::string> out;
  for (const auto& t : StateOf(w).toasts) out.push_back(t.toast.title);
  return out;
}
std::vector<std::string> VisibleToasts(const Window& w) { return StateOf(w).visibleToasts; }

void DrawToasts(Ctx& c, float top, float right) {
  auto& st = state(c);
  // Count down, except while the pointer rests on the toast area.
  ImGuiIO& io = ImGui::GetIO();
  bool paused = !st.toasts.empty() && st.toastArea.w > 0 && st.toastArea.Contains(io.MousePos);
  if (st.toastsLast >= 0 && !paused && !st.toastsPaused) {
    double elapsed = c.now - st.toastsLast;
    for (auto& t : st.toasts) t.remaining -= elapsed;
  }
  st.toastsPaused = paused;
  st.toastsLast = c.now;
  for (auto it = st.toasts.begin(); it != st.toasts.end();) {
    if (it->remaining <= 0) {
      auto onClose = it->toast.onClose;
      it = st.toasts.erase(it);
      if (onClose) onClose();
    } else {
      ++it;
    }
  }
  st.visibleToasts.clear();
  st.toastArea = {};
  if (st.toasts.empty()) return;
  double next = 1e9;
  for (auto& t : st.toasts) next = std::min(next, t.remaining);
  if (!paused) c.RedrawIn(next);

  const float width = 340;
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - right - width, top + 12));
  ImGui::SetNextWindowSize(ImVec2(width, 0));
  ImGui::Begin("##toasts", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  int shown = 0;
  std::string closeID;
  for (auto it = st.toasts.rbegin(); it != st.toasts.rend() && shown < 3; ++it, ++shown) {
    const Toast& t = it->toast;
    if (shown > 0) VSpace(8);
    ImGui::PushID(t.id.c_str());
    ToastKind kind = ToastKindOf(t.type);
    Color tone = kind == ToastKind::Error     ? c.theme.danger
                 : kind == ToastKind::Warning ? c.theme.warning
                 : kind == ToastKind::Success ? c.theme.success
                                              : c.theme.accent;
    const char* icon = kind == ToastKind::Error     ? "circle-x"
                       : kind == ToastKind::Warning ? "triangle-alert"
                       : kind == ToastKind::Success ? "circle-check"
                                                    : "info";
    BeginBox(c, {.padding = {12, 12, 12, 14}, .width = width, .fill = c.theme.surface, .border = c.theme.border,
                 .radius = 10, .shadow = {8, 24, 0, Color::RGBA(0, 0, 0, 70)}}, t.id);
    BeginRow(c, "row", 10);
    IconView(c, icon, 16, tone);
    NextInRow(c);
    BeginBox(c, {.width = width - 14 - 12 - 16 - 10 - 24 - 10});
    Text(c, t.title, {.size = 13, .weight = Medium, .wrap = true});
    if (!t.description.empty()) Text(c, t.description, {.size = 12, .color = c.theme.mutedText, .wrap = true});
    if (!t.actionLabel.empty() && t.action) {
      VSpace(6);
      if (Button(c, t.actionLabel, {.kind = ButtonKind::Outline, .size = 12, .padding = Pad::VH(4, 10)})) {
        t.action();
        closeID = t.id;
      }
    }
    EndBox(c);
    NextInRow(c);
    if (IconButton(c, "x", "Dismiss", 24, 14)) closeID = t.id;
    EndRow(c);
    Rect r = EndBox(c);
    Name(c, t.id, r);
    st.visibleToasts.push_back(t.id);
    ImGui::PopID();
  }
  ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
  st.toastArea = {wp.x, wp.y, ws.x, ws.y};
  ImGui::End();
  if (!closeID.empty()) {
    for (auto it = st.toasts.begin(); it != st.toasts.end(); ++it) {
      if (it->toast.id == closeID) {
        auto onClose = it->toast.onClose;
        st.toasts.erase(it);
        if (onClose) onClose();
        break;
      }
    }
    c.window->Invalidate();
  }
}

// ---------------------------------------------------------------------------
// Animation helpers

double Since(Ctx& c, std::string_view key) {
  auto& st = state(c);
  std::string k(key);
  if (auto it = st.seen.find(k); it != st.seen.end()) return c.now - it->second;
  double first = c.now;
  if (auto it = st.seenPrev.find(k); it != st.seenPrev.end()) first = it->second;
  st.seen[k] = first;
  return c.now - first;
}

float Fade(Ctx& c, std::string_view key, double duration) {
  double t = Since(c, key);
  if (duration <= 0 || t >= duration) return 1;
  c.RedrawIn(1.0 / 60);
  return float(t / duration);
}

Color Transition(Ctx& c, std::string_view k, Color target) {
  auto& st = state(c);
  auto [it, fresh] = st.transitions.try_emplace(std::string(k), detail::colorTransition{target, target, c.now});
  auto& tr = it->second;
  if (fresh) return target;
  double dt = c.now - tr.last;
  tr.last = c.now;
  if (tr.current == target) return target;
  double step = std::clamp(dt / 0.15, 0.0, 1.0);
  Color next = Mix(tr.current, target, std::max(step, 0.2));
  if (next == tr.current) next = target;
  tr.current = next;
  c.RedrawIn(1.0 / 60);
  return next;
}

}  // namespace ui
