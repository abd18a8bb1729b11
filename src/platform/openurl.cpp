/*
 * Checks a link's scheme against a short list and passes accepted links to xdg-open in a child
 * process. OpenURL returns once the child has started, so its success does not tell whether a page
 * opened.
 */
#include "platform/openurl.hpp"

#include <memory>
#include <string>

#include "base/process.hpp"
#include "base/task.hpp"
#include "base/unicode.hpp"

namespace platform {

bool AllowedURL(std::string_view url) {
  size_t colon = url.find(':');
  // Refusing a colon at 0 also keeps scheme[0] below from reading an empty view.
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view scheme = url.substr(0, colon);
  if (!((scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z'))) return false;
  std::string lower = base::ToLower(scheme);
  return lower == "http" || lower == "https" || lower == "file";
}

base::Status OpenURL(std::string_view url) {
  if (!AllowedURL(url)) return base::Failf("refusing to open {}: only http, https and file links are opened", url);
  base::ProcessOptions opts;
  opts.argv = {"xdg-open", std::string(url)};
  opts.stdoutPipe = false;
  opts.stderrPipe = false;
  opts.endWithUs = false;  // a browser it opens stays open
  auto child = base::Spawn(base::Context(), std::move(opts));
  if (!child) return base::Fail(child.error());
  std::shared_ptr<base::Child> running(std::move(*child));
  // The task's copy of this pointer keeps the child object alive until Wait returns.
  base::Go([running] { running->Wait(); });
  return {};
}

}  // namespace platform
