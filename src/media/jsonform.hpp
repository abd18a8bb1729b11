// Small helpers for the JSON forms of the media records: members read with
// case-insensitive keys (a member of the wrong kind is skipped, and noted
// while a Problems is installed) and written in field order, optionally
// left out when empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/time.hpp"

namespace media::jsonform {

// Problems collects, while it lives, the members of the wrong kind that
// the readers on this thread skip ("\"width\" is not a number"), for a
// reader that must report them rather than lose them silently.
class Problems {
 public:
  Problems() : outer_(current()) { current() = this; }
  ~Problems() { current() = outer_; }
  Problems(const Problems&) = delete;
  Problems& operator=(const Problems&) = delete;
  const std::vector<std::string>& Found() const { return found_; }

  // Note records a skipped member with the installed Problems, if any.
  static void Note(std::string_view key, std::string_view want) {
    if (Problems* p = current()) p->found_.push_back(fmt::format("\"{}\" is not {}", key, want));
  }

 private:
  static Problems*& current() {
    static thread_local Problems* p = nullptr;
    return p;
  }
  Problems* outer_;
  std::vector<std::string> found_;
};

// present tells a member that is there (not null), whatever its kind.
template <class J>
bool present(const J* v) {
  return v && !v->is_null();
}

template <class J>
void get(const J& j, std::string_view key, std::string& out) {
  auto v = base::Find(j, key);
  if (v && v->is_string()) {
    out = v->template get<std::string>();
  } else if (present(v)) {
    Problems::Note(key, "a text");
  }
}

template <class J>
void get(const J& j, std::string_view key, bool& out) {
  auto v = base::Find(j, key);
  if (v && v->is_boolean()) {
    out = v->template get<bool>();
  } else if (present(v)) {
    Problems::Note(key, "true or false");
  }
}

template <class J>
void get(const J& j, std::string_view key, double& out) {
  auto v = base::Find(j, key);
  if (v && v->is_number()) {
    out = v->template get<double>();
  } else if (present(v)) {
    Problems::Note(key, "a number");
  }
}

template <class J>
void get(const J& j, std::string_view key, int64_t& out) {
  auto v = base::Find(j, key);
  if (!v || !v->is_number()) {
    if (present(v)) Problems::Note(key, "a number");
    return;
  }
  if (v->is_number_float()) {
    double d = v->template get<double>();
    if (d == static_cast<double>(static_cast<int64_t>(d))) {
      out = static_cast<int64_t>(d);
    } else {
      Problems::Note(key, "a whole number");
    }
    return;
  }
  out = v->template get<int64_t>();
}

// A time is an RFC 3339 text; an unreadable one stays unset.
template <class J>
void get(const J& j, std::string_view key, base::Time& out) {
  auto v = base::Find(j, key);
  if (present(v) && !v->is_string()) {
    Problems::Note(key, "a time");
    return;
  }
  std::string text;
  get(j, key, text);
  if (text.empty()) return;
  if (auto t = base::ParseRFC3339(text)) {
    out = *t;
  } else {
    Problems::Note(key, "a time");
  }
}

// object gives the member named key when it is an object; a member of
// another kind is noted and skipped.
template <class J>
const J* object(const J& j, std::string_view key) {
  const J* v = base::Find(j, key);
  if (v && v->is_object()) return v;
  if (present(v)) Problems::Note(key, "an object");
  return nullptr;
}

// array is object's counterpart for lists.
template <class J>
const J* array(const J& j, std::string_view key) {
  const J* v = base::Find(j, key);
  if (v && v->is_array()) return v;
  if (present(v)) Problems::Note(key, "a list");
  return nullptr;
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
