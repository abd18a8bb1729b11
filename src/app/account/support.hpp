// The support form: a floating panel in which the user writes a reply
// address, a title and a description, sent as one JSON request to the
// maker's support endpoint.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"

namespace fernquill {

// supportState is the panel's state, held in app as supportUI; it lives
// only while the program runs.
struct supportState {
  std::string title;        // as typed
  std::string description;  // as typed
  std::string email;        // the reply address as typed
  bool open = false;        // the panel is shown
  bool busy = false;        // a request is under way
  std::string err;          // the last failure in user wording; empty when none
};

// The longest title and description, in code points of the trimmed text.
inline constexpr size_t kSupportTitleMax = 120;
inline constexpr size_t kSupportDescriptionMax = 4000;
// The whole submission's limit, and the HTTP exchange's own.
inline constexpr std::chrono::seconds kSupportSubmitTimeout{45};
inline constexpr std::chrono::seconds kSupportRequestTimeout{30};
// How much of the reply is read.
inline constexpr size_t kSupportReplyLimit = 65536;
// The maker's web site, and the path of the support endpoint.
inline constexpr std::string_view kMakerSite = "https://fernquill.app";
inline constexpr std::string_view kSupportPath = "/api/support";

// validEmail reports whether text is one plain e-mail address: an RFC 5322
// addr-spec that is the whole text (no display name, angle brackets,
// comments or surrounding space) whose domain holds a dot.
bool validEmail(std::string_view text);

// supportReady reports whether the form may be sent: trimmed title and
// description not empty and within their limits, trimmed e-mail valid.
bool supportReady(const supportState& form);

// supportCount is the note beside a field's label: "<code points of the
// trimmed text> / <limit>".
std::string supportCount(std::string_view text, size_t limit);

// supportURL is the endpoint: FERNQUILL_SUPPORT_URL when not empty, else
// "/api/support" at the portal's origin when one is set, else at the
// maker's site.
std::string supportURL();

// appVersion is the application's version from the build, or "dev".
std::string appVersion();

// supportBody is the request body: a JSON object of the five text members
// in alphabetical order, written compactly.
std::string supportBody(std::string_view email, std::string_view title, std::string_view description);

// sendSupport posts the request and returns the reply's e-mail (possibly
// empty). The server's certificate is verified, against the system's
// authorities and the portal's extra one when set; the body is never logged. A failure to get any reply is "couldn't reach Fernquill: check
// your connection"; another status than 200 gives the reply's error text or
// "couldn't send (HTTP <status>)".
base::Result<std::string> sendSupport(const base::Context& ctx, std::string_view email, std::string_view title,
                                      std::string_view description);

// supportSentMessage is the success toast for the reply's e-mail.
std::string supportSentMessage(std::string_view replyEmail);

}  // namespace fernquill
