#include "portal/replies.hpp"

#include <algorithm>

#include "portal/envelope.hpp"
#include "portal/errors.hpp"
#include "portal/jsontext.hpp"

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

}  // namespace

std::string openedReply(std::string_view reply) {
  if (auto plain = decodeEnvelope(reply); plain && !plain->empty()) return std::move(*plain);
  return std::string(reply);
}

base::Result<page> parseList(std::string_view reply) {
  auto value = base::ParseOrdered(openedReply(reply));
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
