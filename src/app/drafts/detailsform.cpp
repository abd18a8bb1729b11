// The details form (category, batch name, shooting country and date, the
// editorial block with its caption preview), the country select, the date
// field, and the frame pieces every inspector shares: the status row, the
// scrolling body and the footer.
#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/app.hpp"
#include "base/unicode.hpp"
#include "portal/advice.hpp"
#include "portal/countryname.hpp"
#include "portal/validate.hpp"

namespace fernquill {

using ui::Pad;

namespace {

// An empty view stands for no message, whether the map is null or lacks the key. The view borrows
// the map's string and must not outlive it.
std::string_view messageOf(const portal::FieldMessages* messages, const std::string& key) {
  if (!messages) return {};
  auto it = messages->find(key);
  return it == messages->end() ? std::string_view{} : std::string_view(it->second);
}

// problemLine shows the field's problem under it, after the column's gap.
void problemLine(ui::Ctx& c, const portal::FieldMessages* problems, const std::string& key) {
  // The gap belongs to the message: without a problem neither is drawn, and the column keeps its
  // height.
  if (auto p = messageOf(problems, key); !p.empty()) {
    ui::Gap(c);
    problemText(c, p, {});
  }
}

// twoColumns draws two equal columns side by side, each a column with a
// gap of 6.
void twoColumns(ui::Ctx& c, std::string_view id, const builder& first, const builder& second) {
  const float gap = 10;
  // The gap is taken off before halving: 310 of room gives two columns of 150. When the room is
  // smaller than the gap this stops at 0, and the boxes below raise it to 1, so no column gets a
  // zero or negative width.
  float half = std::max(0.0f, (ui::RoomLeft(c) - gap) / 2);
  ui::BeginRow(c, id, gap);
  ui::BeginBox(c, {.width = std::max(half, 1.0f), .gap = 6}, "first");
  first(c);
  ui::EndBox(c);
  ui::NextInRow(c);
  ui::BeginBox(c, {.width = std::max(half, 1.0f), .gap = 6}, "second");
  second(c);
  ui::EndBox(c);
  ui::EndRow(c);
}

// categoryOptions are the category select's labels: "Choose a category",
// then the portal's categories in their order.
const std::vector<std::string>& categoryOptions() {
  // Built on the first call and kept for the process. The extra first entry shifts each category
  // one place up from its position in portal::Categories(), and detailsForm relies on that shift
  // both when reading and when writing.
  static const std::vector<std::string> options = [] {
    std::vector<std::string> out{"Choose a category"};
    for (const auto& cat : portal::Categories()) out.push_back(cat.Name);
    return out;
  }();
  return options;
}

}  // namespace

// ---------------------------------------------------------------------------
// Details form

void app::detailsForm(ui::Ctx& c, portal::Details& d, const portal::FieldMessages* problems, bool readOnly,
                      const std::optional<batchChoice>& batch) {
  // Edits the caller's details in place. BeginDisabled and EndDisabled both depend on readOnly and
  // have to stay paired, as do the nested boxes.
  ui::BeginBox(c, {.gap = 16}, "details-form");
  if (readOnly) ImGui::BeginDisabled();

  ui::BeginBox(c, {.gap = 6}, "category");
  fieldLabel(c, "Category", "Required");
  ui::Gap(c);
  const auto& cats = portal::Categories();
  // Index 0 means no category, and -1 an id that the portal's list doesn't hold. Otherwise it is
  // the list position plus one: the third category has index 3, and choosing it stores cats[2].ID.
  int index = d.CategoryID == 0 ? 0 : -1;
  for (size_t i = 0; i < cats.size(); ++i) {
    if (cats[i].ID == d.CategoryID) index = int(i) + 1;
  }
  // The id is written only when the select reports a choice, so merely drawing the form keeps an
  // id that isn't in the list.
  if (ui::Select(c, "Category", index, categoryOptions())) d.CategoryID = index == 0 ? 0 : cats[size_t(index - 1)].ID;
  problemLine(c, problems, "category");
  ui::EndBox(c);

  // The batch field appears only if the caller passes a choice; without one this form leaves
  // d.BatchName alone.
  if (batch) {
    ui::Gap(c);
    ui::BeginBox(c, {.gap = 6}, "batch");
    fieldLabel(c, "Batch name", {});
    ui::Gap(c);
    batchNameField(c, batch->formID, d.BatchName, batch->allowNone);
    ui::EndBox(c);
  }

  ui::Gap(c);
  // twoColumns calls both builders before it returns, so capturing the locals by reference is fine
  // here.
  twoColumns(
      c, "shooting",
      [&](ui::Ctx& c) {
        fieldLabel(c, "Shooting country", {});
        ui::Gap(c);
        countrySelect(c, d.ShootingCountry, "Shooting country", "Not set", readOnly);
        problemLine(c, problems, "shootingCountry");
      },
      [&](ui::Ctx& c) {
        fieldLabel(c, "Shooting date", {});
        ui::Gap(c);
        dateField(c, d.ShootingDate, "Shooting date", true, readOnly);
        problemLine(c, problems, "shootingDate");
      });

  ui::Gap(c);
  editorialSection(c, d, problems, readOnly);
  if (readOnly) ImGui::EndDisabled();
  ui::EndBox(c);
}

// Turning the switch off hides the editorial fields but clears none of them, so their values are
// there again when it is turned back on.
void editorialSection(ui::Ctx& c, portal::Details& d, const portal::FieldMessages* problems, bool readOnly) {
  ui::BeginBox(c, {.padding = Pad::VH(12, 14), .border = c.theme.border, .radius = c.theme.radius, .gap = 12},
               "editorial");
  const float switchW = 32, gap = 10;
  ui::BeginRow(c, "editorial-head", gap);
  // Leaves 42 for the gap and the switch: with 300 of room the text gets 258, and it never goes
  // below 1.
  ui::BeginBox(c, {.width = std::max(1.0f, ui::RoomLeft(c) - switchW - gap), .gap = 2});
  ui::Text(c, "Editorial use", {.size = 13, .weight = ui::Bold});
  ui::Gap(c);
  ui::Text(c, "News, events, or people and places without releases",
           {.size = 11.5, .color = c.theme.mutedText, .wrap = true});
  ui::EndBox(c);
  ui::NextInRow(c);
  // The switch has an empty label, so this scope gives it its id. NameLastItem refers to the item
  // drawn last, so nothing else may be drawn between the switch and that call.
  ImGui::PushID("editorial-switch");
  ui::Switch(c, "", d.Editorial, readOnly);
  ImGui::PopID();
  ui::NameLastItem(c, "Editorial use");
  ui::EndRow(c);

  // Tested after the switch has run, so that a flip shows or hides the fields in the same frame.
  if (d.Editorial) {
    ui::Gap(c);
    ui::BeginBox(c, {.gap = 6}, "editorial-text");
    // Counted with the same textCount and limit as the description in metadataForm, so both
    // counters treat blanks alike.
    fieldLabel(c, "Editorial text", fmt::format("{} / {}", textCount(d.EditorialText), portal::kMaxTextChars));
    ui::Gap(c);
    ui::TextBox(c, "Editorial text", d.EditorialText,
                {.placeholder = "What happened, without the place or date", .multiline = true, .minLines = 2,
                 .maxLines = 4, .readOnly = readOnly});
    problemLine(c, problems, "editorialText");
    ui::EndBox(c);

    ui::Gap(c);
    twoColumns(
        c, "editorial-place",
        [&](ui::Ctx& c) {
          fieldLabel(c, "City", {});
          ui::Gap(c);
          ui::TextBox(c, "Editorial city", d.EditorialCity, {.readOnly = readOnly});
          problemLine(c, problems, "editorialCity");
        },
        [&](ui::Ctx& c) {
          fieldLabel(c, "State or region", {});
          ui::Gap(c);
          ui::TextBox(c, "Editorial state", d.EditorialState, {.placeholder = "Optional", .readOnly = readOnly});
        });

    ui::Gap(c);
    twoColumns(
        c, "editorial-when",
        [&](ui::Ctx& c) {
          fieldLabel(c, "Country", {});
          ui::Gap(c);
          countrySelect(c, d.EditorialCountry, "Editorial country", "Choose a country", readOnly);
          problemLine(c, problems, "editorialCountry");
        },
        [&](ui::Ctx& c) {
          fieldLabel(c, "Date", {});
          ui::Gap(c);
          // Passed as not clearable: once set, the editorial date can be changed here but not
          // emptied, unlike the shooting date.
          dateField(c, d.EditorialDate, "Editorial date", false, readOnly);
          problemLine(c, problems, "editorialDate");
        });
  }
  ui::EndBox(c);

  // The caption the agencies will show, built from a copy of the details.
  if (d.Editorial) {
    portal::Details copy = d;
    // Runs after the fields, so the preview already holds this frame's edits. An empty caption
    // draws no box at all.
    if (std::string caption = portal::EditorialCaption(copy); !caption.empty()) {
      ui::Gap(c);
      ui::BeginBox(c, {.gap = 4}, "caption");
      fieldLabel(c, "Caption on the agencies", {});
      ui::Gap(c);
      ui::Rect r = ui::Text(c, caption, {.size = 12, .wrap = true});
      ui::Name(c, "Caption on the agencies", r);
      ui::EndBox(c);
    }
  }
}

// ---------------------------------------------------------------------------
// Country select

std::vector<ui::SelectItem> countryChoices(std::string_view search, std::string_view emptyChoice) {
  // The search is trimmed and lowercased, then matched anywhere in the label: " LAND " becomes
  // "land" and keeps each country whose label contains it. The empty choice is offered only while
  // there is no search, and the countries keep the portal's order.
  std::string filter = base::ToLower(base::TrimSpace(search));
  std::vector<ui::SelectItem> out;
  if (filter.empty()) out.push_back({"", std::string(emptyChoice), true});
  for (const auto& country : portal::Countries()) {
    if (!filter.empty() && base::ToLower(country.Label).find(filter) == std::string::npos) continue;
    out.push_back({country.Value, country.Label, false});
  }
  return out;
}

void countrySelect(ui::Ctx& c, std::string& value, std::string_view label, std::string_view emptyChoice,
                   bool disabled) {
  // The label scopes the ids below, so the shooting and editorial selects in one form keep
  // separate searches although both use the key "country-query".
  ImGui::PushID(label.data(), label.data() + label.size());
  auto& query = ui::Local<std::string>(c, "country-query");
  std::string text = value.empty() ? std::string(emptyChoice) : portal::CountryLabel(value);
  // The list builder captures this string by reference, so it has to live until SearchSelect
  // returns.
  std::string empty(emptyChoice);
  ui::SearchSelect(
      c, label, value, text, value.empty(), query,
      [&](std::string_view search) { return countryChoices(search, empty); },
      {.searchLabel = "Search countries", .noMatch = "No matching country", .disabled = disabled});
  ImGui::PopID();
}

// ---------------------------------------------------------------------------
// Date field

void dateField(ui::Ctx& c, base::Time& date, std::string_view label, bool clearable, bool disabled) {
  // A zero date means not set and shows a button in place of the picker. Both ways out of the
  // function must pop this id.
  ImGui::PushID(label.data(), label.data() + label.size());
  std::string lower = base::ToLower(label);
  if (date.IsZero()) {
    if (ui::FieldButton(c, "Add " + lower, "Add date",
                        {.icon = "calendar", .muted = true, .radius = c.theme.radius, .disabled = disabled})) {
      // Only year, month and day go into the new value; the time of day is dropped. The picker
      // appears on the next frame, because this branch returns.
      auto today = base::Time::Now().Fields();
      date = base::Time::Date(today.year, today.month, today.day);
    }
    ImGui::PopID();
    return;
  }
  // Converts the caller's date in place, before the picker reads it.
  date = date.UTC();
  const float clearW = 30, gap = 4;
  ui::BeginRow(c, "date-row", gap);
  // A clearable field gives up 34 for the clear button and its gap: with 300 of room the picker
  // gets 266, otherwise the full 300.
  ui::DatePicker(c, label, date, {.width = std::max(1.0f, ui::RoomLeft(c) - (clearable ? clearW + gap : 0)),
                                  .disabled = disabled});
  if (clearable) {
    ui::NextInRow(c);
    // Storing the zero time brings back the add button on the next frame.
    if (ui::IconButton(c, "x", "Clear " + lower, clearW, 15, disabled)) date = base::Time{};
  }
  ui::EndRow(c);
  ImGui::PopID();
}

// ---------------------------------------------------------------------------
// Inspector frame pieces

void clipStatusRow(ui::Ctx& c, const builder& badges, std::string_view batchName) {
  // The badges come first and the batch name takes the room they leave, on one line. An empty name
  // adds no further cell to the row.
  ui::BeginRow(c, "status-row", 8);
  badges(c);
  if (!batchName.empty()) {
    ui::NextInRow(c);
    ui::Text(c, batchName, {.size = 12, .color = c.theme.mutedText, .oneLine = true, .width = ui::RoomLeft(c)});
  }
  ui::EndRow(c);
}

namespace {

// The footer's height, kept from the last frame so that the body above
// leaves room for it.
ImGuiID footerKey() { return ImGui::GetID("##inspector-footer-height"); }

}  // namespace

// Call this before inspectorFooter and in the same window and id scope, since the two share the
// stored height through footerKey.
void inspectorBody(ui::Ctx& c, std::string_view identity, const builder& content) {
  ImGuiStorage* store = ImGui::GetStateStorage();
  ImGuiID key = footerKey();
  float footer = store->GetFloat(key, 0);
  // Reset after reading, so that only a footer drawn in this frame sets it again. If the footer
  // goes away, the next frame's body takes the full height. With 600 available and a stored footer
  // of 80 the body gets 520; on the very first frame it gets 600.
  store->SetFloat(key, 0);
  float h = std::max(1.0f, ImGui::GetContentRegionAvail().y - footer);
  ImGui::BeginChild("##inspector-body", ImVec2(0, h), false, ImGuiWindowFlags_NoSavedSettings);
  // Gives each identity its own widget ids, so input state isn't carried from one clip to another.
  // The child window is opened outside this scope and is therefore the same for all identities.
  ImGui::PushID(identity.data(), identity.data() + identity.size());
  ui::BeginBox(c, {.padding = Pad::VH(16, 20), .gap = 16}, identity);
  content(c);
  ui::EndBox(c);
  ImGui::PopID();
  ImGui::EndChild();
}

// Takes its natural height from the content and stores it for the next frame's inspectorBody, so a
// change in height reaches the body one frame late.
void inspectorFooter(ui::Ctx& c, const builder& content) {
  // Read before the box moves the cursor, because the line along the top edge is drawn from here
  // once the content is done.
  ImVec2 p = ImGui::GetCursorScreenPos();
  float w = std::max(ui::RoomLeft(c), 1.0f);
  ui::BeginBox(c, {.padding = {14, 20, 16, 20}, .gap = 10}, "inspector-footer");
  content(c);
  ui::Rect r = ui::EndBox(c);
  ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + w, p.y + 1), c.theme.border.U32());
  // The key is computed after the box has closed, when the id stack is back to where inspectorBody
  // computed its own; inside the box it could differ.
  ImGui::GetStateStorage()->SetFloat(footerKey(), r.h);
}

}  // namespace fernquill
