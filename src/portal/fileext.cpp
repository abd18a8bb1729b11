/*
 * Takes the extension from the last path component, dot included: "a.b/clip.tar.gz" gives ".gz"
 * and "clip." gives ".".
 */
#include "portal/fileext.hpp"

namespace portal {

std::string FileExt(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(base.substr(dot));
}

}  // namespace portal
