// Handing links and folders to the desktop's URL handler.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace platform {

// AllowedURL is true for http, https and file URLs (scheme in any case).
bool AllowedURL(std::string_view url);

// OpenURL starts xdg-open with the URL as its one argument, without a shell,
// and waits for it on a background task. Other schemes are refused.
base::Status OpenURL(std::string_view url);

}  // namespace platform
