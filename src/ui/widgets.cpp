// The widget kit's frames, text and icons, boxes and rows, and animation
// helpers; buttons and small widgets are in controls.cpp, scroll views,
// splits, dialogs and toasts in dialogs.cpp.
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/unicode.hpp"
#include "ui/state.hpp"

namespace ui {

using detail::col;
using detail::drawShadow;
using detail::roomLeft;
using detail::state;
using detail::StateOf;
using detail::WidgetState;
using detail::wrapLines;

namespace {

// The root window draws no background of its own: each frame starts by
// clearing the window to the theme's background, the colour it would fill
// (with software OpenGL a window-sized fill costs a good part of a frame).
constexpr ImGuiWindowFlags rootFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoScrollWithMouse |
                                       ImGuiWindowFlags_NoBackground;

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

[[maybe_unused]] std::string key(std::string_view a, std::string_view b = {}) {
  std::string k(a);
  k += b;
  return k;
}

}  // namespace

namespace detail {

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

}  // namespace detail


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

namespace detail {

// wrapLines splits a text into the lines it wraps into at width.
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

}  // namespace detail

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