// Small helpers for the JSON forms of the media records: members read with
// case-insensitive keys (a member of the wrong kind is ignored) and written
// in field order, optionally left out when empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/time.hpp"

namespace media::jsonform {

template <class J>
void get(const J& j, std::string_view key, std::string& out) {
  if (auto v = base::Find(j, key); v && v->is_string()) out = v->template get<std::string>();
}

template <class J>
void get(const J& j, std::string_view key, bool& out) {
  if (auto v = base::Find(j, key); v && v->is_boolean()) out = v->template get<bool>();
}

template <class J>
void get(const J& j, std::string_view key, double& out) {
  if (auto v = base::Find(j, key); v && v->is_number()) out = v->template get<double>();
}

template <class J>
void get(const J& j, std::string_view key, int64_t& out) {
  auto v = base::Find(j, key);
  if (!v || !v->is_number()) return;
  if (v->is_number_float()) {
    double d = v->template get<double>();
    if (d == static_cast<double>(static_cast<int64_t>(d))) out = static_cast<int64_t>(d);
    return;
  }
  out = v->template get<int64_t>();
}

// A time is an RFC 3339 text; an unreadable one stays unset.
template <class J>
void get(const J& j, std::string_view key, base::Time& out) {
  std::string text;
  get(j, key, text);
  if (text.empty()) return;
  if (auto t = base::ParseRFC3339(text)) out = *t;
}

template <class J, class T>
void put(J& j, const char* key, const T& value, bool omitEmpty) {
  if (omitEmpty && value == T{}) return;
  j[key] = value;
}

template <class J>
void put(J& j, const char* key, const base::Time& value, bool omitEmpty) {
  if (omitEmpty && value.IsZero()) return;
  j[key] = base::FormatRFC3339(value);
}

}  // namespace media::jsonform
