// The Account page's values and the member avatars (portal client, sign-in
// and account).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "portal/session.hpp"

namespace fernquill {

// An account refresh reads the summary under this limit.
inline constexpr std::chrono::seconds kRefreshLimit{30};

// meterTone is a limit meter's colour: the accent, the warning colour from
// 80 % of the limit, the danger colour at the limit.
enum class meterTone { normal, warning, danger };
meterTone limitTone(int64_t count, int64_t limit);
// meterFraction is the share of the bar filled: the count over the limit
// (a limit below 1 counts as 1), at most 1.
float meterFraction(int64_t count, int64_t limit);

// initials are the first letters or digits of a name's words, upper-cased;
// of more than two, the first and the last.
std::string initials(std::string_view name);

// Avatar fetches: three requests at once across the process, each under
// its own limit; a failed one may be asked for again after the retry delay.
inline constexpr int kAvatarSlots = 3;
inline constexpr std::chrono::seconds kAvatarLimit{20};
inline constexpr std::chrono::seconds kAvatarRetry{30};

// ---- Replaceable operations: tests swap them ----

// fetchAvatar asks the portal for a member's picture (Avatar of Session).
extern std::function<base::Result<std::string>(const base::Context&, portal::Session&, const std::string&)>
    fetchAvatar;

}  // namespace fernquill
