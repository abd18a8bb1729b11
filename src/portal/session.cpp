#include "portal/session.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/file.hpp"
#include "platform/folders.hpp"

namespace portal {

void Session::Close() { closed_ = true; }

std::string CredentialsPath() {
  auto dir = platform::UserConfigDir();
  return dir ? (*dir / "fernquill" / "session.json").string() : std::string();
}

base::Result<Credentials> LoadCredentials(const std::string& path) {
  if (path.empty()) return base::Fail(base::Error("open : no such file or directory", &base::kNotExist));
  auto text = base::ReadFile(path);
  if (!text) return base::Fail(text.error());
  // The token and cookies are kept protected for the current user; without
  // the sign-in's protection layer they cannot be opened.
  return base::Fail(base::Error("saved session is unreadable"));
}

base::Status DeleteCredentials(const std::string& path) {
  if (path.empty()) return {};
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return base::Fail(base::ErrnoError(fmt::format("remove {}", path), errno));
  }
  return {};
}

}  // namespace portal
