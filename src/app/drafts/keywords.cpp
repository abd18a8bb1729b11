// The keyword chip editor: every keyword of a list as a chip in list order,
// followed by a text input with suggestions. Chips are removed with their
// cross, Backspace or their menu, and reordered by dragging or the menu;
// every addition is cleaned with the keyword rules and the user is told
// what the cleaning removed.
#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "app/app.hpp"
#include "base/unicode.hpp"
#include "portal/keywords.hpp"

namespace fernquill {

namespace {

// The drag-and-drop payload type of keyword chips.
constexpr const char* kChipPayload = "fq-keyword-chip";

// payloadHead starts a chip payload; the chip's word follows it.
struct payloadHead {
  // The pointer serves only as an identity to compare with the field's own list; nothing here
  // reads through it.
  const void* list;
  // Tells equal words apart: the count of the same word earlier in the list, so the first
  // occurrence is 0.
  int nth;
};

// Rejects a missing payload, one of another type, and one too short for the head. The word has no
// terminator, so its length is the payload size minus the head; a payload of exactly the head's
// size yields an empty word.
std::optional<keywordDrag> payloadDrag(const ImGuiPayload* payload) {
  if (!payload || !payload->IsDataType(kChipPayload) || payload->DataSize < int(sizeof(payloadHead))) {
    return std::nullopt;
  }
  payloadHead head;
  // Copied out rather than cast, since the payload buffer need not be aligned for the struct.
  std::memcpy(&head, payload->Data, sizeof head);
  const char* word = static_cast<const char*>(payload->Data) + sizeof head;
  return keywordDrag{head.list, {std::string(word, size_t(payload->DataSize) - sizeof head), head.nth}};
}

// A theme without a positive spacing falls back to 4; with 0 the cross would become a zero-sized
// button, which ImGui refuses.
float spacingUnit(const ui::Ctx& c) { return c.theme.spacing > 0 ? c.theme.spacing : 4; }

// Chip measures, in multiples of the spacing unit s.
struct chipMetrics {
  float s, fontSize = 12.5f, padStart, padEnd, padV, gap, button;
  explicit chipMetrics(float unit) : s(unit), padStart(2 * unit), padEnd(unit), padV(0.25f * unit), gap(unit),
                                     button(3.5f * unit) {}
  // With a unit of 4 the text line is 12.5 * 1.3 = 16.25, more than the 14 of the cross, so a chip
  // is 2 * 1 + 16.25 = 18.25 high.
  float height() const { return padV * 2 + std::max(fontSize * 1.3f, button); }
  // The row layout calls this before drawing to decide on a line break, and keywordChip uses it
  // for the element, so both agree. With a unit of 4 it is the text width plus 8 + 4 + 14 + 4 =
  // 30.
  float width(std::string_view word) const {
    return padStart + ui::MeasureText(word, fontSize).x + gap + button + padEnd;
  }
};

// keywordChip lays out one chip at the cursor: its element (a button the
// size of the chip) and its look. It reports a click.
struct chipElement {
  ui::Rect rect;
  bool clicked = false;
};

// The caller must have pushed an ID for this chip, because the button's own ID is the same for
// every chip. The button is also the last item afterwards, which the caller's hover test, drag
// source and context menu rely on.
chipElement keywordChip(ui::Ctx& c, const keywordChipKey& key, bool leading, bool dragged, const chipMetrics& m) {
  ImVec2 p = ImGui::GetCursorScreenPos();
  float w = m.width(key.word), h = m.height();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float alpha = dragged ? 0.35f : 1;
  ui::Color fill = leading ? c.theme.accent.Alpha(0.22) : c.theme.surfacePressed;
  dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), fill.Alpha(alpha).U32(), c.theme.radius);
  dl->AddText(ui::Font(m.fontSize), m.fontSize, ImVec2(p.x + m.padStart, p.y + (h - m.fontSize) / 2 - 1),
              c.theme.text.Alpha(alpha).U32(), key.word.data(), key.word.data() + key.word.size());
  chipElement el;
  // The cross drawn over the chip takes the pointer from it.
  el.clicked = ImGui::InvisibleButton("##chip", ImVec2(w, h), ImGuiButtonFlags_AllowItemOverlap);
  ImGui::SetItemAllowOverlap();
  el.rect = ui::LastItem();
  return el;
}

// keywordRemoveButton is the chip's cross. Tab skips it; a click on it
// leaves the keyboard focus to the text input (the field takes it back).
bool keywordRemoveButton(ui::Ctx& c, std::string_view word, const chipMetrics& m) {
  // The flag applies to items submitted before the matching pop, so it must surround the button.
  ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
  ImVec2 p = ImGui::GetCursorScreenPos();
  bool clicked = ImGui::InvisibleButton("##remove", ImVec2(m.button, m.button));
  bool hovered = ImGui::IsItemHovered();
  ImGui::PopItemFlag();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (hovered) dl->AddRectFilled(p, ImVec2(p.x + m.button, p.y + m.button), c.theme.surfaceHover.U32(), m.s);
  // The strokes keep 30% clear on each side: in a button of 14 they run from 4.2 to 9.8.
  float lo = 0.3f * m.button, hi = 0.7f * m.button;
  ImU32 tone = c.theme.mutedText.U32();
  dl->AddLine(ImVec2(p.x + lo, p.y + lo), ImVec2(p.x + hi, p.y + hi), tone, 1.25f);
  dl->AddLine(ImVec2(p.x + hi, p.y + lo), ImVec2(p.x + lo, p.y + hi), tone, 1.25f);
  ui::Name(c, "Remove " + std::string(word), {p.x, p.y, m.button, m.button});
  return clicked;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dragging chips

void dragKeywordChip(const void* list, const keywordChipKey& key, float fontSize) {
  // Attaches to the item submitted last, so this must directly follow the chip's button. False
  // means that the chip isn't being dragged.
  if (!ImGui::BeginDragDropSource()) return;
  std::string bytes(sizeof(payloadHead), '\0');
  payloadHead head{list, key.nth};
  std::memcpy(bytes.data(), &head, sizeof head);
  bytes += key.word;
  // With the Once condition the bytes are stored when the drag begins and kept, so the payload
  // names the chip as it was at that moment.
  ImGui::SetDragDropPayload(kChipPayload, bytes.data(), bytes.size(), ImGuiCond_Once);
  ImGui::PushFont(ui::Font(fontSize));
  ImGui::TextUnformatted(key.word.data(), key.word.data() + key.word.size());
  ImGui::PopFont();
  ImGui::EndDragDropSource();
}

// Returns a drop with move set only in the frame the button is released over the field, and only
// if the chip would change place. While the pointer merely hovers it draws the insertion line and
// returns the default. The keys and rectangles must describe the list as it was laid out this
// frame, index for index.
keywordDrop dropKeywordChip(ui::Ctx& c, ui::Rect field, const void* list, const std::vector<keywordChipKey>& keys,
                            float gap, const std::vector<ui::Rect>& chips) {
  keywordDrop out;
  auto drag = payloadDrag(ImGui::GetDragDropPayload());
  // Chips of another list are turned away before a target is opened, so they can't be dropped
  // here.
  if (!drag || drag->list != list) return out;
  if (!ImGui::BeginDragDropTargetCustom(ImRect(field.Min(), field.Max()), ImGui::GetID("##keyword-drop"))) return out;
  // Accepting before delivery returns the payload during hovering too, which is what lets the line
  // be drawn; the other flag suppresses ImGui's own highlight frame.
  const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(
      kChipPayload, ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect);
  if (payload) {
    // The chip is looked up by word and occurrence instead of a stored index. If it has left the
    // list meanwhile, source is -1 and the drop moves nothing.
    auto it = std::find(keys.begin(), keys.end(), drag->chip);
    int source = it == keys.end() ? -1 : int(it - keys.begin());
    ImVec2 mouse = ImGui::GetIO().MousePos;
    keywordDropLine at = keywordDropAt(chips, field, ImVec2(mouse.x - field.x, mouse.y - field.y), gap);
    // The gaps on both sides of a chip leave it where it is: for chip 2 those are insertion points
    // 2 and 3.
    bool moves = at.index != source && at.index != source + 1;
    if (payload->IsDelivery()) {
      out = {source, at.index, source >= 0 && moves};
    } else if (moves && at.bar.w > 0) {
      ImVec2 a(field.x + at.bar.x, field.y + at.bar.y);
      ImGui::GetWindowDrawList()->AddRectFilled(a, ImVec2(a.x + at.bar.w, a.y + at.bar.h), c.theme.accent.U32(),
                                                at.bar.w / 2);
    }
  }
  ImGui::EndDragDropTarget();
  return out;
}

// ---------------------------------------------------------------------------
// The logic

std::vector<keywordChipKey> keywordChipKeys(const std::vector<std::string>& list) {
  std::vector<keywordChipKey> keys;
  keys.reserve(list.size());
  std::map<std::string_view, int> seen;
  for (const auto& word : list) keys.push_back({word, seen[word]++});
  return keys;
}

// Finds the line of chips vertically nearest to the pointer, then the gap within it. The pointer
// and the returned bar are relative to the field, while the chip rectangles are in screen
// coordinates. With no laid-out chip it returns the end of the list and an empty bar, which the
// caller doesn't draw.
keywordDropLine keywordDropAt(const std::vector<ui::Rect>& chips, ui::Rect field, ImVec2 pointer, float gap) {
  ImVec2 p(field.x + pointer.x, field.y + pointer.y);
  int nearest = -1;
  float best = 0;
  for (size_t i = 0; i < chips.size(); ++i) {
    const ui::Rect& r = chips[i];
    // A rectangle without width stands for a chip that wasn't laid out.
    if (r.w <= 0) continue;
    // Distance counts only vertically and is 0 inside a chip's height. On a tie the earlier chip
    // stays, because the comparison below is strict.
    float d = p.y < r.y ? r.y - p.y : p.y > r.y + r.h ? p.y - (r.y + r.h) : 0;
    if (nearest < 0 || d < best) {
      nearest = int(i);
      best = d;
    }
  }
  if (nearest < 0) return {int(chips.size()), {}};
  // Tops less than half a chip height apart count as one line, so small differences don't split
  // it.
  auto sameLine = [](const ui::Rect& a, const ui::Rect& b) { return std::abs(a.y - b.y) < b.h / 2; };
  int start = nearest;
  // Walks back from the nearest chip to the first one of its line, so the scan below covers the
  // line from its left end.
  while (start > 0 && chips[size_t(start - 1)].w > 0 && sameLine(chips[size_t(start - 1)], chips[size_t(nearest)])) {
    --start;
  }
  const ui::Rect& first = chips[size_t(start)];
  int last = start;
  for (int i = start; i < int(chips.size()); ++i) {
    const ui::Rect& r = chips[size_t(i)];
    if (r.w <= 0 || !sameLine(r, first)) break;
    last = i;
    // The first chip whose middle lies right of the pointer is the one to insert before. The bar
    // is 2 wide and centred in the gap: with a gap of 6 and a chip at x 56, it covers 52 to 54 of
    // the space from 50 to 56.
    if (r.x + r.w / 2 > p.x) {
      return {i, {r.x - gap / 2 - 1 - field.x, r.y - 2 - field.y, 2, r.h + 4}};
    }
  }
  // The pointer is right of every middle in this line, so the word goes after the line's last
  // chip. The bar stays at that line's end instead of jumping to the start of the next.
  const ui::Rect& r = chips[size_t(last)];
  return {last + 1, {r.x + r.w + gap / 2 - 1 - field.x, r.y - 2 - field.y, 2, r.h + 4}};
}

// insertAt counts gaps in the list before the removal, from 0 to its size. A source out of range,
// or a gap next to the source, returns the list unchanged.
std::vector<std::string> moveKeyword(std::vector<std::string> list, int source, int insertAt) {
  int n = int(list.size());
  if (source < 0 || source >= n || insertAt == source || insertAt == source + 1) return list;
  std::string word = std::move(list[size_t(source)]);
  list.erase(list.begin() + source);
  // Erasing shifts later gaps down by one. Moving a in a, b, c, d to gap 3 erases it, turns 3 into
  // 2 and gives b, c, a, d.
  if (insertAt > source) --insertAt;
  insertAt = std::clamp(insertAt, 0, int(list.size()));
  list.insert(list.begin() + insertAt, std::move(word));
  return list;
}

// Words starting with the query come first, then those containing it elsewhere; each group keeps
// the vocabulary's order. Comparison is by keyword key, and words already in the list are left
// out.
std::vector<std::string> keywordMatches(const std::vector<std::string>& vocabulary, const std::vector<std::string>& list,
                                        std::string_view query) {
  std::string key = portal::KeywordKey(query);
  // An empty key would be found at position 0 of every word and suggest the whole vocabulary.
  if (key.empty()) return {};
  std::set<std::string> have;
  for (const auto& k : list) have.insert(portal::KeywordKey(k));
  std::vector<std::string> starting, containing;
  for (const auto& word : vocabulary) {
    std::string wk = portal::KeywordKey(word);
    if (have.contains(wk)) continue;
    size_t at = wk.find(key);
    if (at == 0) {
      starting.push_back(word);
    } else if (at != std::string::npos) {
      containing.push_back(word);
    }
  }
  starting.insert(starting.end(), containing.begin(), containing.end());
  return starting;
}

// Counts every occurrence, including repeats within one list, and returns one spelling per key,
// most frequent first. Counts of 2, 3 and 2 for keys a, b and c give b, a, c.
std::vector<std::string> countKeywords(const std::vector<const std::vector<std::string>*>& lists) {
  struct entry {
    int count = 0;
    std::string display;
  };
  std::map<std::string, entry> byKey;
  for (const auto* list : lists) {
    for (const auto& k : *list) {
      std::string key = portal::KeywordKey(k);
      if (key.empty()) continue;
      auto [it, fresh] = byKey.try_emplace(std::move(key));
      // The first spelling met is the one shown, so the order of the lists passed in matters.
      if (fresh) it->second.display = base::TrimSpace(k);
      ++it->second.count;
    }
  }
  std::vector<std::pair<const std::string*, const entry*>> order;
  order.reserve(byKey.size());
  // Pointers into the map suffice here, as it isn't changed again before the words are copied out.
  for (const auto& [key, e] : byKey) order.emplace_back(&key, &e);
  // The map is in key order already, so a stable sort by count keeps it
  // for equal counts.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second->count > b.second->count; });
  std::vector<std::string> words;
  words.reserve(order.size());
  for (const auto& [key, e] : order) words.push_back(e->display);
  return words;
}

// The sizes are those of the list before and after cleaning. They matter only if no word was
// dropped as part of a phrase; an empty result means there is nothing to tell.
std::string keywordNotice(const std::vector<std::string>& dropped, size_t before, size_t after) {
  if (dropped.size() == 1) return "Removed \u201c" + dropped[0] + "\u201d: it's already part of a keyword phrase.";
  if (dropped.size() >= 2) {
    std::string words;
    for (size_t i = 0; i < dropped.size(); ++i) words += (i > 0 ? ", " : "") + dropped[i];
    return fmt::format("Removed {} words already part of keyword phrases: {}.", dropped.size(), words);
  }
  if (after < before) return "Removed a duplicate keyword.";
  return {};
}

// Rebuilds the words only when one of the compared values differs from the cached ones. The
// returned reference points into the cache, so its contents change with the next rebuild.
const std::vector<std::string>& app::keywordVocabulary() {
  auto keywordsIn = [](const fernquill::remote& list) {
    // Items and keywords are added up, so 3 items with 4 keywords between them give 7, and a new
    // item without keywords still changes the sum.
    size_t n = list.items.size();
    for (const auto& f : list.items) n += f.Keywords.size();
    return n;
  };
  size_t wsKeywords = keywordsIn(ws), remoteKeywords = keywordsIn(remote);
  auto& v = vocabulary;
  if (v.valid && v.revision == libraryRevision && v.drafts == library.Clips.size() && v.wsGen == ws.gen &&
      v.remoteGen == remote.gen && v.wsKeywords == wsKeywords && v.remoteKeywords == remoteKeywords) {
    return v.words;
  }
  std::vector<const std::vector<std::string>*> lists;
  lists.reserve(library.Clips.size() + ws.items.size() + remote.items.size());
  // The library's clips go first, so their spelling wins over that of the other two sources.
  for (const auto& d : library.Clips) lists.push_back(&d.Keywords);
  for (const auto& f : ws.items) lists.push_back(&f.Keywords);
  for (const auto& f : remote.items) lists.push_back(&f.Keywords);
  v = {true, libraryRevision, library.Clips.size(), ws.gen, remote.gen, wsKeywords, remoteKeywords,
       countKeywords(lists)};
  return v.words;
}

// ---------------------------------------------------------------------------
// The field

void app::keywordField(ui::Ctx& c, std::vector<std::string>& list, std::string_view label, bool readOnly) {
  const float s = spacingUnit(c);
  const chipMetrics m(s);
  const float gap = 1.5f * s, padV = 1.5f * s, padH = 2.5f * s;
  std::string id = "keywords:" + std::string(label);
  ImGui::PushID(id.c_str());
  auto& input = ui::Local<ui::TokenInputState>(c, "input");
  // The field's rectangle from the previous frame; this frame's height is known only after the
  // chips are laid out, but clicks are tested before.
  auto& lastRect = ui::Local<ui::Rect>(c, "field");
  auto keys = keywordChipKeys(list);
  std::vector<ui::Rect> rects(list.size());
  // Changes are only noted during layout and applied at the end, so keys, rectangles and list keep
  // matching indices while chips are drawn.
  int moveFrom = -1, moveTo = -1, removeAt = -1;
  bool chipClicked = false;

  ImGuiIO& io = ImGui::GetIO();
  bool noMods = !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
  // Backspace removes the last chip only when the input had focus with nothing typed, no
  // composition running and no modifier held; otherwise the key belongs to the text.
  if (!readOnly && input.hadFocus && input.query.empty() && !input.composing && noMods && !list.empty() &&
      ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Backspace])) {
    removeAt = int(list.size()) - 1;
  }
  // A click ends when the button comes up; taking the focus earlier would
  // take the pointer from the chip or cross under it.
  bool fieldClicked = !readOnly && ImGui::IsMouseReleased(0) && ImGui::IsWindowHovered() &&
                      lastRect.Contains(io.MousePos) && lastRect.Contains(io.MouseClickedPos[0]);

  ImVec2 origin = ImGui::GetCursorScreenPos();
  float width = std::max(ui::RoomLeft(c), 1.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImDrawListSplitter splitter;
  // The background needs the final height, so chips are drawn first into channel 1 and the
  // background later into channel 0, which the merge puts underneath.
  splitter.Split(dl, 2);
  splitter.SetCurrentChannel(dl, 1);
  if (readOnly) ImGui::BeginDisabled();

  const float inputH = ImGui::GetTextLineHeight() + 4;
  const float lineH = std::max(m.height(), inputH);
  const float left = origin.x + padH, right = origin.x + width - padH;
  float x = left, y = origin.y + padV;
  auto dragged = payloadDrag(ImGui::GetDragDropPayload());
  for (size_t i = 0; i < list.size(); ++i) {
    const keywordChipKey& key = keys[i];
    float w = m.width(key.word);
    // A chip at the start of a line never wraps, so one wider than the field doesn't leave an
    // empty line before it.
    if (x > left && x + w > right) {
      x = left;
      y += lineH + gap;
    }
    ImGui::SetCursorScreenPos(ImVec2(x, y + (lineH - m.height()) / 2));
    // Word and occurrence form the ID instead of the index, so a chip keeps its menu and drag
    // state when others before it are removed or moved. Both pushes are popped at the end of the
    // loop body.
    ImGui::PushID(key.word.data(), key.word.data() + key.word.size());
    ImGui::PushID(key.nth);
    bool isDragged = !readOnly && dragged && dragged->list == &list && dragged->chip == key;
    chipElement chip = keywordChip(c, key, i < 5, isDragged, m);
    rects[i] = chip.rect;
    if (!readOnly) {
      if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      dragKeywordChip(&list, key, m.fontSize);
      if (ImGui::BeginPopupContextItem("##menu")) {
        if (ImGui::MenuItem("Move to front", nullptr, false, i > 0)) {
          moveFrom = int(i);
          moveTo = 0;
        }
        ui::NameLastItem(c, "Move to front");
        if (ImGui::MenuItem("Move to end", nullptr, false, i + 1 < list.size())) {
          // The end is the gap after the last chip, hence the size and not the last index.
          moveFrom = int(i);
          moveTo = int(list.size());
        }
        ui::NameLastItem(c, "Move to end");
        ImGui::Separator();
        if (ImGui::MenuItem("Remove")) removeAt = int(i);
        ui::NameLastItem(c, "Remove");
        ImGui::EndPopup();
      }
    }
    if (chip.clicked) chipClicked = true;
    ImGui::SetCursorScreenPos(ImVec2(chip.rect.x + chip.rect.w - m.padEnd - m.button,
                                     chip.rect.y + (chip.rect.h - m.button) / 2));
    if (keywordRemoveButton(c, key.word, m)) removeAt = int(i);
    ImGui::PopID();
    ImGui::PopID();
    x += w + gap;
  }

  // The text input takes the rest of the line, at least 20 units.
  if (x > left && right - x < 20 * s) {
    x = left;
    y += lineH + gap;
  }
  ImGui::SetCursorScreenPos(ImVec2(x, y + (lineH - inputH) / 2));
  ImGui::PushID("keywordInputKey");
  bool focused = ui::TokenInput(
      c, "input", input, [&] { return keywordMatches(keywordVocabulary(), list, input.query); },
      {.label = std::string(label), .width = std::max(right - x, 1.0f), .focus = chipClicked || fieldClicked,
       .bare = true, .disabled = readOnly});
  ImGui::PopID();
  if (!focused) input.composing = false;
  if (readOnly) ImGui::EndDisabled();

  ui::Rect field{origin.x, origin.y, width, y + lineH + padV - origin.y};
  bool hovered = ImGui::IsWindowHovered() && field.Contains(io.MousePos);
  if (hovered && !readOnly && !ImGui::IsAnyItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  splitter.SetCurrentChannel(dl, 0);
  ui::Color border = focused ? c.theme.accent : hovered ? ui::Mix(c.theme.border, c.theme.text, 0.25) : c.theme.border;
  float alpha = readOnly ? 0.5f : 1;
  dl->AddRectFilled(field.Min(), field.Max(), c.theme.surface.U32(), c.theme.radius);
  dl->AddRect(ImVec2(field.x + 0.5f, field.y + 0.5f), ImVec2(field.x + field.w - 0.5f, field.y + field.h - 0.5f),
              border.Alpha(alpha).U32(), c.theme.radius);
  splitter.Merge(dl);
  ImGui::SetCursorScreenPos(origin);
  // Placing the cursor by hand doesn't reserve the area reliably for what follows, so one dummy
  // item of the field's size does.
  ImGui::Dummy(ImVec2(field.w, field.h));
  lastRect = field;

  // Drops, then the changes of this frame in their order.
  if (!readOnly) {
    // Runs before the list is edited, while keys and rectangles still match it. A drop replaces a
    // move chosen from the menu.
    keywordDrop drop = dropKeywordChip(c, field, &list, keys, gap, rects);
    if (drop.move) {
      moveFrom = drop.source;
      moveTo = drop.insertAt;
    }
  }
  bool changed = false;
  // A removal takes precedence over a move in the same frame, as the move's indices would no
  // longer fit the shortened list.
  if (removeAt >= 0 && removeAt < int(list.size())) {
    list.erase(list.begin() + removeAt);
    changed = true;
  } else if (moveFrom >= 0 && moveFrom < int(list.size())) {
    auto moved = moveKeyword(list, moveFrom, moveTo);
    changed = moved != list;
    list = std::move(moved);
  }
  if (!input.added.empty()) {
    for (auto& text : input.added) {
      // Exact repeats are skipped without a notice, since the size for the notice is taken only
      // afterwards.
      if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
    }
    input.added.clear();
    size_t before = list.size();
    // The cleaning covers the whole list, not just the additions, so a new phrase can also remove
    // a keyword that was there before.
    auto split = portal::DedupeKeywords(list);
    list = std::move(split.kept);
    if (auto notice = keywordNotice(split.dropped, before, list.size()); !notice.empty()) notifyAsIs("info", notice);
    changed = true;
  }
  if (changed) {
    libraryEdited();
    c.window->Invalidate();
  }
  ImGui::PopID();
}

}  // namespace fernquill
