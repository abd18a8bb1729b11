// Reading loosely typed JSON from the portal: texts that may come as numbers,
// numbers that may come as texts, under one of several key names.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace portal {

// jsonText is the text of a raw JSON value: a string trimmed of white space
// at both ends, a number as its digits, and an empty text for anything else
// (absent, null, a boolean, an object or an array).
std::string jsonText(const base::json* value);
std::string jsonText(const base::json& value);
std::string jsonText(const base::ojson* value);
std::string jsonText(const base::ojson& value);

// firstNumber looks the keys up in obj in order (names matched without
// regard to case) and returns the first whose jsonText reads as a finite
// 64-bit floating-point number; 0 when none does.
double firstNumber(const base::json& obj, std::initializer_list<std::string_view> keys);
double firstNumber(const base::ojson& obj, std::initializer_list<std::string_view> keys);

// parseFloat reads a whole text as a decimal floating-point number (an
// optional sign, digits, fraction and exponent); false for anything else.
bool parseFloat(std::string_view text, double& out);

}  // namespace portal
