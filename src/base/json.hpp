// JSON helpers for the state files: keys are matched without regard to case
// on reading and unknown keys are ignored; files are written with two-space
// indentation and no final newline.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace base {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Find returns the member named key: an exact match first, else the first
// member whose name equals key under Unicode simple case folding. Null when
// obj is not an object or has no such member.
const json* Find(const json& obj, std::string_view key);
const ojson* Find(const ojson& obj, std::string_view key);

// Typed reads through Find. They leave out untouched and return false when
// the member is missing, null or of another kind.
bool Read(const json& obj, std::string_view key, std::string& out);
bool Read(const json& obj, std::string_view key, bool& out);
bool Read(const json& obj, std::string_view key, int64_t& out);
bool Read(const json& obj, std::string_view key, int& out);
bool Read(const json& obj, std::string_view key, double& out);
bool Read(const json& obj, std::string_view key, float& out);

// Parse reads a whole JSON text.
Result<json> Parse(std::string_view text);
Result<ojson> ParseOrdered(std::string_view text);

// Dump writes with two-space indentation and no final newline; Compact
// writes without any white space. Invalid UTF-8 is replaced, never thrown.
std::string Dump(const json& value);
std::string Dump(const ojson& value);
std::string Compact(const json& value);
std::string Compact(const ojson& value);

}  // namespace base
