// Reading the portal's list replies and write replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace portal {

// page is one list reply: its raw items, in order, and the total.
struct page {
  std::vector<base::ojson> items;
  int64_t total = 0;
};

// parseList reads a list reply ("list" and "pageInfo"."totalRecords", or
// the same under "data", or "data" as an array), opening the envelope when
// there is one. It fails with "refused" when "success" is false, with
// "no list" when nothing list-like is there, and with the JSON reader's
// error when the reply does not decode.
base::Result<page> parseList(std::string_view reply);

// refused returns the error a write reply reports (its "errMsg", "error"
// or "message", cleaned, else fallback), or none. A reply that does not
// decode reports nothing.
std::optional<base::Error> refused(std::string_view reply, std::string_view fallback);

// openedReply is the envelope's plaintext when reply is an envelope that
// opens to some text, else reply itself.
std::string openedReply(std::string_view reply);

}  // namespace portal
