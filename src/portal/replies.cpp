#include "portal/replies.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "portal/envelope.hpp"
#include "portal/errors.hpp"
#include "portal/jsontext.hpp"
#include "base/unicode.hpp"

namespace portal {

namespace {

// listShape is the part of a reply parseList reads; a member of the wrong
// JSON kind is a decoding error, as it would be for a typed reader.
struct listShape {
  const base::ojson* list = nullptr;  // an array, when present and not null
  int64_t total = 0;
  const base::ojson* success = nullptr;
  const base::ojson* data = nullptr;  // present, even when null
};

bool nullOrAbsent(const base::ojson* v) { return v == nullptr || v->is_null(); }

base::Result<listShape> readShape(const base::ojson& v) {
  listShape s;
  if (v.is_null()) return s;
  if (!v.is_object()) return base::Failf("json: cannot read a list reply from {}", v.type_name());
  if (const auto* list = base::Find(v, "list"); !nullOrAbsent(list)) {
    if (!list->is_array()) return base::Failf("json: \"list\" is {}, not an array", list->type_name());
    s.list = list;
  }
  if (const auto* info = base::Find(v, "pageInfo"); !nullOrAbsent(info)) {
    if (!info->is_object()) return base::Failf("json: \"pageInfo\" is {}, not an object", info->type_name());
    if (const auto* total = base::Find(*info, "totalRecords"); !nullOrAbsent(total)) {
      if (!total->is_number_integer()) return base::Failf("json: \"totalRecords\" is not an integer");
      s.total = total->get<int64_t>();
    }
  }
  if (const auto* success = base::Find(v, "success"); !nullOrAbsent(success)) {
    if (!success->is_boolean()) return base::Failf("json: \"success\" is {}, not a boolean", success->type_name());
    s.success = success;
  }
  s.data = base::Find(v, "data");
  return s;
}

// kUnreadableEscaped stands in for a JSON text that is not valid UTF-8 (or holds a
// broken escape), so that the rest of a list still decodes; an item that
// holds it is dropped as one that does not decode. The escaped form goes
// into the JSON text, the plain form is what the reader gives back.
constexpr std::string_view kUnreadableEscaped = "\"\\u0000\\ufffdunreadable text\\ufffd\\u0000\"";
const std::string& unreadableText() {
  static const std::string text = base::json::parse(kUnreadableEscaped).get<std::string>();
  return text;
}

// hexValue reads hex digits, or gives -1.
int hexValue(std::string_view s) {
  int v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// readableText tells whether the inside of one JSON string (between its
// quotes) decodes: valid UTF-8, no raw control character, and only escapes
// JSON knows, with every surrogate escape in a pair.
bool readableText(std::string_view s) {
  if (!base::IsValidUTF8(s)) return false;
  // unitAt reads the four hex digits of a "\u" escape at i, or -1.
  auto unitAt = [&](size_t i) { return i + 6 <= s.size() && s[i + 1] == 'u' ? hexValue(s.substr(i + 2, 4)) : -1; };
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20) return false;
    if (c != '\\') continue;
    if (i + 1 >= s.size()) return false;
    if (std::string_view("\"\\/bfnrt").find(s[i + 1]) != std::string_view::npos) {
      ++i;
      continue;
    }
    int unit = unitAt(i);
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
    i += 5;
    if (unit < 0xD800 || unit > 0xDBFF) continue;
    // A high surrogate needs a low one right after it.
    if (i + 1 >= s.size() || s[i + 1] != '\\') return false;
    int low = unitAt(i + 1);
    if (low < 0xDC00 || low > 0xDFFF) return false;
    i += 6;
  }
  return true;
}

// markUnreadable gives text with every JSON string that does not decode
// replaced by kUnreadableEscaped, or none when every string decodes.
std::optional<std::string> markUnreadable(std::string_view text) {
  std::string out;
  bool marked = false;
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    size_t end = i + 1;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    if (end >= text.size()) break;  // unterminated: the reader reports it
    if (!readableText(text.substr(i + 1, end - i - 1))) {
      out.append(text.substr(copied, i - copied));
      out.append(kUnreadableEscaped);
      copied = end + 1;
      marked = true;
    }
    i = end;
  }
  if (!marked) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

// unreadable tells whether a decoded value holds the stand-in text as a
// text or a key.
bool unreadable(const base::ojson& v) {
  const std::string& marker = unreadableText();
  if (v.is_string()) return v.get_ref<const std::string&>() == marker;
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == marker || unreadable(it.value())) return true;
    }
    return false;
  }
  if (v.is_array()) return std::any_of(v.begin(), v.end(), [](const base::ojson& e) { return unreadable(e); });
  return false;
}

}  // namespace

std::string openedReply(std::string_view reply) {
  if (auto plain = decodeEnvelope(reply); plain && !plain->empty()) return std::move(*plain);
  return std::string(reply);
}

base::Result<page> parseList(std::string_view reply) {
  std::string text = openedReply(reply);
  auto value = base::ParseOrdered(text);
  // A text that does not decode spoils only the item that holds it.
  bool marked = false;
  if (!value) {
    if (auto readable = markUnreadable(text)) {
      if (auto again = base::ParseOrdered(*readable)) {
        value = std::move(again);
        marked = true;
      }
    }
  }
  if (!value) return base::Fail(value.error());
  auto shape = readShape(*value);
  if (!shape) return base::Fail(shape.error());
  if (shape->success && !shape->success->get<bool>()) return base::Failf("refused");

  page p;
  bool found = false;
  int64_t total = shape->total;
  if (shape->list) {
    p.items.assign(shape->list->begin(), shape->list->end());
    found = true;
  } else if (shape->data) {
    if (auto inner = readShape(*shape->data); inner && (shape->data->is_object() || shape->data->is_null())) {
      if (inner->list) {
        p.items.assign(inner->list->begin(), inner->list->end());
        found = true;
      }
      total = std::max(total, inner->total);
    } else if (shape->data->is_array()) {
      p.items.assign(shape->data->begin(), shape->data->end());
      found = true;
    } else {
      return base::Failf("no list");
    }
  }
  if (!found && !shape->success && !shape->data) return base::Failf("no list");
  if (marked) {
    for (auto& item : p.items) {
      if (unreadable(item)) item = nullptr;
    }
  }
  p.total = std::max<int64_t>(total, static_cast<int64_t>(p.items.size()));
  return p;
}

std::optional<base::Error> refused(std::string_view reply, std::string_view fallback) {
  auto value = base::ParseOrdered(openedReply(reply));
  if (!value || !(value->is_object() || value->is_null())) return std::nullopt;
  const base::ojson* success = base::Find(*value, "success");
  if (!nullOrAbsent(success) && !success->is_boolean()) return std::nullopt;
  bool hasSuccess = !nullOrAbsent(success);

  std::string errMsg = jsonText(base::Find(*value, "errMsg"));
  std::string error = jsonText(base::Find(*value, "error"));
  std::string message = jsonText(base::Find(*value, "message"));
  std::string text = !errMsg.empty() ? errMsg : !error.empty() ? error : message;

  bool isRefusal = hasSuccess ? !success->get<bool>() : (!errMsg.empty() || !error.empty());
  if (!isRefusal) return std::nullopt;
  return portalError(text, fallback);
}

}  // namespace portal
