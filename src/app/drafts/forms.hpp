// Form pieces every inspector shares (clipeditor.cpp, detailsform.cpp): the
// counters, the feedback line, the editorial block, the country select, the
// date field and the inspector's body and foot.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/viewkit.hpp"
#include "base/time.hpp"
#include "portal/details.hpp"
#include "ui/inputs.hpp"
#include "ui/widgets.hpp"

namespace fernquill {

// The counters at the right of the field labels.
size_t titleCount(std::string_view title);
size_t textCount(std::string_view text);  // descriptions and editorial texts
size_t keywordCount(const std::vector<std::string>& keywords);
// feedback is the line under a title, description or keyword field.
void feedback(ui::Ctx& c, std::string_view problem, std::string_view advice, std::string_view hint);
void editorialSection(ui::Ctx& c, portal::Details& details, const portal::FieldMessages* problems, bool readOnly);
// countrySelect picks a portal country value (or none) by its label.
void countrySelect(ui::Ctx& c, std::string& value, std::string_view label, std::string_view emptyChoice,
                   bool disabled = false);
// countryChoices are the entries the country list shows for a search text.
std::vector<ui::SelectItem> countryChoices(std::string_view search, std::string_view emptyChoice);
// dateField adds, shows, picks and clears a calendar day (the zero time: none).
void dateField(ui::Ctx& c, base::Time& date, std::string_view label, bool clearable, bool disabled = false);
// clipStatusRow is the status row of an inspector: the badges, then the batch name.
void clipStatusRow(ui::Ctx& c, const builder& badges, std::string_view batchName);
// inspectorBody is the scrolling body of an inspector, keyed by identity.
void inspectorBody(ui::Ctx& c, std::string_view identity, const builder& content);
// inspectorFooter is the bordered foot of an inspector.
void inspectorFooter(ui::Ctx& c, const builder& content);

}  // namespace fernquill
