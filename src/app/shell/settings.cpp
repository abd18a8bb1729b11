/*
 * Reads settings.json into a settings record, writes the record back, and derives the upload
 * limits from it. loadSettings finds the path and readSettings does the parsing, so any failure on
 * the way ends in a usable record. saveSettings goes the other way, passing the record held in app
 * through toJSON. The limit methods read that same record on every call, so a changed flag takes
 * effect without a restart.
 */
#include "app/shell/settings.hpp"

#include "app/app.hpp"
#include "atomicfile/atomicfile.hpp"
#include "base/file.hpp"
#include "library/folders.hpp"

namespace fernquill {

namespace fs = std::filesystem;

settings loadSettings() {
  auto path = library::ConfigFile("settings.json");
  if (!path) return {};
  return readSettings(*path);
}

settings readSettings(const fs::path& path) {
  settings s;
  auto text = base::ReadFile(path);
  if (!text) return s;
  auto parsed = base::Parse(*text);
  if (!parsed || !parsed->is_object()) return s;
  const base::json& j = *parsed;
  // Members are read in the record's order; the first one of the wrong
  // kind ends the reading and keeps what came before it.
  if (auto v = base::Find(j, "legacyUploadLimits"); v && !v->is_null()) {
    if (!v->is_boolean()) return s;
    s.LegacyLimits = v->get<bool>();
  }
  if (auto v = base::Find(j, "legacyDetected"); v && !v->is_null()) {
    if (!v->is_boolean()) return s;
    s.LegacyDetected = v->get<bool>();
  }
  if (auto v = base::Find(j, "collaborators"); v && !v->is_null()) {
    if (!v->is_array()) return s;
    for (const auto& item : *v) {
      portal::Collaborator c;
      // One bad entry ends the whole reading: with three entries and the second invalid, the first
      // is kept and RememberLogin stays false even if the file says true.
      if (!c.UnmarshalJSON(item)) return s;
      s.Collaborators.push_back(std::move(c));
    }
  }
  if (auto v = base::Find(j, "rememberLogin"); v && !v->is_null()) {
    if (!v->is_boolean()) return s;
    s.RememberLogin = v->get<bool>();
  }
  return s;
}

base::ojson toJSON(const settings& s) {
  base::ojson j = base::ojson::object();
  // A flag is written only when true, because readSettings gives false for an absent member.
  if (s.LegacyLimits) j["legacyUploadLimits"] = true;
  if (s.LegacyDetected) j["legacyDetected"] = true;
  if (!s.Collaborators.empty()) {
    base::ojson list = base::ojson::array();
    for (const auto& c : s.Collaborators) list.push_back(c.MarshalJSON());
    j["collaborators"] = std::move(list);
  }
  if (s.RememberLogin) j["rememberLogin"] = true;
  return j;
}

void app::saveSettings() {
  auto path = library::ConfigFile("settings.json");
  if (!path) return;
  if (!atomicfile::WriteJSON(*path, toJSON(settings))) notify("error", "Couldn't save settings.");
}

bool app::legacyLimits() const { return settings.LegacyLimits || settings.LegacyDetected; }

// Either flag is enough for the higher limit: 70 a week instead of 50.
int app::weeklyLimit() const { return legacyLimits() ? kWeeklyLimitLegacy : kWeeklyLimit; }

int app::monthlyLimit() const { return legacyLimits() ? kMonthlyLimitLegacy : kMonthlyLimit; }

}  // namespace fernquill
