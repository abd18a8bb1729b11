// The shared view kit: the small building blocks every page draws with.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "media/probe.hpp"
#include "ui/widgets.hpp"

namespace fernquill {

// A content builder draws inside a kit element.
using builder = std::function<void(ui::Ctx&)>;

// The icon of the "No clip selected" state.
inline constexpr std::string_view noClipIcon = "mouse-pointer-click";

// emptyState is the centred block of an empty page or pane.
void emptyState(ui::Ctx& c, std::string_view icon, std::string_view title, std::string_view text);
void noClipSelected(ui::Ctx& c);
// noMatches is the empty state of a filtered list; with clear, a "Clear
// filter" button runs it.
void noMatches(ui::Ctx& c, std::string_view title, std::string_view text, const std::function<void()>& clear);

// outlineButton and exportButton report a click.
bool outlineButton(ui::Ctx& c, std::string_view label, bool disabled = false, bool fullWidth = false);
bool exportButton(ui::Ctx& c, std::string_view tooltip, bool disabled = false);

// toolbar is a page's toolbar row.
void toolbar(ui::Ctx& c, const builder& content);

// fitColumns fits table columns into the available width, dropping columns
// in dropOrder first while even their minimum widths do not fit.
std::vector<ui::TableColumn> fitColumns(const ui::Ctx& c, const std::vector<ui::TableColumn>& columns,
                                        std::vector<std::string> dropOrder, float available);

// modalDialog draws the dialog while open holds; a click outside it or
// Escape clears open. It reports whether the dialog was drawn.
bool modalDialog(ui::Ctx& c, bool& open, std::string_view title, const builder& body);

// sectionHint is a section header action showing text (none for an empty text).
builder sectionHint(ui::Ctx& c, std::string_view text);

// cell is a table cell's row, its content centred across.
void cell(ui::Ctx& c, const builder& content);

// toneBadge is a badge tinted with a tone colour.
ui::Rect toneBadge(ui::Ctx& c, std::string_view text, ui::Color tone);
// resolutionLabel names the resolution class of a size ("FHD", "UHD", "4K" …);
// empty for a size of 0.
std::string resolutionLabel(int64_t width, int64_t height);
void resolutionBadge(ui::Ctx& c, int64_t width, int64_t height);

// fieldLabel is a form label row with an optional note at its end.
void fieldLabel(ui::Ctx& c, std::string_view label, std::string_view note);
// inspectorHeader is the inspector's title block.
void inspectorHeader(ui::Ctx& c, std::string_view title, std::string_view second);

// mediaLine is "1:15 · 3840×2160 · 29.97 fps"; empty without details.
std::string mediaLine(const media::Details* details);
// formatFPS writes a frame rate with at most three decimals, without
// trailing zeros (29.97, 25).
std::string formatFPS(double fps);

// problemText shows an error (with its icon) or else a hint under a field;
// the text shown is also its accessible name.
void problemText(ui::Ctx& c, std::string_view err, std::string_view hint);
// messageLine is a line under a field: an icon and the text, both in tone.
void messageLine(ui::Ctx& c, std::string_view icon, ui::Color tone, std::string_view text);
// card is a bordered surface column, as the Account page's cards.
void card(ui::Ctx& c, const builder& content);

}  // namespace fernquill
