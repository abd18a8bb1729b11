/*
 * Looks up members of parsed JSON objects by name, copies them out as typed values, and converts
 * between text and JSON. The typed reads go through Find, whose two overloads share one template
 * for the sorted json and the insertion-ordered ojson. A failed read leaves the caller's variable
 * alone, so a default can be set beforehand. Parser exceptions are caught here and become error
 * results.
 */
#include "base/json.hpp"

#include "base/unicode.hpp"

namespace base {

namespace {

bool isASCII(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// asciiEqualFold compares two ASCII texts ignoring letter case, which is what
// simple case folding does to them.
bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

template <class J>
const J* findIn(const J& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  // With both "Name" and "name" present, asking for "name" must get its own member, so the exact
  // look-up precedes the scan. The scan's first match follows sorted order in json and insertion
  // order in ojson.
  auto exact = obj.find(std::string(key));
  if (exact != obj.end()) return &*exact;
  const bool asciiKey = isASCII(key);
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& name = it.key();
    // Both sides must be ASCII for the short cut: a non-ASCII name can still fold to an ASCII key,
    // as the Kelvin sign does to "k".
    bool same = asciiKey && isASCII(name) ? asciiEqualFold(name, key) : EqualFold(name, key);
    if (same) return &it.value();
  }
  return nullptr;
}

template <class J>
Result<J> parseText(std::string_view text) {
  try {
    return J::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return Failf("invalid JSON: {}", e.what());
  }
}

}  // namespace

const json* Find(const json& obj, std::string_view key) { return findIn(obj, key); }
const ojson* Find(const ojson& obj, std::string_view key) { return findIn(obj, key); }

bool Read(const json& obj, std::string_view key, std::string& out) {
  auto v = Find(obj, key);
  if (!v || !v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool Read(const json& obj, std::string_view key, bool& out) {
  auto v = Find(obj, key);
  if (!v || !v->is_boolean()) return false;
  out = v->get<bool>();
  return true;
}

bool Read(const json& obj, std::string_view key, int64_t& out) {
  auto v = Find(obj, key);
  if (!v || !v->is_number()) return false;
  if (v->is_number_float()) {
    double d = v->get<double>();
    // A float is taken only when it is whole: 3.0 gives 3, while 3.5 changes on the round trip and
    // is refused.
    if (d != static_cast<double>(static_cast<int64_t>(d))) return false;
    out = static_cast<int64_t>(d);
    return true;
  }
  out = v->get<int64_t>();
  return true;
}

bool Read(const json& obj, std::string_view key, int& out) {
  int64_t wide = 0;
  if (!Read(obj, key, wide)) return false;
  // Values too wide for int are refused rather than cut down: 3000000000 returns false and leaves
  // out as it was.
  if (wide < INT32_MIN || wide > INT32_MAX) return false;
  out = static_cast<int>(wide);
  return true;
}

bool Read(const json& obj, std::string_view key, double& out) {
  auto v = Find(obj, key);
  if (!v || !v->is_number()) return false;
  out = v->get<double>();
  return true;
}

bool Read(const json& obj, std::string_view key, float& out) {
  double d = 0;
  if (!Read(obj, key, d)) return false;
  out = static_cast<float>(d);
  return true;
}

Result<json> Parse(std::string_view text) { return parseText<json>(text); }
Result<ojson> ParseOrdered(std::string_view text) { return parseText<ojson>(text); }

// The false argument keeps non-ASCII characters as they are instead of escaping them.
std::string Dump(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }
std::string Dump(const ojson& value) { return value.dump(2, ' ', false, ojson::error_handler_t::replace); }
std::string Compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }
std::string Compact(const ojson& value) { return value.dump(-1, ' ', false, ojson::error_handler_t::replace); }

}  // namespace base
