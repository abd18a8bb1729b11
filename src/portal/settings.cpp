/*
 * Reads the portal's origin, passphrase and certificate file from the environment, checks them and
 * keeps one copy for the process. The first CurrentSettings call fills that copy unless
 * UseSettings has set it before, and both lock settingsMu. Storing settings does not check them;
 * CheckSettings is a separate step.
 */
#include "portal/settings.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace portal {

namespace {

std::string env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  // getenv gives null for an unset variable, so unset and empty look the same to callers.
  return v ? v : "";
}

std::mutex settingsMu;
std::optional<Settings> current;

constexpr std::string_view kHTTPS = "https://";

}  // namespace

std::string Settings::Host() const {
  if (!origin.starts_with(kHTTPS)) return "";
  return origin.substr(kHTTPS.size());
}

Settings SettingsFromEnvironment() {
  Settings s;
  s.origin = env(kOriginVariable);
  while (s.origin.ends_with('/')) s.origin.pop_back();
  s.passphrase = env(kPassphraseVariable);
  s.caFile = env(kCAVariable);
  return s;
}

base::Status CheckSettings(const Settings& s) {
  if (s.origin.empty()) {
    return base::Fail(base::Error(fmt::format("RuvirIve's address is not set: set {} to the portal's https origin",
                                              kOriginVariable),
                                  &kSettingsMissing));
  }
  std::string host = s.Host();
  // Refuses a path, query, fragment, user info, space or backslash after the scheme.
  bool hostOK = !host.empty() && host.find_first_of("/?#@ \\") == std::string::npos;
  if (!s.origin.starts_with(kHTTPS) || !hostOK) {
    return base::Fail(base::Error(
        fmt::format("{} must be an https origin such as https://portal.example (it is {:?})", kOriginVariable, s.origin),
        &kSettingsMissing));
  }
  if (s.passphrase.empty()) {
    return base::Fail(base::Error(
        fmt::format("the RuvirIve payload passphrase is not set: set {}", kPassphraseVariable), &kSettingsMissing));
  }
  // Only an existing setting is tested, and only for being readable, not for its content.
  if (!s.caFile.empty() && ::access(s.caFile.c_str(), R_OK) != 0) {
    return base::Fail(base::Error(fmt::format("the certificate file named by {} can't be read: {}", kCAVariable, s.caFile),
                                  &kSettingsMissing));
  }
  return {};
}

Settings CurrentSettings() {
  std::lock_guard lock(settingsMu);
  if (!current) current = SettingsFromEnvironment();
  return *current;
}

void UseSettings(Settings s) {
  std::lock_guard lock(settingsMu);
  current = std::move(s);
}

}  // namespace portal
