// The portal client's settings, given to the program from outside: the
// portal's origin, the passphrase of the payload envelope and, for a local
// portal, an extra trusted certificate authority.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace portal {

inline constexpr std::string_view kOriginVariable = "FERNQUILL_PORTAL_ORIGIN";
inline constexpr std::string_view kPassphraseVariable = "FERNQUILL_PORTAL_PASSPHRASE";
inline constexpr std::string_view kCAVariable = "FERNQUILL_PORTAL_CA";

// kSettingsMissing marks errors about a missing or unusable setting.
inline const base::ErrorKind kSettingsMissing{"portalSettings"};

struct Settings {
  // origin is "https://" and the host (port included), without a final "/".
  std::string origin{};
  // passphrase is envelopePassphrase, shared with the portal.
  std::string passphrase{};
  // caFile is a PEM file of authorities trusted besides the system's; empty
  // for none.
  std::string caFile{};

  // Host is the origin's host as written, port included.
  std::string Host() const;
  // APIBase is the origin followed by "/api/".
  std::string APIBase() const { return origin + "/api/"; }
};

// SettingsFromEnvironment reads the three variables; an origin's final "/"
// is dropped.
Settings SettingsFromEnvironment();

// CheckSettings reports the first setting that is missing or unusable,
// naming its variable (kind kSettingsMissing).
base::Status CheckSettings(const Settings& s);

// CurrentSettings are the process's settings: those given to UseSettings,
// else the environment's as read at first use.
Settings CurrentSettings();
void UseSettings(Settings s);

}  // namespace portal
