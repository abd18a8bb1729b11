/*
 * Reads loosely typed JSON values as texts and numbers. The overloads for both JSON types share
 * two templates, and a number is looked up by way of its text, so 12.5 and " 12.5 " read the same.
 */
#include "portal/jsontext.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/unicode.hpp"

namespace portal {

namespace {

template <class J>
std::string textOf(const J* value) {
  if (value == nullptr) return {};
  if (value->is_string()) return base::TrimSpace(value->template get_ref<const std::string&>());
  // A float is written back in the JSON writer's shortest form (25.0, 0.5).
  if (value->is_number()) return value->dump();
  return {};
}

// An absent or unreadable value doesn't end the search, but a readable 0 does.
template <class J>
double firstOf(const J& obj, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    double d = 0;
    if (parseFloat(textOf(base::Find(obj, key)), d)) return d;
  }
  return 0;
}

}  // namespace

std::string jsonText(const base::json* value) { return textOf(value); }
std::string jsonText(const base::json& value) { return textOf(&value); }
std::string jsonText(const base::ojson* value) { return textOf(value); }
std::string jsonText(const base::ojson& value) { return textOf(&value); }

double firstNumber(const base::json& obj, std::initializer_list<std::string_view> keys) { return firstOf(obj, keys); }
double firstNumber(const base::ojson& obj, std::initializer_list<std::string_view> keys) { return firstOf(obj, keys); }

bool parseFloat(std::string_view text, double& out) {
  if (text.empty()) return false;
  // from_chars takes a minus but no plus, so the plus is removed here. The second sign test
  // refuses "+-5", which would otherwise read as -5.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return false;
  }
  double d = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d, std::chars_format::general);
  // The end test refuses "12px" and isfinite refuses "inf" and "nan", which from_chars accepts. On
  // failure out is untouched.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(d)) return false;
  out = d;
  return true;
}

}  // namespace portal
