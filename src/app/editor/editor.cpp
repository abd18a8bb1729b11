// The clip editor page: opening and closing it, the change hook and the
// undo history, the page's layout (the video side and the side panel in a
// resizable split, the tab bar, the header with "Reset edit" and "Done",
// the docked Scopes section) and the panel's building blocks: titled
// groups, dividers and slider rows with their zero-centred fill.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/app.hpp"
#include "base/unicode.hpp"
#include "media/profiles.hpp"
#include "ui/sliders.hpp"

namespace fernquill {

namespace {

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values other than EOF, which a plain char above 127 can become.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

const library::Clip* app::editedClip() {
  if (!editor) return nullptr;
  // The draft is looked up by ID on each call, as the editor holds no pointer to it. A draft that
  // is gone or no longer managed closes the editor right here, so callers must expect editor to be
  // null after a null result.
  const library::Clip* d = library.ByID(editor->clipID);
  if (d && d->Managed()) return d;
  // Nothing may go on writing into the work folder of a draft that left,
  // and the scopes have nothing left to show.
  editor->stab.stop();
  closeScopes();
  editor.reset();
  return nullptr;
}

void app::openEditor(const library::Clip& draft) {
  if (!draft.Managed() || checking(draft.ID)) return;
  // The argument is const and may not be the library's own object, so the draft is fetched again
  // by ID before its edit is changed.
  library::Clip* d = library.ByID(draft.ID);
  if (!d) return;
  closePreview();
  clipPlayer = videoPreview{};
  auto st = std::make_shared<editorState>();
  st->clipID = d->ID;
  // Kept beside the edit's own amount: undo sets it again from the restored edit, and resetEdit
  // clears it.
  st->stabilize = d->Edit.Stabilize > 0;
  // A profile is suggested just for an edit that is still blank and whose media details are known;
  // an edit with any setting keeps what it has.
  if (d->Edit.Profile.empty() && d->Edit.IsZero() && d->Media) {
    d->Edit.Profile = std::string(media::SuggestProfile(d->Media->Transfer));
  }
  // The profile chosen here is where undo ends, not a step of its own.
  st->last = d->Edit;
  editor = st;
  // The stabiliser's controls need the ffmpeg's capabilities: probed off the
  // UI thread, before they are drawn.
  (void)probedCaps();
}

// Order matters: the preparation is stopped first, and the still is removed while the editor still
// holds the clip's ID. Without an open editor the calls that don't need one still run, including
// the save.
void app::closeEditor() {
  if (editor) editor->stab.stop();
  closeScopes();
  if (editor) {
    std::error_code ec;
    std::filesystem::remove(stillFile(editor->clipID), ec);
  }
  closePreview();
  clipPlayer = videoPreview{};
  editor.reset();
  saveDrafts(false);
}

// ---------------------------------------------------------------------------
// Changes and undo

void app::editChanged() {
  if (!editor) return;
  // The time of the previous change has to be read before touchEdit overwrites it; recordEdit
  // needs the gap between the two to tell a new step from a continued one.
  auto previous = editor->changedAt;
  touchEdit();
  if (const library::Clip* d = library.ByID(editor->clipID)) recordEdit(*d, previous);
}

void app::touchEdit() {
  if (!editor) return;
  editor->changedAt = clock->Now();
  // One more frame once the change has settled, even without input.
  if (auto win = window) (void)clock->AfterFunc(std::chrono::milliseconds(270), [win] { win->Update([] {}); });
}

// Groups quick changes into one undo step. A change that follows the previous one by more than
// kUndoBurst, or finds no history, pushes the edit from before it; changes inside the burst just
// move last forward. Dragging a slider from 0 through 0.1 and 0.2 to 0.3 without a pause thus
// pushes the edit with 0 once, and undo returns there.
void app::recordEdit(const library::Clip& d, base::Clock::time_point previous) {
  if (!editor || d.Edit == editor->last) return;
  auto& st = *editor;
  if (st.changedAt - previous > kUndoBurst || st.history.empty()) {
    st.history.push_back(st.last);
    // Beyond kUndoSteps the oldest step is dropped, so undo then ends at a later edit than the one
    // the editor opened with.
    if (st.history.size() > kUndoSteps) st.history.erase(st.history.begin());
  }
  // A new change makes the undone edits unreachable, so redo is emptied even when the change joins
  // a running burst.
  st.future.clear();
  st.last = d.Edit;
}

// The current edit moves to one stack and the newest of the other replaces it. With history A, B
// and current edit C, undo restores B, leaving A in history and C in future; redo then brings C
// back.
void app::undo(bool redo) {
  if (!editedClip()) return;
  library::Clip* d = library.ByID(editor->clipID);
  auto& st = *editor;
  auto& source = redo ? st.future : st.history;
  auto& target = redo ? st.history : st.future;
  if (source.empty()) return;
  target.push_back(d->Edit);
  d->Edit = source.back();
  source.pop_back();
  // last must match the restored edit, or the next recordEdit would take the undo itself for a
  // change and clear future.
  st.last = d->Edit;
  st.stabilize = d->Edit.Stabilize > 0;
  touchEdit();
  // The restored edit counts as settled: the next change is a new step.
  st.changedAt -= kUndoBurst;
}

void app::resetEdit(library::Clip& d) {
  // Bars survives the reset; everything else returns to its default. Going through editChanged
  // puts the reset in the undo history like other changes.
  std::string bars = d.Edit.Bars;
  d.Edit = media::Edit{};
  d.Edit.Bars = bars;
  if (editor) editor->stabilize = false;
  editChanged();
}

// ---------------------------------------------------------------------------
// Widths

float app::editorPanelW(ui::Ctx& c) {
  // A width stored by dragging the split wins over the computed one; 0 means none is stored.
  if (editorPanelWidth > 0) return editorPanelWidth;
  float W = contentWidth(c);
  float H = c.window ? c.window->Height() : 820;
  float T = headerInset();
  // The width left beside a 16:9 video that uses the available height. With W 1500, H 900 and T 44
  // the video is 16 * 580 / 9 = 1031 wide, so beside is about 429, which lies within the limits of
  // 360 and 520 and is returned.
  float beside = W - 16 * (H - T - 276) / 9 - 40;
  return std::min(std::max({360.0f, 0.18f * W, beside}), 520.0f);
}

float app::editorVideoW(ui::Ctx& c) {
  float W = contentWidth(c);
  float H = c.window ? c.window->Height() : 820;
  float T = headerInset();
  float P = editorPanelW(c);
  // The smaller of the pane less 40 and the 16:9 width for the height, but at least 320. A wider
  // panel therefore shrinks the video once the pane becomes the tighter limit.
  return std::max(std::min(std::max(W - P, 360.0f) - 40, 16 * (H - T - 276) / 9), 320.0f);
}

// ---------------------------------------------------------------------------
// Building blocks of the panel

void group(ui::Ctx& c, std::string_view title, std::string_view hint, const std::function<void()>& reset,
           const builder& body) {
  // Both ends of the title are passed because a string_view need not end in a zero byte. The title
  // is also the group's ID, so two groups under the same parent need different titles.
  ImGui::PushID(title.data(), title.data() + title.size());
  ui::BeginBox(c, {.gap = 10}, "group");
  ui::BeginRow(c, "group-header", 8);
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImVec2 t = ui::MeasureText(title, 12, ui::SemiBold);
  ImGui::GetWindowDrawList()->AddText(ui::Font(12, ui::SemiBold), 12, ImVec2(p.x, p.y + (20 - t.y) / 2),
                                      c.theme.text.Alpha(0.85).U32(), title.data(), title.data() + title.size());
  ImGui::Dummy(ImVec2(t.x, 20));
  if (reset || !hint.empty()) {
    ui::NextInRow(c);
    ui::RowSpacer(c);
    ui::NextInRow(c);
    // The reset button takes the place of the hint: when both are given, the hint is not shown.
    if (reset) {
      std::string name = "Reset " + lower(title);
      ImGui::PushID("reset");
      if (ui::Button(c, "Reset", {.kind = ui::ButtonKind::Bare, .size = 12, .weight = ui::Medium,
                                  .padding = ui::Pad::VH(2, 2), .color = c.theme.accent})) {
        reset();
      }
      ImGui::PopID();
      ui::NameLastItem(c, name);
    } else {
      ui::Text(c, hint, {.size = 11.5f, .color = c.theme.mutedText, .oneLine = true,
                         .width = std::min(ui::MeasureText(hint, 11.5f).x + 1, std::max(ui::RoomLeft(c), 0.0f))});
    }
  }
  ui::EndRow(c);
  ui::Gap(c);
  body(c);
  ui::EndBox(c);
  ImGui::PopID();
}

void divider(ui::Ctx& c) { ui::Divider(c); }

void centerFill(ui::Ctx& c, ui::Rect slider, double value, double min, double max) {
  // Zero must lie strictly inside the range; otherwise there is no centre to fill from and nothing
  // is drawn.
  if (!(min < max && min < 0 && max > 0)) return;
  float S = c.theme.spacing > 0 ? c.theme.spacing : 4;
  float D = 5 * S;
  // The thumb's centre travels over the width less one thumb. With S 4 and a slider 220 wide, D is
  // 20 and w is 200; in a range of -1 to 1, zero sits at x0 + 100 and 0.5 at x0 + 150.
  float x0 = slider.x + D / 2, w = std::max(slider.w - D, 0.0f);
  float cy = slider.y + 2.5f * S;
  auto at = [&](double v) { return x0 + float((std::clamp(v, min, max) - min) / (max - min)) * w; };
  float Z = at(0), V = at(value);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The exact float comparisons work because callers pass V itself. For 0.5 in the example above,
  // the accent runs from 100 to 140, leaving the thumb clear.
  auto span = [&](float a, float b, ui::Color color) {
    // Spans meeting the thumb stop half a thumb short of it.
    if (b == V) b -= D / 2;
    if (a == V) a += D / 2;
    if (b <= a) return;
    ImVec2 p0(a, cy - S / 2), p1(b, cy + S / 2);
    // An opaque base first, so that what was drawn there before doesn't show through a translucent
    // colour.
    dl->AddRectFilled(p0, p1, c.theme.surface.U32());
    dl->AddRectFilled(p0, p1, color.U32());
  };
  span(x0, std::min(Z, V), c.theme.border);
  if (V < Z) span(V, Z, c.theme.accent);
  if (V > Z) span(Z, V, c.theme.accent);
  // The zero mark is left out while the thumb covers it: at 0.05 in the same example the distance
  // is 5, less than the 10 of half a thumb.
  if (std::abs(Z - V) > D / 2) {
    float th = 2 * S + 2;
    dl->AddRectFilled(ImVec2(Z - 0.75f, cy - th / 2), ImVec2(Z + 0.75f, cy + th / 2),
                      c.theme.mutedText.Alpha(0.7 * c.theme.mutedText.a / 255.0).U32(), 0.75f);
  }
}

// Turns a slider's result into the final value and reports whether the caller should treat it as
// changed. After a double click, zeroed remembers the value by address and holds it at 0 until the
// slider is released, so the movement of the second click can't shift it. The value must therefore
// stay at the same address from frame to frame.
bool app::slid(const ui::SliderResult& s, double& value, bool zeroOnDoubleClick) {
  if (s.doubleClicked && zeroOnDoubleClick) {
    if (editor) editor->zeroed = &value;
    value = 0;
    return true;
  }
  if (editor && editor->zeroed == &value) {
    bool was = value != 0;  // a NaN is not 0 either
    if (was) value = 0;
    if (!s.active) editor->zeroed = nullptr;
    return was;
  }
  if (!s.changed) return false;
  // Rounds to hundredths, so 0.4567 becomes 0.46 and the stored value agrees with the whole number
  // in the readout.
  value = std::round(value * 100) / 100;
  return true;
}

bool app::adjustRow(ui::Ctx& c, std::string_view label, double& value, bool isSigned, double min) {
  return adjustRowNamed(c, label, label, value, isSigned, min);
}

// The name serves as ID and spoken name, apart from the visible label, so rows with the same label
// can be told apart. A negative min is what adds the centred fill, the double click to zero and
// the reset button.
bool app::adjustRowNamed(ui::Ctx& c, std::string_view label, std::string_view name, double& value, bool isSigned,
                         double min) {
  bool changed = false;
  ImGui::PushID(name.data(), name.data() + name.size());
  ui::BeginRow(c, "adjust", 8);
  ui::Text(c, label, {.size = 12, .oneLine = true, .width = 74});
  ui::NextInRow(c);
  // Room kept for the readout and, with a negative min, the reset button: 46 or 76. With 300 left
  // after the label, the slider gets 254 or 224.
  float tail = 8 + 38 + (min < 0 ? 8 + 22 : 0);
  float sliderW = std::max(ui::RoomLeft(c) - tail, 40.0f);
  float S = c.theme.spacing > 0 ? c.theme.spacing : 4;
  auto s = ui::ValueSlider(c, name, value, min, 1, 0.01, sliderW, 5 * S);
  if (min < 0) centerFill(c, s.rect, value, min, 1);
  changed = slid(s, value, min < 0);
  ui::NextInRow(c);
  // Read after slid, so the text shows the rounded value: 0.25 reads "+25" when signed, else
  // "25%".
  long whole = std::lround(value * 100);
  std::string readout = isSigned ? fmt::format("{:+d}", whole) : fmt::format("{}%", whole);
  ui::Text(c, readout, {.size = 12, .color = c.theme.mutedText, .oneLine = true, .tabular = true, .width = 38,
                        .align = ui::Align::End});
  if (min < 0) {
    ui::NextInRow(c);
    if (value != 0) {
      ImVec2 p = ImGui::GetCursorScreenPos();
      bool clicked = ImGui::InvisibleButton("##reset", ImVec2(22, 22));
      bool hover = ImGui::IsItemHovered();
      if (hover) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      ImDrawList* dl = ImGui::GetWindowDrawList();
      if (hover) dl->AddRectFilled(p, ImVec2(p.x + 22, p.y + 22), c.theme.surfaceHover.U32(), 6);
      ui::IconGlyph(dl, "rotate-ccw", ImVec2(p.x + 4.5f, p.y + 4.5f), 13, hover ? c.theme.text : c.theme.mutedText);
      std::string resetName = "Reset " + lower(name);
      ui::NameLastItem(c, resetName);
      ui::Tooltip(c, resetName);
      if (clicked) {
        value = 0;
        changed = true;
      }
    } else {
      // Holds the button's place at zero, so the row's layout doesn't jump when the button
      // appears.
      ImGui::Dummy(ImVec2(22, 22));
    }
  }
  ui::EndRow(c);
  ImGui::PopID();
  return changed;
}

// ---------------------------------------------------------------------------
// The page

void app::editorPage(ui::Ctx& c, library::Clip& d) {
  // Worked out once before the shortcuts and controls run, so the player and the sections share
  // one plan; an edit made during this frame reaches it in the next.
  media::Output plan = media::Plan(d.Analysis, d.Media ? *d.Media : media::Details{}, d.Edit);
  // The draft's ID in the ID stack keeps widget state of different drafts apart. Each way out of
  // the function has to pop it, the early return included.
  ImGui::PushID(("editor-" + d.ID).c_str());
  ui::ClaimKeys(c);
  editorShortcuts(c, d);
  if (!editor) {  // a shortcut may have closed it
    ImGui::PopID();
    return;
  }

  float W = contentWidth(c);
  float P = editorPanelW(c);
  float position = std::max(W - P, 360.0f);
  ImVec2 origin = ImGui::GetCursorScreenPos();
  ui::Name(c, "Editor", {origin.x, origin.y, W, ImGui::GetContentRegionAvail().y});
  ui::BeginHSplit(c, "editor-split", position, {.minFirst = 360, .minSecond = 320, .label = "Resize editor panel"});

  // The video side.
  float V = editorVideoW(c);
  ui::BeginScroll(c, "editor-video");
  float room = ImGui::GetContentRegionAvail().x;
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(p.x + std::max(0.0f, (room - V) / 2), p.y + 16));
  ui::BeginBox(c, {.padding = {0, 0, 16, 0}, .width = V, .gap = 14}, "editor-column");
  // Done is just remembered here: closeEditor resets editor, which the rest of the page still
  // reads, so it waits until the split and the ID are closed.
  bool done = editorHeader(c, d);
  ui::Gap(c);
  editorPlayer(c, d, V, plan);
  ui::Gap(c);
  trimStrip(c, d, V);
  ui::EndBox(c);
  ui::EndScroll(c);

  // The side panel.
  ui::NextPane(c);
  ImVec2 pp = ImGui::GetCursorScreenPos();
  ImVec2 avail = ImGui::GetContentRegionAvail();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pp, ImVec2(pp.x + avail.x, pp.y + avail.y), c.theme.surface.U32());
  if (editor) {
    editorTabBar(c, d);
    if (editor->tab == 0) {
      ImVec2 sp = ImGui::GetCursorScreenPos();
      ui::BeginBox(c, {.padding = ui::Pad::VH(12, 20)}, "scopes-row");
      // A window at least 900 high shows the scopes open regardless of scopesOpen().
      bool open = (c.window && c.window->Height() >= 900) || scopesOpen();
      section(c, "scopes", "Scopes", open, nullptr, [&](ui::Ctx& c) { scopePanel(c, d); });
      ui::Rect r = ui::EndBox(c);
      dl->AddRectFilled(ImVec2(sp.x, r.y + r.h - 1), ImVec2(sp.x + avail.x, r.y + r.h), c.theme.border.U32());
    }
    // Copied after the tab bar has handled clicks, so the body's ID and its content belong to the
    // same tab.
    int tab = editor->tab;
    inspectorBody(c, fmt::format("editor-tab-{}", tab), [&](ui::Ctx& c) {
      if (tab == 0) {
        colorSection(c, d, plan);
      } else if (tab == 1) {
        zoomSection(c, d, plan);
      } else {
        stabilizeSection(c, d);
        ui::Gap(c);
        divider(c);
        ui::Gap(c);
        renderSection(c, d, plan);
      }
    });
  }
  // Stored just when EndHSplit returns true, so an untouched panel keeps following the window
  // through editorPanelW. A panel of 800 would be stored as 680.
  if (ui::EndHSplit(c)) editorPanelWidth = std::clamp(W - position, 320.0f, 680.0f);
  ImGui::PopID();
  if (done) closeEditor();
}

void app::editorTabBar(ui::Ctx& c, const library::Clip& d) {
  static const char* titles[] = {"Color", "Crop", "Output"};
  // Decides which tabs get a dot. The small tolerance keeps a zoom such as 1.0005 from counting as
  // a crop.
  bool changed[] = {d.Edit.Graded(), d.Edit.Zoom > 1.001 || d.Edit.Rotate != 0, d.Edit.Stabilize > 0};
  ImVec2 start = ImGui::GetCursorScreenPos();
  float width = std::max(ui::RoomLeft(c), 1.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float x = start.x + 12, top = start.y + 8;
  const float h = 8 + 13 * 1.3f + 10;
  for (int i = 0; i < 3; ++i) {
    std::string_view title = titles[i];
    ImVec2 t = ui::MeasureText(title, 13);
    // Padding on both sides plus room for the dot: a title 30 wide gives 50, or 60 when changed.
    float w = 10 + t.x + (changed[i] ? 5 + 5 : 0) + 10;
    ImGui::SetCursorScreenPos(ImVec2(x, top));
    ImGui::PushID(i);
    if (ImGui::InvisibleButton("##tab", ImVec2(w, h)) && editor) editor->tab = i;
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::PopID();
    ui::Name(c, title, {x, top, w, h});
    bool selected = editor && editor->tab == i;
    dl->AddText(ui::Font(13), 13, ImVec2(x + 10, top + 8), c.theme.text.Alpha(selected ? 1.0 : 0.6).U32(),
                title.data(), title.data() + title.size());
    if (changed[i]) {
      ImVec2 dot(x + 10 + t.x + 5, top + 8 + (t.y - 5) / 2);
      dl->AddRectFilled(dot, ImVec2(dot.x + 5, dot.y + 5), c.theme.accent.U32(), 2.5f);
      ui::Name(c, std::string(title) + " changed", {dot.x, dot.y, 5, 5});
    }
    if (selected) dl->AddRectFilled(ImVec2(x + 6, top + h - 2), ImVec2(x + w - 6, top + h), c.theme.accent.U32());
    x += w + 2;
  }
  dl->AddRectFilled(ImVec2(start.x, top + h - 1), ImVec2(start.x + width, top + h), c.theme.border.U32());
  // The tabs were placed by absolute position, so the cursor goes back to the start and one item
  // claims the whole bar, letting the content below begin under it.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, 8 + h));
}

bool app::editorHeader(ui::Ctx& c, library::Clip& d) {
  ui::BeginRow(c, "editor-header", 10);
  editorTools(c, d);
  ui::NextInRow(c);
  ui::RowSpacer(c);
  ui::NextInRow(c);
  // Read after editorTools, which gets the draft to change, so both forms of the reset button go
  // by the current edit.
  bool empty = d.Edit.IsZero();
  if (editorVideoW(c) < 400) {
    if (toolButtonText(c, "rotate-ccw", "Reset edit", "", "Reset edit", false, !empty)) resetEdit(d);
  } else if (ui::Button(c, "Reset edit", {.kind = ui::ButtonKind::Ghost, .disabled = empty})) {
    resetEdit(d);
  }
  ui::NextInRow(c);
  bool done = ui::Button(c, "Done", {.kind = ui::ButtonKind::Primary});
  ui::EndRow(c);
  return done;
}

}  // namespace fernquill
