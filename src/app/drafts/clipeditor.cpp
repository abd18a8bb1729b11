// The metadata form: title, description and keywords of one clip with their
// counters, problems and writing advice, followed by the details form. It
// edits the caller's record in place; the record's owner decides when to
// save.
#include <fmt/format.h>

#include "app/app.hpp"
#include "base/unicode.hpp"
#include "portal/keywords.hpp"
#include "portal/validate.hpp"

namespace fernquill {

namespace {

// The view points into the map's own string, so use it before the map changes or dies. A null map
// and a missing key both give an empty view, which the callers take as nothing to show.
std::string_view messageOf(const portal::FieldMessages* messages, const std::string& key) {
  if (!messages) return {};
  auto it = messages->find(key);
  return it == messages->end() ? std::string_view{} : std::string_view(it->second);
}

std::string counter(size_t count, size_t limit) { return fmt::format("{} / {}", count, limit); }

}  // namespace

// Counts code points, not bytes, and ignores blanks at both ends: "  Sea  " counts as 3.
size_t titleCount(std::string_view title) { return base::CodePointCount(base::TrimSpace(title)); }

size_t textCount(std::string_view text) { return base::CodePointCount(portal::collapseSpace(text)); }

// Counts the normalised list, so the counter can differ from keywords.size().
size_t keywordCount(const std::vector<std::string>& keywords) { return portal::NormalizeKeywords(keywords).size(); }

// Shows at most one line under a field: a problem hides the advice, and advice hides the hint.
void feedback(ui::Ctx& c, std::string_view problem, std::string_view advice, std::string_view hint) {
  if (!problem.empty()) {
    problemText(c, problem, {});
    return;
  }
  if (!advice.empty()) {
    messageLine(c, "triangle-alert", c.theme.warning, advice);
    return;
  }
  problemText(c, {}, hint);
}

// The inputs write straight into the caller's references. Problems come from the caller, while
// advice is worked out here on each call.
void app::metadataForm(ui::Ctx& c, std::string& title, std::string& description, std::vector<std::string>& keywords,
                       portal::Details& details, const portal::FieldMessages* problems, bool readOnly,
                       const std::optional<batchChoice>& batch, double frameRate) {
  // What the form changes is noticed by comparing with a copy.
  auto before = std::make_tuple(title, description, keywords, details);
  // Advice is taken from the values as they stand before the inputs run, so it reflects an edit
  // from the next frame on. A read-only form leaves it empty and shows only problems.
  portal::FieldMessages advice;
  if (!readOnly) {
    portal::MetadataEdit edit;
    edit.Title = title;
    edit.Description = description;
    edit.Keywords = keywords;
    advice = edit.Advice(frameRate);
  }
  // With nothing to say it returns before the gap, so a field without a message gets no blank
  // space below its input.
  auto line = [&](const std::string& key, std::string_view hint) {
    auto problem = messageOf(problems, key), hintText = messageOf(&advice, key);
    if (problem.empty() && hintText.empty() && hint.empty()) return;
    ui::Gap(c);
    feedback(c, problem, hintText, hint);
  };

  // block is one field: its label with the counter, the input, the line under it.
  auto block = [&](const std::string& key, std::string_view label, std::string note, const std::function<void()>& input,
                   std::string_view hint) {
    ui::BeginBox(c, {.gap = 6}, key);
    fieldLabel(c, label, note);
    ui::Gap(c);
    input();
    line(key, hint);
    ui::EndBox(c);
  };

  ui::BeginBox(c, {.gap = 16}, "metadata-form");
  block("title", "Title", counter(titleCount(title), portal::kMaxTitle), [&] {
    ui::TextBox(c, "Title", title, {.placeholder = "A short, catchy summary", .readOnly = readOnly});
  }, {});
  ui::Gap(c);
  block("description", "Description", counter(textCount(description), portal::kMaxTextChars), [&] {
    ui::TextBox(c, "Description", description,
                {.placeholder = "What happens in the clip, where, in English", .multiline = true, .minLines = 4,
                 .maxLines = 7, .readOnly = readOnly});
  }, {});
  ui::Gap(c);
  // The reorder hint goes by the raw list and needs two keywords, since a single one has nothing
  // to move past.
  block("keywords", "Keywords", counter(keywordCount(keywords), portal::kMaxKeywords),
        [&] { keywordField(c, keywords, "Keywords", readOnly); },
        !readOnly && keywords.size() >= 2 ? "Drag a keyword to reorder it; the first 5 count most." : "");

  ui::Gap(c);
  detailsForm(c, details, problems, readOnly, batch);
  ui::EndBox(c);

  // Compared only after detailsForm has run, so that its edits count too.
  if (before != std::make_tuple(title, description, keywords, details)) libraryEdited();
}

}  // namespace fernquill
