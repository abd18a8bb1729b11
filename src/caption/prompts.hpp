// What the captioning model is told: the fixed system prompt, the per-clip
// user prompt and the grammar every reply must follow.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace caption {

// systemPrompt tells the model what stock-footage metadata to write; four
// lines, no line feed at the end. Built once from the portal categories.
const std::string& systemPrompt();

// replyGrammar is the GBNF grammar of a reply (start rule "root"): one JSON
// object with the keys description, title, filename, category, people,
// brands, event and keywords in that order, and 35 to 45 keywords.
const std::string& replyGrammar();

// UserPrompt is the prompt for one clip: its country (a display label), the
// keywords of its series, the filmmaker's context and its frame rate (0 when
// unknown).
std::string UserPrompt(std::string_view country, const std::vector<std::string>& seriesKeywords,
                       std::string_view context, double frameRate);

// categoryList is every portal category name in double quotes, joined by
// ", ", for the system prompt.
std::string categoryList();
// categoryRule is the grammar's alternatives of the category names.
std::string categoryRule();
// promptContext puts the filmmaker's context on one line of single spaces,
// turns double quotes into apostrophes and keeps its first 300 characters.
std::string promptContext(std::string_view context);

}  // namespace caption
