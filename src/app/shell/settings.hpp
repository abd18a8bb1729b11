// settings.json: the few user settings that outlive a session.
#pragma once

#include <filesystem>
#include <vector>

#include "base/json.hpp"
#include "portal/collaborator.hpp"

namespace fernquill {

// settings is read once at start-up and kept in app; every writer changes its
// field and saves the whole record at once. Members false or empty are left
// out of the file.
struct settings {
  bool LegacyLimits = false;    // "legacyUploadLimits": the user says the account predates the cut-off
  bool LegacyDetected = false;  // "legacyDetected": the portal showed an upload before the cut-off
  std::vector<portal::Collaborator> Collaborators;  // "collaborators": newest first
  bool RememberLogin = false;   // "rememberLogin": keep the portal login in the credential store
};

// loadSettings reads settings.json from the configuration folder. A missing,
// unreadable or invalid file gives the defaults (members read before an
// error are kept); it never fails and shows nothing.
settings loadSettings();
settings readSettings(const std::filesystem::path& path);

base::ojson toJSON(const settings& s);

// The weekly and monthly upload limits, normal and for accounts registered
// before the cut-off.
inline constexpr int kWeeklyLimit = 50, kWeeklyLimitLegacy = 70;
inline constexpr int kMonthlyLimit = 200, kMonthlyLimitLegacy = 280;

}  // namespace fernquill
