// The review of a caption suggestion: a modal dialog comparing each part of
// the suggestion with what the clip has now, where the user edits, unticks,
// leaves keywords out, adds and reorders them before applying. Also the
// keyword merge that applying uses and the card's summary of a suggestion.

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/drafts/keywords.hpp"
#include "app/viewkit.hpp"
#include "base/unicode.hpp"
#include "portal/countryname.hpp"
#include "portal/keywords.hpp"

namespace fernquill {

// ---------------------------------------------------------------------------
// Keyword merge

std::vector<std::string> skipKeywords(const std::vector<std::string>& list, const std::set<std::string>& skip) {
  // skip holds keyword keys, not the words as written, so different spellings that share a key are
  // left out together.
  std::vector<std::string> out;
  for (const auto& k : list)
    if (!skip.contains(portal::KeywordKey(k))) out.push_back(k);
  return out;
}

// Keywords named in order come first, in that order, and the rest follow as they were. With words
// that are their own keys, the list a, b, c, d and the order c, a give c, a, b, d.
std::vector<std::string> orderKeywords(const std::vector<std::string>& list, const std::vector<std::string>& order) {
  if (order.empty()) return list;
  std::unordered_map<std::string, size_t> pos;
  // If a key is repeated in order, its first position counts.
  for (size_t i = 0; i < order.size(); ++i) pos.try_emplace(order[i], i);
  std::vector<std::pair<size_t, std::string>> ranked;
  for (const auto& k : list) {
    auto it = pos.find(portal::KeywordKey(k));
    ranked.emplace_back(it == pos.end() ? SIZE_MAX : it->second, k);
  }
  // The sort has to be stable: keywords missing from order all share the rank SIZE_MAX and would
  // otherwise be shuffled.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto& r : ranked) out.push_back(std::move(r.second));
  return out;
}

// The clip's own keywords go in ahead of the suggested ones. Skipped keywords are removed before
// FilterKeywords, so they can't affect what it keeps, and the user's order comes last, so it just
// rearranges what survived.
std::vector<std::string> appliedKeywords(const std::vector<std::string>& current, const std::vector<std::string>& suggested,
                                         const std::set<std::string>& skip, const std::vector<std::string>& order) {
  std::vector<std::string> joined = skipKeywords(current, skip);
  for (auto& k : skipKeywords(suggested, skip)) joined.push_back(std::move(k));
  return orderKeywords(portal::FilterKeywords(joined), order);
}

// Builds the result with the same function applyTo uses, so the review shows what applying will
// give. If the clip has dog and cat, the suggestion cat and bird, and cat is skipped, then dog is
// kept, bird added and cat removed, assuming the filter lets both through.
keywordDiff diffKeywords(const std::vector<std::string>& current, const std::vector<std::string>& suggested,
                         const std::set<std::string>& skip, const std::vector<std::string>& order) {
  keywordDiff d;
  d.result = appliedKeywords(current, suggested, skip, order);
  std::set<std::string> inResult, inCurrent, met;
  for (const auto& k : d.result) inResult.insert(portal::KeywordKey(k));
  for (const auto& k : current) inCurrent.insert(portal::KeywordKey(k));
  for (const auto& k : d.result) (inCurrent.contains(portal::KeywordKey(k)) ? d.kept : d.added).push_back(k);
  for (const auto& k : current) {
    std::string key = portal::KeywordKey(k);
    // Leaves out keywords without a key, those still in the result, and repeats of one already
    // listed. Of the rest, the user's choice makes it removed and the filter makes it dropped.
    if (key.empty() || inResult.contains(key) || !met.insert(key).second) continue;
    (skip.contains(key) ? d.removed : d.dropped).push_back(k);
  }
  met.clear();
  for (const auto& k : suggested) {
    std::string key = portal::KeywordKey(k);
    // A suggested keyword the clip already has was dealt with by the loop above, so it isn't
    // listed a second time here.
    if (inResult.contains(key) || inCurrent.contains(key) || !met.insert(key).second) continue;
    (skip.contains(key) ? d.declined : d.notAdded).push_back(k);
  }
  return d;
}

// ---------------------------------------------------------------------------
// Sections

namespace {

std::string lowered(std::string_view s) { return base::ToLower(s); }

// collapsedLength counts the code points of the text with every run of white
// space turned into one space and the ends trimmed.
size_t collapsedLength(std::string_view text) {
  // The ends are trimmed first, so the loop just has to fold white space inside the text: "a", two
  // spaces and "b" count as 3.
  std::string t = base::TrimSpace(text);
  size_t n = 0;
  bool space = false;
  for (size_t i = 0; i < t.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(t[i]);
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v') {
      if (!space) ++n;
      space = true;
      continue;
    }
    space = false;
    // Counts bytes that start a UTF-8 character, so an accented letter stored in two bytes counts
    // once.
    if ((ch & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Uses UTC, so the day shown doesn't shift with the computer's time zone. Months run from 1 to 12:
// January gives (1 + 11) % 12 = 0 and December 23 % 12 = 11.
std::string shortDate(const base::Time& t) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto f = t.UTC().Fields();
  return fmt::format("{} {}, {:04}", months[(f.month + 11) % 12], f.day, f.year);
}

// One line of the Details section. An empty now means the clip has no value yet, and source may be
// empty too.
struct row {
  std::string label, now, suggested, source;
};

// chip draws one keyword chip of the review and reports a click.
bool chip(ui::Ctx& c, std::string_view id, std::string_view text, std::optional<ui::Color> fill,
          std::optional<ui::Color> border, ui::Color color, bool strike, std::string_view tooltip, ui::Rect* rect) {
  const float size = 11.5f;
  ImVec2 m = ui::MeasureText(text, size);
  // The 16 is 8 of padding on either side of the text. keywordsChange adds the same 16 when it
  // works out line breaks, so the two must change together.
  float w = std::max(m.x, 1.0f) + 16, h = std::max(m.y, 1.0f) + 8;
  // Taken before the button is submitted, because that moves ImGui's cursor and the drawing below
  // needs the old position.
  ImVec2 p = ImGui::GetCursorScreenPos();
  // The button label is the same for each chip, so the pushed id is what tells their clicks apart.
  ImGui::PushID(id.data(), id.data() + id.size());
  bool clicked = ImGui::InvisibleButton("##chip", ImVec2(w, h));
  bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Far more than half the chip's height; ImGui limits the rounding to what fits, which gives
  // fully round ends.
  float radius = 999;
  if (fill) dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), fill->U32(), radius);
  if (border) dl->AddRect(p, ImVec2(p.x + w, p.y + h), border->U32(), radius);
  dl->AddText(ui::Font(size), size, ImVec2(p.x + 8, p.y + 4), color.U32(), text.data(), text.data() + text.size());
  if (strike) dl->AddLine(ImVec2(p.x + 8, p.y + h / 2), ImVec2(p.x + 8 + m.x, p.y + h / 2), color.U32(), 1);
  ui::Rect r{p.x, p.y, w, h};
  ui::Name(c, text, r);
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (!tooltip.empty()) ui::Tooltip(c, tooltip);
  }
  if (rect) *rect = r;
  return clicked;
}

// wrapNext places the next chip on the row or, when it would not fit, on a new line.
void wrapNext(float& x, float start, float width, float w, float gap) {
  // x is where the next chip would start. With start 0, width 100, gap 4 and chips 40 wide, the
  // second fits (44 + 40 = 84) and the third doesn't (88 + 40 = 128), so x goes back to 0. A new
  // line needs no call, as ImGui moves down after an item unless SameLine is used. The first chip
  // in a row is placed even if it is too wide.
  if (x > start && x + w > start + width) {
    x = start;
  } else if (x > start) {
    ImGui::SameLine(0, gap);
  }
  x += w + gap;
}

}  // namespace

// diffLine is one comparison line: "+" tinted green, "−" tinted red.
void diffLine(ui::Ctx& c, std::string_view sign, const builder& body) {
  // Compares with the real minus sign, U+2212. An ASCII hyphen would be tinted green like "+".
  bool minus = sign == "\u2212";
  ui::Color tint = minus ? c.theme.danger : c.theme.success;
  ui::BeginBox(c, {.padding = ui::Pad::VH(6, 10), .fill = tint.Alpha(0.10), .border = std::nullopt, .radius = c.theme.radius});
  ui::BeginRow(c, "diff", 8);
  ui::Text(c, sign, {.size = 13, .weight = ui::Bold, .color = tint, .width = 10});
  ui::NextInRow(c);
  ui::BeginBox(c, {.gap = 4}, "body");
  body(c);
  ui::EndBox(c);
  ui::EndRow(c);
  ui::EndBox(c);
}

// changeSection frames one section: its tick, label and note, and its body
// dimmed while unticked.
void changeSection(ui::Ctx& c, bool& tick, std::string_view label, std::string_view note, bool warn,
                   const builder& body) {
  // The box and row names inside are the same in each section, so the label keeps their ids apart.
  ImGui::PushID(label.data(), label.data() + label.size());
  ui::BeginBox(c, {.gap = 6}, "section");
  ui::BeginRow(c, "head", 8);
  ui::Checkbox(c, label, tick);
  ui::NameLastItem(c, "Use suggested " + lowered(label));
  ui::RowSpacer(c);
  if (!note.empty()) {
    ui::Name(c, note, ui::Text(c, note, {.size = 11.5, .color = warn ? c.theme.danger : c.theme.mutedText, .oneLine = true}));
  }
  ui::EndRow(c);
  ui::Gap(c);
  // The tick was drawn above, so a click dims the body in the same frame. Multiplying by the
  // current alpha keeps a dimming from outside. An unticked body is dimmed but can still be
  // edited.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (tick ? 1.0f : 0.45f));
  ui::BeginBox(c, {.gap = 4}, "body");
  body(c);
  ui::EndBox(c);
  ImGui::PopStyleVar();
  ui::EndBox(c);
  ImGui::PopID();
}

// textChange is a text section: what the clip has now and the suggested text.
void textChange(ui::Ctx& c, bool& tick, std::string_view label, const std::string& current, std::string& suggested,
                int limit, bool multiline, std::string_view problem) {
  // Counted anew on each draw, so the note follows the user's typing. A limit of 0 means there is
  // none, and then neither note nor warning colour appears.
  size_t count = collapsedLength(suggested);
  std::string note = limit > 0 ? fmt::format("{} / {} characters", count, limit) : std::string();
  changeSection(c, tick, label, note, limit > 0 && count > size_t(limit), [&](ui::Ctx& c) {
    // Both sides are trimmed for the comparison, so a difference in outer white space still reads
    // as "Same as now".
    std::string now = base::TrimSpace(current);
    if (now == base::TrimSpace(suggested)) {
      ui::Text(c, "Same as now", {.size = 11.5, .color = c.theme.mutedText});
    } else if (!now.empty()) {
      diffLine(c, "\u2212", [&](ui::Ctx& c) { ui::Text(c, current, {.size = 13, .wrap = true}); });
    } else {
      ui::Text(c, "Empty now", {.size = 11.5, .color = c.theme.mutedText});
    }
    ui::Gap(c);
    // The box edits the suggestion itself, so what is typed here is what applying uses and what a
    // later review shows.
    diffLine(c, "+", [&](ui::Ctx& c) {
      ui::TextBox(c, "Suggested " + lowered(label), suggested,
                  {.width = std::max(60.0f, ui::RoomLeft(c)), .multiline = multiline, .minLines = multiline ? 2 : 1, .maxLines = multiline ? 5 : 0});
    });
    if (!problem.empty()) {
      ui::Gap(c);
      problemText(c, problem, {});
    }
  });
}

void app::keywordsChange(ui::Ctx& c, suggestionUse& use, const std::vector<std::string>& current,
                         caption::Suggestion& s) {
  // Worked out once per draw. Clicks, drags and additions below change use or s.Keywords, and the
  // lists show the effect on the next draw.
  keywordDiff d = diffKeywords(current, s.Keywords, use.Skip, use.Order);
  std::set<std::string> addedKeys;
  for (const auto& k : d.added) addedKeys.insert(portal::KeywordKey(k));
  // Toggles one keyword: erase returns 0 when the key wasn't skipped, and then it is added.
  auto flip = [&](const std::string& k) {
    std::string key = portal::KeywordKey(k);
    if (!use.Skip.erase(key)) use.Skip.insert(key);
  };
  changeSection(c, use.Keywords, "Keywords", fmt::format("{} / {} keywords", d.result.size(), 49), false,
                [&](ui::Ctx& c) {
    std::vector<std::string> parts;
    if (!d.added.empty()) parts.push_back(fmt::format("+{} new", d.added.size()));
    if (!d.kept.empty()) parts.push_back(fmt::format("{} of yours kept", d.kept.size()));
    if (size_t gone = d.removed.size() + d.dropped.size(); gone > 0) parts.push_back(fmt::format("\u2212{} removed", gone));
    parts.push_back("click one to leave it out, drag it to reorder");
    std::string line = fmt::format("{}", fmt::join(parts, " \u00b7 "));
    ui::Name(c, line, ui::Text(c, line, {.size = 12, .color = c.theme.mutedText, .wrap = true}));
    ui::Gap(c);

    // The merged list, one chip per keyword.
    const float gap = 4;
    float width = ui::InnerWidth();
    ImVec2 origin = ImGui::GetCursorScreenPos();
    float start = ImGui::GetCursorPosX(), x = start;
    // The loop uses one index for keys, d.result and rects, so they must have the same length and
    // order.
    auto keys = keywordChipKeys(d.result);
    std::vector<ui::Rect> rects(keys.size());
    std::string clicked;
    ImGui::BeginGroup();
    for (size_t i = 0; i < keys.size(); ++i) {
      bool isNew = addedKeys.contains(portal::KeywordKey(d.result[i]));
      std::string text = isNew ? "+ " + d.result[i] : d.result[i];
      // Measured with the "+ " prefix and in the chip's own font size; otherwise the wrapping
      // would not match the width drawn.
      float w = ui::MeasureText(text, 11.5f).x + 16;
      wrapNext(x, start, width, w, gap);
      std::optional<ui::Color> fill, border;
      if (isNew) {
        fill = c.theme.success.Alpha(0.12);
        border = c.theme.success.Alpha(0.35);
      } else {
        fill = c.theme.surfacePressed;
      }
      // The first five keywords get the accent border in place of the green one, so dragging a
      // keyword among them visibly changes its standing.
      if (i < 5) border = c.theme.accent;
      // The number from keywordChipKeys is part of the id together with the word, so the id
      // doesn't rest on the position in the list, which changes while reordering.
      std::string id = fmt::format("k{}:{}", keys[i].nth, keys[i].word);
      if (chip(c, id, text, fill, border, isNew ? c.theme.success : c.theme.text, false, isNew ? "Don't add" : "Remove",
               &rects[i]))
        clicked = d.result[i];
      dragKeywordChip(&s, keys[i], 11.5f);
    }
    // Gives the group a size when there are no chips, so there is still an item for LastItem
    // below.
    if (keys.empty()) ImGui::Dummy(ImVec2(width, 1));
    ImGui::EndGroup();
    ui::Rect field = ui::LastItem();
    // Widened from the chips' own extent to the full row, so a drop to the right of a short last
    // line still lands in the field.
    field.x = origin.x;
    field.w = width;
    keywordDrop drop = dropKeywordChip(c, field, &s, keys, gap, rects);
    if (drop.move) {
      std::vector<std::string> moved = moveKeyword(d.result, drop.source, drop.insertAt);
      // The whole new order is stored by key, replacing the earlier one, and orderKeywords applies
      // it on the next draw and on applying. Keywords added after a drag aren't in it and go to
      // the end.
      use.Order.clear();
      for (const auto& k : moved) use.Order.push_back(portal::KeywordKey(k));
    }
    if (!clicked.empty()) flip(clicked);

    // What is left out.
    if (!d.removed.empty() || !d.dropped.empty() || !d.declined.empty()) {
      ui::Gap(c);
      std::string flipped;
      // The second group starts on a line of its own, so the running position has to go back to
      // the left edge.
      x = start;
      ImGui::BeginGroup();
      // Counts on across the three lists, which keeps the chip ids distinct between them.
      int n = 0;
      auto strikeRow = [&](const std::vector<std::string>& list, bool tinted, std::string_view tip, bool clickable) {
        for (const auto& k : list) {
          float w = ui::MeasureText(k, 11.5f).x + 16;
          wrapNext(x, start, width, w, gap);
          std::optional<ui::Color> fill, border;
          if (tinted) {
            fill = c.theme.danger.Alpha(0.10);
            border = c.theme.danger.Alpha(0.35);
          }
          if (chip(c, fmt::format("x{}", n++), k, fill, border, c.theme.mutedText, true, tip, nullptr) && clickable)
            flipped = k;
        }
      };
      strikeRow(d.removed, true, "Keep", true);
      // Not clickable, because the filter dropped these and the user didn't: a flip would put them
      // in Skip, which can't bring them back.
      strikeRow(d.dropped, true, "Part of a suggested phrase now", false);
      strikeRow(d.declined, false, "Add", true);
      ImGui::EndGroup();
      if (!flipped.empty()) flip(flipped);
    }

    // Adding keywords.
    ui::Gap(c);
    ui::BeginRow(c, "add", 8);
    bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
    float buttonW = ui::MeasureText("Add", 13, ui::SemiBold).x + 36;
    ui::TextBox(c, "Add a keyword", review.newKeyword,
                {.placeholder = "Add a keyword, then Enter", .width = std::max(80.0f, ui::RoomLeft(c) - buttonW - 8)});
    // Refers to the last item, so it must directly follow the text box. Enter can end the editing
    // in the same frame, which is why a box that has just been left counts as well.
    bool typing = ImGui::IsItemActive() || ImGui::IsItemDeactivated();
    ui::NextInRow(c);
    bool blank = base::TrimSpace(review.newKeyword).empty();
    bool add = outlineButton(c, "Add", blank);
    ui::EndRow(c);
    if ((add || (enter && typing)) && !blank) {
      // One entry can hold several keywords. Each is taken out of Skip, so typing a keyword that
      // was removed earlier brings it back, and is stored in its key form.
      for (const auto& part : portal::SplitKeywords(review.newKeyword)) {
        std::string key = portal::KeywordKey(part);
        if (key.empty()) continue;
        use.Skip.erase(key);
        s.Keywords.push_back(key);
      }
      review.newKeyword.clear();
    }
    if (!d.notAdded.empty()) {
      ui::Gap(c);
      ui::Text(c,
               fmt::format("Not added (already covered, not allowed, or over the limit): {}", fmt::join(d.notAdded, ", ")),
               {.size = 11.5, .color = c.theme.mutedText, .wrap = true});
    }
  });
}

// detailsChange is the Details section; it draws nothing when the suggestion
// has no category, date, country or editorial note.
void detailsChange(ui::Ctx& c, bool& tick, caption::Suggestion& s, const portal::Details& current) {
  // Collects a row for each value the suggestion has; a category id of 0 means none. With no rows
  // and no editorial note the section isn't drawn, not even its tick.
  std::vector<row> rows;
  if (s.CategoryID != 0) {
    rows.push_back({"Category", current.CategoryID ? portal::CategoryName(current.CategoryID) : std::string(),
                    portal::CategoryName(s.CategoryID), {}});
  }
  if (!s.ShootingDate.IsZero()) {
    rows.push_back({"Shot", current.ShootingDate.IsZero() ? std::string() : shortDate(current.ShootingDate),
                    shortDate(s.ShootingDate), s.DateSource});
  }
  if (!s.ShootingCountry.empty()) {
    rows.push_back({"Country", current.ShootingCountry.empty() ? std::string() : portal::CountryLabel(current.ShootingCountry),
                    portal::CountryLabel(s.ShootingCountry), s.CountrySource});
  }
  std::string note = s.EditorialNote();
  if (rows.empty() && note.empty()) return;
  changeSection(c, tick, "Details", "fills only what's empty", false, [&](ui::Ctx& c) {
    int i = 0;
    for (const auto& r : rows) {
      ui::BeginRow(c, fmt::format("row{}", i++), 10);
      ui::Text(c, r.label, {.size = 12.5, .color = c.theme.mutedText, .width = 72});
      ui::NextInRow(c);
      ui::BeginBox(c, {.gap = 2}, "value");
      // Follows "fills only what's empty": an empty value shows the suggestion in green with its
      // source, an equal one is shown plainly, and a different one stays with the suggestion below
      // for comparison.
      if (r.now.empty()) {
        ui::Text(c, "+ " + r.suggested, {.size = 13, .color = c.theme.success});
        if (!r.source.empty()) {
          ui::Gap(c);
          ui::Text(c, r.source, {.size = 11, .color = c.theme.mutedText, .wrap = true});
        }
      } else if (r.now == r.suggested) {
        ui::Text(c, r.suggested, {.size = 13});
      } else {
        ui::Text(c, r.now + " (yours, kept)", {.size = 13});
        ui::Gap(c);
        ui::Text(c, "Suggested: " + r.suggested, {.size = 11.5, .color = c.theme.mutedText});
      }
      ui::EndBox(c);
      ui::EndRow(c);
      ui::Gap(c);
    }
    if (!note.empty()) {
      ui::BeginBox(c, {.padding = ui::Pad::VH(8, 10), .fill = c.theme.warning.Alpha(0.08), .radius = c.theme.radius,
                       .gap = 6},
                   "editorial");
      ui::Text(c, note, {.size = 12, .wrap = true});
      ui::Gap(c);
      // Writes straight into the suggestion, so the choice goes along when it is applied.
      ui::Checkbox(c, "Mark as editorial", s.Editorial);
      ui::EndBox(c);
    }
  });
}

// suggestionSummary is the card's block for a waiting suggestion.
void suggestionSummary(ui::Ctx& c, const caption::Suggestion& s) {
  ui::BeginBox(c, {.gap = 4}, "summary");
  ui::Name(c, s.Title, ui::Text(c, s.Title, {.size = 13, .weight = ui::Bold, .wrap = true}));
  ui::Gap(c);
  std::vector<std::string> parts;
  // One keyword gets the singular; 0 reads "0 keywords".
  parts.push_back(s.Keywords.size() == 1 ? std::string("1 keyword") : fmt::format("{} keywords", s.Keywords.size()));
  if (s.CategoryID != 0) parts.push_back(portal::CategoryName(s.CategoryID));
  if (!s.ShootingCountry.empty()) parts.push_back(portal::CountryLabel(s.ShootingCountry));
  if (s.Editorial) parts.push_back("editorial");
  std::string line = fmt::format("{}", fmt::join(parts, " \u00b7 "));
  ui::Name(c, line, ui::Text(c, line, {.size = 11.5, .color = c.theme.mutedText, .wrap = true}));
  ui::EndBox(c);
}

// Each card calls this with its own key, and the one whose key is under review draws the dialog.
// Edits go into *s and review.use while drawing; what the buttons ask for is carried out after the
// dialog has ended.
void app::reviewDialog(ui::Ctx& c, const std::string& key, caption::Suggestion* s, const aiApply& apply,
                       const std::function<void()>& again, const portal::MetadataEdit& current,
                       const std::string& stem) {
  if (!s || review.key != key || !review.open) return;
  suggestionUse& use = review.use;
  // Without a current stem or a suggested name the file name section is left out.
  bool fileShown = !stem.empty() && !s->FileName.empty();
  // Filled with just the title and description, since those are the two fields looked up below.
  // The check runs before the text boxes, so a message follows an edit one frame later.
  portal::MetadataEdit suggested;
  suggested.Title = s->Title;
  suggested.Description = s->Description;
  auto problems = suggested.Problems();
  auto problemOf = [&](const std::string& field) -> std::string {
    auto it = problems.find(field);
    return it == problems.end() ? std::string() : std::string(it->second);
  };
  // Buttons record their action instead of running it, because asking again or discarding destroys
  // *s, which the rest of the dialog still draws from.
  enum { none, doAgain, doDiscard, doApply } action = none;
  ImGui::PushID(key.c_str());
  modalDialog(c, review.open, "Review suggestion", [&](ui::Ctx& c) {
    // The dialog fits its body; this holds the body at its width.
    ImGui::Dummy(ImVec2(720, 0));
    ui::BeginBox(c, {.width = 720, .gap = 12}, "review");
    ui::Text(c, "Review suggestion", {.size = 16, .weight = ui::Bold});
    ui::Gap(c);
    ui::Text(c,
             "Red is what the clip has now, green what applying makes it: edit it here if you like. Untick anything to "
             "keep as it is.",
             {.size = 12.5, .color = c.theme.mutedText, .wrap = true});
    ui::Gap(c);
    // Leaves 320 of the window's height for the parts around the scrolling sections: at 1080 they
    // get 760, and in a very low window at least 160.
    float room = std::max(160.0f, ImGui::GetIO().DisplaySize.y - 320);
    ui::BeginScroll(c, "sections", ImVec2(0, room));
    ui::BeginBox(c, {.padding = {0, 10, 0, 0}, .gap = 14}, "list");
    textChange(c, use.Title, "Title", current.Title, s->Title, 100, false, problemOf("title"));
    ui::Gap(c);
    textChange(c, use.Description, "Description", current.Description, s->Description, 200, true,
               problemOf("description"));
    if (fileShown) {
      ui::Gap(c);
      textChange(c, use.FileName, "File name", stem, s->FileName, 0, false, {});
    }
    ui::Gap(c);
    keywordsChange(c, use, current.Keywords, *s);
    ui::Gap(c);
    detailsChange(c, use.Details, *s, current);
    ui::EndBox(c);
    ui::EndScroll(c);
    ui::Gap(c);
    ui::BeginBox(c, {.padding = {12, 0, 0, 0}, .border = c.theme.border, .gap = 10}, "again");
    ui::BeginRow(c, "again-row", 10);
    bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
    float againW = ui::MeasureText("Suggest again", 13, ui::SemiBold).x + 36;
    contextField(c, key, false, std::max(120.0f, ui::RoomLeft(c) - againW - 10));
    // Reads the state of the context box just drawn, so that Enter pressed in another field
    // doesn't start a new job.
    bool typing = ImGui::IsItemActive() || ImGui::IsItemDeactivated();
    ui::NextInRow(c);
    if (outlineButton(c, "Suggest again") || (enter && typing)) action = doAgain;
    ui::EndRow(c);
    ui::EndBox(c);
    ui::Gap(c);
    ui::BeginRow(c, "buttons", 10);
    if (ui::Button(c, "Discard", {.kind = ui::ButtonKind::Ghost, .color = c.theme.danger})) action = doDiscard;
    ui::NameLastItem(c, "Discard suggestion");
    ui::RowSpacer(c);
    // Closing keeps the suggestion, so the card goes on offering it for review, whereas Discard
    // erases it.
    if (ui::Button(c, "Close", {.kind = ui::ButtonKind::Ghost})) review.open = false;
    ui::NextInRow(c);
    // The file name tick starts out true even when its section is hidden. It counts here just when
    // shown, or Apply would be enabled with nothing visible ticked.
    bool any = use.Title || use.Description || use.Keywords || use.Details || (fileShown && use.FileName);
    if (ui::Button(c, "Apply", {.kind = ui::ButtonKind::Primary, .disabled = !any})) action = doApply;
    ui::EndRow(c);
    ui::EndBox(c);
  });
  ImGui::PopID();
  switch (action) {
    case doAgain:
      // Closed before asking again: without a window the job finishes inside again() and opens the
      // review for its new suggestion, which closing afterwards would hide.
      review.open = false;
      if (again) again();
      break;
    case doDiscard:
      review.open = false;
      // Destroys the suggestion s points to, so s must not be used after this.
      suggest.suggestions.erase(key);
      break;
    case doApply: {
      review.open = false;
      // The apply functions erase the stored suggestion that s points to, and use refers to the
      // shared review state. They get copies that stay valid throughout the call.
      caption::Suggestion copy = *s;
      suggestionUse chosen = use;
      if (apply) apply(copy, chosen);
      break;
    }
    case none:
      break;
  }
}

}  // namespace fernquill
